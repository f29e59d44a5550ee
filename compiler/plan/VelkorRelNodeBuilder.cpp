/*
 * Builds the nodes of the relational plan from query steps: a builder takes the plan so far as its
 * input node and puts the step on top of it. Expressions pass through BindRelScalar, which expands
 * extension columns, infers the type and collects the references to the input's columns. Steps
 * that compute columns give them fresh symbols, others hand on the input's columns, and nodes made
 * here keep the input's scope id. Node and symbol ids come from the counters of the compile.
 * Data-changing steps resolve their target table first, and a RETURNING step later attaches its
 * shape to the node below it.
 */
#include "compiler/plan/VelkorRelNodeBuilder.h"

#include <unordered_set>
#include <utility>

#include "clickhouse/schema/ClickHouseTable.h"
#include "clickhouse/schema/ClickHouseTypes.h"
#include "compiler/check/ColumnNameInference.h"
#include "compiler/plan/VelkorRelRowTypes.h"
#include "syntax/Exceptions.h"
#include "syntax/SyntaxNodes.h"
#include "syntax/Text.h"

namespace velkor {
namespace {

using NameHashSet = std::unordered_set<std::string, text::IgnoreCaseHash, text::IgnoreCaseEqual>;

// Turns a zero-based index into a one-based name, so index 0 gives value1.
std::string Numbered(std::string_view word, std::size_t index) { return std::string(word) + std::to_string(index + 1); }

VelkorRelRowType RowTypeOf(std::vector<VelkorRelColumn> columns) {
  return {VelkorRelColumnList(std::move(columns))};
}

// The column name a returning projection reads directly: an identifier or
// the last part of a qualified name, bare or inside one pair of parentheses.
std::optional<std::string> ReferencedColumnName(const VelkorExpression* expression) {
  if (!expression) return std::nullopt;
  // One level only: (id) gives id, while ((id)) leaves a parenthesized expression that matches
  // neither case below and gives no name.
  if (const auto* parenthesized = expression->As<ParenthesizedExpression>()) expression = parenthesized->Inner().get();
  if (!expression) return std::nullopt;
  if (const auto* identifier = expression->As<IdentifierExpression>()) return identifier->Name();
  if (const auto* qualified = expression->As<QualifiedIdentifierExpression>())
    if (!qualified->Parts().empty()) return qualified->Parts().back();
  return std::nullopt;
}

}  // namespace

// Each call uses up one symbol id, so the order in which columns are built decides their ids;
// reordering the builders' loops changes the numbering of a plan.
VelkorRelColumnSymbol VelkorRelNodeBuilder::NewSymbol(std::string name, std::optional<std::string> qualifier) {
  return {counters_.NextColumnSymbolId(), std::move(name), std::move(qualifier)};
}

// The visible name and the symbol name are separate because a grouping key may be shown under an
// alias while its symbol keeps the key's own name. The origin is left empty; a caller that knows
// the stored column sets it afterwards.
VelkorRelColumn VelkorRelNodeBuilder::NewColumn(std::string name, std::string symbolName, ClickHouseTypeRef type,
                                                VelkorRelNullability nullability) {
  VelkorRelColumnSymbol symbol = NewSymbol(std::move(symbolName));
  return {std::move(name), std::move(type), nullability, std::move(symbol), std::nullopt};
}

// --- Row types and scalars -------------------------------------------------

VelkorRelRowType VelkorRelNodeBuilder::ToRelRowType(const QueryContext* context) {
  if (!context) return VelkorRelRowType::Empty();
  std::vector<VelkorRelColumn> columns;
  const ClickHouseColumnList contextColumns = context->Columns();
  columns.reserve(contextColumns.size());
  for (const ClickHouseColumn& column : contextColumns) {
    std::optional<VelkorRelColumnOrigin> origin;
    // Columns are traced to a stored column only when the context has a table; otherwise the
    // origin stays absent. The schema and table names come from that table, whereas the symbol's
    // qualifier is the context's alias.
    if (context->Table) origin = VelkorRelColumnOrigin{context->Table->SchemaName(), context->Table->Name(), column.Name()};
    columns.push_back({column.Name(), column.Type(),
                       VelkorRelRowTypes::ToRelNullability(column.Type().Metadata().Nullability()),
                       NewSymbol(column.Name(), context->Alias), std::move(origin)});
  }
  return RowTypeOf(std::move(columns));
}

// The form for callers that already know the relation: it gives every column an origin, and the
// qualifier is passed in rather than taken from a context. Two calls over the same columns yield
// distinct symbols, since each column draws a new id.
VelkorRelRowType VelkorRelNodeBuilder::ToRelRowType(const ClickHouseColumnList& columns,
                                                    const std::optional<std::string>& qualifier,
                                                    const std::optional<std::string>& schemaName,
                                                    const std::string& relationName) {
  std::vector<VelkorRelColumn> result;
  result.reserve(columns.size());
  for (const ClickHouseColumn& column : columns)
    result.push_back({column.Name(), column.Type(),
                      VelkorRelRowTypes::ToRelNullability(column.Type().Metadata().Nullability()),
                      NewSymbol(column.Name(), qualifier),
                      VelkorRelColumnOrigin{schemaName, relationName, column.Name()}});
  return RowTypeOf(std::move(result));
}

VelkorRelScalar VelkorRelNodeBuilder::BindRelScalar(const VelkorExpressionPtr& expression, const QueryContext* context,
                                                    const VelkorRelRowType& rowType, VelkorRelScopeId scopeId) {
  // Expansion comes first, so that the type and the references below describe the definition
  // behind an extension column and not the name that was written. The span is still taken from the
  // written expression.
  VelkorExpressionPtr expanded = services_.ExpandExtensionColumns(expression, context);
  ClickHouseTypeRef type = services_.InferType(expanded, context);
  VelkorRelSymbolList references = CollectRelReferences(expanded.get(), rowType);
  const SourceSpan span = expression ? expression->Span() : SourceSpan::None;
  return {std::move(expanded), std::move(type), std::move(references), scopeId, span};
}

// Passes a scope check along with the row type, because a parameter can share its name with a
// column: inside a lambda over x, the name x must not be taken for the input's column x.
VelkorRelSymbolList VelkorRelNodeBuilder::CollectRelReferences(const VelkorExpression* expression,
                                                               const VelkorRelRowType& rowType) {
  return VelkorRelRowTypes::CollectRelReferences(
      expression, rowType, [this](std::string_view name) { return services_.IsScalarNameInScope(name); });
}

VelkorRelAssignmentList VelkorRelNodeBuilder::BindRelAssignments(const NodeList<Assignment>& assignments,
                                                                 const QueryContext* context,
                                                                 const VelkorRelRowType& rowType,
                                                                 VelkorRelScopeId scopeId) {
  std::vector<VelkorRelAssignment> bound;
  bound.reserve(assignments.size());
  // Absent entries are skipped, so the result can be shorter than the written list and positions
  // in the two need not match.
  for (const AssignmentPtr& assignment : assignments)
    if (assignment)
      bound.push_back({assignment->TargetName(), BindRelScalar(assignment->Value(), context, rowType, scopeId),
                       assignment->Span()});
  return VelkorRelAssignmentList(std::move(bound));
}

// --- Steps that keep the input's columns -------------------------------------

VelkorRelNodePtr VelkorRelNodeBuilder::BuildFilterNode(const VelkorRelNodePtr& input, const VelkorRelScalar& predicate,
                                                       const SourceSpan& span) {
  // A filter directly on a filter adds its predicate to the existing list instead of stacking a
  // node: conditions a and then b give one node holding a, b in that order. On this path no node
  // id is drawn here and the given span is not used.
  if (const auto* filter = input ? input->As<VelkorRelFilterNode>() : nullptr) {
    std::vector<VelkorRelScalar> predicates = filter->Predicates().ToVector();
    predicates.push_back(predicate);
    return filter->WithPredicates(VelkorRelScalarList(std::move(predicates)));
  }
  return std::make_shared<const VelkorRelFilterNode>(NextRelId(), span, input->RowType(), input->ScopeId(), input,
                                                     VelkorRelScalarList{predicate});
}

VelkorRelAliasNodePtr VelkorRelNodeBuilder::BuildAliasNode(const VelkorRelNodePtr& input, const std::string& alias,
                                                           const SourceSpan& span) {
  // Works on a copy, because the input's list may share storage with others. Only the qualifier
  // changes; symbol ids and names stay, so a column can still be matched to the one below, but it
  // now carries the alias as its qualifier.
  std::vector<VelkorRelColumn> columns = input->RowType().Columns.ToVector();
  for (VelkorRelColumn& column : columns) column.Symbol.Qualifier = alias;
  return std::make_shared<const VelkorRelAliasNode>(NextRelId(), span, RowTypeOf(std::move(columns)),
                                                    input->ScopeId(), input, alias);
}

VelkorRelSortNodePtr VelkorRelNodeBuilder::BuildSortNode(const VelkorRelNodePtr& input, const OrderByOperation& step,
                                                         const QueryContext* context) {
  // Ordering expressions are bound against the input's row and add no columns. Absent entries are
  // dropped and the rest keep their written order, which sets their precedence.
  std::vector<VelkorRelOrdering> orderings;
  for (const OrderingPtr& ordering : step.Orderings())
    if (ordering)
      orderings.push_back(
          {BindRelScalar(ordering->Expression(), context, input->RowType(), input->ScopeId()), ordering->Descending()});
  return std::make_shared<const VelkorRelSortNode>(NextRelId(), step.Span(), input->RowType(), input->ScopeId(), input,
                                                   VelkorRelOrderingList(std::move(orderings)));
}

VelkorRelDistinctNodePtr VelkorRelNodeBuilder::BuildDistinctNode(const VelkorRelNodePtr& input,
                                                                 const SourceSpan& span) {
  return std::make_shared<const VelkorRelDistinctNode>(NextRelId(), span, input->RowType(), input->ScopeId(), input);
}

VelkorRelDistinctOnNodePtr VelkorRelNodeBuilder::BuildDistinctOnNode(const VelkorRelNodePtr& input,
                                                                     const DistinctOnOperation& step,
                                                                     const QueryContext* context) {
  std::vector<VelkorRelScalar> expressions;
  for (const VelkorExpressionPtr& expression : step.Expressions())
    expressions.push_back(BindRelScalar(expression, context, input->RowType(), input->ScopeId()));
  return std::make_shared<const VelkorRelDistinctOnNode>(NextRelId(), step.Span(), input->RowType(), input->ScopeId(),
                                                         input, VelkorRelScalarList(std::move(expressions)));
}

VelkorRelLimitNodePtr VelkorRelNodeBuilder::BuildLimitNode(const VelkorRelNodePtr& input, const LimitOperation& step) {
  // The count is bound with no context, so expansion and type inference get none, although
  // references are still looked up in the input's row type. BuildOffsetNode does the same.
  VelkorRelScalar count = BindRelScalar(step.Count(), nullptr, input->RowType(), input->ScopeId());
  return std::make_shared<const VelkorRelLimitNode>(NextRelId(), step.Span(), input->RowType(), input->ScopeId(), input,
                                                    std::move(count));
}

VelkorRelOffsetNodePtr VelkorRelNodeBuilder::BuildOffsetNode(const VelkorRelNodePtr& input,
                                                             const OffsetOperation& step) {
  VelkorRelScalar count = BindRelScalar(step.Count(), nullptr, input->RowType(), input->ScopeId());
  return std::make_shared<const VelkorRelOffsetNode>(NextRelId(), step.Span(), input->RowType(), input->ScopeId(),
                                                     input, std::move(count));
}

VelkorRelQualifyNodePtr VelkorRelNodeBuilder::BuildQualifyNode(const VelkorRelNodePtr& input,
                                                               const QualifyOperation& step,
                                                               const QueryContext* context) {
  // Unlike BuildFilterNode, this makes a node of its own each time, so a qualify condition is not
  // merged into the filters before it.
  VelkorRelScalar predicate = BindRelScalar(step.Predicate(), context, input->RowType(), input->ScopeId());
  return std::make_shared<const VelkorRelQualifyNode>(NextRelId(), step.Span(), input->RowType(), input->ScopeId(),
                                                      input, std::move(predicate));
}

VelkorRelRowShapeNodePtr VelkorRelNodeBuilder::BuildRowShapeNode(const VelkorRelNodePtr& input,
                                                                 const RowShapeOperation& step) {
  // The declared columns are stored as an expectation beside the input's row type, which stays the
  // node's output type; nothing is compared or converted here. Absent declarations are skipped.
  std::vector<ClickHouseColumn> expected;
  for (const ColumnDeclarationPtr& column : step.Columns())
    if (column) expected.emplace_back(column->Name(), ClickHouseTypes::Parse(column->TypeName()));
  return std::make_shared<const VelkorRelRowShapeNode>(NextRelId(), step.Span(), input->RowType(), input->ScopeId(),
                                                       input, ClickHouseColumnList(std::move(expected)));
}

VelkorRelSetOpNodePtr VelkorRelNodeBuilder::BuildSetOpNode(const VelkorRelNodePtr& input, const SetOperationPtr& step,
                                                           VelkorRelationPlan rightPlan) {
  // A right side without a root counts as having no columns. The merged row type is computed
  // before the plan is moved into the node in the last statement.
  const VelkorRelRowType& right = rightPlan.Root ? rightPlan.Root->RowType() : VelkorRelRowType::Empty();
  VelkorRelRowType rowType = VelkorRelRowTypes::MergeSetOpRowTypes(input->RowType(), right);
  return std::make_shared<const VelkorRelSetOpNode>(NextRelId(), step->Span(), std::move(rowType), input->ScopeId(),
                                                    input, step->Operator(), step->Query(), std::move(rightPlan));
}

// --- Projections and aggregates ------------------------------------------------

VelkorRelProjectNodePtr VelkorRelNodeBuilder::BuildProjectNode(const VelkorRelNodePtr& input,
                                                               const NodeList<Projection>& projections,
                                                               const QueryContext* context, const SourceSpan& span) {
  // Binding runs over all projections first; naming follows in a second pass. The three lists stay
  // parallel, one entry per projection, and the input's own columns are not carried over.
  std::vector<VelkorRelProjection> bound;
  std::vector<VelkorRelScalar> expressions;
  std::vector<VelkorRelColumn> columns;
  for (const ProjectionPtr& projection : projections) {
    const VelkorExpressionPtr& written = projection->Expression();
    VelkorRelScalar expression = BindRelScalar(written, context, input->RowType(), input->ScopeId());
    std::optional<std::string> alias = projection->Alias();
    // The written expression is asked, not the bound one, because expansion has already replaced
    // the extension column there. The declared name is then stored as if it were an alias.
    if (!alias) alias = services_.ExtensionColumnOutputName(written, context);
    bound.push_back({expression, alias});
    expressions.push_back(expression);
  }
  for (std::size_t i = 0; i < bound.size(); ++i) {
    const VelkorRelScalar& expression = bound[i].Expression;
    // Without an alias the name is inferred from the expanded expression, with a numbered word
    // handed along: value3 for the third projection. Such an inferred name goes to the column only
    // and not into the projection's alias.
    std::string name = bound[i].Alias ? *bound[i].Alias
                                      : ColumnNameInference::InferColumnName(expression.Syntax.get(), Numbered("value", i));
    columns.push_back(NewColumn(name, name, expression.Type,
                                VelkorRelRowTypes::InferScalarNullability(expression, input->RowType())));
  }
  return std::make_shared<const VelkorRelProjectNode>(
      NextRelId(), span, RowTypeOf(std::move(columns)), input->ScopeId(), input,
      VelkorRelScalarList(std::move(expressions)), VelkorRelProjectKind::Project,
      VelkorRelProjectionList(std::move(bound)), ClickHouseColumnList(), std::nullopt);
}

VelkorRelProjectNodePtr VelkorRelNodeBuilder::BuildTypedProjectNode(const VelkorRelNodePtr& input,
                                                                    const ClickHouseColumnList& typeColumns,
                                                                    const SourceSpan& span, VelkorRelProjectKind kind,
                                                                    const std::optional<std::string>& typeText) {
  // The output columns come from the declared type alone, with new symbols and no origin. The
  // expression and projection lists stay empty, so RelProjectOutputProjections returns an empty
  // list for such a node.
  std::vector<VelkorRelColumn> columns;
  for (const ClickHouseColumn& column : typeColumns)
    columns.push_back(NewColumn(column.Name(), column.Name(), column.Type(),
                                VelkorRelRowTypes::ToRelNullability(column.Type().Metadata().Nullability())));
  return std::make_shared<const VelkorRelProjectNode>(NextRelId(), span, RowTypeOf(std::move(columns)),
                                                      input->ScopeId(), input, VelkorRelScalarList(), kind,
                                                      VelkorRelProjectionList(), typeColumns, typeText);
}

VelkorRelProjectNodePtr VelkorRelNodeBuilder::BuildAddColumnNode(const VelkorRelNodePtr& input,
                                                                 const NodeList<Projection>& projections,
                                                                 const QueryContext* context,
                                                                 const SourceSpan& span) {
  std::vector<VelkorRelProjection> bound;
  std::vector<VelkorRelScalar> expressions;
  // Starts from the input's columns, symbols and origins included, so they keep their identity
  // above this node; the added ones follow at the end.
  std::vector<VelkorRelColumn> columns = input->RowType().Columns.ToVector();
  for (const ProjectionPtr& projection : projections) {
    const VelkorExpressionPtr& written = projection->Expression();
    // Each expression is bound against the input's row type, not against the columns added so far:
    // in a step adding a and then b, b's references are not looked up in the new a.
    VelkorRelScalar expression = BindRelScalar(written, context, input->RowType(), input->ScopeId());
    std::optional<std::string> alias = projection->Alias();
    if (!alias) alias = services_.ExtensionColumnOutputName(written, context);
    // Here the name is inferred from the written expression, and the word passed along is a plain
    // value without a number, unlike in BuildProjectNode.
    const std::string name = alias ? *alias : ColumnNameInference::InferColumnName(written.get(), "value");
    columns.push_back(NewColumn(name, name, expression.Type,
                                VelkorRelRowTypes::InferScalarNullability(expression, input->RowType())));
    expressions.push_back(expression);
    bound.push_back({std::move(expression), std::move(alias)});
  }
  return std::make_shared<const VelkorRelProjectNode>(
      NextRelId(), span, RowTypeOf(std::move(columns)), input->ScopeId(), input,
      VelkorRelScalarList(std::move(expressions)), VelkorRelProjectKind::AddColumn,
      VelkorRelProjectionList(std::move(bound)), ClickHouseColumnList(), std::nullopt);
}

VelkorRelProjectNodePtr VelkorRelNodeBuilder::BuildRemoveColumnNode(
    const VelkorRelNodePtr& input, const StringList& columnNames, const SourceSpan& span, VelkorRelProjectKind kind,
    const std::optional<ClickHouseColumnList>& typeColumns, const std::optional<std::string>& typeText) {
  // Names are compared without regard to case, and every column of a removed name goes, whichever
  // qualifier it has. A name that matches nothing has no effect. The columns kept retain their
  // symbols and origins.
  const NameHashSet removed(columnNames.begin(), columnNames.end());
  std::vector<VelkorRelColumn> columns;
  for (const VelkorRelColumn& column : input->RowType().Columns)
    if (!removed.contains(column.Name)) columns.push_back(column);
  return std::make_shared<const VelkorRelProjectNode>(NextRelId(), span, RowTypeOf(std::move(columns)),
                                                      input->ScopeId(), input, VelkorRelScalarList(), kind,
                                                      VelkorRelProjectionList(),
                                                      typeColumns ? *typeColumns : ClickHouseColumnList(), typeText);
}

VelkorRelNodePtr VelkorRelNodeBuilder::BuildClickHouseArrayJoinShapeNode(const VelkorRelNodePtr& input,
                                                                         const ExtensionMethodOperation& step) {
  // Collects the names already present, so that an alias repeating one of them, in any case, adds
  // nothing.
  NameHashSet existing;
  for (const VelkorRelColumn& column : input->RowType().Columns) existing.insert(column.Name);
  std::vector<std::string> added;
  for (std::string& alias : ColumnNameInference::ClickHouseArrayJoinAliases(step))
    if (!alias.empty() && !existing.contains(alias)) added.push_back(std::move(alias));
  // With nothing to add, the input itself is returned: no node is made and no id is drawn.
  if (added.empty()) return input;
  std::vector<VelkorRelColumn> columns = input->RowType().Columns.ToVector();
  // The element type is not worked out here, so the columns get the type parsed from UNKNOWN and
  // an unknown nullability. They follow the input's columns, which are all kept.
  for (const std::string& alias : added)
    columns.push_back(NewColumn(alias, alias, ClickHouseTypes::Parse("UNKNOWN"), VelkorRelNullability::Unknown));
  return std::make_shared<const VelkorRelProjectNode>(NextRelId(), step.Span(), RowTypeOf(std::move(columns)),
                                                      input->ScopeId(), input, VelkorRelScalarList(),
                                                      VelkorRelProjectKind::NativeArrayJoin, VelkorRelProjectionList(),
                                                      ClickHouseColumnList(), std::nullopt);
}

VelkorRelAggregateNodePtr VelkorRelNodeBuilder::BuildAggregateNode(
    const VelkorRelNodePtr& input, const NodeList<VelkorExpression>& keys, const NodeList<Projection>& aggregates,
    const VelkorExpressionPtr& having, const QueryContext* context, const SourceSpan& span,
    VelkorRelAggregateKind kind, const std::optional<ClickHouseColumnList>& typedGroupColumns,
    const std::optional<std::string>& typeText, const std::optional<NodeList<Projection>>& groupKeyProjections) {
  const VelkorRelRowType& inputRow = input->RowType();
  // Keys and aggregates are bound one for one with the written lists, and nothing is skipped; the
  // loops below use the same index for both.
  std::vector<VelkorRelScalar> boundKeys;
  for (const VelkorExpressionPtr& key : keys) boundKeys.push_back(BindRelScalar(key, context, inputRow, input->ScopeId()));
  std::vector<VelkorRelScalar> boundAggregates;
  for (const ProjectionPtr& aggregate : aggregates)
    boundAggregates.push_back(BindRelScalar(aggregate->Expression(), context, inputRow, input->ScopeId()));

  std::vector<VelkorRelColumn> columns;
  for (std::size_t i = 0; i < boundKeys.size(); ++i) {
    // The symbol keeps the key's own name even when the key projection
    // gives the column an alias.
    std::optional<std::string> symbolName = services_.ExtensionColumnOutputName(keys[i], context);
    if (!symbolName) symbolName = ColumnNameInference::InferColumnName(keys[i].get(), Numbered("group_key", i));
    std::optional<std::string> name;
    // The key projections may be absent, shorter than the keys or hold an empty entry; in those
    // cases the column is shown under the symbol's name.
    if (groupKeyProjections && i < groupKeyProjections->size() && (*groupKeyProjections)[i])
      name = (*groupKeyProjections)[i]->Alias();
    // A key city projected as town gives a column named town whose symbol is named city.
    columns.push_back(NewColumn(name ? *name : *symbolName, *symbolName, boundKeys[i].Type,
                                VelkorRelRowTypes::InferScalarNullability(boundKeys[i], inputRow)));
  }
  // Aggregate columns follow the keys, so with 2 keys the first aggregate is column 2, counting
  // from 0. Their nullability is inferred by a separate function, since an aggregate's result need
  // not follow its argument.
  for (std::size_t i = 0; i < boundAggregates.size(); ++i) {
    const std::optional<std::string>& alias = aggregates[i]->Alias();
    const std::string name =
        alias ? *alias : ColumnNameInference::InferColumnName(aggregates[i]->Expression().get(), "value");
    columns.push_back(NewColumn(name, name, boundAggregates[i].Type,
                                VelkorRelRowTypes::InferAggregateNullability(boundAggregates[i])));
  }
  const VelkorRelId id = NextRelId();
  OptionalRelScalar boundHaving;
  // HAVING is bound against the input's row, as the keys are, and not against the output columns
  // made above, so its references are looked up among the input's columns.
  if (having) boundHaving = BindRelScalar(having, context, inputRow, input->ScopeId());

  NodeList<Projection> keyProjections;
  if (groupKeyProjections) {
    keyProjections = *groupKeyProjections;
  } else {
    // Without given projections, each key is wrapped in one that has no alias, so the node carries
    // key projections in both cases.
    std::vector<ProjectionPtr> made;
    for (const VelkorExpressionPtr& key : keys)
      made.push_back(std::make_shared<const Projection>(key, std::nullopt, key ? key->Span() : SourceSpan::None));
    keyProjections = NodeList<Projection>(std::move(made));
  }
  return std::make_shared<const VelkorRelAggregateNode>(
      id, span, RowTypeOf(std::move(columns)), input->ScopeId(), input, VelkorRelScalarList(std::move(boundKeys)),
      VelkorRelScalarList(std::move(boundAggregates)), std::move(boundHaving), kind,
      typedGroupColumns ? *typedGroupColumns : ClickHouseColumnList(), std::move(keyProjections), typeText,
      aggregates);
}

// --- Data-changing steps and RETURNING -------------------------------------------

ClickHouseTablePtr VelkorRelNodeBuilder::ResolveDmlTarget(const QueryOperation& step, const QueryContext* context) {
  // Insert, update and merge name their target, so it is looked up in the catalog, which reports a
  // name it cannot resolve.
  switch (step.NodeKind()) {
    case SyntaxKind::InsertOperation:
      return services_.ResolveCatalogTable(step.As<InsertOperation>()->TargetName(), step.Span());
    case SyntaxKind::UpdateOperation:
      return services_.ResolveCatalogTable(step.As<UpdateOperation>()->TargetName(), step.Span());
    case SyntaxKind::MergeIntoOperation:
      return services_.ResolveCatalogTable(step.As<MergeIntoOperation>()->TargetName(), step.Span());
    case SyntaxKind::DeleteOperation: {
      const std::optional<std::string>& target = step.As<DeleteOperation>()->TargetName();
      // A delete may omit its target and then applies to the table the query is already on;
      // without a context the result is null.
      if (!target || text::IsNullOrWhiteSpace(*target)) return context ? context->Table : nullptr;
      return services_.ResolveCatalogTable(*target, step.Span());
    }
    default:
      return nullptr;
  }
}

VelkorRelDmlCommandNodePtr VelkorRelNodeBuilder::BuildDmlNode(const VelkorRelNodePtr& input,
                                                              const QueryOperationPtr& step,
                                                              const QueryContext* context,
                                                              const VelkorRelScalarList& filters) {
  // A missing step is mapped to a kind that is not data-changing, so the check below rejects it
  // with null in the message instead of dereferencing it.
  const SyntaxKind kind = step ? step->NodeKind() : SyntaxKind::WhereOperation;
  if (kind != SyntaxKind::InsertOperation && kind != SyntaxKind::UpdateOperation &&
      kind != SyntaxKind::DeleteOperation && kind != SyntaxKind::MergeIntoOperation)
    throw InvalidOperationException("Unsupported DML operation '" +
                                    std::string(step ? step->KindName() : std::string_view("null")) + "'.");
  // From here on step is present and has one of the four kinds; the default branch of the switch
  // depends on that.
  ClickHouseTablePtr target = ResolveDmlTarget(*step, context);
  const VelkorRelId id = NextRelId();
  const VelkorRelRowType& rowType = input->RowType();
  const VelkorRelScopeId scope = input->ScopeId();
  // Built without a returning shape; a plain data-changing step runs on
  // every supported server, so it counts as version-supported until a
  // RETURNING step says otherwise.
  const bool isVersionSupported = true;
  switch (kind) {
    case SyntaxKind::InsertOperation:
      return std::make_shared<const VelkorRelInsertNode>(id, step->Span(), rowType, scope, input, step, target, rowType,
                                                         VelkorRelScalarList(), VelkorRelAssignmentList(),
                                                         std::nullopt, std::nullopt, isVersionSupported,
                                                         NodeAs<InsertOperation>(step));
    case SyntaxKind::UpdateOperation: {
      auto update = NodeAs<UpdateOperation>(step);
      // The filters passed in come first and the update's own condition last: filters a, b and
      // condition c give a, b, c.
      std::vector<VelkorRelScalar> predicates = filters.ToVector();
      if (update->Predicate()) predicates.push_back(BindRelScalar(update->Predicate(), context, rowType, scope));
      VelkorRelAssignmentList assignments = BindRelAssignments(update->Assignments(), context, rowType, scope);
      return std::make_shared<const VelkorRelUpdateNode>(id, step->Span(), rowType, scope, input, step, target, rowType,
                                                         VelkorRelScalarList(std::move(predicates)),
                                                         std::move(assignments), std::nullopt, std::nullopt,
                                                         isVersionSupported, std::move(update));
    }
    case SyntaxKind::DeleteOperation:
      return std::make_shared<const VelkorRelDeleteNode>(id, step->Span(), rowType, scope, input, step, target, rowType,
                                                         filters, VelkorRelAssignmentList(), std::nullopt,
                                                         std::nullopt, isVersionSupported,
                                                         NodeAs<DeleteOperation>(step));
    // Only a merge can arrive here. The ON condition is its single predicate, and of its
    // assignments only those for matched rows are bound; the whole operation is kept on the node
    // as well.
    default: {
      auto merge = NodeAs<MergeIntoOperation>(step);
      VelkorRelScalarList predicates{BindRelScalar(merge->On(), context, rowType, scope)};
      VelkorRelAssignmentList assignments = BindRelAssignments(merge->MatchedAssignments(), context, rowType, scope);
      return std::make_shared<const VelkorRelMergeNode>(id, step->Span(), rowType, scope, input, step, target, rowType,
                                                        std::move(predicates), std::move(assignments), std::nullopt,
                                                        std::nullopt, isVersionSupported, std::move(merge));
    }
  }
}

VelkorRelNodePtr VelkorRelNodeBuilder::AttachDmlReturningShape(const VelkorRelNodePtr& node,
                                                               const VelkorRelDmlReturningShape& shape) {
  // A null node or one that is not data-changing is returned as it came, so a caller can apply
  // this to whatever lies below a RETURNING.
  const auto* dml = node ? node->As<VelkorRelDmlCommandNode>() : nullptr;
  if (!dml) return node;
  return dml->WithReturning(shape, shape.RequiredClickHouseMajor, shape.IsVersionSupported);
}

VelkorRelNodePtr VelkorRelNodeBuilder::BuildReturningNode(const VelkorRelNodePtr& input, const QueryOperation& step,
                                                          const QueryContext* context) {
  const auto* returning = step.As<ReturningOperation>();
  const auto* returningWith = step.As<ReturningWithOperation>();
  if (!returning && !returningWith)
    throw InvalidOperationException("Unsupported returning operation '" + std::string(step.KindName()) + "'.");
  const NodeList<Projection>& written = returning ? returning->Projections() : returningWith->Projections();
  std::vector<VelkorRelProjection> bound;
  // The alias is kept just as written. Unlike in BuildProjectNode, no declared name of an
  // extension column is filled in, so a projection without an alias is named by inference in
  // BuildReturningRowType.
  for (const ProjectionPtr& projection : written)
    bound.push_back(
        {BindRelScalar(projection->Expression(), context, input->RowType(), input->ScopeId()), projection->Alias()});
  VelkorRelProjectionList projections(std::move(bound));
  VelkorRelDmlReturningShape shape;
  // The last two values are the required major version, left open in both forms, and the support
  // flag: the form with old and new aliases is marked unsupported, the plain one supported.
  if (returningWith) {
    shape = {returningWith->OldAlias(), returningWith->NewAlias(), projections, std::nullopt, false};
  } else {
    shape = {std::nullopt, std::nullopt, projections, std::nullopt, true};
  }
  const VelkorRelId id = NextRelId();
  // Computed from the input as it came, since its columns are what RETURNING reads; the attached
  // node replaces the input only as the child.
  VelkorRelRowType rowType = BuildReturningRowType(input->RowType(), projections);
  VelkorRelNodePtr attached = AttachDmlReturningShape(input, shape);
  if (returningWith)
    return std::make_shared<const VelkorRelReturningWithNode>(id, step.Span(), std::move(rowType), input->ScopeId(),
                                                              std::move(attached), returningWith->OldAlias(),
                                                              returningWith->NewAlias(), projections);
  return std::make_shared<const VelkorRelReturningNode>(id, step.Span(), std::move(rowType), input->ScopeId(),
                                                        std::move(attached), projections);
}

VelkorRelRowType VelkorRelNodeBuilder::BuildReturningRowType(const VelkorRelRowType& input,
                                                             const VelkorRelProjectionList& projections) {
  std::vector<VelkorRelColumn> columns;
  for (std::size_t i = 0; i < projections.size(); ++i) {
    const VelkorRelProjection& projection = projections[i];
    const VelkorRelScalar& expression = projection.Expression;
    // Set when the projection is a direct column read; the column then lends its nullability and
    // origin. A computed expression leaves it null and has its nullability inferred.
    const VelkorRelColumn* source = nullptr;
    if (const std::optional<std::string> referenced = ReferencedColumnName(expression.Syntax.get()))
      for (const VelkorRelColumn& column : input.Columns)
        if (text::EqualsIgnoreCase(column.Name, *referenced)) source = &column;  // the last one wins
    const std::string name = projection.Alias ? *projection.Alias
                                              : ColumnNameInference::InferColumnName(expression.Syntax.get(),
                                                                                     Numbered("value", i));
    // The inferred type wins unless its family is Unknown and a source column exists, whose type
    // then stands in for it.
    ClickHouseTypeRef type =
        source && expression.Type.Family() == ClickHouseTypeFamily::Unknown ? source->Type : expression.Type;
    VelkorRelColumn column = NewColumn(name, name, std::move(type),
                                       source ? source->Nullability
                                              : VelkorRelRowTypes::InferScalarNullability(expression, input));
    // NewColumn leaves the origin empty. Copying it ties the returned column to the stored one,
    // though it carries a symbol of its own.
    if (source) column.Origin = source->Origin;
    columns.push_back(std::move(column));
  }
  return RowTypeOf(std::move(columns));
}

NodeList<Projection> VelkorRelNodeBuilder::RelProjectOutputProjections(const VelkorRelProjectNode& node) {
  std::vector<ProjectionPtr> projections;
  // Recorded projections are used first, with their aliases. For an add-column node these are just
  // the added ones, not the input's columns.
  if (!node.Projections().empty()) {
    for (const VelkorRelProjection& projection : node.Projections())
      projections.push_back(std::make_shared<const Projection>(projection.Expression.Syntax, projection.Alias,
                                                               projection.Expression.Span));
  } else {
    const auto& columns = node.RowType().Columns;
    for (std::size_t i = 0; i < node.Expressions().size(); ++i) {
      const VelkorRelScalar& expression = node.Expressions()[i];
      std::optional<std::string> alias;
      // Without projections, the alias comes from the output column at the same position: three
      // expressions over two columns give the third no alias.
      if (i < columns.size()) alias = columns[i].Name;
      projections.push_back(std::make_shared<const Projection>(expression.Syntax, std::move(alias), expression.Span));
    }
  }
  return NodeList<Projection>(std::move(projections));
}

}  // namespace velkor
