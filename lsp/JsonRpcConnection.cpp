/*
 * Reads and writes JSON-RPC messages, framed by a Content-Length header, over a pair of byte
 * streams. Read collects header lines through ReadAsciiLine, gets the body length from
 * ContentLength, applies the size and depth limits and returns one parsed object. Response and
 * Notify build a message and hand it to Write, which sends header and body and then flushes.
 */
#include "lsp/JsonRpcConnection.h"

#include <nlohmann/json.hpp>

#include "lsp/JsonRpcFraming.h"
#include "lsp/JsonRpcProtocolException.h"
#include "lsp/LspConnectionException.h"
#include "lsp/LspByteStream.h"
#include "lsp/ResourceLimitGuard.h"
#include "support/ResourceLimitException.h"
#include "support/ResourceLimitOperation.h"
#include "syntax/Exceptions.h"
#include "syntax/Text.h"

namespace velkor::lsp {

using Json = nlohmann::ordered_json;

namespace {

bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

JsonRpcConnection::JsonRpcConnection(LspByteStream& input, LspByteStream& output, ResourceLimitPolicy policy)
    : input_(input), output_(output), policy_(std::move(policy)) {}

// Takes one byte at a time so that nothing of the body is consumed with the headers. The count
// includes the line ending: "Content-Length: 5" with CR LF returns 17 characters and 19 bytes. The
// line is absent when the stream ends before its first byte; a last line without a line feed is
// still returned.
std::pair<std::optional<std::string>, std::int32_t> JsonRpcConnection::ReadAsciiLine(LspByteStream& stream,
                                                                                     std::int32_t byteBudget) {
  std::int32_t count = 0;
  std::string bytes;
  for (;;) {
    char byte = 0;
    if (stream.Read(&byte, 1) == 0) {
      if (count == 0) return {std::nullopt, count};
      return {std::move(bytes), count};
    }
    ++count;
    if (count > byteBudget) {
      throw ResourceLimitException(ResourceLimitFailure::ProtocolHeaderBytesExceeded,
                                   "JSON-RPC headers exceed " + std::to_string(byteBudget) + " bytes.");
    }
    if (byte == '\n') {
      if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
      return {std::move(bytes), count};
    }
    bytes.push_back(static_cast<unsigned char>(byte) > 127 ? '?' : byte);
  }
}

// The first Content-Length header decides and later ones are ignored. 0 stands for a missing
// header; Read refuses lengths below 1.
std::int32_t JsonRpcConnection::ContentLength(const std::vector<std::string>& headerLines) {
  for (const std::string& line : headerLines) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    if (!EqualsIgnoreAsciiCase(std::string_view(line).substr(0, colon), "Content-Length")) continue;
    const std::optional<std::int32_t> value = text::TryParseInt32(text::Trim(std::string_view(line).substr(colon + 1)));
    if (!value) {
      throw JsonRpcProtocolException(JsonRpcProtocolException::kParseError,
                                     "Parse error: the Content-Length header is not a decimal number.");
    }
    return *value;
  }
  return 0;
}

// An empty result means that the stream ended or that the body was valid JSON but not an object.
std::optional<Json> JsonRpcConnection::Read() {
  std::int32_t budget = policy_.MaxProtocolHeaderBytes();
  std::vector<std::string> headerLines;
  for (;;) {
    auto [line, consumed] = ReadAsciiLine(input_, budget);
    // One budget covers the whole header block, so many short lines reach the limit just as one
    // long line does.
    budget -= consumed;
    if (!line) return std::nullopt;
    if (line->empty()) break;
    headerLines.push_back(std::move(*line));
  }
  const std::int32_t length = ContentLength(headerLines);
  // A header that is there but holds a negative length is no missing one:
  // saying so tells the client's author what to mend.
  if (length < 0)
    throw JsonRpcFramingException("Invalid Content-Length header: the length " + std::to_string(length) +
                                  " is negative.");
  if (length < 1) throw JsonRpcFramingException("Missing Content-Length header.");
  ResourceLimitGuard::RequireMessageBytes(length, policy_);

  // The limit above bounds this allocation.
  std::string body(static_cast<std::size_t>(length), '\0');
  std::size_t filled = 0;
  // One call may deliver less than was asked for. When the stream ends before the body is full,
  // the part read so far is dropped.
  while (filled < body.size()) {
    const std::size_t n = input_.Read(body.data() + filled, body.size() - filled);
    if (n == 0) return std::nullopt;
    filled += n;
  }
  // Checked on the raw text, before the parser builds a tree from it.
  ResourceLimitGuard::RequireJsonDepth(body, policy_);

  Json message = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded()) {
    throw JsonRpcProtocolException(JsonRpcProtocolException::kParseError,
                                   "Parse error: the message body is not valid JSON.");
  }
  if (!message.is_object()) return std::nullopt;
  return message;
}

void JsonRpcConnection::Write(const Json& message) {
  // Runs before the first byte goes out, so a throw here leaves no partial message in the stream.
  ResourceLimitOperation::Checkpoint();
  const std::string body = JsonRpcFraming::Serialize(message);
  // Content-Length counts bytes, as size() does, so a two-byte UTF-8 character in the body adds 2.
  output_.Write("Content-Length: " + std::to_string(body.size()) + "\r\n\r\n");
  output_.Write(body);
  output_.Flush();
}

void JsonRpcConnection::Response(const Json* id, const Json* result) {
  Json response = Json::object();
  response["jsonrpc"] = "2.0";
  // A null pointer for id or result is written as JSON null, so both members are present in the
  // message.
  response["id"] = id != nullptr ? *id : Json(nullptr);
  response["result"] = result != nullptr ? *result : Json(nullptr);
  Write(response);
}

void JsonRpcConnection::Notify(const std::string& method, const Json* params) {
  // Has no "id" member: that marks a notification, to which the other side sends no answer.
  Json notification = Json::object();
  notification["jsonrpc"] = "2.0";
  notification["method"] = method;
  notification["params"] = params != nullptr ? *params : Json(nullptr);
  Write(notification);
}

}  // namespace velkor::lsp
