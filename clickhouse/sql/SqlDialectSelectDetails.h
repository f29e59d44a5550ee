#pragma once
// The facts of one SQL query beyond its select list: FROM-clause sources and
// joins, common table expressions and the WHERE, GROUP BY, HAVING, ORDER BY,
// LIMIT and OFFSET clauses, all as source text. Nested queries (joined and
// LATERAL subqueries, common table expression bodies) carry their own
// statement metadata, compared by value; lists compare by identity.
#include <memory>
#include <optional>
#include <string>

#include "syntax/ImmutableList.h"
#include "clickhouse/sql/SqlDialectObjectName.h"
#include "clickhouse/sql/SqlDialectSelectProjection.h"

namespace velkor {

class SqlDialectStatementMetadata;
using SqlDialectStatementMetadataPtr = std::shared_ptr<const SqlDialectStatementMetadata>;

struct SqlDialectOrderItem {
  std::string ExpressionText;
  std::optional<std::string> Name;
  bool Descending = false;

  friend bool operator==(const SqlDialectOrderItem&, const SqlDialectOrderItem&) = default;
  std::string ToString() const;
};

struct SqlDialectCommonTableExpression {
  std::string Name;
  SqlDialectStatementMetadataPtr Query;

  friend bool operator==(const SqlDialectCommonTableExpression& a, const SqlDialectCommonTableExpression& b);
  std::string ToString() const;
};

// ROWS FROM (f(...)) [WITH ORDINALITY] [AS alias]
struct SqlDialectRowsFromSource {
  SqlDialectRoutineCall FunctionCall;
  bool WithOrdinality = false;
  std::optional<std::string> Alias;

  friend bool operator==(const SqlDialectRowsFromSource&, const SqlDialectRowsFromSource&) = default;
  std::string ToString() const;
};

// The first JSON_TABLE source with its first column; every member non-blank.
struct SqlDialectJsonTableSource {
  std::string Context;
  std::string Path;
  std::string ColumnName;
  std::string ColumnType;
  // The literal as written, quotes included.
  std::string ColumnPath;

  friend bool operator==(const SqlDialectJsonTableSource&, const SqlDialectJsonTableSource&) = default;
  std::string ToString() const;
};

// A JOIN or CROSS JOIN of the FROM clause: exactly one of Source and Query.
struct SqlDialectJoin {
  // "INNER", "LEFT", "RIGHT", "FULL" or "CROSS" (PASTE JOIN too).
  std::string Kind;
  std::optional<SqlDialectObjectName> Source;
  std::optional<std::string> Alias;
  // The ON expression, trimmed; "TRUE" for a cross join and for a join by
  // USING, whose rows match on the columns both sides name alike.
  std::string Predicate;
  SqlDialectStatementMetadataPtr Query;

  friend bool operator==(const SqlDialectJoin& a, const SqlDialectJoin& b);
  std::string ToString() const;
};

struct SqlDialectRowsFromJoin {
  SqlDialectRowsFromSource Source;
  std::optional<std::string> Alias;
  std::string Predicate;

  friend bool operator==(const SqlDialectRowsFromJoin&, const SqlDialectRowsFromJoin&) = default;
  std::string ToString() const;
};

struct SqlDialectLateralSubqueryJoin {
  SqlDialectStatementMetadataPtr Query;
  std::string Alias;
  std::string Predicate;

  friend bool operator==(const SqlDialectLateralSubqueryJoin& a, const SqlDialectLateralSubqueryJoin& b);
  std::string ToString() const;
};

// FROM (SELECT ...) [AS alias]: a query as the first source of the FROM
// clause; ClickHouse needs no alias for it.
struct SqlDialectFromSubquery {
  SqlDialectStatementMetadataPtr Query;
  std::optional<std::string> Alias;

  friend bool operator==(const SqlDialectFromSubquery& a, const SqlDialectFromSubquery& b);
  std::string ToString() const;
};

struct SqlDialectSelectDetails {
  ImmutableList<SqlDialectCommonTableExpression> CommonTableExpressions =
      ImmutableList<SqlDialectCommonTableExpression>();
  // The base relation's alias, else the function source's.
  std::optional<std::string> BaseAlias;
  std::optional<std::string> WherePredicate;
  ImmutableList<std::string> GroupBy = ImmutableList<std::string>();
  std::optional<std::string> HavingPredicate;
  std::optional<std::string> JsonTableAlias;
  ImmutableList<SqlDialectJoin> Joins = ImmutableList<SqlDialectJoin>();
  std::optional<std::string> Limit;
  std::optional<std::string> Offset;
  std::optional<SqlDialectRoutineCall> FunctionSource;
  // The function source is a call inside a relation that is a query (FROM
  // (SELECT ... FROM numbers(3)) AS s), not the relation itself.
  bool FunctionSourceNested = false;
  ImmutableList<SqlDialectRowsFromJoin> RowsFromJoins = ImmutableList<SqlDialectRowsFromJoin>();
  ImmutableList<SqlDialectLateralSubqueryJoin> LateralSubqueryJoins = ImmutableList<SqlDialectLateralSubqueryJoin>();
  // Names the query binds for all its expressions besides the select list's
  // aliases: scalar WITH entries (WITH 1 AS one) and ARRAY JOIN aliases.
  ImmutableList<std::string> QueryAliases = ImmutableList<std::string>();
  std::optional<SqlDialectFromSubquery> FromSubquery;
  // The other operands of a UNION, EXCEPT or INTERSECT, in order, each with
  // its own sources and clauses; the query's own members describe the first
  // operand, which names the result's columns.
  ImmutableList<SqlDialectStatementMetadataPtr> SetOperationBranches = ImmutableList<SqlDialectStatementMetadataPtr>();

  friend bool operator==(const SqlDialectSelectDetails&, const SqlDialectSelectDetails&) = default;
  std::string ToString() const;
};

}  // namespace velkor
