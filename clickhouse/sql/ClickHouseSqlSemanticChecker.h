#pragma once
// Checks parsed ClickHouse SQL against a catalog: sources (tables, CTEs,
// subqueries, table functions) that cannot be resolved, columns no source
// has, routines that are neither built in nor in the catalog, built-ins
// called with a wrong number of arguments, and unknown RETURNING WITH row
// aliases. Every problem is an Error diagnostic spanning the whole
// statement; nothing throws for user input. Reentrant: no state is kept.
//
// The checks are lenient on purpose: an unresolved qualifier is forgiven
// whenever some source can answer for the column, a single unknown
// qualifier is taken as an alias, and lambda parameters are not checked.
#include <cstdint>
#include <string_view>

#include "clickhouse/schema/ClickHouseVersion.h"
#include "clickhouse/sql/ClickHouseSqlSemanticCheckResult.h"

namespace velkor {

class ClickHouseCatalog;

class ClickHouseSqlSemanticChecker {
 public:
  ClickHouseSqlSemanticChecker() = delete;

  // Query nesting (CTE bodies, subqueries, LATERAL joins) deeper than this
  // is reported and not followed.
  static constexpr std::int32_t kMaxQueryDepth = 128;

  // Parses the text with the "clickhouse" dialect, then checks it.
  static ClickHouseSqlSemanticCheckResult Check(std::string_view sql, const ClickHouseCatalog& catalog,
                                                const ClickHouseVersion& version);
  // Checks a parse of that text; statements are checked only when neither
  // the feature gate nor the parse reported an Error.
  static ClickHouseSqlSemanticCheckResult Check(std::string_view sql, const ClickHouseCatalog& catalog,
                                                const ClickHouseVersion& version, const SqlDialectParseResult& parse);
};

}  // namespace velkor
