// Where the command-line program gets its SQL grammar: from the library the
// build installs beside it, so no command generates a grammar; and a grammar
// that must still be built at run time (a configured grammar root) is a cost
// of the machine, paid once, never of the command's deadline. Nor does a run
// load libcrypto before it hashes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ProcessRunner.h"
#include "tests/support/TestEnvironment.h"
#include "tests/e2e/LspTestSupport.h"

namespace velkor::testing::cli_grammar_loading_tests {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kCacheFolderName = "velkor-clickhouse-native-tree-sitter-sql";

class CliGrammarLoadingTest : public ::testing::Test {
 protected:
  CliGrammarLoadingTest() {
    root_.Write("schemas.json", R"({"shop": {"tables": {"orders": [{"name": "id", "type": "UInt64"}]}}})");
    root_.Write("q.sql", "SELECT id FROM shop.orders");
  }

  ProcessResult Run(const std::vector<std::string>& args, std::map<std::string, std::string> environment,
                    const std::string& input = "") const {
    ProcessOptions options;
    options.Stdin = input;
    options.WorkingDirectory = root_.Path();
    environment.emplace("VELKOR_CLI_WORKSPACE_ROOT", root_.Path().string());
    environment.emplace("VELKOR_TREE_SITTER_SQL_PARSER_LIBRARY", kUnsetVariable);
    environment.emplace("VELKOR_TREE_SITTER_SQL_GRAMMAR_ROOT", kUnsetVariable);
    options.Environment = std::move(environment);
    options.Timeout = std::chrono::minutes(5);
    return RunProcess(Program("velkor"), args, options);
  }

