/*
 * Runs the host's message loop over in-memory streams and compares all it writes with the expected
 * JSON-RPC messages. RunTranscript frames the given bodies, lets the loop read them from the same
 * MemoryStream it writes to, and collects the answers. RecordingHandler takes the place of the
 * language features: it notes each method, runs a hook that may throw, and then answers. The tests
 * separate failures inside one message, after which serving goes on, from read failures, which end
 * the connection. A randomized test damages the input bytes, and the last test checks which
 * address texts count as loopback.
 */
#include "lsp/LspHost.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <thread>

#include <nlohmann/json.hpp>

#include "lsp/ILspMessageHandler.h"
#include "lsp/JsonRpcConnection.h"
#include "lsp/JsonRpcProtocolException.h"
#include "lsp/LspByteStream.h"
#include "lsp/tests/LspTestFrames.h"
#include "lsp/LspConnectionException.h"
#include "tests/support/TestEnvironment.h"
#include "support/ResourceLimitException.h"

namespace velkor::lsp {
namespace {

using Json = nlohmann::ordered_json;
using testing::Frame;
using testing::Messages;

// Knows "known/request" (answered with the params it saw) and
// "known/notification"; other behaviour is set per test.
class RecordingHandler final : public ILspMessageHandler {
 public:
  // Runs after the method is recorded and before an answer is written, so a throwing hook leaves
  // its message without a result.
  std::function<void()> during;
  // Methods in order of arrival. The list is not cleared between runs, so a test that reuses one
  // handler sees the entries of earlier runs too.
  std::vector<std::optional<std::string>> seen;

  // Returning false tells the loop that the method is unknown. The loop then writes the error
  // itself, and only for a message with an id.
  bool Handle(JsonRpcConnection& connection, const std::optional<std::string>& method, const Json* id,
              const Json& params) override {
    // Must come before the hook, because hooks read seen.back() to learn which message they are
    // in.
    seen.push_back(method);
    if (during) during();
    if (method == "known/request") {
      // Sends the params back as the result, which lets a test see what the loop handed over:
      // absent params and the array [1,2] both arrive as an empty object.
      connection.Response(id, &params);
      return true;
    }
    return method == "known/notification";
  }
};

struct Transcript {
  bool exitRequested = false;
  std::vector<Json> messages;
  std::size_t consumed = 0;
};

// The bodies get a correct length header from Frame, while the suffix is appended as it is. Input
// with broken headers therefore has to come in through the suffix.
Transcript RunTranscript(const std::vector<std::string>& bodies, RecordingHandler& handler, std::string suffix = {},
                  const ResourceLimitPolicy& policy = ResourceLimitPolicy::Defaults()) {
  std::string input;
  for (const std::string& body : bodies) input += Frame(body);
  input += suffix;
  MemoryStream stream(input);
  JsonRpcConnection connection(stream, stream, policy);
  Transcript run;
  // The result tells an "exit" message (true) from the plain end of the input (false).
  run.exitRequested = LspHost::RunConnection(connection, handler);
  run.messages = Messages(stream.Output());
  run.consumed = stream.Position();
  return run;
}

Json Parse(const char* text) { return Json::parse(text); }

// The request behind "exit" must neither be answered nor reach the handler, which is why seen
// stays empty. An "exit" that carries an id gets no answer either.
TEST(LspHostTest, ExitEndsTheConnectionWithoutAnswer) {
  RecordingHandler handler;
  const Transcript first = RunTranscript({R"({"jsonrpc":"2.0","method":"exit"})", R"({"jsonrpc":"2.0","id":1,"method":"x"})"},
                                  handler);
  EXPECT_TRUE(first.exitRequested);
  EXPECT_TRUE(first.messages.empty());
  EXPECT_TRUE(handler.seen.empty());
  const Transcript withId = RunTranscript({R"({"jsonrpc":"2.0","id":5,"method":"exit"})"}, handler);
  EXPECT_TRUE(withId.exitRequested);
  EXPECT_TRUE(withId.messages.empty());
  // The end of input is not an exit.
  EXPECT_FALSE(RunTranscript({R"({"jsonrpc":"2.0","method":"known/notification"})"}, handler).exitRequested);
}

TEST(LspHostTest, AnswersOfTheLoop) {
  RecordingHandler handler;
  const Transcript run = RunTranscript(
      {
          R"({"jsonrpc":"2.0","id":1,"method":"shutdown"})",
          R"({"jsonrpc":"2.0","id":2,"method":"known/request","params":[1,2]})",
          R"({"jsonrpc":"2.0","method":"$/cancelRequest","params":{"id":2}})",
          R"({"jsonrpc":"2.0","id":3,"method":"$/cancelRequest"})",
          R"({"jsonrpc":"2.0","id":"four"})",
          R"({"jsonrpc":"2.0","id":null,"method":"unknown/one"})",
          R"({"jsonrpc":"2.0","method":"unknown/two"})",
          R"({"jsonrpc":"2.0","id":6,"method":"Known/Request"})",
          R"({"jsonrpc":"2.0","id":7,"method":"known/request","params":{"k":[true]}})",
      },
      handler);
  // Nine messages give six answers. The two notifications and the request with a null id stay
  // silent, even for an unknown method. The message without a method is answered with an empty
  // name, and Known/Request fails because method names are case-sensitive.
  const std::vector<Json> expected = {
      Parse(R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"Unknown method: shutdown"}})"),
      Parse(R"({"jsonrpc":"2.0","id":2,"result":{}})"),
      Parse(R"({"jsonrpc":"2.0","id":3,"error":{"code":-32601,"message":"Unknown method: $/cancelRequest"}})"),
      Parse(R"({"jsonrpc":"2.0","id":"four","error":{"code":-32601,"message":"Unknown method: "}})"),
      Parse(R"({"jsonrpc":"2.0","id":6,"error":{"code":-32601,"message":"Unknown method: Known/Request"}})"),
      Parse(R"({"jsonrpc":"2.0","id":7,"result":{"k":[true]}})"),
  };
  EXPECT_EQ(run.messages, expected);
  EXPECT_FALSE(run.exitRequested);
}

