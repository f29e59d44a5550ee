#pragma once
// "textDocument/signatureHelp": one signature for the innermost open
// parenthesis before the cursor and the index of the argument the cursor is
// in. Plain text scanning over the snapshot's text (quotes and comments are
// not recognised) plus lookups in the built-in tables, the document's
// extension methods and the imported module outlines.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace velkor::lsp {

class LspDocuments;
class NativeLspServer;
struct LspDocumentSnapshot;
struct LspPosition;

class LspSignatureHelp {
 public:
  LspSignatureHelp() = delete;

  static void Register(NativeLspServer& server, LspDocuments& documents);

  static nlohmann::ordered_json SignatureHelpResult(const LspDocumentSnapshot& snapshot, const LspPosition& position);
  static nlohmann::ordered_json SignatureHelpResult(const std::string& label, const std::string& documentation,
                                                    std::int64_t activeParameter,
                                                    const std::vector<std::string>& parameterLabels);
  static nlohmann::ordered_json EmptySignatureHelpResult();

  static std::optional<std::string> ResolveSignature(const LspDocumentSnapshot& snapshot, std::string_view name);

  // Offsets are UTF-16 code units of `text`.
  static std::int64_t ActiveParameterIndex(std::u16string_view text, std::int64_t openParen, std::int64_t cursor);
  static std::optional<std::int64_t> ExtensionParameterGroupIndex(std::u16string_view text, std::int64_t openParen);
  static bool IsRoutineDeclarationParameterGroup(std::u16string_view text, std::int64_t openParen);
  static std::int64_t LastKeywordBefore(std::u16string_view text, std::u16string_view keyword, std::int64_t offset);

  static std::vector<std::string> SignatureParameterLabels(std::string_view signature);
  static std::int64_t MatchingClose(std::string_view text, std::int64_t openIndex);
  static std::vector<std::string> SplitTopLevel(std::string_view text);
};

}  // namespace velkor::lsp
