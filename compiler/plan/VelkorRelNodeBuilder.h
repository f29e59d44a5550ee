#pragma once
// Builds the plan nodes of pipeline steps: binds their expressions, names
// and types every new column, infers nullability, and hands out node, scope
// and column-symbol identities from the compile's counters. The lowerer
// drives it step by step; it reports nothing itself (resolution services
// report unknown names).
#include <optional>
#include <string>
#include <vector>

#include "compiler/plan/QueryContext.h"
#include "compiler/plan/VelkorRelBindingServices.h"
#include "compiler/plan/VelkorRelIdCounters.h"
#include "compiler/plan/VelkorRelNodes.h"

namespace velkor {

class VelkorRelNodeBuilder {
 public:
  VelkorRelNodeBuilder(VelkorRelIdCounters& counters, VelkorRelBindingServices& services)
      : counters_(counters), services_(services) {}

  VelkorRelId NextRelId() { return counters_.NextRelId(); }
  VelkorRelScopeId NextRelScopeId() { return counters_.NextRelScopeId(); }

  // --- Row types and scalars ---------------------------------------------

  // One column per context column (table first, then built-in), each with a
  // new symbol qualified by the context's alias and, with a table, an origin.
  // No context gives the shared empty row type.
  VelkorRelRowType ToRelRowType(const QueryContext* context);
  // One column per given column, qualified by `qualifier`, always with an
  // origin of the given schema and relation.
  VelkorRelRowType ToRelRowType(const ClickHouseColumnList& columns, const std::optional<std::string>& qualifier,
                                const std::optional<std::string>& schemaName, const std::string& relationName);
  // Extension columns expanded, type inferred, references collected over the
  // row type; the span is the expression's as written.
  VelkorRelScalar BindRelScalar(const VelkorExpressionPtr& expression, const QueryContext* context,
                                const VelkorRelRowType& rowType, VelkorRelScopeId scopeId);
  VelkorRelSymbolList CollectRelReferences(const VelkorExpression* expression, const VelkorRelRowType& rowType);
  VelkorRelAssignmentList BindRelAssignments(const NodeList<Assignment>& assignments, const QueryContext* context,
                                             const VelkorRelRowType& rowType, VelkorRelScopeId scopeId);

  // --- Steps that keep the input's columns ---------------------------------

  // A WHERE step: a copy of a filter input (same id) with the predicate
  // appended, or a new filter node over any other input.
  VelkorRelNodePtr BuildFilterNode(const VelkorRelNodePtr& input, const VelkorRelScalar& predicate,
                                   const SourceSpan& span);
  // Every column requalified by the alias; symbol ids, names and origins kept.
  VelkorRelAliasNodePtr BuildAliasNode(const VelkorRelNodePtr& input, const std::string& alias,
                                       const SourceSpan& span);
  VelkorRelSortNodePtr BuildSortNode(const VelkorRelNodePtr& input, const OrderByOperation& step,
                                     const QueryContext* context);
  VelkorRelDistinctNodePtr BuildDistinctNode(const VelkorRelNodePtr& input, const SourceSpan& span);
  VelkorRelDistinctOnNodePtr BuildDistinctOnNode(const VelkorRelNodePtr& input, const DistinctOnOperation& step,
                                                 const QueryContext* context);
  // Limit and offset counts are bound without a column context.
  VelkorRelLimitNodePtr BuildLimitNode(const VelkorRelNodePtr& input, const LimitOperation& step);
  VelkorRelOffsetNodePtr BuildOffsetNode(const VelkorRelNodePtr& input, const OffsetOperation& step);
  VelkorRelQualifyNodePtr BuildQualifyNode(const VelkorRelNodePtr& input, const QualifyOperation& step,
                                           const QueryContext* context);
  VelkorRelRowShapeNodePtr BuildRowShapeNode(const VelkorRelNodePtr& input, const RowShapeOperation& step);
  // The right plan is built first; the row type merges both sides.
  VelkorRelSetOpNodePtr BuildSetOpNode(const VelkorRelNodePtr& input, const SetOperationPtr& step,
                                       VelkorRelationPlan rightPlan);

  // --- Projections and aggregates ------------------------------------------

  VelkorRelProjectNodePtr BuildProjectNode(const VelkorRelNodePtr& input, const NodeList<Projection>& projections,
                                           const QueryContext* context, const SourceSpan& span);
  VelkorRelProjectNodePtr BuildTypedProjectNode(const VelkorRelNodePtr& input, const ClickHouseColumnList& typeColumns,
                                                const SourceSpan& span, VelkorRelProjectKind kind,
                                                const std::optional<std::string>& typeText);
  VelkorRelProjectNodePtr BuildAddColumnNode(const VelkorRelNodePtr& input, const NodeList<Projection>& projections,
                                             const QueryContext* context, const SourceSpan& span);
  VelkorRelProjectNodePtr BuildRemoveColumnNode(const VelkorRelNodePtr& input, const StringList& columnNames,
                                                const SourceSpan& span, VelkorRelProjectKind kind,
                                                const std::optional<ClickHouseColumnList>& typeColumns,
                                                const std::optional<std::string>& typeText);
  // An array-join step adds one Unknown column per alias the input lacks;
  // without new columns the input itself is returned.
  VelkorRelNodePtr BuildClickHouseArrayJoinShapeNode(const VelkorRelNodePtr& input,
                                                     const ExtensionMethodOperation& step);
  VelkorRelAggregateNodePtr BuildAggregateNode(const VelkorRelNodePtr& input, const NodeList<VelkorExpression>& keys,
                                               const NodeList<Projection>& aggregates,
                                               const VelkorExpressionPtr& having, const QueryContext* context,
                                               const SourceSpan& span, VelkorRelAggregateKind kind,
                                               const std::optional<ClickHouseColumnList>& typedGroupColumns,
                                               const std::optional<std::string>& typeText,
                                               const std::optional<NodeList<Projection>>& groupKeyProjections);

  // --- Data-changing steps and RETURNING -------------------------------------

  // Insert, update, delete or merge; any other step is an invalid operation.
  VelkorRelDmlCommandNodePtr BuildDmlNode(const VelkorRelNodePtr& input, const QueryOperationPtr& step,
                                          const QueryContext* context, const VelkorRelScalarList& filters);
  ClickHouseTablePtr ResolveDmlTarget(const QueryOperation& step, const QueryContext* context);
  // A RETURNING or RETURNING WITH step; a data-changing input is replaced by
  // its copy carrying the returning shape.
  VelkorRelNodePtr BuildReturningNode(const VelkorRelNodePtr& input, const QueryOperation& step,
                                      const QueryContext* context);
  static VelkorRelNodePtr AttachDmlReturningShape(const VelkorRelNodePtr& node,
                                                  const VelkorRelDmlReturningShape& shape);
  VelkorRelRowType BuildReturningRowType(const VelkorRelRowType& input, const VelkorRelProjectionList& projections);

  // A project node as syntax projections for the SELECT lowering.
  static NodeList<Projection> RelProjectOutputProjections(const VelkorRelProjectNode& node);

 private:
  VelkorRelColumnSymbol NewSymbol(std::string name, std::optional<std::string> qualifier = std::nullopt);
  VelkorRelColumn NewColumn(std::string name, std::string symbolName, ClickHouseTypeRef type,
                            VelkorRelNullability nullability);

  VelkorRelIdCounters& counters_;
  VelkorRelBindingServices& services_;
};

}  // namespace velkor
