#pragma once
// The records of a generated SQL document: statements that hold SQL
// fragments as text plus the structure the compiler still inspects and
// rewrites. Records are immutable; list members compare by identity, nested
// records by value. A select statement is changed by copying its parts:
//   SqlSelectParts parts = select.Parts(); parts.WhereSql = "x > 1";
//   auto changed = std::make_shared<const SqlSelectStatement>(std::move(parts));
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "syntax/ImmutableList.h"

namespace velkor {

class WithoutOverlapsConstraint;

enum class SqlStatementKind { Select, Insert, CreateView, RefreshMaterializedView, DropMaterializedView, CreateTable, Raw };

class SqlStatement {
 public:
  virtual ~SqlStatement() = default;
  SqlStatementKind Kind() const { return kind_; }
  // Same concrete statement type and equal properties.
  virtual bool Equals(const SqlStatement& other) const = 0;
  virtual std::size_t Hash() const = 0;
  virtual std::string ToString() const = 0;
  friend bool operator==(const SqlStatement& a, const SqlStatement& b) { return a.Equals(b); }

 protected:
  explicit SqlStatement(SqlStatementKind kind) : kind_(kind) {}
  SqlStatement(const SqlStatement&) = default;
  SqlStatement& operator=(const SqlStatement&) = delete;

 private:
  SqlStatementKind kind_;
};

using SqlStatementPtr = std::shared_ptr<const SqlStatement>;

struct SqlSelectItem {
  std::string ExpressionSql;
  std::optional<std::string> Alias;

  friend bool operator==(const SqlSelectItem&, const SqlSelectItem&) = default;
  std::size_t Hash() const;
  std::string ToString() const;
};

struct SqlOrdering {
  std::string ExpressionSql;
  bool Descending = false;

  friend bool operator==(const SqlOrdering&, const SqlOrdering&) = default;
  std::size_t Hash() const;
  std::string ToString() const;
};

class SqlSelectStatement;
using SqlSelectStatementPtr = std::shared_ptr<const SqlSelectStatement>;

struct SqlCommonTableExpression {
  std::string NameSql;
  SqlSelectStatementPtr Query;
  // Any recursive entry makes the renderer write WITH RECURSIVE for the list.
  bool Recursive = false;

  friend bool operator==(const SqlCommonTableExpression& a, const SqlCommonTableExpression& b);
  std::size_t Hash() const;
  std::string ToString() const;
};

struct SqlSetOperation {
  // UNION ALL, EXCEPT, ...
  std::string Operator;
  SqlSelectStatementPtr Query;

  friend bool operator==(const SqlSetOperation& a, const SqlSetOperation& b);
  std::size_t Hash() const;
  std::string ToString() const;
};

struct SqlColumnDefinition {
  std::string NameSql;
  std::string TypeSql;

  friend bool operator==(const SqlColumnDefinition&, const SqlColumnDefinition&) = default;
  std::size_t Hash() const;
  std::string ToString() const;
};

// The 18 properties of a select, in declaration order. Lists that may be
// "empty or absent" are null when absent.
struct SqlSelectParts {
  ImmutableList<SqlSelectItem> Items;
  std::string FromSql;
  std::optional<std::string> WhereSql;
  std::optional<std::string> DistinctOnSql;
  ImmutableList<SqlOrdering> OrderBy;
  std::optional<std::string> Limit;
  ImmutableList<SqlCommonTableExpression> With;
  ImmutableList<SqlSetOperation> SetOperations;
  ImmutableList<std::string> GroupBy;
  std::optional<std::string> HavingSql;
  std::optional<std::string> Offset;
  bool Distinct = false;
  std::optional<std::string> SampleSql;
  ImmutableList<std::string> ArrayJoins;
  std::optional<std::string> PrewhereSql;
  std::optional<std::string> LimitBySql;
  ImmutableList<std::string> Settings;
  std::optional<std::string> Format;

  // Lists by identity, everything else by value.
  friend bool operator==(const SqlSelectParts&, const SqlSelectParts&) = default;
};

class SqlSelectStatement final : public SqlStatement {
 public:
  explicit SqlSelectStatement(SqlSelectParts parts);

  // Every property at once, to copy and change.
  const SqlSelectParts& Parts() const { return parts_; }
  const ImmutableList<SqlSelectItem>& Items() const { return parts_.Items; }
  const std::string& FromSql() const { return parts_.FromSql; }
  const std::optional<std::string>& WhereSql() const { return parts_.WhereSql; }
  const std::optional<std::string>& DistinctOnSql() const { return parts_.DistinctOnSql; }
  const ImmutableList<SqlOrdering>& OrderBy() const { return parts_.OrderBy; }
  const std::optional<std::string>& Limit() const { return parts_.Limit; }
  const ImmutableList<SqlCommonTableExpression>& With() const { return parts_.With; }
  const ImmutableList<SqlSetOperation>& SetOperations() const { return parts_.SetOperations; }
  const ImmutableList<std::string>& GroupBy() const { return parts_.GroupBy; }
  const std::optional<std::string>& HavingSql() const { return parts_.HavingSql; }
  const std::optional<std::string>& Offset() const { return parts_.Offset; }
  bool Distinct() const { return parts_.Distinct; }
  const std::optional<std::string>& SampleSql() const { return parts_.SampleSql; }
  const ImmutableList<std::string>& ArrayJoins() const { return parts_.ArrayJoins; }
  const std::optional<std::string>& PrewhereSql() const { return parts_.PrewhereSql; }
  const std::optional<std::string>& LimitBySql() const { return parts_.LimitBySql; }
  const ImmutableList<std::string>& Settings() const { return parts_.Settings; }
  const std::optional<std::string>& Format() const { return parts_.Format; }

