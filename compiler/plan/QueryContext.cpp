/*
 * Answers column and qualifier lookups for a query scope, either from lists it stores or as a view
 * over a set of rows plus an optional outer context. In a row view the built-in columns and the
 * groups by qualifier are built on first request and then cached, while single lookups go straight
 * to the rows where they can. Writers call Detach first, which fills both caches and drops the
 * rows and the outer link, so later reads come from the stored lists alone. Lookups prefer the
 * table, then the built-in columns, then the groups.
 */
#include "compiler/plan/QueryContext.h"

#include <vector>

#include "clickhouse/schema/ClickHouseTable.h"
#include "syntax/Text.h"

namespace velkor {
namespace {

// Returns the first match when names repeat. The pointer refers into the list passed in, so it is
// valid only while that list is unchanged.
const ClickHouseColumn* FindIn(const ClickHouseColumnList& columns, std::string_view name) {
  for (const ClickHouseColumn& column : columns)
    if (text::EqualsIgnoreCase(column.Name(), name)) return &column;
  return nullptr;
}

}  // namespace

QueryContextPtr QueryContext::ForRows(const QueryContextPtr& outer, const VelkorRelColumnList& rows) {
  auto context = std::make_shared<QueryContext>();
  context->isRowView_ = true;
  context->rows_ = rows;
  context->outer_ = outer;
  context->builtinMade_ = false;
  context->groupsMade_ = false;
  const std::size_t qualifiers = rows.QualifierCount();
  context->RowQualifierCount = qualifiers;
  // The rows' own qualifiers decide the alias; the outer groups only stay
  // reachable by name.
  if (qualifiers == 1)
    context->Alias = rows.FirstQualifier();
  else if (outer)
    context->Alias = outer->Alias;
  if (outer) {
    context->HasLateral = outer->HasLateral;
    context->IsCte = outer->IsCte;
    context->AllowUnknownColumns = outer->AllowUnknownColumns;
  }
  return context;
}

const ClickHouseColumnList& QueryContext::BuiltinColumns() const {
  if (!builtinMade_) {
    builtinColumns_ = ClickHouseColumnList(rows_.PlainColumns());
    builtinMade_ = true;
  }
  return builtinColumns_;
}

// Detaching first matters: the groups are still built from the old rows, and the later assignment
// is not overwritten by a lazy build.
void QueryContext::SetBuiltinColumns(ClickHouseColumnList columns) {
  Detach();
  builtinColumns_ = std::move(columns);
}

const OrderedIgnoreCaseMap<ClickHouseColumnList>& QueryContext::AliasedColumns() const {
  if (!groupsMade_) {
    OrderedIgnoreCaseMap<ClickHouseColumnList> groups;
    for (auto& [qualifier, columns] : rows_.PlainGroups())
      groups.Set(std::move(qualifier), ClickHouseColumnList(std::move(columns)));
    // The rows' groups shadow outer ones of the same name, ignoring case: rows with a and b over
    // an outer context with B and c give a, b and c, with b taken from the rows.
    if (const QueryContextPtr& outer = outer_)
      for (const auto& [qualifier, columns] : outer->AliasedColumns())
        if (!groups.Contains(qualifier)) groups.Set(qualifier, columns);
    aliasedColumns_ = std::move(groups);
    groupsMade_ = true;
    rowGroups_.clear();
  }
  return aliasedColumns_;
}

OrderedIgnoreCaseMap<ClickHouseColumnList>& QueryContext::MutableAliasedColumns() {
  Detach();
  return aliasedColumns_;
}

// Both caches must be filled before the flag, rows and outer link are reset, since they are built
// from exactly that data.
void QueryContext::Detach() {
  if (!IsRowView()) return;
  BuiltinColumns();
  AliasedColumns();
  isRowView_ = false;
  rows_ = VelkorRelColumnList();
  outer_ = nullptr;
}

// Before the list is built, the rows answer directly, so asking does not trigger the build.
bool QueryContext::HasBuiltinColumns() const {
  return IsRowView() && !builtinMade_ ? !rows_.empty() : !builtinColumns_.OrEmpty().empty();
}

bool QueryContext::HasQualifier(std::string_view qualifier) const {
  if (!IsRowView() || groupsMade_) return aliasedColumns_.Contains(qualifier);
  return rows_.HasQualifier(qualifier) || (outer_ && outer_->HasQualifier(qualifier));
}

const ClickHouseColumnList* QueryContext::FindAliasedColumns(std::string_view qualifier) const {
  if (!IsRowView() || groupsMade_) return aliasedColumns_.Find(qualifier);
  if (!rows_.HasQualifier(qualifier)) return outer_ ? outer_->FindAliasedColumns(qualifier) : nullptr;
  // Builds and caches just the requested group. The returned pointer leads into rowGroups_, which
  // AliasedColumns clears once it builds the full map.
  auto found = rowGroups_.find(qualifier);
  if (found == rowGroups_.end())
    found = rowGroups_.emplace(std::string(qualifier), ClickHouseColumnList(rows_.PlainGroup(qualifier))).first;
  return &found->second;
}

// Table columns come first, matching the search order of FindOwnColumn; names present in both are
// kept twice.
ClickHouseColumnList QueryContext::Columns() const {
  if (!Table || Table->Columns().empty()) return BuiltinColumns();
  std::vector<ClickHouseColumn> columns(Table->Columns().begin(), Table->Columns().end());
  columns.insert(columns.end(), BuiltinColumns().begin(), BuiltinColumns().end());
  return ClickHouseColumnList(std::move(columns));
}

const ClickHouseColumn* QueryContext::FindOwnColumn(std::string_view name) const {
  if (Table)
    if (const ClickHouseColumn* column = Table->FindColumn(name)) return column;
  if (IsRowView() && !builtinMade_) return rows_.FindFirstPlainNamed(name);
  return FindIn(builtinColumns_, name);
}

const ClickHouseColumn* QueryContext::FindColumn(std::string_view name) const {
  if (const ClickHouseColumn* own = FindOwnColumn(name)) return own;
  if (IsRowView() && !groupsMade_) {
    // Every column of the rows' own groups is one of the built-in columns,
    // so only the outer context's other groups are left to look in.
    if (!outer_) return nullptr;
    for (const auto& [qualifier, columns] : outer_->AliasedColumns())
      if (!rows_.HasQualifier(qualifier))
        if (const ClickHouseColumn* column = FindIn(columns, name)) return column;
    return nullptr;
  }
  for (const auto& [qualifier, columns] : aliasedColumns_)
    if (const ClickHouseColumn* column = FindIn(columns, name)) return column;
  return nullptr;
}

// When the qualifier equals the alias, the result of FindOwnColumn is final, even null; the groups
// are not tried.
const ClickHouseColumn* QueryContext::FindQualifiedColumn(std::string_view qualifier, std::string_view name) const {
  if (Alias && text::EqualsIgnoreCase(*Alias, qualifier)) return FindOwnColumn(name);
  const ClickHouseColumnList* group = FindAliasedColumns(qualifier);
  return group ? FindIn(*group, name) : nullptr;
}

}  // namespace velkor
