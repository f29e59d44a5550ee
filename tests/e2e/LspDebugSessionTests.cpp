// The debugger through the real language server, one request at a time over
// a pipe (session ids are random, so each answer decides the next request):
// launch targets, pipelines, a coastal session stepped to its innermost
// frame, history, staleness, evaluation (synthetic, live against a fake
// loopback server with the exact requests, live against a real read-only
// ClickHouse server) and the bounds of the session store.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/ClickHouseTestServer.h"
#include "tests/support/FakeHttpServer.h"
#include "tests/support/LspFrames.h"
#include "tests/support/TestEnvironment.h"

namespace velkor::testing::lsp_debug_session_tests {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// The language server as a child process with a request/answer loop.
class DebugLspPipe {
 public:
  // Starts the server with the workspace as its working directory. The extra environment is set
  // only in the child, so one test's settings never reach the test process or another test. The
  // constructor returns only after the initialize request is answered, so callers can send
  // documents and requests straight away.
  DebugLspPipe(const std::filesystem::path& workspace, const std::map<std::string, std::string>& environment = {}) {
    // A server that died must fail the test, not kill it on the next write.
    signal(SIGPIPE, SIG_IGN);
    // Index 0 is the read end and index 1 the write end. The child reads requests from toChild[0]
    // and writes answers to fromChild[1]; the parent keeps the other two ends.
    int toChild[2];
    int fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) throw std::runtime_error("pipe failed");
    // Built before the fork, so the child only has to use a string that already exists.
    const std::string program = Program("Velkor.ClickHouseNative.Lsp").string();
    pid_ = fork();
    if (pid_ == 0) {
      // Only stdin and stdout are redirected. The child's stderr stays that of the test run, so
      // its diagnostics do not mix with the protocol frames.
      dup2(toChild[0], 0);
      dup2(fromChild[1], 1);
      // If the child kept this write end of its own stdin, it would never see end of input when
      // the parent closes in_.
      close(toChild[1]);
      close(fromChild[0]);
      // _exit skips the exit handlers and buffered output that the child copied from the test
      // process. The directory is changed before exec, so the server starts inside the workspace.
      if (chdir(workspace.c_str()) != 0) _exit(127);
      // Removes a value inherited from the developer's shell, which could point the server at
      // another workspace. This comes before the loop, so a test can still set the variable
      // itself.
      unsetenv("VELKOR_LSP_WORKSPACE_ROOT");
      for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
      // execl returns only when it fails, so the line after it is reached only if the program
      // could not be started.
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    // The parent must drop its copies of the child's ends. With fromChild[1] still open here, a
    // dead server would not show up as end of file on out_.
    close(toChild[0]);
    close(fromChild[1]);
    in_ = toChild[1];
    out_ = fromChild[0];
    reader_ = LspFrameReader(out_);
    // Takes id 1, as lastId_ is incremented before use. It needs in_ and reader_, so it has to
    // come after both are set.
    Call("initialize", Json::object());
  }
  // The order matters: ask for exit, close stdin so the server also sees end of input, wait for
  // the process, and only then close its output. Closing out_ first could break the server's last
  // writes. The wait has no time limit, and the exit status is collected but not checked.
  ~DebugLspPipe() {
    const std::string exitFrame = LspFrame(R"({"jsonrpc":"2.0","method":"exit"})");
    if (write(in_, exitFrame.data(), exitFrame.size()) < 0) {
      // Already gone; waiting below still reaps it.
    }
    close(in_);
    int status = 0;
    waitpid(pid_, &status, 0);
    close(out_);
  }

