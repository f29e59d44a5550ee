#pragma once
#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace velkor::lsp {

// JSON-RPC error objects and the bytes of a body. Stateless.
class JsonRpcFraming {
 public:
  JsonRpcFraming() = delete;

  static constexpr std::int32_t kMethodNotFound = -32601;
  static constexpr std::int32_t kResourceLimit = -32001;

  // {"jsonrpc": "2.0", "id": id or null, "error": {"code": code, "message": message}}.
  static nlohmann::ordered_json Error(const nlohmann::ordered_json* id, std::int32_t code, const std::string& message);
  // Compact UTF-8 JSON, every character outside ASCII as a \u escape.
  static std::string Serialize(const nlohmann::ordered_json& value);
};

}  // namespace velkor::lsp
