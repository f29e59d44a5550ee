#pragma once
// Writes one query level's SELECT record from its relational plan: the FROM
// text (sources, joins, lateral applies), the WHERE condition, the select
// list and every other clause, each taken from the outermost plan node of
// its kind, plus the ClickHouse-only clauses. Only a QUALIFY step and a set
// operation whose right side lists its columns in another order add a
// level of nesting. Generated subquery aliases are drawn in a fixed order
// (items, set operations, limit, offset, WHERE, ORDER BY, FROM, DISTINCT ON,
// GROUP BY, HAVING, then alignments, then the QUALIFY wrap), which fixes
// their numbers in the output.
#include <optional>
#include <string>
#include <string_view>

#include "clickhouse/schema/SqlDocument.h"
#include "compiler/render/ClickHouseExpressionRenderer.h"
#include "compiler/render/ClickHouseNativeClauses.h"
#include "compiler/lower/RelSqlLoweringServices.h"
#include "compiler/plan/VelkorRelNodes.h"

namespace velkor {

class RelSqlLowerer {
 public:
  RelSqlLowerer(ClickHouseExpressionRenderer& renderer, DiagnosticBag& diagnostics, RelSqlLoweringServices& services)
      : renderer_(renderer), nativeClauses_(renderer, diagnostics), services_(services) {}

  // The SELECT of a query whose plan is built; `commonTableExpressions`
  // becomes its WITH list (may be null).
  SqlSelectStatementPtr LowerSelect(const QueryExpression& query, const QueryContext* callerContext,
                                    const ImmutableList<SqlCommonTableExpression>& commonTableExpressions,
                                    const QueryContextPtr& context, const VelkorRelationPlan& plan,
                                    const VelkorRelAggregateNodePtr& aggregate,
                                    const NodeList<Projection>& projections,
                                    const NodeList<Projection>& addedProjections);

  // The SQL keyword of a set operation of the language.
  static std::string SetOperationSql(const std::string& op);
  // The expression with every two-part name read by its column name alone.
  static VelkorExpressionPtr Unqualified(const VelkorExpressionPtr& expression, int depth);
  // Whether a condition has a LIKE and an OR (or XOR) anywhere in it.
  static bool HasLikeUnderOr(const VelkorExpressionPtr& expression);
  // The right side re-projected into the left side's column order when
  // both name the same columns in another order.
  SqlSelectStatementPtr AlignSetOperationQuery(const ImmutableList<SqlSelectItem>& leftItems,
                                               const SqlSelectStatementPtr& right);
  // The same by the names of the two sides' rows.
  SqlSelectStatementPtr AlignSetOperationQuery(const std::vector<std::optional<std::string>>& left,
                                               const std::vector<std::optional<std::string>>& rightNames,
                                               const SqlSelectStatementPtr& right);
  static std::vector<std::optional<std::string>> RowNames(const VelkorRelRowType& rowType);
  static std::optional<std::string> OutputName(const SqlSelectItem& item);
  static std::string UnquoteIdentifier(std::string_view text);

  // --- FROM and WHERE ---------------------------------------------------------

  // A subquery source written without an alias takes `subqueryAlias`
  // when given, else a generated one.
  std::string RenderRelationFromSql(const VelkorRelNodePtr& node, const QueryContext* context,
                                    const std::optional<std::string>& subqueryAlias = std::nullopt);
  std::string RenderTableScanFromSql(const VelkorRelTableScanNode& scan) const;
  std::string RenderRelJoinFromSql(const VelkorRelJoinNode& join, const QueryContext* context);
  // Backquoted binding columns after the first WHERE of a binding join's
  // subquery are qualified by the binding's name.
  std::string QualifyCteJoinSubqueryWhere(const std::string& sql, const VelkorRelJoinNode& join) const;
  std::string RenderRelValuesFromSql(const VelkorRelValuesNode& values);
  std::optional<std::string> RenderRelPredicates(const VelkorRelScalarList& predicates, const QueryContext* context,
                                                 bool qualify);
  static std::string StripOuterParentheses(std::string_view text);
  static bool EnclosesWholeExpression(std::string_view text);

  ClickHouseNativeClauseRenderer& NativeClauses() { return nativeClauses_; }

 private:
  std::string RenderSubquerySql(const QueryExpressionPtr& query, const QueryContext* context);

  ClickHouseExpressionRenderer& renderer_;
  ClickHouseNativeClauseRenderer nativeClauses_;
  RelSqlLoweringServices& services_;
};

}  // namespace velkor
