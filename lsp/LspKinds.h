#pragma once
// The kinds of the names the syntax index holds and the semantic token types
// the server announces. Inside the server kinds are only ever compared as
// these enums; the text and the numbers an answer carries for them are made
// here and nowhere else.
#include <array>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace velkor::lsp {

enum class VelkorSyntaxKind : std::uint8_t {
  // Plain tokens of the text, whatever they name.
  Identifier,
  Keyword,
  // Declared names.
  Schema,
  Using,
  Import,
  ImportAlias,
  Value,
  Type,
  ExtensionColumn,
  ExtensionMethod,
  Parameter,
  View,
  MaterializedView,
  Table,
  Column,
  Index,
  UniqueIndex,
  Function,
  TableFunction,
  Procedure,
  Alias,
  Binding,
  Variable,
  // Uses of a name that no declaration kind describes alone.
  Source,
  Callable,
  TypeReference,
};

// The kind as answers spell it ("materializedView", "extensionMethod").
std::string_view ToString(VelkorSyntaxKind kind);

// In the order of the legend announced to "initialize": a token's type
// travels as its position there.
enum class LspSemanticTokenType : std::int32_t {
  Keyword,
  Namespace,
  Type,
  Class,
  Function,
  Method,
  Variable,
  Parameter,
  Property,
  Extension,
  Operator,
};

inline constexpr std::array<LspSemanticTokenType, 11> kSemanticTokenLegend = {
    LspSemanticTokenType::Keyword,   LspSemanticTokenType::Namespace, LspSemanticTokenType::Type,
    LspSemanticTokenType::Class,     LspSemanticTokenType::Function,  LspSemanticTokenType::Method,
    LspSemanticTokenType::Variable,  LspSemanticTokenType::Parameter, LspSemanticTokenType::Property,
    LspSemanticTokenType::Extension, LspSemanticTokenType::Operator};

// The legend's name of a type ("keyword", "class").
std::string_view ToString(LspSemanticTokenType type);

// How a name of the kind is coloured: relations are classes, routines
// functions, columns properties, and names of values variables.
LspSemanticTokenType SemanticTokenTypeOf(VelkorSyntaxKind kind);

// The protocol's numbered kinds the server sends, each with its number on
// the wire; only the values the server uses are listed.
enum class LspSymbolKind : std::int32_t {
  Module = 2,
  Class = 5,
  Method = 6,
  Property = 7,
  Function = 12,
  Variable = 13,
};
enum class LspCompletionItemKind : std::int32_t {
  Method = 2,
  Function = 3,
  Field = 5,
  Variable = 6,
  Class = 7,
  Keyword = 14,
  Constant = 21,
  Operator = 24,
  TypeParameter = 25,
};
enum class LspDiagnosticSeverity : std::int32_t {
  Error = 1,
  Warning = 2,
  Information = 3,
};
enum class LspDocumentHighlightKind : std::int32_t {
  Text = 1,
};
enum class LspInlayHintKind : std::int32_t {
  Type = 1,
};
enum class LspInsertTextFormat : std::int32_t {
  Snippet = 2,
};
// The number a protocol kind travels as: its value (a semantic token type's
// is its position in the legend). The server's own kinds, VelkorSyntaxKind
// among them, are no protocol numbers and do not take this.
template <class Kind>
  requires std::is_enum_v<Kind> && std::is_same_v<std::underlying_type_t<Kind>, std::int32_t>
constexpr std::int32_t ProtocolNumber(Kind kind) {
  return static_cast<std::int32_t>(kind);
}

// The symbol kind of a declaration in the outline (class, function, method,
// property; variable for the rest).
LspSymbolKind DocumentSymbolKind(VelkorSyntaxKind kind);

}  // namespace velkor::lsp
