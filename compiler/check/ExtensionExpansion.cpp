// Extension method calls in a pipeline are replaced, on the syntax tree, by
// the body of the method each call selects: table parameters become bindings
// of the call's query arguments, scalar parameters are replaced by the call's
// scalar arguments, and the body starts from the receiver (`self`, the
// pipeline so far as a subquery) or from one of the query arguments.
// Recursion is cut by the keys of the expansions in progress.
#include <algorithm>

#include "clickhouse/schema/ClickHouseTypes.h"
#include "compiler/check/ColumnNameInference.h"
#include "compiler/check/ExtensionExpander.h"
#include "compiler/check/ExtensionExpressionRewriter.h"
#include "compiler/lower/ClickHouseLowerer.h"
#include "support/ResourceLimitOperation.h"
#include "syntax/DiagnosticCodes.h"

namespace velkor {

namespace {

// Replaces identifiers that name a scalar parameter by the call's argument. With `n` mapped to
// `10`, `x > n` becomes `x > 10`. Subtrees without a match come back as the same pointer, which
// callers compare to see whether anything changed. Null gives null, and below
// kMaxExtensionRewriteDepth the expression is returned as it stands, so the recursion is bounded.
VelkorExpressionPtr Substitute(const VelkorExpressionPtr& expression, const ExtensionExpander::ScalarArgumentMap& map,
                               int depth) {
  if (!expression || depth > kMaxExtensionRewriteDepth) return expression;
  if (const auto* identifier = expression->As<IdentifierExpression>()) {
    const auto found = map.find(identifier->Name());
    // The argument is inserted without being substituted in turn, so the replacement is
    // simultaneous: with `a` mapped to `b` and `b` mapped to `1`, an `a` in the body becomes `b`,
    // not `1`. The lookup ignores case, as the map's comparer does.
    return found == map.end() ? expression : found->second;
  }
  if (const auto* lambda = expression->As<LambdaExpression>()) {
    // The lambda's own parameters hide scalar parameters of the same name.
    ExtensionExpander::ScalarArgumentMap reduced = map;
    // Erasing from a copy keeps the caller's map whole for the expressions beside the lambda. With
    // `n` mapped to `10` and `k` to `2`, the body of `n -> n + k` becomes `n + 2`.
    for (const std::string& parameter : lambda->Parameters().OrEmpty()) reduced.erase(parameter);
    auto body = Substitute(lambda->Body(), reduced, depth + 1);
    return body == lambda->Body() ? expression : lambda->WithBody(std::move(body));
  }
  // Other node kinds only pass the map on to their direct children. The depth grows by one per
  // level here and in the lambda case, so the limit counts nesting, not the number of nodes.
  return RebuildExpressionChildren(
      expression, [&](const VelkorExpressionPtr& child) { return Substitute(child, map, depth + 1); });
}

// Builds a new list even when no projection mentions a parameter; order and length are kept, and a
// null projection stays null.
NodeList<Projection> SubstituteProjections(const NodeList<Projection>& projections,
                                           const ExtensionExpander::ScalarArgumentMap& map) {
  std::vector<ProjectionPtr> result;
  for (const ProjectionPtr& projection : projections.OrEmpty())
    result.push_back(ExtensionExpander::SubstituteExtensionArguments(projection, map));
  return NodeList<Projection>(std::move(result));
}

NodeList<VelkorExpression> SubstituteExpressions(const NodeList<VelkorExpression>& expressions,
                                                 const ExtensionExpander::ScalarArgumentMap& map) {
  std::vector<VelkorExpressionPtr> result;
  for (const VelkorExpressionPtr& expression : expressions.OrEmpty())
    result.push_back(ExtensionExpander::SubstituteExtensionArguments(expression, map));
  return NodeList<VelkorExpression>(std::move(result));
}

// Only the assigned value is substituted. The rest of the assignment is kept, so a target that
// shares its name with a scalar parameter is not renamed.
NodeList<Assignment> SubstituteAssignments(const NodeList<Assignment>& assignments,
                                           const ExtensionExpander::ScalarArgumentMap& map) {
  std::vector<AssignmentPtr> result;
  for (const AssignmentPtr& assignment : assignments.OrEmpty())
    result.push_back(assignment->WithValue(ExtensionExpander::SubstituteExtensionArguments(assignment->Value(), map)));
  return NodeList<Assignment>(std::move(result));
}

}  // namespace

ExtensionExpander::ExtensionExpander(ClickHouseLowerer& lowerer, DocumentDeclarations& declarations,
                                     DiagnosticBag& diagnostics, ReportedOnceSet& reportedExtensionIssues,
                                     BindingScope& bindingsInScope,
                                     const ClickHouseExpressionRenderer& renderer)
    : lowerer_(lowerer),
      declarations_(declarations),
      diagnostics_(diagnostics),
      reportedExtensionIssues_(reportedExtensionIssues),
      bindingsInScope_(bindingsInScope),
      renderer_(renderer) {}

// --- Substitution -------------------------------------------------------------------------

VelkorExpressionPtr ExtensionExpander::SubstituteExtensionArguments(const VelkorExpressionPtr& expression,
                                                                    const ScalarArgumentMap& map) {
  return Substitute(expression, map, 0);
}

// Swaps the projection's expression alone; whatever else the projection carries goes through
// WithExpression unchanged.
ProjectionPtr ExtensionExpander::SubstituteExtensionArguments(const ProjectionPtr& projection,
                                                              const ScalarArgumentMap& map) {
  if (!projection) return projection;
  return projection->WithExpression(SubstituteExtensionArguments(projection->Expression(), map));
}

// Builds a new query node around the substituted steps and bindings rather than editing the given
// one. The method's declared body therefore stays intact and can serve the next call with other
// arguments.
QueryExpressionPtr ExtensionExpander::SubstituteExtensionArguments(const QueryExpressionPtr& query,
                                                                   const ScalarArgumentMap& map) {
  if (!query) return query;
  std::vector<QueryOperationPtr> operations;
  for (const QueryOperationPtr& operation : query->Operations().OrEmpty())
    operations.push_back(SubstituteExtensionArguments(operation, map));
  // Absent bindings stay absent instead of turning into an empty list; when present, each
  // binding's query is substituted with the same map and the order is kept.
  std::optional<NodeList<QueryBinding>> bindings;
  if (query->Bindings()) {
    std::vector<QueryBindingPtr> list;
    for (const QueryBindingPtr& binding : *query->Bindings())
      list.push_back(binding->WithQuery(SubstituteExtensionArguments(binding->Query(), map)));
    bindings = NodeList<QueryBinding>(std::move(list));
  }
  return MakeNode<QueryExpression>(query->Source(), NodeList<QueryOperation>(std::move(operations)),
                                   std::move(bindings), query->Span());
}

// Dispatches on the step's type and substitutes in the expressions that type holds. Steps of a
// type not listed are returned as the same pointer, so a new kind of step that carries expressions
// needs a branch here, or parameters in it stay as bare names.
QueryOperationPtr ExtensionExpander::SubstituteExtensionArguments(const QueryOperationPtr& operation,
                                                                  const ScalarArgumentMap& map) {
  if (!operation) return operation;
  const QueryOperation& step = *operation;
  // Null goes in and null comes out, so optional parts such as a group's `having` or an update's
  // predicate need no test of their own below.
  const auto sub = [&](const VelkorExpressionPtr& e) { return SubstituteExtensionArguments(e, map); };
  if (const auto* where = step.As<WhereOperation>()) return where->WithPredicate(sub(where->Predicate()));
  if (const auto* qualify = step.As<QualifyOperation>()) return qualify->WithPredicate(sub(qualify->Predicate()));
  if (const auto* select = step.As<SelectOperation>())
    return select->WithProjections(SubstituteProjections(select->Projections(), map));
  if (const auto* add = step.As<AddColumnOperation>())
    return add->WithProjections(SubstituteProjections(add->Projections(), map));
  if (const auto* returning = step.As<ReturningOperation>())
    return returning->WithProjections(SubstituteProjections(returning->Projections(), map));
  if (const auto* returningWith = step.As<ReturningWithOperation>())
    return returningWith->WithProjections(SubstituteProjections(returningWith->Projections(), map));
  if (const auto* distinctOn = step.As<DistinctOnOperation>())
    return distinctOn->WithExpressions(SubstituteExpressions(distinctOn->Expressions(), map));
  if (const auto* orderBy = step.As<OrderByOperation>()) {
    std::vector<OrderingPtr> orderings;
    for (const OrderingPtr& ordering : orderBy->Orderings().OrEmpty())
      orderings.push_back(ordering->WithExpression(sub(ordering->Expression())));
    return orderBy->WithOrderings(NodeList<Ordering>(std::move(orderings)));
  }
  // A set step holds a whole query, so this goes back to the query overload, which comes here
  // again for the steps inside.
  if (const auto* set = step.As<SetOperation>()) return set->WithQuery(SubstituteExtensionArguments(set->Query(), map));
  if (const auto* join = step.As<JoinOperation>()) return join->WithOn(sub(join->On()));
  // Several parts change at once, so the node is built anew. The span is passed along so that
  // later messages still point at the step in the method's body.
  if (const auto* group = step.As<GroupOperation>())
    return MakeNode<GroupOperation>(SubstituteExpressions(group->By(), map),
                                    SubstituteProjections(group->Aggregates(), map), sub(group->Having()),
                                    SubstituteProjections(group->ByProjections(), map), group->Span());
  if (const auto* typedGroup = step.As<TypedGroupOperation>())
    return MakeNode<TypedGroupOperation>(typedGroup->TypeExpression(),
                                         SubstituteProjections(typedGroup->Aggregates(), map),
                                         sub(typedGroup->Having()), typedGroup->Span());
  if (const auto* update = step.As<UpdateOperation>())
    return MakeNode<UpdateOperation>(update->TargetName(), SubstituteAssignments(update->Assignments(), map),
                                     sub(update->Predicate()), update->Span());
  // The target name and the insert columns are carried over as they are; the condition and the
  // matched assignments' values take the arguments.
  if (const auto* merge = step.As<MergeIntoOperation>())
    return MakeNode<MergeIntoOperation>(merge->TargetName(), sub(merge->On()),
                                        SubstituteAssignments(merge->MatchedAssignments(), map), merge->InsertColumns(),
                                        merge->Span());
  // Lets a method hand its own parameter on to another method: in a body with `.top(n)` and `n`
  // mapped to `10`, the inner call reads `.top(10)` before it is expanded and its argument typed.
  if (const auto* call = step.As<ExtensionMethodOperation>())
    return call->WithArguments(SubstituteExpressions(call->Arguments(), map));
  return operation;
}

// --- Expansion ------------------------------------------------------------------------------

bool ExtensionExpander::IsClickHouseNativeQueryStep(const std::string* name) {
  if (!name) return false;
  static constexpr std::string_view kSteps[] = {"arrayJoin", "leftArrayJoin", "prewhere", "settings",
                                                "limitBy",   "format",        "sample"};
  return std::find(std::begin(kSteps), std::end(kSteps), *name) != std::end(kSteps);
}

// Builds the key that marks an expansion in progress from the receiver type, the name and both
// parameter type lists, so overloads get different keys. A method `top` on a receiver rendered as
// `T`, with a table parameter rendered as `U` and scalars `Int32` and `String`, gives
// `extensionMethod.T.top.(U)(Int32,String)`. Parameter names play no part.
std::string ExtensionExpander::ExtensionMethodKey(const RegisteredExtensionMethod& registration) {
  const ExtensionMethodDeclaration& method = *registration.Method;
  std::string key = "extensionMethod." + TableTypeExpressionRenderer::Render(registration.ReceiverType) + "." +
                    method.Name() + ".(";
  bool first = true;
  for (const auto& parameter : method.TableParameters().OrEmpty()) {
    key += (first ? "" : ",") + TableTypeExpressionRenderer::Render(parameter->Type());
    first = false;
  }
  key += ")(";
  first = true;
  for (const auto& parameter : method.Parameters().OrEmpty()) {
    key += (first ? "" : ",") + parameter->TypeName();
    first = false;
  }
  return key + ")";
}

// Walks nested queries with an explicit list of pending ones instead of recursion, so deep nesting
// does not use up the call stack. It stops at the first call that needs replacing. Source
// subqueries, bindings and set operands are visited.
bool ExtensionExpander::NeedsExtensionExpansion(const QueryExpression& query) {
  std::vector<const QueryExpression*> pending{&query};
  std::uint32_t visited = 0;
  while (!pending.empty()) {
    // Passes a checkpoint at the 1024th query visited and at each multiple after it, which keeps
    // the cost low for ordinary queries.
    if (++visited % 1024 == 0) ResourceLimitOperation::Checkpoint();
    const QueryExpression& current = *pending.back();
    pending.pop_back();
    if (const auto* subquery = current.Source() ? current.Source()->As<SubquerySource>() : nullptr)
      if (subquery->Query()) pending.push_back(subquery->Query().get());
    if (current.Bindings())
      for (const QueryBindingPtr& binding : *current.Bindings())
        if (binding->Query()) pending.push_back(binding->Query().get());
    for (const QueryOperationPtr& operation : current.Operations().OrEmpty()) {
      if (const auto* call = operation->As<ExtensionMethodOperation>(); call && !IsClickHouseNativeQueryStep(&call->Name()))
        return true;
      if (const auto* set = operation->As<SetOperation>(); set && set->Query()) pending.push_back(set->Query().get());
    }
  }
  return false;
}

// Entry point for a whole query. When there is nothing to expand, the caller gets its own pointer
// back and the scope is not touched.
QueryExpressionPtr ExtensionExpander::ExpandCompileTimeOperations(const QueryExpressionPtr& query) {
  if (!query || !NeedsExtensionExpansion(*query)) return query;
  // Must come before the scope is widened, because it holds the state to return to. Locals are
  // destroyed in reverse order, so the handle below goes first and the saved bindings are put back
  // last.
  const BindingScope::Saved saved(bindingsInScope_);
  // A method's receiver may start from one of the query's own bindings.
  const std::shared_ptr<void> scope = lowerer_.ScopeQueryBindings(*query);
  return ExpandExtensionMethods(*query);
}

// Only set steps hold a query to expand here. Null operations, other steps and a set without a
// query come back unchanged.
QueryOperationPtr ExtensionExpander::ExpandNestedOperation(const QueryOperationPtr& operation) {
  if (const auto* set = operation ? operation->As<SetOperation>() : nullptr)
    if (set->Query()) return set->WithQuery(ExpandExtensionMethods(*set->Query()));
  return operation;
}

// Rebuilds a query from the inside out: first its source subquery, then its bindings, then its
// steps from left to right. `source`, `bindings` and `operations` together are the pipeline so
// far; an extension call reads them as its receiver and, on success, replaces all three, so the
// next step continues from the expanded form.
QueryExpressionPtr ExtensionExpander::ExpandExtensionMethods(const QueryExpression& query) {
  QuerySourcePtr source = query.Source();
  if (const auto* subquery = source ? source->As<SubquerySource>() : nullptr)
    if (subquery->Query()) source = subquery->WithQuery(ExpandExtensionMethods(*subquery->Query()));
  std::optional<NodeList<QueryBinding>> bindings;
  if (query.Bindings()) {
    std::vector<QueryBindingPtr> list;
    for (const QueryBindingPtr& binding : *query.Bindings())
      list.push_back(binding->Query() ? binding->WithQuery(ExpandExtensionMethods(*binding->Query())) : binding);
    bindings = NodeList<QueryBinding>(std::move(list));
  }
  std::vector<QueryOperationPtr> operations;
  for (const QueryOperationPtr& operation : query.Operations().OrEmpty()) {
    const auto* call = operation->As<ExtensionMethodOperation>();
    if (!call) {
      operations.push_back(ExpandNestedOperation(operation));
      continue;
    }
    const std::size_t queryCount = call->QueryArguments().OrEmpty().size();
    const std::size_t scalarCount = call->Arguments().OrEmpty().size();
    // Tested before the registry is consulted, so a declared method named `qualify` is not reached
    // from here. With anything but one scalar and no query argument an error is added and the step
    // is left out of the result.
    if (call->Name() == "qualify") {
      if (queryCount == 0 && scalarCount == 1)
        operations.push_back(
            MakeNode<QualifyOperation>(SubstituteExtensionArguments(call->Arguments().OrEmpty()[0], {}), call->Span()));
      else
        diagnostics_.AddError(codes::kClickHouseUnsupportedFeature,
                              "ClickHouse native method '.qualify' expects 1 scalar argument, but received " +
                                  std::to_string(scalarCount) + " scalar and " + std::to_string(queryCount) +
                                  " query argument(s).",
                              call->Span());
      continue;
    }
    // Native steps stay call nodes in the pipeline, with their query arguments as written. The
    // empty map replaces nothing.
    if (IsClickHouseNativeQueryStep(&call->Name())) {
      operations.push_back(MakeNode<ExtensionMethodOperation>(
          call->Name(), call->QueryArguments(), SubstituteExpressions(call->Arguments(), {}), call->Span()));
      continue;
    }
    // The result is not needed: on failure the three references are unchanged, so the call is
    // dropped and the following steps apply to the pipeline as it was before it.
    ExpandExtensionCall(*call, query, source, operations, bindings);
  }
  return MakeNode<QueryExpression>(source, NodeList<QueryOperation>(std::move(operations)), std::move(bindings),
                                   query.Span());
}

// Selects the one method that fits the call, substitutes its arguments, expands the resulting body
// and stores it over the caller's pipeline. `source`, `operations` and `bindings` are written only
// at the end, after the last failing return, so a false result leaves them as they were.
bool ExtensionExpander::ExpandExtensionCall(const ExtensionMethodOperation& call, const QueryExpression& input,
                                            QuerySourcePtr& source, std::vector<QueryOperationPtr>& operations,
                                            std::optional<NodeList<QueryBinding>>& bindings) {
  ResourceLimitOperation::Checkpoint();
  const std::string& name = call.Name();
  const std::vector<RegisteredExtensionMethod>* candidates = declarations_.ExtensionMethods().Find(name);
  if (!candidates) {
    diagnostics_.AddError(codes::kClickHouseUnsupportedFeature, "Unknown extension method '." + name + "'.",
                          call.Span());
    return false;
  }
  // Freezes the pipeline so far as a query of its own. The operations are copied, not moved,
  // because the caller still needs them if the call fails. Earlier calls are already expanded in
  // it, so in `.m().m()` the second receiver holds the first one's body, and its key has been
  // released by then.
  const auto receiver = MakeNode<QueryExpression>(source, NodeList<QueryOperation>(operations), bindings, input.Span());
  const ClickHouseColumnList receiverColumns = lowerer_.InferQueryColumns(*receiver);
  const QueryContextPtr receiverContext = lowerer_.ResolveContext(*receiver);
  const auto& queryArguments = call.QueryArguments().OrEmpty();
  const auto& scalarArguments = call.Arguments().OrEmpty();
  std::vector<ClickHouseColumnList> argumentColumns;
  // A null argument adds an empty column list rather than being skipped, so that index i matches
  // table parameter i in the checks below.
  for (const QueryExpressionPtr& argument : queryArguments)
    argumentColumns.push_back(argument ? lowerer_.InferQueryColumns(*argument) : ClickHouseColumnList());

  std::vector<const RegisteredExtensionMethod*> applicable;
  for (const RegisteredExtensionMethod& candidate : *candidates) {
    const ExtensionMethodDeclaration& method = *candidate.Method;
    const auto& tableParameters = method.TableParameters().OrEmpty();
    const auto& scalarParameters = method.Parameters().OrEmpty();
    // Counts come first: a call with one query and two scalar arguments only considers methods
    // with one table and two scalar parameters. The loops below also index the argument lists by
    // parameter position and rely on this.
    if (tableParameters.size() != queryArguments.size() || scalarParameters.size() != scalarArguments.size()) continue;
    if (!DocumentDeclarations::ExtensionTypedColumnIssues(
             receiverColumns, declarations_.ResolveExtensionTypeColumns(candidate.ReceiverType, call.Span()))
             .empty())
      continue;
    // An empty issue list means the columns satisfy the declared type. `fits` sits in both loop
    // conditions, so checking stops at the first mismatch.
    bool fits = true;
    for (std::size_t i = 0; fits && i < tableParameters.size(); ++i)
      fits = DocumentDeclarations::ExtensionTypedColumnIssues(
                 argumentColumns[i], declarations_.ResolveExtensionTypeColumns(tableParameters[i]->Type(), call.Span()))
                 .empty();
    // Scalar arguments are typed in the receiver's context, since they may refer to its columns,
    // and the test runs from argument type to parameter type, not the other way round.
    for (std::size_t i = 0; fits && i < scalarParameters.size(); ++i)
      fits = ClickHouseTypes::IsAssignable(
          declarations_.InferExtensionScalarType(scalarArguments[i], receiverContext.get()),
          ClickHouseTypes::Parse(scalarParameters[i]->TypeName()));
    if (fits) applicable.push_back(&candidate);
  }
  if (applicable.empty()) {
    diagnostics_.AddError(codes::kTypeCheck,
                          "No applicable extension method '." + name + "' found for receiver '" +
                              DocumentDeclarations::ExtensionColumnContract(receiverColumns) + "' with " +
                              std::to_string(queryArguments.size()) + " table-kind and " +
                              std::to_string(scalarArguments.size()) + " scalar-kind argument(s).",
                          call.Span());
    return false;
  }
  // Candidates are not ranked by how closely they fit: two that both accept the call are an error,
  // listed with their module and receiver type so that the user can tell them apart.
  if (applicable.size() > 1) {
    std::string labels;
    for (const RegisteredExtensionMethod* candidate : applicable)
      labels += (labels.empty() ? "" : ", ") + candidate->OriginModule.value_or("current module") + " " +
                TableTypeExpressionRenderer::Render(candidate->ReceiverType);
    diagnostics_.AddError(codes::kTypeCheck,
                          "Extension method '." + name + "' is ambiguous: " + labels +
                              ". Alias one imported member in its import selection.",
                          call.Span());
    return false;
  }
  const RegisteredExtensionMethod& chosen = *applicable.front();
  const ExtensionMethodDeclaration& method = *chosen.Method;
  const std::string key = ExtensionMethodKey(chosen);
  // The insertion is both test and mark: it fails exactly when the same key is already active, and
  // then the call is dropped instead of being expanded without end.
  if (!activeExtensionExpansions_.insert(key).second) {
    // The call reaches a method whose body is being expanded further out.
    const std::string message = "Recursive sticky-method expansion cycle detected at '" + key + "'.";
    // Also once per place: the same body is expanded again for every call.
    const bool reported =
        std::any_of(diagnostics_.Diagnostics.begin(), diagnostics_.Diagnostics.end(), [&](const VelkorDiagnostic& d) {
          // The first alternative looks for a type-check error that already names this method as
          // recursive, in any letter case; the second for this very message at this very span.
          return d.Code() == codes::kTypeCheck &&
                 ((d.Message().find("extension method '" + method.Name() + "'") != std::string::npos &&
                   text::ToUpperInvariant(d.Message()).find("RECURSIVE") != std::string::npos) ||
                  (d.Message() == message && d.Span() == call.Span()));
        });
    if (!reported) diagnostics_.AddError(codes::kTypeCheck, message, call.Span());
    return false;
  }
  // Releases the key on each way out, including the early returns below and exceptions. It is
  // declared after the insertion succeeded, so a call cut as recursive does not erase the mark of
  // the outer expansion. `key` is declared earlier and so outlives the reference held here.
  struct Leave {
    std::set<std::string, text::IgnoreCaseLess>& active;
    const std::string& key;
    ~Leave() { active.erase(key); }
  } leave{activeExtensionExpansions_, key};

  ScalarArgumentMap map;
  const auto& scalarParameters = method.Parameters().OrEmpty();
  // A repeated parameter name was reported at the declaration; the first wins.
  for (std::size_t i = 0; i < scalarParameters.size(); ++i) map.emplace(scalarParameters[i]->Name(), scalarArguments[i]);
  const QueryExpressionPtr body = SubstituteExtensionArguments(method.Body(), map);
  if (!body) return false;
  std::vector<QueryBindingPtr> parameterBindings;
  const auto& tableParameters = method.TableParameters().OrEmpty();
  // Each query argument becomes a `with` binding under its parameter's name, so the body can go on
  // reading that name as a table.
  for (std::size_t i = 0; i < tableParameters.size(); ++i)
    parameterBindings.push_back(MakeNode<QueryBinding>(tableParameters[i]->Name(), queryArguments[i],
                                                       queryArguments[i] ? queryArguments[i]->Span() : call.Span()));
  QuerySourcePtr newSource;
  // Stays null when the body has no source or starts from something other than a table name; such
  // a body ends in the error below.
  const auto* start = body->Source() ? body->Source()->As<TableSource>() : nullptr;
  if (start && text::EqualsIgnoreCase(start->Name(), "self")) {
    newSource = MakeNode<SubquerySource>(receiver, lowerer_.NextSubqueryAlias(), call.Span());
  } else {
    // Looks for the table parameter the body starts from, ignoring case; the first match wins.
    // With a null `start` the loop does not run and the position stays empty.
    std::optional<std::size_t> position;
    for (std::size_t i = 0; start && !position && i < tableParameters.size(); ++i)
      if (text::EqualsIgnoreCase(tableParameters[i]->Name(), start->Name())) position = i;
    if (!position) {
      std::string names;
      for (const auto& parameter : tableParameters) names += (names.empty() ? "" : ", ") + parameter->Name();
      diagnostics_.AddError(codes::kTypeCheck,
                            "Extension method '." + name +
                                "' must start from 'self' or one of its table-kind parameters (" + names + ").",
                            body->Source() ? body->Source()->Span() : body->Span());
      return false;
    }
    newSource = MakeNode<SubquerySource>(queryArguments[*position], lowerer_.NextSubqueryAlias(), call.Span());
    // The body starts from an argument here, so the receiver is no longer the source and has to be
    // reachable by name: a join in the body can read it as `self`.
    parameterBindings.push_back(MakeNode<QueryBinding>("self", receiver, call.Span()));
  }
  // A binding of the body hides a table parameter of the same name; groups
  // keep the place of their first appearance.
  std::vector<QueryBindingPtr> merged;
  // Replaces in place on a name match, else appends. Table parameters `a` and `b` followed by a
  // body binding `A` give the body's `A` first and `b` second. Parameters must be placed before
  // the body's bindings, or the parameter would win.
  const auto place = [&](const QueryBindingPtr& binding) {
    for (QueryBindingPtr& existing : merged)
      if (text::EqualsIgnoreCase(existing->Name(), binding->Name())) {
        existing = binding;
        return;
      }
    merged.push_back(binding);
  };
  for (const QueryBindingPtr& binding : parameterBindings) place(binding);
  if (body->Bindings())
    for (const QueryBindingPtr& binding : *body->Bindings()) place(binding);
  // Expands the calls inside the body while this method's key is still active, which is what lets
  // a direct or indirect call back to it be detected.
  const QueryExpressionPtr expanded = ExpandExtensionMethods(*MakeNode<QueryExpression>(
      newSource, body->Operations(), NodeList<QueryBinding>(std::move(merged)), body->Span()));
  // Runs on the expanded body, with the actual columns of receiver and arguments, and before the
  // pipeline is replaced below.
  declarations_.ValidateExtensionCallSiteRelationSemantics(method, receiverColumns, argumentColumns, *expanded,
                                                           call.Span());
  // From here the expanded body is the pipeline. The earlier steps and bindings are not lost by
  // this: they are part of `receiver`, which the new source or the `self` binding holds. For
  // `t.where(p).m()` with a body starting from `self`, the `where` sits in the source subquery and
  // the operations are those of `m`.
  source = expanded->Source();
  bindings = expanded->Bindings();
  operations.clear();
  for (const QueryOperationPtr& operation : expanded->Operations().OrEmpty())
    operations.push_back(ExpandNestedOperation(operation));
  return true;
}

}  // namespace velkor
