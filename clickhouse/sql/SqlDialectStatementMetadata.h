#pragma once
// The facts extracted from one top-level SQL statement. Every statement of a
// parse carries one, never absent; kinds without an extractor carry the
// shared `Empty()` instance. Immutable once built (held through
// `SqlDialectStatementMetadataPtr`); lists are never null and compare by
// identity, every other member by value.
#include <memory>
#include <optional>
#include <string>

#include "syntax/ImmutableList.h"
#include "clickhouse/sql/SqlDialectColumnDeclaration.h"
#include "clickhouse/sql/SqlDialectObjectName.h"
#include "clickhouse/sql/SqlDialectReturningWith.h"
#include "clickhouse/sql/SqlDialectSelectDetails.h"
#include "clickhouse/sql/SqlDialectSelectProjection.h"
#include "clickhouse/sql/SqlDialectWithoutOverlapsConstraint.h"

namespace velkor {

class SqlDialectStatementMetadata {
 public:
  // The one shared instance with every member empty or absent.
  static const std::shared_ptr<const SqlDialectStatementMetadata>& Empty();

  // The seven definition statements.
  std::optional<SqlDialectObjectName> DeclaredObject;
  // Views: the explicit column list, else the columns of the view's SELECT.
  ImmutableList<SqlDialectColumnDeclaration> ViewColumns = ImmutableList<SqlDialectColumnDeclaration>();
  ImmutableList<SqlDialectColumnDeclaration> TableColumns = ImmutableList<SqlDialectColumnDeclaration>();
  ImmutableList<SqlDialectRoutineParameter> RoutineParameters = ImmutableList<SqlDialectRoutineParameter>();
  std::optional<std::string> RoutineReturnType;
  ImmutableList<SqlDialectColumnDeclaration> RoutineReturnColumns = ImmutableList<SqlDialectColumnDeclaration>();
  // SELECT, WITH and views.
  ImmutableList<SqlDialectSelectProjection> SelectProjections = ImmutableList<SqlDialectSelectProjection>();
  std::optional<SqlDialectObjectName> SelectBaseRelation;
  ImmutableList<SqlDialectExpressionReference> SelectDistinctOn = ImmutableList<SqlDialectExpressionReference>();
  ImmutableList<SqlDialectOrderItem> SelectOrderBy = ImmutableList<SqlDialectOrderItem>();
  // CALL.
  std::optional<SqlDialectRoutineCall> RoutineCall;
  std::optional<SqlDialectRowsFromSource> RowsFrom;
  // CREATE TABLE.
  std::optional<SqlDialectWithoutOverlapsConstraint> WithoutOverlaps;
  // UPDATE.
  std::optional<SqlDialectObjectName> UpdateTarget;
  std::optional<SqlDialectReturningWith> ReturningWith;
  std::optional<SqlDialectJsonTableSource> JsonTable;
  std::optional<SqlDialectSelectDetails> SelectDetails;

  friend bool operator==(const SqlDialectStatementMetadata&, const SqlDialectStatementMetadata&) = default;
  std::string ToString() const;
};

using SqlDialectStatementMetadataPtr = std::shared_ptr<const SqlDialectStatementMetadata>;

}  // namespace velkor
