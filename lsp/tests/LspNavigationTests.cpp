#include "lsp/LspNavigation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lsp/LspDocuments.h"
#include "syntax/QueryExpressions.h"
#include "tests/support/TestEnvironment.h"

namespace velkor::lsp {
namespace {

LspDocumentSnapshotPtr Snapshot(const std::string& text) {
  LspDocuments documents(24);
  return documents.CreateStandaloneSnapshot("file:///w/a.velkor", text, 1);
}

std::vector<std::string> ModuleSourceNames(const std::string& text) {
  const LspDocumentSnapshotPtr snapshot = Snapshot(text);
  std::vector<std::string> names;
  for (const auto& query : LspNavigation::DocumentQueries(*snapshot->Document))
    for (const ProjectModuleSource& source : LspNavigation::ModuleSources(*query)) names.push_back(source.FullName);
  return names;
}

TEST(LspNavigationTest, SplitsModuleExports) {
  struct Case {
    const char* fullName;
    bool ok;
    const char* module;
    const char* exported;
  };
  for (const Case& c : std::vector<Case>{{"a.b.c", true, "a.b", "c"},
                                         {"m.x", true, "m", "x"},
                                         {"plain", false, "", ""},
                                         {".x", false, "", ""},
                                         {"m.", false, "", ""},
                                         {"", false, "", ""},
                                         {"a..b", true, "a.", "b"}}) {
    std::string module = "stale";
    std::string exported = "stale";
    EXPECT_EQ(LspNavigation::TrySplitModuleExport(c.fullName, module, exported), c.ok) << c.fullName;
    EXPECT_EQ(module, c.module) << c.fullName;
    EXPECT_EQ(exported, c.exported) << c.fullName;
  }
}

TEST(LspNavigationTest, ModuleSourcesInReadingOrder) {
  // Statement queries and view queries, each source before the sources of
  // its set operations.
  EXPECT_EQ(ModuleSourceNames("view v = \"a.m.x\".union(\"b.m.y\".select(id))\n"
                              "\"c.m.z\".where(id > 0)\n"
                              "function f(x: Int32) = x + 1\n"),
            (std::vector<std::string>{"a.m.x", "b.m.y", "c.m.z"}));
  // Bindings' queries first, then the source, then module joins and the
  // subquery source inside a set operation, in order.
  EXPECT_EQ(ModuleSourceNames("with { a = \"b.m.x\".select(id) } a.innerJoin(\"j.m.y\" on p)"
                              ".union((\"s.m.z\".select(id)))\n"),
            (std::vector<std::string>{"b.m.x", "j.m.y", "s.m.z"}));
}

TEST(LspNavigationTest, ModuleSourcesOfDeeplyNestedSetOperationsWithoutRecursion) {
  // Each level is a set operation holding the next, as deep as the mapper
  // nests them; the walk keeps its own work list.
  std::string text = "view v = \"m.n.s0\"";
  std::string closing;
  for (int i = 1; i < 100; ++i) {
    text += ".union(\"m.n.s" + std::to_string(i) + "\"";
    closing += ")";
  }
  text += closing + "\n";
  const LspDocumentSnapshotPtr snapshot = Snapshot(text);
  const auto queries = LspNavigation::DocumentQueries(*snapshot->Document);
  ASSERT_EQ(queries.size(), 1u);
  std::vector<ProjectModuleSource> sources;
  velkor::testing::RunOnSmallStack([&] { sources = LspNavigation::ModuleSources(*queries[0]); });
  ASSERT_EQ(sources.size(), 100u);
  EXPECT_EQ(sources.front().FullName, "m.n.s0");
  EXPECT_EQ(sources.back().FullName, "m.n.s99");
}

TEST(LspNavigationTest, ModulePathsInsideTheInputRoot) {
  velkor::testing::TempDirectory root;
  root.Write("a/b.sql", "");
  root.Write("a/c.velkor", "");
  root.Write("a/c.sql", "");
  const std::string input = root.Path().string();
  EXPECT_EQ(LspNavigation::ResolveProjectModulePath(input, "a.b"), (root.Path() / "a/b.sql").string());
  EXPECT_EQ(LspNavigation::ResolveProjectModulePath(input, "a.c"), (root.Path() / "a/c.velkor").string());
  for (const char* missing : {"", "  ", "a.d", "a", "..a.b"})
    EXPECT_EQ(LspNavigation::ResolveProjectModulePath(input, missing), std::nullopt) << missing;
}

TEST(LspNavigationTest, RecordsCompareAndPrintByValue) {
  const ProjectDefinitionDestination a{"sales.orders", "paid"};
  EXPECT_EQ(a, (ProjectDefinitionDestination{"sales.orders", "paid"}));
  EXPECT_NE(a, (ProjectDefinitionDestination{"sales.orders", ""}));
  EXPECT_EQ(a.Hash(), (ProjectDefinitionDestination{"sales.orders", "paid"}).Hash());
  EXPECT_EQ(a.ToString(), "ProjectDefinitionDestination { ModuleName = sales.orders, ExportName = paid }");
  const ProjectModuleSource s{"a.b.c", SourceSpan{{1, 1, 0}, {1, 8, 7}}};
  EXPECT_NE(s, (ProjectModuleSource{"a.b.c", SourceSpan{{1, 2, 1}, {1, 8, 7}}}));
}

}  // namespace
}  // namespace velkor::lsp
