/*
 * Gives the SQL statement records their equality, hash and debug text. Each hash draws on the same
 * members its equality compares: text by content, lists by identity, nested selects through
 * SameSelect and their own Hash, so equal records hash alike. Statement classes start their hash
 * from their kind, and their Equals first narrows the other statement with a dynamic_cast. Insert,
 * create table and document turn an absent list into an empty one on construction, while a select
 * keeps its parts exactly as given.
 */
#include "clickhouse/schema/SqlDocument.h"

#include <functional>
#include <utility>

#include "clickhouse/schema/RecordText.h"
#include "syntax/HashCombine.h"
#include "syntax/Statements.h"

namespace velkor {
namespace {

std::size_t HashText(const std::string& text) { return std::hash<std::string>()(text); }
// The standard makes a present optional hash like the string it holds and leaves the hash of an
// absent one unspecified, so only == can be relied on to tell an absent text from an empty one.
std::size_t HashText(const std::optional<std::string>& text) { return std::hash<std::optional<std::string>>()(text); }
// The hash belongs to the list object, not to its elements, which matches lists comparing by
// identity. Changing list equality to compare contents would require changing this as well, or
// equal records could hash apart.
template <class T>
std::size_t HashList(const ImmutableList<T>& list) {
  return list.IdentityHash();
}

// Two absent selects are equal and an absent one never equals a present one; that test must come
// first, because the next line dereferences both. The pointer comparison then spares a full Equals
// when both records share one select.
bool SameSelect(const SqlSelectStatementPtr& a, const SqlSelectStatementPtr& b) {
  if (!a || !b) return !a && !b;
  return a == b || a->Equals(*b);
}

// An absent select becomes empty text, so callers can pass a null pointer without a check.
std::string SelectText(const SqlSelectStatementPtr& select) { return select ? select->ToString() : std::string(); }

}  // namespace

// Covers both members that the defaulted == compares. Folding in something == ignores would let
// equal items hash differently.
std::size_t SqlSelectItem::Hash() const {
  std::size_t seed = 0;
  HashCombine(seed, HashText(ExpressionSql));
  HashCombine(seed, HashText(Alias));
  return seed;
}
std::string SqlSelectItem::ToString() const {
  return RecordText("SqlSelectItem").Add("ExpressionSql", ExpressionSql).Add("Alias", Alias).Finish();
}

std::size_t SqlOrdering::Hash() const {
  std::size_t seed = 0;
  HashCombine(seed, HashText(ExpressionSql));
  HashCombine(seed, Descending ? 1 : 0);
  return seed;
}
std::string SqlOrdering::ToString() const {
  return RecordText("SqlOrdering").Add("ExpressionSql", ExpressionSql).Add("Descending", Descending).Finish();
}

// A defaulted == would compare the Query pointers. SameSelect compares the selects behind them, so
// two entries built separately can still be equal.
bool operator==(const SqlCommonTableExpression& a, const SqlCommonTableExpression& b) {
  return a.NameSql == b.NameSql && SameSelect(a.Query, b.Query) && a.Recursive == b.Recursive;
}
std::size_t SqlCommonTableExpression::Hash() const {
  std::size_t seed = 0;
  HashCombine(seed, HashText(NameSql));
  // A missing query adds 0, which keeps the hash in step with SameSelect treating two missing
  // queries as equal.
  HashCombine(seed, Query ? Query->Hash() : 0);
  HashCombine(seed, Recursive ? 1 : 0);
  return seed;
}
std::string SqlCommonTableExpression::ToString() const {
  return RecordText("SqlCommonTableExpression")
      .Add("NameSql", NameSql)
      .Add("Query", SelectText(Query))
      .Add("Recursive", Recursive)
      .Finish();
}

// The operator is compared as written, so "UNION ALL" and "union all" are different operations
// here.
bool operator==(const SqlSetOperation& a, const SqlSetOperation& b) {
  return a.Operator == b.Operator && SameSelect(a.Query, b.Query);
}
std::size_t SqlSetOperation::Hash() const {
  std::size_t seed = 0;
  HashCombine(seed, HashText(Operator));
  HashCombine(seed, Query ? Query->Hash() : 0);
  return seed;
}
std::string SqlSetOperation::ToString() const {
  return RecordText("SqlSetOperation").Add("Operator", Operator).Add("Query", SelectText(Query)).Finish();
}

std::size_t SqlColumnDefinition::Hash() const {
  std::size_t seed = 0;
  HashCombine(seed, HashText(NameSql));
  HashCombine(seed, HashText(TypeSql));
  return seed;
}
std::string SqlColumnDefinition::ToString() const {
  return RecordText("SqlColumnDefinition").Add("NameSql", NameSql).Add("TypeSql", TypeSql).Finish();
}

// Absent lists stay absent, so Parts() hands back exactly what was passed in.
SqlSelectStatement::SqlSelectStatement(SqlSelectParts parts)
    : SqlStatement(SqlStatementKind::Select), parts_(std::move(parts)) {}

// The pointer form of dynamic_cast yields null for another statement type, so comparing a select
// with an insert is simply false. The parts then compare member by member without descending into
// WITH entries or set operations, since those are lists. A copy of Parts() with nothing changed
// gives an equal select, but one whose non-empty Items were rebuilt from the same entries does
// not.
bool SqlSelectStatement::Equals(const SqlStatement& other) const {
  const auto* that = dynamic_cast<const SqlSelectStatement*>(&other);
  return that && parts_ == that->parts_;
}

std::size_t SqlSelectStatement::Hash() const {
  const auto& p = parts_;
  std::size_t seed = static_cast<std::size_t>(Kind());
  // All 18 parts are folded in, in a braced list whose elements must share one type for the loop
  // to compile. That is why the Distinct flag is spelled as a std::size_t rather than a plain 1 or
  // 0.
  for (const std::size_t h :
       {HashList(p.Items), HashText(p.FromSql), HashText(p.WhereSql), HashText(p.DistinctOnSql), HashList(p.OrderBy),
        HashText(p.Limit), HashList(p.With), HashList(p.SetOperations), HashList(p.GroupBy), HashText(p.HavingSql),
        HashText(p.Offset), std::size_t{p.Distinct ? 1u : 0u}, HashText(p.SampleSql), HashList(p.ArrayJoins),
        HashText(p.PrewhereSql), HashText(p.LimitBySql), HashList(p.Settings), HashText(p.Format)}) {
    HashCombine(seed, h);
  }
  return seed;
}

// Members are written in the order SqlSelectParts declares them, which is not the order of the
// clauses in a query.
std::string SqlSelectStatement::ToString() const {
  const auto& p = parts_;
  return RecordText("SqlSelectStatement")
      .AddList("Items", p.Items, "SqlSelectItem")
      .Add("FromSql", p.FromSql)
      .Add("WhereSql", p.WhereSql)
      .Add("DistinctOnSql", p.DistinctOnSql)
      .AddList("OrderBy", p.OrderBy, "SqlOrdering")
      .Add("Limit", p.Limit)
      .AddList("With", p.With, "SqlCommonTableExpression")
      .AddList("SetOperations", p.SetOperations, "SqlSetOperation")
      .AddList("GroupBy", p.GroupBy, "string")
      .Add("HavingSql", p.HavingSql)
      .Add("Offset", p.Offset)
      .Add("Distinct", p.Distinct)
      .Add("SampleSql", p.SampleSql)
      .AddList("ArrayJoins", p.ArrayJoins, "string")
      .Add("PrewhereSql", p.PrewhereSql)
      .Add("LimitBySql", p.LimitBySql)
      .AddList("Settings", p.Settings, "string")
      .Add("Format", p.Format)
      .Finish();
}

// An absent column list becomes an empty one here, so Columns() has a single form for "no column
// list". The source may be null; equality, hash and text each handle that.
SqlInsertStatement::SqlInsertStatement(std::string targetSql, ImmutableList<std::string> columns,
                                       SqlSelectStatementPtr source)
    : SqlStatement(SqlStatementKind::Insert),
      targetSql_(std::move(targetSql)),
      columns_(std::move(columns).OrEmpty()),
      source_(std::move(source)) {}

// Columns match only when both inserts hold the same list object, while the source is compared by
// value. Two inserts with separately built lists holding just "id" are therefore unequal even if
// all their text agrees.
bool SqlInsertStatement::Equals(const SqlStatement& other) const {
  const auto* that = dynamic_cast<const SqlInsertStatement*>(&other);
  return that && targetSql_ == that->targetSql_ && columns_ == that->columns_ && SameSelect(source_, that->source_);
}
std::size_t SqlInsertStatement::Hash() const {
  std::size_t seed = static_cast<std::size_t>(Kind());
  HashCombine(seed, HashText(targetSql_));
  HashCombine(seed, HashList(columns_));
  HashCombine(seed, source_ ? source_->Hash() : 0);
  return seed;
}
// The class stores nothing for Returning and ReturningAliasBlock; both are written as constant
// empty text so that the output still names every member of the record.
std::string SqlInsertStatement::ToString() const {
  return RecordText("SqlInsertStatement")
      .Add("TargetSql", targetSql_)
      .AddList("Columns", columns_, "string")
      .Add("Source", SelectText(source_))
      .Add("Returning", "")
      .Add("ReturningAliasBlock", "")
      .Finish();
}

SqlCreateViewStatement::SqlCreateViewStatement(std::string nameSql, SqlSelectStatementPtr query, bool materialized)
    : SqlStatement(SqlStatementKind::CreateView),
      nameSql_(std::move(nameSql)),
      query_(std::move(query)),
      materialized_(materialized) {}

// Plain and materialized views share this class and the kind CreateView, so only the flag tells
// them apart.
bool SqlCreateViewStatement::Equals(const SqlStatement& other) const {
  const auto* that = dynamic_cast<const SqlCreateViewStatement*>(&other);
  return that && nameSql_ == that->nameSql_ && SameSelect(query_, that->query_) &&
         materialized_ == that->materialized_;
}
std::size_t SqlCreateViewStatement::Hash() const {
  std::size_t seed = static_cast<std::size_t>(Kind());
  HashCombine(seed, HashText(nameSql_));
  HashCombine(seed, query_ ? query_->Hash() : 0);
  HashCombine(seed, materialized_ ? 1 : 0);
  return seed;
}
std::string SqlCreateViewStatement::ToString() const {
  return RecordText("SqlCreateViewStatement")
      .Add("NameSql", nameSql_)
      .Add("Query", SelectText(query_))
      .Add("Materialized", materialized_)
      .Finish();
}

SqlMaterializedViewNameStatement::SqlMaterializedViewNameStatement(SqlStatementKind kind, std::string nameSql)
    : SqlStatement(kind), nameSql_(std::move(nameSql)) {}

bool SqlMaterializedViewNameStatement::Equals(const SqlStatement& other) const {
  // The kind tells refresh from drop: same kind means same concrete type.
  const auto* that = dynamic_cast<const SqlMaterializedViewNameStatement*>(&other);
  // The cast succeeds for both subclasses, so without the kind test a refresh of view v would
  // equal a drop of view v.
  return that && Kind() == that->Kind() && nameSql_ == that->nameSql_;
}
// Refresh starts from 3 and drop from 4, their positions in the enum, so the same name is hashed
// from different seeds.
std::size_t SqlMaterializedViewNameStatement::Hash() const {
  std::size_t seed = static_cast<std::size_t>(Kind());
  HashCombine(seed, HashText(nameSql_));
  return seed;
}
// Any kind other than refresh is printed as the drop record, so a further subclass would need a
// branch of its own here.
std::string SqlMaterializedViewNameStatement::ToString() const {
  return RecordText(Kind() == SqlStatementKind::RefreshMaterializedView ? "SqlRefreshMaterializedViewStatement"
                                                                       : "SqlDropMaterializedViewStatement")
      .Add("NameSql", nameSql_)
      .Finish();
}

SqlRefreshMaterializedViewStatement::SqlRefreshMaterializedViewStatement(std::string nameSql)
    : SqlMaterializedViewNameStatement(SqlStatementKind::RefreshMaterializedView, std::move(nameSql)) {}

SqlDropMaterializedViewStatement::SqlDropMaterializedViewStatement(std::string nameSql)
    : SqlMaterializedViewNameStatement(SqlStatementKind::DropMaterializedView, std::move(nameSql)) {}

SqlCreateTableStatement::SqlCreateTableStatement(std::string nameSql, ImmutableList<SqlColumnDefinition> columns,
                                                 std::shared_ptr<const WithoutOverlapsConstraint> withoutOverlaps)
    : SqlStatement(SqlStatementKind::CreateTable),
      nameSql_(std::move(nameSql)),
      columns_(std::move(columns).OrEmpty()),
      withoutOverlaps_(std::move(withoutOverlaps)) {}

// The constraint goes through NodeEquals instead of a comparison of the shared pointers, and the
// raw pointer passed is null for a table without one. Hash hands NodeHash the same pointer.
bool SqlCreateTableStatement::Equals(const SqlStatement& other) const {
  const auto* that = dynamic_cast<const SqlCreateTableStatement*>(&other);
  return that && nameSql_ == that->nameSql_ && columns_ == that->columns_ &&
         NodeEquals(withoutOverlaps_.get(), that->withoutOverlaps_.get());
}
std::size_t SqlCreateTableStatement::Hash() const {
  std::size_t seed = static_cast<std::size_t>(Kind());
  HashCombine(seed, HashText(nameSql_));
  HashCombine(seed, HashList(columns_));
  HashCombine(seed, NodeHash(withoutOverlaps_.get()));
  return seed;
}
// A table without the constraint writes empty text and NodeToString is not called.
std::string SqlCreateTableStatement::ToString() const {
  return RecordText("SqlCreateTableStatement")
      .Add("NameSql", nameSql_)
      .AddList("Columns", columns_, "SqlColumnDefinition")
      .Add("WithoutOverlaps", withoutOverlaps_ ? NodeToString(withoutOverlaps_.get()) : std::string())
      .Finish();
}

SqlRawStatement::SqlRawStatement(std::string sql) : SqlStatement(SqlStatementKind::Raw), sql_(std::move(sql)) {}

// Text is compared as stored, trailing semicolons included: "SELECT 1" and "SELECT 1;" are unequal
// records.
bool SqlRawStatement::Equals(const SqlStatement& other) const {
  const auto* that = dynamic_cast<const SqlRawStatement*>(&other);
  return that && sql_ == that->sql_;
}
std::size_t SqlRawStatement::Hash() const {
  std::size_t seed = static_cast<std::size_t>(Kind());
  HashCombine(seed, HashText(sql_));
  return seed;
}
std::string SqlRawStatement::ToString() const { return RecordText("SqlRawStatement").Add("Sql", sql_).Finish(); }

// An absent list becomes an empty one, so a document without statements can be looped over like
// any other.
SqlDocument::SqlDocument(ImmutableList<SqlStatementPtr> statements)
    : statements_(std::move(statements).OrEmpty()) {}

// Uses the identity of the statement list, as the document's == does; equal statements gathered in
// two separate lists do not make equal documents.
std::size_t SqlDocument::Hash() const { return HashList(statements_); }

std::string SqlDocument::ToString() const {
  return RecordText("SqlDocument").AddList("Statements", statements_, "SqlStatement").Finish();
}

}  // namespace velkor
