#include "lsp/LspProjectSnapshots.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "clickhouse/schema/ClickHouseTypes.h"
#include "frontend/VelkorParser.h"
#include "lsp/JsonRpcConnection.h"
#include "lsp/LspByteStream.h"
#include "lsp/LspDocuments.h"
#include "lsp/NativeLspServer.h"
#include "project/ClickHouseProjectCompilationResult.h"
#include "project/ClickHouseWorkspaceCatalogCache.h"
#include "tests/support/TestEnvironment.h"

namespace velkor::lsp {
namespace {

using Json = nlohmann::ordered_json;
using Lines = std::vector<std::string>;

LspOptions OptionsFor(const std::string& root) { return LspOptions(false, "127.0.0.1", 2087, root, 24, std::nullopt); }

std::string Columns(const std::vector<ClickHouseColumn>& columns) {
  std::string text;
  for (const ClickHouseColumn& column : columns) text += (text.empty() ? "" : ", ") + column.Name() + " " + column.Type().DisplayName();
  return text;
}

// One line per imported symbol: module, symbol name and kind, the line of
// its span, detail and columns.
Lines Outline(const std::vector<LspImportedModuleOutline>& modules) {
  Lines lines;
  for (const LspImportedModuleOutline& module : modules) {
    for (const LspImportedSymbolOutline& symbol : module.Symbols) {
      lines.push_back(module.ModuleName + "@" + std::to_string(module.Span.Start.Line) + " " + symbol.Name + ":" +
                      std::string(ToString(symbol.Kind)) + "@" + std::to_string(symbol.Span.Start.Line) + ":" +
                      std::to_string(symbol.Span.Start.Column) + " | " + symbol.Detail.value_or("-") + " | " +
                      (symbol.Columns ? Columns(*symbol.Columns) : "-"));
    }
  }
  return lines;
}

const char* kLibrary =
    "schema analytics\n"
    "using shop\n"
    "\n"
    "type pair = [id: UInt64, amount: Float64]\n"
    "view paid = orders.select(id, amount)\n"
    "table rates [code: String, rate: Float64]\n"
    "extension pair {\n"
    "  method top() = self.select(id)\n"
    "  column doubled = amount * 2\n"
    "}\n";

const char* kApp =
    "import lib\n"
    "import lib { paid -> p, rates -> r, nothing -> z }\n"
    "import values\n"
    "schema app\n"
    "view v = p.select(id)\n";

class LspProjectSnapshotsTest : public ::testing::Test {
 protected:
  LspProjectSnapshotsTest() : server_(OptionsFor(workspace_.Path().string())), documents_(24) {
    workspace_.Write("project.json", "{\"input-folder\": \"src\"}\n");
    workspace_.Write("schemas.json",
                     R"({"shop": {"tables": {"orders": [{"name": "id", "type": "UInt64"}, )"
                     R"({"name": "amount", "type": "Float64"}]}}})");
    workspace_.Write("src/lib.velkor", kLibrary);
    // A module that exports nothing an outline shows.
    workspace_.Write("src/values.velkor", "schema vals\nval x = 1\n");
    workspace_.Write("src/app.velkor", kApp);
    documents_.Register(server_);
  }

  std::string Uri(const std::string& relative) const { return "file://" + (workspace_.Path() / relative).string(); }

  void Notify(const char* method, const Json& params) {
    MemoryStream stream;
    JsonRpcConnection connection(stream, stream, ResourceLimitPolicy::Defaults());
    if (std::string(method) == "didOpen")
      documents_.DidOpen(connection, ReadParams<LspDidOpenParams>(params));
    else
      documents_.DidChange(connection, ReadParams<LspDidChangeParams>(params));
  }

