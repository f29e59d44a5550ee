#pragma once
// A message the server cannot take as JSON-RPC: a body that is not JSON or a
// length that is not a number (the connection cannot be trusted after it), a
// request of the wrong shape, or params of the wrong kind (both answered, and
// the connection goes on). Deliberately not an invalid-operation failure, so
// that nothing a client sends can end the process.
#include <cstdint>
#include <string>

#include "syntax/Exceptions.h"

namespace velkor::lsp {

class JsonRpcProtocolException final : public VelkorException {
 public:
  static constexpr std::int32_t kParseError = -32700;
  static constexpr std::int32_t kInvalidRequest = -32600;
  static constexpr std::int32_t kInvalidParams = -32602;

  JsonRpcProtocolException(std::int32_t code, const std::string& message) : VelkorException(message), code_(code) {}
  std::int32_t Code() const noexcept { return code_; }
  // A parse error leaves the stream at an unknown place: the connection ends.
  bool EndsConnection() const noexcept { return code_ == kParseError; }

 private:
  std::int32_t code_;
};

}  // namespace velkor::lsp
