/*
 * Takes ClickHouse's own clauses out of SQL text by scanning words, without building a syntax
 * tree. StatementRanges divides the text at semicolons, ScanStatement finds the clauses of one
 * statement and the byte ranges to remove, and ParseStatements makes the cuts and leaves one blank
 * for each. Parse then merges the results of all statements into one record. Malformed clauses are
 * reported as Problems next to whatever could be read. InputOffset leads from a position in the
 * shortened text back to the input, and relies on that single blank per cut.
 */
#include "clickhouse/sql/ClickHouseReverseNativeClauseParser.h"

#include <algorithm>
#include <optional>

#include "syntax/SourceText.h"
#include "syntax/Text.h"

namespace velkor {

namespace {

// A word with its byte range in the whole text, not in the statement. Text is upper case so that
// keywords match in any case; the original spelling is read through the range.
struct Token {
  std::string Text;  // upper case
  std::size_t Start = 0;
  std::size_t End = 0;
};

// A clause keyword and the stretch of text it governs. End is filled in only after all heads are
// known, since it depends on the next one.
struct Head {
  std::string Kind;
  std::size_t Start = 0;       // first head word
  std::size_t ValueStart = 0;  // just past the last head word
  std::size_t End = 0;         // where the next head begins, or the statement's end
};

// A half-open byte range to cut from the input.
struct Range {
  std::size_t Start = 0;
  std::size_t End = 0;
};

bool IsQuote(char c) { return c == '\'' || c == '"' || c == '`'; }

// Takes a code point and accepts only 0 to 9, so digits of other scripts do not count as the start
// of a number.
bool IsAsciiDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

// Moves past a comment that starts at `index`; false when none starts there.
bool SkipComment(std::string_view text, std::size_t& index) {
  // Near the end of the text compare sees fewer than two characters and simply does not match;
  // index itself must not exceed the text's size.
  if (text.compare(index, 2, "--") == 0) {
    index = ClickHouseReverseNativeClauseParser::SkipLineComment(text, index);
    return true;
  }
  if (text.compare(index, 2, "/*") == 0) {
    index = ClickHouseReverseNativeClauseParser::SkipBlockComment(text, index);
    return true;
  }
  return false;
}

// The words at parenthesis and bracket depth 0 of text[start, end), outside
// quoted runs and comments. A word starts with a letter or "_" and runs over
// letters, digits and "_"; a run that starts with a digit (a number such as
// 1e5) is passed over whole.
std::vector<Token> TopLevelTokens(std::string_view text, std::size_t start, std::size_t end) {
  std::vector<Token> tokens;
  int depth = 0;
  std::size_t i = start;
  while (i < end) {
    const char c = text[i];
    if (IsQuote(c)) {
      // The skip runs over the whole text, not just up to end. An unclosed quote would carry the
      // index past a statement's trimmed end, so it is held back here.
      i = std::min(end, ClickHouseReverseNativeClauseParser::SkipQuoted(text, i, c));
      continue;
    }
    if (SkipComment(text, i)) {
      i = std::min(i, end);
      continue;
    }
    if (c == '(' || c == '[') {
      ++depth;
      ++i;
      continue;
    }
    if (c == ')' || c == ']') {
      // A stray closing bracket must not push the depth below zero, or the words after it would no
      // longer count as top level.
      depth = std::max(0, depth - 1);
      ++i;
      continue;
    }
    std::size_t next = i;
    // Decoding whole code points keeps a multi-byte letter inside its word and never stops in the
    // middle of a character.
    const char32_t cp = text::DecodeUtf8(text, next);
    if (!text::IsWordCharacter(cp)) {
      i = next;
      continue;
    }
    std::size_t wordEnd = next;
    while (wordEnd < end) {
      std::size_t after = wordEnd;
      if (!text::IsWordCharacter(text::DecodeUtf8(text, after))) break;
      wordEnd = after;
    }
    // Words inside brackets and runs that start with a digit are still consumed whole, just not
    // recorded.
    if (depth == 0 && !IsAsciiDigit(cp)) tokens.push_back({text::ToUpperInvariant(text.substr(i, wordEnd - i)), i, wordEnd});
    i = wordEnd;
  }
  return tokens;
}

// Whether the words stand one after another from index on. The words must be given in upper case,
// and index must not exceed the token count, or the unsigned subtraction wraps.
bool Matches(const std::vector<Token>& tokens, std::size_t index, std::initializer_list<std::string_view> words) {
  if (tokens.size() - index < words.size()) return false;
  std::size_t i = index;
  for (const std::string_view word : words)
    if (tokens[i++].Text != word) return false;
  return true;
}

// The head at the token, with the number of words it takes; empty kind for none.
std::pair<std::string, std::size_t> HeadAt(const std::vector<Token>& tokens, std::size_t index) {
  // LEFT has to be taken together with ARRAY JOIN; otherwise it would be left behind in the text
  // of the clause before.
  if (Matches(tokens, index, {"LEFT", "ARRAY", "JOIN"})) return {"leftArrayJoin", 3};
  if (Matches(tokens, index, {"ARRAY", "JOIN"})) return {"arrayJoin", 2};
  if (Matches(tokens, index, {"ORDER", "BY"})) return {"orderBy", 2};
  if (Matches(tokens, index, {"GROUP", "BY"})) return {"groupBy", 2};
  static constexpr std::pair<std::string_view, std::string_view> kSingle[] = {
      {"WHERE", "where"},   {"LIMIT", "limit"},     {"FORMAT", "format"},     {"HAVING", "having"},
      {"SAMPLE", "sample"}, {"QUALIFY", "qualify"}, {"SETTINGS", "settings"}, {"PREWHERE", "prewhere"},
      {"FINAL", "final"}};
  for (const auto& [word, kind] : kSingle)
    if (tokens[index].Text == word) return {std::string(kind), 1};
  // A count of 1 makes the caller step on by one word when no clause starts here.
  return {"", 1};
}

// Turns blank text into "no value", which the callers report as a problem.
std::optional<std::string> NonBlank(std::string text) {
  if (text::IsNullOrWhiteSpace(text)) return std::nullopt;
  return text;
}

// What one statement's scan found: its clauses and the cuts to make.
struct StatementScan {
  ClickHouseReverseNativeClauses Clauses;
  std::vector<Range> Cuts;
  // Array-join clauses with their byte offsets, converted once per text.
  std::vector<std::pair<ClickHouseReverseArrayJoinClause, std::size_t>> ArrayJoins;
};

// Works in steps: collect top-level words, find the clause heads, give each head the text up to
// the next one, then read the values. In "SELECT a FROM t FINAL WHERE x LIMIT 2 BY a LIMIT 5" the
// heads are FINAL, WHERE, LIMIT and LIMIT. FINAL and "LIMIT 2 BY a " are cut, while WHERE and the
// plain LIMIT 5 stay. Cuts come out in text order without overlap, which ParseStatements needs.
StatementScan ScanStatement(std::string_view text, std::size_t start, std::size_t end) {
  StatementScan scan;
  std::size_t statementEnd = start + text::TrimEnd(text.substr(start, end - start)).size();
  const std::vector<Token> tokens = TopLevelTokens(text, start, statementEnd);
  // Heads count only after the first top-level FROM, so a select item named like a clause, such as
  // format, is not taken for one. Without a FROM the search starts at the first word.
  std::size_t first = 0;
  for (std::size_t i = 0; i < tokens.size(); ++i)
    if (tokens[i].Text == "FROM") {
      first = i + 1;
      break;
    }
  std::vector<Head> heads;
  for (std::size_t i = first; i < tokens.size();) {
    const auto [kind, words] = HeadAt(tokens, i);
    if (!kind.empty()) heads.push_back({kind, tokens[i].Start, tokens[i + words - 1].End, 0});
    // Steps over all words of the head, so the ARRAY JOIN within LEFT ARRAY JOIN is not found a
    // second time.
    i += words;
  }
  for (std::size_t n = 0; n < heads.size(); ++n) heads[n].End = n + 1 < heads.size() ? heads[n + 1].Start : statementEnd;

  std::vector<ClickHouseReverseSettingClause> settings;
  std::vector<std::string> limitByKeys;
  std::vector<std::string> problems;
  std::vector<std::string> seen;
  for (const Head& head : heads) {
    // Comments are removed before the value is split, so a comma or keyword inside a comment
    // cannot divide it.
    const std::string value = ClickHouseReverseNativeClauseParser::WithoutComments(
        text.substr(head.ValueStart, head.End - head.ValueStart));
    // The cut takes the blanks up to the next clause, but never a line break:
    // that one may end a line comment, and it belongs to what follows.
    const std::size_t lastCharacterEnd =
        head.Start + text::TrimEnd(text.substr(head.Start, head.End - head.Start)).size();
    const bool lineBreakAfter =
        text.substr(lastCharacterEnd, head.End - lastCharacterEnd).find_first_of("\r\n") != std::string_view::npos;
    const Range cut{head.Start, lineBreakAfter ? lastCharacterEnd : head.End};
    const std::string& kind = head.Kind;
    // The head as written in the input, for use in problem messages.
    const std::string headText(text.substr(head.Start, head.ValueStart - head.Start));
    // A single-valued clause written twice keeps only its last text: refuse
    // instead of dropping the first.
    const auto once = [&] {
      if (std::find(seen.begin(), seen.end(), kind) != seen.end()) problems.push_back(headText + " written twice");
      seen.push_back(kind);
    };
    // Reports a missing value but still hands it back, so the clause is cut from the SQL all the
    // same.
    const auto valued = [&](std::optional<std::string> read) {
      once();
      if (!read) problems.push_back(headText + " without a value");
      return read;
    };
    if (kind == "limit") {
      std::string before;
      std::string after;
      // A plain LIMIT (no BY at all) stays in the SQL; "LIMIT BY k" or
      // "LIMIT n BY" is cut and refused.
      if (!ClickHouseReverseNativeClauseParser::SplitTopLevelKeyword(value, "BY", before, after) && before.empty() &&
          after.empty())
        continue;
      once();
      scan.Clauses.LimitByCount = NonBlank(before);
      // For "2 BY a, f(b, c)" the count is "2" and the keys are "a" and "f(b, c)"; the comma
      // within the brackets does not split.
      limitByKeys = ClickHouseReverseNativeClauseParser::SplitTopLevel(after, ',');
      if (!scan.Clauses.LimitByCount || limitByKeys.empty()) problems.push_back(headText + " BY without a count or keys");
    } else if (kind == "format") {
      scan.Clauses.Format = valued(NonBlank(ClickHouseReverseNativeClauseParser::Unquote(value)));
    } else if (kind == "sample") {
      scan.Clauses.Sample = valued(NonBlank(value));
    } else if (kind == "prewhere") {
      scan.Clauses.Prewhere = valued(NonBlank(value));
    } else if (kind == "qualify") {
      scan.Clauses.Qualify = valued(NonBlank(value));
    } else if (kind == "final") {
      once();
      scan.Clauses.Final = true;
      // FINAL is one word: what follows it belongs to the SQL.
      const Range finalCut{head.Start, head.ValueStart};
      scan.Cuts.push_back(finalCut);
      continue;
    } else if (kind == "settings") {
      // Several SETTINGS clauses add up, so this branch does not check for a repeated head.
      const std::vector<std::string> items = ClickHouseReverseNativeClauseParser::SplitTopLevel(value, ',');
      if (items.empty()) problems.push_back(headText + " without a value");
      for (const std::string& item : items) {
        const std::vector<std::string> parts = ClickHouseReverseNativeClauseParser::SplitTopLevel(item, '=');
        // SplitTopLevel drops empty pieces, so "a == 1" also gives two parts; comparing the first
        // and last "=" is what refuses it.
        const bool wellFormed = parts.size() == 2 && item.find('=') == item.rfind('=');
        if (wellFormed)
          settings.push_back({ClickHouseReverseNativeClauseParser::Unquote(parts[0]), parts[1]});
        else
          problems.push_back("setting '" + item + "' is not name = value");
      }
    } else if (kind == "arrayJoin" || kind == "leftArrayJoin") {
      std::string before;
      std::string after;
      ClickHouseReverseArrayJoinClause clause;
      clause.Left = kind == "leftArrayJoin";
      if (ClickHouseReverseNativeClauseParser::SplitTopLevelKeyword(value, "AS", before, after)) {
        clause.Expression = before;
        clause.Alias = ClickHouseReverseNativeClauseParser::Unquote(after);
      } else {
        clause.Expression = text::Trimmed(value);
      }
      if (clause.Alias || !text::IsNullOrWhiteSpace(clause.Expression))
        scan.ArrayJoins.emplace_back(std::move(clause), head.Start);
      else
        problems.push_back(headText + " without a value");
    } else {
      continue;  // WHERE, HAVING, ORDER BY and GROUP BY only end the clause before them
    }
    // Reached by every clause that is removed whole, including those with a problem. Branches that
    // leave text in place use continue to get past it.
    scan.Cuts.push_back(cut);
  }
  scan.Clauses.LimitByKeys = ImmutableList<std::string>(std::move(limitByKeys));
  scan.Clauses.Settings = ImmutableList<ClickHouseReverseSettingClause>(std::move(settings));
  scan.Clauses.Problems = ImmutableList<std::string>(std::move(problems));
  return scan;
}

}  // namespace

// Walks the cuts in order, keeping input and common at matching places in the two texts. For "FROM
// t FINAL WHERE x" with the cut 7 to 12, offset 5 stays 5, offset 7 is the inserted blank and
// gives 7, and offset 9, the W of WHERE, gives 13. The offset counts from the start of the whole
// common text, as CommonStart does.
std::size_t ClickHouseReverseStatementClauses::InputOffset(std::size_t commonOffset) const {
  std::size_t input = Start;
  std::size_t common = CommonStart;
  for (const auto& [cutStart, cutEnd] : Cuts) {
    const std::size_t kept = cutStart - input;
    if (commonOffset < common + kept) return input + (commonOffset - common);
    common += kept;
    // The offset is on the blank that replaced the cut, so it maps to where the removed clause
    // began.
    if (commonOffset == common) return cutStart;
    ++common;
    input = cutEnd;
  }
  // The inner min keeps the unsigned subtraction from wrapping, and the outer one keeps the result
  // within the statement.
  return std::min(End, input + (commonOffset - std::min(commonOffset, common)));
}

// Returns the index just past the closing quote, or the text's size when the quote is never
// closed. A doubled quote is part of the content, so 'it''s' is skipped as one run.
std::size_t ClickHouseReverseNativeClauseParser::SkipQuoted(std::string_view text, std::size_t index, char quote) {
  std::size_t i = index + 1;
  while (i < text.size()) {
    if (text[i] == '\\') {
      // ClickHouse reads a backslash escape in strings and quoted names alike.
      i += 2;
      continue;
    }
    if (text[i] == quote) {
      if (i + 1 < text.size() && text[i + 1] == quote) {
        i += 2;
        continue;
      }
      return i + 1;
    }
    ++i;
  }
  // Also covers a backslash as the last character, where the step of two goes beyond the end.
  return text.size();
}

// Stops at the line break without taking it, so the break stays in the text.
std::size_t ClickHouseReverseNativeClauseParser::SkipLineComment(std::string_view text, std::size_t index) {
  const std::size_t end = text.find_first_of("\r\n", index);
  return end == std::string_view::npos ? text.size() : end;
}

std::size_t ClickHouseReverseNativeClauseParser::SkipBlockComment(std::string_view text, std::size_t index) {
  const std::size_t end = text.find("*/", index + 2);
  return end == std::string_view::npos ? text.size() : end + 2;
}

// Half-open ranges without their semicolons: "a;b" gives 0 to 1 and 2 to 3. The last range is
// added even when empty, so callers have to pass over blank ones.
std::vector<std::pair<std::size_t, std::size_t>> ClickHouseReverseNativeClauseParser::StatementRanges(
    std::string_view sql) {
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  int depth = 0;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    if (IsQuote(c)) {
      i = SkipQuoted(sql, i, c);
      continue;
    }
    if (SkipComment(sql, i)) continue;
    if (c == '(' || c == '[') {
      ++depth;
    } else if (c == ')' || c == ']') {
      depth = std::max(0, depth - 1);
    } else if (c == ';' && depth == 0) {
      ranges.emplace_back(start, i);
      start = i + 1;
    }
    ++i;
  }
  ranges.emplace_back(start, sql.size());
  return ranges;
}

