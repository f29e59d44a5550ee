#pragma once
// One client connection: JSON-RPC 2.0 messages framed by a Content-Length
// header over a pair of byte streams. The connection never trusts the length
// it is given: the header is read against a byte budget, the body size is
// checked against the limit before anything is allocated, and the nesting
// depth before the parser runs. It keeps no read buffer, so nothing after a
// message's last body byte is consumed.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "support/ResourceLimitPolicy.h"

namespace velkor::lsp {

class LspByteStream;

class JsonRpcConnection {
 public:
  JsonRpcConnection(LspByteStream& input, LspByteStream& output, ResourceLimitPolicy policy);

  // The next message, or nullopt when the input ended (anywhere) or the body
  // is JSON but not an object. Throws ResourceLimitException for the header
  // budget, body size and depth limits, InvalidOperationException "Missing
  // Content-Length header.", and JsonRpcProtocolException (parse error) for a
  // length that is not a number or a body that is not JSON.
  std::optional<nlohmann::ordered_json> Read();

  // Writes one frame after checking the ambient operation scope.
  void Write(const nlohmann::ordered_json& message);
  // id and result may be null pointers (written as null).
  void Response(const nlohmann::ordered_json* id, const nlohmann::ordered_json* result);
  void Notify(const std::string& method, const nlohmann::ordered_json* params);

  const ResourceLimitPolicy& Policy() const { return policy_; }

  // The value of the first Content-Length line (name compared ignoring ASCII
  // case), 0 when there is none.
  static std::int32_t ContentLength(const std::vector<std::string>& headerLines);
  // One header line read a byte at a time against `byteBudget`: (line without
  // its LF and one CR before it, bytes consumed); the line is nullopt when the
  // input ended before any byte.
  static std::pair<std::optional<std::string>, std::int32_t> ReadAsciiLine(LspByteStream& stream,
                                                                           std::int32_t byteBudget);

 private:
  LspByteStream& input_;
  LspByteStream& output_;
  ResourceLimitPolicy policy_;
};

}  // namespace velkor::lsp
