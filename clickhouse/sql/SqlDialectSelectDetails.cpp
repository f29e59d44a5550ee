/*
 * Compares and prints the records that describe a query's sources and clauses. The records that
 * hold a nested query by pointer get handwritten equality here, because a defaulted one would
 * compare the pointers' addresses. They all go through SameQuery, which calls the equality of the
 * statement metadata; that in turn can reach these operators again through its select details, so
 * comparison recurses as deep as the queries nest. The ToString methods list their members by hand
 * in declaration order.
 */
#include "clickhouse/sql/SqlDialectSelectDetails.h"

#include "clickhouse/schema/RecordText.h"
#include "clickhouse/sql/SqlDialectStatementMetadata.h"

namespace velkor {

namespace {

// Nested query metadata compares by value; two absent ones are equal.
bool SameQuery(const SqlDialectStatementMetadataPtr& a, const SqlDialectStatementMetadataPtr& b) {
  // The pointer test comes first: it settles a shared instance and two nulls without a deep
  // comparison. The null checks then guard the dereferences, so one null against one query gives
  // false. Comparing the pointees needs the complete metadata type, which the header only forward
  // declares.
  return a == b || (a && b && *a == *b);
}

}  // namespace

// A member added to this struct must be added here too, since nothing derives this operator from
// the fields.
bool operator==(const SqlDialectCommonTableExpression& a, const SqlDialectCommonTableExpression& b) {
  return a.Name == b.Name && SameQuery(a.Query, b.Query);
}

// The short string and name members are compared first, so joins that differ there never start the
// recursive query comparison.
bool operator==(const SqlDialectJoin& a, const SqlDialectJoin& b) {
  return a.Kind == b.Kind && a.Source == b.Source && a.Alias == b.Alias && a.Predicate == b.Predicate &&
         SameQuery(a.Query, b.Query);
}

bool operator==(const SqlDialectFromSubquery& a, const SqlDialectFromSubquery& b) {
  return SameQuery(a.Query, b.Query) && a.Alias == b.Alias;
}

bool operator==(const SqlDialectLateralSubqueryJoin& a, const SqlDialectLateralSubqueryJoin& b) {
  return SameQuery(a.Query, b.Query) && a.Alias == b.Alias && a.Predicate == b.Predicate;
}

std::string SqlDialectOrderItem::ToString() const {
  return RecordText("SqlDialectOrderItem")
      .Add("ExpressionText", ExpressionText)
      .Add("Name", Name)
      .Add("Descending", Descending)
      .Finish();
}

std::string SqlDialectCommonTableExpression::ToString() const {
  return RecordText("SqlDialectCommonTableExpression").Add("Name", Name).Add("Query", NestedRecordText(Query)).Finish();
}

// FunctionCall is a plain member and always present, so its own ToString is called; optional and
// pointer members elsewhere go through NestedRecordText instead.
std::string SqlDialectRowsFromSource::ToString() const {
  return RecordText("SqlDialectRowsFromSource")
      .Add("FunctionCall", FunctionCall.ToString())
      .Add("WithOrdinality", WithOrdinality)
      .Add("Alias", Alias)
      .Finish();
}

std::string SqlDialectJsonTableSource::ToString() const {
  return RecordText("SqlDialectJsonTableSource")
      .Add("Context", Context)
      .Add("Path", Path)
      .Add("ColumnName", ColumnName)
      .Add("ColumnType", ColumnType)
      .Add("ColumnPath", ColumnPath)
      .Finish();
}

// Source and Query are both passed on, although a join has just one of them, so the text keeps the
// same members for either form.
std::string SqlDialectJoin::ToString() const {
  return RecordText("SqlDialectJoin")
      .Add("Kind", Kind)
      .Add("Source", NestedRecordText(Source))
      .Add("Alias", Alias)
      .Add("Predicate", Predicate)
      .Add("Query", NestedRecordText(Query))
      .Finish();
}

std::string SqlDialectRowsFromJoin::ToString() const {
  return RecordText("SqlDialectRowsFromJoin")
      .Add("Source", Source.ToString())
      .Add("Alias", Alias)
      .Add("Predicate", Predicate)
      .Finish();
}

std::string SqlDialectLateralSubqueryJoin::ToString() const {
  return RecordText("SqlDialectLateralSubqueryJoin")
      .Add("Query", NestedRecordText(Query))
      .Add("Alias", Alias)
      .Add("Predicate", Predicate)
      .Finish();
}

std::string SqlDialectFromSubquery::ToString() const {
  return RecordText("SqlDialectFromSubquery").Add("Query", NestedRecordText(Query)).Add("Alias", Alias).Finish();
}

// Each list is passed with its element type's name. SetOperationBranches holds pointers, yet the
// name given is that of the record they point to.
std::string SqlDialectSelectDetails::ToString() const {
  return RecordText("SqlDialectSelectDetails")
      .AddList("CommonTableExpressions", CommonTableExpressions, "SqlDialectCommonTableExpression")
      .Add("BaseAlias", BaseAlias)
      .Add("WherePredicate", WherePredicate)
      .AddList("GroupBy", GroupBy, "String")
      .Add("HavingPredicate", HavingPredicate)
      .Add("JsonTableAlias", JsonTableAlias)
      .AddList("Joins", Joins, "SqlDialectJoin")
      .Add("Limit", Limit)
      .Add("Offset", Offset)
      .Add("FunctionSource", NestedRecordText(FunctionSource))
      .Add("FunctionSourceNested", FunctionSourceNested)
      .AddList("RowsFromJoins", RowsFromJoins, "SqlDialectRowsFromJoin")
      .AddList("LateralSubqueryJoins", LateralSubqueryJoins, "SqlDialectLateralSubqueryJoin")
      .AddList("QueryAliases", QueryAliases, "String")
      .Add("FromSubquery", NestedRecordText(FromSubquery))
      .AddList("SetOperationBranches", SetOperationBranches, "SqlDialectStatementMetadata")
      .Finish();
}

}  // namespace velkor