std::vector<std::string> ClickHouseReverseNativeClauseParser::SplitStatements(std::string_view sql) {
  std::vector<std::string> statements;
  for (const auto& [start, end] : StatementRanges(sql)) {
    std::string piece = text::Trimmed(sql.substr(start, end - start));
    if (!piece.empty()) statements.push_back(std::move(piece));
  }
  return statements;
}

// Scans each statement, converts the array-join positions, then builds the common text in one
// pass. All offsets from the scan refer to the untouched input, so nothing may be cut before every
// scan is done.
ClickHouseReverseClauseScan ClickHouseReverseNativeClauseParser::ParseStatements(std::string_view sql) {
  ClickHouseReverseClauseScan result;
  std::vector<StatementScan> scans;
  std::vector<std::pair<std::size_t, std::size_t>> ranges;
  for (const auto& range : StatementRanges(sql)) {
    // Blank ranges are left out of both vectors, so scans[k] and ranges[k] belong together.
    if (text::IsNullOrWhiteSpace(sql.substr(range.first, range.second - range.first))) continue;
    scans.push_back(ScanStatement(sql, range.first, range.second));
    ranges.push_back(range);
  }

  // Array-join positions count UTF-16 code units of the input.
  std::optional<SourceText> source;
  for (StatementScan& scan : scans) {
    if (scan.ArrayJoins.empty()) continue;
    // Created at most once, and only if some statement has an array join, since it needs its own
    // copy of the text.
    if (!source) source.emplace(std::string(sql));
    std::vector<ClickHouseReverseArrayJoinClause> clauses;
    for (auto& [clause, byteOffset] : scan.ArrayJoins) {
      clause.Position = source->ByteToUtf16(byteOffset);
      clauses.push_back(std::move(clause));
    }
    scan.Clauses.ArrayJoins = ImmutableList<ClickHouseReverseArrayJoinClause>(std::move(clauses));
  }

  // Cut every statement's ranges in one pass; statements and their cuts are
  // already in text order and never overlap.
  std::string& common = result.CommonSql;
  common.reserve(sql.size());
  std::size_t copied = 0;
  for (std::size_t k = 0; k < scans.size(); ++k) {
    const auto [start, end] = ranges[k];
    // Copies what lies between statements, such as semicolons and blank pieces, so the common text
    // keeps them.
    common.append(sql.substr(copied, start - copied));
    const std::size_t commonStart = common.size();
    copied = start;
    for (const Range& cut : scans[k].Cuts) {
      common.append(sql.substr(copied, cut.Start - copied));
      // One blank keeps the words on both sides apart. InputOffset counts exactly one character
      // per cut, so the two must change together.
      common.push_back(' ');
      copied = cut.End;
    }
    common.append(sql.substr(copied, end - copied));
    copied = end;
    // Each statement also gets its own part of the text; this has to happen before Clauses is
    // moved out below.
    scans[k].Clauses.CommonSql = common.substr(commonStart);
    std::vector<std::pair<std::size_t, std::size_t>> cuts;
    for (const Range& cut : scans[k].Cuts) cuts.emplace_back(cut.Start, cut.End);
    result.Statements.push_back({start, end, commonStart, common.size(), std::move(cuts), std::move(scans[k].Clauses)});
  }
  // Adds the rest, such as a final semicolon. With no statements copied is still 0, and the whole
  // input passes through.
  common.append(sql.substr(copied));
  return result;
}

