// The model's stages run in the driver's order over a real project folder,
// each module then compiled against its catalog: what the build driver will
// do, without outputs.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ProjectTestSupport.h"
#include "compiler/ClickHouseCompiler.h"
#include "project/ClickHouseProjectSettingsResolver.h"
#include "project/ProjectCompileTimeImports.h"
#include "project/ProjectExportInference.h"
#include "project/ProjectModuleCatalogs.h"
#include "project/ProjectModuleParser.h"
#include "project/ProjectModuleValidator.h"
#include "project/ProjectNaming.h"
#include "project/ProjectSourceDiscovery.h"
#include "project/ProjectWorkItems.h"
#include "project/StableHash.h"
#include "syntax/VelkorDocument.h"
#include "tests/support/TestEnvironment.h"

namespace velkor {
namespace {

using testing::TempDirectory;
using Strings = std::vector<std::string>;

// Takes a folder on disk through settings, discovery, parsing, validation, export inference and
// compilation, and gathers what every stage reports. Build runs the stages in a fixed order,
// because later ones use the modules, exports and catalogs of earlier ones. Project diagnostics
// end the run before anything is compiled, so Sql and CompileDiagnostics are filled only when
// Diagnostics is empty. The tests write small projects into a temporary folder, call Build and
// compare the collected fields.
struct DirectoryBuild {
  ClickHouseProjectSettings Settings;
  std::vector<CompileWorkItem> Items;
  // Project diagnostics, in the driver's order.
  Strings Diagnostics;
  // Relative source path → SQL, for the modules that compiled.
  std::map<std::string, std::string> Sql;
  // Relative source path → rendered compile diagnostics.
  std::map<std::string, Strings> CompileDiagnostics;
};

// Overrides map a source path to the text that stands in for the file's content. By default there
// are none and the files on disk are used.
DirectoryBuild Build(const TempDirectory& dir, const std::map<std::string, std::string>& overrides = {}) {
  DirectoryBuild build;
  build.Settings = ClickHouseProjectSettingsResolver::ResolveSettings(dir.Path().string(), "clickhouse", std::nullopt,
                                                                      std::nullopt, std::nullopt);
  // The override keys are normalized first, so that they can be matched with the discovered paths
  // whatever form the caller wrote them in.
  build.Items = ProjectWorkItems::Create(build.Settings, ProjectSourceDiscovery::Discover(build.Settings.InputRoot),
                                         ProjectNaming::NormalizeSourceOverrides(overrides));
  const ClickHouseCatalogPtr base = ClickHouseCatalog::FromJson(build.Settings.CatalogJson.value_or(""));
  build.Diagnostics = testing::Render(ProjectModuleValidator::ValidateModuleNames(build.Items));
  // Colliding names end the run before parsing, so the result then holds the collisions alone and
  // no follow-up messages about the modules' content.
  if (!build.Diagnostics.empty()) return build;
  const std::vector<ParsedProjectModule> modules = ProjectModuleParser::ParseProjectModules(build.Items);
  // Import errors do not return at once. Module and source checks still run and append to this
  // list, so a single build reports all three groups, imports first.
  build.Diagnostics = testing::Render(ProjectModuleValidator::ValidateProjectImports(modules));
  const ProjectExports exports = ProjectExportInference::InferProjectExports(modules, base);
  // Both validators have run before the loop starts. Their results are appended in the order
  // written here: module diagnostics, then source diagnostics.
  for (const auto& list : {ProjectModuleValidator::ValidateProjectModules(modules, exports),
                           ProjectModuleValidator::ValidateProjectModuleSources(modules, exports)})
    for (std::string& line : testing::Render(list)) build.Diagnostics.push_back(std::move(line));
  if (!build.Diagnostics.empty()) return build;
  const ProjectModuleCatalogMap catalogs = ProjectModuleCatalogs::BuildModuleCatalogs(modules, base, exports);
  const ProjectCompileTimeDocuments documents = ProjectCompileTimeImports::BuildCompileTimeImportedDocuments(modules);
  for (const ParsedProjectModule& module : modules) {
    // A module without statements is skipped and gets no entry in either result map.
    if (module.Document->Statements().empty()) continue;
    // Physical names are applied to the document that already contains the imported declarations,
    // so relation names inside an imported extension are within reach of this step too. With the
    // parsed document instead, the compiler would not see the imports' values, aliases and
    // extensions.
    const VelkorDocumentPtr document = ProjectExportInference::ApplyPhysicalRelationNames(
        documents.at(module.RelativeSourcePath), module.ModuleName, exports);
    // Kept in a local variable because the compiler receives a pointer to it, which must stay
    // valid during the call.
    const std::vector<VelkorDiagnostic> parseDiagnostics = module.Diagnostics.ToVector();
    const ClickHouseCompilationResult result = ClickHouseCompiler().Compile(
        document, catalogs.at(module.RelativeSourcePath), build.Settings.Version, true, &parseDiagnostics);
    // An entry exists only when the compiler produced SQL, so a test can use contains to tell
    // whether a module compiled.
    if (result.Sql) build.Sql[module.RelativeSourcePath] = *result.Sql;
    for (const VelkorDiagnostic& diagnostic : result.Diagnostics)
      build.CompileDiagnostics[module.RelativeSourcePath].push_back(diagnostic.Code() + " " + diagnostic.Message());
  }
  return build;
}

TEST(ProjectDirectory, CompilesModulesAgainstEachOther) {
  TempDirectory dir;
  // The input folder is src, so relative source paths and module names start below it:
  // src/sales/orders.velkor is the module sales.orders.
  dir.Write("project.json", R"({"input-folder": "src", "password": "pw"})");
  dir.Write("schemas.json", R"({"shop": {"tables": {"orders": [{"name": "id", "type": "UInt64"},
                                                               {"name": "amount", "type": "Float64"}]}}})");
  dir.Write("src/sales/orders.velkor", "schema analytics\nusing shop\n\nview daily = orders.select(id, amount)\n");
  // The view daily is known here only through the import. This module compiles only if its catalog
  // contains what sales.orders exports.
  dir.Write("src/reports/top.velkor", "import sales.orders\n\nview top = daily.where(amount > 10).select(id)\n");
  dir.Write("src/raw/extra.sql", "CREATE VIEW analytics.extra AS SELECT 1 AS id;\n");
  const DirectoryBuild build = Build(dir);
  EXPECT_EQ(build.Diagnostics, Strings{});
  ASSERT_EQ(build.Items.size(), 3u);
  // Items follow the ordinal order of their relative paths: raw/extra.sql, reports/top.velkor,
  // sales/orders.velkor. The indexes below depend on it.
  EXPECT_EQ(build.Items[0].RelativeSourcePath, "raw/extra.sql");
  EXPECT_EQ(build.Items[0].Kind, CompileWorkItemKind::Sql);
  // The project file names no output folder, so generated under the root is used. The path below
  // the input folder is kept and the extension becomes .sql.
  EXPECT_EQ(build.Items[0].OutputPath, build.Settings.RootPath + "/generated/raw/extra.sql");
  EXPECT_EQ(build.Items[2].OutputPath, build.Settings.RootPath + "/generated/sales/orders.sql");
  EXPECT_EQ(build.Items[2].SourceHash, StableHash(build.Items[2].SourceText));
  EXPECT_EQ(build.Items[2].SourceHash.size(), 64u);
  // Checked before at, which would throw on a missing key. On failure the compile diagnostics are
  // printed, as they tell why there is no SQL.
  ASSERT_TRUE(build.Sql.contains("sales/orders.velkor")) << ::testing::PrintToString(build.CompileDiagnostics);
  // The physical name joins module and object with underscores: sales.orders and daily give
  // sales_orders_daily.
  EXPECT_NE(build.Sql.at("sales/orders.velkor").find("sales_orders_daily"), std::string::npos)
      << build.Sql.at("sales/orders.velkor");
  ASSERT_TRUE(build.Sql.contains("reports/top.velkor")) << ::testing::PrintToString(build.CompileDiagnostics);
  // The importing module reads the provider's relation under its physical name.
  EXPECT_NE(build.Sql.at("reports/top.velkor").find("sales_orders_daily"), std::string::npos)
      << build.Sql.at("reports/top.velkor");
}

