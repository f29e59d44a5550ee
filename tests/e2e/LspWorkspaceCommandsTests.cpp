// The workspace requests of the real language server over a pipe: project
// builds (whose files must equal the command line's compile of the same
// folder), SQL inspection and reverse previews against inline, named and
// workspace catalogs, formatting, and schema comparison; and the requests a
// client gets wrong, which are answered without ending the server.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/ProcessRunner.h"
#include "tests/support/TestEnvironment.h"
#include "tests/e2e/LspTestSupport.h"
#include "tests/e2e/ShopProject.h"

namespace velkor::testing::lsp_workspace_commands_tests {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using Files = std::map<std::string, std::string>;
using namespace std::chrono_literals;

struct Session {
  // Responses by request id; notifications are left out.
  std::map<int, Json> Answers;
  std::string Stdout;
  std::string Stderr;
  int ExitCode = -1;
};

class LspWorkspaceCommandsTest : public ::testing::Test {
 protected:
  // Runs one server in `root` over the body (documents opened first, then
  // requests numbered from 1) and ends it with shutdown and exit.
  static Session Run(const fs::path& root, const std::vector<std::pair<std::string, Json>>& requests,
                     const std::string& before = "") {
    std::string body = Request(0, "initialize", Json::object()) + before;
    for (std::size_t i = 0; i < requests.size(); ++i)
      body += Request(static_cast<int>(i + 1), requests[i].first, requests[i].second);
    ProcessOptions options;
    options.Stdin = body + Request(999, "shutdown", nullptr) + Frame(Json{{"jsonrpc", "2.0"}, {"method", "exit"}});
    options.WorkingDirectory = root;
    options.Environment.emplace("VELKOR_LSP_WORKSPACE_ROOT", kUnsetVariable);
    options.Timeout = 120s;
    const ProcessResult result = RunProcess(Program("Velkor.ClickHouseNative.Lsp"), {}, options);
    Session session;
    session.Stdout = result.Stdout;
    session.Stderr = result.Stderr;
    session.ExitCode = result.ExitCode;
    for (Json& message : Messages(result.Stdout))
      if (message.contains("id") && message["id"].is_number()) session.Answers[message["id"].get<int>()] = message;
    // The server survived every request: it still answered the shutdown.
    EXPECT_EQ(result.ExitCode, 0) << result.Stderr;
    EXPECT_TRUE(session.Answers.count(999)) << result.Stdout;
    return session;
  }

  static std::string Result(const Session& session, int id) {
    const auto found = session.Answers.find(id);
    if (found == session.Answers.end()) return "<no answer " + std::to_string(id) + ">";
    return found->second.contains("result") ? found->second["result"].dump() : found->second.dump();
  }

  // The root as the server names it.
  fs::path Root() const { return fs::canonical(workspace_.Path()); }

  TempDirectory workspace_;
};

std::string BuildAnswer(const std::string& ok, const std::string& message, int errors, int modules,
                        const std::string& outputRoot, const std::string& diagnostics) {
  return R"({"ok":)" + ok + R"(,"message":")" + message + R"(","diagnosticCount":)" + std::to_string(errors) +
         R"(,"moduleCount":)" + std::to_string(modules) + R"(,"outputRoot":")" + outputRoot +
         R"(","postCompileHookOk":true,"postCompileHookDiagnosticCount":0,"postCompileHookArtifactCount":0,)"
         R"("postCompileHookOutputRoot":null,"diagnostics":)" +
         diagnostics + "}";
}

std::string BuildFailure(const std::string& message) {
  return R"({"ok":false,"message":")" + message + R"(","diagnosticCount":0,"moduleCount":0,)" +
         R"("diagnostics":[{"code":"VELKOR_BUILD_PROJECT","severity":"error","message":")" + message + R"("}]})";
}