// Flattens all statements into one record. For a single-valued clause the last statement that has
// it wins, FINAL holds if one statement has it, and array joins and settings are joined in text
// order.
ClickHouseReverseNativeClauses ClickHouseReverseNativeClauseParser::Parse(std::string_view sql) {
  ClickHouseReverseClauseScan scan = ParseStatements(sql);
  ClickHouseReverseNativeClauses merged;
  std::vector<ClickHouseReverseArrayJoinClause> arrayJoins;
  std::vector<ClickHouseReverseSettingClause> settings;
  for (ClickHouseReverseStatementClauses& statement : scan.Statements) {
    ClickHouseReverseNativeClauses& clauses = statement.Clauses;
    if (clauses.Sample) merged.Sample = clauses.Sample;
    if (clauses.Prewhere) merged.Prewhere = clauses.Prewhere;
    if (clauses.Qualify) merged.Qualify = clauses.Qualify;
    // Count and keys are taken as a pair, so the count of one statement is never combined with the
    // keys of another.
    if (clauses.LimitByCount || !clauses.LimitByKeys.empty()) {
      merged.LimitByCount = clauses.LimitByCount;
      merged.LimitByKeys = clauses.LimitByKeys;
    }
    if (clauses.Format) merged.Format = clauses.Format;
    merged.Final = merged.Final || clauses.Final;
    if (!clauses.Problems.empty()) merged.Problems = clauses.Problems;
    arrayJoins.insert(arrayJoins.end(), clauses.ArrayJoins.begin(), clauses.ArrayJoins.end());
    settings.insert(settings.end(), clauses.Settings.begin(), clauses.Settings.end());
  }
  // A single statement hands over its own lists instead of rebuilt copies, so their identity is
  // kept.
  if (scan.Statements.size() == 1) {
    merged.ArrayJoins = scan.Statements[0].Clauses.ArrayJoins;
    merged.Settings = scan.Statements[0].Clauses.Settings;
  } else {
    merged.ArrayJoins = ImmutableList<ClickHouseReverseArrayJoinClause>(std::move(arrayJoins));
    merged.Settings = ImmutableList<ClickHouseReverseSettingClause>(std::move(settings));
  }
  merged.CommonSql = std::move(scan.CommonSql);
  return merged;
}

