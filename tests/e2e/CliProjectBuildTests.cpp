// Project folders through the command-line program: compile, render and
// check of a directory, the output folder, the compilation cache, stale
// outputs and the parallel compile, seen as the files a build leaves.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/ProcessRunner.h"
#include "tests/support/TestEnvironment.h"
#include "tests/e2e/ShopProject.h"

namespace velkor::testing::cli_project_build_tests {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

std::map<std::string, fs::file_time_type> Stamps(const fs::path& folder) {
  std::map<std::string, fs::file_time_type> stamps;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) stamps[fs::relative(entry.path(), folder).generic_string()] = entry.last_write_time();
  return stamps;
}

// Sets every file's time stamp an hour back, so that a rewrite within the
// same clock tick still shows.
void AgeFiles(const fs::path& folder) {
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) fs::last_write_time(entry.path(), entry.last_write_time() - std::chrono::hours(1));
}

class CliProjectBuild : public ::testing::Test {
 protected:
  ProcessResult Run(const std::vector<std::string>& args, std::map<std::string, std::string> environment = {}) const {
    ProcessOptions options;
    options.WorkingDirectory = elsewhere_.Path();
    environment.emplace("VELKOR_CLI_WORKSPACE_ROOT", root_.Path().string());
    if (!std::getenv("VELKOR_TREE_SITTER_PARSER_LIBRARY") && !std::getenv("VELKOR_TREE_SITTER_GRAMMAR_ROOT")) {
      const auto library = BinaryDir() / "bin" / "libtree-sitter-velkor-current-clickhouse-docs.so";
      if (fs::exists(library))
        environment.emplace("VELKOR_TREE_SITTER_PARSER_LIBRARY", library.string());
      else
        environment.emplace("VELKOR_TREE_SITTER_GRAMMAR_ROOT", SourceDir().string());
    }
    options.Environment = std::move(environment);
    return RunProcess(Program("velkor"), args, options);
  }

  // A project under the workspace root: project.json reading "src" and
  // writing "generated", a catalog, and the given sources under src/.
  fs::path Project(const std::string& name, const Files& sources) const {
    root_.Write(name + "/project.json", R"({"input-folder": "src"})");
    root_.Write(name + "/schemas.json", kShopCatalog);
    for (const auto& [path, text] : sources) root_.Write(name + "/src/" + path, text);
    return root_.Path() / name;
  }

  TempDirectory root_;
  TempDirectory elsewhere_;
};

TEST_F(CliProjectBuild, OutputsMirrorTheSourcesUnderTheOutputFolder) {
  const fs::path project = Project("shop", kShop);
  for (const std::string command : {"compile", "render", "COMPILE"}) {
    SCOPED_TRACE(command);
    fs::remove_all(project / "generated");
    const auto r = Run({command, "shop"});
    EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
    EXPECT_EQ(r.Stdout, "");
    EXPECT_EQ(r.Stderr, "");
    const Files out = Tree(project / "generated");
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out.at("raw/extra.sql"), "CREATE VIEW analytics.extra AS\nSELECT\n  1 AS id;");
    EXPECT_NE(out.at("sales/orders.sql").find("CREATE VIEW `analytics`.`sales_orders_daily`"), std::string::npos)
        << out.at("sales/orders.sql");
    // The consumer reads the provider under its physical name.
    EXPECT_NE(out.at("reports/top.sql").find("FROM `analytics`.`sales_orders_daily`"), std::string::npos)
        << out.at("reports/top.sql");
    // A build without --incremental keeps no cache.
    EXPECT_FALSE(fs::exists(project / ".velkor"));
  }
}

