// Syntax diagnostics of a SQL parse tree: one per innermost erroneous place,
// without duplicates, in text order.
#include <unicode/uchar.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "clickhouse/sql/ClickHouseTreeSitterSqlParser.h"
#include "treesitter/TreeSitterNativeLanguage.h"
#include "syntax/Text.h"

namespace velkor {

namespace {

constexpr std::string_view kMissingSemicolonMessage = "Expected ; in ClickHouse SQL.";

bool IsWordCharacter(char32_t c) {
  if (c == U'_' || c == U'$') return true;
  if (c < 0x80) return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
  // Letters of every kind and decimal digits; syntax/Text.h has no such
  // class test, so ICU's category is read directly.
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_DECIMAL_DIGIT_NUMBER:
      return true;
    default:
      return false;
  }
}

// The code point that ends just before `pos`, or 0 at the start.
char32_t CodePointBefore(std::string_view text, std::size_t pos) {
  if (pos == 0) return 0;
  std::size_t start = pos - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && pos - start < 4) --start;
  std::size_t cursor = start;
  return text::DecodeUtf8(text, cursor);
}

std::size_t FindIgnoreCase(std::string_view text, std::string_view word, std::size_t from) {
  if (word.empty()) return from <= text.size() ? from : std::string_view::npos;
  for (std::size_t i = from; i + word.size() <= text.size(); ++i) {
    bool same = true;
    for (std::size_t j = 0; j < word.size() && same; ++j) {
      const auto a = static_cast<unsigned char>(text[i + j]);
      const auto b = static_cast<unsigned char>(word[j]);
      same = std::tolower(a) == std::tolower(b);
    }
    if (same) return i;
  }
  return std::string_view::npos;
}

std::size_t FindLastIgnoreCase(std::string_view text, std::string_view word) {
  std::size_t last = std::string_view::npos;
  for (std::size_t at = FindIgnoreCase(text, word, 0); at != std::string_view::npos;
       at = FindIgnoreCase(text, word, at + 1))
    last = at;
  return last;
}

}  // namespace

std::vector<VelkorDiagnostic> ClickHouseTreeSitterSqlParser::DiagnosticsForTree(const TreeSitterNativeLanguage& language,
                                                                                TreeSitterNodeHandle root,
                                                                                std::string_view sql,
                                                                                const SourceText& sourceText) {
  if (!language.NodeHasError(root)) return {};
  std::vector<VelkorDiagnostic> collected;
  CollectSyntaxDiagnostics(language, root, sql, sourceText, collected);
  if (collected.empty()) collected.push_back(SyntaxDiagnostic(language, root, sql, sourceText));
  std::erase_if(collected, [&](const VelkorDiagnostic& d) {
    return IsSqlLanguageFunctionReturnTerminatorFalsePositive(d, sourceText.Text());
  });
  std::vector<VelkorDiagnostic> unique;
  std::set<std::string> seen;
  for (VelkorDiagnostic& diagnostic : collected) {
    const std::string key = std::to_string(diagnostic.Span().Start.Offset) + ":" +
                            std::to_string(diagnostic.Span().End.Offset) + ":" + diagnostic.Message();
    if (seen.insert(key).second) unique.push_back(std::move(diagnostic));
  }
  std::stable_sort(unique.begin(), unique.end(), [](const VelkorDiagnostic& a, const VelkorDiagnostic& b) {
    if (a.Span().Start.Offset != b.Span().Start.Offset) return a.Span().Start.Offset < b.Span().Start.Offset;
    return a.Span().End.Offset < b.Span().End.Offset;
  });
  return unique;
}