// Splits at separators outside quotes and brackets, then trims the pieces and drops the blank
// ones: "a, , f(b, c)" gives "a" and "f(b, c)". Blank text gives no pieces. With skipComments a
// separator inside a comment does not split, but the comment's text stays in its piece.
std::vector<std::string> ClickHouseReverseNativeClauseParser::SplitTopLevel(std::string_view text, char separator,
                                                                           bool skipComments) {
  std::vector<std::string> pieces;
  int depth = 0;
  std::size_t start = 0;
  std::size_t i = 0;
  const auto flush = [&](std::size_t end) {
    std::string piece = text::Trimmed(text.substr(start, end - start));
    if (!piece.empty()) pieces.push_back(std::move(piece));
  };
  while (i < text.size()) {
    const char c = text[i];
    if (IsQuote(c)) {
      i = SkipQuoted(text, i, c);
      continue;
    }
    if (skipComments && SkipComment(text, i)) continue;
    if (c == '(' || c == '[') {
      ++depth;
    } else if (c == ')' || c == ']') {
      depth = std::max(0, depth - 1);
    } else if (c == separator && depth == 0) {
      // flush reads start by reference, so it has to run before start moves on.
      flush(i);
      start = i + 1;
    }
    ++i;
  }
  flush(text.size());
  return pieces;
}