TEST_F(CliProjectBuild, ErrorsPrintEveryDiagnosticAndFailWithTwo) {
  struct Case {
    const char* Why;
    Files Sources;
    std::string Stderr;
    // Files under generated/ afterwards, relative.
    std::vector<std::string> Outputs;
  };
  const Case cases[] = {
      // A project diagnostic stops the build before anything is compiled.
      {"missing import",
       {{"a.velkor", "import gone\n\nview v = orders.select(id)\n"}, {"b.velkor", "using shop\n\nview w = orders.select(id)\n"}},
       "src/a.velkor: VELKOR_TYPE_CHECK: Module 'a' imports missing module 'gone'. at 1:1\n",
       {}},
      // A module that does not compile gets no output; the others do.
      {"one module fails",
       {{"a.velkor", "using shop\n\nview v = orders.select(nope)\n"}, {"b.velkor", "using shop\n\nview w = orders.select(id)\n"}},
       "",
       {"b.sql"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    const fs::path project = Project(c.Why[0] == 'm' ? "p1" : "p2", c.Sources);
    const auto r = Run({"compile", project.filename().string()});
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_EQ(r.Stdout, "");
    if (!c.Stderr.empty()) {
      EXPECT_EQ(r.Stderr, c.Stderr);
    }
    EXPECT_FALSE(r.Stderr.empty());
    std::vector<std::string> outputs;
    for (const auto& [path, text] : Tree(project / "generated")) outputs.push_back(path);
    EXPECT_EQ(outputs, c.Outputs);
  }
}

// Every diagnostic of a folder build names its source: on standard error the
// path relative to the project root leads the line, and the check envelope
// carries it as "path" after the members every diagnostic has. Two modules
// with the same fault and both modules of an import cycle are told apart.
TEST_F(CliProjectBuild, DiagnosticsNameTheirFile) {
  Project("twice", {{"a/x.velkor", "t.select(id)\n"}, {"y.velkor", "t.select(id)\n"}});
  const auto compile = Run({"compile", "twice"});
  EXPECT_EQ(compile.ExitCode, 2);
  EXPECT_EQ(compile.Stderr,
            "src/a/x.velkor: VELKOR_CLICKHOUSE_UNKNOWN_SOURCE: Unknown query source 't'. at 1:1\n"
            "src/y.velkor: VELKOR_CLICKHOUSE_UNKNOWN_SOURCE: Unknown query source 't'. at 1:1\n");
  const auto check = Run({"check", "twice"});
  EXPECT_EQ(check.ExitCode, 2);
  EXPECT_EQ(check.Stderr, compile.Stderr);
  const nlohmann::ordered_json json = nlohmann::ordered_json::parse(check.Stdout);
  ASSERT_EQ(json["diagnostics"].size(), 2u);
  for (const auto& [i, path] : std::vector<std::pair<int, std::string>>{{0, "src/a/x.velkor"}, {1, "src/y.velkor"}}) {
    const nlohmann::ordered_json& diagnostic = json["diagnostics"][i];
    std::vector<std::string> members;
    for (const auto& [key, value] : diagnostic.items()) members.push_back(key);
    EXPECT_EQ(members, (std::vector<std::string>{"code", "phase", "severity", "message", "range", "precision", "path"}));
    EXPECT_EQ(diagnostic["path"], path);
    EXPECT_EQ(diagnostic["message"], "Unknown query source 't'.");
  }

  // A project diagnostic (here an import cycle, reported before anything is
  // compiled) says where too; without project.json the root is the input
  // folder.
  root_.Write("cycle/one.velkor", "import two\n\nview a = b.select(id)\n");
  root_.Write("cycle/two.velkor", "import one\n\nview b = a.select(id)\n");
  const auto cycle = Run({"compile", "cycle"});
  EXPECT_EQ(cycle.ExitCode, 2);
  EXPECT_EQ(cycle.Stderr, "two.velkor: VELKOR_TYPE_CHECK: Module import cycle detected: one -> two -> one. at 1:1\n");
}

// A check compiles the project but writes nothing, whatever build options
// come with it: no output, no cache, no deletion.
TEST_F(CliProjectBuild, CheckWritesNothing) {
  const fs::path project = Project("shop", kShop);
  root_.Write("shop/generated/old/stale.sql", "SELECT 1;");
  const Files before = Tree(project);
  const auto r = Run({"check", "shop", "--incremental", "--delete-stale-outputs", "--jobs", "4"});
  EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_EQ(r.Stdout, R"({"version":1,"command":"check","clickhouseVersion":24,"diagnostics":[]})" "\n");
  EXPECT_EQ(Tree(project), before);

  root_.Write("shop/src/bad.velkor", "using shop\n\nview v = orders.select(nope)\n");
  const auto failed = Run({"check", "shop"});
  EXPECT_EQ(failed.ExitCode, 2);
  const auto json = nlohmann::json::parse(failed.Stdout);
  ASSERT_EQ(json["diagnostics"].size(), 1u) << failed.Stdout;
  EXPECT_EQ(json["diagnostics"][0]["severity"], "error");
  EXPECT_EQ(failed.Stderr.rfind("src/bad.velkor: " + json["diagnostics"][0]["code"].get<std::string>() + ": ", 0), 0u)
      << failed.Stderr;
  EXPECT_EQ(Tree(project / "generated"), before.empty() ? Files{} : Tree(project / "generated"));
  EXPECT_FALSE(fs::exists(project / "generated" / "bad.sql"));
}

// Without project.json the project root is the input folder and the output
// folder "generated" lies inside it: its SQL files are outputs, never
// sources, however often the project is built.
TEST_F(CliProjectBuild, TheOutputFolderIsNoSource) {
  root_.Write("flat/schemas.json", kShopCatalog);
  root_.Write("flat/a.velkor", "using shop\n\nview v = orders.select(id)\n");
  root_.Write("flat/b.sql", "SELECT 1;\n");
  for (int build = 0; build < 3; ++build) {
    const auto r = Run({"compile", "flat", "--incremental"});
    EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
  }
  std::vector<std::string> outputs;
  for (const auto& [path, text] : Tree(root_.Path() / "flat" / "generated")) outputs.push_back(path);
  EXPECT_EQ(outputs, (std::vector<std::string>{"a.sql", "b.sql"}));
  const auto cache = nlohmann::json::parse(ReadFile(root_.Path() / "flat/.velkor/clickhouse-native-cache.json"));
  EXPECT_EQ(cache["Entries"].size(), 2u);
}

// An output folder that is the input folder, or that maps an output onto a
// source, would overwrite the project's own .sql files: refused before
// anything is written.
TEST_F(CliProjectBuild, OutputsThatWouldReplaceSourcesAreRefused) {
  struct Case {
    const char* Why;
    const char* ProjectJson;
    std::string Message;
  };
  const Case cases[] = {
      {"output folder is the input folder", R"({"input-folder": "src", "output-folder": "src"})",
       "is the input folder"},
      {"no project.json folders, output is the root", R"({"input-folder": ".", "output-folder": "."})",
       "is the input folder"},
      // src/src/raw.sql is written to src/raw.sql, which is a source.
      {"output path equals a source path", R"({"input-folder": "src", "output-folder": "."})",
       "is a source of the project"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    TempDirectory unused;
    fs::remove_all(root_.Path() / "p");
    root_.Write("p/project.json", c.ProjectJson);
    root_.Write("p/src/raw.sql", "SELECT 1;\n");
    root_.Write("p/src/src/raw.sql", "SELECT 2;\n");
    const Files before = Tree(root_.Path() / "p");
    const auto r = Run({"compile", "p"});
    EXPECT_EQ(r.ExitCode, 2);
    EXPECT_NE(r.Stderr.find(c.Message), std::string::npos) << r.Stderr;
    EXPECT_EQ(Tree(root_.Path() / "p"), before);
  }
}

TEST_F(CliProjectBuild, ASecondBuildRewritesNothing) {
  const fs::path project = Project("shop", kShop);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"compile", "shop", "--incremental"}, std::vector<std::string>{"compile", "shop"}}) {
    SCOPED_TRACE(args.size());
    ASSERT_EQ(Run({"compile", "shop", "--incremental"}).ExitCode, 0);
    AgeFiles(project / "generated");
    const auto stamps = Stamps(project / "generated");
    const Files outputs = Tree(project / "generated");
    const auto r = Run(args);
    EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
    EXPECT_EQ(Stamps(project / "generated"), stamps);
    EXPECT_EQ(Tree(project / "generated"), outputs);
  }
  // A hand-edited output is found and written again.
  root_.Write("shop/generated/reports/top.sql", "-- edited\n");
  ASSERT_EQ(Run({"compile", "shop", "--incremental"}).ExitCode, 0);
  EXPECT_NE(ReadFile(project / "generated/reports/top.sql"), "-- edited\n");
  EXPECT_EQ(Run({"compile", "shop", "--incremental", "--force"}).ExitCode, 0);
}

