// Query steps: the step dispatch and step names, projections and grouping,
// joins, set operations and apply, data-changing steps, ClickHouse-only
// steps and sticky method invocations.
#include <array>
#include <utility>

#include "frontend/VelkorMapperFamilies.h"
#include "syntax/SyntaxNodes.h"
#include "syntax/Text.h"

namespace velkor::mapping {

namespace {

using text::Trimmed;

// The count used when a step was written without one: an integer literal 0 that borrows the span
// of the step, since there is no text of its own to point at.
LiteralExpressionPtr DefaultCount(const SourceSpan& span) {
  return std::make_shared<const LiteralExpression>("0", LiteralKind::Integer, span);
}

// Shared by limit and offset. The result is an expression in both cases, so the operations built
// from it never need a test for an absent count.
VelkorExpressionPtr CountOrDefault(Context& context, const Node& step, std::string_view fieldName) {
  if (const OptionalNode count = step.ChildByFieldName(fieldName)) return MapExpression(context, *count);
  return DefaultCount(step.Span());
}

// The projections of the list held in `listField` of a node: an empty list
// when that child is absent.
NodeList<Projection> MapProjectionList(Context& context, const OptionalNode& list) {
  if (!list) return {};
  std::vector<ProjectionPtr> projections;
  // The children are visited in source order, and MapProjection yields a projection for each of
  // them, even one whose expression is missing. Positions in the result therefore match positions
  // in the source list.
  list->ForEachChildByFieldName(
      "projection", [&](const Node& projection) { projections.push_back(MapProjection(context, projection)); });
  return NodeList<Projection>(std::move(projections));
}

// Used by update and by the matched branch of mergeInto. An absent list gives an empty result
// without a report.
NodeList<Assignment> MapAssignmentList(Context& context, const OptionalNode& list) {
  if (!list) return {};
  std::vector<AssignmentPtr> assignments;
  // The syntax tree files assignments under the field name "projection", just like select items.
  // It is MapAssignment that reads them as a value and a target column.
  list->ForEachChildByFieldName(
      "projection", [&](const Node& assignment) { assignments.push_back(MapAssignment(context, assignment)); });
  return NodeList<Assignment>(std::move(assignments));
}

// Names are taken as written and in order; duplicates are kept. The function has no context, so it
// can't report anything, and an absent list simply becomes an empty one.
StringList IdentifierTexts(const OptionalNode& list) {
  if (!list) return {};
  std::vector<std::string> names;
  for (const Node& identifier : list->ChildrenByFieldName("identifier")) names.push_back(identifier.Text());
  return StringList(std::move(names));
}

// Reads the items through ScalarExpressions instead of a field name, unlike the projection lists
// above.
NodeList<VelkorExpression> MapExpressionList(Context& context, const OptionalNode& list) {
  if (!list) return {};
  std::vector<VelkorExpressionPtr> expressions;
  for (const Node& expression : ScalarExpressions(*list)) expressions.push_back(MapExpression(context, expression));
  return NodeList<VelkorExpression>(std::move(expressions));
}

// Pairs a node type of the syntax tree with the method name the user writes for it.
struct StepName {
  std::string_view Type;
  std::string_view Name;
};

// Fallback names for nodes without a method field, read by StepMethodName. join_step, apply_step
// and array_join_step are left out because one node type covers several methods there, so their
// name must come from the node. The array size has to follow the entries: a larger size leaves
// blank entries at the end, a smaller one doesn't compile.
constexpr std::array<StepName, 35> kStepNames{{
    {"select_step", "select"},
    {"where_step", "where"},
    {"qualify_step", "qualify"},
    {"distinct_step", "distinct"},
    {"distinct_on_step", "distinctOn"},
    {"order_by_step", "orderBy"},
    {"limit_step", "limit"},
    {"offset_step", "offset"},
    {"group_step", "group"},
    {"add_column_step", "addColumn"},
    {"remove_column_step", "removeColumn"},
    {"row_shape_step", "rowShape"},
    {"sample_step", "sample"},
    {"table_sample_system_step", "tableSampleSystem"},
    {"prewhere_step", "prewhere"},
    {"limit_by_step", "limitBy"},
    {"settings_step", "settings"},
    {"format_step", "format"},
    {"union_step", "union"},
    {"union_all_step", "unionAll"},
    {"union_by_name_step", "unionByName"},
    {"union_all_by_name_step", "unionAllByName"},
    {"intersect_step", "intersect"},
    {"except_step", "except"},
    {"insert_step", "insert"},
    {"insert_by_name_step", "insertByName"},
    {"update_step", "update"},
    {"delete_step", "delete"},
    {"delete_from_step", "deleteFrom"},
    {"merge_into_step", "mergeInto"},
    {"returning_step", "returning"},
    {"returning_with_step", "returningWith"},
    {"pivot_step", "pivot"},
    {"unpivot_step", "unpivot"},
    {"start_connect_by_step", "start"},
}};

// A method name together with the dialect named in the message about it.
struct Dialect {
  std::string_view Name;
  std::string_view DialectName;
};

// Keyed by method name, not by node type, so the same row serves steps with their own node type
// and those parsed as sticky methods. insert_by_name_step, for example, first becomes insertByName
// through kStepNames and is then found here.
constexpr std::array<Dialect, 10> kOtherDialectSteps{{
    {"asofJoin", "DuckDB"},
    {"leftAsofJoin", "DuckDB"},
    {"unionByName", "DuckDB"},
    {"unionAllByName", "DuckDB"},
    {"insertByName", "DuckDB"},
    {"outerApply", "SQL Server/Oracle"},
    {"forJsonAuto", "SQL Server"},
    {"forJsonPath", "SQL Server"},
    {"tableSample", "SQL Server"},
    {"tableSampleSystem", "SQL Server"},
}};

// The alias of the last alias step of a query.
std::optional<std::string> LastAlias(const QueryExpressionPtr& query) {
  if (!query) return std::nullopt;
  std::optional<std::string> alias;
  // Each alias step overwrites the one before it: a query aliased first a and later b yields b. A
  // query without alias steps yields nullopt, which lets callers choose their own default.
  for (const QueryOperationPtr& operation : query->Operations())
    if (const auto* step = operation->As<AliasOperation>()) alias = step->Alias();
  return alias;
}

// The callers in these mappers check IsKnownUnsupportedQueryStep first, so the message built here
// names a dialect.
void ReportOtherDialect(Context& context, const Node& step, const std::string& name) {
  context.Unsupported(UnsupportedQueryStepMessage(name), step);
}

}  // namespace

// Maps one step to zero or more operations. Most branches set the single local operation, which is
// appended at the end; a vector is needed because a limit may carry an offset too. An empty result
// means the step contributed nothing to the query.
std::vector<QueryOperationPtr> MapQueryStep(Context& context, const Node& node) {
  std::vector<QueryOperationPtr> operations;
  OptionalNode wrapped = node;
  // A query_step is a wrapper whose real step sits in a field. Other nodes are accepted as they
  // are, so callers may pass a step with or without that wrapper.
  if (node.Type() == "query_step") {
    wrapped = node.ChildByFieldName("step");
    if (!wrapped) {
      context.ParseError("Expected Tree-sitter query step field while mapping the semantic AST.", node.Span());
      return operations;
    }
  }
  const Node step = context.Unwrap(*wrapped);
  const std::string_view type = step.Type();
  const SourceSpan span = step.Span();
  QueryOperationPtr operation;
  if (type == "select_step") {
    operation = MapSelect(context, step);
  } else if (type == "where_step" || type == "qualify_step") {
    // Without a predicate no operation is created, and the step disappears from the result instead
    // of carrying a null condition.
    if (const OptionalNode predicate = step.ChildByFieldName("predicate")) {
      VelkorExpressionPtr mapped = MapExpression(context, *predicate);
      if (type == "where_step")
        operation = std::make_shared<const WhereOperation>(std::move(mapped), span);
      else
        operation = std::make_shared<const QualifyOperation>(std::move(mapped), span);
    }
  } else if (type == "alias_step") {
    operation = std::make_shared<const AliasOperation>(context.AliasFieldTextOrDiagnostic(step), span);
  } else if (type == "distinct_step") {
    operation = std::make_shared<const DistinctOperation>(span);
  } else if (type == "distinct_on_step") {
    operation =
        std::make_shared<const DistinctOnOperation>(MapExpressionList(context, step.ChildByFieldName("expressions")), span);
  } else if (type == "order_by_step") {
    std::vector<OrderingPtr> orderings;
    if (const OptionalNode list = step.ChildByFieldName("orderings"))
      for (const Node& ordering : list->ChildrenByFieldName("ordering"))
        orderings.push_back(MapOrdering(context, ordering));
    operation = std::make_shared<const OrderByOperation>(NodeList<Ordering>(std::move(orderings)), span);
  } else if (type == "limit_step") {
    // The limit is appended at once and the offset left for the common append below, which fixes
    // their order. A limit of 10 with offset 5 gives LimitOperation(10) followed by
    // OffsetOperation(5); without an offset, only the first.
    operations.push_back(std::make_shared<const LimitOperation>(CountOrDefault(context, step, "count"), span));
    if (const OptionalNode offset = step.ChildByFieldName("offset"))
      operation = std::make_shared<const OffsetOperation>(MapExpression(context, *offset), span);
  } else if (type == "offset_step") {
    operation = std::make_shared<const OffsetOperation>(CountOrDefault(context, step, "count"), span);
  } else if (type == "row_shape_step") {
    const OptionalNode shape = step.ChildByFieldName("type");
    operation = std::make_shared<const RowShapeOperation>(
        shape ? MapColumns(context, *shape) : NodeList<ColumnDeclaration>{}, span);
  } else if (type == "returning_step") {
    operation =
        std::make_shared<const ReturningOperation>(MapProjectionList(context, step.ChildByFieldName("projections")), span);
  } else if (type == "insert_step") {
    operation = std::make_shared<const InsertOperation>(
        context.IdentifierFieldTextOrDiagnostic(step, "target", "insert target"), span);
  } else if (type == "delete_step") {
    // delete and deleteFrom share one operation class; nullopt marks the form that names no
    // target.
    operation = std::make_shared<const DeleteOperation>(std::nullopt, span);
  } else if (type == "delete_from_step") {
    operation = std::make_shared<const DeleteOperation>(
        context.IdentifierFieldTextOrDiagnostic(step, "target", "deleteFrom target"), span);
  } else if (type == "add_column_step") {
    operation = MapAddColumn(context, step);
  } else if (type == "remove_column_step") {
    operation = MapRemoveColumn(context, step);
  } else if (type == "group_step") {
    operation = MapGroup(context, step);
  } else if (type == "join_step") {
    operation = MapJoin(context, step);
  } else if (type == "apply_step") {
    operation = MapApply(context, step);
  } else if (type == "union_step") {
    // The text passed here is both the operator stored in the operation and the start of the label
    // used in diagnostics.
    operation = MapSet(context, "UNION", step);
  } else if (type == "union_all_step") {
    operation = MapSet(context, "UNION ALL", step);
  } else if (type == "intersect_step") {
    operation = MapSet(context, "INTERSECT", step);
  } else if (type == "except_step") {
    operation = MapSet(context, "EXCEPT", step);
  } else if (type == "update_step") {
    operation = MapUpdate(context, step);
  } else if (type == "merge_into_step") {
    operation = MapMerge(context, step);
  } else if (type == "returning_with_step") {
    operation = MapReturningWith(context, step);
  } else if (type == "sample_step") {
    // sample and prewhere have the same shape, one expression, so the method name passed in is all
    // that tells the resulting operations apart.
    operation = MapClickHouseUnaryStep(context, step, "sample");
  } else if (type == "prewhere_step") {
    operation = MapClickHouseUnaryStep(context, step, "prewhere");
  } else if (type == "array_join_step") {
    operation = MapClickHouseArrayJoin(context, step);
  } else if (type == "limit_by_step") {
    operation = MapClickHouseLimitBy(context, step);
  } else if (type == "settings_step") {
    operation = MapClickHouseSettings(context, step);
  } else if (type == "format_step") {
    operation = MapClickHouseFormat(context, step);
  } else if (type == "sticky_method_invocation") {
    operation = MapStickyMethod(context, step);
  } else {
    // Reached by node types without a branch above, such as insert_by_name_step or
    // table_sample_system_step. It returns null, so nothing is appended for them.
    operation = UnsupportedStep(context, step);
  }
  // Null is the common signal for a step that was reported or skipped. Testing it here keeps null
  // pointers out of the operation list.
  if (operation) operations.push_back(std::move(operation));
  return operations;
}

// Looks for the name in three places: the name field of a sticky method, the method field of other
// nodes, then kStepNames by type. A method field that is present but blank ends the search with
// nullopt, and the table isn't consulted.
std::optional<std::string> StepMethodName(const Node& node) {
  const std::string_view type = node.Type();
  if (type == "sticky_method_invocation") {
    const OptionalNode name = node.ChildByFieldName("name");
    if (!name) return std::nullopt;
    return Trimmed(name->Text());
  }
  if (const OptionalNode method = node.ChildByFieldName("method")) {
    std::string text = Trimmed(method->Text());
    if (text.empty()) return std::nullopt;
    return text;
  }
  for (const StepName& entry : kStepNames)
    if (entry.Type == type) return std::string(entry.Name);
  return std::nullopt;
}

// Turns both a missing and a blank name into one parse error and nullopt, so callers need a single
// test. The blank check matters for sticky methods, whose trimmed name StepMethodName returns even
// if it is empty. The label names the step: "join step" gives "Expected Tree-sitter join step
// method name".
std::optional<std::string> StepMethodNameOrDiagnostic(Context& context, const Node& node, std::string_view label) {
  std::optional<std::string> name = StepMethodName(node);
  if (name && !text::IsNullOrWhiteSpace(*name)) return name;
  context.ParseError("Expected Tree-sitter " + std::string(label) + " method name while mapping the semantic AST.",
                     node.Span());
  return std::nullopt;
}

// Always returns null; its effect is the diagnostic. A name listed in kOtherDialectSteps is
// reported with its dialect, and a node without a usable name is reported while looking the name
// up.
QueryOperationPtr UnsupportedStep(Context& context, const Node& node) {
  const std::optional<std::string> name = StepMethodNameOrDiagnostic(context, node, "query step");
  if (name && IsKnownUnsupportedQueryStep(name)) ReportOtherDialect(context, node, *name);
  return nullptr;
}

bool IsKnownUnsupportedQueryStep(const std::optional<std::string>& name) {
  return UnsupportedQueryStepDialect(name).has_value();
}

// The one lookup behind both the test and the message, so the two can't disagree about which names
// are known. The comparison is exact and case-sensitive, and nullopt goes in and out unchanged.
std::optional<std::string> UnsupportedQueryStepDialect(const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  for (const Dialect& entry : kOtherDialectSteps)
    if (entry.Name == *name) return std::string(entry.DialectName);
  return std::nullopt;
}

// For forJsonAuto this gives "'.forJsonAuto' is SQL Server-specific syntax and is not supported by
// ClickHouse." Names without a dialect get the general wording about the prototype.
std::string UnsupportedQueryStepMessage(std::string_view name) {
  const std::optional<std::string> dialect = UnsupportedQueryStepDialect(std::string(name));
  if (dialect) return "'." + std::string(name) + "' is " + *dialect + "-specific syntax and is not supported by ClickHouse.";
  return "'." + std::string(name) + "' is not supported by the ClickHouse prototype.";
}

// ---------------------------------------------------------------------------
// Projections, grouping and column steps
// ---------------------------------------------------------------------------

QueryOperationPtr MapSelect(Context& context, const Node& node) {
  // A type field selects the typed form, and the projections are then not read. Without it, a
  // select that has no list becomes a SelectOperation with zero projections.
  if (const OptionalNode type = node.ChildByFieldName("type"))
    return std::make_shared<const TypedSelectOperation>(MapTableTypeExpression(context, *type), node.Span());
  return std::make_shared<const SelectOperation>(MapProjectionList(context, node.ChildByFieldName("projections")),
                                                 node.Span());
}

QueryOperationPtr MapAddColumn(Context& context, const Node& node) {
  // The typed form is kept as a RemovedQueryOperation instead of being mapped or reported here. It
  // stores the general form and the form as written: a type with the text Foo gives
  // "addColumn[Type]" and "addColumn[Foo]".
  if (const OptionalNode type = node.ChildByFieldName("type"))
    return std::make_shared<const RemovedQueryOperation>("addColumn[Type]", "addColumn[" + type->Text() + "]",
                                                         node.Span());
  return std::make_shared<const AddColumnOperation>(MapProjectionList(context, node.ChildByFieldName("projections")),
                                                    node.Span());
}

QueryOperationPtr MapRemoveColumn(Context& context, const Node& node) {
  // The typed form hands over a table type, the plain form a list of column names. They are
  // separate operation classes, so later code need not guess which was written.
  if (const OptionalNode type = node.ChildByFieldName("type"))
    return std::make_shared<const TypedRemoveColumnOperation>(MapTableTypeExpression(context, *type), node.Span());
  return std::make_shared<const RemoveColumnOperation>(IdentifierTexts(node.ChildByFieldName("columns")),
                                                       node.Span());
}

// Builds either a TypedGroupOperation, whose keys come from a type, or a GroupOperation with keys
// listed in the by clause. The typed clause decides. Aggregates and having are read the same way
// for both.
QueryOperationPtr MapGroup(Context& context, const Node& node) {
  TableTypeExpressionPtr typeExpression;
  const OptionalNode typed = node.ChildByFieldName("typed_by_clause");
  if (typed) {
    const OptionalNode type = typed->ChildByFieldName("type");
    // If the clause has no type field, the clause node itself is passed on, so
    // MapTableTypeExpression still has a node to work from.
    typeExpression = MapTableTypeExpression(context, type ? *type : *typed);
  }
  const OptionalNode by = node.ChildByFieldName("by_clause");
  // Mapped before the typed form returns, so expressions in a by clause go through mapping in both
  // forms, though only GroupOperation stores the result.
  NodeList<Projection> byProjections =
      MapProjectionList(context, by ? by->ChildByFieldName("columns") : std::nullopt);
  std::vector<ProjectionPtr> aggregates;
  if (const OptionalNode aggregate = node.ChildByFieldName("aggregate_clause"))
    if (const OptionalNode list = aggregate->ChildByFieldName("aggregates"))
      for (const Node& aggregation : list->ChildrenByFieldName("aggregation"))
        aggregates.push_back(MapProjection(context, aggregation));
  // Stays null when there is no having clause or the clause has no predicate.
  VelkorExpressionPtr having;
  if (const OptionalNode havingClause = node.ChildByFieldName("having_clause"))
    if (const OptionalNode predicate = havingClause->ChildByFieldName("predicate"))
      having = MapExpression(context, *predicate);
  NodeList<Projection> aggregateList(std::move(aggregates));
  if (typed)
    return std::make_shared<const TypedGroupOperation>(std::move(typeExpression), std::move(aggregateList),
                                                       std::move(having), node.Span());
  std::vector<VelkorExpressionPtr> keys;
  keys.reserve(byProjections.size());
  // The keys must be collected before byProjections is moved into the operation. For by columns a,
  // aliased x, and b, the keys are a and b, while the projections keep x; both lists point at the
  // same expression objects.
  for (const ProjectionPtr& projection : byProjections) keys.push_back(projection->Expression());
  // The keys and the projections they were written as, aliases included.
  return std::make_shared<const GroupOperation>(NodeList<VelkorExpression>(std::move(keys)), std::move(aggregateList),
                                                std::move(having), std::move(byProjections), node.Span());
}

// Serves select lists, by clauses and aggregates. The result is never null: a missing expression
// is replaced by what MissingMappedExpression returns, which lets MapGroup call Expression() on
// each projection without a test.
ProjectionPtr MapProjection(Context& context, const Node& node) {
  VelkorExpressionPtr expression;
  // An aggregation is mapped as a whole, because the node is itself the expression. Other
  // projections hold theirs in a field.
  if (node.Type() == "aggregation_expr") {
    expression = MapExpression(context, node);
  } else if (const OptionalNode child = node.ChildByFieldName("expression")) {
    expression = MapExpression(context, *child);
  } else {
    expression = MissingMappedExpression(context, node, "projection expression field");
  }
  std::optional<std::string> alias = ProjectionAliasOrDiagnostic(context, node);
  return std::make_shared<const Projection>(std::move(expression), std::move(alias), node.Span());
}

std::optional<std::string> ProjectionAliasOrDiagnostic(Context& context, const Node& node) {
  const OptionalNode alias = node.ChildByFieldName("alias");
  const std::string_view type = node.Type();
  if (!alias) {
    // An aggregation must have an alias, whereas a plain projection may go without; only the first
    // case is reported.
    if (type == "aggregation_expr")
      context.ParseError("Expected Tree-sitter alias field for " + std::string(type) + " while mapping the semantic AST.",
                         node.Span());
    return std::nullopt;
  }
  const std::string_view aliasType = alias->Type();
  if (aliasType != "identifier") {
    // The span is that of the alias, not of the projection, so the message points at the wrong
    // token. The projection survives without an alias.
    context.ParseError("Expected Tree-sitter identifier alias field for " + std::string(type) +
                           " while mapping the semantic AST; got '" + std::string(aliasType) + "'.",
                       alias->Span());
    return std::nullopt;
  }
  std::string text = Trimmed(alias->Text());
  if (text.empty()) return std::nullopt;
  return text;
}

// ---------------------------------------------------------------------------
// Joins, set operations and apply
// ---------------------------------------------------------------------------

SetOperationPtr MapSet(Context& context, const std::string& operatorText, const Node& node) {
  // The label is put together from the operator, for instance "UNION ALL query", so a diagnostic
  // tells which set operation lacks its query.
  QueryExpressionPtr query = MapQueryFieldOrEmpty(context, node, "query", operatorText + " query");
  return std::make_shared<const SetOperation>(operatorText, std::move(query), node.Span());
}

// Maps the join family from a single node type. The method name settles the kind, and the source
// is stored twice: as the complete query and as a name picked out of it for simple sources. Null
// means the join was reported and must be left out.
JoinOperationPtr MapJoin(Context& context, const Node& node) {
  const std::optional<std::string> name = StepMethodNameOrDiagnostic(context, node, "join step");
  if (!name) return nullptr;
  // Has to precede the choice of kind: asofJoin matches none of the names tested there and would
  // otherwise turn into an INNER join.
  if (IsKnownUnsupportedQueryStep(name)) {
    ReportOtherDialect(context, node, *name);
    return nullptr;
  }
  // Rejected here because the fallback below would otherwise accept the predicate and store it
  // with kind CROSS.
  if (*name == "crossJoin" && node.ChildByFieldName("predicate")) {
    context.Unsupported(
        "'.crossJoin(... on ...)' uses a predicate-bearing cross join form that is not supported by ClickHouse; use "
        "'.crossJoin(source)' and move predicates to '.where(...)'.",
        node);
    return nullptr;
  }
  // INNER is the default for names not listed, so a plain join needs no branch of its own.
  std::string kind = "INNER";
  if (*name == "leftJoin")
    kind = "LEFT";
  else if (*name == "rightJoin")
    kind = "RIGHT";
  else if (*name == "fullJoin")
    kind = "FULL";
  else if (*name == "crossJoin")
    kind = "CROSS";
  const OptionalNode queryNode = node.ChildByFieldName("query");
  QueryExpressionPtr query = queryNode ? MapQuery(context, *queryNode) : nullptr;
  // Remains empty for a source that isn't a table, module or table function, such as a subquery,
  // and also when there is no query. The flag separates a module's full name from a table name.
  std::string sourceName;
  bool isModuleSource = false;
  if (query) {
    const QuerySourcePtr& source = query->Source();
    if (const auto* table = source->As<TableSource>()) {
      sourceName = table->Name();
    } else if (const auto* module = source->As<ModuleSource>()) {
      sourceName = module->FullName();
      isModuleSource = true;
    } else if (const auto* function = source->As<TableFunctionSource>()) {
      sourceName = function->Name();
    }
  }
  // Must run before the query is moved into the operation on return.
  std::optional<std::string> alias = LastAlias(query);
  const OptionalNode predicate = node.ChildByFieldName("predicate");
  // A join without a predicate, crossJoin included, gets the literal TRUE, so the condition is an
  // expression in either case. The literal takes the span of the join step.
  VelkorExpressionPtr on = predicate ? MapExpression(context, *predicate)
                                     : std::make_shared<const LiteralExpression>("TRUE", LiteralKind::Boolean,
                                                                                 node.Span());
  return std::make_shared<const JoinOperation>(std::move(kind), std::move(sourceName), std::move(on),
                                               std::move(alias), isModuleSource, std::move(query), node.Span());
}

// Supports crossApply over three kinds of source, each with an operation class of its own. Other
// method names yield null, with a report if another dialect owns them, as with outerApply.
QueryOperationPtr MapApply(Context& context, const Node& node) {
  const std::optional<std::string> name = StepMethodNameOrDiagnostic(context, node, "apply step");
  if (!name) return nullptr;
  if (*name != "crossApply") {
    if (IsKnownUnsupportedQueryStep(name)) ReportOtherDialect(context, node, *name);
    return nullptr;
  }
  const OptionalNode queryNode = node.ChildByFieldName("query");
  const QueryExpressionPtr query = queryNode ? MapQuery(context, *queryNode) : nullptr;
  if (query) {
    // The alias steps on the applied query name its rows. When there are none the default depends
    // on the source: empty for a JSON table, "rf" for rows from, and the subquery's own alias for
    // a subquery.
    const std::optional<std::string> alias = LastAlias(query);
    if (JsonTableSourcePtr json = NodeAs<JsonTableSource>(query->Source()))
      return std::make_shared<const CrossApplyOperation>(std::move(json), alias.value_or(""), node.Span());
    if (RowsFromWithOrdinalitySourcePtr rows = NodeAs<RowsFromWithOrdinalitySource>(query->Source()))
      return std::make_shared<const CrossApplyRowsFromOperation>(std::move(rows), alias.value_or("rf"), node.Span());
    // The inner query is passed on, not the outer one that wraps it as a source.
    if (const auto* subquery = query->Source()->As<SubquerySource>())
      return std::make_shared<const CrossApplySubqueryOperation>(subquery->Query(),
                                                                 alias.value_or(subquery->Alias()), node.Span());
  }
  // Reached when the query field is absent or its source is none of the three kinds. A JSON table
  // built from fixed literals fills the source, so the step keeps its place in the query.
  // SourceSpan::None marks those parts as having no position in the text.
  VelkorExpressionPtr missing = MissingRequiredExpression(context, node, "crossApply jsonTable source");
  auto placeholder = std::make_shared<const JsonTableSource>(
      std::move(missing), std::make_shared<const LiteralExpression>("'$'", LiteralKind::String, SourceSpan::None), "",
      "TEXT", std::make_shared<const LiteralExpression>("'$'", LiteralKind::String, SourceSpan::None),
      SourceSpan::None);
  return std::make_shared<const CrossApplyOperation>(std::move(placeholder), "", node.Span());
}

// ---------------------------------------------------------------------------
// Data-changing steps
// ---------------------------------------------------------------------------

UpdateOperationPtr MapUpdate(Context& context, const Node& node) {
  std::string target = context.IdentifierFieldTextOrDiagnostic(node, "target", "update target");
  NodeList<Assignment> assignments = MapAssignmentList(context, node.ChildByFieldName("assignments"));
  const OptionalNode predicate = node.ChildByFieldName("predicate");
  // Null means the update was written without a predicate. Unlike in mergeInto, that isn't treated
  // as missing here.
  VelkorExpressionPtr mapped = predicate ? MapExpression(context, *predicate) : nullptr;
  return std::make_shared<const UpdateOperation>(std::move(target), std::move(assignments), std::move(mapped),
                                                 node.Span());
}

// Each clause is looked up first and its inner field only if the clause exists, so an absent
// clause passes as nullopt to the list helpers and ends as an empty list. The conflict predicate
// is the exception: it goes to MissingRequiredExpression when either the clause or its predicate
// is absent.
MergeIntoOperationPtr MapMerge(Context& context, const Node& node) {
  std::string target = context.IdentifierFieldTextOrDiagnostic(node, "target", "mergeInto target");
  const OptionalNode on = node.ChildByFieldName("on_clause");
  const OptionalNode matched = node.ChildByFieldName("matched_update_clause");
  const OptionalNode notMatched = node.ChildByFieldName("not_matched_insert_clause");
  const OptionalNode predicate = on ? on->ChildByFieldName("predicate") : std::nullopt;
  const OptionalNode assignments = matched ? matched->ChildByFieldName("assignments") : std::nullopt;
  const OptionalNode columns = notMatched ? notMatched->ChildByFieldName("columns") : std::nullopt;
  VelkorExpressionPtr condition = predicate
                                      ? MapExpression(context, *predicate)
                                      : MissingRequiredExpression(context, node, "mergeInto conflict predicate");
  NodeList<Assignment> matchedAssignments = MapAssignmentList(context, assignments);
  return std::make_shared<const MergeIntoOperation>(std::move(target), std::move(condition),
                                                    std::move(matchedAssignments), IdentifierTexts(columns),
                                                    node.Span());
}

ReturningWithOperationPtr MapReturningWith(Context& context, const Node& node) {
  // The projections are mapped ahead of the two aliases, so their diagnostics come first, even
  // though the operation takes the aliases first.
  NodeList<Projection> projections = MapProjectionList(context, node.ChildByFieldName("projections"));
  std::string oldAlias = context.IdentifierFieldTextOrDiagnostic(node, "old_alias", "returningWith old alias");
  std::string newAlias = context.IdentifierFieldTextOrDiagnostic(node, "new_alias", "returningWith new alias");
  return std::make_shared<const ReturningWithOperation>(std::move(oldAlias), std::move(newAlias),
                                                        std::move(projections), node.Span());
}

// An assignment has the shape of a projection, with the column to set in the alias field. A value
// 5 with the alias qty becomes an assignment of 5 to qty. Here the alias is required, while for a
// plain projection it is optional.
AssignmentPtr MapAssignment(Context& context, const Node& node) {
  const OptionalNode expression = node.ChildByFieldName("expression");
  VelkorExpressionPtr value = expression ? MapExpression(context, *expression)
                                         : MissingMappedExpression(context, node, "assignment expression field");
  std::string target = context.IdentifierFieldTextOrDiagnostic(node, "alias", "assignment target");
  return std::make_shared<const Assignment>(std::move(value), std::move(target), node.Span());
}

// ---------------------------------------------------------------------------
// ClickHouse-only steps and sticky method invocations
// ---------------------------------------------------------------------------

namespace {

// ClickHouse steps share the operation class of sticky methods and are told apart by name. They
// take no query arguments, so that list is empty.
ExtensionMethodOperationPtr MakeExtensionStep(std::string name, std::vector<VelkorExpressionPtr> arguments,
                                              const SourceSpan& span) {
  return std::make_shared<const ExtensionMethodOperation>(std::move(name), NodeList<QueryExpression>{},
                                                          NodeList<VelkorExpression>(std::move(arguments)), span);
}

// Returns the first match in child order. The child list is a temporary that ends with the loop,
// so the node is moved out of it instead of being returned by reference.
OptionalNode FirstNamedChildOfType(const Node& node, std::string_view type) {
  for (Node& child : node.NamedChildren())
    if (child.Type() == type) return std::move(child);
  return std::nullopt;
}

}  // namespace

// Takes the first direct expression and ignores any further ones. Without one, the step is still
// created, with an empty argument list.
ExtensionMethodOperationPtr MapClickHouseUnaryStep(Context& context, const Node& node, const std::string& stepName) {
  std::vector<VelkorExpressionPtr> arguments;
  const std::vector<Node> expressions = DirectScalarExpressions(node);
  if (!expressions.empty()) arguments.push_back(MapExpression(context, expressions.front()));
  return MakeExtensionStep(stepName, std::move(arguments), node.Span());
}

ExtensionMethodOperationPtr MapClickHouseArrayJoin(Context& context, const Node& node) {
  // The name comes from the method field, since the node type has no row in kStepNames. It is kept
  // as written, so variants of the method that share this node type stay distinct.
  std::optional<std::string> name = StepMethodNameOrDiagnostic(context, node, "array join step");
  if (!name) return nullptr;
  const OptionalNode expression = node.ChildByFieldName("expression");
  VelkorExpressionPtr mapped = expression ? MapExpression(context, *expression)
                                          : MissingMappedExpression(context, node, "arrayJoin expression");
  // An extension step holds plain expressions, with no room for an alias, so the alias travels as
  // the right side of a "->" expression. An array tags with the alias t becomes tags -> t as one
  // argument.
  if (const OptionalNode alias = node.ChildByFieldName("alias")) {
    auto aliasExpression = std::make_shared<const IdentifierExpression>(Trimmed(alias->Text()), alias->Span());
    mapped = std::make_shared<const BinaryExpression>(std::move(mapped), "->", std::move(aliasExpression), node.Span());
  }
  return MakeExtensionStep(std::move(*name), {std::move(mapped)}, node.Span());
}

// Flattens the step into one argument list: the expressions directly under the node first, then
// those of the nested list. A count of 2 with the columns a and b gives 2, a, b, so later code has
// to rely on position.
ExtensionMethodOperationPtr MapClickHouseLimitBy(Context& context, const Node& node) {
  std::vector<VelkorExpressionPtr> arguments;
  for (const Node& expression : DirectScalarExpressions(node)) arguments.push_back(MapExpression(context, expression));
  for (const Node& child : node.NamedChildren()) {
    // The direct expressions were already taken by the loop above; this pass adds just the nested
    // lists, so nothing is added twice.
    if (child.Type() != "scalar_expr_list") continue;
    for (const Node& expression : ScalarExpressions(child)) arguments.push_back(MapExpression(context, expression));
  }
  return MakeExtensionStep("limitBy", std::move(arguments), node.Span());
}

// Each assignment becomes one argument, in source order. Children of other types are skipped
// without a report.
ExtensionMethodOperationPtr MapClickHouseSettings(Context& context, const Node& node) {
  std::vector<VelkorExpressionPtr> arguments;
  for (const Node& child : node.NamedChildren())
    if (child.Type() == "settings_assignment") arguments.push_back(MapClickHouseSettingAssignment(context, child));
  return MakeExtensionStep("settings", std::move(arguments), node.Span());
}

// Encodes name and value as a "==" expression so that a setting fits in an argument list.
// max_threads with the value 8 becomes max_threads == 8. It stands for an assignment here, not a
// comparison.
BinaryExpressionPtr MapClickHouseSettingAssignment(Context& context, const Node& node) {
  const OptionalNode identifier = FirstNamedChildOfType(node, "identifier");
  // The name is a child of type identifier and the value one of type scalar_expr, so the two
  // lookups can't pick the same node.
  const std::vector<Node> values = DirectScalarExpressions(node);
  VelkorExpressionPtr left =
      identifier ? std::static_pointer_cast<const VelkorExpression>(
                       std::make_shared<const IdentifierExpression>(Trimmed(identifier->Text()), identifier->Span()))
                 : MissingMappedExpression(context, node, "settings assignment name");
  VelkorExpressionPtr right = !values.empty() ? MapExpression(context, values.front())
                                              : MissingMappedExpression(context, node, "settings assignment value");
  return std::make_shared<const BinaryExpression>(std::move(left), "==", std::move(right), node.Span());
}

ExtensionMethodOperationPtr MapClickHouseFormat(Context& context, const Node& node) {
  (void)context;
  std::vector<VelkorExpressionPtr> arguments;
  // The format name is carried as an identifier expression, not as a string literal. Without an
  // identifier the step has no arguments.
  if (const OptionalNode identifier = FirstNamedChildOfType(node, "identifier"))
    arguments.push_back(std::make_shared<const IdentifierExpression>(Trimmed(identifier->Text()), identifier->Span()));
  return MakeExtensionStep("format", std::move(arguments), node.Span());
}

// Handles method calls that have no node type of their own. After the names that can't be accepted
// are ruled out, the call is kept under its written name with its query and scalar arguments in
// separate lists, and no check that the method exists.
ExtensionMethodOperationPtr MapStickyMethod(Context& context, const Node& node) {
  std::optional<std::string> name = StepMethodNameOrDiagnostic(context, node, "sticky method");
  if (!name) return nullptr;
  // Aliases have their own node type, mapped in MapQueryStep. Accepting one here would store it as
  // an extension method, where LastAlias couldn't find it.
  if (*name == "as") {
    context.ParseError("Expected Tree-sitter alias_step for '.as(alias)' while mapping the semantic AST.", node.Span());
    return nullptr;
  }
  if (IsKnownUnsupportedQueryStep(name)) {
    ReportOtherDialect(context, node, *name);
    return nullptr;
  }
  std::vector<QueryExpressionPtr> queries;
  if (const OptionalNode queryArguments = node.ChildByFieldName("query_arguments"))
    for (const Node& query : queryArguments->ChildrenByFieldName("query")) queries.push_back(MapQuery(context, query));
  OptionalNode list;
  // The test is on the mapped queries, not on the field: a query_arguments node that holds no
  // query counts as none. With queries, the scalar arguments are those in post_arguments. Without
  // them, arguments is read first and post_arguments serves as the fallback.
  if (!queries.empty()) {
    list = node.ChildByFieldName("post_arguments");
  } else {
    list = node.ChildByFieldName("arguments");
    if (!list) list = node.ChildByFieldName("post_arguments");
  }
  return std::make_shared<const ExtensionMethodOperation>(std::move(*name),
                                                          NodeList<QueryExpression>(std::move(queries)),
                                                          MapExpressionList(context, list), node.Span());
}

// Looks at immediate named children only. Expressions inside a scalar_expr_list are not returned,
// and MapClickHouseLimitBy depends on that to read the list separately.
std::vector<Node> DirectScalarExpressions(const Node& node) {
  std::vector<Node> expressions;
  for (Node& child : node.NamedChildren())
    if (child.Type() == "scalar_expr") expressions.push_back(std::move(child));
  return expressions;
}

}  // namespace velkor::mapping
