#pragma once
// The light-weight column inference of export inference: a view's pipeline
// walked over a catalog for each output column's name, type and lineage.
// Only steps that change the column set simply (alias, join, JSON-table and
// subquery cross-applies, select, addColumn, removeColumn) take part; every
// other step leaves the columns as they are. Never reports anything: what
// cannot be resolved is a missing column or the type UNKNOWN.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clickhouse/schema/ClickHouseCatalog.h"
#include "clickhouse/schema/ClickHouseColumn.h"
#include "clickhouse/schema/OrderedIgnoreCaseMap.h"
#include "syntax/SyntaxKind.h"

namespace velkor {

class ProjectColumnInference {
 public:
  ProjectColumnInference() = delete;

  using Columns = std::vector<ClickHouseColumn>;
  // Relation name (ignoring case) → columns of a joined or cross-applied
  // relation.
  using Relations = OrderedIgnoreCaseMap<Columns>;
  using Qualifiers = OrderedIgnoreCaseMap<bool>;

  static ImmutableList<ClickHouseColumn> InferQueryColumns(const QueryExpressionPtr& query,
                                                           const std::vector<std::string>& lookupSchemas,
                                                           const ClickHouseCatalog& catalog);
  // Every relation name InferQueryColumns looks up in the catalog for
  // `query`: the source's, the joins', and those inside subquery
  // cross-applies. Nothing else of the catalog is read.
  static std::vector<std::string> RelationNamesRead(const QueryExpressionPtr& query);

  static std::string InferProjectionName(const VelkorExpressionPtr& expression);
  static ClickHouseTypeRef InferProjectionType(const VelkorExpressionPtr& expression, const Columns& current,
                                               const Columns& base, const Qualifiers& qualifiers,
                                               const Relations& relations);
  // "a + 1", "sum(...)", "(x)"; other kinds by their record name without
  // "Expression".
  static std::string ProjectExpressionLabel(const VelkorExpressionPtr& expression);
  // Each non-blank name, then its last dotted part when that differs.
  static std::vector<std::string> RelationQualifiers(const std::vector<std::optional<std::string>>& names);
  // "schema.name", or whichever of the two is not blank.
  static std::string SourceRelationName(std::string_view schema, const std::optional<std::string>& name);
  static std::optional<ClickHouseColumn> FindColumn(const Columns& columns, std::string_view name);
};

}  // namespace velkor