// The request writes what `velkor compile` writes for the same folder, and
// keeps the compilation cache; a second build answers the same from it and
// leaves the outputs as they were.
TEST_F(LspWorkspaceCommandsTest, BuildProjectWritesWhatTheCommandLineCompileWrites) {
  workspace_.Write("project.json", R"({"input-folder": "src"})");
  workspace_.Write("schemas.json", kShopCatalog);
  for (const auto& [path, text] : kShop) workspace_.Write("src/" + path, text);
  TempDirectory cli;
  for (const auto& [path, text] : Tree(workspace_.Path())) cli.Write("shop/" + path, text);

  const Session session = Run(Root(), {{"velkor/buildProject", Json::object()}, {"velkor/buildProject", nullptr}});
  const std::string outputs = (Root() / "generated").string();
  const std::string expected = BuildAnswer("true", "Built 3 modules into " + outputs + ".", 0, 3, outputs, "[]");
  EXPECT_EQ(Result(session, 1), expected);
  EXPECT_EQ(Result(session, 2), expected);
  EXPECT_TRUE(fs::exists(Root() / ".velkor" / "clickhouse-native-cache.json"));

  ProcessOptions options;
  options.WorkingDirectory = cli.Path();
  options.Environment.emplace("VELKOR_CLI_WORKSPACE_ROOT", cli.Path().string());
  const ProcessResult compiled = RunProcess(Program("velkor"), {"compile", "shop"}, options);
  ASSERT_EQ(compiled.ExitCode, 0) << compiled.Stderr;
  const Files written = Tree(Root() / "generated");
  EXPECT_EQ(written.size(), 3u);
  // Byte for byte, and no temporary file left beside them.
  EXPECT_EQ(written, Tree(cli.Path() / "shop" / "generated"));
}