  velkor::testing::TempDirectory workspace_;
  NativeLspServer server_;
  LspDocuments documents_;
};

TEST_F(LspProjectSnapshotsTest, OpenProjectSourceOutlinesItsImportsAsTheyAreOnDisk) {
  const std::string uri = Uri("src/app.velkor");
  Notify("didOpen", {{"textDocument", {{"uri", uri}, {"version", 1}, {"text", kApp}}}});
  const Lines expected{
      // Without bindings: every exported symbol, at the import statement.
      "lib@1 pair:type@1:1 | => [id: UInt64, amount: Float64] | -",
      "lib@1 paid:view@1:1 | 2 columns | id UInt64, amount Float64",
      "lib@1 rates:table@1:1 | 2 columns | code String, rate Float64",
      // Members find their semantics by declaration offset and name.
      "lib@1 top:extensionMethod@1:1 | T0=pair.()() => T0 -- [amount: Float64] | -",
      "lib@1 doubled:extensionColumn@1:1 | pair ++ [doubled: Float64] | -",
      // Bindings select and rename, each at its own span; a binding that
      // names nothing adds nothing.
      "lib@2 p:view@2:14 | 2 columns | id UInt64, amount Float64",
      "lib@2 r:table@2:25 | 2 columns | code String, rate Float64",
  };
  const LspDocumentSnapshotPtr snapshot = documents_.SnapshotForUri(uri);
  EXPECT_EQ(Outline(snapshot->ImportedModules), expected);
  EXPECT_TRUE(snapshot->Diagnostics.empty());
  EXPECT_NE(snapshot->RelationShapes->Find("v"), nullptr);

  // The imported module changes on disk: the next change of the importer
  // outlines the new version, also when the change only moves text.
  workspace_.Write("src/lib.velkor", std::string(kLibrary) + "view paid2 = orders.select(id)\n");
  Json change = Json::object();
  change["textDocument"] = {{"uri", uri}, {"version", 2}};
  change["contentChanges"] = Json::array({Json{{"text", std::string(kApp) + "\n"}}});
  Notify("didChange", change);
  const Lines after = Outline(documents_.SnapshotForUri(uri)->ImportedModules);
  ASSERT_EQ(after.size(), expected.size() + 1);
  EXPECT_EQ(after[5], "lib@1 paid2:view@1:1 | 1 column | id UInt64");
}

TEST_F(LspProjectSnapshotsTest, StandaloneSnapshotsAndFilesOutsideTheProject) {
  // A standalone snapshot of a project source takes the given text as the
  // file's content.
  EXPECT_EQ(Outline(documents_.CreateStandaloneSnapshot(Uri("src/app.velkor"), "import lib { rates -> r }\n", 0)
                        ->ImportedModules),
            Lines{"lib@1 r:table@1:14 | 2 columns | code String, rate Float64"});
  // The project's diagnostics of the file replace its own.
  const LspDocumentSnapshotPtr missing =
      documents_.CreateStandaloneSnapshot(Uri("src/app.velkor"), "import lib\nimport missing\n", 0);
  ASSERT_EQ(missing->Diagnostics.size(), 1u);
  EXPECT_EQ(missing->Diagnostics[0].Message(), "Module 'app' imports missing module 'missing'.");
  // Outside the input folder, never saved, outside the workspace or not a
  // file at all: no project step, but the workspace catalog still resolves
  // the tables.
  workspace_.Write("other/loose.velkor", kApp);
  for (const std::string& uri : {Uri("other/loose.velkor"), Uri("src/unsaved.velkor"),
                                std::string("file:///elsewhere/src/app.velkor"), std::string("untitled:Untitled-1")}) {
    const LspDocumentSnapshotPtr snapshot =
        documents_.CreateStandaloneSnapshot(uri, "import lib\nusing shop\nview w = orders.select(nope)\n", 0);
    EXPECT_TRUE(snapshot->ImportedModules.empty()) << uri;
    ASSERT_EQ(snapshot->Diagnostics.size(), 1u) << uri;
    EXPECT_EQ(snapshot->Diagnostics[0].Message(), "Unknown column 'nope'.") << uri;
  }
}

TEST_F(LspProjectSnapshotsTest, SqlModulesOutlineTheViewsTheBuildFindsInThem) {
  workspace_.Write("src/raw.sql",
                   "CREATE VIEW analytics.daily AS\nSELECT id, amount FROM shop.orders;\n"
                   "CREATE TABLE analytics.t (x UInt8) ENGINE = Memory;\n");
  EXPECT_EQ(Outline(documents_.CreateStandaloneSnapshot(Uri("src/app.velkor"),
                                                        "import raw\nimport raw { daily -> d, t -> u }\n", 0)
                        ->ImportedModules),
            (Lines{"raw@1 daily:view@1:1 | 2 columns | id UNKNOWN, amount UNKNOWN",
                   "raw@2 d:view@2:14 | 2 columns | id UNKNOWN, amount UNKNOWN"}));
}

TEST(LspProjectSnapshots, ExportedSymbolsWithoutProjectData) {
  // Without shapes a table falls back to its declared columns; without
  // semantics members have no detail; functions and values export nothing.
  const VelkorParseResult parsed = VelkorParser().Parse(
      "val x = 1\ntable t [a: Int32, b: Nullable(String)]\nview v = t.select(a)\n"
      "extension [a: Int32] { column c = a + 1 }\n");
  const SourceSpan at{{7, 1, 70}, {7, 9, 78}};
  const std::vector<LspImportedSymbolOutline> symbols =
      LspProjectSnapshots::ExportedModuleSymbols(*parsed.Document(), LspRelationShapeMap(), {}, {}, at);
  Lines lines;
  for (const LspImportedSymbolOutline& symbol : symbols) {
    EXPECT_EQ(symbol.Span, at);
    lines.push_back(symbol.Name + ":" + std::string(ToString(symbol.Kind)) + " | " + symbol.Detail.value_or("-") +
                    " | " + (symbol.Columns ? Columns(*symbol.Columns) : "-"));
  }
  EXPECT_EQ(lines, (Lines{"t:table | [a: Int32, b: Nullable(String)] | a Int32, b Nullable(String)",
                          "v:view | - | ", "c:extensionColumn | - | -"}));
}

TEST(LspProjectSnapshots, ProjectSourceFilePaths) {
  const std::pair<const char*, bool> cases[] = {
      {"/w/src/a.velkor", true}, {"/w/src/A.VELKOR", true}, {"/w/src/raw.sql", true}, {"/w/src/raw.SqL", true},
      {"/w/src/a.velkor.bak", false}, {"/w/src/velkor", false}, {"/w/src/a.txt", false}, {"/w/src/a", false},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(LspProjectSnapshots::IsProjectSourceFilePath(path), expected) << path;
}

VelkorDiagnostic Diagnostic(const char* code, const char* message, std::int32_t line, std::int32_t offset) {
  SourceSpan span;
  if (line > 0) span = SourceSpan{{line, 1, offset}, {line, 2, offset + 1}};
  return VelkorDiagnostic(code, DiagnosticSeverity::Error, message, span);
}

TEST(LspProjectSnapshots, DiagnosticsOfAProjectSource) {
  ClickHouseProjectCompilationResult project({}, {}, "/w/generated");
  const VelkorDiagnostic own = Diagnostic("A", "own", 2, 5);
  const VelkorDiagnostic positionlessOwn = Diagnostic("B", "cycle", 0, 0);
  const VelkorDiagnostic other = Diagnostic("C", "elsewhere", 3, 9);
  const VelkorDiagnostic catalog = Diagnostic("D", "catalog", 0, 0);
  project.DiagnosticsBySourcePath["/w/src/a.velkor"] = ImmutableList<VelkorDiagnostic>({own, positionlessOwn});
  project.DiagnosticsBySourcePath["/w/src/b.velkor"] = ImmutableList<VelkorDiagnostic>({other});
  // The build's list: positioned ones never spread; a positionless one the
  // file has is not repeated; two equal ones the file lacks both come.
  project.Diagnostics = {own, positionlessOwn, other, catalog, catalog};

  auto codes = [&](const char* path) {
    std::string text;
    for (const VelkorDiagnostic& d : LspProjectSnapshots::DiagnosticsForProjectSource(project, path)) text += d.Code();
    return text;
  };
  EXPECT_EQ(codes("/w/src/a.velkor"), "ABDD");
  // The key is found after normalising the path.
  EXPECT_EQ(codes("/w/src/./x/../b.velkor"), "CBDD");
  EXPECT_EQ(codes("/w/src/none.velkor"), "BDD");
}

TEST(LspProjectSnapshots, RelationShapeLookupsAndMerging) {
  auto shapes = [](std::vector<std::pair<std::string, Lines>> entries) {
    auto map = std::make_shared<LspRelationShapeMap>();
    for (auto& [name, columns] : entries) {
      std::vector<ClickHouseColumn> list;
      for (const std::string& column : columns) list.emplace_back(column, ClickHouseTypes::Parse("Int32"));
      map->Set(name, ImmutableList<ClickHouseColumn>(std::move(list)));
    }
    return LspRelationShapeMapPtr(map);
  };
  const LspRelationShapeMapPtr own = shapes({{"s.v", {"a"}}, {"empty", {}}, {"W", {"a", "b", "c"}}, {"x.empty", {"q"}}});
  struct Case {
    const char* Name;
    std::optional<std::string> Detail;
    std::string Columns;
  };
  const Case cases[] = {
      {"w", "3 columns", "a Int32, b Int32, c Int32"},
      {"s.v", "1 column", "a Int32"},
      // By the last part of a dotted name, either way round.
      {"v", "1 column", "a Int32"},
      {"other.w", "3 columns", "a Int32, b Int32, c Int32"},
      // An entry without columns does not count; a later match does.
      {"empty", "1 column", "q Int32"},
      {"nothing", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LspProjectSnapshots::RelationShapeDetail(*own, c.Name), c.Detail) << c.Name;
    EXPECT_EQ(Columns(LspProjectSnapshots::RelationShapeColumns(*own, c.Name)), c.Columns) << c.Name;
  }

  EXPECT_EQ(LspProjectSnapshots::MergeRelationShapes(own, shapes({})), own);
  const LspRelationShapeMapPtr merged = LspProjectSnapshots::MergeRelationShapes(own, shapes({{"w", {"z"}}, {"n", {"m"}}}));
  Lines order;
  for (const auto& [name, columns] : *merged) order.push_back(name + "=" + std::to_string(columns.size()));
  // An overwritten entry keeps its place and first spelling.
  EXPECT_EQ(order, (Lines{"s.v=1", "empty=0", "W=1", "x.empty=1", "n=1"}));
}

}  // namespace
}  // namespace velkor::lsp