void ClickHouseTreeSitterSqlParser::CollectSyntaxDiagnostics(const TreeSitterNativeLanguage& language,
                                                             TreeSitterNodeHandle node, std::string_view sql,
                                                             const SourceText& sourceText,
                                                             std::vector<VelkorDiagnostic>& diagnostics) {
  // Depth-first with an explicit stack: SQL nests as deep as its author
  // likes, the call stack must not.
  std::vector<TreeSitterNodeHandle> pending{node};
  while (!pending.empty()) {
    const TreeSitterNodeHandle current = pending.back();
    pending.pop_back();
    if (language.NodeIsError(current) || language.NodeIsMissing(current)) {
      diagnostics.push_back(SyntaxDiagnostic(language, current, sql, sourceText));
      continue;
    }
    std::vector<TreeSitterNodeHandle> flagged;
    for (const TreeSitterNodeHandle& child : Children(language, current)) {
      if (language.NodeHasError(child) || language.NodeIsError(child) || language.NodeIsMissing(child))
        flagged.push_back(child);
    }
    if (flagged.empty()) {
      if (language.NodeHasError(current)) diagnostics.push_back(SyntaxDiagnostic(language, current, sql, sourceText));
      continue;
    }
    for (auto it = flagged.rbegin(); it != flagged.rend(); ++it) pending.push_back(*it);
  }
}

VelkorDiagnostic ClickHouseTreeSitterSqlParser::SyntaxDiagnostic(const TreeSitterNativeLanguage& language,
                                                                 TreeSitterNodeHandle node, std::string_view sql,
                                                                 const SourceText& sourceText) {
  (void)sql;
  const std::uint32_t startByte = language.NodeStartByte(node);
  const std::uint32_t endByte = std::max(startByte, language.NodeEndByte(node));
  const SourceSpan span = sourceText.GetSpanOfBytes(startByte, endByte);
  if (!language.NodeIsMissing(node))
    return VelkorDiagnostic(kParseErrorCode, DiagnosticSeverity::Error, "Unexpected ClickHouse SQL syntax.", span);
  std::string_view type;
  const std::string typeName = language.NodeType(node);
  type = typeName;
  if (!type.empty() && (type.front() == '"' || type.back() == '"')) {
    while (!type.empty() && type.front() == '"') type.remove_prefix(1);
    while (!type.empty() && type.back() == '"') type.remove_suffix(1);
  }
  return VelkorDiagnostic(kParseErrorCode, DiagnosticSeverity::Error,
                          "Expected " + std::string(type) + " in ClickHouse SQL.", span);
}

bool ClickHouseTreeSitterSqlParser::IsSqlLanguageFunctionReturnTerminatorFalsePositive(
    const VelkorDiagnostic& diagnostic, std::string_view sql) {
  if (diagnostic.Code() != kParseErrorCode || diagnostic.Message() != kMissingSemicolonMessage) return false;
  // Span offsets count UTF-16 units; the text is UTF-8.
  const SourceText sourceText{std::string(sql)};
  const std::int32_t start = diagnostic.Span().Start.Offset;
  if (start <= 0 || start > sourceText.Length()) return false;
  const std::string_view before = std::string_view(sql).substr(0, sourceText.Utf16ToByte(start));
  const std::string_view trimmed = text::TrimEnd(before);
  if (trimmed.empty() || trimmed.back() != ';') return false;
  const std::size_t create = FindLastIgnoreCase(before, "CREATE");
  if (create == std::string_view::npos) return false;
  const std::string_view statement = before.substr(create);
  return ContainsKeyword(statement, "FUNCTION") && ContainsKeyword(statement, "RETURN") &&
         !ContainsKeyword(statement, "PROCEDURE");
}

bool ClickHouseTreeSitterSqlParser::ContainsKeyword(std::string_view text, std::string_view keyword) {
  if (keyword.empty()) return false;
  for (std::size_t at = FindIgnoreCase(text, keyword, 0); at != std::string_view::npos;
       at = FindIgnoreCase(text, keyword, at + keyword.size())) {
    const std::size_t after = at + keyword.size();
    std::size_t cursor = after;
    const bool wordBefore = at > 0 && IsWordCharacter(CodePointBefore(text, at));
    const bool wordAfter = after < text.size() && IsWordCharacter(text::DecodeUtf8(text, cursor));
    if (!wordBefore && !wordAfter) return true;
  }
  return false;
}

}  // namespace velkor
