/*
 * Turns a query tree built by hand into SQL text: the free functions at the end make the nodes,
 * and Sql takes the tree through context, plan, projections and rendering. One object implements
 * the three service interfaces, so the builder, renderer and lowerer it owns get it as *this and
 * share its bindings and tables. Both must be filled before a query that names them is lowered,
 * since names are resolved during that call.
 */
#pragma once
// A small stand-in for the lowerer of a compile that wires the plan builder,
// the expression renderer and the plan-to-SELECT lowering together: tables
// come from a name-to-table map, a query's output is its select list or its
// row type's columns, and nested queries are lowered the same way.
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "compiler/render/ClickHouseExpressionRenderer.h"
#include "compiler/render/ClickHouseSqlRenderer.h"
#include "compiler/lower/RelSqlLowerer.h"
#include "compiler/plan/VelkorRelPlanBuilder.h"
#include "compiler/plan/VelkorRelWalkers.h"
#include "compiler/tests/PlanTestSupport.h"

namespace velkor::testing {

class MiniLowerer : public RelSqlLoweringServices, public VelkorRelPlanServices, public ClickHouseRenderServices {
 public:
  MiniLowerer() = default;

  // Names are matched without regard to case. ResolveContext looks here before the tables, so a
  // binding hides a table of the same name.
  std::map<std::string, ClickHouseColumnList, text::IgnoreCaseLess> bindings;

  void AddTable(const ClickHouseTablePtr& table) { fixture.services.tables[table->Name()] = table; }

  QueryContextPtr ResolveContext(const QueryExpression& query) override {
    const auto* source = query.Source() ? query.Source()->As<TableSource>() : nullptr;
    if (!source) return nullptr;
    auto context = std::make_shared<QueryContext>();
    context->Alias = ClickHouseExpressionRenderer::ShortRelationName(source->Name());
    if (auto it = bindings.find(source->Name()); it != bindings.end()) {
      context->SetBuiltinColumns(it->second);
      context->IsCte = true;
      return context;
    }
    context->Table = fixture.services.ResolveCatalogTable(source->Name(), source->Span());
    return context->Table ? context : nullptr;
  }
  ClickHouseTablePtr ResolveCatalogTable(const std::string& name, const SourceSpan& span) override {
    return fixture.services.ResolveCatalogTable(name, span);
  }
  // Points into the map, so the result holds until that entry is erased; null means there is no
  // such binding. A binding with no columns still gives a pointer, so IsLocalRelation counts it.
  const ClickHouseColumnList* FindBindingInScope(std::string_view name) const override {
    auto it = bindings.find(std::string(name));
    return it == bindings.end() ? nullptr : &it->second;
  }
  bool IsLocalRelation(std::string_view name) const override { return FindBindingInScope(name) != nullptr; }
  // The qualified call runs the base version; unqualified, it would dispatch back here and recurse
  // without end.
  std::string NextSubqueryAlias() override { return RelSqlLoweringServices::NextSubqueryAlias(); }

  // The second parameter is ignored, so a nested query is lowered without the context of the query
  // around it.
  SqlSelectStatementPtr LowerSelect(const QueryExpressionPtr& query, const QueryContext*) override {
    if (!query) return nullptr;
    const QueryContextPtr context = ResolveContext(*query);
    const VelkorRelationPlan plan = planBuilder.BuildRelationPlan(*query, context);
    NodeList<Projection> projections;
    if (auto project = VelkorRelWalkers::FindRelProject(plan.Root, VelkorRelProjectKind::Project)) {
      projections = VelkorRelNodeBuilder::RelProjectOutputProjections(*project);
    } else {
      // Without a Project node the output follows the row type: columns a and b become two plain
      // names, and no known column becomes a star.
      std::vector<ProjectionPtr> columns;
      for (const VelkorRelColumn& column : plan.Root->RowType().Columns)
        columns.push_back(Proj(Id(column.Name)));
      if (columns.empty()) columns.push_back(Proj(Make<StarExpression>(At(0))));
      projections = NodeList<Projection>(std::move(columns));
    }
    return lowerer.LowerSelect(*query, nullptr, nullptr, context, plan, VelkorRelWalkers::FindRelAggregate(plan.Root),
                               projections, {});
  }

  // Needs a query that is not null, as the result of LowerSelect is dereferenced at once.
  std::string Sql(const QueryExpressionPtr& query) {
    return ClickHouseSqlRenderer().RenderStatement(*LowerSelect(query, nullptr), false);
  }

  // Declaration order is construction order: the plan builder reads fixture.builder and the
  // lowerer takes renderer and diagnostics, so these must stay above them.
  PlanFixture fixture;
  VelkorRelPlanBuilder planBuilder{fixture.builder, *this};
  ClickHouseExpressionRenderer renderer{*this};
  DiagnosticBag diagnostics;
  RelSqlLowerer lowerer{renderer, diagnostics, *this};
};

inline QueryExpressionPtr Query(QuerySourcePtr source, std::vector<QueryOperationPtr> operations) {
  return Make<QueryExpression>(std::move(source), NodeList<QueryOperation>(std::move(operations)), std::nullopt, At(0));
}
inline QuerySourcePtr From(std::string name) { return Make<TableSource>(std::move(name), At(0)); }
inline QueryOperationPtr Where(VelkorExpressionPtr predicate) { return Make<WhereOperation>(std::move(predicate), At(0)); }
inline QueryOperationPtr Select(std::vector<ProjectionPtr> projections) {
  return Make<SelectOperation>(NodeList<Projection>(std::move(projections)), At(0));
}
inline QueryOperationPtr Native(std::string name, std::vector<VelkorExpressionPtr> arguments, int offset = 0) {
  return Make<ExtensionMethodOperation>(std::move(name), NodeList<QueryExpression>(),
                                        NodeList<VelkorExpression>(std::move(arguments)), At(offset));
}
inline VelkorExpressionPtr Str(std::string text) { return Literal(std::move(text), LiteralKind::String); }

}  // namespace velkor::testing
