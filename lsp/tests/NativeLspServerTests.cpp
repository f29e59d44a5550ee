/*
 * Runs JSON-RPC conversations through a server in memory and checks what comes back: the lifecycle
 * methods, who answers which message, the announced capabilities and the check of the workspace
 * root. Serve frames the message bodies into one input, lets LspHost run the connection until that
 * input ends and splits the output into JSON messages, so answers are matched by position.
 * Handlers must be registered before Serve, because the whole conversation happens inside that
 * call. The capability test sends nothing and asks the server for its initialize result directly.
 */
#include "lsp/NativeLspServer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "lsp/JsonRpcConnection.h"
#include "lsp/LspByteStream.h"
#include "lsp/LspHost.h"
#include "lsp/tests/LspTestFrames.h"
#include "support/PathContainmentException.h"
#include "tests/support/TestEnvironment.h"

namespace velkor::lsp {
namespace {

using Json = nlohmann::ordered_json;
using lsp::testing::Frame;
using lsp::testing::Messages;

// Only the root differs between the tests. The messages travel through a MemoryStream, so the
// address and port play no part in them.
LspOptions ServerOptionsFor(const std::string& root) { return LspOptions(false, "127.0.0.1", 2087, root, 24, std::nullopt); }

// Takes the server by reference so that a test can register handlers first and look at its state
// afterwards. The result holds only what was written, so a message that gets no answer leaves no
// gap and later answers move up.
std::vector<Json> Serve(NativeLspServer& server, const std::vector<std::string>& bodies) {
  std::string input;
  for (const std::string& body : bodies) input += Frame(body);
  MemoryStream stream(input);
  JsonRpcConnection connection(stream, stream, ResourceLimitPolicy::Defaults());
  LspHost::RunConnection(connection, server);
  return Messages(stream.Output());
}

TEST(NativeLspServerTest, InitializeShutdownAndNotifications) {
  velkor::testing::TempDirectory root;
  NativeLspServer server(ServerOptionsFor(root.Path().string()));
  // No handlers are registered in this test, so the capabilities are an empty object.
  const Json initialize = Json::parse(
      R"({"capabilities":{},"serverInfo":{"name":"velkor-clickhouse-native-lsp","version":"0.1"}})");
  // Six messages give five answers, because "initialized" is a notification and stays silent
  // despite its id 5. Method names are case-sensitive, so "Shutdown" is unknown. The initialize
  // sent after shutdown is answered as before, which shows that shutdown does not end the loop.
  const std::vector<Json> answers = Serve(
      server, {
                  R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"rootUri":"file:///elsewhere","capabilities":{"x":1}}})",
                  R"({"jsonrpc":"2.0","id":5,"method":"initialized","params":{}})",
                  R"({"jsonrpc":"2.0","method":"initialize"})",
                  R"({"jsonrpc":"2.0","id":2,"method":"shutdown"})",
                  R"({"jsonrpc":"2.0","id":3,"method":"Shutdown"})",
                  R"({"jsonrpc":"2.0","id":4,"method":"initialize"})",
              });
  ASSERT_EQ(answers.size(), 5u);
  EXPECT_EQ(answers[0], (Json{{"jsonrpc", "2.0"}, {"id", 1}, {"result", initialize}}));
  // A request without an id is still answered; a notification with one is not.
  EXPECT_EQ(answers[1], (Json{{"jsonrpc", "2.0"}, {"id", nullptr}, {"result", initialize}}));
  EXPECT_EQ(answers[2], Json::parse(R"({"jsonrpc":"2.0","id":2,"result":null})"));
  EXPECT_EQ(answers[3], Json::parse(R"({"jsonrpc":"2.0","id":3,"error":{"code":-32601,"message":"Unknown method: Shutdown"}})"));
  EXPECT_EQ(answers[4]["result"], initialize);
  EXPECT_EQ(server.WorkspaceRoot(), root.Path().lexically_normal().string());
}

