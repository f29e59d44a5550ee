#pragma once
// The columns a query level's expressions may name: the source's alias and
// catalog table, built-in columns, the columns reachable through a
// qualifier (joined and applied relations), and three flags.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "clickhouse/schema/OrderedIgnoreCaseMap.h"
#include "compiler/plan/VelkorRelRecords.h"

namespace velkor {

class QueryContext;
using QueryContextPtr = std::shared_ptr<const QueryContext>;

class QueryContext {
 public:
  std::optional<std::string> Alias;
  ClickHouseTablePtr Table;
  // For the context of one step's rows: how many of the first
  // `AliasedColumns` entries are qualifiers of those rows; the rest stay
  // reachable by name only (relations joined later, enclosing queries).
  // Absent for a context resolved from a whole query.
  std::optional<std::size_t> RowQualifierCount;
  bool HasLateral = false;
  // The source is a `with` binding or a subquery.
  bool IsCte = false;
  bool AllowUnknownColumns = false;

  QueryContext() = default;

  // The context of one step's rows: the rows' columns as built-in columns,
  // grouped by their qualifiers, then the outer context's other groups,
  // with the outer context's flags. The alias is the rows' one qualifier,
  // else the outer context's alias. Its column lists are made only when
  // asked for; the lookups below read the rows' indexes, so that the
  // context of each step of a long chain costs no more than its own step.
  static QueryContextPtr ForRows(const QueryContextPtr& outer, const VelkorRelColumnList& rows);

  const ClickHouseColumnList& BuiltinColumns() const;
  void SetBuiltinColumns(ClickHouseColumnList columns);
  // Qualifier to its columns, keys ignoring case, in insertion order.
  const OrderedIgnoreCaseMap<ClickHouseColumnList>& AliasedColumns() const;
  OrderedIgnoreCaseMap<ClickHouseColumnList>& MutableAliasedColumns();

  bool HasBuiltinColumns() const;
  // Whether `AliasedColumns` holds that qualifier; its columns, or null.
  bool HasQualifier(std::string_view qualifier) const;
  const ClickHouseColumnList* FindAliasedColumns(std::string_view qualifier) const;

  // The table's columns followed by the built-in columns.
  ClickHouseColumnList Columns() const;
  // The table's column of that name, else the first built-in one (ignoring case).
  const ClickHouseColumn* FindOwnColumn(std::string_view name) const;
  // `FindOwnColumn`, else the first column of that name over the qualified groups.
  const ClickHouseColumn* FindColumn(std::string_view name) const;
  // The own column when the qualifier is the alias, else the column of the
  // qualifier's group; null when neither has it.
  const ClickHouseColumn* FindQualifiedColumn(std::string_view qualifier, std::string_view name) const;

 private:
  // A context made by `ForRows` until one of its lists is changed: the
  // lists below are then made from the rows and the outer context, and the
  // context becomes an ordinary one. The lists are made lazily inside
  // const members: a context is read by the one compile that made it.
  void Detach();
  bool IsRowView() const { return isRowView_; }

  bool isRowView_ = false;
  VelkorRelColumnList rows_;
  QueryContextPtr outer_;
  mutable bool builtinMade_ = true;
  mutable bool groupsMade_ = true;
  mutable ClickHouseColumnList builtinColumns_;
  mutable OrderedIgnoreCaseMap<ClickHouseColumnList> aliasedColumns_;
  // The rows' groups asked for by qualifier before all groups were made.
  mutable std::unordered_map<std::string, ClickHouseColumnList, text::IgnoreCaseHash, text::IgnoreCaseEqual> rowGroups_;
};

}  // namespace velkor
