#include "frontend/VelkorParser.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <memory>

#include "clickhouse/schema/ClickHouseTypes.h"
#include "frontend/TreeSitterClickHouseSyntaxGate.h"
#include "frontend/TreeSitterVelkorDocumentMapper.h"
#include "frontend/VelkorGrammar.h"
#include "frontend/VelkorMacroExpander.h"
#include "support/ResourceLimitOperation.h"
#include "syntax/Exceptions.h"
#include "syntax/SyntaxNodes.h"
#include "syntax/Text.h"
#include "treesitter/TreeSitterNativeLanguage.h"
#include "treesitter/TreeSitterParser.h"
#include "treesitter/TreeSitterTree.h"

namespace velkor {

namespace {

bool IsPlainIdentifier(std::string_view text) {
  if (text.empty()) return false;
  std::size_t pos = 0;
  bool first = true;
  while (pos < text.size()) {
    const char32_t c = text::DecodeUtf8(text, pos);
    const bool letter = c < 0x80 ? ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') : u_isalpha(c) != 0;
    const bool digit = c < 0x80 ? (c >= '0' && c <= '9') : u_isdigit(c) != 0;
    if (!(c == '_' || letter || (!first && digit))) return false;
    first = false;
  }
  return true;
}

// The fallback may stand in only for a text the grammar could not read:
// at least one error among the syntax diagnostics. A text that parsed and
// was refused by the mapping keeps its result.
// Only white space and line comments may follow the closing bracket: the
// fallback stands for a text that is one table declaration and nothing
// else, so no statement after it can vanish into it.
bool NothingButCommentsFollow(std::string_view rest) {
  for (;;) {
    rest = text::TrimStart(rest);
    if (rest.empty()) return true;
    if (rest.substr(0, 2) != "//") return false;
    const std::size_t lineEnd = rest.find('\n');
    if (lineEnd == std::string_view::npos) return true;
    rest.remove_prefix(lineEnd + 1);
  }
}

// The column list may hold no bracket outside quotes: one there means the
// brackets of several declarations were read as one.
bool HoldsBracketOutsideQuotes(std::string_view list) {
  char quote = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const char c = list[i];
    if (quote != 0) {
      if (c == '\\') {
        ++i;
      } else if (c == quote) {
        quote = 0;
      }
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '[' || c == ']') {
      return true;
    }
  }
  return false;
}

// The type text of a fallback column is copied into the generated CREATE
// TABLE, so it must be a ClickHouse type, and so must the canonical form the
// compiler writes for it.
bool IsColumnType(std::string_view typeName) {
  return ClickHouseTypes::IsWellFormed(typeName) && ClickHouseTypes::IsWellFormed(ClickHouseTypes::Parse(typeName).SqlName());
}

bool FailedOnSyntax(const VelkorParseResult& result, const std::vector<VelkorDiagnostic>& syntaxDiagnostics) {
  const auto isError = [](const VelkorDiagnostic& d) { return d.Severity() == DiagnosticSeverity::Error; };
  return std::any_of(result.Diagnostics().begin(), result.Diagnostics().end(), isError) &&
         std::any_of(syntaxDiagnostics.begin(), syntaxDiagnostics.end(), isError);
}

}  // namespace