  // A notification has no id and gets no answer. Tests send one and then a request on the same
  // pipe, relying on the server to handle the two in order.
  void Notify(const std::string& method, const Json& params) {
    Send(Json{{"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
  }
  // The whole answer message of one request (notifications in between are
  // skipped).
  Json Answer(const std::string& method, const Json& params) {
    // Ids grow by one for each request, so an answer can be matched to the request that is
    // waiting. One request is in flight at a time.
    const int id = ++lastId_;
    Send(Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
    while (true) {
      // Waits at most a minute, so a server that stops answering fails the
      // test instead of hanging it.
      Json message = reader_.Next(std::chrono::minutes(1));
      // Checks for the key first, because indexing a mutable JSON object with a missing key would
      // insert a null. Messages that do not match are dropped, not queued.
      if (message.contains("id") && message["id"] == id) return message;
    }
  }
  // Returns just the result. An error answer has no such member, so the caller gets null and the
  // error is lost; a test that expects a protocol error has to use Answer.
  Json Call(const std::string& method, const Json& params) { return Answer(method, params)["result"]; }

 private:
  // The whole frame must go out in a single write. A short write is treated as a failure, since
  // continuing with the next message would leave the server reading a broken frame.
  void Send(const Json& message) {
    const std::string frame = LspFrame(message.dump());
    if (write(in_, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) throw std::runtime_error("write");
  }

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  // Holds no usable descriptor until the constructor assigns a reader on out_.
  LspFrameReader reader_{-1};
  int lastId_ = 0;
};

const std::string kCoastal =
    "table t [id: UInt64, region: String]\n"
    "\n"
    "view coastal_revenue = t\n"
    "  .where(region == 'coast')\n"
    "  .select(id)\n";

// Opening uses version 1 by default; the edits in the staleness test go on with 2 and 3.
Json OpenParams(const std::string& uri, const std::string& text, int version = 1) {
  return {{"textDocument", {{"uri", uri}, {"languageId", "velkor"}, {"version", version}, {"text", text}}}};
}

// Builds a step as the server prints it. Json keeps insertion order and the tests compare dumped
// text, so the order of the keys here is part of the expectation. The range covers just the first
// character of the line.
Json StepJson(const std::string& id, const std::string& label, int line, bool executed, const Json& into = nullptr) {
  Json step = {{"id", id},
               {"label", label},
               {"stepKind", label},
               {"state", executed ? "executed" : "pending"},
               {"range", {{"start", {{"line", line}, {"character", 0}}}, {"end", {{"line", line}, {"character", 1}}}}},
               {"schema", Json::array()},
               {"rows", Json::array()}};
  // Without a target the key is left out altogether, since a null member would change the dumped
  // text.
  if (!into.is_null()) step["stepInto"] = into;
  return step;
}

class LspDebugTest : public ::testing::Test {
 protected:
  // Joins the path without percent-encoding, and the file need not exist: several tests use
  // documents that are only opened in the server or not present at all.
  std::string Uri(const std::string& name) const { return "file://" + (workspace_.Path() / name).string(); }
  // Each test gets its own directory, as the framework creates a new fixture per test. The pipe is
  // a local of the test body, so the server has ended before this member is destroyed.
  TempDirectory workspace_;
};

// Checks which view a cursor line resolves to and what pipeline is reported for it, without
// starting a session. The document is only opened, never written to disk, so the answers come from
// the text the server was sent.
TEST_F(LspDebugTest, LaunchTargetsAndPipelines) {
  const std::string uri = Uri("a.velkor");
  DebugLspPipe lsp(workspace_.Path());
  lsp.Notify("textDocument/didOpen", OpenParams(uri, kCoastal + "view preview_regional_revenue = t.select(id)\n"));
  EXPECT_EQ(lsp.Call("velkor/debugLaunchTarget", {{"uri", uri}, {"line", 3}}).dump(),
            Json({{"status", "ok"},
                  {"schemaVersion", "velkor.debug.v1"},
                  {"kind", "view"},
                  {"symbolName", "coastal_revenue"},
                  {"qualifiedName", "main.coastal_revenue"},
                  {"uri", uri},
                  {"declarationLine", 2},
                  {"queryStartLine", 3},
                  {"queryEndLine", 4},
                  {"initialStopLine", 3},
                  {"lineBase", 0},
                  {"safety", {{"readOnly", true}, {"rowLimit", 25}}},
                  {"requiredScalarParams", Json::array()},
                  {"requiredTableParams", Json::array()}})
                .dump());
  const Json preview = lsp.Call("velkor/debugLaunchTarget", {{"uri", uri}, {"line", 50}});
  EXPECT_EQ(preview["symbolName"], "preview_regional_revenue");
  EXPECT_EQ(preview["queryStartLine"], 6);  // the last line: nothing past the end
  EXPECT_EQ(preview["requiredScalarParams"].dump(), R"([{"name":"region_filter","typeName":"VARCHAR"}])");
  // Above every view: the text scan finds nothing, the fallback answers.
  const Json above = lsp.Call("velkor/debugLaunchTarget", {{"uri", uri}, {"line", 1}});
  EXPECT_EQ(above["symbolName"], "regional_revenue");
  EXPECT_EQ(above["declarationLine"], 1);
  EXPECT_EQ(above["queryEndLine"], 2);

  // A row limit of 0 is raised to 1, as the safety block below expects; leaving the limit out
  // gives 100.
  const Json pipeline = lsp.Call("velkor/debugPipeline", {{"uri", uri}, {"line", 4}, {"rowLimit", 0}});
  // The view has two calls in its text, but the expected pipeline holds one source step, placed on
  // the first query line.
  Json step = StepJson("coastal.source", "source", 3, false, {{"name", "main.regional_revenue"}, {"uri", nullptr}});
  const Json appended = {{"ordinal", 0},  {"line", 3}, {"previewMode", "preview"}, {"capped", false}, {"elapsedMs", 0},
                         {"sqlHash", ""}, {"sql", ""}};
  // These fields exist in a pipeline answer but not in a session frame, so StepJson does not
  // include them. Assigning them one by one puts them after stepInto, in the order the answer
  // uses.
  for (const auto& [name, value] : appended.items()) step[name] = value;
  EXPECT_EQ(pipeline.dump(), Json({{"schemaVersion", "velkor.debug.v1"},
                                   {"status", "ok"},
                                   {"dialect", "clickhouse"},
                                   {"queryStartLine", 3},
                                   {"queryEndLine", 4},
                                   {"targetLine", 4},
                                   {"lineBase", 0},
                                   {"safety",
                                    {{"readOnly", true},
                                     {"rollbackOnClose", true},
                                     {"dmlEnabled", false},
                                     {"dmlReason", "Native debug previews are read-only."},
                                     {"rowsMode", "preview"},
                                     {"sqlMode", "hash"},
                                     {"rowLimit", 1}}},
                                   {"steps", Json::array({step})},
                                   {"message", "Native debugger pipeline preview generated."}})
                                 .dump());
  EXPECT_EQ(lsp.Call("velkor/debugPipeline", {{"uri", uri}, {"line", 50}})["steps"][0]["id"], "preview.body");
  EXPECT_EQ(lsp.Call("velkor/debugPipeline", {{"uri", uri}, {"line", 4}})["safety"]["rowLimit"], 100);

  // This document was never opened and is not on disk. The answer is an ordinary result with an
  // error status, and it repeats the requested line as both start and end of the query.
  const Json closed = lsp.Call("velkor/debugPipeline", {{"uri", Uri("closed.velkor")}, {"line", 7}});
  EXPECT_EQ(closed["status"], "error");
  EXPECT_EQ(closed["message"], "Document is not open.");
  EXPECT_EQ(closed["queryStartLine"], 7);
  EXPECT_EQ(closed["queryEndLine"], 7);
}

// Follows one session from entry to termination. The commands build on each other and the history
// check near the end lists them all, so adding, removing or moving a command changes the expected
// list too.
TEST_F(LspDebugTest, ACoastalSessionStepByStep) {
  const std::string uri = Uri("a.velkor");
  DebugLspPipe lsp(workspace_.Path());
  lsp.Notify("textDocument/didOpen", OpenParams(uri, kCoastal));
  // The bindings are returned unchanged in the entry frame, while frames reached by stepping in
  // have their own.
  const Json started = lsp.Call("velkor/debugSession/start", {{"uri", uri}, {"line", 3}, {"bindings", {1, 2}}});
  const std::string id = started["sessionId"];
  // The prefix is 25 characters long, followed by 32 hex digits. The length has to be asserted
  // first, because the search below starts at offset 25 and would find nothing wrong with an id
  // that is too short.
  ASSERT_EQ(id.size(), std::string("native-prototype-session-").size() + 32);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 25), std::string::npos);
  // At entry nothing has run: nextIndex is 0, lastCompletedIndex is -1, and activeLine is the line
  // of the step that comes next.
  EXPECT_EQ(started.dump(),
            Json({{"status", "ok"},
                  {"schemaVersion", "velkor.debug.v1"},
                  {"sessionId", id},
                  {"dialect", "clickhouse"},
                  {"active", true},
                  {"completed", false},
                  {"stale", false},
                  {"staleReason", nullptr},
                  {"stopReason", "entry"},
                  {"frames", Json::array({{{"id", "main.coastal_revenue"},
                                           {"name", "main.coastal_revenue"},
                                           {"displayName", "main.coastal_revenue"},
                                           {"uri", uri},
                                           {"declarationLine", 2},
                                           {"queryStartLine", 3},
                                           {"queryEndLine", 4},
                                           {"activeLine", 3},
                                           {"nextIndex", 0},
                                           {"lastCompletedIndex", -1},
                                           {"returnPending", false},
                                           {"bindings", {1, 2}},
                                           {"steps", Json::array({StepJson(
                                                         "coastal.source", "source", 3, false,
                                                         {{"name", "main.regional_revenue"}, {"uri", nullptr}})})}}})}})
                .dump());

  // A null action leaves the key out of the request instead of sending null, which lets the test
  // exercise the server's default action.
  const auto command = [&](const Json& action) {
    Json params = {{"sessionId", id}};
    if (!action.is_null()) params["action"] = action;
    return lsp.Call("velkor/debugSession/command", params);
  };
  // Each stepIn pushes one frame, so three of them turn the entry frame into a stack of four, with
  // the innermost last.
  command("stepIn");
  command("stepIn");
  Json state = command("stepIn");
  const std::string baseUri = Uri("shared/base_users.velkor");
  ASSERT_EQ(state["frames"].size(), 4u);
  EXPECT_EQ(state["stopReason"], "step");
  // Indexing the mutable state with a missing key yields null, so this holds whether the member is
  // absent or null.
  EXPECT_EQ(state["frames"][1]["steps"][0]["stepInto"].dump(), "null");  // only while that frame is active
  // The innermost frame has three steps and none has a stepInto. Its bindings are empty, so the
  // entry frame's 1 and 2 were not passed down.
  EXPECT_EQ(state["frames"][3].dump(), Json({{"id", "shared.base_users.active_users"},
                                             {"name", "shared.base_users.active_users"},
                                             {"displayName", "shared.base_users.active_users"},
                                             {"uri", baseUri},
                                             {"declarationLine", 0},
                                             {"queryStartLine", 1},
                                             {"queryEndLine", 4},
                                             {"activeLine", 1},
                                             {"nextIndex", 0},
                                             {"lastCompletedIndex", -1},
                                             {"returnPending", false},
                                             {"bindings", Json::array()},
                                             {"steps", Json::array({StepJson("base.source", "source", 1, false),
                                                                    StepJson("base.where", "where", 2, false),
                                                                    StepJson("base.select", "select", 3, false)})}})
                                           .dump());
  // With no action the server does a next, which the history records as entry 4. Together with the
  // two below, the frame's three steps are run.
  command(nullptr);
  command("next");
  state = command("next");
  // After three steps nextIndex is 3, one past the last step, and lastCompletedIndex is 2. The
  // frame stays on the stack with returnPending set. This reference points into state, so it must
  // not be used once state is assigned again.
  const Json& base = state["frames"][3];
  EXPECT_EQ(base["nextIndex"], 3);
  EXPECT_EQ(base["lastCompletedIndex"], 2);
  EXPECT_EQ(base["returnPending"], true);
  EXPECT_EQ(base["steps"][2]["state"], "executed");

  // Synthetic evaluation: no db-url in this workspace.
  EXPECT_EQ(lsp.Call("velkor/debugSession/evaluate", {{"sessionId", id}}).dump(),
            Json({{"status", "ok"},
                  {"displayText", "Native debugger preview: shared.base_users.active_users/select"},
                  {"executionMode", "synthetic"},
                  {"liveError", nullptr},
                  {"dataset",
                   {{"metadata",
                     {{"columns", Json::array({{{"name", "frame"},
                                                {"typeInfo",
                                                 {{"displayName", "String"},
                                                  {"sourceName", "String"},
                                                  {"sqlTypeName", "String"},
                                                  {"family", "text"},
                                                  {"nullability", "unknown"}}}},
                                               {{"name", "step"},
                                                {"typeInfo",
                                                 {{"displayName", "String"},
                                                  {"sourceName", "String"},
                                                  {"sqlTypeName", "String"},
                                                  {"family", "text"},
                                                  {"nullability", "unknown"}}}},
                                               {{"name", "state"},
                                                {"typeInfo",
                                                 {{"displayName", "String"},
                                                  {"sourceName", "String"},
                                                  {"sqlTypeName", "String"},
                                                  {"family", "text"},
                                                  {"nullability", "unknown"}}}}})}}},
                    {"rows",
                     Json::array(
                         {{{"frame", "shared.base_users.active_users"}, {"step", "select"}, {"state", "preview"}}})}}}})
                .dump());

  // Pops only the innermost frame, taking the stack from four to three.
  state = command("stepOut");
  EXPECT_EQ(state["frames"].size(), 3u);
  // An unknown action is not rejected: the session stays usable, and the history records it under
  // the given name with the stop reason "step".
  command("dance");
  state = command("continue");
  EXPECT_EQ(state["active"], false);
  EXPECT_EQ(state["completed"], true);
  EXPECT_EQ(state["stopReason"], "completed");
  EXPECT_EQ(state["frames"].dump(), "[]");
  // Nothing restarts once a session is completed, but the attempt still gets a history entry.
  EXPECT_EQ(command("restartFromHistory")["stopReason"], "completed");
  // A completed session can still be evaluated; its row then says "completed" where an active one
  // says "preview".
  EXPECT_EQ(lsp.Call("velkor/debugSession/evaluate", {{"sessionId", id}})["dataset"]["rows"][0]["state"], "completed");

  // Flattening the entries into one string makes a mismatch show the whole sequence. Evaluations
  // leave no entry, though two were made above.
  std::string history;
  const Json entries = lsp.Call("velkor/debugSession/history", {{"sessionId", id}})["entries"];
  for (const Json& entry : entries) {
    history += std::to_string(entry["ordinal"].get<int>()) + " " + entry["action"].get<std::string>() + " " +
               entry["stopReason"].get<std::string>() + "\n";
  }
  EXPECT_EQ(history,
            "0 start entry\n1 stepIn step\n2 stepIn step\n3 stepIn step\n4 next step\n5 next step\n6 next step\n"
            "7 stepOut step\n8 dance step\n9 continue completed\n10 restartFromHistory completed\n");

  // Terminating gives this same answer for a live id and for an unknown one, so a client may
  // repeat the call. Afterwards the session is gone, and asking for its state or history is an
  // error.
  const Json terminated = Json::parse(R"({"status":"ok","active":false,"completed":true,"frames":[]})");
  EXPECT_EQ(lsp.Call("velkor/debugSession/terminate", {{"sessionId", id}}), terminated);
  EXPECT_EQ(lsp.Call("velkor/debugSession/terminate", {{"sessionId", "nope"}}), terminated);
  EXPECT_EQ(lsp.Call("velkor/debugSession/state", {{"sessionId", id}}).dump(),
            R"({"status":"error","message":"Unknown native debug session.","active":false,"frames":[]})");
  EXPECT_EQ(lsp.Call("velkor/debugSession/history", {{"sessionId", id}}).dump(),
            R"({"status":"error","message":"Unknown native debug session.","entries":[]})");
  // A request without a session id is answered like one with an unknown id, and the dataset is
  // still present but empty, so a client can read it without a special case.
  EXPECT_EQ(
      lsp.Call("velkor/debugSession/evaluate", {}).dump(),
      R"({"status":"error","message":"Unknown native debug session.","dataset":{"metadata":{"columns":[]},"rows":[]}})");
}

TEST_F(LspDebugTest, SessionsNoticeSemanticEditsOnly) {
  const std::string uri = Uri("a.velkor");
  DebugLspPipe lsp(workspace_.Path());
  lsp.Notify("textDocument/didOpen", OpenParams(uri, kCoastal));
  const std::string id =
      lsp.Call("velkor/debugSession/start", {{"uri", uri}, {"line", 3}, {"rowLimit", 9999}})["sessionId"];
  // The change has no range, so its text replaces the whole document. Two blank lines in front
  // move every line down by two but do not make the session stale.
  lsp.Notify("textDocument/didChange", {{"textDocument", {{"uri", uri}, {"version", 2}}},
                                        {"contentChanges", Json::array({{{"text", "\n\n" + kCoastal}}})}});
  EXPECT_EQ(lsp.Call("velkor/debugSession/state", {{"sessionId", id}})["stale"], false);
  // Adds a different view and leaves coastal_revenue as it was. The session still becomes stale,
  // so the check covers the document and not just the view being debugged.
  lsp.Notify("textDocument/didChange",
             {{"textDocument", {{"uri", uri}, {"version", 3}}},
              {"contentChanges", Json::array({{{"text", kCoastal + "view other = t.select(region)\n"}}})}});
  const Json state = lsp.Call("velkor/debugSession/state", {{"sessionId", id}});
  EXPECT_EQ(state["stale"], true);
  EXPECT_EQ(state["staleReason"], "The source document changed after this debug session started.");
  // A file on disk that is not open has a fingerprint too.
  workspace_.Write("b.velkor", kCoastal);
  const std::string onDisk =
      lsp.Call("velkor/debugSession/start", {{"uri", Uri("b.velkor")}, {"line", 3}})["sessionId"];
  // No notification is sent for this write, so the server has to look at the file again when the
  // state is requested.
  workspace_.Write("b.velkor", kCoastal + "view other = t.select(region)\n");
  EXPECT_EQ(lsp.Call("velkor/debugSession/state", {{"sessionId", onDisk}})["stale"], true);
}

TEST_F(LspDebugTest, EndedSessionsAreDroppedOldestFirstPastTheBound) {
  DebugLspPipe lsp(workspace_.Path());
  std::vector<std::string> ids;
  // Continue ends each session before the next one starts, so they end in the order of their ids.
  // 40 ended sessions against a bound of 32 leaves ids[0] to ids[7] dropped.
  for (int i = 0; i < 40; ++i) {
    ids.push_back(lsp.Call("velkor/debugSession/start",
                           {{"uri", ""}, {"displayName", "main.v" + std::to_string(i)}})["sessionId"]);
    lsp.Call("velkor/debugSession/command", {{"sessionId", ids.back()}, {"action", "continue"}});
  }
  // Started last and never ended, this session must survive although the store already holds its
  // full number of ended ones.
  const std::string active = lsp.Call("velkor/debugSession/start", {{"uri", ""}})["sessionId"];
  // 32 ended sessions are kept: the first 8 to end are gone.
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(lsp.Call("velkor/debugSession/state", {{"sessionId", ids[i]}})["status"], i < 8 ? "error" : "ok") << i;
  }
  EXPECT_EQ(lsp.Call("velkor/debugSession/state", {{"sessionId", active}})["active"], true);
}

TEST_F(LspDebugTest, LiveEvaluationSendsTwoExactReadOnlyRequests) {
  // The two canned answers are given in order: the first describes the columns, the second holds
  // the rows. Swapping them would feed rows to the column parser.
  FakeHttpServer server({{200, "{\"name\":\"user_id\",\"type\":\"UInt64\"}\n"}, {200, "{\"user_id\":\"1\"}\n"}});
  workspace_.Write("project.json",
                   Json{{"db-url", server.Url() + "analytics"}, {"username", "dbg"}, {"password", "pw"}}.dump());
  DebugLspPipe lsp(workspace_.Path());
  const std::string id = lsp.Call("velkor/debugSession/start",
                                  {{"uri", ""}, {"displayName", "main.coastal_revenue"}, {"rowLimit", 3}})["sessionId"];
  // One stepIn moves from coastal_revenue to regional_revenue, whose statement is the one expected
  // below.
  lsp.Call("velkor/debugSession/command", {{"sessionId", id}, {"action", "stepIn"}});
  EXPECT_EQ(
      lsp.Call("velkor/debugSession/evaluate", {{"sessionId", id}}).dump(),
      R"j({"status":"ok","displayText":"Native debugger preview (live ClickHouse): main.regional_revenue/source",)j"
      R"j("executionMode":"live","rolledBack":false,"rowLimit":3,"capped":false,"dataset":{"metadata":)j"
      R"j({"columns":[{"name":"user_id","typeInfo":{"displayName":"UInt64","sourceName":"UInt64",)j"
      R"j("sqlTypeName":"UInt64","family":"bigInteger","nullability":"unknown"}}]},"rows":[{"user_id":"1"}]}})j");
  const std::string body =
      "select u.user_id, u.user_name, u.region, o.amount, o.status\nfrom analytics.users as u\n"
      "inner join analytics.orders as o on u.user_id = o.buyer_id\nwhere u.active = true\n  and o.amount >= 100\n"
      "  and u.region = 'coast'\norder by u.user_id, o.order_id";
  const std::string head = "Host: 127.0.0.1:" + std::to_string(server.Port()) +
                           "\r\nAccept: */*\r\nAuthorization: Basic ZGJnOnB3\r\nContent-Type: text/plain; "
                           "charset=utf-8\r\nContent-Length: ";
  // The describe request wraps the statement to learn column names and types, which supply the
  // metadata of the answer.
  const std::string describe = "DESCRIBE TABLE (SELECT * FROM (\n" + body + "\n)) FORMAT JSONEachRow";
  // The limit is one more than the requested 3 rows, so a fourth row would show that the result
  // was cut off. Just one comes back here, hence capped is false.
  const std::string preview = "SELECT * FROM (\n" + body + "\n) LIMIT 4 FORMAT JSONEachRow";
  // Comparing the full list proves that there were exactly two requests, in this order, both with
  // readonly=1. The database name comes from the path of db-url, and the lengths are computed from
  // the bodies.
  EXPECT_EQ(server.Requests(), (std::vector<std::string>{"POST /?database=analytics&readonly=1 HTTP/1.1\r\n" + head +
                                                             std::to_string(describe.size()) + "\r\n\r\n" + describe,
                                                         "POST /?database=analytics&readonly=1 HTTP/1.1\r\n" + head +
                                                             std::to_string(preview.size()) + "\r\n\r\n" + preview}));
}

TEST_F(LspDebugTest, LiveEvaluationAgainstARealReadOnlyServer) {
  // A missing server fails the test instead of skipping it, so this coverage cannot disappear
  // unnoticed.
  ASSERT_TRUE(ClickHouseTestServer::IsAvailable()) << "clickhouse-server is not installed (run scripts/setup.sh)";
  ClickHouseTestServer clickhouse;
  clickhouse.CreateAnalyticsTables();
  workspace_.Write("project.json",
                   Json{{"db-url", "clickhouse://127.0.0.1:" + std::to_string(clickhouse.HttpPort()) + "/"},
                        {"username", ClickHouseTestServer::kReaderUser},
                        {"password", ClickHouseTestServer::kReaderPassword}}
                       .dump());
  DebugLspPipe lsp(workspace_.Path());
  // Starts a separate session for each view and evaluates it at entry, without any stepping, with
  // a limit of 2 rows.
  const auto evaluate = [&](const std::string& displayName) {
    const std::string id = lsp.Call("velkor/debugSession/start",
                                    {{"uri", ""}, {"displayName", displayName}, {"rowLimit", 2}})["sessionId"];
    return lsp.Call("velkor/debugSession/evaluate", {{"sessionId", id}});
  };
  const Json orders = evaluate("main.high_value_orders");
  EXPECT_EQ(orders["executionMode"], "live");
  // Two rows are returned and more exist, so the result is marked as capped. The ids are expected
  // as JSON strings, the amount as a number.
  EXPECT_EQ(orders["capped"], true);
  EXPECT_EQ(orders["dataset"]["rows"].dump(), R"([{"order_id":"10","buyer_id":"1","amount":250,"status":"paid"},)"
                                              R"({"order_id":"12","buyer_id":"2","amount":120,"status":"open"}])");
  // 18.16 has no boolean literal "true": the fixed statement fails on the
  // server, and the answer is synthetic with the server's error.
  const Json users = evaluate("main.active_users");
  EXPECT_EQ(users["executionMode"], "synthetic");
  EXPECT_EQ(users["liveError"],
            "ClickHouse describe failed (404): Code: 47, e.displayText() = DB::Exception: Unknown identifier: true, "
            "e.what() = DB::Exception");
}

TEST_F(LspDebugTest, ADeadlineDuringEvaluationIsAProtocolErrorAndAnUnreachableServerALiveError) {
  // The answer is held back for 3 seconds while the server below gets a deadline of 300 ms, so the
  // deadline always comes first.
  FakeHttpServer slow({{200, "", 3000ms}});
  workspace_.Write("project.json", Json{{"db-url", slow.Url()}}.dump());
  DebugLspPipe lsp(workspace_.Path(), {{"VELKOR_LIMIT_DATABASE_TIMEOUT_MS", "300"}});
  const std::string id =
      lsp.Call("velkor/debugSession/start", {{"uri", ""}, {"displayName", "main.regional_revenue"}})["sessionId"];
  // Uses Answer because Call would discard the error member. A missed deadline fails the request
  // itself, unlike a failed connection or statement, which falls back to synthetic rows with a
  // liveError.
  EXPECT_EQ(
      lsp.Answer("velkor/debugSession/evaluate", {{"sessionId", id}})["error"].dump(),
      R"({"code":-32001,"message":"VELKOR_LIMIT_DATABASE_TIMEOUT: The database operation exceeded its configured deadline."})");

  int closedPort = 0;
  {
    // Borrows a port and releases it at the end of this scope, so nothing should be listening
    // there when the evaluation connects.
    FakeHttpServer closed({});
    closedPort = closed.Port();
  }
  // The language server keeps running, so this works only because the project settings are read
  // again for the evaluation. It also shows that the session outlives the earlier timeout.
  workspace_.Write("project.json", Json{{"db-url", "http://127.0.0.1:" + std::to_string(closedPort) + "/"}}.dump());
  const Json unreachable = lsp.Call("velkor/debugSession/evaluate", {{"sessionId", id}});
  EXPECT_EQ(unreachable["executionMode"], "synthetic");
  // rfind with position 0 tests for a prefix. The rest of the message holds the connection error's
  // details, which the test leaves open.
  EXPECT_EQ(unreachable["liveError"].get<std::string>().rfind("The ClickHouse server could not be reached: ", 0), 0u);
}

}  // namespace
}  // namespace velkor::testing::lsp_debug_session_tests
