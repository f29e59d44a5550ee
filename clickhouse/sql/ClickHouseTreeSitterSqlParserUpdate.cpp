// The UPDATE target, RETURNING WITH (OLD AS o, NEW AS n) with its qualified
// projections, and the WITHOUT OVERLAPS key of a CREATE TABLE.
#include "clickhouse/sql/SqlStatementExtraction.h"
#include "syntax/Text.h"

namespace velkor::sqlextract {

namespace {

std::optional<SqlDialectObjectName> ExtractUpdateTarget(const SqlTreeView& tree, TreeSitterNodeHandle update) {
  // The reference is searched inside the relation, not in the whole update, so an object name
  // found elsewhere, say in a WHERE clause, is not mistaken for the target.
  TreeSitterNodeHandle relation;
  TreeSitterNodeHandle reference;
  if (!tree.TryFindDescendant(update, "relation", relation) ||
      !tree.TryFindDescendant(relation, "object_reference", reference))
    return std::nullopt;
  return ExtractObjectName(tree, reference);
}

bool TryExtractQualifiedColumnReference(const SqlTreeView& tree, TreeSitterNodeHandle value, std::string& qualifier,
                                        std::string& column) {
  // Both outputs are reset so that no earlier content survives a failure. Callers should read them
  // only on true, because the last check can fail when the qualifier is already set.
  qualifier.clear();
  column.clear();
  TreeSitterNodeHandle field = value;
  // The value may be a field itself or only contain one further down; without either, as in a
  // plain literal, there is no column to report.
  if (tree.Type(value) != "field" && !tree.TryFindDescendant(value, "field", field)) return false;
  const TreeSitterNodeHandle name = tree.Field(field, "name");
  if (tree.IsNull(name)) return false;
  TreeSitterNodeHandle reference;
  // The qualifier must be a direct child of the field, so a bare column such as price is rejected.
  // For o.price the reference o gives the qualifier and the field's name gives the column.
  if (!tree.TryGetDirectNamedChild(field, "object_reference", reference)) return false;
  const std::optional<SqlDialectObjectName> objectName = ExtractObjectName(tree, reference);
  if (!objectName || text::IsNullOrWhiteSpace(objectName->Name())) return false;
  qualifier = objectName->Name();
  column = UnquoteSqlIdentifier(tree.Text(name));
  return !text::IsNullOrWhiteSpace(column);
}

std::optional<SqlDialectReturningWith> ExtractReturningWith(const SqlTreeView& tree, TreeSitterNodeHandle statement) {
  TreeSitterNodeHandle returning;
  TreeSitterNodeHandle aliases;
  TreeSitterNodeHandle selectExpression;
  // All three nodes are required: a RETURNING without the alias clause yields no value at all,
  // rather than one with empty names.
  if (!tree.TryFindDescendant(statement, "returning", returning) ||
      !tree.TryGetDirectNamedChild(returning, "returning_with_aliases", aliases) ||
      !tree.TryGetDirectNamedChild(returning, "select_expression", selectExpression))
    return std::nullopt;
  const std::optional<std::string> oldAlias = tree.FieldText(aliases, "old_alias");
  const std::optional<std::string> newAlias = tree.FieldText(aliases, "new_alias");
  if (IsBlank(oldAlias) || IsBlank(newAlias)) return std::nullopt;
  std::string oldName = UnquoteSqlIdentifier(*oldAlias);
  std::string newName = UnquoteSqlIdentifier(*newAlias);
  // A quoted empty name ("") is as good as none.
  if (oldName.empty() || newName.empty()) return std::nullopt;
  std::vector<SqlDialectReturningProjection> projections;
  // Terms that don't fit are skipped instead of failing the whole clause. With "o.price AS before,
  // n.price AS after, 1 AS one" the first two become projections {o, price, before} and {n, price,
  // after}; the third has no field and is dropped, as is a term without an alias.
  for (const TreeSitterNodeHandle& term : tree.NamedChildren(selectExpression)) {
    if (tree.Type(term) != "term") continue;
    const std::optional<std::string> output = tree.FieldText(term, "alias");
    const TreeSitterNodeHandle value = tree.Field(term, "value");
    if (IsBlank(output) || tree.IsNull(value)) continue;
    std::string qualifier;
    std::string column;
    if (!TryExtractQualifiedColumnReference(tree, value, qualifier, column)) continue;
    std::string outputName = UnquoteSqlIdentifier(*output);
    if (outputName.empty()) continue;
    projections.push_back({std::move(qualifier), std::move(column), std::move(outputName)});
  }
  // The aliases are returned even when no projection qualified. The default list is used then,
  // since list equality goes by identity and separately built empty lists would differ.
  return SqlDialectReturningWith{
      std::move(oldName), std::move(newName),
      projections.empty() ? ImmutableList<SqlDialectReturningProjection>() : ImmutableList(std::move(projections))};
}

}  // namespace

SqlDialectStatementMetadataPtr ExtractUpdateMetadata(const SqlTreeView& tree, TreeSitterNodeHandle statement) {
  TreeSitterNodeHandle update;
  // Without an update node the shared empty metadata is returned. Otherwise target and RETURNING
  // are filled independently, and either may stay absent.
  if (!tree.TryFindDescendant(statement, "update", update)) return SqlDialectStatementMetadata::Empty();
  SqlDialectStatementMetadata metadata;
  metadata.UpdateTarget = ExtractUpdateTarget(tree, update);
  // RETURNING hangs off the statement, beside the update node.
  metadata.ReturningWith = ExtractReturningWith(tree, statement);
  return std::make_shared<const SqlDialectStatementMetadata>(std::move(metadata));
}

std::optional<SqlDialectWithoutOverlapsConstraint> ExtractWithoutOverlapsConstraint(const SqlTreeView& tree,
                                                                                    TreeSitterNodeHandle createTable) {
  // Lists are tried in the order the tree yields them, and the first one that gives both names
  // decides; an unsuitable list only moves the search on.
  for (const TreeSitterNodeHandle& list : tree.Descendants(createTable, "ordered_columns")) {
    std::vector<TreeSitterNodeHandle> columns;
    for (const TreeSitterNodeHandle& child : tree.NamedChildren(list))
      if (tree.Type(child) == "column") columns.push_back(child);
    std::size_t marked = 0;
    // Both keywords must lie within the same column. The loop stops at the first such column, or
    // at columns.size() when there is none.
    while (marked < columns.size() && !(tree.HasDescendant(columns[marked], "keyword_without") &&
                                        tree.HasDescendant(columns[marked], "keyword_overlaps")))
      ++marked;
    // The key is the column just before the marked one, so a mark on the first column has no key
    // to pair with. For (id, valid_at WITHOUT OVERLAPS) marked is 1, the key is id and the period
    // is valid_at.
    if (marked == columns.size() || marked == 0) continue;
    const std::optional<std::string> key = tree.FieldText(columns[marked - 1], "name");
    const std::optional<std::string> period = tree.FieldText(columns[marked], "name");
    if (IsBlank(key) || IsBlank(period)) continue;
    std::string keyName = UnquoteSqlIdentifier(*key);
    std::string periodName = UnquoteSqlIdentifier(*period);
    if (keyName.empty() || periodName.empty()) continue;
    return SqlDialectWithoutOverlapsConstraint{std::move(keyName), std::move(periodName)};
  }
  return std::nullopt;
}

}  // namespace velkor::sqlextract
