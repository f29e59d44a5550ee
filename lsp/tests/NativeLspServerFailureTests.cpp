// A failure inside one handler fails that message only: the dispatcher turns
// it into an error answer (or a logged message for a notification) and the
// connection reads on; only a broken stream still ends it.
#include <gtest/gtest.h>

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "lsp/JsonRpcConnection.h"
#include "lsp/LspByteStream.h"
#include "lsp/LspConnectionException.h"
#include "lsp/LspHost.h"
#include "lsp/NativeLspServer.h"
#include "lsp/tests/LspTestFrames.h"
#include "support/PathContainmentException.h"
#include "syntax/Exceptions.h"
#include "tests/support/TestEnvironment.h"

namespace velkor::lsp {
namespace {

using Json = nlohmann::ordered_json;
using lsp::testing::Frame;
using lsp::testing::Messages;

// Pastes the method and params into the body as they are, so params must already be valid JSON
// text and the method must need no escaping.
std::string Request(int id, const std::string& method, const std::string& params = "{}") {
  return Frame(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":")" + method + R"(","params":)" +
               params + "}");
}

// All messages are queued up front and served in one run. The sixth is a notification, so its
// logged message sits at index 5 among the answers and request 6 follows at index 6.
TEST(NativeLspServerFailureTest, HandlerFailuresAreAnsweredAndTheConnectionGoesOn) {
  velkor::testing::TempDirectory root;
  NativeLspServer server(LspOptions(false, "127.0.0.1", 2087, root.Path().string(), 24, std::nullopt));
  // This handler fails in two ways that nlohmann reports with different exceptions: a number read
  // as a string, and a missing member. Both count as the client's mistake and give -32602.
  server.AddRequest("test/stringMember", [](const Json& params) { return Json(params.at("q").get<std::string>()); });
  server.AddRequest("test/io", [](const Json&) -> Json { throw IoException("Could not read 'src/a.velkor'."); });
  server.AddRequest("test/outside", [](const Json&) -> Json {
    throw PathContainmentException(PathContainmentFailure::OutsideRoot, "The path leaves the root.");
  });
  // Such a handler is expected to write its own answer. This one throws before it does, since
  // index 3 lies outside a list of one item, so the dispatcher has to answer and must still know
  // id 5.
  server.AddRequestAnsweredByHandler("test/ownAnswer", [](JsonRpcConnection&, const Json*, const Json& params) {
    params.at("items").at(3);
  });
  // A notification has no id to answer to, so its failure can only reach the client as a
  // window/logMessage.
  server.AddNotification("test/notify", [](JsonRpcConnection&, const Json*, const Json&) {
    throw std::runtime_error("broken notification");
  });
  std::string input = Request(1, "test/stringMember", R"({"q":5})") + Request(2, "test/stringMember") +
                      Request(3, "test/io") + Request(4, "test/outside") +
                      Request(5, "test/ownAnswer", R"({"items":[1]})") +
                      Frame(R"({"jsonrpc":"2.0","method":"test/notify","params":{}})") +
                      Request(6, "test/stringMember", R"({"q":"fine"})");
  // One stream serves as both ends: the connection reads the queued requests from it and writes
  // the answers to its output. The run returns once the input is used up.
  MemoryStream stream(input);
  JsonRpcConnection connection(stream, stream, ResourceLimitPolicy::Defaults());
  LspHost::RunConnection(connection, server);
  const std::vector<Json> answers = Messages(stream.Output());
  // The lambdas below index into the answers, so a wrong count has to stop the test here; the raw
  // output is printed to show what did arrive.
  ASSERT_EQ(answers.size(), 7u) << stream.Output();
  const auto code = [&](std::size_t i) { return answers[i]["error"]["code"].get<int>(); };
  const auto message = [&](std::size_t i) { return answers[i]["error"]["message"].get<std::string>(); };
  EXPECT_EQ(code(0), -32602);
  EXPECT_EQ(message(0).rfind("Invalid params: ", 0), 0u) << message(0);
  EXPECT_EQ(code(1), -32602);
  // An exception from the server's side, as opposed to bad params, gives -32603 and passes its
  // text on behind "Internal error: ".
  EXPECT_EQ(answers[2].dump(),
            R"({"jsonrpc":"2.0","id":3,"error":{"code":-32603,"message":"Internal error: Could not read 'src/a.velkor'."}})");
  EXPECT_EQ(code(3), -32603);
  EXPECT_EQ(answers[4]["id"], 5);
  EXPECT_EQ(code(4), -32602);
  EXPECT_EQ(answers[5].dump(),
            R"({"jsonrpc":"2.0","method":"window/logMessage","params":{"type":1,"message":"Internal error: broken notification"}})");
  // The same handler that failed twice now succeeds, on the same connection.
  EXPECT_EQ(answers[6].dump(), R"({"jsonrpc":"2.0","id":6,"result":"fine"})");
}

TEST(NativeLspServerFailureTest, ABrokenStreamStillEndsTheConnection) {
  velkor::testing::TempDirectory root;
  NativeLspServer server(LspOptions(false, "127.0.0.1", 2087, root.Path().string(), 24, std::nullopt));
  // The handler throws the exception type that stands for a lost client, so this one must not be
  // turned into an error answer like the failures above.
  server.AddRequest("test/gone", [](const Json&) -> Json { throw LspStreamException("The client went away."); });
  MemoryStream stream(Request(1, "test/gone") + Request(2, "shutdown"));
  JsonRpcConnection connection(stream, stream, ResourceLimitPolicy::Defaults());
  // The exception leaves RunConnection, so the shutdown request queued behind it is not served.
  EXPECT_THROW(LspHost::RunConnection(connection, server), LspStreamException);
  EXPECT_EQ(stream.Output(), "");
}

}  // namespace
}  // namespace velkor::lsp
