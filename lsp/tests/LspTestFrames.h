#pragma once
// Frames for the transport tests: a body with its header, and the messages
// of a captured output.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velkor::lsp::testing {

inline std::string Frame(const std::string& body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Splits output written by the server into its message bodies, failing the
// test when a frame is not exactly "Content-Length: N\r\n\r\n" + N bytes.
inline std::vector<nlohmann::ordered_json> Messages(const std::string& output) {
  std::vector<nlohmann::ordered_json> messages;
  std::size_t at = 0;
  while (at < output.size()) {
    const std::string prefix = "Content-Length: ";
    if (output.compare(at, prefix.size(), prefix) != 0) {
      ADD_FAILURE() << "bad frame at " << at << ": " << output.substr(at);
      break;
    }
    const std::size_t end = output.find("\r\n\r\n", at);
    const std::size_t length = std::stoul(output.substr(at + prefix.size(), end - at - prefix.size()));
    messages.push_back(nlohmann::ordered_json::parse(output.substr(end + 4, length)));
    at = end + 4 + length;
  }
  return messages;
}

}  // namespace velkor::lsp::testing
