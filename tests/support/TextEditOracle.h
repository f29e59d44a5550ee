#pragma once
// The text oracle of the tests: seeded random edits applied by the text
// library that editors built on the protocol use
// (vscode-languageserver-textdocument, installed by setup with the other
// LSP client packages), run through Node (tests/support/text-edit-oracle.js).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velkor::testing {

// Where setup installs the LSP client packages; VELKOR_LSP_CLIENT_MODULES overrides.
std::filesystem::path ClientModules();

struct TextEditOracleSettings {
  // The strings texts and inserted text are made of.
  std::vector<std::string> Pieces;
  // The first text; when absent, at most `InitialPieces` pieces are drawn.
  std::optional<std::string> InitialText;
  int InitialPieces = 0;
  // One edit in `WholeTextOneIn` replaces the whole text with at most
  // `WholeTextPieces` pieces; the others replace a range whose positions'
  // characters are below `MaxCharacter` with at most `EditPieces` pieces.
  int WholeTextOneIn = 20;
  int WholeTextPieces = 10;
  int MaxCharacter = 8;
  int EditPieces = 3;
};

struct TextEditStep {
  // The change as an LSP content change ({"text"} or {"range", "text"}).
  nlohmann::ordered_json Change;
  // The library's text after it, as UTF-8.
  std::string Text;
};

// Why the oracle cannot run here (the library is not installed), or nullopt.
std::optional<std::string> TextEditOracleMissing();

// The initial text as step 0 (a whole-text change), then `steps` edits.
// Fails the calling test (and gives what was read) when Node fails.
std::vector<TextEditStep> RunTextEditOracle(const TextEditOracleSettings& settings, std::uint32_t seed, int steps);

}  // namespace velkor::testing
