#include "lsp/JsonRpcFraming.h"

#include <nlohmann/json.hpp>

namespace velkor::lsp {

using Json = nlohmann::ordered_json;

Json JsonRpcFraming::Error(const Json* id, std::int32_t code, const std::string& message) {
  Json error = Json::object();
  error["jsonrpc"] = "2.0";
  error["id"] = id != nullptr ? *id : Json(nullptr);
  Json body = Json::object();
  body["code"] = code;
  body["message"] = message;
  error["error"] = std::move(body);
  return error;
}

std::string JsonRpcFraming::Serialize(const Json& value) {
  // Strings that did not come from parsed input may hold ill-formed UTF-8;
  // they are written with U+FFFD rather than failing the answer.
  return value.dump(-1, ' ', true, Json::error_handler_t::replace);
}

}  // namespace velkor::lsp
