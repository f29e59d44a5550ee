// Projection types of SQL inspection: output columns and the type of every
// projected expression, inferred from the catalog and a fixed set of rules
// for well-known functions, without running the query.
#include "clickhouse/schema/ClickHouseFunctionInventory.h"
#include "clickhouse/schema/ClickHouseTypes.h"
#include "clickhouse/sql/ClickHouseSqlInspectorInternals.h"
#include "clickhouse/sql/SqlDialectParseResult.h"
#include "clickhouse/sql/SqlDialectStatementMetadata.h"
#include "syntax/Text.h"

namespace velkor {

namespace {

using LateralColumnMap = ClickHouseSqlInspectorInternals::LateralColumnMap;

// Goes through the display name of the parsed type, so catalog columns and inferred types end up
// in the same folded spelling and can be compared as text.
std::string InterfaceNameOf(const ClickHouseColumn& column) {
  return ClickHouseSqlInspectorInternals::ClickHouseInterfaceTypeName(column.Type().Metadata().DisplayName());
}

// Parses the text as a type first, so an alternative spelling is reported under the parsed type's
// display name and not under the text as written.
std::string InterfaceNameOfTypeText(std::string_view typeName) {
  return ClickHouseSqlInspectorInternals::ClickHouseInterfaceTypeName(
      ClickHouseTypes::Parse(typeName).Metadata().DisplayName());
}

// Null when the statement has no base relation or the catalog does not know the table. The raw
// pointer owns nothing, so use it while the catalog is held.
const ClickHouseTable* BaseTableOf(const SqlDialectStatementMetadata& metadata,
                                   const ClickHouseSqlInspectionCatalog& catalog) {
  if (!metadata.SelectBaseRelation) return nullptr;
  // A named copy, because the optional string_view passed below must point at storage that lives
  // through the lookup.
  const std::string schema = metadata.SelectBaseRelation->Schema();
  return catalog.Catalog()
      .FindTable(text::IsNullOrWhiteSpace(schema) ? std::nullopt : std::optional<std::string_view>(schema),
                 metadata.SelectBaseRelation->Name())
      .get();
}

// Case-insensitive, and the first match wins when a list repeats a name. The result points into
// the list, so the list must outlive it.
const ClickHouseColumn* FindInList(const ImmutableList<ClickHouseColumn>& list, std::string_view name) {
  if (list.IsAbsent()) return nullptr;
  for (const auto& column : list)
    if (text::EqualsIgnoreCase(column.Name(), name)) return &column;
  return nullptr;
}

// The statement's own table first, the whole-catalog index after it.
const ClickHouseColumn* FindOwnOrIndexed(const ClickHouseTable* baseTable,
                                         const ClickHouseSqlInspectionCatalog& catalog, std::string_view name) {
  // The order decides the type when two tables share a column name: the statement's own table wins
  // over the catalog-wide index.
  if (baseTable)
    if (const ClickHouseColumn* column = baseTable->FindColumn(name)) return column;
  return catalog.FindColumn(name);
}

// Declared ahead because it and MetadataColumns call each other: a lateral body may hold lateral
// joins of its own.
LateralColumnMap LateralColumns(const ImmutableList<SqlDialectLateralSubqueryJoin>& joins,
                                const ClickHouseSqlInspectionCatalog& catalog, std::int32_t depth);

// Output columns of one query body, as a lateral alias exposes them. Stars and nameless
// projections are skipped, so a body that is just SELECT * yields an empty list here, unlike
// InspectProjectionMetadata, which expands the star from the base table.
ImmutableList<ClickHouseColumn> MetadataColumns(const SqlDialectStatementMetadata& metadata,
                                             const ClickHouseSqlInspectionCatalog& catalog, std::int32_t depth) {
  const ClickHouseTable* baseTable = BaseTableOf(metadata, catalog);
  // The increment is what ends the recursion. LateralColumns at depth 128 still enters the bodies;
  // their own joins arrive at depth 129, above kMaxLateralDepth, and get empty column lists.
  const LateralColumnMap lateral = LateralColumns(
      metadata.SelectDetails ? metadata.SelectDetails->LateralSubqueryJoins : nullptr, catalog, depth + 1);
  std::vector<ClickHouseColumn> columns;
  for (const auto& projection : metadata.SelectProjections) {
    if (projection.IsStar || !projection.Name || text::IsNullOrWhiteSpace(*projection.Name)) continue;
    std::string typeName = ClickHouseSqlInspectorInternals::InferProjectionTypeName(
        projection, *projection.Name, baseTable, catalog, metadata.JsonTable ? &*metadata.JsonTable : nullptr,
        metadata.RowsFrom ? &*metadata.RowsFrom : nullptr, lateral);
    // Second try, through the column the projection reads. For "id AS order_id" the rules look up
    // the output name order_id, find nothing and give UNKNOWN; the source column id then supplies
    // the type.
    if (text::EqualsIgnoreCase(typeName, "UNKNOWN"))
      if (const ClickHouseColumn* source =
              ClickHouseSqlInspectorInternals::ProjectionSourceColumn(projection, baseTable, catalog, lateral))
        typeName = InterfaceNameOf(*source);
    columns.emplace_back(*projection.Name, ClickHouseTypes::Parse(typeName));
  }
  return ImmutableList(std::move(columns));
}

LateralColumnMap LateralColumns(const ImmutableList<SqlDialectLateralSubqueryJoin>& joins,
                                const ClickHouseSqlInspectionCatalog& catalog, std::int32_t depth) {
  LateralColumnMap map;
  // An absent list, which is what a query without select details passes, means no lateral joins.
  if (joins.IsAbsent()) return map;
  // Each body is typed with a lateral map of its own, so the aliases of sibling joins are not
  // visible inside it. A repeated alias keeps the columns of the last join.
  for (const auto& join : joins) {
    // Past the depth limit the alias stays known but yields no columns.
    map.Set(join.Alias, depth > ClickHouseSqlInspectorInternals::kMaxLateralDepth || !join.Query
                            ? ImmutableList<ClickHouseColumn>()
                            : MetadataColumns(*join.Query, catalog, depth));
  }
  return map;
}

}  // namespace

// Builds two lists that must not be paired by index. A star adds the base table's columns but no
// expression type: "SELECT *, count(*) AS n" over a table of three columns gives four columns and
// one expression type.
ClickHouseSqlInspectorInternals::ClickHouseSqlProjectionInspection
ClickHouseSqlInspectorInternals::InspectProjectionMetadata(const SqlDialectParsedStatement& statement,
                                                           const ClickHouseSqlInspectionCatalog& catalog) {
  const SqlDialectStatementMetadata& metadata = statement.Metadata();
  if (metadata.SelectProjections.empty()) return ClickHouseSqlProjectionInspection::Empty();
  const ClickHouseTable* baseTable = BaseTableOf(metadata, catalog);
  const LateralColumnMap lateral =
      LateralColumns(metadata.SelectDetails ? metadata.SelectDetails->LateralSubqueryJoins : nullptr, catalog, 0);

  std::vector<ClickHouseColumn> columns;
  std::vector<ClickHouseSqlInspectionExpressionType> expressionTypes;
  for (const auto& projection : metadata.SelectProjections) {
    // A projection without a name becomes an empty string and is dropped by the next check, from
    // both lists.
    const std::string name = projection.IsStar ? "*" : projection.Name.value_or("");
    if (text::IsNullOrWhiteSpace(name)) continue;
    if (name == "*") {
      // Without a known base table the star adds nothing. Columns of joined tables are not added
      // either.
      if (baseTable && !baseTable->Columns().IsAbsent())
        columns.insert(columns.end(), baseTable->Columns().begin(), baseTable->Columns().end());
      continue;
    }
    std::string typeName = InferProjectionTypeName(projection, name, baseTable, catalog,
                                                   metadata.JsonTable ? &*metadata.JsonTable : nullptr,
                                                   metadata.RowsFrom ? &*metadata.RowsFrom : nullptr, lateral);
    // The same second try as in MetadataColumns. It also covers a call no rule recognises: its
    // first argument column, if there is one, gives the type.
    if (text::EqualsIgnoreCase(typeName, "UNKNOWN"))
      if (const ClickHouseColumn* source = ProjectionSourceColumn(projection, baseTable, catalog, lateral))
        typeName = InterfaceNameOf(*source);
    // The column carries the parsed type and the expression entry the interface name of that same
    // type, so the two agree. The display name has to be taken before the type is moved into the
    // column.
    ClickHouseTypeRef type = ClickHouseTypes::Parse(typeName);
    std::string display = ClickHouseInterfaceTypeName(type.Metadata().DisplayName());
    columns.emplace_back(name, std::move(type));
    // An empty text is passed on as an absent expression, so readers can tell "no text" from a
    // text.
    std::optional<std::string> expression;
    if (!projection.ValueText.empty()) expression = projection.ValueText;
    expressionTypes.emplace_back(std::move(expression), name, display, display);
  }
  return ClickHouseSqlProjectionInspection(ImmutableList(std::move(columns)),
                                           ImmutableList(std::move(expressionTypes)));
}

// The column a projection reads: its direct reference, or else the first argument column of its
// call. The pointer leads into the lateral map, the base table or the catalog, so it must not
// outlive them.
const ClickHouseColumn* ClickHouseSqlInspectorInternals::ProjectionSourceColumn(
    const SqlDialectSelectProjection& projection, const ClickHouseTable* baseTable,
    const ClickHouseSqlInspectionCatalog& catalog, const LateralColumnMap& lateralColumns) {
  if (projection.SourceColumn) {
    const SqlDialectColumnReference& source = *projection.SourceColumn;
    // A lateral alias settles the search even when its list lacks the name: the result is then
    // null, with no fallback to the tables. For other qualifiers the bare column name is looked
    // up.
    if (source.Qualifier)
      if (const auto* lateral = lateralColumns.Find(source.Qualifier->Name())) return FindInList(*lateral, source.Name);
    return FindOwnOrIndexed(baseTable, catalog, source.Name);
  }
  if (!projection.Invocation || !projection.Invocation->FirstArgumentColumn) return nullptr;
  return FindOwnOrIndexed(baseTable, catalog, projection.Invocation->FirstArgumentColumn->Name);
}

// The rules run from the most specific to the most general and the first hit returns, so their
// order is part of the result. Sources come first, then the JSON accessor, the known functions,
// the function inventory and last a lookup by output name. UNKNOWN tells the callers to try
// ProjectionSourceColumn.
std::string ClickHouseSqlInspectorInternals::InferProjectionTypeName(
    const SqlDialectSelectProjection& projection, std::string_view outputName, const ClickHouseTable* baseTable,
    const ClickHouseSqlInspectionCatalog& catalog, const SqlDialectJsonTableSource* jsonTable,
    const SqlDialectRowsFromSource* rowsFrom, const LateralColumnMap& lateralColumns) {
  const auto is = [](std::string_view a, std::string_view b) { return text::EqualsIgnoreCase(a, b); };
  // A miss in the lateral list falls through to the rules below, whereas ProjectionSourceColumn
  // stops there.
  if (projection.SourceColumn && projection.SourceColumn->Qualifier)
    if (const auto* lateral = lateralColumns.Find(projection.SourceColumn->Qualifier->Name()))
      if (const ClickHouseColumn* column = FindInList(*lateral, projection.SourceColumn->Name))
        return InterfaceNameOf(*column);
  // Matched on the output name, so a renamed JSON column is not caught by this rule.
  if (jsonTable && is(jsonTable->ColumnName, outputName)) return ClickHouseInterfaceTypeName(jsonTable->ColumnType);
  // The name alone decides, ahead of the catalog lookup at the end.
  if (is(outputName, "ordinality")) return "BIGINT";
  if (is(outputName, "value") && rowsFrom && IsIntegerRowsFromFunction(rowsFrom->FunctionCall.Name.Name()))
    return "INTEGER";
  // Must precede the function rules and the name lookup, which could otherwise give the type of
  // the JSON column itself.
  if (projection.HasTextJsonAccessor) return "TEXT";

  if (projection.Invocation) {
    const SqlDialectProjectionInvocation& invocation = *projection.Invocation;
    const std::string function = invocation.Call.Name.Name();
    // Null when no argument column is recorded or found; the rules for sum, min and max below
    // depend on it.
    const ClickHouseColumn* source = ProjectionSourceColumn(projection, baseTable, catalog, lateralColumns);
    if (is(function, "count")) return "BIGINT";
    // An INTEGER column sums to BIGINT. A NUMERIC(10,2) column is not integer-like and gives plain
    // NUMERIC, as does an unknown argument.
    if (is(function, "sum")) return source && IsIntegerLike(InterfaceNameOf(*source)) ? "BIGINT" : "NUMERIC";
    if (is(function, "avg")) return "NUMERIC";
    // Without a source column this falls through to the inventory and then to the output name.
    if ((is(function, "min") || is(function, "max")) && source) return InterfaceNameOf(*source);
    if (is(function, "array_length") || is(function, "cardinality")) return "INTEGER";
    if (is(function, "array_append") && invocation.FirstArgumentColumn)
      if (const ClickHouseColumn* column = FindOwnOrIndexed(baseTable, catalog, invocation.FirstArgumentColumn->Name))
        return InterfaceNameOf(*column);
    // TEXT whatever the arguments are, coalesce over numbers included.
    if (is(function, "lower") || is(function, "upper") || is(function, "concat") || is(function, "coalesce"))
      return "TEXT";
    // Reached by functions not settled above, so the fixed rules override the inventory. Table
    // functions and specs with an "unknown" return type fall through to the lookup by output name.
    const ClickHouseFunctionSpec* spec =
        ClickHouseFunctionInventory::Find(ClickHouseFunctionInventory::ShortName(function));
    if (spec && spec->Kind() != ClickHouseFunctionKind::Table && !is(spec->ReturnTypeName(), "unknown"))
      return InterfaceNameOfTypeText(spec->ReturnTypeName());
  }

  // A plain column is typed from its own table before the catalog-wide index:
  // an earlier table with a column of the same name must not decide it.
  if (const ClickHouseColumn* column = FindOwnOrIndexed(baseTable, catalog, outputName))
    return InterfaceNameOf(*column);
  return "UNKNOWN";
}

// A null pointer means no joins and gives an empty map. The columns in the result are built anew,
// so the map does not depend on the joins passed in.
ClickHouseSqlInspectorInternals::LateralColumnMap ClickHouseSqlInspectorInternals::LateralSubqueryColumns(
    const std::vector<SqlDialectLateralSubqueryJoin>* joins, const ClickHouseSqlInspectionCatalog& catalog) {
  if (!joins) return {};
  return LateralColumns(ImmutableList<SqlDialectLateralSubqueryJoin>(*joins), catalog, 0);
}

// Counts the query itself as depth 0, so its lateral joins start at 1 and 128 levels of them are
// followed; InspectProjectionMetadata starts its joins at 0 and follows 129.
ImmutableList<ClickHouseColumn> ClickHouseSqlInspectorInternals::InferMetadataColumns(
    const SqlDialectStatementMetadata& metadata, const ClickHouseSqlInspectionCatalog& catalog) {
  return MetadataColumns(metadata, catalog, 0);
}

}  // namespace velkor
