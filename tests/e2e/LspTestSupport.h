#pragma once
// Helpers of the end-to-end tests that talk to the language server or look
// for outside programs: LSP framing of JSON messages, splitting a server's
// output back into messages, and where the client packages and tools are.
// Inline, so each test source of a unity batch shares one definition.
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/LspFrames.h"
#include "tests/support/TextEditOracle.h"  // ClientModules

namespace velkor::testing {

// One message with its Content-Length header.
inline std::string Frame(const nlohmann::ordered_json& message) { return LspFrame(message.dump()); }

inline std::string Request(int id, const std::string& method, const nlohmann::ordered_json& params) {
  return Frame(nlohmann::ordered_json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
}

inline std::string Notify(const std::string& method, const nlohmann::ordered_json& params) {
  return Frame(nlohmann::ordered_json{{"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
}

inline std::string Tokens(int id, const std::string& uri) {
  return Request(id, "textDocument/semanticTokens/full", {{"textDocument", {{"uri", uri}}}});
}

inline std::string Open(const std::string& uri, const std::string& text, int version = 1) {
  return Frame(nlohmann::ordered_json{
      {"jsonrpc", "2.0"},
      {"method", "textDocument/didOpen"},
      {"params", {{"textDocument", {{"uri", uri}, {"languageId", "velkor"}, {"version", version}, {"text", text}}}}}});
}

inline nlohmann::ordered_json Range(int startLine, int startCharacter, int endLine, int endCharacter) {
  return {{"start", {{"line", startLine}, {"character", startCharacter}}},
          {"end", {{"line", endLine}, {"character", endCharacter}}}};
}

// The protocol position of byte `offset` in an ASCII `text`.
inline nlohmann::ordered_json Position(const std::string& text, std::size_t offset) {
  int line = 0;
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
  }
  return {{"line", line}, {"character", static_cast<int>(offset - lineStart)}};
}

// The framed messages of a server's whole output, in order.
inline std::vector<nlohmann::ordered_json> Messages(const std::string& output) { return LspMessages(output); }

// The executable of that name on the PATH, or an empty path.
inline std::filesystem::path FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (folder.empty()) continue;
    const std::filesystem::path candidate = std::filesystem::path(folder) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

}  // namespace velkor::testing
