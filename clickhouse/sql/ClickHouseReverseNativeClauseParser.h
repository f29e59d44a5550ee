#pragma once
// The light word scanner that finds ClickHouse-only clauses before the SQL
// grammar sees a text, and the statement splitter SQL inspection shares.
//
// Each statement is scanned by itself: a clause belongs to the statement it
// is written in, and a trailing SETTINGS or FORMAT ends at that statement's
// ";". Quoted runs and comments are never read as clause words, and a cut
// ends at the last character of its clause, so the line break (and comment)
// that follows stays in front of whatever comes next.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "clickhouse/sql/ClickHouseReverseNativeClauses.h"

namespace velkor {

// One statement of a scanned text: where it lies in the input and in the
// text with the cuts made (byte offsets, the ";" excluded) and its own
// clauses.
struct ClickHouseReverseStatementClauses {
  std::size_t Start = 0;
  std::size_t End = 0;
  std::size_t CommonStart = 0;
  std::size_t CommonEnd = 0;
  // The cut ranges of the input, in text order; each left one blank.
  std::vector<std::pair<std::size_t, std::size_t>> Cuts;
  ClickHouseReverseNativeClauses Clauses;

  // The input offset of an offset of the cut text inside the statement (a
  // cut's blank stands for the cut's start).
  std::size_t InputOffset(std::size_t commonOffset) const;
};

struct ClickHouseReverseClauseScan {
  // The whole input with every statement's clauses cut out.
  std::string CommonSql;
  std::vector<ClickHouseReverseStatementClauses> Statements;
};

class ClickHouseReverseNativeClauseParser {
 public:
  ClickHouseReverseNativeClauseParser() = delete;

  // Every statement scanned by itself.
  static ClickHouseReverseClauseScan ParseStatements(std::string_view sql);
  // The clauses of a text as one record: `CommonSql` is the whole text with
  // every cut made; for a text of several statements the clause members
  // collect those of every statement in text order (lists accumulate, later
  // values replace earlier ones), so only ParseStatements says which
  // statement a clause belongs to.
  static ClickHouseReverseNativeClauses Parse(std::string_view sql);
  // The statement texts: cut at ";" outside quoted runs, comments and
  // parentheses, trimmed, empty ones dropped.
  static std::vector<std::string> SplitStatements(std::string_view sql);
  // The same cuts as byte ranges [start, end) of the untrimmed pieces, the
  // ";" excluded; blank pieces included.
  static std::vector<std::pair<std::size_t, std::size_t>> StatementRanges(std::string_view sql);

  // --- The scanner's helpers ---

  // The index just after the quoted run that starts at `index` (the text
  // length when it is not closed); a doubled quote does not end it.
  static std::size_t SkipQuoted(std::string_view text, std::size_t index, char quote);
  // Up to, not including, the next LF or CR.
  static std::size_t SkipLineComment(std::string_view text, std::size_t index);
  // Up to and including the next "*/".
  static std::size_t SkipBlockComment(std::string_view text, std::size_t index);
  // Pieces between the separators outside quoted runs, comments and
  // brackets, trimmed, empty ones dropped. With `skipComments` false the
  // comment markers are plain text, as the reverse expression parser reads
  // its pieces.
  static std::vector<std::string> SplitTopLevel(std::string_view text, char separator, bool skipComments = true);
  // Cuts at the first top-level word equal to `keyword` (upper case); true
  // only when both sides are non-empty.
  static bool SplitTopLevelKeyword(std::string_view text, std::string_view keyword, std::string& before,
                                   std::string& after);
  // Trimmed; one pair of backquotes or double quotes removed, doubled
  // quotes of that kind inside collapsed. Single-quoted text stays quoted.
  static std::string Unquote(std::string_view text);
  // The text with each comment replaced by one blank, trimmed.
  static std::string WithoutComments(std::string_view text);
};

}  // namespace velkor