  TempDirectory root_;
};

bool IsEmptyFolder(const fs::path& folder) { return fs::directory_iterator(folder) == fs::directory_iterator(); }

TEST_F(CliGrammarLoadingTest, AnEmptyTemporaryFolderCostsNothing) {
  const auto warmStart = Clock::now();
  const ProcessResult warm = Run({"inspect-sql", "q.sql"}, {});
  const auto warmTime = Clock::now() - warmStart;
  ASSERT_EQ(warm.ExitCode, 0) << warm.Stderr;

  TempDirectory temporary;
  const auto coldStart = Clock::now();
  const ProcessResult cold = Run({"inspect-sql", "q.sql"}, {{"TMPDIR", temporary.Path().string()}});
  const auto coldTime = Clock::now() - coldStart;
  EXPECT_EQ(cold.ExitCode, 0) << cold.Stderr;
  EXPECT_EQ(cold.Stdout, warm.Stdout);
  EXPECT_EQ(cold.Stderr, "");
  // Nothing was generated or cached: the grammar came from beside the program.
  EXPECT_TRUE(IsEmptyFolder(temporary.Path()));
  EXPECT_LT(coldTime, warmTime * 3 + std::chrono::seconds(2));
}

TEST_F(CliGrammarLoadingTest, ARunTimeGrammarBuildIsNotPartOfTheCommandsDeadline) {
  const fs::path generator = FindOnPath("tree-sitter");
  ASSERT_FALSE(generator.empty()) << "the build needs the tree-sitter generator on the PATH";
  // A tiny stand-in grammar (named "sql", so it exports the same language
  // function), unique to this run so that its build really happens, with a
  // generator that takes two seconds longer than the command's deadline.
  TempDirectory work;
  const std::string marker = std::to_string(Clock::now().time_since_epoch().count());
  work.Write("grammar/grammar.js", "module.exports = grammar({ name: 'sql', rules: { program: $ => "
                                   "repeat(/[a-z]+/) } });\n// " + marker + "\n");
  work.Write("grammar/src/scanner.c", "int velkor_sql_probe_scanner;\n");
  work.Write("grammar/tree-sitter.json",
             R"({"grammars":[{"name":"sql","scope":"source.sql","path":".","file-types":["sql"]}],)"
             R"("metadata":{"version":"0.0.1"}})");
  const fs::path slowGenerator =
      work.Write("bin/tree-sitter", "#!/bin/sh\nsleep 2\nexec '" + generator.string() + "' \"$@\"\n");
  ASSERT_EQ(chmod(slowGenerator.c_str(), 0755), 0);
  TempDirectory temporary;

  const ProcessResult r = Run({"inspect-sql", "--stdin"},
                              {{"TMPDIR", temporary.Path().string()},
                               {"PATH", (work.Path() / "bin").string() + ":" + std::getenv("PATH")},
                               {"VELKOR_TREE_SITTER_SQL_GRAMMAR_ROOT", (work.Path() / "grammar").string()},
                               {"VELKOR_LIMIT_OPERATION_TIMEOUT_MS", "1000"}},
                              "select one");
  EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_EQ(r.Stderr, "");
  EXPECT_NE(r.Stdout.find("\"schemaVersion\":\"velkor.sql.inspect.v1\""), std::string::npos) << r.Stdout;
  // The grammar really was built, into the fresh cache.
  ASSERT_TRUE(fs::is_directory(temporary.Path() / kCacheFolderName));
  bool built = false;
  for (const auto& entry : fs::directory_iterator(temporary.Path() / kCacheFolderName))
    built = built || fs::exists(entry.path() / "libtree-sitter-sql.so");
  EXPECT_TRUE(built);
}

TEST_F(CliGrammarLoadingTest, TheInstalledLibraryIsLoadedOnlyWhenNoOtherUserCouldHaveWrittenIt) {
  // The program and its libraries copied into a folder of their own.
  TempDirectory install;
  const fs::path bin = install.Path() / "bin";
  fs::create_directories(bin);
  for (const char* name : {"Velkor.ClickHouseNative.Cli", "libtree-sitter-velkor-current-clickhouse-docs.so",
                           "libtree-sitter-sql.so"})
    fs::copy_file(Program(name), bin / name);
  const fs::path program = bin / "Velkor.ClickHouseNative.Cli";
  const fs::path library = bin / "libtree-sitter-sql.so";
  ASSERT_EQ(chmod(bin.c_str(), 0755), 0);
  const auto inspect = [&] {
    ProcessOptions options;
    options.Stdin = "SELECT 1";
    options.WorkingDirectory = root_.Path();
    options.Environment = {{"VELKOR_CLI_WORKSPACE_ROOT", root_.Path().string()},
                           {"VELKOR_TREE_SITTER_SQL_PARSER_LIBRARY", kUnsetVariable},
                           {"VELKOR_TREE_SITTER_SQL_GRAMMAR_ROOT", kUnsetVariable}};
    return RunProcess(program, {"inspect-sql", "--stdin"}, options);
  };
  const ProcessResult trusted = inspect();
  EXPECT_EQ(trusted.ExitCode, 0) << trusted.Stderr;

  const std::string refused = "Refusing to load the SQL grammar library '" + library.string() + "'";
  ASSERT_EQ(chmod(library.c_str(), 0775), 0);
  ProcessResult r = inspect();
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_EQ(r.Stderr.rfind(refused, 0), 0u) << r.Stderr;
  ASSERT_EQ(chmod(library.c_str(), 0755), 0);

  ASSERT_EQ(chmod(bin.c_str(), 0777), 0);
  r = inspect();
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_EQ(r.Stderr.rfind(refused, 0), 0u) << r.Stderr;
  ASSERT_EQ(chmod(bin.c_str(), 0755), 0);

  fs::rename(library, install.Path() / "elsewhere.so");
  fs::create_symlink(install.Path() / "elsewhere.so", library);
  r = inspect();
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_EQ(r.Stderr.rfind(refused, 0), 0u) << r.Stderr;
}

// Every run pays for the shared libraries the program depends on before
// main: libcrypto (some 21,000 relocations) is loaded only when a command
// hashes, so a library call that the program's stand-ins do not cover shows
// up here as a dependency.
TEST(CliStartup, LibcryptoIsNotADependencyOfTheProgram) {
  ProcessOptions options;
  // The dynamic loader lists the libraries it loads and stops before main,
  // as ldd has it do.
  options.Environment["LD_TRACE_LOADED_OBJECTS"] = "1";
  const ProcessResult listed = RunProcess(Program("velkor"), {}, options);
  ASSERT_EQ(listed.ExitCode, 0) << listed.Stderr;
  ASSERT_NE(listed.Stdout.find("libc.so"), std::string::npos) << listed.Stdout;
  EXPECT_EQ(listed.Stdout.find("libcrypto"), std::string::npos) << listed.Stdout;
}

}  // namespace
}  // namespace velkor::testing::cli_grammar_loading_tests
