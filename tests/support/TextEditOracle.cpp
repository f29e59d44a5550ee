/*
 * Runs a Node script and turns its output into steps that a test can replay. The script gets the
 * seed, the step count and the settings as one JSON argument, and each line it prints is a JSON
 * record holding a change and the resulting text in hex. TextEditOracleMissing checks only that
 * the library's package file exists, using the same folder that the run passes to Node.
 */
#include "tests/support/TextEditOracle.h"

#include <cstdlib>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/support/ProcessRunner.h"
#include "tests/support/TestEnvironment.h"

namespace velkor::testing {

namespace {

// Turns each pair of hex digits into one byte, so "4a6b" becomes "Jk". A single digit left at the
// end is dropped.
std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

}  // namespace

std::filesystem::path ClientModules() {
  const char* configured = std::getenv("VELKOR_LSP_CLIENT_MODULES");
  // A variable that is set but empty still counts and gives an empty path.
  return configured != nullptr ? std::filesystem::path(configured)
                               : std::filesystem::path("/opt/velkor-lsp-client/node_modules");
}

std::optional<std::string> TextEditOracleMissing() {
  if (std::filesystem::exists(ClientModules() / "vscode-languageserver-textdocument" / "package.json"))
    return std::nullopt;
  return "vscode-languageserver-textdocument missing under " + ClientModules().string();
}

std::vector<TextEditStep> RunTextEditOracle(const TextEditOracleSettings& settings, std::uint32_t seed, int steps) {
  nlohmann::ordered_json json = {{"pieces", settings.Pieces},
                                 {"initialPieces", settings.InitialPieces},
                                 {"wholeTextOneIn", settings.WholeTextOneIn},
                                 {"wholeTextPieces", settings.WholeTextPieces},
                                 {"maxCharacter", settings.MaxCharacter},
                                 {"editPieces", settings.EditPieces}};
  // An initial text that is present but empty is still sent; only an absent one leaves the key
  // out.
  if (settings.InitialText) json["initialText"] = *settings.InitialText;
  ProcessOptions options;
  // Node searches NODE_PATH as well, so the script can load packages installed outside its own
  // folder tree.
  options.Environment["NODE_PATH"] = ClientModules().string();
  // ASCII on the command line: the astral pieces travel as surrogate escapes.
  const ProcessResult result = RunProcess(
      "/usr/bin/env",
      {"node", (SourceDir() / "tests" / "support" / "text-edit-oracle.js").string(), std::to_string(seed),
       std::to_string(steps), json.dump(-1, ' ', true)},
      options);
  std::vector<TextEditStep> edits;
  // This also covers a run stopped by the time limit (-1). ADD_FAILURE does not leave the
  // function, so the caller receives an empty list.
  if (result.ExitCode != 0) {
    ADD_FAILURE() << "the text oracle failed (exit code " << result.ExitCode << ")\n" << result.Stderr;
    return edits;
  }
  std::istringstream lines(result.Stdout);
  for (std::string line; std::getline(lines, line);) {
    const nlohmann::ordered_json record = nlohmann::ordered_json::parse(line);
    edits.push_back({record["change"], FromHex(record["hex"].get<std::string>())});
  }
  return edits;
}

}  // namespace velkor::testing
