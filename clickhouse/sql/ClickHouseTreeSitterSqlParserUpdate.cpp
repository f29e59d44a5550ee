// The UPDATE target, RETURNING WITH (OLD AS o, NEW AS n) with its qualified
// projections, and the WITHOUT OVERLAPS key of a CREATE TABLE.
#include "clickhouse/sql/ClickHouseTreeSitterSqlParser.h"
#include "clickhouse/sql/ClickHouseTreeSitterSqlParserTexts.h"
#include "frontend/TreeSitterNativeLanguage.h"
#include "syntax/Text.h"

namespace velkor {

namespace {

using Parser = ClickHouseTreeSitterSqlParser;
using sqlparsertexts::FieldText;
using sqlparsertexts::IsBlank;

}  // namespace

SqlDialectStatementMetadataPtr ClickHouseTreeSitterSqlParser::ExtractUpdateMetadata(
    const TreeSitterNativeLanguage& language, TreeSitterNodeHandle statement, std::string_view sql) {
  TreeSitterNodeHandle update;
  if (!TryFindDescendant(language, statement, "update", update)) return SqlDialectStatementMetadata::Empty();
  SqlDialectStatementMetadata metadata;
  metadata.UpdateTarget = ExtractUpdateTarget(language, update, sql);
  // RETURNING hangs off the statement, beside the update node.
  metadata.ReturningWith = ExtractReturningWith(language, statement, sql);
  return std::make_shared<const SqlDialectStatementMetadata>(std::move(metadata));
}

std::optional<SqlDialectObjectName> ClickHouseTreeSitterSqlParser::ExtractUpdateTarget(
    const TreeSitterNativeLanguage& language, TreeSitterNodeHandle update, std::string_view sql) {
  TreeSitterNodeHandle relation;
  TreeSitterNodeHandle reference;
  if (!TryFindDescendant(language, update, "relation", relation) ||
      !TryFindDescendant(language, relation, "object_reference", reference))
    return std::nullopt;
  return ExtractObjectName(language, reference, sql);
}

std::optional<SqlDialectReturningWith> ClickHouseTreeSitterSqlParser::ExtractReturningWith(
    const TreeSitterNativeLanguage& language, TreeSitterNodeHandle statement, std::string_view sql) {
  TreeSitterNodeHandle returning;
  TreeSitterNodeHandle aliases;
  TreeSitterNodeHandle selectExpression;
  if (!TryFindDescendant(language, statement, "returning", returning) ||
      !TryGetDirectNamedChild(language, returning, "returning_with_aliases", aliases) ||
      !TryGetDirectNamedChild(language, returning, "select_expression", selectExpression))
    return std::nullopt;
  const std::optional<std::string> oldAlias = FieldText(language, aliases, "old_alias", sql);
  const std::optional<std::string> newAlias = FieldText(language, aliases, "new_alias", sql);
  if (IsBlank(oldAlias) || IsBlank(newAlias)) return std::nullopt;
  std::string oldName = UnquoteSqlIdentifier(*oldAlias);
  std::string newName = UnquoteSqlIdentifier(*newAlias);
  // A quoted empty name ("") is as good as none.
  if (oldName.empty() || newName.empty()) return std::nullopt;
  std::vector<SqlDialectReturningProjection> projections;
  for (const TreeSitterNodeHandle& term : NamedChildren(language, selectExpression)) {
    if (language.NodeType(term) != "term") continue;
    const std::optional<std::string> output = FieldText(language, term, "alias", sql);
    const TreeSitterNodeHandle value = language.NodeChildByFieldName(term, "value");
    if (IsBlank(output) || language.NodeIsNull(value)) continue;
    std::string qualifier;
    std::string column;
    if (!TryExtractQualifiedColumnReference(language, value, sql, qualifier, column)) continue;
    std::string outputName = UnquoteSqlIdentifier(*output);
    if (outputName.empty()) continue;
    projections.push_back({std::move(qualifier), std::move(column), std::move(outputName)});
  }
  return SqlDialectReturningWith{
      std::move(oldName), std::move(newName),
      projections.empty() ? ImmutableList<SqlDialectReturningProjection>() : ImmutableList(std::move(projections))};
}

bool ClickHouseTreeSitterSqlParser::TryExtractQualifiedColumnReference(const TreeSitterNativeLanguage& language,
                                                                       TreeSitterNodeHandle value, std::string_view sql,
                                                                       std::string& qualifier, std::string& column) {
  qualifier.clear();
  column.clear();
  TreeSitterNodeHandle field = value;
  if (language.NodeType(value) != "field" && !TryFindDescendant(language, value, "field", field)) return false;
  const TreeSitterNodeHandle name = language.NodeChildByFieldName(field, "name");
  if (language.NodeIsNull(name)) return false;
  TreeSitterNodeHandle reference;
  if (!TryGetDirectNamedChild(language, field, "object_reference", reference)) return false;
  const std::optional<SqlDialectObjectName> objectName = ExtractObjectName(language, reference, sql);
  if (!objectName || text::IsNullOrWhiteSpace(objectName->Name())) return false;
  qualifier = objectName->Name();
  column = UnquoteSqlIdentifier(NodeText(language, name, sql));
  return !text::IsNullOrWhiteSpace(column);
}

std::optional<SqlDialectWithoutOverlapsConstraint> ClickHouseTreeSitterSqlParser::ExtractWithoutOverlapsConstraint(
    const TreeSitterNativeLanguage& language, TreeSitterNodeHandle createTable, std::string_view sql) {
  for (const TreeSitterNodeHandle& list : Descendants(language, createTable, "ordered_columns")) {
    std::vector<TreeSitterNodeHandle> columns;
    for (const TreeSitterNodeHandle& child : NamedChildren(language, list))
      if (language.NodeType(child) == "column") columns.push_back(child);
    std::size_t marked = 0;
    while (marked < columns.size() && !(HasDescendant(language, columns[marked], "keyword_without") &&
                                        HasDescendant(language, columns[marked], "keyword_overlaps")))
      ++marked;
    if (marked == columns.size() || marked == 0) continue;
    const std::optional<std::string> key = FieldText(language, columns[marked - 1], "name", sql);
    const std::optional<std::string> period = FieldText(language, columns[marked], "name", sql);
    if (IsBlank(key) || IsBlank(period)) continue;
    std::string keyName = UnquoteSqlIdentifier(*key);
    std::string periodName = UnquoteSqlIdentifier(*period);
    if (keyName.empty() || periodName.empty()) continue;
    return SqlDialectWithoutOverlapsConstraint{std::move(keyName), std::move(periodName)};
  }
  return std::nullopt;
}

}  // namespace velkor
