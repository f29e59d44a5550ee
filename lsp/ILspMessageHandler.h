#pragma once
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace velkor::lsp {

class JsonRpcConnection;

// What the connection loop drives: one call per message except "exit".
class ILspMessageHandler {
 public:
  virtual ~ILspMessageHandler() = default;
  // True when the method is known. The handler writes its own answers through
  // the connection; `id` is null for a notification; `params` is always an
  // object.
  virtual bool Handle(JsonRpcConnection& connection, const std::optional<std::string>& method,
                      const nlohmann::ordered_json* id, const nlohmann::ordered_json& params) = 0;
};

}  // namespace velkor::lsp
