#pragma once
// Turns one query expression into its relational plan: the bindings' plans,
// the source node, then one node per pipeline step (two consecutive WHERE
// steps share one filter node), with every bound WHERE predicate listed in
// the plan's filters. It reports nothing itself: the resolution services it
// calls report unknown names.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/plan/VelkorRelNodeBuilder.h"

namespace velkor {

// What plan building asks of the lowerer beyond binding expressions. The
// defaults describe a lowerer without catalog, bindings or type aliases.
class VelkorRelPlanServices {
 public:
  virtual ~VelkorRelPlanServices() = default;
  // The resolved context of a query's source (may be absent).
  virtual QueryContextPtr ResolveContext(const QueryExpression&) { return nullptr; }
  // The inner context extended by the enclosing one.
  virtual QueryContextPtr AddOuterContext(const QueryContextPtr& inner, const QueryContextPtr&) { return inner; }
  virtual ClickHouseColumnList InferQueryColumns(const QueryExpression&) { return {}; }
  // The columns of a `with` binding's body. Every query level around a
  // binding plans it again, so the lowerer gives back what it inferred
  // for the same body in the same scope.
  virtual ClickHouseColumnList BindingColumns(const QueryExpressionPtr& body) { return InferQueryColumns(*body); }
  // The plan of a `with` binding's body, which `build` makes; the lowerer
  // gives back the plan it built for the same body in the same scope.
  virtual VelkorRelationPlan BindingPlan(const QueryExpressionPtr&, const std::function<VelkorRelationPlan()>& build) {
    return build();
  }
  virtual ClickHouseColumnList ResolveTableTypeColumns(const TableTypeExpressionPtr&, const SourceSpan&) { return {}; }
  virtual ClickHouseTablePtr ResolveCatalogTable(const std::string&, const SourceSpan&) { return nullptr; }
  virtual ClickHouseTablePtr ResolveModuleCatalogTable(const std::string&, const SourceSpan&) { return nullptr; }
  virtual ClickHouseCallableSignaturePtr FindCallable(const std::string&, const SourceSpan&) { return nullptr; }
  // The columns of a `with` binding in scope, by name ignoring case.
  virtual const ClickHouseColumnList* FindBindingInScope(std::string_view) const { return nullptr; }
  virtual ClickHouseColumnList RowsFromWithOrdinalityColumns(const RowsFromWithOrdinalitySource&,
                                                             const QueryContext*) {
    return {};
  }
  virtual std::string NextSubqueryAlias() = 0;
  // Puts a nested query's own `with` bindings in scope while its plan is
  // built; they leave the scope again when the returned value goes away.
  virtual std::shared_ptr<void> ScopeQueryBindings(const QueryExpression&) { return nullptr; }
};

class VelkorRelPlanBuilder {
 public:
  VelkorRelPlanBuilder(VelkorRelNodeBuilder& nodes, VelkorRelPlanServices& services)
      : nodes_(nodes), services_(services) {}

  VelkorRelationPlan BuildRelationPlan(const QueryExpression& query, const QueryContextPtr& context);
  // The plan of a query nested in another (a subquery source, the right
  // side of a set operation), resolved with its own bindings in scope.
  VelkorRelationPlan BuildNestedRelationPlan(const QueryExpression& query);
  ImmutableList<VelkorRelBindingPlan> BuildRelBindingPlans(const std::optional<NodeList<QueryBinding>>& bindings);
  VelkorRelNodePtr BuildRelSourceNode(const QueryExpression& query, const VelkorRelRowType& rowType,
                                      VelkorRelScopeId scopeId, const QueryContextPtr& context);
  VelkorRelJoinNodePtr BuildJoinNode(const VelkorRelNodePtr& input, const JoinOperation& step,
                                     const QueryContextPtr& context);
  VelkorRelLateralJsonTableNodePtr BuildLateralJsonTableNode(const VelkorRelNodePtr& input,
                                                             const CrossApplyOperation& step,
                                                             const QueryContextPtr& context);
  VelkorRelLateralRowsFromWithOrdinalityNodePtr BuildLateralRowsFromWithOrdinalityNode(
      const VelkorRelNodePtr& input, const CrossApplyRowsFromOperation& step, const QueryContextPtr& context);
  VelkorRelLateralSubqueryNodePtr BuildLateralSubqueryNode(const VelkorRelNodePtr& input,
                                                           const CrossApplySubqueryOperation& step,
                                                           const QueryContextPtr& context);

 private:
  VelkorRelNodePtr BuildStep(const VelkorRelNodePtr& input, const QueryOperationPtr& step,
                             const QueryContextPtr& stepContext, std::vector<VelkorRelScalar>& filters);
  VelkorRelRowType LateralRowType(const VelkorRelNodePtr& input, const ClickHouseColumnList& columns,
                                  const std::string& alias);

  VelkorRelNodeBuilder& nodes_;
  VelkorRelPlanServices& services_;
};

}  // namespace velkor