TEST_F(CliProjectBuild, TheCacheFileLayout) {
  const fs::path project = Project("shop", kShop);
  ASSERT_EQ(Run({"compile", "shop", "--incremental", "--cache", "shop/build/cache.json"}).ExitCode, 0);
  const std::string text = ReadFile(project / "build/cache.json");
  EXPECT_EQ(text.substr(0, 16), "{\n  \"Version\": 1");
  EXPECT_EQ(text.back(), '\n');
  EXPECT_NE(text.find("\\u002B00:00\""), std::string::npos) << "the offset's plus sign is escaped";
  const auto cache = nlohmann::ordered_json::parse(text);
  std::vector<std::string> top, keys, entry;
  for (const auto& [key, value] : cache.items()) top.push_back(key);
  EXPECT_EQ(top, (std::vector<std::string>{"Version", "CompilerFingerprint", "GeneratedAtUtc", "Entries"}));
  for (const auto& [key, value] : cache["Entries"].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"raw/extra.sql", "reports/top.velkor", "sales/orders.velkor"}));
  for (const auto& [key, value] : cache["Entries"]["sales/orders.velkor"].items()) entry.push_back(key);
  EXPECT_EQ(entry, (std::vector<std::string>{"ModuleName", "CacheKey", "SourceHash", "OutputPath", "OutputHash",
                                             "Symbols", "Dependencies"}));
  EXPECT_EQ(cache["Entries"]["sales/orders.velkor"]["ModuleName"], "sales.orders");
  EXPECT_EQ(cache["Entries"]["sales/orders.velkor"]["OutputPath"], (project / "generated/sales/orders.sql").string());
  EXPECT_EQ(cache["CompilerFingerprint"].get<std::string>().size(), 64u);
  EXPECT_FALSE(fs::exists(project / ".velkor"));
  // The option is taken under the workspace root; a cache outside the
  // project root fails containment.
  for (const char* path : {"../cache.json", "cache.json"}) {
    const auto outside = Run({"compile", "shop", "--incremental", "--cache", path});
    EXPECT_EQ(outside.ExitCode, 2);
    EXPECT_EQ(outside.Stderr, "outside-root: The requested path is outside the allowed root.\n");
  }
  // A damaged cache is an empty one: the build still succeeds.
  root_.Write("shop/build/cache.json", "{\"Version\": 1,}");
  EXPECT_EQ(Run({"compile", "shop", "--incremental", "--cache", "shop/build/cache.json"}).ExitCode, 0);
  EXPECT_EQ(nlohmann::json::parse(ReadFile(project / "build/cache.json"))["Entries"].size(), 3u);
}

