// The build driver called as the language server calls it: the result's
// maps, overrides and the extension semantic indexes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "project/ClickHouseProjectCompiler.h"
#include "project/ProjectBuildMemory.h"
#include "project/ProjectExportInference.h"
#include "support/ResourceLimitException.h"
#include "support/ResourceLimitOperation.h"
#include "syntax/Exceptions.h"
#include "tests/support/TestEnvironment.h"

namespace velkor {
namespace {

using testing::TempDirectory;
namespace fs = std::filesystem;
using Paths = std::vector<std::string>;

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

// Each compiled module's own relation shapes, under its declared names: a
// group and a join as the compiler sees them, beside the export inference's
// shapes that other modules are compiled against.
TEST(ProjectBuildDriver, CompiledRelationShapesOfEachModule) {
  TempDirectory dir;
  dir.Write("project.json", R"({"input-folder": "src"})");
  dir.Write("schemas.json", R"({"shop": {"tables": {"orders": [{"name": "id", "type": "UInt64"}, )"
                            R"({"name": "amount", "type": "Float64"}]}}})");
  dir.Write("src/sales.velkor", "schema analytics\nusing shop\n\nview paid = orders.select(id, amount)\n");
  dir.Write("src/report.velkor",
            "import sales\nusing shop\n\nview totals = paid.innerJoin(orders.as(o) on id == o.id)\n"
            "  .group { by(id) aggregate(sum(amount) -> total) }\n");
  dir.Write("src/raw.sql", "CREATE VIEW analytics.raw AS SELECT 1 AS one;\n");
  const auto names = [](const ProjectRelationShapes& shapes, std::string_view relation) {
    std::string listed;
    if (const auto* columns = shapes.Find(relation))
      for (const ClickHouseColumn& column : *columns) listed += column.Name() + " ";
    return listed;
  };
  const ClickHouseProjectCompilationResult result = CompileFolder(dir);
  ASSERT_TRUE(result.Diagnostics.empty()) << result.Diagnostics[0].ToString();
  const auto full = [&](const char* relative) { return (dir.Path() / "src" / relative).lexically_normal().string(); };
  const auto& compiled = result.CompiledRelationShapesBySourcePath;
  ASSERT_EQ(compiled.size(), 2u);
  // Declared names, although the module with a schema compiles them under
  // physical ones.
  EXPECT_EQ(names(*compiled.at(full("sales.velkor")), "paid"), "id amount ");
  EXPECT_EQ(names(*compiled.at(full("report.velkor")), "totals"), "id total ");
  // The export inference, which importers are compiled against, agrees.
  EXPECT_EQ(names(*result.RelationShapesBySourcePath->at(full("report.velkor")), "totals"), "id total ");
  // A build without the source model leaves them out.
  ClickHouseProjectCompilationOptions plain;
  plain.BuildSourceModel = false;
  EXPECT_TRUE(CompileFolder(dir, plain).CompiledRelationShapesBySourcePath.empty());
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

ClickHouseProjectCompilationOptions IncrementalOptions(bool buildSourceModel = true) {
  ClickHouseProjectCompilationOptions options;
  options.Incremental = true;
  options.EmitOutputs = true;
  options.BuildSourceModel = buildSourceModel;
  return options;
}

// Writes a source and dates it an hour back, as a file edited well before
// the build: its stamp is then trusted by the next build.
void WriteSettled(const TempDirectory& dir, const std::string& path, const std::string& text) {
  const fs::path written = dir.Write(path, text);
  fs::last_write_time(written, fs::file_time_type::clock::now() - std::chrono::hours(1));
}

// a provides a view that b reads; c reads only b; d stands alone.
const std::map<std::string, std::string> kLayers = {
    {"src/a.velkor", "using shop\n\nview va = orders.where(amount > 1).select(id, amount)\n"},
    {"src/b.velkor", "import a\n\nview vb = va.where(amount > 2).select(id, amount)\n"},
    {"src/c.velkor", "import b\n\nview vc = vb.select(id)\n"},
    {"src/d.velkor", "using shop\n\nview vd = orders.select(id)\n"},
};

TEST(ProjectBuildDriver, AChangedModuleRecompilesItsRuntimeConsumersOnly) {
  TempDirectory dir;
  dir.Write("project.json", R"({"input-folder": "src"})");
  dir.Write("schemas.json",
            R"({"shop": {"tables": {"orders": [{"name": "id", "type": "UInt64"}, {"name": "amount", "type": "Float64"}]}}})");
  for (const auto& [path, text] : kLayers) WriteSettled(dir, path, text);
  const ClickHouseProjectCompilationResult first = CompileFolder(dir, IncrementalOptions());
  ASSERT_TRUE(first.Diagnostics.empty()) << first.Diagnostics[0].ToString();
  EXPECT_EQ(first.CompiledRelativeSourcePaths, (Paths{"a.velkor", "b.velkor", "c.velkor", "d.velkor"}));
  EXPECT_TRUE(first.ReusedRelativeSourcePaths.empty());

  struct Step {
    const char* Why;
    std::string Text;  // the new a.velkor
    Paths Compiled;
  };
  const std::vector<Step> steps = {
      {"a comment only: a alone", kLayers.at("src/a.velkor") + "// checked\n", {"a.velkor"}},
      {"a's view changes its shape: a and its reader b, not c",
       "using shop\n\nview va = orders.where(amount > 1).select(amount, id)\n", {"a.velkor", "b.velkor"}},
      // A view's contract covers its whole declaration.
      {"the same size, another filter: seen, a and b",
       "using shop\n\nview va = orders.where(amount > 7).select(amount, id)\n", {"a.velkor", "b.velkor"}},
      {"a comment again: a alone", "using shop\n\nview va = orders.where(amount > 7).select(amount, id)\n// x\n",
       {"a.velkor"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.Why);
    WriteSettled(dir, "src/a.velkor", step.Text);
    const ClickHouseProjectCompilationResult result = CompileFolder(dir, IncrementalOptions());
    EXPECT_EQ(result.CompiledRelativeSourcePaths, step.Compiled);
    Paths reused;
    for (const char* path : {"a.velkor", "b.velkor", "c.velkor", "d.velkor"})
      if (std::find(step.Compiled.begin(), step.Compiled.end(), path) == step.Compiled.end()) reused.push_back(path);
    EXPECT_EQ(result.ReusedRelativeSourcePaths, reused);
    EXPECT_TRUE(result.Diagnostics.empty());
    EXPECT_EQ(result.Modules.size(), 4u);
  }
}

// b passes a's view on whole, c reads one of its columns, d stands alone.
const std::map<std::string, std::string> kPassThrough = {
    {"src/a.velkor", "using shop\n\nview va = orders.where(amount > 1).select(id, amount)\n"},
    {"src/b.velkor", "import a\n\nview vb = va.where(amount > 2)\n"},
    {"src/c.velkor", "import b\n\nview vc = vb.select(amount)\n"},
    {"src/d.velkor", "using shop\n\nview vd = orders.select(id)\n"},
};
const char* const kShopCatalog =
    R"({"shop": {"tables": {"orders": [{"name": "id", "type": "UInt64"}, {"name": "amount", "type": "Float64"}]}}})";
const char* const kVaWithoutAmount = "using shop\n\nview va = orders.where(amount > 1).select(id)\n";

// b's text stays the same while the shape it exports follows a's: c,
// which reads that shape, is compiled again and sees the missing column,
// as a full build does.
TEST(ProjectBuildDriver, AShapeChangeTravelsThroughAModuleWhoseTextIsTheSame) {
  TempDirectory dir;
  dir.Write("project.json", R"({"input-folder": "src"})");
  dir.Write("schemas.json", kShopCatalog);
  for (const auto& [path, text] : kPassThrough) WriteSettled(dir, path, text);
  ASSERT_TRUE(CompileFolder(dir, IncrementalOptions()).Diagnostics.empty());

  WriteSettled(dir, "src/a.velkor", kVaWithoutAmount);
  const ClickHouseProjectCompilationResult result = CompileFolder(dir, IncrementalOptions());
  EXPECT_EQ(result.CompiledRelativeSourcePaths, (Paths{"a.velkor", "b.velkor", "c.velkor"}));
  EXPECT_EQ(result.ReusedRelativeSourcePaths, (Paths{"d.velkor"}));
  EXPECT_EQ(result.Diagnostics, CompileFolder(dir).Diagnostics);
  ASSERT_EQ(result.DiagnosticsByRelativeSourcePath.at("c.velkor").size(), 1u);
  EXPECT_EQ(result.DiagnosticsByRelativeSourcePath.at("c.velkor")[0].Code(), "VELKOR_CLICKHOUSE_UNKNOWN_COLUMN");

  WriteSettled(dir, "src/a.velkor", kPassThrough.at("src/a.velkor"));
  const ClickHouseProjectCompilationResult back = CompileFolder(dir, IncrementalOptions());
  EXPECT_EQ(back.CompiledRelativeSourcePaths, (Paths{"a.velkor", "b.velkor", "c.velkor"}));
  EXPECT_TRUE(back.Diagnostics.empty());
}

// The language server's builds: editor texts as overrides, nothing written,
// and a memory of the last build. Each build gives what a build without the
// memory gives, and compiles only what the incremental decision names.
TEST(ProjectBuildDriver, ABuildMemoryCompilesWhatChangedAndGivesTheSameResult) {
  TempDirectory dir;
  dir.Write("project.json", R"({"input-folder": "src"})");
  dir.Write("schemas.json", kShopCatalog);
  for (const auto& [path, text] : kPassThrough) dir.Write(path, text);
  const auto memory = std::make_shared<ProjectBuildMemory>();
  const auto build = [&](const std::string& path, const std::string& text, bool remember) {
    ClickHouseProjectCompilationOptions options;
    options.SourceOverridesByPath = std::map<std::string, std::string>{{(dir.Path() / path).string(), text}};
    if (remember) options.Memory = memory;
    return CompileFolder(dir, options);
  };
  struct Step {
    const char* Why;
    std::string Path;
    std::string Text;
    Paths Compiled;
  };
  const std::string c = kPassThrough.at("src/c.velkor");
  const std::vector<Step> steps = {
      {"the first build: everything", "src/c.velkor", c, {"a.velkor", "b.velkor", "c.velkor", "d.velkor"}},
      {"the same texts: nothing", "src/c.velkor", c, {}},
      {"a comment in c: c alone", "src/c.velkor", c + "// typing\n", {"c.velkor"}},
      {"c reads a column that is not there: c alone", "src/c.velkor",
       "import b\n\nview vc = vb.select(amountx)\n", {"c.velkor"}},
      {"a drops a column: a, b that passes it on, and c", "src/a.velkor", kVaWithoutAmount,
       {"a.velkor", "b.velkor", "c.velkor"}},
      {"a comment in a: a alone", "src/a.velkor", std::string(kVaWithoutAmount) + "// x\n", {"a.velkor"}},
      {"a as on disk again: a, b and c", "src/a.velkor", kPassThrough.at("src/a.velkor"),
       {"a.velkor", "b.velkor", "c.velkor"}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.Why);
    const ClickHouseProjectCompilationResult result = build(step.Path, step.Text, true);
    const ClickHouseProjectCompilationResult fresh = build(step.Path, step.Text, false);
    EXPECT_EQ(result.CompiledRelativeSourcePaths, step.Compiled);
    EXPECT_EQ(result.Diagnostics, fresh.Diagnostics);
    ASSERT_EQ(result.DiagnosticsBySourcePath.size(), fresh.DiagnosticsBySourcePath.size());
    for (const auto& [path, list] : fresh.DiagnosticsBySourcePath)
      EXPECT_EQ(result.DiagnosticsBySourcePath.at(path).ToVector(), list.ToVector()) << path;
    EXPECT_EQ(result.Modules, fresh.Modules);
    EXPECT_EQ(result.ExtensionMethodSemanticsBySourcePath.size(), fresh.ExtensionMethodSemanticsBySourcePath.size());
    ASSERT_EQ(result.CompiledRelationShapesBySourcePath.size(), fresh.CompiledRelationShapesBySourcePath.size());
    for (const auto& [path, shapes] : fresh.CompiledRelationShapesBySourcePath) {
      const auto& kept = result.CompiledRelationShapesBySourcePath.at(path);
      ASSERT_EQ(kept->Size(), shapes->Size()) << path;
      for (const auto& [name, columns] : *shapes)
        EXPECT_TRUE(ProjectExportInference::SameColumns(*kept->Find(name), columns)) << path << " " << name;
    }
  }
}

// Nothing changed, or only the files' time stamps: with the source model
// the build still parses (the result's shapes need it) and compiles
// nothing; without it, it does not even parse. Both leave the same files.
TEST(ProjectBuildDriver, AnUnchangedProjectIsTakenWholeFromTheCache) {
  TempDirectory dir;
  dir.Write("project.json", R"({"input-folder": "src"})");
  dir.Write("schemas.json",
            R"({"shop": {"tables": {"orders": [{"name": "id", "type": "UInt64"}, {"name": "amount", "type": "Float64"}]}}})");
  for (const auto& [path, text] : kLayers) WriteSettled(dir, path, text);
  ASSERT_EQ(CompileFolder(dir, IncrementalOptions()).CompiledRelativeSourcePaths.size(), 4u);
  const auto read = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const std::string outputs = read(dir.Path() / "generated/b.sql") + read(dir.Path() / "generated/c.sql");
  const Paths all = {"a.velkor", "b.velkor", "c.velkor", "d.velkor"};
  for (const bool model : {true, false}) {
    for (const bool touched : {false, true}) {
      SCOPED_TRACE(std::string(model ? "with" : "without") + " the model, " + (touched ? "touched" : "untouched"));
      if (touched) WriteSettled(dir, "src/b.velkor", kLayers.at("src/b.velkor"));
      const ClickHouseProjectCompilationResult result = CompileFolder(dir, IncrementalOptions(model));
      EXPECT_TRUE(result.Diagnostics.empty());
      EXPECT_TRUE(result.CompiledRelativeSourcePaths.empty());
      EXPECT_EQ(result.ReusedRelativeSourcePaths, all);
      EXPECT_EQ(result.SourceModelSkipped, !model);
      EXPECT_EQ(result.RelationShapesByRelativeSourcePath->empty(), !model);
      ASSERT_EQ(result.Modules.size(), 4u);
      EXPECT_EQ(result.Modules[1].Sql + result.Modules[2].Sql, outputs);
      EXPECT_EQ(result.DiagnosticsByRelativeSourcePath.size(), 4u);
    }
  }
  // The stamps are trusted: a stamp file that claims another hash for an
  // untouched source takes the build off the shortcut, and the source read
  // again then decides, so nothing is compiled and the claim is replaced.
  const fs::path stampFile = dir.Path() / ".velkor/clickhouse-native-cache.json.stamps";
  std::string stamps = read(stampFile);
  const std::string bPath = (dir.Path() / "src/b.velkor").string();
  const std::size_t line = stamps.find(" " + bPath + "\n");
  ASSERT_NE(line, std::string::npos) << stamps;
  stamps.replace(line - 64, 64, std::string(64, '0'));
  dir.Write(".velkor/clickhouse-native-cache.json.stamps", stamps);
  const ClickHouseProjectCompilationResult misled = CompileFolder(dir, IncrementalOptions(false));
  EXPECT_FALSE(misled.SourceModelSkipped);
  EXPECT_TRUE(misled.CompiledRelativeSourcePaths.empty());
  // Parsed, yet without the source model the result holds none of it.
  EXPECT_TRUE(misled.RelationShapesByRelativeSourcePath->empty());
  EXPECT_TRUE(misled.RelationShapesBySourcePath->empty());
  EXPECT_TRUE(misled.ExtensionMethodSemanticsByRelativeSourcePath.empty());
  EXPECT_TRUE(misled.ExtensionColumnSemanticsBySourcePath.empty());
  EXPECT_EQ(read(stampFile).find(std::string(64, '0')), std::string::npos);
  EXPECT_TRUE(CompileFolder(dir, IncrementalOptions(false)).SourceModelSkipped);

  // An output edited by hand spoils the shortcut: that module compiles again.
  dir.Write("generated/c.sql", "-- edited\n");
  const ClickHouseProjectCompilationResult repaired = CompileFolder(dir, IncrementalOptions(false));
  EXPECT_EQ(repaired.CompiledRelativeSourcePaths, Paths{"c.velkor"});
  EXPECT_FALSE(repaired.SourceModelSkipped);
  EXPECT_EQ(read(dir.Path() / "generated/b.sql") + read(dir.Path() / "generated/c.sql"), outputs);
}

// A build that changes nothing writes nothing, neither the cache (whose
// time field alone would differ) nor the stamp file. Settled outputs are
// then stamped and no longer hashed, but the stamp holds the change time
// and the inode: an output edited by hand to the same size with its
// modification time set back is still caught, however it was written.
TEST(ProjectBuildDriver, ANoOpBuildWritesNothingAndStillCatchesEditedOutputs) {
  TempDirectory dir;
  dir.Write("project.json", R"({"input-folder": "src"})");
  dir.Write("schemas.json",
            R"({"shop": {"tables": {"orders": [{"name": "id", "type": "UInt64"}, {"name": "amount", "type": "Float64"}]}}})");
  for (const auto& [path, text] : kLayers) WriteSettled(dir, path, text);
  ASSERT_EQ(CompileFolder(dir, IncrementalOptions(false)).CompiledRelativeSourcePaths.size(), 4u);
  const auto read = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const fs::path output = dir.Path() / "generated/c.sql";
  const fs::path cacheFile = dir.Path() / ".velkor/clickhouse-native-cache.json";
  const fs::path stampFile = dir.Path() / ".velkor/clickhouse-native-cache.json.stamps";
  const std::string sql = read(output);
  ASSERT_FALSE(sql.empty());
  // Outputs are stamped once they are older than the file system's
  // time-stamp granularity (whole seconds: 3 s, else 100 ms).
  const auto settle = [&] {
    struct stat info {};
    ASSERT_EQ(::stat(output.c_str(), &info), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(info.st_mtim.tv_nsec == 0 ? 3200 : 250));
  };
  const auto settleAndStamp = [&] {
    settle();
    const ClickHouseProjectCompilationResult noOp = CompileFolder(dir, IncrementalOptions(false));
    EXPECT_TRUE(noOp.SourceModelSkipped);
    EXPECT_TRUE(noOp.CompiledRelativeSourcePaths.empty());
    ASSERT_NE(read(stampFile).find(" " + output.string() + "\n"), std::string::npos) << read(stampFile);
  };
  settleAndStamp();

  struct FileState {
    std::string Text;
    std::int64_t ModifiedNs;
    ino_t Inode;
    bool operator==(const FileState&) const = default;
  };
  const auto state = [&](const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return FileState{read(path), info.st_mtim.tv_sec * 1'000'000'000LL + info.st_mtim.tv_nsec, info.st_ino};
  };
  const FileState cacheBefore = state(cacheFile);
  const FileState stampsBefore = state(stampFile);
  const FileState outputBefore = state(output);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const ClickHouseProjectCompilationResult again = CompileFolder(dir, IncrementalOptions(false));
  EXPECT_TRUE(again.SourceModelSkipped);
  ASSERT_EQ(again.Modules.size(), 4u);
  EXPECT_EQ(again.Modules[2].Sql, sql);
  EXPECT_TRUE(state(cacheFile) == cacheBefore);
  EXPECT_TRUE(state(stampFile) == stampsBefore);
  EXPECT_TRUE(state(output) == outputBefore);

  // The same size, one character changed, the modification time put back.
  std::string edited = sql;
  edited[0] = edited[0] == 'x' ? 'y' : 'x';
  struct Edit {
    const char* Why;
    bool InPlace;  // else a new file renamed over the output (a new inode)
  };
  for (const Edit& edit : {Edit{"rewritten in place", true}, Edit{"a new file renamed into place", false}}) {
    SCOPED_TRACE(edit.Why);
    const fs::file_time_type modified = fs::last_write_time(output);
    if (edit.InPlace) {
      std::fstream(output, std::ios::in | std::ios::out | std::ios::binary).write(edited.data(), 1);
    } else {
      const fs::path copy = dir.Write("generated/c.sql.new", edited);
      fs::rename(copy, output);
    }
    fs::last_write_time(output, modified);
    ASSERT_EQ(read(output), edited);
    // Settled again, so that the stamp's comparison alone must tell.
    settle();
    const ClickHouseProjectCompilationResult repaired = CompileFolder(dir, IncrementalOptions(false));
    EXPECT_EQ(repaired.CompiledRelativeSourcePaths, Paths{"c.velkor"});
    EXPECT_EQ(read(output), sql);
    settleAndStamp();
  }
}

// Once a no-op build found the cache current and settled, the stamp file
// seals it (the cache file's stamp and a digest of its keys), and the no-op
// builds after it do not read the cache. Whatever is changed by hand after
// that, the next build compiles what a build without the seal would and
// leaves the same files; then it seals again. Built as the command-line
// tool builds: reused outputs are judged by their stamps and not read.
TEST(ProjectBuildDriver, TheCacheSealHoldsOnlyWhileNothingChanged) {
  TempDirectory dir;
  dir.Write("project.json", R"({"input-folder": "src"})");
  dir.Write("schemas.json",
            R"({"shop": {"tables": {"orders": [{"name": "id", "type": "UInt64"}, {"name": "amount", "type": "Float64"}]}}})");
  for (const auto& [path, text] : kLayers) WriteSettled(dir, path, text);
  WriteSettled(dir, "src/sub/e.velkor", "using shop\n\nview ve = orders.select(id)\n");
  ClickHouseProjectCompilationOptions options = IncrementalOptions(false);
  options.ReadReusedOutputs = false;
  ASSERT_EQ(CompileFolder(dir, options).CompiledRelativeSourcePaths.size(), 5u);
  const auto read = [](const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const auto outputs = [&] {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir.Path() / "generated"))
      if (entry.is_regular_file()) files[fs::relative(entry.path(), dir.Path()).generic_string()] = read(entry.path());
    return files;
  };
  const std::map<std::string, std::string> expected = outputs();
  const fs::path cacheFile = dir.Path() / ".velkor/clickhouse-native-cache.json";
  const fs::path stampFile = dir.Path() / ".velkor/clickhouse-native-cache.json.stamps";
  const std::string cacheText = read(cacheFile);
  // Older than the time-stamp granularity, then found current: sealed.
  const auto settleAndSeal = [&] {
    struct stat info {};
    ASSERT_EQ(::stat(cacheFile.c_str(), &info), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(info.st_mtim.tv_nsec == 0 ? 3200 : 250));
    const ClickHouseProjectCompilationResult noOp = CompileFolder(dir, options);
    EXPECT_TRUE(noOp.SourceModelSkipped);
    EXPECT_TRUE(noOp.CompiledRelativeSourcePaths.empty());
    ASSERT_NE(read(stampFile).find("\ncache "), std::string::npos) << read(stampFile);
  };
  // The cache rewritten through its own reader and writer, its time kept.
  const auto editCache = [&](const std::function<void(ProjectCompilationCache&)>& edit) {
    ProjectCompilationCache cache = *ClickHouseProjectCompiler::ParseCache(read(cacheFile));
    edit(cache);
    const fs::file_time_type modified = fs::last_write_time(cacheFile);
    std::ofstream(cacheFile, std::ios::binary | std::ios::trunc) << ClickHouseProjectCompiler::SerializeCache(cache);
    fs::last_write_time(cacheFile, modified);
  };
  const auto editStamps = [&](const std::function<void(std::string&)>& edit) {
    std::string text = read(stampFile);
    edit(text);
    std::ofstream(stampFile, std::ios::binary | std::ios::trunc) << text;
  };
  const auto sameSizeEdit = [&](const fs::path& path) {
    const fs::file_time_type modified = fs::last_write_time(path);
    std::string text = read(path);
    text[0] = text[0] == 'x' ? 'y' : 'x';
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    fs::last_write_time(path, modified);
  };
  const std::string zeros(64, '0');
  struct Damage {
    const char* Why;
    std::function<void()> Apply;
    Paths Compiled;
  };
  const std::vector<Damage> damages = {
      {"nothing", [] {}, {}},
      {"an output hash in the cache edited",
       [&] { editCache([&](ProjectCompilationCache& c) { c.Entries.at("c.velkor").OutputHash = zeros; }); },
       {"c.velkor"}},
      {"a source hash in the cache edited",
       [&] { editCache([&](ProjectCompilationCache& c) { c.Entries.at("d.velkor").SourceHash = zeros; }); },
       {"d.velkor"}},
      {"an entry dropped from the cache", [&] { editCache([](ProjectCompilationCache& c) { c.Entries.erase("a.velkor"); }); },
       {"a.velkor", "b.velkor"}},
      {"the cache's output path moved",
       [&] { editCache([](ProjectCompilationCache& c) { c.Entries.at("d.velkor").OutputPath += ".elsewhere"; }); },
       {}},
      {"the cache file deleted", [&] { fs::remove(cacheFile); }, {"a.velkor", "b.velkor", "c.velkor", "d.velkor", "sub/e.velkor"}},
      {"the stamp file deleted", [&] { fs::remove(stampFile); }, {}},
      {"the seal's digest not a hash", [&] { editStamps([](std::string& t) { t[t.size() - 2] = 'z'; }); }, {}},
      {"the seal's digest another hash",
       [&] { editStamps([&](std::string& t) { t.replace(t.size() - 65, 64, zeros); }); }, {}},
      {"the stamp file cut short", [&] { editStamps([](std::string& t) { t.pop_back(); }); }, {}},
      {"an output deleted", [&] { fs::remove(dir.Path() / "generated/c.sql"); }, {"c.velkor"}},
      {"an output edited, its size and time kept", [&] { sameSizeEdit(dir.Path() / "generated/sub/e.sql"); },
       {"sub/e.velkor"}},
      {"an output replaced by a link to a copy",
       [&] {
         fs::copy_file(dir.Path() / "generated/d.sql", dir.Path() / "generated/copy-d.sql");
         fs::remove(dir.Path() / "generated/d.sql");
         fs::create_symlink(dir.Path() / "generated/copy-d.sql", dir.Path() / "generated/d.sql");
       },
       {}},
      {"an output folder replaced by a link to an edited copy",
       [&] {
         fs::create_directories(dir.Path() / "generated/copy");
         fs::copy(dir.Path() / "generated/sub", dir.Path() / "generated/copy/sub");
         sameSizeEdit(dir.Path() / "generated/copy/sub/e.sql");
         fs::remove_all(dir.Path() / "generated/sub");
         fs::create_directory_symlink(dir.Path() / "generated/copy/sub", dir.Path() / "generated/sub");
       },
       {"sub/e.velkor"}},
      {"a source folder renamed", [&] { fs::rename(dir.Path() / "src/sub", dir.Path() / "src/moved"); },
       {"moved/e.velkor"}},
      {"and back", [&] { fs::rename(dir.Path() / "src/moved", dir.Path() / "src/sub"); }, {"sub/e.velkor"}},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.Why);
    settleAndSeal();
    damage.Apply();
    const ClickHouseProjectCompilationResult result = CompileFolder(dir, options);
    EXPECT_TRUE(result.Diagnostics.empty());
    EXPECT_EQ(result.CompiledRelativeSourcePaths, damage.Compiled);
    EXPECT_EQ(result.Modules.size(), 5u);
    // Links and copies made by a case are put back as a build left them.
    for (const char* link : {"generated/d.sql", "generated/sub"})
      if (fs::is_symlink(dir.Path() / link)) {
        fs::remove(dir.Path() / link);
        fs::remove_all(dir.Path() / "generated/copy");
        fs::remove(dir.Path() / "generated/copy-d.sql");
        ASSERT_EQ(CompileFolder(dir, options).Diagnostics.size(), 0u);
      }
    std::map<std::string, std::string> files = outputs();
    files.erase("generated/moved/e.sql");
    EXPECT_EQ(files, expected);
  }
  EXPECT_EQ(read(cacheFile).substr(read(cacheFile).find("\"Entries\"")), cacheText.substr(cacheText.find("\"Entries\"")));
}

// Without ReadReusedOutputs a module taken from the cache comes back with
// its paths and no text, whether its output was judged by its stamp or
// read and hashed; compiled modules keep theirs.
TEST(ProjectBuildDriver, ReusedOutputsAreReadOnlyWhenAskedFor) {
  TempDirectory dir;
  dir.Write("project.json", R"({"input-folder": "src"})");
  dir.Write("schemas.json",
            R"({"shop": {"tables": {"orders": [{"name": "id", "type": "UInt64"}, {"name": "amount", "type": "Float64"}]}}})");
  for (const auto& [path, text] : kLayers) WriteSettled(dir, path, text);
  ClickHouseProjectCompilationOptions options = IncrementalOptions(false);
  options.ReadReusedOutputs = false;
  ASSERT_EQ(CompileFolder(dir, options).CompiledRelativeSourcePaths.size(), 4u);
  for (const bool settled : {false, true}) {
    SCOPED_TRACE(settled ? "stamped outputs" : "outputs read and hashed");
    if (settled) {
      struct stat info {};
      ASSERT_EQ(::stat((dir.Path() / "generated/a.sql").c_str(), &info), 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(info.st_mtim.tv_nsec == 0 ? 3200 : 250));
      CompileFolder(dir, options);
    }
    WriteSettled(dir, "src/d.velkor", kLayers.at("src/d.velkor") + "// " + (settled ? "2" : "1") + "\n");
    const ClickHouseProjectCompilationResult result = CompileFolder(dir, options);
    EXPECT_EQ(result.CompiledRelativeSourcePaths, Paths{"d.velkor"});
    ASSERT_EQ(result.Modules.size(), 4u);
    for (const ClickHouseCompiledProjectModule& module : result.Modules) {
      SCOPED_TRACE(module.SourcePath);
      EXPECT_EQ(module.Sql.empty(), !module.SourcePath.ends_with("d.velkor"));
      EXPECT_TRUE(fs::exists(module.OutputPath));
    }
    const ClickHouseProjectCompilationResult noOp = CompileFolder(dir, options);
    EXPECT_TRUE(noOp.SourceModelSkipped);
    for (const ClickHouseCompiledProjectModule& module : noOp.Modules) EXPECT_TRUE(module.Sql.empty());
    options.ReadReusedOutputs = true;
    const ClickHouseProjectCompilationResult read = CompileFolder(dir, options);
    options.ReadReusedOutputs = false;
    for (const ClickHouseCompiledProjectModule& module : read.Modules) EXPECT_FALSE(module.Sql.empty());
  }
}

// The operation's deadline reaches the threads that parse and compile: a
// deadline of a quarter of the build's time ends the build well before a
// whole build's time, with the deadline's failure, and leaves no output, no
// cache and no temporary file behind.
TEST(ProjectBuildDriver, TheDeadlineStopsTheWorkers) {
  TempDirectory dir;
  dir.Write("project.json", R"({"input-folder": "src"})");
  dir.Write("schemas.json",
            R"({"shop": {"tables": {"orders": [{"name": "id", "type": "UInt64"}, {"name": "amount", "type": "Float64"}]}}})");
  constexpr int kModules = 160;
  for (int i = 0; i < kModules; ++i) {
    const std::string own = "v" + std::to_string(i);
    std::string text = "using shop\n\nview " + own + " = orders.where(amount > " + std::to_string(i) + ").select(id, amount)\n";
    for (int k = 0; k < 6; ++k)
      text += "\nview " + own + "r" + std::to_string(k) + " = " + own +
              "\n  .group { by(id) aggregate(sum(amount) -> total, count() -> n) }\n  .orderBy(total.desc)\n  .limit(" +
              std::to_string(k + 1) + ")\n";
    dir.Write("src/m" + std::to_string(i) + ".velkor", text);
  }
  ClickHouseProjectCompilationOptions options;
  options.MaxDegreeOfParallelism = 4;
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(CompileFolder(dir, options).Modules.size(), static_cast<std::size_t>(kModules));
  const auto whole = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);

  options.Incremental = true;
  options.EmitOutputs = true;
  const std::string quarter = std::to_string(std::max<long long>(1, whole.count() / 4));
  const ResourceLimitPolicy policy = ResourceLimitPolicy::FromEnvironment(
      [&](std::string_view name) -> std::optional<std::string> {
        if (name == "VELKOR_LIMIT_OPERATION_TIMEOUT_MS") return quarter;
        return std::nullopt;
      });
  // The quickest of three tries, so that one stall of a busy machine does
  // not count as a build that ran on.
  std::chrono::milliseconds limited = std::chrono::milliseconds::max();
  for (int attempt = 0; attempt < 3; ++attempt) {
    const auto limitedStart = std::chrono::steady_clock::now();
    try {
      const ResourceLimitOperation operation = ResourceLimitOperation::Enter(policy);
      CompileFolder(dir, options);
      ADD_FAILURE() << "the build ended within its deadline of " << quarter << " ms";
    } catch (const ResourceLimitException& e) {
      EXPECT_EQ(e.Failure(), ResourceLimitFailure::OperationTimeout);
    }
    limited = std::min(limited, std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                     limitedStart));
  }
  EXPECT_LT(limited.count() * 4, whole.count() * 3) << "whole build " << whole.count() << " ms";
  EXPECT_FALSE(fs::exists(dir.Path() / "generated"));
  EXPECT_FALSE(fs::exists(dir.Path() / ".velkor"));
}

}  // namespace
}  // namespace velkor
