/*
 * Folds a query's pipeline into a tree of relational nodes: the source becomes the first node, and
 * each operation wraps the node built so far or hands it back unchanged. BuildRelationPlan drives
 * this and calls itself, through the nested, binding and lateral builders, for queries inside
 * queries. Node ids, scope ids and bound scalars come from the node builder, while tables, columns
 * and contexts come from the services. Names are bound against the row type of the node they read,
 * so the order in which nodes and row types are made matters. WHERE predicates also collect in a
 * list that runs alongside the tree and ends up in the plan.
 */
#include "compiler/plan/VelkorRelPlanBuilder.h"

#include <utility>

#include "clickhouse/schema/ClickHouseTable.h"
#include "clickhouse/schema/ClickHouseTypes.h"
#include "compiler/render/ClickHouseExpressionRenderer.h"
#include "compiler/plan/VelkorRelRowTypes.h"
#include "syntax/TableTypeExpressionRenderer.h"
#include "syntax/Text.h"
#include "support/ResourceLimitOperation.h"

namespace velkor {
namespace {

// An absent list becomes an empty one, so callers can use the result without testing for absence.
ClickHouseColumnList ToList(const ImmutableList<ClickHouseColumn>& columns) {
  return columns.IsAbsent() ? ClickHouseColumnList() : ClickHouseColumnList(columns);
}

// A null context counts as one without columns, which lets the source builder pass the result on
// without a null check.
ClickHouseColumnList ContextColumns(const QueryContextPtr& context) {
  return context ? context->Columns() : ClickHouseColumnList();
}

// The context's alias when it has a non-blank one.
std::optional<std::string> ContextAlias(const QueryContextPtr& context) {
  // A blank alias is reported as no alias at all, so that the value_or fallbacks of the callers
  // apply to it as well.
  if (context && context->Alias && !text::IsNullOrWhiteSpace(*context->Alias)) return context->Alias;
  return std::nullopt;
}

}  // namespace

// Plans the bindings first, then the source, then the operations in written order. The context may
// be null: the source row type is then made from a null pointer, and the helpers below fall back
// to empty columns and default aliases.
VelkorRelationPlan VelkorRelPlanBuilder::BuildRelationPlan(const QueryExpression& query,
                                                           const QueryContextPtr& context) {
  ImmutableList<VelkorRelBindingPlan> bindings = BuildRelBindingPlans(query.Bindings());
  // One scope id is drawn for each plan. The source node takes it, and the join and lateral nodes
  // copy it from their input, so scalars of one pipeline share a scope while a nested plan draws
  // its own.
  const VelkorRelScopeId scope = nodes_.NextRelScopeId();
  VelkorRelNodePtr current = BuildRelSourceNode(query, nodes_.ToRelRowType(context.get()), scope, context);
  std::vector<VelkorRelScalar> filters;
  for (const QueryOperationPtr& step : query.Operations()) {
    // A null operation is skipped, leaving the current node as input for the next one.
    if (!step) continue;
    // A long pipeline, or one step per nested query, is built under the
    // operation's deadline.
    ResourceLimitOperation::Checkpoint();
    // The context is derived anew from the row type reached so far. After a step that changes the
    // row, the next step must bind against that new row and not against the columns of the source.
    const QueryContextPtr stepContext = VelkorRelRowTypes::ContextForRowType(context, current->RowType());
    current = BuildStep(current, step, stepContext, filters);
  }
  // The root is the node of the last step that built one; with no operations it is the source node
  // itself.
  return VelkorRelationPlan(std::move(current), VelkorRelScalarList(std::move(filters)), std::move(bindings));
}

VelkorRelationPlan VelkorRelPlanBuilder::BuildNestedRelationPlan(const QueryExpression& query) {
  // The returned handle keeps the query's bindings in scope until this function returns. It has to
  // be held in a local and taken before ResolveContext, because both the context and the plan
  // below may refer to those bindings.
  const std::shared_ptr<void> scope = services_.ScopeQueryBindings(query);
  return BuildRelationPlan(query, services_.ResolveContext(query));
}

// Picks the builder by the dynamic kind of the step and returns the new top of the tree. The step
// must not be null. The filters vector belongs to the caller and grows across calls, which is how
// a later data-changing step gets the predicates of earlier WHERE steps.
VelkorRelNodePtr VelkorRelPlanBuilder::BuildStep(const VelkorRelNodePtr& input, const QueryOperationPtr& step,
                                                 const QueryContextPtr& stepContext,
                                                 std::vector<VelkorRelScalar>& filters) {
  const QueryContext* context = stepContext.get();
  const SourceSpan& span = step->Span();
  if (const auto* where = step->As<WhereOperation>()) {
    // The predicate is bound once and the same scalar goes both to the list and to the filter
    // node, so the two places agree on its type and references.
    VelkorRelScalar predicate = nodes_.BindRelScalar(where->Predicate(), context, input->RowType(), input->ScopeId());
    filters.push_back(predicate);
    return nodes_.BuildFilterNode(input, predicate, span);
  }
  if (const auto* select = step->As<SelectOperation>())
    return nodes_.BuildProjectNode(input, select->Projections(), context, span);
  // The type expression is resolved to columns here, and its rendered text is passed along so the
  // node can still tell which type was written.
  if (const auto* typed = step->As<TypedSelectOperation>()) {
    ClickHouseColumnList columns = services_.ResolveTableTypeColumns(typed->TypeExpression(), span);
    return nodes_.BuildTypedProjectNode(input, columns, span, VelkorRelProjectKind::TypedSelect,
                                        TableTypeExpressionRenderer::Render(typed->TypeExpression()));
  }
  // Adding and removing columns are told apart from a full select because their result depends on
  // the input row as well as on the names in the step.
  if (const auto* add = step->As<AddColumnOperation>())
    return nodes_.BuildAddColumnNode(input, add->Projections(), context, span);
  if (const auto* remove = step->As<RemoveColumnOperation>())
    return nodes_.BuildRemoveColumnNode(input, remove->ColumnNames(), span, VelkorRelProjectKind::RemoveColumn,
                                        std::nullopt, std::nullopt);
  // A typed removal is reduced to the plain one: the columns of the type supply the names to drop.
  // The columns and the rendered type go along too, where the untyped call above passes nullopt
  // for both.
  if (const auto* typedRemove = step->As<TypedRemoveColumnOperation>()) {
    ClickHouseColumnList columns = services_.ResolveTableTypeColumns(typedRemove->TypeExpression(), span);
    std::vector<std::string> names;
    for (const ClickHouseColumn& column : columns) names.push_back(column.Name());
    return nodes_.BuildRemoveColumnNode(input, StringList(std::move(names)), span,
                                        VelkorRelProjectKind::TypedRemoveColumn, columns,
                                        TableTypeExpressionRenderer::Render(typedRemove->TypeExpression()));
  }
  if (const auto* shape = step->As<RowShapeOperation>()) return nodes_.BuildRowShapeNode(input, *shape);
  // The untyped group passes its key expressions and key projections and leaves the columns and
  // the type text empty. The typed group below does the reverse: it has columns and type text but
  // no key projections.
  if (const auto* group = step->As<GroupOperation>())
    return nodes_.BuildAggregateNode(input, group->By(), group->Aggregates(), group->Having(), context, span,
                                     VelkorRelAggregateKind::Group, std::nullopt, std::nullopt,
                                     group->ByProjections());
  if (const auto* typedGroup = step->As<TypedGroupOperation>()) {
    ClickHouseColumnList columns = services_.ResolveTableTypeColumns(typedGroup->TypeExpression(), span);
    // A type gives only columns, while the aggregate node wants key expressions, so each column
    // becomes an identifier of the same name. For a type with columns region and day the keys are
    // the identifiers region and day, both placed at the span of the step.
    std::vector<VelkorExpressionPtr> keys;
    for (const ClickHouseColumn& column : columns)
      keys.push_back(std::make_shared<const IdentifierExpression>(column.Name(), span));
    return nodes_.BuildAggregateNode(input, NodeList<VelkorExpression>(std::move(keys)), typedGroup->Aggregates(),
                                     typedGroup->Having(), context, span, VelkorRelAggregateKind::TypedGroup, columns,
                                     TableTypeExpressionRenderer::Render(typedGroup->TypeExpression()), std::nullopt);
  }
  // From here to the subquery case the shared context is passed instead of the raw pointer, since
  // these builders derive further contexts from it or hand it to the services.
  if (const auto* join = step->As<JoinOperation>()) return BuildJoinNode(input, *join, stepContext);
  if (const auto* apply = step->As<CrossApplyOperation>()) return BuildLateralJsonTableNode(input, *apply, stepContext);
  if (const auto* rows = step->As<CrossApplyRowsFromOperation>())
    return BuildLateralRowsFromWithOrdinalityNode(input, *rows, stepContext);
  if (const auto* subquery = step->As<CrossApplySubqueryOperation>())
    return BuildLateralSubqueryNode(input, *subquery, stepContext);
  if (const auto* method = step->As<ExtensionMethodOperation>()) {
    // Only the array joins change the row type; the other native steps
    // become clauses of the SELECT.
    if (method->Name() == "arrayJoin" || method->Name() == "leftArrayJoin")
      return nodes_.BuildClickHouseArrayJoinShapeNode(input, *method);
    // No node is made for other methods, so the tree alone does not show that the step was there.
    return input;
  }
  if (const auto* alias = step->As<AliasOperation>()) return nodes_.BuildAliasNode(input, alias->Alias(), span);
  if (const auto* order = step->As<OrderByOperation>()) return nodes_.BuildSortNode(input, *order, context);
  // DISTINCT carries nothing besides its position, so a kind test is enough and no typed pointer
  // is needed.
  if (step->Is<DistinctOperation>()) return nodes_.BuildDistinctNode(input, span);
  if (const auto* distinctOn = step->As<DistinctOnOperation>())
    return nodes_.BuildDistinctOnNode(input, *distinctOn, context);
  if (const auto* limit = step->As<LimitOperation>()) return nodes_.BuildLimitNode(input, *limit);
  if (const auto* offset = step->As<OffsetOperation>()) return nodes_.BuildOffsetNode(input, *offset);
  if (const auto* qualify = step->As<QualifyOperation>()) return nodes_.BuildQualifyNode(input, *qualify, context);
  // The shared pointer is kept here rather than a raw one, because the set operation node is given
  // the operation itself.
  if (const SetOperationPtr setOp = NodeAs<SetOperation>(step)) {
    // Without a query the right side stays a default plan. With one it is planned as a nested
    // query, so it resolves its own context and takes nothing from the left side's stepContext.
    VelkorRelationPlan right;
    if (setOp->Query()) right = BuildNestedRelationPlan(*setOp->Query());
    return nodes_.BuildSetOpNode(input, setOp, std::move(right));
  }
  if (step->Is<ReturningOperation>() || step->Is<ReturningWithOperation>())
    return nodes_.BuildReturningNode(input, *step, context);
  // The filters are copied as they stand at this step. For where, update, where, the update node
  // gets only the first predicate, while the finished plan lists both.
  if (step->Is<InsertOperation>() || step->Is<UpdateOperation>() || step->Is<DeleteOperation>() ||
      step->Is<MergeIntoOperation>())
    return nodes_.BuildDmlNode(input, step, context, VelkorRelScalarList(filters));
  // A kind not handled above leaves the tree as it was and is not an error here.
  return input;
}

// Plans the bindings in declaration order. An absent or empty list gives an empty result, and a
// binding without a query is left out, so the result can be shorter than the input and must not be
// matched to it by index.
ImmutableList<VelkorRelBindingPlan> VelkorRelPlanBuilder::BuildRelBindingPlans(
    const std::optional<NodeList<QueryBinding>>& bindings) {
  if (!bindings || bindings->empty()) return {};
  std::vector<VelkorRelBindingPlan> plans;
  // The building step is handed to the service as a callback, so the service decides whether to
  // run it or to return a plan it already has. The callback refers to the loop variable and is
  // meant to be used within that call only.
  for (const QueryBindingPtr& binding : *bindings) {
    if (!binding || !binding->Query()) continue;
    // A body with bindings of its own reads them: they are in scope while
    // its source is resolved.
    VelkorRelationPlan plan =
        services_.BindingPlan(binding->Query(), [&] { return BuildNestedRelationPlan(*binding->Query()); });
    // The output columns are asked for separately because the plan has no column list of its own
    // for the binding's name.
    plans.push_back({binding->Name(), binding->Span(), std::move(plan), services_.BindingColumns(binding->Query())});
  }
  return ImmutableList<VelkorRelBindingPlan>(std::move(plans));
}

// Tests the source kinds one by one and returns at the first match. The row type and scope are
// fixed by the caller; this function only picks the node, binds the expressions found in the
// source and settles the alias. The query itself is needed for its nested source, for the insert
// target of literal rows and for a fallback span.
VelkorRelNodePtr VelkorRelPlanBuilder::BuildRelSourceNode(const QueryExpression& query,
                                                          const VelkorRelRowType& rowType, VelkorRelScopeId scopeId,
                                                          const QueryContextPtr& context) {
  const QuerySourcePtr& source = query.Source();
  const QueryContext* ctx = context.get();
  const std::optional<std::string> alias = ContextAlias(context);
  // Shared by plain tables and modules. When the context has a catalog table, its name and schema
  // replace the written name, and the default alias is derived from that resolved name. Without
  // one the written name is used and the schema stays empty.
  auto tableScan = [&](TableSourcePtr tableSource, const std::string& name) -> VelkorRelNodePtr {
    const ClickHouseTablePtr table = context ? context->Table : nullptr;
    const std::string relation = table ? table->Name() : name;
    return std::make_shared<const VelkorRelTableScanNode>(
        nodes_.NextRelId(), source->Span(), rowType, scopeId, std::move(tableSource), table,
        table ? OptionalString(table->SchemaName()) : std::nullopt, relation,
        alias.value_or(ClickHouseExpressionRenderer::ShortRelationName(relation)), context ? context->IsCte : false);
  };
  if (const TableSourcePtr table = NodeAs<TableSource>(source)) return tableScan(table, table->Name());
  // A module is turned into an ordinary table source under its full name, so the scan node deals
  // with one kind of syntax only.
  if (const auto* module = source ? source->As<ModuleSource>() : nullptr)
    return tableScan(std::make_shared<const TableSource>(module->FullName(), module->Span()), module->FullName());
  // Arguments are bound with the source's own row type and scope, since no other node exists below
  // a source. The signature is looked up by name and may be null, as the default service shows.
  if (const TableFunctionSourcePtr function = NodeAs<TableFunctionSource>(source)) {
    std::vector<VelkorRelScalar> arguments;
    for (const VelkorExpressionPtr& argument : function->Arguments())
      arguments.push_back(nodes_.BindRelScalar(argument, ctx, rowType, scopeId));
    ClickHouseCallableSignaturePtr signature = services_.FindCallable(function->Name(), function->Span());
    return std::make_shared<const VelkorRelTableFunctionScanNode>(
        nodes_.NextRelId(), source->Span(), rowType, scopeId, function, function->Name(),
        VelkorRelScalarList(std::move(arguments)), std::move(signature),
        alias.value_or(ClickHouseExpressionRenderer::ShortRelationName(function->Name())), ContextColumns(context));
  }
  if (const SubquerySourcePtr subquery = NodeAs<SubquerySource>(source)) {
    VelkorRelationPlan inner;
    // The context's columns are preferred. Inference from the nested query runs only when there is
    // no context, so a context with an empty column list keeps that empty list.
    ClickHouseColumnList columns = ContextColumns(context);
    if (subquery->Query()) {
      inner = BuildNestedRelationPlan(*subquery->Query());
      if (!context) columns = services_.InferQueryColumns(*subquery->Query());
    }
    // The alias of the context wins over the one written on the subquery.
    return std::make_shared<const VelkorRelSubqueryNode>(nodes_.NextRelId(), source->Span(), rowType, scopeId,
                                                         subquery, std::move(inner),
                                                         alias && !text::IsNullOrWhiteSpace(*alias) ? *alias
                                                                                                    : subquery->Alias(),
                                                         columns);
  }
  if (const RowsFromWithOrdinalitySourcePtr rows = NodeAs<RowsFromWithOrdinalitySource>(source)) {
    // The call is bound before the node is made. The fallback alias rf is the same one the lateral
    // form uses, so both forms name their rows alike.
    VelkorRelScalar call = nodes_.BindRelScalar(rows->FunctionCall(), ctx, rowType, scopeId);
    return std::make_shared<const VelkorRelRowsFromWithOrdinalityNode>(
        nodes_.NextRelId(), source->Span(), rowType, scopeId, rows, std::move(call), alias.value_or("rf"),
        ContextColumns(context));
  }
  if (const JsonTableSourcePtr json = NodeAs<JsonTableSource>(source)) {
    // Only the JSON value is bound with the context. The two paths get a null context, so they are
    // not resolved through the query's columns by way of it.
    VelkorRelScalar value = nodes_.BindRelScalar(json->Json(), ctx, rowType, scopeId);
    VelkorRelScalar path = nodes_.BindRelScalar(json->Path(), nullptr, rowType, scopeId);
    VelkorRelScalar columnPath = nodes_.BindRelScalar(json->ColumnPath(), nullptr, rowType, scopeId);
    return std::make_shared<const VelkorRelJsonTableNode>(nodes_.NextRelId(), source->Span(), rowType, scopeId, json,
                                                          std::move(value), std::move(path), std::move(columnPath),
                                                          ContextColumns(context), 17, true);
  }
  if (source && (source->Is<SingleRowRelationSource>() || source->Is<MultiRowRelationSource>())) {
    // Literal rows may feed an insert. The first insert in the pipeline names the table whose
    // column types the fields are matched with; without an insert the target stays null and no
    // field gets a target type.
    ClickHouseTablePtr target;
    for (const QueryOperationPtr& step : query.Operations())
      if (const auto* insert = step ? step->As<InsertOperation>() : nullptr) {
        target = services_.ResolveCatalogTable(insert->TargetName(), insert->Span());
        break;
      }
    // The single-row and multi-row forms are brought to one vector of rows, so the loop below
    // handles both. A single row becomes a vector of length one.
    std::vector<RelationLiteralRow> literalRows;
    if (const auto* single = source->As<SingleRowRelationSource>())
      literalRows.push_back(single->Fields());
    else
      literalRows = source->As<MultiRowRelationSource>()->Rows().ToVector();
    std::vector<VelkorRelValueRow> rows;
    for (const RelationLiteralRow& literalRow : literalRows) {
      std::vector<VelkorRelValueField> fields;
      for (const RelationLiteralFieldPtr& field : literalRow) {
        if (!field) continue;
        // Stays empty when there is no target or the target has no column of that name. The field
        // is kept either way, so an unknown column does not drop a value.
        std::optional<ClickHouseTypeRef> targetType;
        if (target)
          if (const ClickHouseColumn* column = target->FindColumn(field->Name())) targetType = column->Type();
        fields.push_back({field->Name(), nodes_.BindRelScalar(field->Value(), ctx, rowType, scopeId), targetType});
      }
      rows.push_back({ImmutableList<VelkorRelValueField>(std::move(fields))});
    }
    // A blank alias of the context is kept as it is.
    std::string valuesAlias = context && context->Alias ? *context->Alias : std::string("_row");
    return std::make_shared<const VelkorRelValuesNode>(nodes_.NextRelId(), source->Span(), rowType, scopeId, source,
                                                       VelkorRelValueRowList(std::move(rows)), std::move(valuesAlias));
  }
  // The front end always gives a source; an unknown kind scans its span.
  return std::make_shared<const VelkorRelTableScanNode>(
      nodes_.NextRelId(), source ? source->Span() : query.Span(), rowType, scopeId,
      std::make_shared<const TableSource>("", source ? source->Span() : query.Span()), nullptr, std::nullopt, "",
      alias.value_or(""), false);
}

// Builds the right side as a table scan, joins its row type to that of the input and binds the ON
// condition against the result. The order is fixed by what each part needs: the alias and columns
// make the right row type, that makes the joined row, and the condition can be bound only then.
VelkorRelJoinNodePtr VelkorRelPlanBuilder::BuildJoinNode(const VelkorRelNodePtr& input, const JoinOperation& step,
                                                         const QueryContextPtr& context) {
  const ClickHouseTablePtr table = step.IsModuleSource()
                                       ? services_.ResolveModuleCatalogTable(step.SourceName(), step.Span())
                                       : services_.ResolveCatalogTable(step.SourceName(), step.Span());
  // A blank alias counts as missing. The default is derived from the catalog name when the table
  // was found and from the written name otherwise.
  const std::string alias =
      step.Alias() && !text::IsNullOrWhiteSpace(*step.Alias())
          ? *step.Alias()
          : ClickHouseExpressionRenderer::ShortRelationName(table ? table->Name() : step.SourceName());
  // Bindings are looked up only after the catalog has failed, so a catalog table hides a binding
  // of the same name. A module source is never taken for a binding. The pointer refers to a list
  // held by the services, and its columns are copied below.
  const ClickHouseColumnList* bindingColumns = nullptr;
  if (!step.IsModuleSource() && !table) bindingColumns = services_.FindBindingInScope(step.SourceName());
  const bool isCte = bindingColumns != nullptr;
  const bool subquery = VelkorRelRowTypes::RequiresJoinSubquery(step.Query().get());
  // The first source that applies wins: the inferred columns of a join subquery, then the catalog
  // table, then the binding. With none of them the right side has no columns, yet the join node is
  // still built.
  ClickHouseColumnList columns = subquery        ? services_.InferQueryColumns(*step.Query())
                                 : table         ? ToList(table->Columns())
                                 : bindingColumns ? *bindingColumns
                                                  : ClickHouseColumnList();
  const std::string relation = table ? table->Name() : step.SourceName();
  const OptionalString schema = table ? OptionalString(table->SchemaName()) : std::nullopt;
  VelkorRelRowType rightRowType = nodes_.ToRelRowType(columns, alias, schema, relation);
  // The right scan takes the scope of the input instead of a new one, so the ON condition can
  // refer to both sides within one scope.
  auto right = std::make_shared<const VelkorRelTableScanNode>(
      nodes_.NextRelId(), step.Span(), rightRowType, input->ScopeId(),
      std::make_shared<const TableSource>(step.SourceName(), step.Span()), table, schema, relation, alias, isCte);
  // The join kind takes part in combining the rows, so the combined row must come from this call
  // and not from simply appending the right columns.
  VelkorRelRowType joined = VelkorRelRowTypes::CombineJoinRowTypes(input->RowType(), rightRowType, step.Kind());
  const VelkorRelId id = nodes_.NextRelId();
  // The context is rebuilt for the joined row because the incoming one covers the left side only.
  // Binding with the old context would leave the right side's columns out of it.
  const QueryContextPtr onContext = VelkorRelRowTypes::ContextForRowType(context, joined);
  VelkorRelScalar on = nodes_.BindRelScalar(step.On(), onContext.get(), joined, input->ScopeId());
  // The query is handed on only when the join needs a subquery; otherwise the node gets null and
  // relies on the scan and the column list.
  return std::make_shared<const VelkorRelJoinNode>(id, step.Span(), std::move(joined), input->ScopeId(), input,
                                                   std::move(right), step.Kind(), step.SourceName(), alias,
                                                   std::move(on), table, isCte, columns,
                                                   subquery ? step.Query() : nullptr);
}

// Gives the row after a lateral step: the input's columns combined with the new ones. The alias
// serves as both qualifier and relation name, and there is no schema, since these columns do not
// come from a catalog table.
VelkorRelRowType VelkorRelPlanBuilder::LateralRowType(const VelkorRelNodePtr& input,
                                                      const ClickHouseColumnList& columns, const std::string& alias) {
  return VelkorRelRowTypes::CombineRelRowTypes(input->RowType(),
                                               nodes_.ToRelRowType(columns, alias, std::nullopt, alias));
}

// Builds a JSON table evaluated for the rows of the input. A missing source gives no added columns
// and null expressions to bind, but a node is still returned.
VelkorRelLateralJsonTableNodePtr VelkorRelPlanBuilder::BuildLateralJsonTableNode(const VelkorRelNodePtr& input,
                                                                                 const CrossApplyOperation& step,
                                                                                 const QueryContextPtr& context) {
  const JsonTableSourcePtr& source = step.Source();
  ClickHouseColumnList columns;
  // This form yields exactly one column, named by the source and typed by parsing the type text
  // written there.
  if (source) columns = {ClickHouseColumn(source->ColumnName(), ClickHouseTypes::Parse(source->ColumnType()))};
  VelkorRelRowType rowType = LateralRowType(input, columns, step.Alias());
  const VelkorRelId id = nodes_.NextRelId();
  // The expressions are bound against the input row and not the combined one, because the JSON
  // value is read from the input before the new column exists.
  const VelkorRelRowType& inputRow = input->RowType();
  VelkorRelScalar json = nodes_.BindRelScalar(source ? source->Json() : nullptr, context.get(), inputRow, input->ScopeId());
  VelkorRelScalar path = nodes_.BindRelScalar(source ? source->Path() : nullptr, nullptr, inputRow, input->ScopeId());
  VelkorRelScalar columnPath =
      nodes_.BindRelScalar(source ? source->ColumnPath() : nullptr, nullptr, inputRow, input->ScopeId());
  return std::make_shared<const VelkorRelLateralJsonTableNode>(id, step.Span(), std::move(rowType), input->ScopeId(),
                                                               input, source, step.Alias(), std::move(json),
                                                               std::move(path), std::move(columnPath), columns, 17,
                                                               true);
}

VelkorRelLateralRowsFromWithOrdinalityNodePtr VelkorRelPlanBuilder::BuildLateralRowsFromWithOrdinalityNode(
    const VelkorRelNodePtr& input, const CrossApplyRowsFromOperation& step, const QueryContextPtr& context) {
  // The default has to be settled before the row type is made, since the alias becomes the
  // qualifier of the new columns.
  const std::string alias = text::IsNullOrWhiteSpace(step.Alias()) ? std::string("rf") : step.Alias();
  ClickHouseColumnList columns =
      step.Source() ? services_.RowsFromWithOrdinalityColumns(*step.Source(), context.get()) : ClickHouseColumnList();
  VelkorRelRowType rowType = LateralRowType(input, columns, alias);
  const VelkorRelId id = nodes_.NextRelId();
  // The call reads the input's row, so its arguments can use columns of the relation on the left
  // but not the columns this step adds.
  VelkorRelScalar call = nodes_.BindRelScalar(step.Source() ? step.Source()->FunctionCall() : nullptr, context.get(),
                                              input->RowType(), input->ScopeId());
  return std::make_shared<const VelkorRelLateralRowsFromWithOrdinalityNode>(
      id, step.Span(), std::move(rowType), input->ScopeId(), input, step.Source(), alias, std::move(call), columns);
}

// Plans a subquery that may refer to the row on its left. Its context is extended by the enclosing
// one, and the node's row is the input row combined with the columns inferred for the subquery.
VelkorRelLateralSubqueryNodePtr VelkorRelPlanBuilder::BuildLateralSubqueryNode(const VelkorRelNodePtr& input,
                                                                               const CrossApplySubqueryOperation& step,
                                                                               const QueryContextPtr& context) {
  QueryContextPtr inner;
  if (step.Query()) inner = services_.AddOuterContext(services_.ResolveContext(*step.Query()), context);
  // A generated alias is drawn only when none was written, so a named subquery does not use up a
  // number or name from the service.
  const std::string alias =
      text::IsNullOrWhiteSpace(step.Alias()) ? services_.NextSubqueryAlias() : step.Alias();
  ClickHouseColumnList columns = step.Query() ? services_.InferQueryColumns(*step.Query()) : ClickHouseColumnList();
  VelkorRelRowType rowType = LateralRowType(input, columns, alias);
  // The id is taken before the nested plan is built, so this node draws its id ahead of the nodes
  // inside that plan.
  const VelkorRelId id = nodes_.NextRelId();
  VelkorRelationPlan plan;
  // BuildRelationPlan is called directly with the extended context. BuildNestedRelationPlan would
  // resolve the context again and lose the outer columns added above.
  if (step.Query()) plan = BuildRelationPlan(*step.Query(), inner);
  return std::make_shared<const VelkorRelLateralSubqueryNode>(id, step.Span(), std::move(rowType), input->ScopeId(),
                                                              input, step.Query(), std::move(plan), alias, columns);
}

}  // namespace velkor