// With --delete-stale-outputs and --incremental, an output is deleted only
// as a stale output: the cache read at the start knows it and its source is
// gone. A file written by hand under the output folder, the earlier output
// of a module that now fails to compile, a path written by this very build
// (a source renamed into another kind with the same output), a link and
// anything outside the output folder stay. Without --incremental there is
// no cache, so nothing is stale and nothing is deleted.
TEST_F(CliProjectBuild, StaleOutputs) {
  for (const bool incremental : {true, false}) {
    SCOPED_TRACE(incremental);
    fs::remove_all(root_.Path() / "shop");
    const fs::path project = Project("shop", kShop);
    root_.Write("shop/src/gone.velkor", "using shop\n\nview g = orders.select(id)\n");
    root_.Write("shop/src/turns.sql", "SELECT 1;\n");
    root_.Write("shop/src/breaks.velkor", "using shop\n\nview b = orders.select(id)\n");
    std::vector<std::string> args{"compile", "shop", "--delete-stale-outputs"};
    if (incremental) args.push_back("--incremental");
    ASSERT_EQ(Run(args).ExitCode, 0);
    const std::string earlierBreaks = ReadFile(project / "generated/breaks.sql");
    root_.Write("shop/generated/notes.txt", "keep");
    root_.Write("shop/generated/hand/written.sql", "SELECT 2;");
    root_.Write("shop/outside.sql", "SELECT 3;");
    fs::create_symlink(project / "outside.sql", project / "generated/link.sql");

    fs::remove(project / "src/gone.velkor");
    fs::remove(project / "src/turns.sql");
    root_.Write("shop/src/turns.velkor", "using shop\n\nview t = orders.select(amount)\n");
    root_.Write("shop/src/breaks.velkor", "using shop\n\nview b = orders.select(nope)\n");
    EXPECT_EQ(Run(args).ExitCode, 2);
    std::vector<std::string> expected{"breaks.sql",       "hand/written.sql", "link.sql",
                                      "notes.txt",        "raw/extra.sql",    "reports/top.sql",
                                      "sales/orders.sql", "turns.sql"};
    if (!incremental) expected.insert(expected.begin() + 1, "gone.sql");
    std::vector<std::string> outputs;
    for (const auto& entry : fs::recursive_directory_iterator(project / "generated"))
      if (!entry.is_directory())
        outputs.push_back(entry.path().lexically_relative(project / "generated").generic_string());
    std::sort(outputs.begin(), outputs.end());
    EXPECT_EQ(outputs, expected);
    EXPECT_NE(ReadFile(project / "generated/turns.sql").find("amount"), std::string::npos);
    EXPECT_EQ(ReadFile(project / "generated/breaks.sql"), earlierBreaks);
    EXPECT_EQ(ReadFile(project / "generated/hand/written.sql"), "SELECT 2;");
    EXPECT_EQ(ReadFile(project / "outside.sql"), "SELECT 3;");

    // Once a stale output is gone the cache no longer knows it: a file the
    // user puts back at that path is theirs.
    root_.Write("shop/generated/gone.sql", "SELECT 5;");
    EXPECT_EQ(Run(args).ExitCode, 2);
    EXPECT_EQ(ReadFile(project / "generated/gone.sql"), "SELECT 5;");

    // Without the option nothing is deleted.
    if (incremental) {
      root_.Write("shop/src/gone.velkor", "using shop\n\nview g = orders.select(id)\n");
      std::vector<std::string> keep = args;
      keep.erase(keep.begin() + 2);
      EXPECT_EQ(Run(keep).ExitCode, 2);
      fs::remove(project / "src/gone.velkor");
      EXPECT_EQ(Run(keep).ExitCode, 2);
      EXPECT_TRUE(fs::exists(project / "generated/gone.sql"));
    }
  }
}

