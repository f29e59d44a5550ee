#pragma once
// The SELECT validator: the checks a query level's plan goes through before
// it is written as SQL (duplicate join outputs and aliases, set-operation
// operands, typed steps and row shapes, grouped selects and add-column
// overwrites), and where the checks of single expressions run over the plan's
// steps, each under the row its step reads. It reads the scalar names in
// scope, the compile-time values and the extension columns through a
// reference to the lowerer, checks expressions through the expression
// validator, reports to the compile's bag and owns no state.
//
// Beside it, the projection helpers the SELECT lowering and the staging share
// with it: output names, the projections of typed and grouped steps, and the
// folding of added columns and grouped outputs into the select that reads
// them. They read nothing but their arguments.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "clickhouse/schema/ClickHouseColumn.h"
#include "compiler/plan/QueryContext.h"
#include "compiler/plan/VelkorRelNodes.h"
#include "compiler/plan/VelkorRelRecords.h"
#include "syntax/SyntaxNodes.h"
#include "syntax/Text.h"

namespace velkor {

class ClickHouseLowerer;
class ExpressionValidator;

class SelectValidator {
 public:
  SelectValidator(ClickHouseLowerer& lowerer, ExpressionValidator& expressions, DiagnosticBag& diagnostics)
      : lowerer_(lowerer), expressions_(expressions), diagnostics_(diagnostics) {}
  SelectValidator(const SelectValidator&) = delete;
  SelectValidator& operator=(const SelectValidator&) = delete;

  void ValidateJoinOutputCollisions(const VelkorRelNodePtr& root);
  void ValidateJoinAliases(const VelkorRelNodePtr& root);
  void ValidateSetOperationCompatibility(const VelkorRelNodePtr& root, const QueryExpression* query = nullptr);
  void ValidateRelTypedAssertions(const VelkorRelNodePtr& root);
  void ValidateRelTypedColumns(const std::string& label, const std::optional<std::string>& typeText,
                               const VelkorRelRowType& rowType, const ClickHouseColumnList& typeColumns,
                               const SourceSpan& span);
  void ValidateRowShapes(const VelkorRelNodePtr& root);
  void ValidateGroupedSelect(const VelkorRelNodePtr& root, const VelkorRelAggregateNodePtr& aggregate,
                             const NodeList<Projection>& projections);
  void ValidateAddColumnOverwrites(const NodeList<Projection>& projections, const QueryContext* context);

  // Where the checks of single expressions run during the SELECT lowering.
  void ValidateSelectExpression(const VelkorExpressionPtr& expression, const QueryContext* context);
  // Lateral calls, join conditions, filters and the grouping's expressions.
  void ValidateSourceExpressions(const QueryContextPtr& context, const VelkorRelNodePtr& root,
                                 const VelkorRelAggregateNodePtr& aggregate);
  // The select list (unless typed or grouped) and the added columns.
  void ValidateProjectionExpressions(const QueryContextPtr& context, const VelkorRelNodePtr& root,
                                     const NodeList<Projection>& projections, bool checkProjections,
                                     const std::vector<VelkorRelProjectNodePtr>& addNodes);
  // DISTINCT ON, ORDER BY (except output names), QUALIFY, LIMIT and OFFSET.
  void ValidateOrderingExpressions(const QueryContextPtr& context, const VelkorRelNodePtr& root,
                                   const NodeList<Projection>& projections, const NodeList<Projection>& added);

 private:
  ClickHouseLowerer& lowerer_;
  ExpressionValidator& expressions_;
  DiagnosticBag& diagnostics_;
};

// --- Projection helpers -----------------------------------------------------------

std::vector<std::string> TypedColumnIssues(const ClickHouseColumnList& actual, const ClickHouseColumnList& expected);
std::string RenderColumnContract(const ClickHouseColumnList& columns);
NodeList<Projection> RelTypedProjectOutputProjections(const VelkorRelProjectNode& node);
NodeList<Projection> AggregateOutputProjections(const VelkorRelAggregateNode& node);
bool IsProjectedNameReference(const VelkorExpressionPtr& expression,
                              const std::set<std::string, text::IgnoreCaseLess>& names);
// The alias, else the inferred name with the fallback "value".
std::string ProjectionOutputName(const Projection& projection);
// Add-column steps whose columns a later select consumes, folded into
// that select (and the filters between), so the added columns leave the
// output exactly when the select leaves them out.
QueryExpressionPtr InlineConsumedAddColumns(const QueryExpressionPtr& query);
// Whether a projection computes a window function anywhere inside it.
bool HasWindowFunction(const NodeList<Projection>& projections);
// Whether a step of the query names a column of that name (nested
// queries not searched).
bool OperationsNameColumn(const QueryExpression& query, std::string_view name);
// A select after a grouping names the aggregates by their output names;
// in the one SELECT they become the aggregate expressions again.
NodeList<Projection> InlineGroupedOutputs(const NodeList<Projection>& select, const NodeList<Projection>& grouped);
// The projections of a query level without a select of its own: the
// columns of its final row, less those `added` lists.
NodeList<Projection> ImplicitProjections(const QueryExpression& query, const QueryContextPtr& context,
                                         const VelkorRelationPlan& plan, const NodeList<Projection>& added);

}  // namespace velkor
