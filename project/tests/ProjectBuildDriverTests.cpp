// The build driver called as the language server calls it: the result's
// maps, overrides and the extension semantic indexes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "project/ClickHouseProjectCompiler.h"
#include "syntax/Exceptions.h"
#include "tests/support/TestEnvironment.h"

namespace velkor {
namespace {

using testing::TempDirectory;

ClickHouseProjectCompilationResult CompileFolder(const TempDirectory& dir, ClickHouseProjectCompilationOptions options = {}) {
  return ClickHouseProjectCompiler().CompileDirectory(dir.Path().string(), "clickhouse", std::nullopt, std::nullopt,
                                                      options, std::nullopt);
}

TEST(ProjectBuildDriver, ExtensionSemanticsOfTheDeclaringModuleOnly) {
  TempDirectory dir;
  dir.Write("project.json", R"({"input-folder": "src"})");
  dir.Write("schemas.json", R"({"shop": {"tables": {"orders": [{"name": "id", "type": "UInt64"}]}}})");
  dir.Write("src/ext.velkor", "using shop\n\nextension orders { method tag = self.select(id) }\n");
  dir.Write("src/use.velkor", "import ext\nusing shop\n\nview tagged = orders.tag()\n");
  dir.Write("src/raw.sql", "SELECT 1;\n");
  ClickHouseProjectCompilationOptions options;
  options.Incremental = true;
  options.EmitOutputs = true;
  // The second build takes every module from the cache and still reports
  // the semantics.
  for (int build = 0; build < 2; ++build) {
    SCOPED_TRACE(build);
    const ClickHouseProjectCompilationResult result = CompileFolder(dir, options);
    ASSERT_TRUE(result.Diagnostics.empty()) << result.Diagnostics[0].ToString();
    const auto& methods = result.ExtensionMethodSemanticsByRelativeSourcePath;
    ASSERT_EQ(methods.size(), 3u);
    ASSERT_EQ(methods.at("ext.velkor").size(), 1u);
    EXPECT_EQ(methods.at("ext.velkor")[0].Id.Name, "tag");
    const std::string full = (dir.Path() / "src/ext.velkor").lexically_normal().string();
    EXPECT_EQ(methods.at("ext.velkor")[0].Id.SourcePath, full);
    EXPECT_TRUE(methods.at("use.velkor").empty());
    EXPECT_TRUE(methods.at("raw.sql").empty());
    EXPECT_EQ(result.ExtensionMethodSemanticsBySourcePath.at(full).size(), 1u);
    EXPECT_EQ(result.ExtensionColumnSemanticsByRelativeSourcePath.size(), 3u);
    EXPECT_EQ(result.DiagnosticsByRelativeSourcePath.size(), 3u);
    EXPECT_EQ(result.RelationShapeDetailsBySourcePath, result.RelationShapesBySourcePath);
    EXPECT_EQ(result.Modules.size(), 3u);
  }
}

// The language server's workspace diagnostics: the editor text instead of
// the file, nothing written.
TEST(ProjectBuildDriver, AnOverrideIsCompiledAndNothingIsWritten) {
  TempDirectory dir;
  dir.Write("a.velkor", "import gone\n");
  ClickHouseProjectCompilationOptions options;
  options.SourceOverridesByPath = std::map<std::string, std::string>{
      {(dir.Path() / "a.velkor").string(), "table t [x: Int32]\nview v = t.select(x)\n"}};
  options.MaxDegreeOfParallelism = -3;
  const ClickHouseProjectCompilationResult result = CompileFolder(dir, options);
  EXPECT_TRUE(result.Diagnostics.empty());
  ASSERT_EQ(result.Modules.size(), 1u);
  EXPECT_EQ(result.Modules[0].OutputPath, (dir.Path() / "generated/a.sql").string());
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "generated"));
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / ".velkor"));
}

TEST(ProjectBuildDriver, FailuresOutsideTheLanguage) {
  TempDirectory dir;
  dir.Write("notes.txt", "");
  EXPECT_THROW(CompileFolder(dir), InvalidOperationException);
  dir.Write("project.json", R"({"input-folder": "missing"})");
  try {
    CompileFolder(dir);
    ADD_FAILURE() << "no failure";
  } catch (const DirectoryNotFoundException& e) {
    EXPECT_EQ(std::string(e.what()),
              "Project input folder '" + (dir.Path() / "missing").string() + "' does not exist.");
  }
}

}  // namespace
}  // namespace velkor