TEST(LspHostTest, MalformedRequestsAreAnsweredAndServingGoesOn) {
  RecordingHandler handler;
  // Throws three kinds of failure, chosen by method name: the protocol's own exception and two
  // from the JSON library. Other methods pass through and are answered as usual.
  handler.during = [&handler] {
    if (handler.seen.back() == "bad/params") {
      throw JsonRpcProtocolException(JsonRpcProtocolException::kInvalidParams, "Invalid params: query must be a string.");
    }
    // Reading the number 1 as a string makes the library throw its type error, as a handler would
    // on a param of the wrong kind.
    if (handler.seen.back() == "bad/kind") Json(1).get<std::string>();
    // Asking an empty object for a member with at() makes the library throw its out-of-range
    // error, as for a missing param.
    if (handler.seen.back() == "bad/member") Json::object().at("textDocument");
  };
  const Transcript run = RunTranscript(
      {
          R"({"jsonrpc":"2.0","id":1,"method":42})",
          R"({"jsonrpc":"2.0","method":{"a":1}})",
          R"({"jsonrpc":"2.0","id":2,"method":"bad/params"})",
          R"({"jsonrpc":"2.0","method":"bad/params"})",
          R"({"jsonrpc":"2.0","id":4,"method":"bad/kind"})",
          R"({"jsonrpc":"2.0","id":5,"method":"bad/member"})",
          R"({"jsonrpc":"2.0","id":3,"method":"known/request"})",
      },
      handler);
  // A method that is not a string is answered even without an id, using a null one. Bad params in
  // a notification become a window/logMessage instead, since there is no request to answer. The
  // library's own wording goes into the message, so these texts depend on it.
  const std::vector<Json> expected = {
      Parse(R"({"jsonrpc":"2.0","id":1,"error":{"code":-32600,"message":"Invalid request: the method member must be a string."}})"),
      Parse(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid request: the method member must be a string."}})"),
      Parse(R"({"jsonrpc":"2.0","id":2,"error":{"code":-32602,"message":"Invalid params: query must be a string."}})"),
      Parse(R"({"jsonrpc":"2.0","method":"window/logMessage","params":{"type":1,"message":"Invalid params: query must be a string."}})"),
      Parse(R"({"jsonrpc":"2.0","id":4,"error":{"code":-32602,"message":"Invalid params: [json.exception.type_error.302] type must be string, but is number"}})"),
      Parse(R"({"jsonrpc":"2.0","id":5,"error":{"code":-32602,"message":"Invalid params: [json.exception.out_of_range.403] key 'textDocument' not found"}})"),
      Parse(R"({"jsonrpc":"2.0","id":3,"result":{}})"),
  };
  EXPECT_EQ(run.messages, expected);
}

