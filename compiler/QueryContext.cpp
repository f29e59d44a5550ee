/*
 * Resolves column names for one query level. A lookup tries the table first, then the built-in
 * columns, and an unqualified name goes on to the qualified groups. Names compare ignoring case,
 * and the pointers returned refer to columns held by the table or the context, so they must not
 * outlive them.
 */
#include "compiler/QueryContext.h"

#include <vector>

#include "clickhouse/schema/ClickHouseTable.h"
#include "syntax/Text.h"

namespace velkor {
namespace {

const ClickHouseColumn* FindIn(const ClickHouseColumnList& columns, std::string_view name) {
  for (const ClickHouseColumn& column : columns)
    if (text::EqualsIgnoreCase(column.Name(), name)) return &column;
  return nullptr;
}

}  // namespace

ClickHouseColumnList QueryContext::Columns() const {
  // A table without columns adds nothing, so the built-in list is returned as it is.
  if (!Table || Table->Columns().empty()) return BuiltinColumns;
  std::vector<ClickHouseColumn> columns(Table->Columns().begin(), Table->Columns().end());
  columns.insert(columns.end(), BuiltinColumns.begin(), BuiltinColumns.end());
  return ClickHouseColumnList(std::move(columns));
}

const ClickHouseColumn* QueryContext::FindOwnColumn(std::string_view name) const {
  if (Table)
    if (const ClickHouseColumn* column = Table->FindColumn(name)) return column;
  return FindIn(BuiltinColumns, name);
}

const ClickHouseColumn* QueryContext::FindColumn(std::string_view name) const {
  if (const ClickHouseColumn* own = FindOwnColumn(name)) return own;
  for (const auto& [qualifier, columns] : AliasedColumns)
    if (const ClickHouseColumn* column = FindIn(columns, name)) return column;
  return nullptr;
}

const ClickHouseColumn* QueryContext::FindQualifiedColumn(std::string_view qualifier, std::string_view name) const {
  // A qualifier equal to the alias settles the matter: a miss returns null without trying a group
  // of the same name.
  if (Alias && text::EqualsIgnoreCase(*Alias, qualifier)) return FindOwnColumn(name);
  const ClickHouseColumnList* group = AliasedColumns.Find(qualifier);
  return group ? FindIn(*group, name) : nullptr;
}

}  // namespace velkor
