// The installed dependencies that later work relies on: the tree-sitter
// generator writes language ABI 15, the runtime (opened by name with dlopen,
// never linked) loads and parses with it, and a private ClickHouse server
// answers over HTTP.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <tree_sitter/api.h>

#include <cstdlib>
#include <sstream>

#include "tests/support/ClickHouseEngine.h"
#include "tests/support/ClickHouseTestServer.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/TestEnvironment.h"
#include "tests/e2e/LspTestSupport.h"

namespace velkor::testing::dependency_smoke_tests {
namespace {

// Looks up a function in an opened library and casts it to the pointer type F. Nothing checks F
// against the real function, so the caller must state the exact signature. A missing name is only
// recorded as a failure and gives a null pointer.
template <typename F>
F Bind(void* library, const char* name) {
  void* symbol = dlsym(library, name);
  EXPECT_NE(symbol, nullptr) << name;
  return reinterpret_cast<F>(symbol);
}

// Follows one tiny grammar through the whole chain: generate the C source, compile it to a shared
// library, load it beside the runtime and parse a text. Each step needs the result of the one
// before, so most checks are fatal.
TEST(DependencySmoke, GeneratorWritesAbi15ParserThatTheRuntimeLoads) {
  const auto generator = FindOnPath("tree-sitter");
  ASSERT_FALSE(generator.empty()) << "tree-sitter is not on the PATH (run scripts/setup.sh)";
  const auto version = RunProcess(generator, {"--version"});
  ASSERT_EQ(version.ExitCode, 0);
  // rfind with start 0 can match only at the beginning, so this is a prefix test: any patch
  // release of 0.26 passes.
  EXPECT_EQ(version.Stdout.rfind("tree-sitter 0.26.", 0), 0u) << version.Stdout;

  TempDirectory dir;
  dir.Write("grammar.js",
            "module.exports = grammar({ name: 'probe', rules: {\n"
            "  source: $ => repeat($.word),\n"
            "  word: $ => /[a-z]+/,\n"
            "}});\n");
  dir.Write("tree-sitter.json",
            R"({"grammars":[{"name":"probe","scope":"source.probe","path":".","file-types":["probe"]}],)"
            R"("metadata":{"version":"0.1.0"}})");
  // Both the generator and the compiler run in the temporary directory, which lets their arguments
  // stay relative and keeps the output out of the source tree.
  ProcessOptions inDir;
  inDir.WorkingDirectory = dir.Path();
  const auto generated = RunProcess(generator, {"generate"}, inDir);
  ASSERT_EQ(generated.ExitCode, 0) << generated.Stderr;
  EXPECT_NE(ReadFile(dir.Path() / "src/parser.c").find("#define LANGUAGE_VERSION 15"), std::string::npos);

  const auto cc = FindOnPath("cc");
  ASSERT_FALSE(cc.empty());
  const auto compiled = RunProcess(
      cc, {"-shared", "-fPIC", "-O0", "-I", "src", "src/parser.c", "-o", "libtree-sitter-probe.so"}, inDir);
  ASSERT_EQ(compiled.ExitCode, 0) << compiled.Stderr;

  // Opened by bare name, so the dynamic loader searches its usual places. The grammar below is
  // opened by full path, because its directory is not among them.
  void* runtime = dlopen("libtree-sitter.so", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(runtime, nullptr) << dlerror();
  void* grammar = dlopen((dir.Path() / "libtree-sitter-probe.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(grammar, nullptr) << dlerror();

  // The generator forms the exported name from the grammar's name: "probe" gives
  // tree_sitter_probe.
  auto language = Bind<const TSLanguage* (*)()>(grammar, "tree_sitter_probe")();
  auto abi = Bind<uint32_t (*)(const TSLanguage*)>(runtime, "ts_language_abi_version");
  auto parserNew = Bind<TSParser* (*)()>(runtime, "ts_parser_new");
  auto setLanguage = Bind<bool (*)(TSParser*, const TSLanguage*)>(runtime, "ts_parser_set_language");
  auto parse = Bind<TSTree* (*)(TSParser*, const TSTree*, const char*, uint32_t)>(runtime, "ts_parser_parse_string");
  auto root = Bind<TSNode (*)(const TSTree*)>(runtime, "ts_tree_root_node");
  auto toString = Bind<char* (*)(TSNode)>(runtime, "ts_node_string");
  auto treeDelete = Bind<void (*)(TSTree*)>(runtime, "ts_tree_delete");
  auto parserDelete = Bind<void (*)(TSParser*)>(runtime, "ts_parser_delete");

  EXPECT_EQ(abi(language), 15u);
  TSParser* parser = parserNew();
  // The runtime refuses a language whose ABI it does not support and returns false. Without a
  // language the parse below would yield no tree.
  ASSERT_TRUE(setLanguage(parser, language));
  const std::string text = "hello world";
  TSTree* tree = parse(parser, nullptr, text.data(), static_cast<uint32_t>(text.size()));
  char* printed = toString(root(tree));
  EXPECT_STREQ(printed, "(source (word) (word))");
  // The runtime hands over a string allocated with malloc, so the caller frees it.
  free(printed);
  treeDelete(tree);
  parserDelete(parser);
  // The libraries close last: the deletions above run code from the runtime, and the tree refers
  // to the language inside the grammar library.
  dlclose(grammar);
  dlclose(runtime);
}

TEST(DependencySmoke, PrivateClickHouseServerAnswersOverHttp) {
  ASSERT_TRUE(ClickHouseTestServer::IsAvailable()) << "clickhouse-server is not installed (run scripts/setup.sh)";
  ClickHouseTestServer server;
  // ClickHouse names an unaliased column after its expression, so the key is "1".
  EXPECT_EQ(server.Query("SELECT 1 FORMAT JSONEachRow"), "{\"1\":1}\n");
  EXPECT_NE(server.Send("SELECT nope").Status, 200);
}

// The statements run as one script against the same engine, so the table made by the second is
// there for the later ones. A rejected statement does not end the script: the fifth fails and the
// sixth still has an outcome.
TEST(DependencySmoke, CurrentClickHouseEngineRunsAndRejects) {
  ASSERT_TRUE(ClickHouseEngine::IsAvailable()) << ClickHouseEngine::MissingReason();
  const std::vector<EngineOutcome> outcomes = ClickHouseEngine::Run(EngineScript{{
      "SELECT version() AS v",
      "CREATE TABLE t (a Int32, s String) ENGINE = Memory",
      "INSERT INTO t VALUES (2, 'b'), (1, 'a')",
      "SELECT s AS name, a FROM t",
      "SELECT nope FROM t",
      "SELECT 1 UNION SELECT 2",
  }});
  ASSERT_EQ(outcomes.size(), 6u);
  // Fatal, because a failed statement might have no row to read the version from.
  ASSERT_TRUE(outcomes[0].Ok) << outcomes[0].Error;
  // The engine the tests hold generated SQL against is a current ClickHouse.
  EXPECT_GE(std::stoi(outcomes[0].Rows[0][0].get<std::string>()), 25);
  EXPECT_TRUE(outcomes[1].Ok && outcomes[2].Ok) << outcomes[1].Error << outcomes[2].Error;
  ASSERT_TRUE(outcomes[3].Ok) << outcomes[3].Error;
  EXPECT_EQ(outcomes[3].Names, (std::vector<std::string>{"name", "a"}));
  // Without ORDER BY the row order is not guaranteed, so the rows are sorted before comparison: b
  // was inserted first, yet a is expected first.
  EXPECT_EQ(outcomes[3].SortedRows(), (std::vector<std::string>{R"(["a",1])", R"(["b",2])"}));
  EXPECT_FALSE(outcomes[4].Ok);
  EXPECT_NE(outcomes[4].Error.find("UNKNOWN_IDENTIFIER"), std::string::npos) << outcomes[4].Error;
  // A bare UNION needs a server setting that is empty by default.
  EXPECT_FALSE(outcomes[5].Ok);
  // Each script starts from an empty engine.
  EXPECT_FALSE(ClickHouseEngine::Query("SELECT a FROM t").Ok);
}

}  // namespace
}  // namespace velkor::testing::dependency_smoke_tests
