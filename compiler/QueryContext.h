#pragma once
// The columns a query level's expressions may name: the source's alias and
// catalog table, built-in columns, the columns reachable through a
// qualifier (joined and applied relations), and three flags.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "clickhouse/schema/OrderedIgnoreCaseMap.h"
#include "compiler/VelkorRelRecords.h"

namespace velkor {

class QueryContext;
using QueryContextPtr = std::shared_ptr<const QueryContext>;

class QueryContext {
 public:
  std::optional<std::string> Alias;
  ClickHouseTablePtr Table;
  ClickHouseColumnList BuiltinColumns;
  // Qualifier to its columns, keys ignoring case, in insertion order.
  OrderedIgnoreCaseMap<ClickHouseColumnList> AliasedColumns;
  // For the context of one step's rows: how many of the first
  // `AliasedColumns` entries are qualifiers of those rows; the rest stay
  // reachable by name only (relations joined later, enclosing queries).
  // Absent for a context resolved from a whole query.
  std::optional<std::size_t> RowQualifierCount;
  bool HasLateral = false;
  // The source is a `with` binding or a subquery.
  bool IsCte = false;
  bool AllowUnknownColumns = false;

  // The table's columns followed by the built-in columns.
  ClickHouseColumnList Columns() const;
  // The table's column of that name, else the first built-in one (ignoring case).
  const ClickHouseColumn* FindOwnColumn(std::string_view name) const;
  // `FindOwnColumn`, else the first column of that name over the qualified groups.
  const ClickHouseColumn* FindColumn(std::string_view name) const;
  // The own column when the qualifier is the alias, else the column of the
  // qualifier's group; null when neither has it.
  const ClickHouseColumn* FindQualifiedColumn(std::string_view qualifier, std::string_view name) const;
};

}  // namespace velkor
