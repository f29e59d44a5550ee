// Document and workspace symbols through the real language server over a
// pipe, with a workspace "src" folder on disk, and the server's answers to
// requests whose params or workspace files it cannot use.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/ProcessRunner.h"
#include "tests/support/TestEnvironment.h"
#include "tests/e2e/LspTestSupport.h"

namespace velkor::testing::lsp_symbol_tests {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// The query is taken as Json rather than a string so that tests can also send null, a number, an
// array or an object in its place.
std::string WorkspaceSymbol(int id, const Json& query) { return Request(id, "workspace/symbol", {{"query", query}}); }

// Each Session call starts a server process of its own, so documents opened in one call are gone
// in the next, while files written to workspace_ stay for the whole test.
class LspSymbolTest : public ::testing::Test {
 protected:
  // The answers to the body's requests by id (initialize and shutdown left
  // out), and the notifications other than diagnostics, in order.
  struct Answers {
    // Session stores what it reads under the integer id, including its own 0 and 999, so a body
    // should number its requests differently. A second answer with the same id would replace the
    // first.
    std::map<int, Json> byId;
    std::vector<Json> logs;
  };

  // The whole conversation is written before the server starts, so body must be complete framed
  // messages and cannot depend on an earlier answer. The environment is taken by value because it
  // is moved into the options.
  Answers Session(const std::string& body, std::map<std::string, std::string> environment = {}) const {
    ProcessOptions options;
    // The order matters: the protocol wants initialize first, and a server exits with code 0 on
    // exit only if shutdown came before it, which the exit code check relies on.
    options.Stdin = Request(0, "initialize", Json::object()) + body + Request(999, "shutdown", nullptr) +
                    Frame(Json{{"jsonrpc", "2.0"}, {"method", "exit"}});
    // The initialize request names no root folder, so the working directory is what leads the
    // server to the test's src folder.
    options.WorkingDirectory = workspace_.Path();
    options.Environment = std::move(environment);
    // emplace leaves an existing key alone, so a test that passes its own value for this variable
    // keeps it. It has to follow the move, which would otherwise overwrite the entry.
    options.Environment.emplace("VELKOR_LSP_WORKSPACE_ROOT", kUnsetVariable);
    options.Timeout = 120s;
    const ProcessResult result = RunProcess(Program("Velkor.ClickHouseNative.Lsp"), {}, options);
    // The server outlives every request below: it always reaches shutdown.
    EXPECT_EQ(result.ExitCode, 0) << result.Stderr;
    Answers answers;
    for (Json& message : Messages(result.Stdout)) {
      if (message.contains("id")) {
        // JSON-RPC answers with a null id when the request's id could not be read, and get<int>()
        // would throw on that.
        if (!message["id"].is_number_integer()) continue;
        const int id = message["id"].get<int>();
        // The id was copied out first because the move empties the message.
        answers.byId[id] = std::move(message);
      } else if (message["method"] != "textDocument/publishDiagnostics") {
        answers.logs.push_back(std::move(message));
      }
    }
    // Session returns a value, so GoogleTest's fatal ASSERT macros cannot be used here. After a
    // failure the test goes on, and at() throws for an answer that never came.
    EXPECT_EQ(answers.byId.count(999), 1u) << "the server did not answer shutdown";
    return answers;
  }

  // The path is pasted in without percent-encoding, so relative should hold only characters that
  // may stand unescaped in a URI.
  std::string Uri(const std::string& relative) const { return "file://" + (workspace_.Path() / relative).string(); }

  // name@uri-relative-to-workspace for each workspace symbol.
  std::vector<std::string> Names(const Json& answer) const {
    std::vector<std::string> names;
    // The closing slash keeps a sibling folder whose name merely begins like the workspace's from
    // being cut.
    const std::string prefix = "file://" + workspace_.Path().string() + "/";
    // The answer must hold a result: operator[] on a const Json does not add a missing key, it
    // requires the key to be there. A null result gives an empty list.
    for (const Json& symbol : answer["result"]) {
      std::string uri = symbol["location"]["uri"].get<std::string>();
      if (uri.rfind(prefix, 0) == 0) uri = uri.substr(prefix.size());
      names.push_back(symbol["name"].get<std::string>() + "@" + uri);
    }
    return names;
  }