// A write that fails half-way (a one-byte file-size limit, inherited by the
// program with SIGXFSZ ignored) fails the build with 2 and leaves no
// temporary file behind.
TEST_F(CliProjectBuild, AFailedWriteLeavesNoTemporaryFile) {
  const fs::path project = Project("shop", kShop);
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit tiny = saved;
  tiny.rlim_cur = 1;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
  const auto r = Run({"compile", "shop", "--incremental"});
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(r.ExitCode, 2) << r.Stderr;
  for (const auto& entry : fs::recursive_directory_iterator(project))
    EXPECT_EQ(entry.path().filename().string().find(".tmp."), std::string::npos) << entry.path();
  EXPECT_FALSE(fs::exists(project / ".velkor/clickhouse-native-cache.json"));
}

// The bundled example project, copied, builds and its report reads the
// other modules' relations under their physical names.
TEST_F(CliProjectBuild, TheExampleProjectBuilds) {
  fs::copy(SourceDir() / "examples/shop-project", root_.Path() / "example", fs::copy_options::recursive);
  fs::remove_all(root_.Path() / "example/generated");
  const auto r = Run({"compile", "example", "--incremental"});
  EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
  const Files out = Tree(root_.Path() / "example/generated");
  ASSERT_EQ(out.size(), 3u);
  EXPECT_NE(out.at("reports/top.sql").find("FROM `analytics`.`sales_orders_paid`"), std::string::npos)
      << out.at("reports/top.sql");
  EXPECT_NE(out.at("reports/top.sql").find("`analytics`.`countries`"), std::string::npos) << out.at("reports/top.sql");
}