TEST_F(LspWorkspaceCommandsTest, BuildProjectCountsModulesAndErrors) {
  struct Case {
    const char* Why;
    Files Sources;
    std::string Ok;
    std::string Message;
    int Errors;
    int Modules;
    std::string Diagnostics;
  };
  const Case cases[] = {
      {"one module is no plural",
       {{"a.velkor", "using shop\n\nview v = orders.select(id)\n"}},
       "true",
       "Built 1 module into {out}.",
       0,
       1,
       "[]"},
      {"two errors",
       {{"a.velkor", "using shop\n\nview v = orders.select(nope)\n"},
        {"b.velkor", "using shop\n\nview w = orders.select(gone)\n"},
        {"c.velkor", "using shop\n\nview x = orders.select(id)\n"}},
       "false",
       "Build failed with 2 diagnostics.",
       2,
       0,
       R"([{"code":"VELKOR_CLICKHOUSE_UNKNOWN_COLUMN","severity":"error","message":"Unknown column 'nope'."},)"
       R"({"code":"VELKOR_CLICKHOUSE_UNKNOWN_COLUMN","severity":"error","message":"Unknown column 'gone'."}])"},
      {"one error is no plural",
       {{"a.velkor", "using shop\n\nview v = orders.select(nope)\n"}},
       "false",
       "Build failed with 1 diagnostic.",
       1,
       0,
       R"([{"code":"VELKOR_CLICKHOUSE_UNKNOWN_COLUMN","severity":"error","message":"Unknown column 'nope'."}])"},
      {"a warning keeps the build ok",
       {{"a.velkor",
         "table t [id: UInt64, xs: Array(UInt64)]\nview v = t.select(arrayMap((x, X) -> x + 1, xs) -> ys)\n"}},
       "true",
       "Built 1 module into {out}.",
       0,
       1,
       R"([{"code":"VELKOR_DUPLICATE_LAMBDA_PARAMETER","severity":"warning",)"
       R"("message":"Lambda parameter 'X' repeats an earlier parameter (ignoring letter case) and is left out."}])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    TempDirectory workspace;
    workspace.Write("project.json", R"({"input-folder": "src"})");
    workspace.Write("schemas.json", kShopCatalog);
    for (const auto& [path, text] : c.Sources) workspace.Write("src/" + path, text);
    const fs::path root = fs::canonical(workspace.Path());
    const std::string out = (root / "generated").string();
    std::string message = c.Message;
    if (const std::size_t at = message.find("{out}"); at != std::string::npos) message.replace(at, 5, out);
    const Session session = Run(root, {{"velkor/buildProject", Json::object()}});
    EXPECT_EQ(Result(session, 1), BuildAnswer(c.Ok, message, c.Errors, c.Modules, out, c.Diagnostics));
  }
}

// Failures of the build itself are its failure answer; nothing is written
// outside the workspace, and the secrets of project.json never show.
TEST_F(LspWorkspaceCommandsTest, BuildProjectFailuresAreAnsweredAndStayInTheWorkspace) {
  TempDirectory outside;
  struct Case {
    const char* Why;
    std::string ProjectJson;
    std::string Message;
  };
  const Case cases[] = {
      {"output folder outside the root",
       R"({"input-folder": "src", "output-folder": ")" + outside.Path().string() + "\"}",
       "The requested path is outside the allowed root."},
      {"output folder climbing out", R"({"input-folder": "src", "output-folder": "../../../../../../../../tmp/x"})",
       "The requested path is outside the allowed root."},
      {"project.json that is not JSON",
       "{\"db-url\": \"http://admin:s3cret@db.example:8123\", \"password\": \"s3cret\",\n  \"input-folder\": ",
       "Project config '{root}/project.json' is not valid JSON (line 2, column 19)."},
      {"project.json that is no object", "[\"s3cret\"]", "Project config '{root}/project.json' must be a JSON object."},
      {"another dialect", R"({"target-dialect": "postgres", "input-folder": "src"})",
       "Unsupported dialect 'postgres'. Expected 'clickhouse'."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    TempDirectory workspace;
    workspace.Write("project.json", c.ProjectJson);
    workspace.Write("src/a.velkor", "table t [id: UInt64]\nview v = t.select(id)\n");
    const fs::path root = fs::canonical(workspace.Path());
    std::string message = c.Message;
    if (const std::size_t at = message.find("{root}"); at != std::string::npos) message.replace(at, 6, root.string());
    const Session session = Run(root, {{"velkor/buildProject", Json::object()}, {"velkor/schemaComparison", nullptr}});
    EXPECT_EQ(Result(session, 1), BuildFailure(message));
    EXPECT_EQ(session.Stdout.find("s3cret"), std::string::npos) << session.Stdout;
    EXPECT_EQ(session.Stderr.find("s3cret"), std::string::npos) << session.Stderr;
    EXPECT_TRUE(Tree(outside.Path()).empty());
    EXPECT_FALSE(fs::exists(root / "generated"));
  }
  // An output that is a link out of the workspace is not written through.
  {
    TempDirectory workspace;
    workspace.Write("project.json", R"({"input-folder": "src"})");
    workspace.Write("src/a.velkor", "table t [id: UInt64]\n");
    const fs::path target = outside.Write("a.sql", "keep");
    fs::create_directories(workspace.Path() / "generated");
    fs::create_symlink(target, workspace.Path() / "generated" / "a.sql");
    const Session session = Run(fs::canonical(workspace.Path()), {{"velkor/buildProject", Json::object()}});
    EXPECT_EQ(Result(session, 1), BuildFailure("The requested path resolves outside the allowed root."));
    EXPECT_EQ(Tree(outside.Path()), (Files{{"a.sql", "keep"}}));
  }
  // A catalog that is a pipe: the build must not wait on it.
  {
    TempDirectory workspace;
    workspace.Write("project.json", R"({"input-folder": "src", "schema-cache-path": "pipe.json"})");
    workspace.Write("src/a.velkor", "table t [id: UInt64]\n");
    ASSERT_EQ(mkfifo((workspace.Path() / "pipe.json").c_str(), 0600), 0);
    const fs::path root = fs::canonical(workspace.Path());
    const Session session = Run(root, {{"velkor/buildProject", Json::object()}});
    EXPECT_EQ(Result(session, 1),
              BuildFailure("Could not read file '" + (root / "pipe.json").string() + "': it is not a regular file."));
  }
  // A folder without a project file and without sources.
  TempDirectory empty;
  const fs::path root = fs::canonical(empty.Path());
  const Session session = Run(root, {{"velkor/buildProject", Json::object()}});
  EXPECT_EQ(Result(session, 1), BuildFailure("No .velkor or .sql source files found under '" + root.string() + "'."));
}

TEST_F(LspWorkspaceCommandsTest, InspectSqlPicksItsCatalog) {
  workspace_.Write("schemas.json", R"({"": {"tables": {"users": [{"name": "id", "type": "UInt64"}]}}})");
  workspace_.Write("other.json", R"({"": {"tables": {"users": [{"name": "id", "type": "Float64"}]}}})");
  workspace_.Write("broken.json", R"({"": {"tables": 5}})");
  workspace_.Write("q.sql", "SELECT id FROM users");
  fs::create_directories(workspace_.Path() / "folder");
  ASSERT_EQ(mkfifo((workspace_.Path() / "pipe.json").c_str(), 0600), 0);
  TempDirectory outside;
  outside.Write("x.json", "{}");
  fs::create_symlink(outside.Path() / "x.json", workspace_.Path() / "link.json");

  const auto typed = [](const std::string& type) {
    return R"({"schemaVersion":"velkor.sql.inspect.v1","status":"ok","diagnostics":[],)"
           R"("statements":[{"statementIndex":0,"inputSqlHash":"c8413f038d703486","renderedSql":"SELECT id FROM users","resultKind":"result_set",)"
           R"("rowShape":{"columns":[{"name":"id","typeName":")" +
           type + R"(","displayTypeName":")" + type +
           R"("}]},"expressionTypes":[{"expression":"id","name":"id",)"
           R"("typeName":")" +
           type + R"(","displayTypeName":")" + type + R"("}],"diagnostics":[]}]})";
  };
  const auto failed = [](const std::string& message) {
    return R"({"schemaVersion":"velkor.sql.inspect.v1","status":"error","diagnostics":[{"code":)"
           R"("VELKOR_CLICKHOUSE_CATALOG_LOAD","phase":"catalog","severity":"error","message":")" +
           message + R"(","precision":"unknown","statementIndex":0}],"statements":[]})";
  };
  const std::string sql = "SELECT id FROM users";
  const Json stringColumn = {{"", {{"tables", {{"users", Json::array({{{"name", "id"}, {"type", "String"}}})}}}}}};
  struct Case {
    const char* Why;
    Json Params;
    std::string Answer;
  };
  const Case cases[] = {
      {"the workspace catalog", {{"sql", sql}}, typed("UINT64")},
      {"no sql inspects the empty text", Json::object(),
       R"({"schemaVersion":"velkor.sql.inspect.v1","status":"ok","diagnostics":[],"statements":[]})"},
      {"an inline object", {{"sql", sql}, {"catalog", stringColumn}}, typed("STRING")},
      {"an inline text", {{"sql", sql}, {"catalog", stringColumn.dump()}}, typed("STRING")},
      {"catalogJson wins over catalog",
       {{"sql", sql}, {"catalog", "{}"}, {"catalogJson", stringColumn.dump()}},
       typed("STRING")},
      {"a blank inline catalog falls back", {{"sql", sql}, {"catalogJson", "  "}}, typed("UINT64")},
      {"a named file", {{"sql", sql}, {"catalogPath", "sub/../other.json"}}, typed("FLOAT64")},
      {"a named file by absolute path",
       {{"sql", sql}, {"catalogPath", (Root() / "other.json").string()}},
       typed("FLOAT64")},
      {"the workspace's own file", {{"sql", sql}, {"catalogPath", "schemas.json"}}, typed("UINT64")},
      {"inline text that is not JSON",
       {{"sql", sql}, {"catalogJson", "{"}},
       failed("Could not load inline catalog: catalog JSON: parse error at line 1, column 2: syntax error while "
              "parsing object key - unexpected end of input; expected string literal")},
      {"a path outside the workspace",
       {{"sql", sql}, {"catalogPath", "../x.json"}},
       failed("outside-root: The requested path is outside the allowed root.")},
      {"a link leading outside",
       {{"sql", sql}, {"catalogPath", "link.json"}},
       failed("outside-root: The requested path resolves outside the allowed root.")},
      {"a file that does not exist",
       {{"sql", sql}, {"catalogPath", "missing.json"}},
       failed("missing-target: The requested path does not exist.")},
      {"a folder cannot be read as a file",
       {{"sql", sql}, {"catalogPath", "folder"}},
       failed("wrong-target-kind: The requested path has the wrong filesystem entry kind.")},
      // A read from a pipe would wait for a writer for ever.
      {"a pipe is no file to read",
       {{"sql", sql}, {"catalogPath", "pipe.json"}},
       failed("Could not load catalog '" + (Root() / "pipe.json").string() + "': Could not read file '" +
              (Root() / "pipe.json").string() + "': it is not a regular file.")},
      {"a file that is no catalog",
       {{"sql", sql}, {"catalogPath", "broken.json"}},
       failed("Could not load catalog '" + (Root() / "broken.json").string() +
              "': " + (Root() / "broken.json").string() + ": $[\\\"\\\"].tables must be an object, not a number.")},
  };
  std::vector<std::pair<std::string, Json>> requests;
  for (const Case& c : cases) requests.emplace_back("velkor/inspectSql", c.Params);
  const Session session = Run(Root(), requests);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].Why);
    EXPECT_EQ(Result(session, static_cast<int>(i + 1)), cases[i].Answer);
  }

  // The same payload as the command line's inspect-sql.
  ProcessOptions options;
  options.WorkingDirectory = Root();
  options.Environment.emplace("VELKOR_CLI_WORKSPACE_ROOT", Root().string());
  const ProcessResult cli =
      RunProcess(Program("velkor"), {"inspect-sql", "-i", "q.sql", "--catalog", "schemas.json"}, options);
  ASSERT_EQ(cli.ExitCode, 0) << cli.Stderr;
  EXPECT_EQ(cli.Stdout, Result(session, 1) + "\n");
}