TEST(LspHostTest, ReadFailuresAnswerOnceWithNullIdAndEndTheConnection) {
  // A valid request placed behind each broken message. It must stay unread, because after a read
  // failure the loop can no longer tell where the next message starts.
  const std::string later = Frame(R"({"jsonrpc":"2.0","id":9,"method":"known/request"})");
  // Each input breaks one rule: 20000 header bytes against 16384, a body length of 9999999 against
  // 8388608, 65 nested arrays against 64, a length written as 1e3, and a body without its closing
  // brace. The last one does contain an id, but it is still answered with null, as the body never
  // parsed.
  const std::vector<std::pair<std::string, Json>> cases = {
      {std::string("X: ") + std::string(20000, 'h') + "\r\n\r\n{}",
       Parse(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32001,"message":"VELKOR_LIMIT_PROTOCOL_HEADER_BYTES: JSON-RPC headers exceed 16384 bytes."}})")},
      {"Content-Length: 9999999\r\n\r\n",
       Parse(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32001,"message":"VELKOR_LIMIT_PROTOCOL_MESSAGE_BYTES: JSON-RPC body is 9999999 bytes; the limit is 8388608 bytes."}})")},
      {Frame(std::string(65, '[') + std::string(65, ']')),
       Parse(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32001,"message":"VELKOR_LIMIT_JSON_DEPTH: JSON nesting exceeds the limit of 64."}})")},
      {"Content-Length: 1e3\r\n\r\n",
       Parse(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error: the Content-Length header is not a decimal number."}})")},
      {Frame(R"({"jsonrpc":"2.0","id":1,"method":"known/request")"),
       Parse(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error: the message body is not valid JSON."}})")},
  };
  for (const auto& [input, expected] : cases) {
    // Cut to 60 characters, because the first input is more than 20000 bytes long.
    SCOPED_TRACE(input.substr(0, 60));
    RecordingHandler handler;
    // The inputs already carry their own headers, so they go in as the suffix and the list of
    // bodies stays empty.
    const Transcript run = RunTranscript({}, handler, input + later);
    EXPECT_FALSE(run.exitRequested);
    ASSERT_EQ(run.messages.size(), 1u);
    EXPECT_EQ(run.messages[0], expected);
    EXPECT_TRUE(handler.seen.empty());
  }
}

// The hook throws before the handler answers, so each message yields one output: an error for the
// request and a log message for the notification. Two entries in seen show that the loop went on
// after the first limit.
TEST(LspHostTest, ResourceLimitsWhileHandling) {
  RecordingHandler handler;
  handler.during = [] {
    throw ResourceLimitException(ResourceLimitFailure::ResultItemCountExceeded, "Too many items.");
  };
  const Transcript run = RunTranscript({R"({"jsonrpc":"2.0","id":"r","method":"known/request"})",
                                 R"({"jsonrpc":"2.0","method":"known/notification"})"},
                                handler);
  const std::vector<Json> expected = {
      Parse(R"({"jsonrpc":"2.0","id":"r","error":{"code":-32001,"message":"VELKOR_LIMIT_RESULT_ITEMS: Too many items."}})"),
      Parse(R"({"jsonrpc":"2.0","method":"window/logMessage","params":{"type":1,"message":"VELKOR_LIMIT_RESULT_ITEMS: Too many items."}})"),
  };
  EXPECT_EQ(run.messages, expected);
  EXPECT_EQ(handler.seen.size(), 2u);
}

TEST(LspHostTest, DeadlinePassedAfterTheAnswerStillFailsTheMessage) {
  // Sets the one variable this test needs and leaves the others unset.
  const ResourceLimitPolicy policy = ResourceLimitPolicy::FromEnvironment([](std::string_view name) {
    return name == "VELKOR_LIMIT_OPERATION_TIMEOUT_MS" ? std::optional<std::string>("200") : std::nullopt;
  });
  // The handler answers first and only then runs past the deadline (wide
  // margins: a loaded machine must not reach the deadline before the answer).
  class LateHandler final : public ILspMessageHandler {
   public:
    bool Handle(JsonRpcConnection& connection, const std::optional<std::string>&, const Json* id,
                const Json&) override {
      connection.Response(id, nullptr);
      // Sleeps 500 ms against a deadline of 200 ms, so the check after the handler returns finds
      // the time used up.
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      return true;
    }
  } handler;
  MemoryStream stream(Frame(R"({"jsonrpc":"2.0","id":1,"method":"slow"})"));
  JsonRpcConnection connection(stream, stream, policy);
  LspHost::RunConnection(connection, handler);
  // The result is already written and cannot be taken back, so the same id is answered twice:
  // first with null, then with the timeout error.
  const std::vector<Json> expected = {
      Parse(R"({"jsonrpc":"2.0","id":1,"result":null})"),
      Parse(R"({"jsonrpc":"2.0","id":1,"error":{"code":-32001,"message":"VELKOR_LIMIT_OPERATION_TIMEOUT: The operation exceeded its configured deadline."}})"),
  };
  EXPECT_EQ(Messages(stream.Output()), expected);
}

