/*
 * Flags SQL statements that use constructs the native prototype does not support, and returns one
 * error diagnostic for each kind found. The statement is first copied with its comments and quoted
 * text blanked, and the checks then search that copy, so a keyword inside a string or a comment
 * cannot trigger an error. The checks look for adjacent words or for a leading word plus a later
 * one. All of them rest on one matcher that ignores case and accepts whole words only.
 */
#include "clickhouse/sql/ClickHouseSqlVersionGate.h"

#include "syntax/Text.h"

namespace velkor {

namespace {

// Decodes into a copy of the position, so the result stays on the first byte of the first
// non-blank character, or at text.size() if only blanks remain.
std::size_t SkipWhiteSpace(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    std::size_t next = pos;
    if (!text::IsWhiteSpace(text::DecodeUtf8(text, next))) break;
    pos = next;
  }
  return pos;
}

}  // namespace

std::vector<VelkorDiagnostic> ClickHouseSqlVersionGate::Diagnostics(std::string_view sql,
                                                                    const ClickHouseVersion& version,
                                                                    const SourceSpan& span) {
  (void)version;
  const std::string masked = MaskQuotedAndCommentText(sql);
  std::vector<VelkorDiagnostic> diagnostics;
  // The checks are independent, so one statement can yield several diagnostics. A comment between
  // the two words has become blanks and does not hide the pair.
  if (ContainsWordSequence(masked, "returning", "with"))
    diagnostics.push_back(Unsupported(
        "ClickHouse SQL RETURNING WITH old/new aliases are not supported by the native ClickHouse prototype.", span,
        "returningWith"));
  if (ContainsWordSequence(masked, "without", "overlaps"))
    diagnostics.push_back(Unsupported(
        "ClickHouse WITHOUT OVERLAPS constraints are not supported by the native ClickHouse prototype.", span,
        "withoutOverlaps"));
  // MERGE must be the first word after leading blanks or masked comments, while RETURNING may
  // stand anywhere.
  if (StartsWithWord(masked, "merge") && IndexOfWord(masked, "returning", 0) >= 0)
    diagnostics.push_back(Unsupported("ClickHouse MERGE RETURNING is not supported by the native ClickHouse prototype.",
                                      span, "mergeReturning"));
  return diagnostics;
}

VelkorDiagnostic ClickHouseSqlVersionGate::Unsupported(std::string message, const SourceSpan& span,
                                                       std::string feature) {
  return VelkorDiagnostic(kCode, DiagnosticSeverity::Error, std::move(message), span,
                          MakeDiagnosticProperties({{kFeatureProperty, std::move(feature)}}));
}

bool ClickHouseSqlVersionGate::StartsWithWord(std::string_view text, std::string_view word) {
  return MatchesWordAt(text, word, static_cast<std::int64_t>(SkipWhiteSpace(text, 0)));
}

bool ClickHouseSqlVersionGate::ContainsWordSequence(std::string_view text, std::string_view first,
                                                    std::string_view second) {
  // A failed pair does not end the search. In "without x without overlaps" the hit at 0 is
  // followed by "x", the search resumes at 7, finds 10, and "overlaps" matches at 18.
  for (std::int64_t hit = IndexOfWord(text, first, 0); hit >= 0;
       hit = IndexOfWord(text, first, hit + static_cast<std::int64_t>(first.size()))) {
    const std::size_t after = SkipWhiteSpace(text, static_cast<std::size_t>(hit) + first.size());
    if (MatchesWordAt(text, second, static_cast<std::int64_t>(after))) return true;
  }
  return false;
}

// Returns a byte offset, or -1 when there is no whole-word match or the word is empty.
std::int64_t ClickHouseSqlVersionGate::IndexOfWord(std::string_view text, std::string_view word, std::int64_t start) {
  if (word.empty()) return -1;
  for (std::size_t pos = start < 0 ? 0 : static_cast<std::size_t>(start); pos + word.size() <= text.size(); ++pos) {
    if (!text::EqualsIgnoreCase(text.substr(pos, word.size()), word)) continue;
    if (MatchesWordAt(text, word, static_cast<std::int64_t>(pos))) return static_cast<std::int64_t>(pos);
  }
  return -1;
}

bool ClickHouseSqlVersionGate::MatchesWordAt(std::string_view text, std::string_view word, std::int64_t index) {
  if (index < 0 || word.empty()) return false;
  const auto at = static_cast<std::size_t>(index);
  // Testing at > text.size() first keeps the unsigned subtraction from wrapping. An index equal to
  // the size, as after trailing blanks, fails here too.
  if (at > text.size() || text.size() - at < word.size()) return false;
  if (!text::EqualsIgnoreCase(text.substr(at, word.size()), word)) return false;
  // Both neighbours are read as whole code points, not bytes. "merge" does not match in "merged"
  // because "d" follows it.
  if (at > 0 && text::IsWordCharacter(text::CodePointBefore(text, at))) return false;
  std::size_t after = at + word.size();
  if (after < text.size() && text::IsWordCharacter(text::DecodeUtf8(text, after))) return false;
  return true;
}

std::string ClickHouseSqlVersionGate::MaskQuotedAndCommentText(std::string_view text) {
  enum class State { Normal, LineComment, BlockComment, Quoted };
  // Bytes are overwritten, never removed, so the copy keeps the length of the input and words
  // around a masked part stay apart.
  std::string masked(text);
  State state = State::Normal;
  char quote = 0;
  for (std::size_t i = 0; i < masked.size(); ++i) {
    const char c = masked[i];
    const char next = i + 1 < masked.size() ? masked[i + 1] : '\0';
    switch (state) {
      case State::Normal:
        if (c == '-' && next == '-') {
          masked[i] = masked[i + 1] = ' ';
          ++i;
          state = State::LineComment;
        } else if (c == '/' && next == '*') {
          masked[i] = masked[i + 1] = ' ';
          ++i;
          state = State::BlockComment;
        } else if (c == '"' || c == '\'' || c == '`') {
          masked[i] = ' ';
          quote = c;
          state = State::Quoted;
        }
        break;
      case State::LineComment:
        if (c == '\n' || c == '\r')
          state = State::Normal;
        else
          masked[i] = ' ';
        break;
      case State::BlockComment:
        masked[i] = ' ';
        if (c == '*' && next == '/') {
          masked[i + 1] = ' ';
          ++i;
          state = State::Normal;
        }
        break;
      case State::Quoted:
        masked[i] = ' ';
        // Must precede the closing test: in 'a\'b' the backslash takes the next quote with it,
        // which would otherwise end the literal early. An unclosed literal is blanked to the end
        // of the text.
        if ((c == quote && next == quote) || (c == '\\' && i + 1 < masked.size())) {
          masked[i + 1] = ' ';
          ++i;
        } else if (c == quote) {
          state = State::Normal;
        }
        break;
    }
  }
  return masked;
}

}  // namespace velkor