VelkorParseResult VelkorParser::Parse(std::string_view text) const {
  ResourceLimitOperation::Checkpoint();
  VelkorMacroExpansionResult expansion = VelkorMacroExpander::Expand(text);
  ResourceLimitOperation::Checkpoint();

  // One parse with the thread's parser, its syntax diagnostics kept apart
  // for the fallback's decision, then the mapping of that tree.
  const TreeSitterNativeLanguage& language = language_ != nullptr ? *language_ : VelkorGrammar::Language();
  // The expanded text lives on in the line table alone: a text of a few
  // hundred kilobytes is not copied again for the mapping and the fallback.
  const std::shared_ptr<const SourceText> source = SourceText::From(std::move(expansion.Source));
  TreeSitterParser ownParser;
  if (language_ != nullptr) ownParser = language.CreateParser();
  TSParser* parser = language_ != nullptr ? ownParser.Get() : VelkorGrammar::ThreadParser();
  const TreeSitterTree tree = language.ParseTree(parser, nullptr, source->Text());
  if (!tree) throw InvalidOperationException("Tree-sitter returned no parse tree.");
  ResourceLimitOperation::Checkpoint();
  const std::vector<VelkorDiagnostic> syntaxDiagnostics =
      TreeSitterClickHouseSyntaxGate::DiagnosticsForTree(language, tree.Get(), *source);
  TreeSitterVelkorDocumentMapper mapper;
  VelkorParseResult result =
      mapper.Map(source->Text(), VelkorTreeSitterNode(language, source, language.RootNode(tree.Get())),
                 &syntaxDiagnostics);
  ResourceLimitOperation::Checkpoint();

  if (FailedOnSyntax(result, syntaxDiagnostics)) {
    std::optional<VelkorParseResult> fallback;
    if (TryParseClickHouseTableDeclaration(source->Text(), fallback)) result = std::move(*fallback);
  }
  if (expansion.Diagnostics.empty()) return result;
  std::vector<VelkorDiagnostic> diagnostics = std::move(expansion.Diagnostics);
  diagnostics.insert(diagnostics.end(), result.Diagnostics().begin(), result.Diagnostics().end());
  return result.WithDiagnostics(std::move(diagnostics));
}

bool VelkorParser::TryParseClickHouseTableDeclaration(std::string_view text,
                                                      std::optional<VelkorParseResult>& result) {
  result.reset();
  const std::string_view trimmed = text::Trim(text);
  if (trimmed.size() < 6 || !text::EqualsIgnoreCase(trimmed.substr(0, 5), "table") || trimmed[5] != ' ')
    return false;
  const std::size_t open = trimmed.find('[');
  const std::size_t close = trimmed.rfind(']');
  if (open == std::string_view::npos || open <= 6 || close == std::string_view::npos || close <= open) return false;
  const std::string name(text::Trim(trimmed.substr(6, open - 6)));
  // A garbled statement would otherwise pass as a table named after the
  // whole garble, and its real syntax errors would be lost.
  if (name.empty() || !IsPlainDottedName(name)) return false;
  if (!NothingButCommentsFollow(trimmed.substr(close + 1)) ||
      HoldsBracketOutsideQuotes(trimmed.substr(open + 1, close - open - 1)))
    return false;

  const std::shared_ptr<const SourceText> source = SourceText::From(std::string(text));
  std::vector<ColumnDeclarationPtr> columns;
  for (const std::string_view piece : text::SplitTopLevel(trimmed.substr(open + 1, close - open - 1), ',')) {
    const std::size_t colon = piece.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon == piece.size() - 1) return false;
    std::string columnName(text::Trim(piece.substr(0, colon)));
    std::string typeName(text::Trim(piece.substr(colon + 1)));
    // Names and types are written into the generated SQL: a name must be an
    // identifier and a type a type, or the text is no table declaration.
    if (!IsPlainIdentifier(columnName) || !IsColumnType(typeName)) return false;
    const std::size_t at = text.find(piece);
    const std::int64_t start = at == std::string_view::npos ? 0 : source->ByteToUtf16(at);
    const std::int64_t length = static_cast<std::int64_t>(text::Utf16Length(piece));
    columns.push_back(
        std::make_shared<const ColumnDeclaration>(std::move(columnName), std::move(typeName), source->GetSpan(start, length)));
  }
  const SourceSpan whole = source->GetSpan(0, source->Length());
  const bool anyColumn = !columns.empty();
  auto statement = std::make_shared<const TableDeclarationStatement>(
      name, NodeList<ColumnDeclaration>(std::move(columns)), nullptr, whole);
  auto document =
      std::make_shared<const VelkorDocument>(NodeList<VelkorStatement>(std::vector<VelkorStatementPtr>{statement}), whole);
  result.emplace(std::move(document), ImmutableList<VelkorDiagnostic>());
  return anyColumn;
}

bool VelkorParser::IsPlainDottedName(std::string_view name) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = name.find('.', start);
    const std::string_view part = name.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (!IsPlainIdentifier(part)) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace velkor