// Damaged transcripts (bytes flipped, dropped or repeated, lengths changed)
// never crash the loop: every run ends with the end of input, "exit", or the
// one framing failure that is allowed to escape.
TEST(LspHostTest, DamagedInputNeverEscapesAsAnythingElse) {
  // The seed goes into the failure trace, so a failing sequence can be run again.
  const std::uint32_t seed = velkor::testing::TestSeed(0x15b0u);
  SCOPED_TRACE(velkor::testing::SeedTrace(seed));
  std::mt19937 random(seed);
  const std::string clean =
      Frame(R"({"jsonrpc":"2.0","id":1,"method":"known/request","params":{"a":[1,{"b":"\"x\""}]}})") +
      "Content-Type: application/vscode-jsonrpc\r\n" +
      Frame(R"({"jsonrpc":"2.0","method":"known/notification"})") +
      Frame(R"({"jsonrpc":"2.0","id":"2","method":"unknown","params":[[[[]]]]})") +
      Frame(R"({"jsonrpc":"2.0","method":"exit"})");
  // Low limits let inputs this short reach the limit failures as well.
  const ResourceLimitPolicy policy = ResourceLimitPolicy::FromEnvironment([](std::string_view name) {
    if (name == "VELKOR_LIMIT_PROTOCOL_HEADER_BYTES") return std::optional<std::string>("64");
    if (name == "VELKOR_LIMIT_JSON_DEPTH") return std::optional<std::string>("3");
    return std::optional<std::string>();
  });
  // Mostly characters that mean something to the header or the JSON parser, plus two bytes that
  // are not valid UTF-8 on their own.
  const std::string alphabet = "{}[]\":,\\\r\n0123456789Content-Length: \xff\x80";
  for (int round = 0; round < 3000; ++round) {
    std::string input = clean;
    const int edits = 1 + static_cast<int>(random() % 4);
    // One to four edits. An erase can leave the input empty, and then the remainder by its size
    // below would divide by zero.
    for (int e = 0; e < edits && !input.empty(); ++e) {
      const std::size_t at = random() % input.size();
      switch (random() % 4) {
        case 0: input[at] = alphabet[random() % alphabet.size()]; break;
        case 1: input.erase(at, 1 + random() % 8); break;
        // Repeats up to 16 bytes in place, which can double a header or a bracket.
        case 2: input.insert(at, input.substr(at, 1 + random() % 16)); break;
        // Inserts decimal digits. Inside a Content-Length value they change the announced length.
        default: input.insert(at, std::to_string(random())); break;
      }
    }
    SCOPED_TRACE(input);
    RecordingHandler handler;
    MemoryStream stream(input);
    JsonRpcConnection connection(stream, stream, policy);
    // Only the framing exception is caught. Anything else leaves the test body, and the test
    // framework reports it as a failure.
    try {
      LspHost::RunConnection(connection, handler);
    } catch (const JsonRpcFramingException&) {
      // A missing or negative length: the host decides what it ends.
    }
    // Whatever was written is well-framed JSON-RPC.
    for (const Json& message : Messages(stream.Output())) EXPECT_EQ(message["jsonrpc"], "2.0");
    // Stops at the first failing round, so the report shows one input instead of thousands.
    if (::testing::Test::HasFailure()) break;
  }
}

TEST(LspHostTest, LoopbackAddresses) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"127.0.0.1", true},  {"127.1.2.3", true},        {"::1", true},        {"::ffff:127.0.0.1", true},
      {"0.0.0.0", false},   {"::", false},              {"10.0.0.1", false},  {"128.0.0.1", false},
      {"localhost", false}, {"", false},                {"127.0.0.1 ", false}, {"::ffff:10.0.0.1", false},
      {"0:0:0:0:0:0:0:1", true}, {"127.0.0.256", false},
  };
  for (const auto& [host, loopback] : cases) {
    EXPECT_EQ(LspHost::IsLoopbackAddress(host), loopback) << host;
  }
}

}  // namespace
}  // namespace velkor::lsp
