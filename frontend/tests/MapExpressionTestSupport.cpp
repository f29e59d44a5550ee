#include "frontend/tests/MapExpressionTestSupport.h"

#include <gtest/gtest.h>

namespace velkor::frontendtest {

namespace {

template <class List, class Render>
std::string Join(const List& items, const Render& render, const char* separator = ", ") {
  std::string text;
  bool first = true;
  for (const auto& item : items) {
    if (!first) text += separator;
    text += render(item);
    first = false;
  }
  return text;
}

std::string Optional(const std::optional<std::string>& text) { return text ? *text : "null"; }

std::string RenderExpressions(const NodeList<VelkorExpression>& list) { return Join(list, RenderExpression); }

std::string RenderFields(const NodeList<RelationLiteralField>& fields) {
  return Join(fields, [](const RelationLiteralFieldPtr& f) { return f->Name() + ":" + RenderExpression(f->Value()); });
}

std::string RenderAssignments(const NodeList<Assignment>& list) {
  return Join(list, [](const AssignmentPtr& a) { return RenderExpression(a->Value()) + " -> " + a->TargetName(); });
}

std::string RenderProjections(const NodeList<Projection>& list) { return Join(list, RenderProjection); }

}  // namespace

std::string RenderExpression(const VelkorExpressionPtr& e) {
  if (!e) return "null";
  if (const auto* x = e->As<IdentifierExpression>()) return x->Name();
  if (const auto* x = e->As<QualifiedIdentifierExpression>()) return "Q[" + Join(x->Parts(), [](auto& p) { return p; }, ",") + "]";
  if (const auto* x = e->As<LiteralExpression>()) return std::string(ToString(x->Kind())) + ":" + x->Text();
  if (const auto* x = e->As<BinaryExpression>())
    return "(" + RenderExpression(x->Left()) + " " + x->Operator() + " " + RenderExpression(x->Right()) + ")";
  if (const auto* x = e->As<UnaryExpression>()) return "(" + x->Operator() + "u " + RenderExpression(x->Operand()) + ")";
  if (const auto* x = e->As<ParenthesizedExpression>()) return "paren(" + RenderExpression(x->Inner()) + ")";
  if (const auto* x = e->As<FunctionCallExpression>()) return x->Name() + "(" + RenderExpressions(x->Arguments()) + ")";
  if (const auto* x = e->As<NamedArgumentExpression>()) return x->Name() + "=" + RenderExpression(x->Value());
  if (const auto* x = e->As<ArrayLiteralExpression>()) return "[" + RenderExpressions(x->Elements()) + "]";
  if (const auto* x = e->As<TupleLiteralExpression>()) return "tuple(" + RenderExpressions(x->Elements()) + ")";
  if (const auto* x = e->As<LambdaExpression>())
    return "lambda(" + Join(x->Parameters(), [](auto& p) { return p; }, ",") + " -> " + RenderExpression(x->Body()) + ")";
  if (const auto* x = e->As<FilteredAggregateExpression>())
    return "filtered(" + RenderExpression(x->Aggregate()) + ", " + RenderExpression(x->Predicate()) + ")";
  if (e->Is<StarExpression>()) return "*";
  if (e->Is<MissingExpression>()) return "<missing>";
  if (const auto* x = e->As<CaseExpression>()) {
    std::string text = "case(" + Join(x->WhenClauses(), [](const CaseWhenExpressionPtr& w) {
                         return "when " + RenderExpression(w->Condition()) + " then " + RenderExpression(w->Value());
                       }, "; ");
    if (x->ElseExpression()) text += "; else " + RenderExpression(x->ElseExpression());
    return text + ")";
  }
  if (const auto* x = e->As<RelativeJsonPathExpression>()) return "path(" + x->Path() + ")";
  if (const auto* x = e->As<JsonTableDescriptorExpression>())
    return "descriptor(" + Join(x->Columns(), [](const JsonTableDescriptorColumnExpressionPtr& c) {
             return c->Name() + ":" + c->Path() + ":" + c->ColumnType();
           }) + ")";
  if (const auto* x = e->As<JsonAccessorExpression>()) {
    std::string text = RenderExpression(x->Receiver()) + "." + x->Accessor();
    if (x->Fallback()) text += "(" + RenderExpression(x->Fallback()) + ")";
    return text;
  }
  if (const auto* x = e->As<WindowExpression>())
    return "window(" + RenderExpression(x->Function()) + " partition(" + RenderExpressions(x->PartitionBy()) +
           ") order(" + Join(x->OrderBy(), RenderOrdering) + "))";
  return "?" + std::string(e->KindName());
}

std::string RenderOrdering(const OrderingPtr& ordering) {
  return RenderExpression(ordering->Expression()) + (ordering->Descending() ? " desc" : " asc");
}

std::string RenderProjection(const ProjectionPtr& projection) {
  std::string text = RenderExpression(projection->Expression());
  if (projection->Alias()) text += " -> " + *projection->Alias();
  return text;
}

std::string RenderSource(const QuerySourcePtr& s) {
  if (const auto* x = s->As<TableSource>()) return "table(" + x->Name() + ")";
  if (const auto* x = s->As<ModuleSource>()) return "module(" + x->FullName() + ")";
  if (const auto* x = s->As<TableFunctionSource>()) return "function " + x->Name() + "(" + RenderExpressions(x->Arguments()) + ")";
  if (const auto* x = s->As<SubquerySource>()) return "subquery(" + RenderQuery(x->Query()) + " alias '" + x->Alias() + "')";
  if (const auto* x = s->As<JsonTableSource>())
    return "jsonTable(" + RenderExpression(x->Json()) + ", " + RenderExpression(x->Path()) + ", " + x->ColumnName() +
           ", " + x->ColumnType() + ", " + RenderExpression(x->ColumnPath()) + ")";
  if (const auto* x = s->As<RowsFromWithOrdinalitySource>()) return "rowsFrom(" + RenderExpression(x->FunctionCall()) + ")";
  if (const auto* x = s->As<SingleRowRelationSource>()) return "row{" + RenderFields(x->Fields()) + "}";
  if (const auto* x = s->As<MultiRowRelationSource>())
    return "rows[" + Join(x->Rows(), [](const RelationLiteralRow& r) { return "{" + RenderFields(r) + "}"; }) + "]";
  return "?" + std::string(s->KindName());
}

std::string RenderOperation(const QueryOperationPtr& o) {
  if (const auto* x = o->As<WhereOperation>()) return "where(" + RenderExpression(x->Predicate()) + ")";
  if (const auto* x = o->As<QualifyOperation>()) return "qualify(" + RenderExpression(x->Predicate()) + ")";
  if (const auto* x = o->As<SelectOperation>()) return "select(" + RenderProjections(x->Projections()) + ")";
  if (const auto* x = o->As<TypedSelectOperation>()) return "select[" + x->TypeExpression()->ToString() + "]";
  if (const auto* x = o->As<AddColumnOperation>()) return "addColumn(" + RenderProjections(x->Projections()) + ")";
  if (const auto* x = o->As<RemovedQueryOperation>()) return "removed(" + x->Feature() + ", " + x->DisplayText() + ")";
  if (const auto* x = o->As<RemoveColumnOperation>())
    return "removeColumn(" + Join(x->ColumnNames(), [](auto& n) { return "'" + n + "'"; }) + ")";
  if (o->Is<TypedRemoveColumnOperation>()) return "removeColumn[]";
  if (o->Is<DistinctOperation>()) return "distinct";
  if (const auto* x = o->As<OrderByOperation>()) return "orderBy(" + Join(x->Orderings(), RenderOrdering) + ")";
  if (const auto* x = o->As<LimitOperation>()) return "limit(" + RenderExpression(x->Count()) + ")";
  if (const auto* x = o->As<OffsetOperation>()) return "offset(" + RenderExpression(x->Count()) + ")";
  if (const auto* x = o->As<AliasOperation>()) return "as(" + x->Alias() + ")";
  if (const auto* x = o->As<RowShapeOperation>())
    return "rowShape(" + Join(x->Columns(), [](const ColumnDeclarationPtr& c) { return c->Name() + ":" + c->TypeName(); }) + ")";
  if (const auto* x = o->As<InsertOperation>()) return "insert(" + x->TargetName() + ")";
  if (const auto* x = o->As<DeleteOperation>()) return "delete(" + Optional(x->TargetName()) + ")";
  if (const auto* x = o->As<UpdateOperation>())
    return "update(" + x->TargetName() + "; " + RenderAssignments(x->Assignments()) + "; " +
           RenderExpression(x->Predicate()) + ")";
  if (const auto* x = o->As<SetOperation>()) return x->Operator() + "(" + RenderQuery(x->Query()) + ")";
  if (const auto* x = o->As<JoinOperation>())
    return "join(" + x->Kind() + " '" + x->SourceName() + "' on " + RenderExpression(x->On()) + " alias " +
           Optional(x->Alias()) + (x->IsModuleSource() ? " module" : "") + " query " +
           (x->Query() ? RenderQuery(x->Query()) : "null") + ")";
  if (const auto* x = o->As<GroupOperation>())
    return "group(by " + RenderExpressions(x->By()) + "; byProjections " + RenderProjections(x->ByProjections()) +
           "; aggregate " + RenderProjections(x->Aggregates()) + "; having " + RenderExpression(x->Having()) + ")";
  if (const auto* x = o->As<TypedGroupOperation>())
    return "group[" + x->TypeExpression()->ToString() + "](aggregate " + RenderProjections(x->Aggregates()) +
           "; having " + RenderExpression(x->Having()) + ")";
  if (const auto* x = o->As<ExtensionMethodOperation>()) {
    std::string text = x->Name() + "(";
    if (!x->QueryArguments().empty()) text += "queries " + Join(x->QueryArguments(), RenderQuery) + "; ";
    return text + RenderExpressions(x->Arguments()) + ")";
  }
  return "?" + std::string(o->KindName());
}

std::string RenderQuery(const QueryExpressionPtr& query) {
  std::string text;
  if (query->Bindings()) {
    text += "with{" + Join(*query->Bindings(), [](const QueryBindingPtr& b) {
              return b->Name() + "=" + RenderQuery(b->Query());
            }, "; ") + "} ";
  }
  text += RenderSource(query->Source());
  for (const QueryOperationPtr& operation : query->Operations()) text += " | " + RenderOperation(operation);
  return text;
}

QueryExpressionPtr OnlyQuery(const VelkorParseResult& result) {
  const auto& statements = result.Document()->Statements();
  EXPECT_EQ(statements.size(), 1u);
  if (statements.size() != 1) return nullptr;
  if (const auto* query = statements[0]->As<QueryStatement>()) return query->Query();
  if (const auto* view = statements[0]->As<ViewStatement>()) return view->Query();
  ADD_FAILURE() << "not a query: " << statements[0]->ToString();
  return nullptr;
}

VelkorExpressionPtr OnlyValue(const VelkorParseResult& result) {
  const auto& statements = result.Document()->Statements();
  EXPECT_EQ(statements.size(), 1u);
  if (statements.size() != 1) return nullptr;
  if (const auto* value = statements[0]->As<ValueDeclarationStatement>()) return value->Value();
  ADD_FAILURE() << "not a value: " << statements[0]->ToString();
  return nullptr;
}

}  // namespace velkor::frontendtest