TEST(NativeLspServerTest, CapabilitiesFollowTheServedMethodsInTheirAnnouncedOrder) {
  velkor::testing::TempDirectory root;
  NativeLspServer server(ServerOptionsFor(root.Path().string()));
  // The capabilities depend on which methods are registered and not on what the handlers do, so
  // empty ones are enough.
  const auto nothing = [](JsonRpcConnection&, const Json*, const Json&) {};
  const auto empty = [](const Json&) { return Json::array(); };
  // Registered out of order; two of the three synchronisation methods only.
  server.AddRequest("workspace/symbol", empty);
  server.AddRequestAnsweredByHandler("textDocument/hover", nothing);
  server.AddNotification("textDocument/didOpen", nothing);
  server.AddNotification("textDocument/didClose", nothing);
  server.AddRequest("textDocument/semanticTokens/full", empty);
  server.AddRequest("textDocument/completion", empty);
  // The members come in a fixed order: completion, hover, semantic tokens, workspace symbols,
  // although workspace/symbol was registered first. There is no textDocumentSync yet, because
  // didChange is still missing. The order of the token types matters to clients, since semantic
  // tokens refer to them by index.
  EXPECT_EQ(server.InitializeResult()["capabilities"].dump(),
            R"({"completionProvider":{"triggerCharacters":[".",">"]},"hoverProvider":true,)"
            R"("semanticTokensProvider":{"legend":{"tokenTypes":["keyword","namespace","type","class","function",)"
            R"("method","variable","parameter","property","extension","operator"],"tokenModifiers":[]},"full":true},)"
            R"("workspaceSymbolProvider":true})");
  // The third method completes the set, so the next result announces synchronisation, and as the
  // first member. The result follows the registrations made so far and is not fixed when the
  // server is built.
  server.AddNotification("textDocument/didChange", nothing);
  EXPECT_EQ(server.InitializeResult()["capabilities"].begin().key(), "textDocumentSync");
  EXPECT_EQ(server.InitializeResult()["capabilities"]["textDocumentSync"].dump(), R"({"openClose":true,"change":2})");
}

TEST(NativeLspServerTest, AnsweringRules) {
  velkor::testing::TempDirectory root;
  NativeLspServer server(ServerOptionsFor(root.Path().string()));
  std::vector<Json> notified;
  // The message carries id 1, yet the handler must get a null id, which leaves it nothing to
  // answer with by mistake.
  server.AddNotification("test/note", [&notified](JsonRpcConnection&, const Json* id, const Json& params) {
    EXPECT_EQ(id, nullptr);
    notified.push_back(params);
  });
  // The server adds no answer of its own for this kind of handler; with a second one per request
  // the comparison at the end would fail. A null id pointer is passed straight on and comes out as
  // "id":null.
  server.AddRequestAnsweredByHandler("test/self", [](JsonRpcConnection& connection, const Json* id, const Json&) {
    const Json result = "by handler";
    connection.Response(id, &result);
  });
  const std::vector<Json> answers = Serve(server, {
                                                      R"({"jsonrpc":"2.0","id":1,"method":"test/note","params":{"a":1}})",
                                                      R"({"jsonrpc":"2.0","method":"test/self"})",
                                                      R"({"jsonrpc":"2.0","id":"s","method":"test/self","params":[1]})",
                                                  });
  // Comparing with a list of one also checks that the handler ran exactly once.
  EXPECT_EQ(notified, std::vector<Json>{Json::parse(R"({"a":1})")});
  // The string id comes back as a string, and params given as an array reach the handler just as
  // an object would.
  const std::vector<Json> expected = {
      Json::parse(R"({"jsonrpc":"2.0","id":null,"result":"by handler"})"),
      Json::parse(R"({"jsonrpc":"2.0","id":"s","result":"by handler"})"),
  };
  EXPECT_EQ(answers, expected);
}

TEST(NativeLspServerTest, WorkspaceRootMustBeAnExistingDirectory) {
  velkor::testing::TempDirectory root;
  const std::filesystem::path file = root.Write("file.velkor", "");
  // One path exists but is a file, the other does not exist. Both must be refused with the same
  // text.
  for (const std::string& bad : {file.string(), (root.Path() / "missing").string()}) {
    // The catch is written out because the message is checked as well as the type. An exception of
    // another type is not caught here and fails the test.
    try {
      NativeLspServer server(ServerOptionsFor(bad));
      ADD_FAILURE() << bad;
    } catch (const PathContainmentException& failure) {
      EXPECT_STREQ(failure.what(), "The allowed path root must be an existing directory.");
    }
  }
  // Kept out of the loop because it expects another type of exception, raised for the argument
  // itself.
  EXPECT_THROW(NativeLspServer(ServerOptionsFor("")), ArgumentException);
}

}  // namespace
}  // namespace velkor::lsp
