// The language server's cached settings and catalog of a workspace: what a
// reload needs and what load problems turn into.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "project/ClickHouseWorkspaceCatalogCache.h"
#include "tests/support/TestEnvironment.h"

namespace velkor {
namespace {

using testing::TempDirectory;
namespace fs = std::filesystem;

// Moves a file's time stamp so that a rewrite within one clock tick shows.
void Touch(const fs::path& path) { fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(5)); }

// Checks code and severity on the way, so callers need to compare only the texts.
std::vector<std::string> Messages(const ClickHouseWorkspaceCatalogSnapshot& snapshot) {
  std::vector<std::string> messages;
  for (const VelkorDiagnostic& d : snapshot.Diagnostics) {
    EXPECT_EQ(d.Code(), "VELKOR_CLICKHOUSE_CATALOG_LOAD");
    EXPECT_EQ(d.Severity(), DiagnosticSeverity::Error);
    messages.push_back(d.Message());
  }
  return messages;
}

// Snapshots are compared by identity: the same object means nothing was reloaded, another one
// means a reload. The steps share one folder and one cache, so their order matters.
TEST(WorkspaceCatalogCache, ReloadsOnlyWhenProjectOrCatalogChange) {
  TempDirectory dir;
  const std::string root = dir.Path().string();
  ClickHouseWorkspaceCatalogCache cache(root, ClickHouseVersion(25, 3));
  const auto first = cache.Get();
  EXPECT_EQ(first->Settings.ProjectJson, "");
  EXPECT_EQ(first->Settings.Version, ClickHouseVersion(25, 0));
  EXPECT_EQ(first->Settings.InputRoot, root);
  EXPECT_EQ(first->Settings.OutputRoot, root + "/generated");
  EXPECT_FALSE(first->Settings.CatalogPath);
  EXPECT_TRUE(first->Diagnostics.empty());
  EXPECT_EQ(cache.Get(), first) << "nothing changed: the same snapshot object";
  dir.Write("src/a.velkor", "view v = t.select(x)\n");
  EXPECT_EQ(cache.Get(), first) << "a source is no reason to reload";

  // Without a project the cache still watches for the default catalog, so the file's appearance
  // alone forces a reload.
  dir.Write("schemas.json", R"({"db": {"tables": {"t": [{"name": "x", "type": "Int32"}]}}})");
  const auto withCatalog = cache.Get();
  EXPECT_NE(withCatalog, first);
  EXPECT_EQ(withCatalog->Settings.CatalogPath, root + "/schemas.json");
  EXPECT_NE(withCatalog->Catalog, ClickHouseCatalog::Empty());
  EXPECT_EQ(cache.Get(), withCatalog);
  // Removal counts as a change too: the next Get drops the loaded catalog instead of serving the
  // old one.
  fs::remove(dir.Path() / "schemas.json");
  EXPECT_EQ(cache.Get()->Catalog, ClickHouseCatalog::Empty());

  // The new project moves the input root from the root itself to "src", and its version replaces
  // the one given to the cache. The numeric "port" raises no diagnostic.
  dir.Write("project.json", R"({"DB-URL": "clickhouse://h", "target-dialect-version": "23.3", "port": 9})");
  const auto withProject = cache.Get();
  EXPECT_EQ(withProject->Settings.DbUrl, "clickhouse://h");
  EXPECT_EQ(withProject->Settings.Version, ClickHouseVersion(23, 3));
  EXPECT_EQ(withProject->Settings.InputRoot, root + "/src");
  EXPECT_TRUE(withProject->Diagnostics.empty());
}

// Get must not throw for a workspace that cannot be loaded. It returns a snapshot with exactly one
// error and the empty catalog, where the resolver itself throws for the same kind of input.
TEST(WorkspaceCatalogCache, LoadProblemsAreDiagnostics) {
  struct Case {
    const char* Why;
    const char* ProjectJson;
    std::string Message;  // the start of the one message
  };
  const Case cases[] = {
      {"not JSON", "{", "Could not load project config '"},
      {"an array", "[]", "Could not load project config '"},
      {"another dialect", R"({"target-dialect": "postgresql", "username": "u"})",
       "Unsupported dialect 'postgresql'. Expected 'clickhouse'."},
      {"a missing catalog", R"({"schema-cache-path": "gone.json"})", "Could not load catalog '"},
      {"a catalog outside the root", R"({"schema-cache-path": "../x.json"})",
       "Could not resolve catalog path: outside-root: "},
      {"an output folder that is a file", R"({"output-folder": "file.txt"})", "Could not resolve project path: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    TempDirectory dir;
    // Only the last row uses this file, as an output folder that cannot be a folder.
    dir.Write("file.txt", "");
    dir.Write("project.json", c.ProjectJson);
    ClickHouseWorkspaceCatalogCache cache(dir.Path().string(), ClickHouseVersion(24, 8));
    const auto snapshot = cache.Get();
    const std::vector<std::string> messages = Messages(*snapshot);
    // Must stop the test here, since the next line reads the first message.
    ASSERT_EQ(messages.size(), 1u);
    // Only the start is compared, because some messages go on with a path or a reason that varies.
    EXPECT_EQ(messages[0].substr(0, c.Message.size()), c.Message) << messages[0];
    EXPECT_EQ(snapshot->Catalog, ClickHouseCatalog::Empty());
    // A failed load is cached like a good one: while the files stay as they are, the same snapshot
    // comes back and the load is not tried again.
    EXPECT_EQ(cache.Get(), snapshot);
  }
  // Mending project.json clears the diagnostic on the next Get.
  TempDirectory dir;
  const fs::path project = dir.Write("project.json", "{");
  ClickHouseWorkspaceCatalogCache cache(dir.Path().string(), ClickHouseVersion(24, 8));
  EXPECT_EQ(cache.Get()->Diagnostics.size(), 1u);
  dir.Write("project.json", "{}");
  // Touch has to follow the write, which sets a new time stamp and would undo an earlier shift.
  Touch(project);
  EXPECT_TRUE(cache.Get()->Diagnostics.empty());
  // A catalog named before it exists is loaded as soon as it appears.
  dir.Write("project.json", R"({"schema-cache-path": "later.json"})");
  Touch(project);
  EXPECT_EQ(cache.Get()->Diagnostics.size(), 1u);
  // No Touch is needed: going from absent to present is a change in itself. This also shows that
  // the cache watches the named path while nothing is there yet.
  dir.Write("later.json", R"({"db": {"tables": {}}})");
  EXPECT_TRUE(cache.Get()->Diagnostics.empty());
}

}  // namespace
}  // namespace velkor