// Members of the wrong kind are invalid params; the server answers them and
// goes on with the next request.
TEST_F(LspWorkspaceCommandsTest, ParamsOfTheWrongKindAreErrors) {
  const auto error = [](int id, const std::string& member) {
    return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
           R"(,"error":{"code":-32602,"message":"Invalid params: \")" + member + R"(\" must be a string."}})";
  };
  const Session session = Run(Root(), {
                                          {"velkor/inspectSql", {{"sql", 5}}},
                                          {"velkor/inspectSql", {{"sql", "SELECT 1"}, {"catalogPath", true}}},
                                          {"velkor/inspectSql", {{"targetDialectVersion", 23.3}}},
                                          {"velkor/inspectSql", {{"catalogJson", Json::object()}}},
                                          {"velkor/reversePreview", {{"dialect", Json::array()}}},
                                          {"velkor/reversePreview", {{"sql", Json::object()}}},
                                          {"velkor/reversePreview", {{"sql", "SELECT 1"}, {"dialectVersion", false}}},
                                          {"velkor/inspectSql", {{"sql", nullptr}, {"catalogPath", nullptr}}},
                                      });
  EXPECT_EQ(session.Answers.at(1).dump(), error(1, "sql"));
  EXPECT_EQ(session.Answers.at(2).dump(), error(2, "catalogPath"));
  EXPECT_EQ(session.Answers.at(3).dump(), error(3, "targetDialectVersion"));
  EXPECT_EQ(session.Answers.at(4).dump(), error(4, "catalogJson"));
  EXPECT_EQ(session.Answers.at(5).dump(), error(5, "dialect"));
  EXPECT_EQ(session.Answers.at(6).dump(), error(6, "sql"));
  EXPECT_EQ(session.Answers.at(7).dump(), error(7, "dialectVersion"));
  // Null counts as absent.
  EXPECT_EQ(Result(session, 8),
            R"({"schemaVersion":"velkor.sql.inspect.v1","status":"ok","diagnostics":[],"statements":[]})");
}