TEST(ProjectDirectory, ProjectDiagnosticsThroughAFolder) {
  struct Case {
    const char* Why;
    std::map<std::string, std::string> Files;
    Strings Expected;
  };
  // In the second case the cycle is reported once, on b, whose import leads back to a. The missing
  // module is listed first because it belongs to a.
  const Case cases[] = {
      {"colliding module names",
       {{"Orders.velkor", "view v = t.select(a)\n"}, {"orders.sql", "SELECT 1;\n"}},
       {"orders.sql | VELKOR_TYPE_CHECK | Module 'orders' of source 'orders.sql' collides with module 'Orders' of "
        "source 'Orders.velkor'; module names ignore letter case, so rename one of the sources."}},
      {"a cycle and a missing import",
       {{"a.velkor", "import b\nimport gone\n"}, {"b.velkor", "import a\n"}},
       {"a.velkor | VELKOR_TYPE_CHECK | Module 'a' imports missing module 'gone'.",
        "b.velkor | VELKOR_TYPE_CHECK | Module import cycle detected: a -> b -> a."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    // A new folder for each case keeps the sources of one case out of the next. There is no
    // project.json, and the expected paths show that the root itself is then the input folder.
    TempDirectory dir;
    for (const auto& [path, text] : c.Files) dir.Write(path, text);
    EXPECT_EQ(Build(dir).Diagnostics, c.Expected);
  }
}

TEST(ProjectDirectory, AnOverrideReplacesTheFile) {
  TempDirectory dir;
  // The text on disk would fail with a missing module, so an empty diagnostics list proves that it
  // was not the text parsed.
  dir.Write("a.velkor", "import gone\n");
  const std::string path = (dir.Path() / "a.velkor").string();
  // The key is the full path of the file, not the path relative to the input folder.
  const DirectoryBuild build = Build(dir, {{path, "table t [x: Int32]\n"}});
  EXPECT_EQ(build.Diagnostics, Strings{});
  // The work item carries the override's text, and the parser works from the items, so later
  // stages see the replacement as well.
  EXPECT_EQ(build.Items[0].SourceText, "table t [x: Int32]\n");
}

}  // namespace
}  // namespace velkor