  TempDirectory workspace_;
};

using Strings = std::vector<std::string>;

TEST_F(LspSymbolTest, DocumentOutlineListsDeclarationsWithKindsAndDetails) {
  // No such file exists in the workspace, so the outline has to come from the text sent with
  // didOpen.
  const std::string uri = "file:///w/a.velkor";
  const Answers answers = Session(
      Open(uri, "table t [id: UInt64]\nview v = t.select(id)\ntype U = [id: UInt64] ++ [n: String]\n"
                "extension [id: UInt64] {\n  column twice = id * 2\n}\n") +
      Request(1, "textDocument/documentSymbol", {{"textDocument", {{"uri", uri}}}}) +
      Request(2, "textDocument/documentSymbol", {{"textDocument", {{"uri", "file:///w/not-open.velkor"}}}}));
  // Kinds 5 and 7 are Class and Property in the protocol. The extension has no entry of its own,
  // only its column does: twice begins at character 2, its name at 2 + 7 = 9, and the declaration
  // ends at 23.
  const Json expected = Json::array({
      {{"name", "t"}, {"kind", 5}, {"range", Range(0, 0, 0, 20)}, {"selectionRange", Range(0, 6, 0, 7)}},
      {{"name", "v"}, {"kind", 5}, {"range", Range(1, 0, 1, 21)}, {"selectionRange", Range(1, 5, 1, 6)}},
      {{"name", "U"},
       {"kind", 5},
       {"range", Range(2, 0, 2, 36)},
       {"selectionRange", Range(2, 5, 2, 6)},
       {"detail", "=> [id: UInt64] ++ [n: String]"}},
      {{"name", "twice"},
       {"kind", 7},
       {"range", Range(4, 2, 4, 23)},
       {"selectionRange", Range(4, 9, 4, 14)},
       {"detail", "[id: UInt64] ++ [twice: UInt64]"}},
  });
  // ordered_json keeps insertion order, so comparing dumps checks the order of the members as well
  // as their values.
  EXPECT_EQ(answers.byId.at(1)["result"].dump(), expected.dump());
  EXPECT_EQ(answers.byId.at(2)["result"].dump(), "[]");
}

TEST_F(LspSymbolTest, WorkspaceSearchCoversOpenDocumentsAndSourceFilesInWalkOrder) {
  // b is written before a, so a listing in creation order would fail the expectations below.
  workspace_.Write("src/b.velkor", "table Users [id: UInt64]\n");
  workspace_.Write("src/a.velkor", "type user_row = [id: UInt64]\nview other = Users.select(id)\n");
  workspace_.Write("src/nested/c.velkor", "view busy_users = Users.select(id)\n");
  workspace_.Write("src/open.velkor", "table stale_user [id: UInt64]\n");
  workspace_.Write("src/notes.txt", "table not_language [id: UInt64]\n");
  workspace_.Write("outside/x.velkor", "table outside_user [id: UInt64]\n");
  // This must equal the URI the server forms for the file on disk, otherwise stale_user would be
  // listed beside fresh_USER.
  const std::string openUri = Uri("src/open.velkor");
  const Answers answers =
      Session(Open(openUri, "table fresh_USER [id: UInt64]\n") + Open("file:///elsewhere/e.velkor", "table e [x: Int8]\n") +
              WorkspaceSymbol(1, "US") + WorkspaceSymbol(2, "") + WorkspaceSymbol(3, nullptr) +
              Request(4, "workspace/symbol", Json::object()));
  // Open documents first (URI order), the open text instead of the disk's,
  // then the walk: a folder's files in name order before its subfolders.
  EXPECT_EQ(Names(answers.byId.at(1)),
            (Strings{"fresh_USER@src/open.velkor", "user_row@src/a.velkor", "Users@src/b.velkor",
                     "busy_users@src/nested/c.velkor"}));
  // An empty query, a null one and a missing one must all give this full list. Neither notes.txt
  // nor the file outside src contributes to it.
  const Strings everything{"e@file:///elsewhere/e.velkor",   "fresh_USER@src/open.velkor",
                           "user_row@src/a.velkor",          "other@src/a.velkor",
                           "Users@src/b.velkor",             "busy_users@src/nested/c.velkor"};
  EXPECT_EQ(Names(answers.byId.at(2)), everything);
  EXPECT_EQ(Names(answers.byId.at(3)), everything);
  EXPECT_EQ(Names(answers.byId.at(4)), everything);
  // A symbol is its outline entry followed by its location.
  EXPECT_EQ(answers.byId.at(1)["result"][1].dump(),
            (Json{{"name", "user_row"},
                  {"kind", 5},
                  {"range", Range(0, 0, 0, 28)},
                  {"selectionRange", Range(0, 5, 0, 13)},
                  {"detail", "=> [id: UInt64]"},
                  {"location", {{"uri", Uri("src/a.velkor")}, {"range", Range(0, 0, 0, 28)}}}})
                .dump());
}

TEST_F(LspSymbolTest, SourceFilesTheServerCannotUseArePassedOver) {
  workspace_.Write("src/a.velkor", "table good_one [id: UInt64]\n");
  // Not UTF-8: read with replacement characters, not refused.
  workspace_.Write("src/b.velkor", "table good_two [id: UInt64]\n-- \xFF\xFE\n");
  // Over the document limit below.
  workspace_.Write("src/big.velkor", "table too_big [id: UInt64]\n" + std::string(400, ' ') + "\n");
  // Opening a pipe for reading blocks until a writer appears, so a server that tried to read this
  // one would hang until the timeout.
  ASSERT_EQ(::mkfifo((workspace_.Path() / "src/pipe.velkor").c_str(), 0600), 0);
  fs::create_symlink(workspace_.Path() / "src/missing-target.velkor", workspace_.Path() / "src/dangling.velkor");
  // This folder is inside the workspace but outside src, so its table could be reached only
  // through the two links below.
  workspace_.Write("elsewhere/leak.velkor", "table leaked [id: UInt64]\n");
  fs::create_symlink(workspace_.Path() / "elsewhere/leak.velkor", workspace_.Path() / "src/leak.velkor");
  fs::create_symlink(workspace_.Path() / "elsewhere", workspace_.Path() / "src/linked-folder");
  // A folder where the project file would be.
  fs::create_directories(workspace_.Path() / "project.json");
  // With a limit of 256 bytes, big.velkor is too large at 27 + 400 + 1 = 428 bytes, while
  // b.velkor, at 34, still fits.
  const Answers answers = Session(WorkspaceSymbol(1, "") + WorkspaceSymbol(2, "good"),
                                  {{"VELKOR_LIMIT_DOCUMENT_BYTES", "256"}});
  EXPECT_EQ(Names(answers.byId.at(1)), (Strings{"good_one@src/a.velkor", "good_two@src/b.velkor"}))
      << answers.byId.at(1).dump();
  EXPECT_EQ(Names(answers.byId.at(2)), (Strings{"good_one@src/a.velkor", "good_two@src/b.velkor"}));
}

TEST_F(LspSymbolTest, SourceFolderLinkedOutsideTheWorkspaceIsNotSearched) {
  TempDirectory outside;
  outside.Write("x.velkor", "table outside_table [id: UInt64]\n");
  // The link takes the name src itself, so nothing may be written under src before it.
  fs::create_symlink(outside.Path(), workspace_.Path() / "src");
  const Answers answers =
      Session(Open("file:///w/a.velkor", "table inside_table [id: UInt64]\n") + WorkspaceSymbol(1, "table") +
              Request(2, "textDocument/documentSymbol", {{"textDocument", {{"uri", "file:///w/a.velkor"}}}}));
  // The query matches outside_table too, so its absence shows that the linked folder was not
  // searched, not that the filter dropped it.
  EXPECT_EQ(Names(answers.byId.at(1)), (Strings{"inside_table@file:///w/a.velkor"}));
  EXPECT_EQ(answers.byId.at(2)["result"].size(), 1u);
}

TEST_F(LspSymbolTest, WorkspaceLimitsBoundTheSearch) {
  for (int i = 0; i < 4; ++i)
    workspace_.Write("src/f" + std::to_string(i) + ".velkor",
                     "table t" + std::to_string(i) + "a [id: UInt64]\ntable t" + std::to_string(i) + "b [id: UInt64]\n");
  const std::string body = WorkspaceSymbol(1, "") + WorkspaceSymbol(2, "1");
  // Four files against a limit of three: the request fails as a whole instead of answering from
  // the first three.
  const Answers files = Session(body, {{"VELKOR_LIMIT_WORKSPACE_FILES", "3"}});
  // This is fatal because the next lines index into error, which must exist in a const Json.
  ASSERT_TRUE(files.byId.at(1).contains("error")) << files.byId.at(1).dump();
  EXPECT_EQ(files.byId.at(1)["error"]["code"], -32001);
  EXPECT_EQ(files.byId.at(1)["error"]["message"].get<std::string>().rfind("VELKOR_LIMIT_WORKSPACE_FILES: ", 0), 0u);
  // Only one file holds matches for "1", yet the request fails too: the limit counts the files,
  // not the matches.
  EXPECT_TRUE(files.byId.at(2).contains("error"));

  const Answers items = Session(body, {{"VELKOR_LIMIT_RESULT_ITEMS", "3"}, {"VELKOR_LIMIT_PREVIEW_ROWS", "3"}});
  // Too many items is not an error: of the eight tables the first three in walk order are
  // returned.
  EXPECT_EQ(Names(items.byId.at(1)), (Strings{"t0a@src/f0.velkor", "t0b@src/f0.velkor", "t1a@src/f1.velkor"}));
  // The filter runs before the item limit. t1a and t1b are third and fourth in the full list, so
  // cutting to three first would lose t1b.
  EXPECT_EQ(Names(items.byId.at(2)), (Strings{"t1a@src/f1.velkor", "t1b@src/f1.velkor"}));
}

// Params of the wrong kind are the client's mistake: an error or an empty
// answer for that request, and the server goes on.
TEST_F(LspSymbolTest, ParamsOfTheWrongKindAreAnsweredAndTheServerGoesOn) {
  const std::string uri = "file:///w/a.velkor";
  const Answers answers = Session(
      Open(uri, "table t [id: UInt64]\n") + WorkspaceSymbol(1, 5) + WorkspaceSymbol(2, Json::array({"t"})) +
      WorkspaceSymbol(3, Json{{"q", "t"}}) + Request(4, "workspace/symbol", Json::array({"t"})) +
      Request(5, "textDocument/documentSymbol", {{"textDocument", "file:///w/a.velkor"}}) +
      Request(6, "textDocument/documentSymbol", {{"textDocument", {{"uri", 7}}}}) +
      Request(7, "textDocument/hover", {{"textDocument", {{"uri", uri}}}, {"position", "0:6"}}) +
      Request(8, "textDocument/hover",
              {{"textDocument", {{"uri", uri}}}, {"position", {{"line", "0"}, {"character", true}}}}) +
      Request(9, "textDocument/signatureHelp", {{"textDocument", {{"uri", uri}}}, {"position", Json::array({0, 1})}}) +
      Request(10, "textDocument/hover", {{"textDocument", Json::array()}, {"position", {{"line", 0}, {"character", 6}}}}) +
      WorkspaceSymbol(11, "t"));
  // A number, an array and an object are refused, unlike the null query of the earlier test, which
  // counts as empty.
  for (int id : {1, 2, 3}) {
    ASSERT_TRUE(answers.byId.at(id).contains("error")) << answers.byId.at(id).dump();
    EXPECT_EQ(answers.byId.at(id)["error"].dump(),
              R"({"code":-32602,"message":"Invalid params: query must be a string."})");
  }
  // Params that are not an object count as none: an empty query.
  EXPECT_EQ(Names(answers.byId.at(4)), (Strings{"t@file:///w/a.velkor"}));
  // A textDocument that is a string, or a uri that is a number, names no open document, so the
  // outline is empty, as for one not open.
  EXPECT_EQ(answers.byId.at(5)["result"].dump(), "[]");
  EXPECT_EQ(answers.byId.at(6)["result"].dump(), "[]");
  // A position that is not an object (or of members that are not numbers)
  // reads as the start of the text: on the keyword table, with nothing to show.
  EXPECT_EQ(answers.byId.at(7)["result"].dump(), "null");
  EXPECT_EQ(answers.byId.at(8)["result"].dump(), "null");
  EXPECT_EQ(answers.byId.at(9)["result"].dump(), R"({"signatures":[],"activeSignature":0,"activeParameter":0})");
  // Character 6 is on the name t, so here the null comes from the unusable textDocument and not
  // from the position.
  EXPECT_EQ(answers.byId.at(10)["result"].dump(), "null");
  // The last request shows that the server still answers after the bad ones and that the open
  // document is intact.
  EXPECT_EQ(Names(answers.byId.at(11)), (Strings{"t@file:///w/a.velkor"}));
}

}  // namespace
}  // namespace velkor::testing::lsp_symbol_tests