TEST_F(LspWorkspaceCommandsTest, ReversePreview) {
  workspace_.Write("schemas.json", R"({"analytics": {"tables": {"users": [{"name": "id", "type": "UInt64"}]}}})");
  const auto answer = [](const std::string& ok, const std::string& dialect, const std::string& velkor, int statements,
                         const std::string& diagnostics, const std::string& message) {
    return R"({"ok":)" + ok + R"(,"dialect":")" + dialect + R"(","canonicalVelkor":")" + velkor +
           R"(","statementCount":)" + std::to_string(statements) + R"(,"diagnostics":)" + diagnostics +
           R"(,"message":")" + message + "\"}";
  };
  struct Case {
    const char* Why;
    Json Params;
    std::string Answer;
  };
  const Case cases[] = {
      {"a query",
       {{"sql", "SELECT id FROM analytics.users WHERE id > 1"}},
       answer("true", "clickhouse", R"(using analytics\n\nusers\n  .where(id > 1)\n  .select(id)\n)", 1, "[]",
              "Reverse preview generated Velkor.")},
      {"the dialect in any case",
       {{"dialect", "ClickHouse"}, {"sql", "SELECT id FROM analytics.users"}},
       answer("true", "clickhouse", R"(using analytics\n\nusers\n  .select(id)\n)", 1, "[]",
              "Reverse preview generated Velkor.")},
      {"another dialect",
       {{"dialect", "postgres"}, {"sql", "SELECT 1"}},
       answer("false", "postgres", "", 0, "[]", "Unsupported dialect 'postgres'. Expected 'clickhouse'.")},
      {"blank sql",
       {{"sql", " \n\t"}},
       answer("false", "clickhouse", "", 0, "[]", "No SQL was provided for reverse preview.")},
      {"no sql", Json::object(),
       answer("false", "clickhouse", "", 0, "[]", "No SQL was provided for reverse preview.")},
      {"a refusal",
       {{"sql", "CREATE PUBLICATION p FOR ALL TABLES"}},
       answer(
           "false", "clickhouse", "", 1,
           R"([{"code":"sql_parse_error","message":"Unsupported ClickHouse publication/replication SQL cannot be )"
           R"(reversed by the native prototype.","statementIndex":0,"line":0,"column":0,"endLine":0,"endColumn":32}])",
           "Unsupported ClickHouse publication/replication SQL cannot be reversed by the native prototype.")},
      {"every statement counts, whatever fails",
       {{"sql", "SELECT nope FROM analytics.users; SELECT 2"}},
       answer("false", "clickhouse", "", 2,
              R"([{"code":"VELKOR_CLICKHOUSE_UNKNOWN_COLUMN","message":"Unknown column 'nope'.","statementIndex":0,)"
              R"("line":0,"column":0,"endLine":0,"endColumn":32}])",
              "Unknown column 'nope'.")},
      {"a catalog that cannot be loaded",
       {{"sql", "SELECT 1; SELECT 2"}, {"catalogPath", "../x.json"}},
       answer("false", "clickhouse", "", 2,
              R"([{"code":"VELKOR_CLICKHOUSE_CATALOG_LOAD","message":"outside-root: The requested path is outside the )"
              R"(allowed root.","statementIndex":0,"line":0,"column":0,"endLine":0,"endColumn":0}])",
              "outside-root: The requested path is outside the allowed root.")},
  };
  std::vector<std::pair<std::string, Json>> requests;
  for (const Case& c : cases) requests.emplace_back("velkor/reversePreview", c.Params);
  const Session session = Run(Root(), requests);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].Why);
    EXPECT_EQ(Result(session, static_cast<int>(i + 1)), cases[i].Answer);
  }
}