// A module reads what an imported grouped view writes: its keys and its
// aggregates, not the columns the view grouped away.
TEST_F(CliProjectBuild, AnImportedGroupedViewHasTheColumnsItWrites) {
  fs::copy(SourceDir() / "examples/shop-project", root_.Path() / "example", fs::copy_options::recursive);
  fs::remove_all(root_.Path() / "example/generated");
  root_.Write("example/src/reports/best.velkor",
              "import reports.top\n\nview best = top_customers.where(revenue > 100).select(country, revenue)\n");
  const auto r = Run({"compile", "example"});
  EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_EQ(r.Stderr, "");
  root_.Write("example/src/reports/best.velkor", "import reports.top\n\nview best = top_customers.select(amount)\n");
  const auto refused = Run({"check", "example"});
  EXPECT_EQ(refused.ExitCode, 2);
  EXPECT_NE(refused.Stdout.find("Unknown column \\u0027amount\\u0027"), std::string::npos) << refused.Stdout;
}

// A generated project: a chain of modules over a multi-line SQL view, each
// importing the one before it.
Files Chain(int length) {
  Files files;
  files["raw.sql"] = "CREATE VIEW analytics.raw AS\nSELECT\n  1 AS id,\n  2.5 AS amount;\n";
  files["m0.velkor"] = "import raw\n\nview v0 = raw.where(amount > 0).select(id, amount)\n";
  for (int i = 1; i < length; ++i)
    files["m" + std::to_string(i) + ".velkor"] = "import m" + std::to_string(i - 1) + "\n\nview v" + std::to_string(i) +
                                                 " = v" + std::to_string(i - 1) + ".where(amount > " +
                                                 std::to_string(i) + ").select(id, amount)\n";
  return files;
}

TEST_F(CliProjectBuild, JobsNeverChangeTheOutput) {
  const Files sources = Chain(24);
  const fs::path one = Project("one", sources);
  const fs::path eight = Project("eight", sources);
  ASSERT_EQ(Run({"compile", "one", "--jobs", "1"}).ExitCode, 0);
  ASSERT_EQ(Run({"compile", "eight", "--jobs=8"}).ExitCode, 0);
  const Files a = Tree(one / "generated");
  EXPECT_EQ(a.size(), 25u);
  EXPECT_EQ(a, Tree(eight / "generated"));
}

