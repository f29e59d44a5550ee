#pragma once
// ClickHouse SQL to reverse IR: cuts the ClickHouse-only clauses out of each
// statement, parses the rest with the SQL analysis, maps each statement's
// metadata into a query (a source and its operations) and grafts the cut
// clauses back in as operations of that statement.
//
// The rule of the translation: the document says what the SQL says, or the
// statement is refused (an unsupported statement with an Error diagnostic).
// A construct the metadata loses or the reverse IR cannot hold never becomes
// a query that reads differently.
#include <string_view>

#include "contracts/ReverseIr.h"

namespace velkor {

class ClickHouseReverseIrProducer {
 public:
  // Nested queries (common table expressions, joined and IN subqueries) are
  // mapped this many levels deep; a deeper statement is refused. A text
  // whose subqueries nest deeper than that is refused before the SQL
  // analysis describes it, whose description recurses once per level.
  static constexpr int kMaxQueryDepth = 32;

  // The deepest nesting of parenthesized queries ("(SELECT", "(WITH") in the
  // text, outside quoted runs and comments; linear, without recursion.
  static int SubqueryNesting(std::string_view sql);

  // Code and message parts of the producer's refusals.
  static constexpr char kUnsupportedStatementCode[] = "VELKOR_REVERSE_IR_UNSUPPORTED_STATEMENT";

  ReverseIrDocumentPtr Produce(std::string_view sql) const;

  // Whether the document a new producer makes of the text is lossless.
  static bool IsLossless(std::string_view sql);
};

}  // namespace velkor
