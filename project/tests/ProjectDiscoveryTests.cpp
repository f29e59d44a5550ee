// Source discovery on real folders, and the naming rules of the build.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "project/ProjectNaming.h"
#include "project/ProjectSourceDiscovery.h"
#include "project/ProjectWorkItems.h"
#include "support/PathContainmentException.h"
#include "support/PathContainmentPolicy.h"
#include "support/ResourceLimitException.h"
#include "tests/support/TestEnvironment.h"

namespace velkor {
namespace {

using testing::TempDirectory;
using Strings = std::vector<std::string>;

Strings Relative(const TempDirectory& dir, const Strings& paths) {
  const std::string root = std::filesystem::absolute(dir.Path()).lexically_normal().string() + "/";
  Strings relative;
  for (const std::string& path : paths) relative.push_back(path.starts_with(root) ? path.substr(root.size()) : path);
  return relative;
}

TEST(ProjectDiscovery, FindsSourcesInOrdinalOrder) {
  TempDirectory dir;
  dir.Write("b.velkor", "");
  dir.Write("A.SQL", "");
  dir.Write("sales/orders.Velkor", "");
  dir.Write(".hidden/x.sql", "");
  dir.Write("notes.txt", "");
  dir.Write("velkor", "");
  dir.Write("sales/orders.velkor.bak", "");
  EXPECT_EQ(Relative(dir, ProjectSourceDiscovery::Discover(dir.Path().string(), 100)),
            (Strings{".hidden/x.sql", "A.SQL", "b.velkor", "sales/orders.Velkor"}));
}

TEST(ProjectDiscovery, NeverEntersALinkToAFolder) {
  TempDirectory dir;
  dir.Write("src/a.velkor", "");
  // A link back to its own parent: a cycle that a walk following links would
  // never leave.
  std::filesystem::create_directory_symlink(dir.Path() / "src", dir.Path() / "src/loop");
  TempDirectory outside;
  outside.Write("secret.sql", "");
  std::filesystem::create_directory_symlink(outside.Path(), dir.Path() / "src/away");
  EXPECT_EQ(Relative(dir, ProjectSourceDiscovery::Discover((dir.Path() / "src").string(), 100)),
            (Strings{"src/a.velkor"}));
}

TEST(ProjectDiscovery, ALinkedFileMustStayUnderTheInputFolder) {
  TempDirectory dir;
  TempDirectory outside;
  outside.Write("secret.sql", "SELECT 1");
  dir.Write("src/a.velkor", "");
  std::filesystem::create_symlink(outside.Path() / "secret.sql", dir.Path() / "src/b.sql");
  EXPECT_THROW(ProjectSourceDiscovery::Discover((dir.Path() / "src").string(), 100), PathContainmentException);
  // A link to a file inside is fine and keeps its own name.
  std::filesystem::remove(dir.Path() / "src/b.sql");
  std::filesystem::create_symlink(dir.Path() / "src/a.velkor", dir.Path() / "src/c.velkor");
  EXPECT_EQ(Relative(dir, ProjectSourceDiscovery::Discover((dir.Path() / "src").string(), 100)),
            (Strings{"src/a.velkor", "src/c.velkor"}));
}

TEST(ProjectDiscovery, PipesAreNoSources) {
  TempDirectory dir;
  dir.Write("a.velkor", "");
  ASSERT_EQ(::mkfifo((dir.Path() / "b.velkor").c_str(), 0600), 0);
  std::filesystem::create_symlink(dir.Path() / "b.velkor", dir.Path() / "c.sql");
  EXPECT_EQ(Relative(dir, ProjectSourceDiscovery::Discover(dir.Path().string(), 100)), Strings{"a.velkor"});
}

TEST(ProjectDiscovery, BoundedByTheWorkspaceFileLimit) {
  TempDirectory dir;
  for (int i = 0; i < 5; ++i) dir.Write("f" + std::to_string(i) + ".txt", "");
  dir.Write("sub/a.velkor", "");
  // Seven entries: five files, the folder and the source in it. Files that
  // are no sources count as well: the bound is on the walk, not the result.
  EXPECT_EQ(ProjectSourceDiscovery::Discover(dir.Path().string(), 7).size(), 1u);
  try {
    ProjectSourceDiscovery::Discover(dir.Path().string(), 6);
    ADD_FAILURE() << "no failure";
  } catch (const ResourceLimitException& e) {
    EXPECT_EQ(e.Code(), "VELKOR_LIMIT_WORKSPACE_FILES");
    EXPECT_EQ(std::string(e.what()),
              "The project input folder '" + dir.Path().string() + "' holds more than 6 files and folders.");
  }
}

// The containment checks run side by side after the walk; neither what is
// found nor which failure leaves may depend on the number of threads.
TEST(ProjectDiscovery, ThreadsChangeNeitherTheSourcesNorTheFailure) {
  TempDirectory dir;
  Strings expected;
  for (int i = 0; i < 24; ++i) {
    const std::string name = "m" + std::to_string(i / 8) + "/s" + std::to_string(i) + ".velkor";
    dir.Write(name, "");
    expected.push_back(name);
  }
  std::sort(expected.begin(), expected.end());
  TempDirectory outside;
  outside.Write("secret.sql", "");
  for (const std::int32_t degree : {1, 4, 64}) {
    SCOPED_TRACE(degree);
    EXPECT_EQ(Relative(dir, ProjectSourceDiscovery::Discover(dir.Path().string(), 100, degree)), expected);
    // A file that escapes the folder, met before the walk exceeds the file
    // limit in a sub-folder: the file's failure is the one a caller sees.
    std::filesystem::create_symlink(outside.Path() / "secret.sql", dir.Path() / "escape.sql");
    EXPECT_THROW(ProjectSourceDiscovery::Discover(dir.Path().string(), 100, degree), PathContainmentException);
    EXPECT_THROW(ProjectSourceDiscovery::Discover(dir.Path().string(), 10, degree), PathContainmentException);
    std::filesystem::remove(dir.Path() / "escape.sql");
    EXPECT_THROW(ProjectSourceDiscovery::Discover(dir.Path().string(), 10, degree), ResourceLimitException);
  }
}

// Files the walk reached through real folders are taken without a
// containment check when the root is given in its normal form; any other
// form of the root is checked file by file. Either way the paths are the
// root's lexical form with the names found below it, links in the root
// itself untouched.
TEST(ProjectDiscovery, TheRootsFormChangesNothingFound) {
  TempDirectory dir;
  dir.Write("src/a.velkor", "");
  dir.Write("src/sub/b.sql", "");
  std::filesystem::create_directory_symlink(dir.Path() / "src", dir.Path() / "link");
  const std::string base = std::filesystem::absolute(dir.Path()).lexically_normal().string();
  struct Case {
    std::string Root;
    std::string Expected;  // the folder the found paths lie in
  };
  for (const Case& c : {Case{base + "/src", base + "/src"}, Case{base + "/src/", base + "/src"},
                        Case{base + "/./src", base + "/src"}, Case{base + "/src/sub/../../src", base + "/src"},
                        Case{base + "/link", base + "/link"}}) {
    SCOPED_TRACE(c.Root);
    EXPECT_EQ(ProjectSourceDiscovery::Discover(c.Root, 100, 4), (Strings{c.Expected + "/a.velkor", c.Expected + "/sub/b.sql"}));
  }
}

// Output paths confined folder by folder answer as confining each path in
// full does: the same path, or a refusal for the same reason.
TEST(ProjectOutputPaths, ConfineAsAFullResolutionDoes) {
  TempDirectory outside;
  outside.Write("folder/x.sql", "");
  struct Case {
    const char* Why;
    std::vector<std::string> Folders;                            // made under the root
    std::vector<std::pair<std::string, std::string>> Files;      // path, text
    std::vector<std::pair<std::string, std::string>> Links;      // link, target (relative to the root or "@" outside)
    std::string Path;                                            // relative to the root
  };
  const std::vector<Case> cases = {
      {"nothing made yet", {}, {}, {}, "generated/a/b.sql"},
      {"a folder missing", {"generated"}, {}, {}, "generated/a/b.sql"},
      {"the file there", {}, {{"generated/a/b.sql", "x"}}, {}, "generated/a/b.sql"},
      {"a folder in the file's place", {"generated/a/b.sql"}, {}, {}, "generated/a/b.sql"},
      {"a file in a folder's place", {}, {{"generated/a", "x"}}, {}, "generated/a/b.sql"},
      {"the file a link inside", {}, {{"other.sql", "x"}}, {{"generated/a/b.sql", "other.sql"}}, "generated/a/b.sql"},
      {"the file a link outside", {"generated/a"}, {}, {{"generated/a/b.sql", "@folder/x.sql"}}, "generated/a/b.sql"},
      {"the file a dangling link", {"generated/a"}, {}, {{"generated/a/b.sql", "missing.sql"}}, "generated/a/b.sql"},
      {"a folder a link inside", {"elsewhere"}, {}, {{"generated/a", "elsewhere"}}, "generated/a/b.sql"},
      {"a folder a link outside", {"generated"}, {}, {{"generated/a", "@folder"}}, "generated/a/x.sql"},
      {"the output folder a link outside", {}, {}, {{"generated", "@folder"}}, "generated/x.sql"},
      {"a dangling link on the way", {"generated"}, {}, {{"generated/a", "missing"}}, "generated/a/b.sql"},
      {"outside the output folder", {"other"}, {}, {}, "other/b.sql"},
      {"not in its normal form", {"generated/a"}, {}, {}, "generated/a/../b/./c.sql"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    TempDirectory dir;
    const std::string root = std::filesystem::absolute(dir.Path()).lexically_normal().string();
    for (const std::string& folder : c.Folders) std::filesystem::create_directories(dir.Path() / folder);
    for (const auto& [path, text] : c.Files) dir.Write(path, text);
    for (const auto& [link, target] : c.Links) {
      std::filesystem::create_directories((dir.Path() / link).parent_path());
      std::filesystem::create_symlink(target.starts_with("@") ? outside.Path() / target.substr(1) : dir.Path() / target,
                                      dir.Path() / link);
    }
    const std::string path = root + "/" + c.Path;
    std::string expected;
    std::string expectedFailure;
    try {
      expected = PathContainmentPolicy::Resolve(root, path, PathContainmentTarget::OutputFile).LexicalPath();
    } catch (const PathContainmentException& e) {
      expectedFailure = e.Code();
    }
    // Twice through the same instance: the second answer comes from what the
    // first learnt about the folders.
    const ProjectOutputPaths outputs(root, root + "/generated");
    for (int round = 0; round < 2; ++round) {
      std::string confined;
      std::string failure;
      try {
        confined = outputs.Confine(path);
      } catch (const PathContainmentException& e) {
        failure = e.Code();
      }
      EXPECT_EQ(confined, expected);
      EXPECT_EQ(failure, expectedFailure);
    }
  }
}

// A work item described through the shared output paths is the item
// described path by path: relative paths, output names of odd file names,
// and a root that is not in its normal form.
TEST(ProjectWorkItems, DescribedThroughOutputPathsAsOneByOne) {
  TempDirectory dir;
  const std::string root = std::filesystem::absolute(dir.Path()).lexically_normal().string();
  std::filesystem::create_directories(dir.Path() / "generated/sub");
  for (const std::string& input : {root + "/src", root + "/src/", root + "/./src"}) {
    ClickHouseProjectSettings settings;
    settings.RootPath = root;
    settings.InputRoot = input;
    settings.OutputRoot = root + "/generated";
    const ProjectOutputPaths outputs(settings.RootPath, settings.OutputRoot);
    for (const char* name : {"a.velkor", "sub/b.SQL", "sub/c.d.velkor", "sub/.velkor", "dotted.dir/e.sql",
                                    "x/y/z.velkor"}) {
      SCOPED_TRACE(input + " " + name);
      const std::string source = root + "/src/" + name;
      EXPECT_EQ(ProjectWorkItems::Describe(settings, source, outputs), ProjectWorkItems::Describe(settings, source));
    }
  }
}

TEST(ProjectNaming, ModuleAndOutputNames) {
  EXPECT_EQ(ProjectNaming::ModuleName("sales/orders.velkor"), "sales.orders");
  EXPECT_EQ(ProjectNaming::ModuleName("a/b.sql"), "a.b");
  EXPECT_EQ(ProjectNaming::ModuleName("Sales/Orders.VELKOR"), "Sales.Orders");
  EXPECT_EQ(ProjectNaming::ModuleName("a.b.velkor"), "a.b");
  EXPECT_EQ(ProjectNaming::RelativeSqlPath("/p/src", "/p/src/a/b.velkor"), "a/b.sql");
  EXPECT_EQ(ProjectNaming::RelativeSqlPath("/p/src", "/p/src/a/b.sql"), "a/b.sql");
  EXPECT_EQ(ProjectNaming::RelativeSqlPath("/p/src/", "/p/src/x.y.Velkor"), "x.y.sql");
  EXPECT_EQ(ProjectNaming::PhysicalObjectName("sales.orders", "daily"), "sales_orders_daily");
  EXPECT_EQ(ProjectNaming::PhysicalObjectName(" sales .. orders ", "daily"), "sales_orders_daily");
  EXPECT_EQ(ProjectNaming::UnqualifiedName("a.b.c"), "c");
  EXPECT_EQ(ProjectNaming::UnqualifiedName("c"), "c");
  EXPECT_EQ(ProjectNaming::CallableSchemaName("reporting.calc"), "reporting");
  EXPECT_EQ(ProjectNaming::CallableSchemaName("a.b.c"), "");
  EXPECT_EQ(ProjectNaming::CallableSchemaName("calc"), "");
}

TEST(ProjectNaming, SourceFiles) {
  const std::pair<const char*, bool> cases[] = {
      {"a.velkor", true},      {"a.VELKOR", true}, {"dir/a.Sql", true}, {".sql", true},
      {"a.velkor.txt", false}, {"a", false},       {"sql", false},      {"dir.sql/a", false},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(ProjectNaming::IsProjectSourceFile(path), expected) << path;
}

TEST(ProjectNaming, Options) {
  for (const std::optional<std::int32_t> degree :
       {std::optional<std::int32_t>(), std::optional<std::int32_t>(0), std::optional<std::int32_t>(-3)}) {
    ClickHouseProjectCompilationOptions options;
    options.MaxDegreeOfParallelism = degree;
    const std::optional<std::int32_t> normalized = ProjectNaming::NormalizeOptions(options).MaxDegreeOfParallelism;
    ASSERT_TRUE(normalized);
    EXPECT_GE(*normalized, 1);
  }
  ClickHouseProjectCompilationOptions four;
  four.MaxDegreeOfParallelism = 4;
  EXPECT_EQ(ProjectNaming::NormalizeOptions(four).MaxDegreeOfParallelism, 4);

  EXPECT_TRUE(ProjectNaming::NormalizeSourceOverrides(std::nullopt).empty());
  const auto normalized = ProjectNaming::NormalizeSourceOverrides(
      std::map<std::string, std::string>{{"/p/src/./a.velkor", "x"}, {"/p/src/b/../b.velkor", "y"}});
  EXPECT_EQ(normalized, (std::map<std::string, std::string>{{"/p/src/a.velkor", "x"}, {"/p/src/b.velkor", "y"}}));
  // Two keys naming one file: an argument failure rather than a silent pick.
  EXPECT_THROW(ProjectNaming::NormalizeSourceOverrides(
                   std::map<std::string, std::string>{{"/p/a.velkor", "x"}, {"/p/./a.velkor", "y"}}),
               ArgumentException);
}

TEST(ProjectNaming, MergeTablesLaterWins) {
  ClickHouseCatalog::TableMap first;
  first.Set("orders", std::make_shared<const ClickHouseTable>("", "one", nullptr));
  ClickHouseCatalog::TableMap second;
  second.Set("ORDERS", std::make_shared<const ClickHouseTable>("", "two", nullptr));
  const ClickHouseCatalog::TableMap merged = ProjectNaming::MergeTables({&first, &second});
  ASSERT_EQ(merged.Size(), 1u);
  EXPECT_EQ((*merged.Find("Orders"))->Name(), "two");
}

}  // namespace
}  // namespace velkor

namespace velkor {
namespace {

TEST(ProjectNaming, CachePathStaysUnderTheRoot) {
  TempDirectory dir;
  const std::string root = std::filesystem::absolute(dir.Path()).lexically_normal().string();
  ClickHouseProjectCompilationOptions options;
  EXPECT_EQ(ProjectNaming::ResolveCachePath(root, options), root + "/.velkor/clickhouse-native-cache.json");
  options.CachePath = "cache/./c.json";
  EXPECT_EQ(ProjectNaming::ResolveCachePath(root, options), root + "/cache/c.json");
  options.CachePath = "../c.json";
  EXPECT_THROW(ProjectNaming::ResolveCachePath(root, options), PathContainmentException);
  options.CachePath = "/tmp/c.json";
  EXPECT_THROW(ProjectNaming::ResolveCachePath(root, options), PathContainmentException);
}

}  // namespace
}  // namespace velkor
