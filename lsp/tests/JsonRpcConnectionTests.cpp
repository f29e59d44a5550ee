/*
 * Runs JsonRpcConnection against an in-memory stream that serves as both its input and its output,
 * so a test can read what was written and how far reading got. Table rows go through ReadOne or
 * ReadFailure, which turn one read into a value or a short text to compare. Tests that look at the
 * stream position, or at several messages in a row, build their own stream and connection. Limits
 * come from a ResourceLimitPolicy, either the defaults or one made from a map that stands in for
 * the environment. The last test checks the document size guard without a connection.
 */
#include "lsp/JsonRpcConnection.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

#include <nlohmann/json.hpp>

#include "lsp/JsonRpcProtocolException.h"
#include "lsp/LspByteStream.h"
#include "lsp/LspConnectionException.h"
#include "lsp/tests/LspTestFrames.h"
#include "lsp/ResourceLimitGuard.h"
#include "support/ResourceLimitException.h"
#include "support/ResourceLimitOperation.h"

namespace velkor::lsp {
namespace {

using Json = nlohmann::ordered_json;
using testing::Frame;

// The lambda holds its own copy of the map, so the lookup does not depend on the argument's
// lifetime. A name that is not in the map reads as an unset variable.
ResourceLimitPolicy PolicyWith(std::map<std::string, std::string> variables) {
  return ResourceLimitPolicy::FromEnvironment([variables](std::string_view name) -> std::optional<std::string> {
    const auto found = variables.find(std::string(name));
    if (found == variables.end()) return std::nullopt;
    return found->second;
  });
}

// Builds a new connection per call, so no header budget carries over between rows. An empty result
// means the input ended early or the body was not an object; failures leave as exceptions.
std::optional<Json> ReadOne(const std::string& input, const ResourceLimitPolicy& policy = ResourceLimitPolicy::Defaults()) {
  MemoryStream stream(input);
  JsonRpcConnection connection(stream, stream, policy);
  return connection.Read();
}

// The prefix shows which exception type was thrown: a limit's name, a numeric JSON-RPC code or
// "framing". An input that reads as nullopt gives "no failure" too, since nothing was thrown.
std::string ReadFailure(const std::string& input, const ResourceLimitPolicy& policy = ResourceLimitPolicy::Defaults()) {
  try {
    ReadOne(input, policy);
  } catch (const ResourceLimitException& failure) {
    return failure.Code() + ": " + failure.Message();
  } catch (const JsonRpcProtocolException& failure) {
    return std::to_string(failure.Code()) + ": " + failure.what();
  } catch (const JsonRpcFramingException& failure) {
    return std::string("framing: ") + failure.what();
  }
  return "no failure";
}

TEST(JsonRpcConnectionTest, HeaderForms) {
  // In the row with two lengths, 2 covers the whole body "{}", while 7 would run past the end of
  // the input and give nullopt. Valid JSON that is not an object also gives nullopt instead of an
  // exception.
  const std::vector<std::pair<std::string, std::optional<Json>>> cases = {
      {"content-LENGTH:2\r\n\r\n{}", Json::object()},
      {"Content-Length: 2\n\n{}", Json::object()},
      {"Content-Type: application/vscode-jsonrpc; charset=utf-8\r\nContent-Length:  2 \r\n\r\n{}", Json::object()},
      {"Content-Length: 2\r\nContent-Length: 7\r\n\r\n{}", Json::object()},  // the first line decides
      {"Content-Length: +2\r\n\r\n{}", Json::object()},
      {"Content-Length: 7\r\n\r\n[1,2,3]", std::nullopt},  // not an object
      {"Content-Length: 3\r\n\r\n\"a\"", std::nullopt},
      {"Content-Length: 1\r\n\r\n7", std::nullopt},
      {"", std::nullopt},                                  // end before a message
      {"Content-Length: 2\r\n", std::nullopt},             // end inside the header
      {"Content-Length: 10\r\n\r\n{\"a\"", std::nullopt},  // end inside the body
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(ReadOne(input), expected);
  }
}

TEST(JsonRpcConnectionTest, FramingFailures) {
  // The numeric rows sit at the edges of a 32-bit length. 4294967298 is 2^32 + 2, so a parser that
  // wrapped would see 2 and accept "{}"; it must be refused as a number instead. 2147483647 still
  // parses and therefore fails on the size limit, before the two-byte body matters. The framed
  // rows cover a missing value, a second value after the first, a byte that is not UTF-8, and a
  // comment.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Content-Length : 2\r\n\r\n{}", "framing: Missing Content-Length header."},
      {"Content-Length: 0\r\n\r\n", "framing: Missing Content-Length header."},
      {"Content-Length: -4\r\n\r\n{}", "framing: Invalid Content-Length header: the length -4 is negative."},
      {"content-length: -2147483648\r\n\r\n{}",
       "framing: Invalid Content-Length header: the length -2147483648 is negative."},
      {"Content-Type: x\r\n\r\n{}", "framing: Missing Content-Length header."},
      {"Content-Length: two\r\n\r\n{}", "-32700: Parse error: the Content-Length header is not a decimal number."},
      {"Content-Length: 4294967298\r\n\r\n{}",
       "-32700: Parse error: the Content-Length header is not a decimal number."},
      {"Content-Length: 2147483647\r\n\r\n{}",
       "VELKOR_LIMIT_PROTOCOL_MESSAGE_BYTES: JSON-RPC body is 2147483647 bytes; the limit is 8388608 bytes."},
      {Frame("{\"a\":}"), "-32700: Parse error: the message body is not valid JSON."},
      {Frame("{} {}"), "-32700: Parse error: the message body is not valid JSON."},
      {Frame("{\"a\":\"\xff\"}"), "-32700: Parse error: the message body is not valid JSON."},
      {Frame("{/*c*/}"), "-32700: Parse error: the message body is not valid JSON."},
  };
  for (const auto& [input, expected] : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(ReadFailure(input), expected);
  }
}

TEST(JsonRpcConnectionTest, BodySizeLimitIsCheckedBeforeReading) {
  const ResourceLimitPolicy policy =
      PolicyWith({{"VELKOR_LIMIT_PROTOCOL_MESSAGE_BYTES", "16"}, {"VELKOR_LIMIT_DOCUMENT_BYTES", "16"}});
  // Six characters before the digits, eight digits and two after them make 16, so a body exactly
  // at the limit is accepted. One more digit gives the 17 bytes refused below.
  const std::string exact = "{\"a\":\"12345678\"}";
  ASSERT_EQ(exact.size(), 16u);
  EXPECT_EQ(ReadOne(Frame(exact), policy), Json::parse(exact));
  const std::string over = "{\"a\":\"123456789\"}";
  // The stream is kept in the test because its position is checked after the failure: it must
  // equal the frame's size less the body's, which is the end of the header.
  MemoryStream stream(Frame(over));
  JsonRpcConnection connection(stream, stream, policy);
  try {
    connection.Read();
    // ADD_FAILURE records the problem without leaving the test, so the position check after the
    // catch still runs.
    ADD_FAILURE() << "no failure";
  } catch (const ResourceLimitException& failure) {
    EXPECT_EQ(failure.Failure(), ResourceLimitFailure::ProtocolMessageBytesExceeded);
    EXPECT_STREQ(failure.what(), "JSON-RPC body is 17 bytes; the limit is 16 bytes.");
  }
  // Nothing of the body was consumed.
  EXPECT_EQ(stream.Position(), Frame(over).size() - over.size());
}

TEST(JsonRpcConnectionTest, NestingDepth) {
  // nested(2) gives "[[]]". The object around it adds one level, so 63 arrays reach the limit of
  // 64 and 64 arrays exceed it.
  const auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  const std::string message64 = "{\"a\":" + nested(63) + "}";
  const std::string message65 = "{\"a\":" + nested(64) + "}";
  EXPECT_TRUE(ReadOne(Frame(message64)).has_value());
  EXPECT_EQ(ReadFailure(Frame(message65)), "VELKOR_LIMIT_JSON_DEPTH: JSON nesting exceeds the limit of 64.");
  // Brackets inside strings, also after an escaped quote or an escaped
  // backslash, do not count.
  const std::string inStrings = "{\"a\":\"" + std::string(100, '[') + "\\\"" + std::string(100, '{') +
                                "\",\"b\":\"\\\\\",\"c\":" + nested(63) + "}";
  // The real depth is 64, the object plus the 63 arrays under "c". Counting even one opening
  // bracket from the string would push it over the limit.
  EXPECT_TRUE(ReadOne(Frame(inStrings)).has_value());
  // An escaped backslash ends the escape: the quote after it closes the string.
  const std::string closed = "{\"a\":\"\\\\\"," + std::string("\"b\":") + nested(64) + "}";
  // Real depth is 65. If the quote after the two backslashes were taken as escaped, the scan would
  // be out of step, treat the arrays as string content and miss the excess.
  EXPECT_EQ(ReadFailure(Frame(closed)), "VELKOR_LIMIT_JSON_DEPTH: JSON nesting exceeds the limit of 64.");
}

TEST(JsonRpcConnectionTest, HeaderBudgetIsSharedByTheLinesOfOneMessage) {
  // The name, colon and space take 11 bytes and the line feed one, so 88 letters bring the line to
  // exactly 100. That is the amount by which the 16284 in the expected message falls short of
  // 16384.
  const std::string first = "X-Padding: " + std::string(100 - 12, 'p') + "\n";
  ASSERT_EQ(first.size(), 100u);
  const std::string overrun = first + std::string(20000, 'q') + "\r\n\r\n{}";
  EXPECT_EQ(ReadFailure(overrun),
            "VELKOR_LIMIT_PROTOCOL_HEADER_BYTES: JSON-RPC headers exceed 16284 bytes.");
  // The budget starts afresh for each message.
  const std::string padded = "X: " + std::string(9000, 'p') + "\r\n";
  // Each padding line is 9005 bytes, so two of them would overrun a budget that was not reset
  // between messages on this one connection.
  MemoryStream stream(padded + Frame("{}") + padded + Frame("{\"b\":1}"));
  JsonRpcConnection connection(stream, stream, ResourceLimitPolicy::Defaults());
  EXPECT_EQ(connection.Read(), Json::object());
  EXPECT_EQ(connection.Read(), Json::parse("{\"b\":1}"));
  EXPECT_EQ(connection.Read(), std::nullopt);
}

// A reader that buffered ahead would leave the position inside "rest", and those bytes would be
// lost to whoever reads the stream next.
TEST(JsonRpcConnectionTest, NothingAfterTheBodyIsConsumed) {
  MemoryStream stream(Frame("{}") + "rest");
  JsonRpcConnection connection(stream, stream, ResourceLimitPolicy::Defaults());
  EXPECT_EQ(connection.Read(), Json::object());
  EXPECT_EQ(stream.Position(), Frame("{}").size());
}

TEST(JsonRpcConnectionTest, WrittenFrames) {
  MemoryStream stream;
  JsonRpcConnection connection(stream, stream, ResourceLimitPolicy::Defaults());
  const Json one = 1;
  connection.Response(&one, nullptr);
  // The length counts the body's 38 bytes. A null result pointer is written as an explicit null,
  // not left out, and one message causes one flush.
  EXPECT_EQ(stream.Output(), "Content-Length: 38\r\n\r\n{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":null}");
  EXPECT_EQ(stream.Flushes(), 1);

  MemoryStream more;
  JsonRpcConnection second(more, more, ResourceLimitPolicy::Defaults());
  const Json seven = "7";
  const Json result = {{"b", 1}, {"a", "\xc3\xa9"}};
  second.Response(&seven, &result);
  // A null id pointer is also written as null, and the string id "7" above keeps its quotes, so it
  // stays distinct from the number 7.
  second.Response(nullptr, nullptr);
  second.Notify("window/logMessage", nullptr);
  EXPECT_EQ(more.Output(), Frame("{\"jsonrpc\":\"2.0\",\"id\":\"7\",\"result\":{\"b\":1,\"a\":\"\\u00e9\"}}") +
                               Frame("{\"jsonrpc\":\"2.0\",\"id\":null,\"result\":null}") +
                               Frame("{\"jsonrpc\":\"2.0\",\"method\":\"window/logMessage\",\"params\":null}"));
}

TEST(JsonRpcConnectionTest, WriteInsideAnExpiredScopeWritesNothing) {
  const ResourceLimitPolicy policy = PolicyWith({{"VELKOR_LIMIT_OPERATION_TIMEOUT_MS", "1"}});
  MemoryStream stream;
  JsonRpcConnection connection(stream, stream, policy);
  // The scope has to be entered before the sleep and stay alive through the write: the 1 ms limit
  // then runs out during the 20 ms wait. The exception must come before the first byte, since a
  // partial frame would break the stream for its reader.
  ResourceLimitOperation scope = ResourceLimitOperation::Enter(policy);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_THROW(connection.Response(nullptr, nullptr), ResourceLimitException);
  EXPECT_EQ(stream.Output(), "");
}

TEST(ResourceLimitGuardTest, DocumentSize) {
  const ResourceLimitPolicy policy =
      PolicyWith({{"VELKOR_LIMIT_DOCUMENT_BYTES", "4"}});
  // Size is measured in bytes, not characters: two accented letters of two bytes each fill the
  // limit of 4.
  EXPECT_NO_THROW(ResourceLimitGuard::RequireDocument("\xc3\xa9\xc3\xa9", policy));
  try {
    // The literal is split because a hex escape takes as many hex digits as follow it, so an "a"
    // written directly after \xa9 would become part of the escape.
    ResourceLimitGuard::RequireDocument("\xc3\xa9\xc3\xa9" "a", policy);
    ADD_FAILURE() << "no failure";
  } catch (const ResourceLimitException& failure) {
    EXPECT_EQ(failure.Failure(), ResourceLimitFailure::DocumentBytesExceeded);
    EXPECT_STREQ(failure.what(), "Document is 5 bytes; the limit is 4 bytes.");
  }
}

}  // namespace
}  // namespace velkor::lsp