  bool Equals(const SqlStatement& other) const override;
  std::size_t Hash() const override;
  std::string ToString() const override;

 private:
  SqlSelectParts parts_;
};

class SqlInsertStatement final : public SqlStatement {
 public:
  // RETURNING is never produced for ClickHouse, so the two returning members
  // of the record are always absent and not modelled further.
  SqlInsertStatement(std::string targetSql, ImmutableList<std::string> columns, SqlSelectStatementPtr source);

  const std::string& TargetSql() const { return targetSql_; }
  // Empty means no column list.
  const ImmutableList<std::string>& Columns() const { return columns_; }
  const SqlSelectStatementPtr& Source() const { return source_; }

  bool Equals(const SqlStatement& other) const override;
  std::size_t Hash() const override;
  std::string ToString() const override;

 private:
  std::string targetSql_;
  ImmutableList<std::string> columns_;
  SqlSelectStatementPtr source_;
};

class SqlCreateViewStatement final : public SqlStatement {
 public:
  SqlCreateViewStatement(std::string nameSql, SqlSelectStatementPtr query, bool materialized);

  const std::string& NameSql() const { return nameSql_; }
  const SqlSelectStatementPtr& Query() const { return query_; }
  bool Materialized() const { return materialized_; }

  bool Equals(const SqlStatement& other) const override;
  std::size_t Hash() const override;
  std::string ToString() const override;

 private:
  std::string nameSql_;
  SqlSelectStatementPtr query_;
  bool materialized_;
};

// REFRESH and DROP of a materialized view: the qualified view name only.
class SqlMaterializedViewNameStatement : public SqlStatement {
 public:
  const std::string& NameSql() const { return nameSql_; }

  bool Equals(const SqlStatement& other) const override;
  std::size_t Hash() const override;
  std::string ToString() const override;

 protected:
  SqlMaterializedViewNameStatement(SqlStatementKind kind, std::string nameSql);

 private:
  std::string nameSql_;
};

class SqlRefreshMaterializedViewStatement final : public SqlMaterializedViewNameStatement {
 public:
  explicit SqlRefreshMaterializedViewStatement(std::string nameSql);
};

class SqlDropMaterializedViewStatement final : public SqlMaterializedViewNameStatement {
 public:
  explicit SqlDropMaterializedViewStatement(std::string nameSql);
};

class SqlCreateTableStatement final : public SqlStatement {
 public:
  SqlCreateTableStatement(std::string nameSql, ImmutableList<SqlColumnDefinition> columns,
                          std::shared_ptr<const WithoutOverlapsConstraint> withoutOverlaps = nullptr);

  const std::string& NameSql() const { return nameSql_; }
  const ImmutableList<SqlColumnDefinition>& Columns() const { return columns_; }
  // The key and period column of a temporal primary key; absent when none.
  const std::shared_ptr<const WithoutOverlapsConstraint>& WithoutOverlaps() const { return withoutOverlaps_; }

  bool Equals(const SqlStatement& other) const override;
  std::size_t Hash() const override;
  std::string ToString() const override;

 private:
  std::string nameSql_;
  ImmutableList<SqlColumnDefinition> columns_;
  std::shared_ptr<const WithoutOverlapsConstraint> withoutOverlaps_;
};

// One SQL statement passed through as written; trailing ";" characters are
// not part of its meaning (the renderer strips them).
class SqlRawStatement final : public SqlStatement {
 public:
  explicit SqlRawStatement(std::string sql);

  const std::string& Sql() const { return sql_; }

  bool Equals(const SqlStatement& other) const override;
  std::size_t Hash() const override;
  std::string ToString() const override;

 private:
  std::string sql_;
};

// The statements of one compile, in output order.
class SqlDocument {
 public:
  explicit SqlDocument(ImmutableList<SqlStatementPtr> statements);

  const ImmutableList<SqlStatementPtr>& Statements() const { return statements_; }

  friend bool operator==(const SqlDocument& a, const SqlDocument& b) { return a.statements_ == b.statements_; }
  std::size_t Hash() const;
  std::string ToString() const;

 private:
  ImmutableList<SqlStatementPtr> statements_;
};

}  // namespace velkor