// Splits at the first top-level match; the keyword must be in upper case, as the tokens are. It
// returns true only when both sides have text, yet fills in both sides on a one-sided match too.
// The LIMIT branch uses this to tell "BY k" from a value without BY.
bool ClickHouseReverseNativeClauseParser::SplitTopLevelKeyword(std::string_view text, std::string_view keyword,
                                                               std::string& before, std::string& after) {
  for (const Token& token : TopLevelTokens(text, 0, text.size())) {
    if (token.Text != keyword) continue;
    before = text::Trimmed(text.substr(0, token.Start));
    after = text::Trimmed(text.substr(token.End));
    return !before.empty() && !after.empty();
  }
  before.clear();
  after.clear();
  return false;
}

// Removes a surrounding pair of backticks or double quotes and halves doubled quotes inside, so
// `a``b` becomes a`b. Text in single quotes and unquoted text are only trimmed, and backslashes
// are kept.
std::string ClickHouseReverseNativeClauseParser::Unquote(std::string_view text) {
  const std::string_view trimmed = text::Trim(text);
  // A lone quote character would otherwise count as both the opening and the closing one.
  if (trimmed.size() < 2) return std::string(trimmed);
  const char quote = trimmed.front();
  if ((quote != '`' && quote != '"') || trimmed.back() != quote) return std::string(trimmed);
  std::string out;
  const std::string_view inner = trimmed.substr(1, trimmed.size() - 2);
  for (std::size_t i = 0; i < inner.size(); ++i) {
    out.push_back(inner[i]);
    if (inner[i] == quote && i + 1 < inner.size() && inner[i + 1] == quote) ++i;
  }
  return out;
}

// Quoted runs are copied whole, so "--" inside a string survives.
std::string ClickHouseReverseNativeClauseParser::WithoutComments(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (IsQuote(c)) {
      const std::size_t end = SkipQuoted(text, i, c);
      out.append(text.substr(i, end - i));
      i = end;
      continue;
    }
    if (SkipComment(text, i)) {
      out.push_back(' ');
      continue;
    }
    out.push_back(c);
    ++i;
  }
  return text::Trimmed(out);
}

}  // namespace velkor
