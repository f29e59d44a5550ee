/*
 * Finds the innermost unclosed parenthesis before the cursor and decides what it opens. Parameter
 * groups of declarations are tried first and get fixed labels. Otherwise the identifier before the
 * parenthesis is looked up in turn among operations, ClickHouse functions, the document's
 * extension methods and the imported ones, and the signature text found is cut into parameter
 * labels. Nothing is kept between requests. Document text is scanned as UTF-16 and signatures as
 * UTF-8, so the two sets of helpers take different string types.
 */
#include "lsp/LspSignatureHelp.h"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "clickhouse/schema/ClickHouseFunctionInventory.h"
#include "lsp/LspCompletionContext.h"
#include "lsp/LspDocuments.h"
#include "lsp/LspImportedModuleOutline.h"
#include "lsp/LspLanguageTables.h"
#include "lsp/LspText.h"
#include "lsp/NativeLspServer.h"
#include "syntax/CommonRecords.h"
#include "syntax/ExtensionDeclarations.h"
#include "syntax/TableTypeExpressionRenderer.h"
#include "syntax/Text.h"
#include "syntax/VelkorDocument.h"

namespace velkor::lsp {

using Json = nlohmann::ordered_json;

namespace {

// Also passed as the sole parameter label, without going through SplitTopLevel, so the comma
// inside the brackets never splits it.
const std::string kTableParamsDocumentation = "name: [column: ScalarType, ...]";
const std::string kScalarParamsDocumentation = "name: ScalarType";

// Both ends are allowed: with length 10, an offset of 12 becomes 10, which is still valid as an
// exclusive end.
std::int64_t Clamp(std::int64_t offset, std::size_t length) {
  return std::clamp<std::int64_t>(offset, 0, static_cast<std::int64_t>(length));
}

// Folds A to Z only; other characters compare exactly, which is enough for the ASCII keywords
// searched here.
char16_t FoldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// The caller must make sure that `at` plus the keyword's length stays within the text, since
// nothing is checked here. LastKeywordBefore does so by starting a keyword's length before its
// limit.
bool EqualsAtIgnoreCase(std::u16string_view text, std::size_t at, std::u16string_view keyword) {
  for (std::size_t i = 0; i < keyword.size(); ++i)
    if (FoldAscii(text[at + i]) != FoldAscii(keyword[i])) return false;
  return true;
}

// The first `c` at or after `from` that lies before `before`.
bool OccursBetween(std::u16string_view text, char16_t c, std::int64_t from, std::int64_t before) {
  // Looking at the first occurrence is enough: if that one is not before `before`, no later one
  // can be.
  const std::size_t found = text.find(c, static_cast<std::size_t>(std::max<std::int64_t>(from, 0)));
  return found != std::u16string_view::npos && static_cast<std::int64_t>(found) < before;
}

}  // namespace

// The handler holds `documents` by reference, so it must outlive the server's use of the handler.
void LspSignatureHelp::Register(NativeLspServer& server, LspDocuments& documents) {
  server.AddRequest<LspTextDocumentPositionParams>(
      "textDocument/signatureHelp", [&documents](const LspTextDocumentPositionParams& params) {
        return SignatureHelpResult(*documents.SnapshotForUri(params.Uri), params.Position);
      });
}

Json LspSignatureHelp::SignatureHelpResult(const LspDocumentSnapshot& snapshot, const LspPosition& position) {
  // Converted as a whole so that the cursor and all scanned offsets index the same UTF-16 text.
  const std::u16string text = text::Utf8ToUtf16(snapshot.Text->Text());
  const std::int64_t cursor = LspText::OffsetAtPosition(*snapshot.Text, position);
  const std::int64_t paren = StrictLastUnclosed(text, cursor, u'(', u')');
  if (paren < 0) return EmptySignatureHelpResult();
  const std::int64_t active = ActiveParameterIndex(text, paren, cursor);

  // Both declaration checks must come before the name lookup, or the name being declared would be
  // looked up as if it were called. Group 0 holds table parameters and group 1 scalar ones; a
  // third or later group gets the empty answer and does not fall through to the lookup.
  if (const std::optional<std::int64_t> group = ExtensionParameterGroupIndex(text, paren)) {
    if (*group == 0) return SignatureHelpResult("table params", kTableParamsDocumentation, active, {kTableParamsDocumentation});
    if (*group == 1)
      return SignatureHelpResult("scalar params", kScalarParamsDocumentation, active, {kScalarParamsDocumentation});
    return EmptySignatureHelpResult();
  }
  if (IsRoutineDeclarationParameterGroup(text, paren))
    return SignatureHelpResult("scalar params", kScalarParamsDocumentation, active, {kScalarParamsDocumentation});

  const std::optional<std::u16string> name = IdentifierBefore(std::u16string_view(text), paren);
  if (!name) return EmptySignatureHelpResult();
  const std::optional<std::string> signature = ResolveSignature(snapshot, text::Utf16ToUtf8(*name));
  if (!signature) return EmptySignatureHelpResult();
  // The one signature string serves as label, documentation and source of the parameter labels, so
  // the labels are pieces of the shown text.
  return SignatureHelpResult(*signature, *signature, active, SignatureParameterLabels(*signature));
}

// Wraps one signature, so the active signature is 0. The active parameter is passed on as counted
// and is not compared with the number of labels.
Json LspSignatureHelp::SignatureHelpResult(const std::string& label, const std::string& documentation,
                                           std::int64_t activeParameter,
                                           const std::vector<std::string>& parameterLabels) {
  Json parameters = Json::array();
  for (const std::string& parameterLabel : parameterLabels) {
    Json parameter = Json::object();
    parameter["label"] = parameterLabel;
    parameter["documentation"] = MarkdownContent("`" + EscapeMarkdown(parameterLabel) + "`");
    parameters.push_back(std::move(parameter));
  }
  Json signature = Json::object();
  signature["label"] = label;
  signature["documentation"] = MarkdownContent("`" + EscapeMarkdown(documentation) + "`");
  signature["parameters"] = std::move(parameters);
  Json result = Json::object();
  result["signatures"] = Json::array({std::move(signature)});
  result["activeSignature"] = 0;
  result["activeParameter"] = activeParameter;
  return result;
}

// Same shape as a real answer, but with no signatures, so every path returns an object with these
// three keys.
Json LspSignatureHelp::EmptySignatureHelpResult() {
  Json result = Json::object();
  result["signatures"] = Json::array();
  result["activeSignature"] = 0;
  result["activeParameter"] = 0;
  return result;
}

// The first hit wins, so an operation or ClickHouse function hides an extension method of the same
// name. The name is shortened for the function inventory only; the other lookups use it as given.
std::optional<std::string> LspSignatureHelp::ResolveSignature(const LspDocumentSnapshot& snapshot,
                                                              std::string_view name) {
  if (const std::string* signature = LspLanguageTables::OperationSignatures().Find(name)) return *signature;
  const auto* const* spec =
      ClickHouseFunctionInventory::FunctionsByName().Find(ClickHouseFunctionInventory::ShortName(name));
  // Find returns a pointer to a stored pointer, so both the missing entry and a null value have to
  // be ruled out.
  if (spec && *spec) return FunctionSignature(**spec);

  if (snapshot.Document) {
    for (const VelkorStatementPtr& statement : snapshot.Document->Statements()) {
      const auto* extension = statement ? statement->As<ExtensionDeclarationStatement>() : nullptr;
      if (extension == nullptr) continue;
      for (const ExtensionMemberDeclarationPtr& member : extension->Members()) {
        const auto* method = member->As<ExtensionMethodDeclaration>();
        if (method == nullptr || !NamesMatch(method->Name(), name)) continue;
        // Builds for example "m(a: T, b: U) -> relation", where T and U stand for the rendered
        // table types. The scalar group is added only when the method has scalar parameters.
        std::string signature = method->Name() + "(";
        bool first = true;
        for (const ExtensionTableParameterPtr& parameter : method->TableParameters()) {
          if (!first) signature += ", ";
          first = false;
          signature += parameter->Name() + ": " + TableTypeExpressionRenderer::Render(parameter->Type());
        }
        signature += ")";
        if (!method->Parameters().empty()) signature += ParameterList(method->Parameters());
        return signature + " -> relation";
      }
    }
  }

  // Reached only when the document itself declares no such method, so a local declaration wins
  // over an imported one.
  for (const LspImportedModuleOutline& module : snapshot.ImportedModules) {
    for (const LspImportedSymbolOutline& symbol : module.Symbols) {
      if (symbol.Kind != VelkorSyntaxKind::ExtensionMethod || !NamesMatch(symbol.Name, name)) continue;
      // A matching symbol without detail ends the search; later modules are not tried.
      if (!symbol.Detail || text::IsNullOrWhiteSpace(*symbol.Detail)) return std::nullopt;
      // A detail "(x: T)" gives "m(x: T)", while "-> relation" gives "m -> relation", which has no
      // parenthesis and so yields no parameter labels.
      return symbol.Name + (symbol.Detail->starts_with("(") ? "" : " ") + *symbol.Detail;
    }
  }
  return std::nullopt;
}

// Counts the commas at nesting depth zero between the parenthesis and the cursor. In "f(a, g(b,
// c), " the comma inside g is skipped, so the index at the end is 2.
std::int64_t LspSignatureHelp::ActiveParameterIndex(std::u16string_view text, std::int64_t openParen,
                                                    std::int64_t cursor) {
  // `openParen` must be an index into the text, which keeps the lower bound at or below the upper
  // one as std::clamp requires. A cursor at or before the parenthesis gives an empty range and
  // index 0.
  const std::int64_t end = std::clamp<std::int64_t>(cursor, openParen + 1, static_cast<std::int64_t>(text.size()));
  std::int64_t parens = 0, brackets = 0, braces = 0, index = 0;
  for (std::int64_t i = openParen + 1; i < end; ++i) {
    switch (text[static_cast<std::size_t>(i)]) {
      case u'(': ++parens; break;
      // A closer without an opener is ignored; a negative depth would stop later commas from being
      // counted.
      case u')': if (parens > 0) --parens; break;
      case u'[': ++brackets; break;
      case u']': if (brackets > 0) --brackets; break;
      case u'{': ++braces; break;
      case u'}': if (braces > 0) --braces; break;
      case u',': if (parens == 0 && brackets == 0 && braces == 0) ++index; break;
      default: break;
    }
  }
  return index;
}

// Returns how many groups were opened between the method keyword and `openParen`, which is the
// zero-based index of the group it opens, or none when it is not in an extension method's header.
std::optional<std::int64_t> LspSignatureHelp::ExtensionParameterGroupIndex(std::u16string_view text,
                                                                           std::int64_t openParen) {
  const std::int64_t method = LastKeywordBefore(text, u"method", openParen);
  if (method < 0) return std::nullopt;
  // An "=" after the method name starts its body: a call, not a parameter group.
  if (OccursBetween(text, u'=', method, openParen)) return std::nullopt;
  const std::int64_t extension = LastKeywordBefore(text, u"extension", method);
  if (extension < 0) return std::nullopt;
  // A closing brace between the two keywords is taken as the end of the extension, so the method
  // is not counted as part of it.
  const std::size_t closed = text.rfind(u'}', static_cast<std::size_t>(method));
  if (closed != std::u16string_view::npos && static_cast<std::int64_t>(closed) > extension) return std::nullopt;

  std::int64_t parens = 0, brackets = 0, groups = 0;
  // Starts past the six letters of "method". For the second parenthesis in "method m(a: [x: T])("
  // one group has been opened before it, giving 1. Nested parentheses, as in "[x: Decimal(10,
  // 2)]", open no group.
  for (std::int64_t i = method + 6; i < openParen; ++i) {
    switch (text[static_cast<std::size_t>(i)]) {
      case u'(':
        if (parens == 0 && brackets == 0) ++groups;
        ++parens;
        break;
      case u')': if (parens > 0) --parens; break;
      case u'[': ++brackets; break;
      case u']': if (brackets > 0) --brackets; break;
      default: break;
    }
  }
  return groups;
}

bool LspSignatureHelp::IsRoutineDeclarationParameterGroup(std::u16string_view text, std::int64_t openParen) {
  // The later of the two keywords decides; the result is -1 when neither occurs.
  const std::int64_t keyword =
      std::max(LastKeywordBefore(text, u"function", openParen), LastKeywordBefore(text, u"procedure", openParen));
  if (keyword < 0) return false;
  // An equals sign or opening brace after the keyword means the header is over and the parenthesis
  // belongs to the body.
  return !OccursBetween(text, u'=', keyword, openParen) && !OccursBetween(text, u'{', keyword, openParen);
}

std::int64_t LspSignatureHelp::LastKeywordBefore(std::u16string_view text, std::u16string_view keyword,
                                                 std::int64_t offset) {
  if (keyword.empty()) return -1;
  const std::int64_t length = static_cast<std::int64_t>(keyword.size());
  // Each search looks for an occurrence ending at or before `limit`; the next
  // one ends at or before the start of the one just refused.
  std::int64_t limit = Clamp(offset, text.size());
  // In "method methods" searched from the end, the match at 7 is refused because an "s" follows.
  // The limit drops to 7, the next start is min(6, 1) = 1, and the match at 0 is returned.
  for (std::int64_t start = limit - length; start >= 0; start = std::min(start - 1, limit - length)) {
    const auto at = static_cast<std::size_t>(start);
    if (!EqualsAtIgnoreCase(text, at, keyword)) continue;
    const bool wordBefore = at > 0 && IsIdentifierChar(text[at - 1]);
    // Looks at the whole text, not just up to `offset`, so a keyword that ends at the offset but
    // continues as a longer word is refused.
    const bool wordAfter = at + keyword.size() < text.size() && IsIdentifierChar(text[at + keyword.size()]);
    if (!wordBefore && !wordAfter) return start;
    limit = start;
  }
  return -1;
}

// Only the first parenthesised group supplies labels: "m(a: T, b: U)(c: V) -> relation" gives "a:
// T" and "b: U". No group, an unclosed one or "()" gives none.
std::vector<std::string> LspSignatureHelp::SignatureParameterLabels(std::string_view signature) {
  const std::size_t open = signature.find('(');
  if (open == std::string_view::npos) return {};
  const std::int64_t close = MatchingClose(signature, static_cast<std::int64_t>(open));
  if (close < 0) return {};
  const std::string_view inside = signature.substr(open + 1, static_cast<std::size_t>(close) - open - 1);
  if (inside.empty()) return {};
  return SplitTopLevel(inside);
}

// `openIndex` should point at an opening parenthesis, which brings the depth to 1; the closer that
// returns it to 0 is the match. Brackets play no part.
std::int64_t LspSignatureHelp::MatchingClose(std::string_view text, std::int64_t openIndex) {
  if (openIndex < 0) return -1;
  std::int64_t depth = 0;
  for (std::size_t i = static_cast<std::size_t>(openIndex); i < text.size(); ++i) {
    if (text[i] == '(') {
      ++depth;
    } else if (text[i] == ')') {
      if (--depth == 0) return static_cast<std::int64_t>(i);
    }
  }
  return -1;
}

// Splits at commas outside parentheses and brackets: "x: Decimal(10, 2), y: T" gives two parts.
// Parts are trimmed and blank ones dropped.
std::vector<std::string> LspSignatureHelp::SplitTopLevel(std::string_view text) {
  std::vector<std::string> parts;
  std::int64_t parens = 0, brackets = 0;
  std::size_t start = 0;
  const auto cut = [&](std::size_t end) {
    std::string part = text::Trimmed(text.substr(start, end - start));
    if (!part.empty()) parts.push_back(std::move(part));
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    switch (text[i]) {
      case '(': ++parens; break;
      case ')': --parens; break;
      case '[': ++brackets; break;
      case ']': --brackets; break;
      case ',':
        if (parens == 0 && brackets == 0) {
          cut(i);
          start = i + 1;
        }
        break;
      default: break;
    }
  }
  // The last part has no comma after it, so it is cut here.
  cut(text.size());
  return parts;
}

}  // namespace velkor::lsp