TEST_F(LspWorkspaceCommandsTest, FormattingReplacesTheWholeDocumentOrNothing) {
  const std::string formatted = "table t [id: UInt64]\n\nview v =\n  t\n    .where(id > 1)\n    .select(id)\n";
  const Session session =
      Run(Root(),
          {
              {"textDocument/formatting",
               {{"textDocument", {{"uri", "file:///w/a.velkor"}}}, {"options", {{"tabSize", 8}}}}},
              {"textDocument/formatting", {{"textDocument", {{"uri", "file:///w/done.velkor"}}}}},
              {"textDocument/formatting", {{"textDocument", {{"uri", "file:///w/comment.velkor"}}}}},
              {"textDocument/formatting", {{"textDocument", {{"uri", "file:///w/broken.velkor"}}}}},
              {"textDocument/formatting", {{"textDocument", {{"uri", "file:///w/never-opened.velkor"}}}}},
              {"textDocument/formatting", {{"textDocument", {{"uri", "file:///w/crlf.velkor"}}}}},
              {"textDocument/formatting", Json::object()},
          },
          Open("file:///w/a.velkor", "table t [id: UInt64]\nview v = t.where(id > 1).select(id)\n") +
              Open("file:///w/done.velkor", formatted) +
              Open("file:///w/comment.velkor", "table t [id: UInt64] // ids\nview v = t.select(id)\n") +
              Open("file:///w/broken.velkor", "table t [id: UInt64\nview v = t.select(id)\n") +
              // CR LF ends a line, and the end position counts UTF-16 units.
              Open("file:///w/crlf.velkor", "table   t [id: UInt64]\r\nview v = t.select('\xF0\x9F\x98\x80' -> s)"));
  EXPECT_EQ(Result(session, 1),
            R"x([{"range":{"start":{"line":0,"character":0},"end":{"line":2,"character":0}},"newText":)x"
            R"x("table t [id: UInt64]\n\nview v =\n  t\n    .where(id > 1)\n    .select(id)\n"}])x");
  EXPECT_EQ(Result(session, 2), "[]");
  EXPECT_EQ(Result(session, 3), "[]");
  EXPECT_EQ(Result(session, 4), "[]");
  EXPECT_EQ(Result(session, 5), "[]");
  EXPECT_EQ(Result(session, 6), R"([{"range":{"start":{"line":0,"character":0},"end":{"line":1,"character":28}},)"
                                R"x("newText":"table t [id: UInt64]\n\nview v =\n  t\n    .select(')x"
                                "\xF0\x9F\x98\x80"
                                R"x(' -> s)"}])x");
  EXPECT_EQ(Result(session, 7), "[]");
}