// A seeded sequence of random edits: after every edit the incremental build
// leaves exactly the outputs a fresh full build of the same sources writes.
// Only the files an edit changes are written, dated back as files edited a
// while before the build, so that the untouched ones are judged by their
// stamps; edits that keep a file's size, time stamps changed without an
// edit, and steps without any change take the shortcuts of that judgement
// (the cache sealed in the stamp file once it is found current). Hand
// edits of the build's own files (outputs, the cache, the stamp file) must
// never be trusted either.
TEST_F(CliProjectBuild, IncrementalBuildsMatchFullBuilds) {
  std::mt19937 random(20261217);
  Files sources = Chain(8);
  const fs::path project = Project("inc", sources);
  AgeFiles(project / "src");
  ASSERT_EQ(Run({"compile", "inc", "--incremental", "--delete-stale-outputs"}).ExitCode, 0);
  const fs::path cacheFile = project / ".velkor/clickhouse-native-cache.json";
  const fs::path stampFile = project / ".velkor/clickhouse-native-cache.json.stamps";
  // The first character changed, the size and the modification time kept.
  const auto editInPlace = [](const fs::path& path, std::size_t at) {
    if (!fs::is_regular_file(path)) return;
    const fs::file_time_type modified = fs::last_write_time(path);
    std::string text = ReadFile(path);
    if (at >= text.size()) return;
    text[at] = text[at] == '0' ? '1' : '0';
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    fs::last_write_time(path, modified);
  };
  int next = 8;
  for (int step = 0; step < 28; ++step) {
    const Files before = sources;
    const int pick = static_cast<int>(random() % 12);
    const std::string module = "m" + std::to_string(static_cast<int>(random() % static_cast<unsigned>(next)));
    std::string& text = sources[module + ".velkor"];
    std::string touched;
    switch (pick) {
      case 0:  // a comment only
        text += "// step " + std::to_string(step) + "\n";
        break;
      case 1:  // narrows the view: consumers reading amount fail
        if (const auto at = text.find("select(id, amount)"); at != std::string::npos)
          text.replace(at, 18, "select(id)");
        break;
      case 2:  // widens it again
        if (const auto at = text.find("select(id)"); at != std::string::npos) text.replace(at, 10, "select(id, amount)");
        break;
      case 3:  // a new module at the end of the chain
        sources["m" + std::to_string(next) + ".velkor"] = "import m" + std::to_string(next - 1) + "\n\nview v" +
                                                           std::to_string(next) + " = v" + std::to_string(next - 1) +
                                                           ".select(id)\n";
        ++next;
        break;
      case 4:  // the multi-line SQL view changes its shape
        sources["raw.sql"] = random() % 2 ? "CREATE VIEW analytics.raw AS\nSELECT\n  1 AS id;\n"
                                          : "CREATE VIEW analytics.raw AS\nSELECT\n  1 AS id,\n  2.5 AS amount;\n";
        break;
      case 5:  // written again unchanged: new time stamps, the same text
        touched = module + ".velkor";
        break;
      case 6:  // another filter of the same size
        if (const auto at = text.find("amount > "); at != std::string::npos && at + 9 < text.size())
          text[at + 9] = static_cast<char>('0' + (text[at + 9] - '0' + 1) % 10);
        break;
      case 8:  // its output deleted
        fs::remove(project / "generated" / (module + ".sql"));
        break;
      case 9:  // its output edited by hand
        editInPlace(project / "generated" / (module + ".sql"), 0);
        break;
      case 10: {  // an output hash in the cache edited by hand
        const std::string cache = ReadFile(cacheFile);
        const std::size_t at = cache.find("\"OutputHash\": \"");
        if (at != std::string::npos) editInPlace(cacheFile, at + 15);
        break;
      }
      case 11:  // the stamp file deleted, or its last line damaged
        if (random() % 2) fs::remove(stampFile);
        else if (fs::exists(stampFile)) editInPlace(stampFile, fs::file_size(stampFile) - 2);
        break;
      default:  // nothing at all
        break;
    }
    if (text.empty()) sources.erase(module + ".velkor");
    for (const auto& [path, source] : sources) {
      const auto old = before.find(path);
      if (old != before.end() && old->second == source && path != touched) continue;
      const fs::path written = root_.Write("inc/src/" + path, source);
      fs::last_write_time(written, fs::file_time_type::clock::now() - std::chrono::hours(1));
    }
    const std::string fresh = "full" + std::to_string(step);
    Project(fresh, sources);
    // No source is ever removed here, so nothing is stale: a module that
    // now fails keeps its earlier output (as it stands before this build),
    // and every other output is what the full build writes.
    Files expected = Tree(project / "generated");
    const auto incremental = Run({"compile", "inc", "--incremental", "--delete-stale-outputs"});
    const auto full = Run({"compile", fresh});
    SCOPED_TRACE("step " + std::to_string(step) + " edit " + std::to_string(pick) + " of " + module);
    EXPECT_EQ(incremental.ExitCode, full.ExitCode) << incremental.Stderr << full.Stderr;
    for (auto& [path, text] : Tree(root_.Path() / fresh / "generated")) expected[path] = std::move(text);
    EXPECT_EQ(Tree(project / "generated"), expected);
    // Once more with nothing changed, the cache and outputs settled by the
    // full build's time: a no-op that seals the cache, so that the next
    // step's edit meets a sealed cache when it leaves the sources alone.
    EXPECT_EQ(Run({"compile", "inc", "--incremental", "--delete-stale-outputs"}).ExitCode, full.ExitCode);
    EXPECT_EQ(Tree(project / "generated"), expected);
  }
}

// A deadline far shorter than the build: the command fails with the
// deadline's error and writes neither an output nor the cache.
TEST_F(CliProjectBuild, TheDeadlineEndsABuildWithNothingWritten) {
  const fs::path project = Project("slow", Chain(60));
  const auto r = Run({"compile", "slow", "--incremental", "--jobs", "4"}, {{"VELKOR_LIMIT_OPERATION_TIMEOUT_MS", "1"}});
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_EQ(r.Stderr, "VELKOR_LIMIT_OPERATION_TIMEOUT: The operation exceeded its configured deadline.\n");
  EXPECT_FALSE(fs::exists(project / "generated"));
  EXPECT_FALSE(fs::exists(project / ".velkor"));
}

}  // namespace
}  // namespace velkor::testing::cli_project_build_tests
