#pragma once
// Frames for the transport tests: a body with its header, and the messages
// of a captured output.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/LspFrames.h"

namespace velkor::lsp::testing {

inline std::string Frame(const std::string& body) { return velkor::testing::LspFrame(body); }

// Splits output written by the server into its message bodies, failing the
// test when a frame is not exactly "Content-Length: N\r\n\r\n" + N bytes.
inline std::vector<nlohmann::ordered_json> Messages(const std::string& output) {
  return velkor::testing::LspMessages(output);
}

}  // namespace velkor::lsp::testing
