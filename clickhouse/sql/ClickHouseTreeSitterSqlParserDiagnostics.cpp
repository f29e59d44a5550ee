// Syntax diagnostics of a SQL parse tree: one per innermost erroneous place,
// without duplicates, in text order.
#include <algorithm>
#include <cctype>
#include <set>

#include "clickhouse/sql/ClickHouseTreeSitterSqlParser.h"
#include "clickhouse/sql/SqlStatementExtraction.h"
#include "syntax/SourceText.h"
#include "syntax/Text.h"

namespace velkor::sqlextract {

namespace {

// Must stay equal to the message SyntaxDiagnostic builds for a missing ";" node, because the
// false-positive filter recognises that case by comparing the text.
constexpr std::string_view kMissingSemicolonMessage = "Expected ; in ClickHouse SQL.";

// Compares byte by byte and returns a byte offset. The casts to unsigned char are needed because
// std::tolower is undefined for negative values, which bytes of non-ASCII text can be. An empty
// word matches at `from` while that lies within the text.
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

// A missing node is one the parser inserted to recover, so its type names what was expected; other
// nodes get the general message.
VelkorDiagnostic SyntaxDiagnostic(const SqlTreeView& tree, TreeSitterNodeHandle node) {
  const TreeSitterNativeLanguage& language = tree.Language();
  const std::uint32_t startByte = language.NodeStartByte(node);
  const std::uint32_t endByte = std::max(startByte, language.NodeEndByte(node));
  const SourceSpan span = tree.Source().GetSpanOfBytes(startByte, endByte);
  if (!language.NodeIsMissing(node))
    return VelkorDiagnostic(ClickHouseTreeSitterSqlParser::kParseErrorCode, DiagnosticSeverity::Error,
                            "Unexpected ClickHouse SQL syntax.", span);
  const std::string typeName = tree.Type(node);
  std::string_view type = typeName;
  // A type written with quotes loses them, so that ";" with its quotes reads as a bare semicolon
  // in the message.
  if (!type.empty() && (type.front() == '"' || type.back() == '"')) {
    while (!type.empty() && type.front() == '"') type.remove_prefix(1);
    while (!type.empty() && type.back() == '"') type.remove_suffix(1);
  }
  return VelkorDiagnostic(ClickHouseTreeSitterSqlParser::kParseErrorCode, DiagnosticSeverity::Error,
                          "Expected " + std::string(type) + " in ClickHouse SQL.", span);
}

void CollectSyntaxDiagnostics(const SqlTreeView& tree, TreeSitterNodeHandle node,
                              std::vector<VelkorDiagnostic>& diagnostics) {
  const TreeSitterNativeLanguage& language = tree.Language();
  // Depth-first with an explicit stack: SQL nests as deep as its author
  // likes, the call stack must not.
  std::vector<TreeSitterNodeHandle> pending{node};
  std::vector<TreeSitterNodeHandle> flagged;
  while (!pending.empty()) {
    const TreeSitterNodeHandle current = pending.back();
    pending.pop_back();
    // An error or missing node is reported whole and not entered, so errors nested inside it add
    // no further diagnostics.
    if (language.NodeIsError(current) || language.NodeIsMissing(current)) {
      diagnostics.push_back(SyntaxDiagnostic(tree, current));
      continue;
    }
    flagged.clear();
    // All children are looked at, not just the named ones, since a missing token such as ";" is an
    // unnamed node.
    for (const TreeSitterNodeHandle& child : tree.Children(current)) {
      if (language.NodeHasError(child) || language.NodeIsError(child) || language.NodeIsMissing(child))
        flagged.push_back(child);
    }
    if (flagged.empty()) {
      // The node is marked as erroneous but no child accounts for it, so the node itself is the
      // closest place to report.
      if (language.NodeHasError(current)) diagnostics.push_back(SyntaxDiagnostic(tree, current));
      continue;
    }
    // Pushed in reverse so that the leftmost child is popped first and diagnostics are found in
    // text order.
    pending.insert(pending.end(), flagged.rbegin(), flagged.rend());
  }
}

// Recognises a missing-semicolon report placed right after a semicolon that is there, in a CREATE
// FUNCTION whose body uses RETURN.
bool IsReturnTerminatorFalsePositive(const VelkorDiagnostic& diagnostic, const SourceText& sourceText) {
  if (diagnostic.Code() != ClickHouseTreeSitterSqlParser::kParseErrorCode ||
      diagnostic.Message() != kMissingSemicolonMessage)
    return false;
  // Span offsets count UTF-16 units; the text is UTF-8.
  const std::int32_t start = diagnostic.Span().Start.Offset;
  if (start <= 0 || start > sourceText.Length()) return false;
  const std::string_view before = std::string_view(sourceText.Text()).substr(0, sourceText.Utf16ToByte(start));
  const std::string_view trimmed = text::TrimEnd(before);
  if (trimmed.empty() || trimmed.back() != ';') return false;
  // Starting at the last CREATE keeps words of earlier statements out of the test. RETURN has to
  // stand as a word of its own, so RETURNS alone does not satisfy it.
  const std::size_t create = FindLastIgnoreCase(before, "CREATE");
  if (create == std::string_view::npos) return false;
  const std::string_view statement = before.substr(create);
  return ContainsKeyword(statement, "FUNCTION") && ContainsKeyword(statement, "RETURN") &&
         !ContainsKeyword(statement, "PROCEDURE");
}

}  // namespace

std::vector<VelkorDiagnostic> DiagnosticsForTree(const SqlTreeView& tree, TreeSitterNodeHandle root) {
  if (!tree.Language().NodeHasError(root)) return {};
  std::vector<VelkorDiagnostic> collected;
  CollectSyntaxDiagnostics(tree, root, collected);
  // Has to come before the filter: if the filter then removes everything, the result stays empty
  // instead of falling back to an error over the whole text.
  if (collected.empty()) collected.push_back(SyntaxDiagnostic(tree, root));
  std::erase_if(collected,
                [&](const VelkorDiagnostic& d) { return IsReturnTerminatorFalsePositive(d, tree.Source()); });
  std::vector<VelkorDiagnostic> unique;
  std::set<std::string> seen;
  for (VelkorDiagnostic& diagnostic : collected) {
    // Duplicates are equal in both span and message; two different messages for one span are both
    // kept.
    const std::string key = std::to_string(diagnostic.Span().Start.Offset) + ":" +
                            std::to_string(diagnostic.Span().End.Offset) + ":" + diagnostic.Message();
    if (seen.insert(key).second) unique.push_back(std::move(diagnostic));
  }
  // Orders by start, then by end, so of two spans with the same start the shorter comes first.
  // Full ties keep the order in which they were found.
  std::stable_sort(unique.begin(), unique.end(), [](const VelkorDiagnostic& a, const VelkorDiagnostic& b) {
    if (a.Span().Start.Offset != b.Span().Start.Offset) return a.Span().Start.Offset < b.Span().Start.Offset;
    return a.Span().End.Offset < b.Span().End.Offset;
  });
  return unique;
}

// The text must be the one the diagnostic's offsets were measured on, as the span is looked up in
// it again.
bool IsSqlLanguageFunctionReturnTerminatorFalsePositive(const VelkorDiagnostic& diagnostic, std::string_view sql) {
  return IsReturnTerminatorFalsePositive(diagnostic, SourceText{std::string(sql)});
}

// A hit counts when no word character touches it on either side: "RETURN 1" contains RETURN,
// "RETURNS" does not. A rejected hit does not end the search.
bool ContainsKeyword(std::string_view text, std::string_view keyword) {
  if (keyword.empty()) return false;
  for (std::size_t at = FindIgnoreCase(text, keyword, 0); at != std::string_view::npos;
       at = FindIgnoreCase(text, keyword, at + keyword.size())) {
    const std::size_t after = at + keyword.size();
    // Decoding takes the position by reference, so it gets a copy. Whole code points are tested,
    // which lets a non-ASCII letter beside the keyword count as part of a word.
    std::size_t cursor = after;
    const bool wordBefore = at > 0 && text::IsWordCharacter(text::CodePointBefore(text, at), true);
    const bool wordAfter = after < text.size() && text::IsWordCharacter(text::DecodeUtf8(text, cursor), true);
    if (!wordBefore && !wordAfter) return true;
  }
  return false;
}

}  // namespace velkor::sqlextract