TEST_F(LspWorkspaceCommandsTest, SchemaComparison) {
  const std::string tables = R"({"analytics": {"tables": {"users": [{"name": "id", "type": "UInt64"}]}},)"
                             R"( "": {"tables": {"Events": [{"name": "ts", "type": "DateTime"}]}}})";
  const auto answer = [](const fs::path& root, const std::string& baseline, const std::string& serverError,
                         const std::string& localError, const std::string& summary, const std::string& entries) {
    return R"({"ok":true,"dialect":"clickhouse","baselinePath":")" + (root / baseline).string() +
           R"(","serverConnected":false,"serverError":")" + serverError + R"(","serverWarnings":[],"localError":)" +
           localError + R"(,"summary":)" + summary + R"(,"entries":)" + entries + "}";
  };
  const std::string twoTables =
      R"([{"name":"analytics.users","kind":"table","serverStatus":"missing","localStatus":"present",)"
      R"("baselineStatus":"present","message":"Server schema was not available for comparison."},)"
      R"({"name":"Events","kind":"table","serverStatus":"missing","localStatus":"present",)"
      R"("baselineStatus":"present","message":"Server schema was not available for comparison."}])";
  const std::string twoCounted =
      R"({"serverChanged":2,"localChanged":2,"bothChanged":0,"byKind":[{"kind":"table","serverChanged":2,)"
      R"("localChanged":2,"bothChanged":0}]})";
  const std::string none = R"({"serverChanged":0,"localChanged":0,"bothChanged":0,"byKind":[]})";
  const std::string noUrl = "No ClickHouse db-url is configured for this workspace.";
  const std::string noImport = "ClickHouse live schema import is not implemented in the native prototype.";
  struct Case {
    const char* Why;
    Files Workspace;
    std::string Baseline;
    std::string ServerError;
    std::string LocalError;
    std::string Summary;
    std::string Entries;
  };
  const Case cases[] = {
      {"two tables",
       {{"project.json", "{}"}, {"schemas.json", tables}},
       "schemas.json",
       noUrl,
       "null",
       twoCounted,
       twoTables},
      {"a db-url with credentials",
       {{"project.json", R"({"db-url": "http://admin:s3cret@db.example:8123", "password": "s3cret"})"},
        {"schemas.json", tables}},
       "schemas.json",
       noImport,
       "null",
       twoCounted,
       twoTables},
      {"a named catalog file",
       {{"project.json", R"({"schema-cache-path": "cat/local.json"})"}, {"cat/local.json", tables}},
       "cat/local.json",
       noUrl,
       "null",
       twoCounted,
       twoTables},
      {"an empty catalog",
       {{"project.json", R"({"jdbc-url": " "})"}, {"schemas.json", "{}"}},
       "schemas.json",
       noUrl,
       "null",
       none,
       "[]"},
      {"no catalog file", {{"project.json", "{}"}}, "schemas.json", noUrl, "null", none, "[]"},
      {"a catalog that does not load",
       {{"project.json", "{}"}, {"schemas.json", "{"}},
       "schemas.json",
       noUrl,
       "\"Could not load catalog '{root}/schemas.json': {root}/schemas.json: parse error at line 1, column 2: syntax "
       "error while parsing object key - unexpected end of input; expected string literal\"",
       none,
       "[]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    TempDirectory workspace;
    for (const auto& [path, text] : c.Workspace) workspace.Write(path, text);
    const fs::path root = fs::canonical(workspace.Path());
    std::string localError = c.LocalError;
    for (std::size_t at; (at = localError.find("{root}")) != std::string::npos;)
      localError.replace(at, 6, root.string());
    const Session session = Run(root, {{"velkor/schemaComparison", Json::object()}});
    EXPECT_EQ(Result(session, 1), answer(root, c.Baseline, c.ServerError, localError, c.Summary, c.Entries));
    EXPECT_EQ(session.Stdout.find("s3cret"), std::string::npos);
    EXPECT_EQ(session.Stderr.find("s3cret"), std::string::npos);
  }

  // Without project.json nothing else is read.
  workspace_.Write("schemas.json", tables);
  const Session session = Run(Root(), {{"velkor/schemaComparison", Json::object()}});
  EXPECT_EQ(Result(session, 1),
            R"({"ok":false,"message":"Schema comparison requires a loaded `project.json` workspace."})");
}

}  // namespace
}  // namespace velkor::testing::lsp_workspace_commands_tests
