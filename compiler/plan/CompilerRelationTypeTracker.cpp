/*
 * Derives the symbolic result type of an extension method by running its body over relation
 * variables, 0 for self and 1 upward for its table parameters. TrackMethod starts the run,
 * TrackQuery places the source relation, and ApplyOperations changes the State step by step. A
 * State is an ordered list of pieces: one with a Type stands for a relation, one without holds
 * plain columns, and RenderState folds them into one type. A call to another extension method is
 * tracked in that method's own variables, which are then replaced by the caller's. A failure is
 * kept in State::Error and ends the run.
 */
#include "compiler/plan/CompilerRelationTypeTracker.h"

#include <algorithm>

#include "compiler/plan/SymbolicRelationTypeAlgebra.h"
#include "support/ResourceLimitOperation.h"
#include "syntax/Text.h"

namespace velkor {

namespace {

using Algebra = SymbolicRelationTypeAlgebra;

// One reason serves a method without a body, a source that is neither a relation in scope nor a
// subquery, and a null query argument.
constexpr const char* kStartReason =
    "An extension method must start from self, a table-kind argument, or a subquery rooted in one of them.";

// The start offset goes into column origins, so steps at different places that add a column of the
// same name give it distinct identities.
std::string Offset(const VelkorNode& node) { return std::to_string(node.Span().Start.Offset); }

std::vector<SymbolicRelationColumn> AsRelationColumns(const std::vector<SymbolicTypedColumn>& columns) {
  std::vector<SymbolicRelationColumn> result;
  result.reserve(columns.size());
  for (const SymbolicTypedColumn& column : columns) result.push_back(SymbolicRelationColumn::From(column));
  return result;
}

bool ScalarNamesEqual(const SymbolicScalarType& a, const SymbolicScalarType& b) {
  return text::EqualsIgnoreCase(a.Name, b.Name);
}

}  // namespace

// The order is piece by piece, then field by field, which is the relation's column order. The
// vector is a fresh list of shared pointers, so a caller can loop over it while planning removals,
// but a change to a field shows in the state too.
std::vector<CompilerRelationTypeTracker::FieldPtr> CompilerRelationTypeTracker::State::Fields() const {
  std::vector<FieldPtr> fields;
  for (const PiecePtr& piece : Pieces)
    for (const FieldPtr& field : piece->Fields) fields.push_back(field);
  return fields;
}

// --- Method level ---------------------------------------------------------------------

ExtensionMethodRelationSemantics CompilerRelationTypeTracker::TrackMethod(const ExtensionDeclarationStatement& declaration,
                                                                         const ExtensionMethodDeclaration& method) {
  ExtensionMethodRelationSemantics result;
  result.Id = ExtensionMemberSemanticId::Method(method.Name(), method.Span());
  result.DeclarationSpan = method.Span();
  result.ModuleOrigin = declaration.OriginModule();
  result.Signature = MethodSignature(declaration, method);
  result.VariableBindings = ImmutableList<RelationVariableBinding>(BuildBindings(declaration, method));
  std::vector<ScalarParameterBinding> scalars;
  for (const auto& parameter : method.Parameters().OrEmpty()) scalars.push_back({parameter->Name(), parameter->TypeName()});
  result.ScalarParameters = ImmutableList<ScalarParameterBinding>(std::move(scalars));
  if (method.ReturnType()) result.WrittenAnnotation = TableTypeExpressionRenderer::Render(method.ReturnType());
  // The limit is checked before tracking, so a method with six table arguments has its signature
  // and bindings filled in but no derived result.
  if (method.TableParameters().OrEmpty().size() > 5) {
    result.Status = RelationSemanticsCompletionStatus::Incomplete;
    result.IncompleteReason = "Extension methods support at most five table-kind arguments (T1 through T5).";
    return result;
  }
  // The set starts empty for each method tracked from here and is passed by reference into nested
  // calls, which is how a cycle back to this method is noticed.
  MethodsUnderTracking active;
  const State state = TrackMethodState(declaration, method, active);
  if (!state.Error) {
    result.DerivedResult = RenderState(state);
    result.Status = RelationSemanticsCompletionStatus::Complete;
  } else {
    result.Status = RelationSemanticsCompletionStatus::Incomplete;
    result.IncompleteReason = state.Error;
  }
  // Closed variables are reported for a failed run too; they then cover just the steps reached
  // before the error.
  result.ClosedRelationVariables =
      ImmutableList<int>(std::vector<int>(state.ClosedVariables.begin(), state.ClosedVariables.end()));
  return result;
}

// Numbers the relations as TrackMethodState does: self is 0 and the table parameters follow from 1
// in declaration order. The two must stay in step, since the derived type refers to relations by
// these numbers.
std::vector<RelationVariableBinding> CompilerRelationTypeTracker::BuildBindings(
    const ExtensionDeclarationStatement& declaration, const ExtensionMethodDeclaration& method) {
  std::vector<RelationVariableBinding> bindings;
  bindings.push_back({0, "self", TableTypeExpressionRenderer::Render(declaration.ReceiverType()),
                      SymbolicColumnList(options_.ResolveContract(declaration.ReceiverType()))});
  int index = 1;
  for (const auto& parameter : method.TableParameters().OrEmpty())
    bindings.push_back({index++, parameter->Name(), TableTypeExpressionRenderer::Render(parameter->Type()),
                        SymbolicColumnList(options_.ResolveContract(parameter->Type()))});
  return bindings;
}

// A receiver R, a method top, one table parameter of type P and scalars INT and TEXT give
// R.top.(P)(INT,TEXT). Both lists are written even when empty, as in R.top.()().
std::string CompilerRelationTypeTracker::MethodSignature(const ExtensionDeclarationStatement& declaration,
                                                         const ExtensionMethodDeclaration& method) {
  std::string signature = TableTypeExpressionRenderer::Render(declaration.ReceiverType()) + "." + method.Name() + ".(";
  bool first = true;
  for (const auto& parameter : method.TableParameters().OrEmpty()) {
    signature += (first ? "" : ",") + TableTypeExpressionRenderer::Render(parameter->Type());
    first = false;
  }
  signature += ")(";
  first = true;
  for (const auto& parameter : method.Parameters().OrEmpty()) {
    signature += (first ? "" : ",") + parameter->TypeName();
    first = false;
  }
  return signature + ")";
}

CompilerRelationTypeTracker::State CompilerRelationTypeTracker::TrackMethodState(
    const ExtensionDeclarationStatement& declaration, const ExtensionMethodDeclaration& method,
    MethodsUnderTracking& active) {
  ResourceLimitOperation::Checkpoint();
  // The offset is part of the key so that overloads sharing a name are told apart, and a call from
  // one to another is not taken for recursion.
  const std::pair<int, std::string> id{method.Span().Start.Offset, method.Name()};
  if (!active.insert(id).second) {
    State state;
    state.Error = "Recursive extension-method expansion reaches '" + method.Name() + "'.";
    return state;
  }
  // Takes the key out on every return below, so only a method still being expanded is rejected and
  // calling one helper twice in a row is fine. It is set up after the insert succeeds; otherwise
  // the recursive case would erase the outer call's entry.
  struct Leave {
    MethodsUnderTracking& set;
    std::pair<int, std::string> id;
    ~Leave() { set.erase(id); }
  } leave{active, id};

  // The position in this list is the relation number, which TrackQuery uses as the index after
  // FindRelation.
  Contracts contracts;
  contracts.push_back(options_.ResolveContract(declaration.ReceiverType()));
  for (const auto& parameter : method.TableParameters().OrEmpty())
    contracts.push_back(options_.ResolveContract(parameter->Type()));
  // A column without a type name stops the method before its body is looked at, because later
  // steps copy these types into the result.
  for (const auto& contract : contracts)
    for (const SymbolicTypedColumn& column : contract)
      if (column.Type.Name.empty()) {
        State state;
        state.Error = "A minimum contract for extension method '" + method.Name() + "' contains an unknown scalar type.";
        return state;
      }
  RelationNames names{{"self", 0}};
  int index = 1;
  // A parameter whose name is already taken, case aside, takes over the entry: with orders and
  // ORDERS the name leads to 2, and a parameter called self hides the receiver. The index still
  // advances, which keeps the numbers in line with contracts.
  for (const auto& parameter : method.TableParameters().OrEmpty()) {
    auto same = std::find_if(names.begin(), names.end(),
                             [&](const auto& entry) { return text::EqualsIgnoreCase(entry.first, parameter->Name()); });
    if (same != names.end())
      same->second = index;
    else
      names.emplace_back(parameter->Name(), index);
    ++index;
  }
  if (!method.Body()) {
    State state;
    state.Error = kStartReason;
    return state;
  }
  return TrackQuery(*method.Body(), Scope{names, contracts, declaration, active});
}

std::optional<int> CompilerRelationTypeTracker::FindRelation(const RelationNames& names, const std::string& name) {
  for (const auto& entry : names)
    if (text::EqualsIgnoreCase(entry.first, name)) return entry.second;
  return std::nullopt;
}

CompilerRelationTypeTracker::State CompilerRelationTypeTracker::TrackQuery(const QueryExpression& query,
                                                                           const Scope& scope) {
  State state;
  const auto* table = query.Source() ? query.Source()->As<TableSource>() : nullptr;
  const auto* subquery = query.Source() ? query.Source()->As<SubquerySource>() : nullptr;
  const std::optional<int> index = table ? FindRelation(scope.Names, table->Name()) : std::nullopt;
  // A relation in scope starts as a new piece with its contract columns; a subquery starts from
  // its own tracked result, error and closed variables included. A table from outside the scope is
  // an error here, while ApplyJoin accepts one as external.
  if (index) {
    const std::size_t i = static_cast<std::size_t>(*index);
    AddRelationPiece(state, *index, i < scope.ContractsByIndex.size() ? scope.ContractsByIndex[i]
                                                                      : std::vector<SymbolicTypedColumn>());
  } else if (subquery && subquery->Query()) {
    state = TrackQuery(*subquery->Query(), scope);
  } else {
    state.Error = kStartReason;
    return state;
  }
  ApplyOperations(state, query.Operations(), scope);
  return state;
}

// --- Operations -------------------------------------------------------------------------

void CompilerRelationTypeTracker::ApplyOperations(State& state, const NodeList<QueryOperation>& operations,
                                                  const Scope& scope) {
  for (const QueryOperationPtr& operation : operations.OrEmpty()) {
    // Checked before each step, so the first error is the one reported and no step runs on a state
    // that a failed step left half changed.
    if (state.Error) return;
    const QueryOperation& step = *operation;
    if (const auto* add = step.As<AddColumnOperation>()) {
      ApplyAddColumns(state, add->Projections());
    } else if (const auto* remove = step.As<RemoveColumnOperation>()) {
      // A name that matches no column is passed over without an error, and the break keeps a
      // column named twice from being listed twice.
      std::vector<FieldPtr> removed;
      for (const FieldPtr& field : state.Fields())
        for (const std::string& name : remove->ColumnNames().OrEmpty())
          if (text::EqualsIgnoreCase(field->Name, name)) {
            removed.push_back(field);
            break;
          }
      RemoveFields(state, removed);
    } else if (const auto* typedRemove = step.As<TypedRemoveColumnOperation>()) {
      // Only the names of the contract count; a column whose type differs from the contract's is
      // removed as well.
      const auto contract = options_.ResolveContract(typedRemove->TypeExpression());
      std::vector<FieldPtr> removed;
      for (const FieldPtr& field : state.Fields())
        if (std::any_of(contract.begin(), contract.end(),
                        [&](const SymbolicTypedColumn& c) { return text::EqualsIgnoreCase(c.Name, field->Name); }))
          removed.push_back(field);
      RemoveFields(state, removed);
    } else if (const auto* select = step.As<SelectOperation>()) {
      ApplyProjection(state, select->Projections().OrEmpty().ToVector());
    } else if (const auto* returning = step.As<ReturningOperation>()) {
      ApplyProjection(state, returning->Projections().OrEmpty().ToVector());
    } else if (const auto* returningWith = step.As<ReturningWithOperation>()) {
      ApplyProjection(state, returningWith->Projections().OrEmpty().ToVector());
    } else if (const auto* group = step.As<GroupOperation>()) {
      // Grouping is handled as a projection of the keys followed by the aggregates: keys region
      // with count(id) as n leave region, n.
      std::vector<ProjectionPtr> projections;
      for (const VelkorExpressionPtr& key : group->By().OrEmpty())
        projections.push_back(std::make_shared<const Projection>(key, std::nullopt, key->Span()));
      for (const ProjectionPtr& aggregate : group->Aggregates().OrEmpty()) projections.push_back(aggregate);
      ApplyProjection(state, projections);
    } else if (const auto* typedGroup = step.As<TypedGroupOperation>()) {
      // The contract's columns become plain identifier keys, so a key found among the inputs takes
      // its type from there and not from the contract.
      std::vector<ProjectionPtr> projections;
      for (const SymbolicTypedColumn& column : options_.ResolveContract(typedGroup->TypeExpression()))
        projections.push_back(std::make_shared<const Projection>(
            std::make_shared<const IdentifierExpression>(column.Name, step.Span()), std::nullopt, step.Span()));
      for (const ProjectionPtr& aggregate : typedGroup->Aggregates().OrEmpty()) projections.push_back(aggregate);
      ApplyProjection(state, projections);
    } else if (const auto* typedSelect = step.As<TypedSelectOperation>()) {
      ApplyTypedProjection(state, options_.ResolveContract(typedSelect->TypeExpression()));
    } else if (const auto* join = step.As<JoinOperation>()) {
      ApplyJoin(state, *join, scope);
    } else if (const auto* json = step.As<CrossApplyOperation>()) {
      if (json->Source())
        AddFields(state, {SymbolicRelationColumn{json->Source()->ColumnName(), {json->Source()->ColumnType()}, {}, {}, {}}},
                  "json-table:" + Offset(step));
    } else if (step.As<CrossApplyRowsFromOperation>()) {
      auto additions = options_.NativeOperationAdditions(step, StateTypedColumns(state));
      AddFields(state, AsRelationColumns(additions ? *additions : options_.ResolveExternalRelation("rows-from", nullptr)),
                "rows-from:" + Offset(step));
    } else if (const auto* applySubquery = step.As<CrossApplySubqueryOperation>()) {
      // The applied query is not tracked as a join's is: its columns come from the callbacks, and
      // it closes no variables.
      auto additions = options_.NativeOperationAdditions(step, StateTypedColumns(state));
      AddFields(state,
                AsRelationColumns(additions ? *additions : options_.InferExternalQuery(applySubquery->Query())),
                "subquery-apply:" + Offset(step));
    } else if (const auto* call = step.As<ExtensionMethodOperation>()) {
      ApplyExtensionOperation(state, *call, scope);
    } else if (const auto* removed = step.As<RemovedQueryOperation>()) {
      state.Error = "Removed operation '" + removed->DisplayText() + "' cannot produce relation semantics.";
    } else if (step.As<WhereOperation>() || step.As<QualifyOperation>() || step.As<OrderByOperation>() ||
               step.As<LimitOperation>() || step.As<OffsetOperation>() || step.As<DistinctOperation>() ||
               step.As<DistinctOnOperation>() || step.As<RowShapeOperation>() || step.As<AliasOperation>() ||
               step.As<SetOperation>() || step.As<InsertOperation>() || step.As<UpdateOperation>() ||
               step.As<DeleteOperation>() || step.As<MergeIntoOperation>()) {
      // These keep the relation's columns as they are.
    } else {
      // A kind that matches no branch is an error and does not pass as harmless, so a new
      // operation has to be placed in one of them before methods that use it can complete.
      state.Error = "Operation '" + std::string(ToString(step.NodeKind())) + "' has no relation-type classification.";
    }
  }
}

void CompilerRelationTypeTracker::ApplyAddColumns(State& state, const NodeList<Projection>& projections) {
  // The state is read again for each projection, so a later one can use a column that an earlier
  // one added.
  for (const ProjectionPtr& projection : projections.OrEmpty()) {
    const std::string name = ProjectionName(*projection, "value");
    // A column of the same name is replaced, and the new one goes to the end: adding a to a, b
    // gives b, a.
    std::vector<FieldPtr> same;
    for (const FieldPtr& field : state.Fields())
      if (text::EqualsIgnoreCase(field->Name, name)) same.push_back(field);
    RemoveFields(state, same);
    const auto type = options_.InferScalarType(projection->Expression(), StateTypedColumns(state));
    if (!type) {
      state.Error = "Cannot infer scalar type for output '" + name + "'.";
      return;
    }
    AddFields(state, {SymbolicRelationColumn{name, *type, {}, {}, {}}}, "computed:" + Offset(*projection));
  }
}

// Keeps the leading run of outputs that pass inputs through in input order, then removes the other
// inputs and adds the remaining outputs. From a, b, c, the list a, c, b keeps a and c at positions
// 0 and 2, then meets b at 1, which is not after 2, so b is removed and added again at the end.
// Kept columns stay inside their relation's piece.
void CompilerRelationTypeTracker::ApplyProjection(State& state, const std::vector<ProjectionPtr>& projections) {
  CloseCurrentRelationVariables(state);
  // Outputs refer to their inputs by position in this snapshot, and no field is removed or added
  // until every output has a type.
  const std::vector<FieldPtr> inputs = state.Fields();
  std::vector<SymbolicTypedColumn> inputColumns;
  for (const FieldPtr& field : inputs) inputColumns.push_back({field->Name, field->Type, {}, {}, {}});
  struct Output {
    SymbolicRelationColumn Column;
    std::optional<std::size_t> Source;  // position among the inputs
    bool PassesThrough = false;
  };
  std::vector<Output> outputs;
  for (const ProjectionPtr& projection : projections) {
    std::optional<std::size_t> source;
    // The search runs from the end, so when several columns share a name, as they may after a
    // join, the last one is taken.
    if (const auto direct = DirectFieldName(projection->Expression()))
      for (std::size_t i = inputs.size(); i-- > 0;)
        if (text::EqualsIgnoreCase(inputs[i]->Name, *direct)) {
          source = i;
          break;
        }
    const std::string name = ProjectionName(*projection, "value");
    std::optional<SymbolicScalarType> type;
    if (source)
      type = inputs[*source]->Type;
    else
      type = options_.InferScalarType(projection->Expression(), inputColumns);
    if (!type) {
      state.Error = "Cannot infer scalar type for projection '" + name + "'.";
      return;
    }
    Output output{{name, *type, {}, {}, {}}, source, false};
    if (source) {
      // A renamed column keeps its origin but does not pass through: id as key becomes a new field
      // with id's variable, instance and identity, and the old id is removed. An alias equal to
      // the column's own name, case aside, is no rename.
      const Field& field = *inputs[*source];
      output.Column.RelationVariableIndex = field.RelationVariableIndex;
      output.Column.RelationInstance = field.RelationInstance;
      output.Column.OriginalColumnIdentity = field.OriginalColumnIdentity;
      output.PassesThrough = text::IsAbsentOrBlank(projection->Alias()) || text::EqualsIgnoreCase(name, field.Name);
    }
    outputs.push_back(std::move(output));
  }
  std::vector<bool> kept(inputs.size(), false);
  std::size_t keptOutputs = 0;
  std::optional<std::size_t> previous;
  for (const Output& output : outputs) {
    // The first computed, renamed or out-of-order output ends the run even if later ones pass
    // through, because those must come after it in the column order. A repeat ends it too: a, a
    // keeps the first and adds the second. PassesThrough is set only when Source has a value.
    if (!output.PassesThrough || (previous && *output.Source <= *previous)) break;
    kept[*output.Source] = true;
    previous = output.Source;
    ++keptOutputs;
  }
  std::vector<FieldPtr> removed;
  for (std::size_t i = 0; i < inputs.size(); ++i)
    if (!kept[i]) removed.push_back(inputs[i]);
  RemoveFields(state, removed);
  std::vector<SymbolicRelationColumn> added;
  for (std::size_t i = keptOutputs; i < outputs.size(); ++i) added.push_back(outputs[i].Column);
  AddFields(state, added, "projection");
}

// Columns that match the contract in name and type stay in input order, and the rest of the
// contract follows. With id INT, name TEXT and the contract name TEXT, id BIGINT, name is kept
// while id is removed and added again as BIGINT.
void CompilerRelationTypeTracker::ApplyTypedProjection(State& state, const std::vector<SymbolicTypedColumn>& contract) {
  CloseCurrentRelationVariables(state);
  std::vector<FieldPtr> kept;
  std::vector<FieldPtr> removed;
  for (const FieldPtr& field : state.Fields()) {
    const bool keep = std::any_of(contract.begin(), contract.end(), [&](const SymbolicTypedColumn& c) {
      return text::EqualsIgnoreCase(c.Name, field->Name) && ScalarNamesEqual(c.Type, field->Type);
    });
    (keep ? kept : removed).push_back(field);
  }
  RemoveFields(state, removed);
  std::vector<SymbolicRelationColumn> added;
  for (const SymbolicTypedColumn& column : contract)
    if (std::none_of(kept.begin(), kept.end(),
                     [&](const FieldPtr& f) { return text::EqualsIgnoreCase(f->Name, column.Name); }))
      added.push_back({column.Name, column.Type, {}, {}, {}});
  AddFields(state, added, "typed-projection");
}

// Records the variables a projection has narrowed to listed columns. A piece without a Type has no
// variable to record.
void CompilerRelationTypeTracker::CloseCurrentRelationVariables(State& state) {
  for (const PiecePtr& piece : state.Pieces)
    if (piece->Type)
      for (int index : Algebra::ReferencedVariables(piece->Type)) state.ClosedVariables.insert(index);
}

void CompilerRelationTypeTracker::ApplyJoin(State& state, const JoinOperation& join, const Scope& scope) {
  std::vector<PiecePtr> joined;
  // A name in the method's scope is tracked, so its variable becomes part of the result; any other
  // name is resolved as external and brings in plain columns.
  if (FindRelation(scope.Names, join.SourceName())) {
    QueryExpressionPtr query = join.Query();
    // A join without a query gets one made of just the table, so TrackQuery creates a new piece
    // for it. Joining self to self thus gives two instances of relation 0.
    if (!query)
      query = std::make_shared<const QueryExpression>(
          std::make_shared<const TableSource>(join.SourceName(), join.Span()), NodeList<QueryOperation>(),
          std::nullopt, join.Span());
    State other = TrackQuery(*query, scope);
    if (other.Error) {
      state.Error = other.Error;
      return;
    }
    // Pieces are taken over by pointer, so each field's Owner stays valid, and joined remembers
    // which of them came from this join.
    for (const PiecePtr& piece : other.Pieces) {
      state.Pieces.push_back(piece);
      joined.push_back(piece);
    }
    state.ClosedVariables.insert(other.ClosedVariables.begin(), other.ClosedVariables.end());
  } else {
    // No Type is set, so this piece renders as added columns. The join's offset in the identity
    // keeps two joins of one table apart.
    auto piece = std::make_shared<Piece>();
    for (const SymbolicTypedColumn& column : options_.ResolveExternalRelation(join.SourceName(), join.Query())) {
      auto field = std::make_shared<Field>();
      field->Name = column.Name;
      field->Type = column.Type;
      field->OriginalColumnIdentity = "external:" + join.SourceName() + ":" + Offset(join) + ":" + column.Name;
      field->Owner = piece.get();
      piece->Fields.push_back(std::move(field));
    }
    state.Pieces.push_back(piece);
    joined.push_back(piece);
  }
  // This has to run once the new pieces are in the state, because RIGHT and FULL pick their
  // targets from state.Pieces.
  ApplyOuterJoinReplacements(state, joined, join.Kind());
}

// Makes the side that may lack a match nullable: LEFT the joined pieces, RIGHT those that were
// there before, FULL both. Another kind, such as INNER, leaves targets empty and changes nothing.
void CompilerRelationTypeTracker::ApplyOuterJoinReplacements(State& state, const std::vector<PiecePtr>& joined,
                                                             const std::string& kind) {
  const std::string upper = text::ToUpperInvariant(text::Trim(kind));
  std::vector<PiecePtr> targets;
  const auto isJoined = [&](const PiecePtr& p) { return std::find(joined.begin(), joined.end(), p) != joined.end(); };
  if (upper == "LEFT" || upper == "LEFT OUTER") {
    targets = joined;
  } else if (upper == "RIGHT" || upper == "RIGHT OUTER") {
    for (const PiecePtr& piece : state.Pieces)
      if (!isJoined(piece)) targets.push_back(piece);
  } else if (upper == "FULL" || upper == "FULL OUTER") {
    targets = state.Pieces;
  }
  for (const PiecePtr& piece : targets) {
    if (piece->Fields.empty()) continue;
    // The symbolic type and the known fields must change together: RenderState reads the Type of
    // such a piece, while scalar inference reads the fields.
    if (piece->Type) piece->Type = Algebra::Normalize(std::make_shared<const RelationTypeNullability>(piece->Type));
    for (const FieldPtr& field : piece->Fields) field->Type = options_.MakeNullable(field->Type);
  }
}

void CompilerRelationTypeTracker::ApplyExtensionOperation(State& state, const ExtensionMethodOperation& operation,
                                                          const Scope& scope) {
  // Native operations come first, so a method declared in the document is looked up only when the
  // callback returns nothing.
  if (auto additions = options_.NativeOperationAdditions(operation, StateTypedColumns(state))) {
    AddFields(state, AsRelationColumns(*additions), "native:" + Offset(operation));
    return;
  }
  const ExtensionDeclarationStatement* candidateDeclaration = nullptr;
  ExtensionMethodDeclarationPtr candidate;
  // Candidates match by name and by the two argument counts; types are not compared. Counting goes
  // on after the first hit, so two methods called top with one table and one scalar argument are
  // reported as ambiguous.
  int found = 0;
  for (const VelkorStatementPtr& statement : document_ ? document_->Statements().OrEmpty() : NodeList<VelkorStatement>()) {
    const auto* declaration = statement->As<ExtensionDeclarationStatement>();
    if (!declaration) continue;
    for (const ExtensionMethodDeclarationPtr& method : declaration->Methods())
      if (text::EqualsIgnoreCase(method->Name(), operation.Name()) &&
          method->TableParameters().OrEmpty().size() == operation.QueryArguments().OrEmpty().size() &&
          method->Parameters().OrEmpty().size() == operation.Arguments().OrEmpty().size()) {
        if (++found == 1) {
          candidateDeclaration = declaration;
          candidate = method;
        }
      }
  }
  if (found == 0) {
    state.Error = "Nested extension method '" + operation.Name() + "' cannot be resolved.";
    return;
  }
  if (found > 1) {
    state.Error = "Nested extension method '" + operation.Name() + "' is ambiguous.";
    return;
  }
  // In nested, 0 is the callee's receiver and 1 upward its table arguments, not the caller's
  // relations. Passing scope.Active along lets a cycle through several methods be caught.
  const State nested = TrackMethodState(*candidateDeclaration, *candidate, scope.Active);
  if (nested.Error) {
    state.Error = nested.Error;
    return;
  }
  const SymbolicRelationTypePtr nestedType = RenderState(nested);
  // Both maps are keyed by the callee's numbers: types holds the symbolic type to put in for each,
  // columns the known columns. The receiver is the caller's state so far.
  Algebra::TypeBindings types;
  Algebra::ColumnBindings columns;
  types[0] = RenderState(state);
  columns[0] = StateColumns(state);
  // A variable closed in the callee closes whatever the caller put in its place: if the callee
  // closes 0 and the receiver is built from the caller's 0 and 2, both are closed here.
  if (nested.ClosedVariables.contains(0))
    for (int index : Algebra::ReferencedVariables(types[0])) state.ClosedVariables.insert(index);
  int k = 0;
  for (const QueryExpressionPtr& argument : operation.QueryArguments().OrEmpty()) {
    State tracked = argument ? TrackQuery(*argument, scope) : State{{}, kStartReason, {}};
    if (tracked.Error) {
      state.Error = tracked.Error;
      return;
    }
    const int index = k + 1;
    types[index] = RenderState(tracked);
    columns[index] = StateColumns(tracked);
    // The argument was tracked in the caller's scope, so its closed variables are merged as they
    // are; those of nested are in the callee's numbers and go through types[index] first.
    state.ClosedVariables.insert(tracked.ClosedVariables.begin(), tracked.ClosedVariables.end());
    if (nested.ClosedVariables.contains(index))
      for (int variable : Algebra::ReferencedVariables(types[index])) state.ClosedVariables.insert(variable);
    ++k;
  }
  // The callee's type is used twice: Substitute gives the type in the caller's variables, and
  // Instantiate gives the matching columns with their origins. The new piece needs both.
  const SymbolicRelationTypePtr substituted = Algebra::Substitute(nestedType, types);
  const auto instantiated = Algebra::Instantiate(nestedType, columns, options_.MakeNullable);
  auto piece = std::make_shared<Piece>();
  piece->Type = substituted;
  for (const SymbolicRelationColumn& column : instantiated.OutputColumns) {
    auto field = std::make_shared<Field>();
    field->Name = column.Name;
    field->Type = column.Type;
    field->OriginalColumnIdentity = column.OriginalColumnIdentity.value_or(column.Name);
    field->Owner = piece.get();
    field->RelationInstance = column.RelationInstance;
    field->RelationVariableIndex = column.RelationVariableIndex;
    piece->Fields.push_back(std::move(field));
  }
  // One piece replaces the whole list, since the earlier pieces already took part through types[0]
  // and keeping them would count their columns twice.
  state.Pieces.assign(1, piece);
}

// --- Pieces and fields ------------------------------------------------------------------

void CompilerRelationTypeTracker::AddRelationPiece(State& state, int index,
                                                   const std::vector<SymbolicTypedColumn>& contract) {
  // With the counter at 3, relation 0 gets the instance T0#3 and its next use a higher number. The
  // instance tells two uses apart, while the identity below, such as T0:id, is the same for both.
  const std::string instance = "T" + std::to_string(index) + "#" + std::to_string(nextInstanceNumber_++);
  auto piece = std::make_shared<Piece>();
  piece->Type = Algebra::Variable(index, instance);
  for (const SymbolicTypedColumn& column : contract) {
    auto field = std::make_shared<Field>();
    field->Name = column.Name;
    field->Type = column.Type;
    field->OriginalColumnIdentity = "T" + std::to_string(index) + ":" + column.Name;
    field->Owner = piece.get();
    field->RelationInstance = instance;
    field->RelationVariableIndex = index;
    piece->Fields.push_back(std::move(field));
  }
  state.Pieces.push_back(std::move(piece));
}

void CompilerRelationTypeTracker::AddFields(State& state, const std::vector<SymbolicRelationColumn>& columns,
                                            const std::string& origin) {
  if (columns.empty()) return;
  // Only the last piece can take the columns, because they must come after everything already
  // there. If it has a Type, a new piece is opened behind it.
  PiecePtr target = !state.Pieces.empty() && !state.Pieces.back()->Type ? state.Pieces.back() : nullptr;
  if (!target) {
    target = std::make_shared<Piece>();
    state.Pieces.push_back(target);
  }
  for (const SymbolicRelationColumn& column : columns) {
    auto field = std::make_shared<Field>();
    field->Name = column.Name;
    field->Type = column.Type;
    // An identity the column already has is kept; otherwise the origin makes one, as in
    // computed:120:total for a column total projected at offset 120.
    field->OriginalColumnIdentity = column.OriginalColumnIdentity.value_or(origin + ":" + column.Name);
    field->Owner = target.get();
    field->RelationInstance = column.RelationInstance;
    field->RelationVariableIndex = column.RelationVariableIndex;
    target->Fields.push_back(std::move(field));
  }
}

// Fields are compared by pointer, so of two columns with the same name only the listed one goes.
// The pointers must come from this state, as Fields() gives them.
void CompilerRelationTypeTracker::RemoveFields(State& state, const std::vector<FieldPtr>& fields) {
  for (const PiecePtr& piece : state.Pieces) {
    std::vector<SymbolicTypedColumn> group;
    std::vector<FieldPtr> remaining;
    for (const FieldPtr& field : piece->Fields) {
      if (std::find(fields.begin(), fields.end(), field) != fields.end())
        group.push_back({field->Name, field->Type, {}, {}, {}});
      else
        remaining.push_back(field);
    }
    if (group.empty()) continue;
    if (piece->Type) piece->Type = Algebra::Remove(piece->Type, std::move(group));
    piece->Fields = std::move(remaining);
  }
  // A piece with a Type stays even when no fields are left, because its variable still belongs to
  // the result.
  std::erase_if(state.Pieces, [](const PiecePtr& piece) { return !piece->Type && piece->Fields.empty(); });
}

// Folds the pieces from left to right: relation 0, an untyped piece with total and relation 1
// become T0 with total added, concatenated with T1.
SymbolicRelationTypePtr CompilerRelationTypeTracker::RenderState(const State& state) {
  SymbolicRelationTypePtr type;
  for (const PiecePtr& piece : state.Pieces) {
    if (piece->Type) {
      type = type ? Algebra::Normalize(std::make_shared<const RelationTypeConcatenation>(type, piece->Type))
                  : piece->Type;
      continue;
    }
    if (piece->Fields.empty()) continue;
    // Variable, instance and identity go along, so a renamed or moved column can still be traced
    // to its relation in the rendered type.
    std::vector<SymbolicTypedColumn> columns;
    for (const FieldPtr& field : piece->Fields)
      columns.push_back(
          {field->Name, field->Type, field->RelationVariableIndex, field->RelationInstance, field->OriginalColumnIdentity});
    // The first piece is always a relation; a bare start is T0 for safety.
    type = Algebra::Add(type ? type : Algebra::Variable(0), std::move(columns));
  }
  return type ? type : Algebra::Variable(0);
}

// Origin data is left out in this form, which goes to the options_ callbacks; StateColumns keeps
// it for Instantiate.
std::vector<SymbolicTypedColumn> CompilerRelationTypeTracker::StateTypedColumns(const State& state) {
  std::vector<SymbolicTypedColumn> columns;
  for (const FieldPtr& field : state.Fields()) columns.push_back({field->Name, field->Type, {}, {}, {}});
  return columns;
}

std::vector<SymbolicRelationColumn> CompilerRelationTypeTracker::StateColumns(const State& state) {
  std::vector<SymbolicRelationColumn> columns;
  for (const FieldPtr& field : state.Fields())
    columns.push_back(
        {field->Name, field->Type, field->RelationVariableIndex, field->RelationInstance, field->OriginalColumnIdentity});
  return columns;
}

// Parentheses are peeled off until a name is found, so (o.id) gives id, the last part of the
// qualified name. Null and other expressions, such as id + 1, give nullopt.
std::optional<std::string> CompilerRelationTypeTracker::DirectFieldName(const VelkorExpressionPtr& expression) {
  const VelkorExpression* current = expression.get();
  while (current) {
    if (const auto* identifier = current->As<IdentifierExpression>()) return identifier->Name();
    if (const auto* qualified = current->As<QualifiedIdentifierExpression>()) {
      if (qualified->Parts().OrEmpty().empty()) return std::nullopt;
      return qualified->Parts().OrEmpty().back();
    }
    const auto* parenthesized = current->As<ParenthesizedExpression>();
    if (!parenthesized) return std::nullopt;
    current = parenthesized->Inner().get();
  }
  return std::nullopt;
}

// An alias comes first, then a column name, then a function name: count(id) without an alias is
// named count, while a + b gets the fallback.
std::string CompilerRelationTypeTracker::ProjectionName(const Projection& projection, const std::string& fallback) {
  if (!text::IsAbsentOrBlank(projection.Alias())) return *projection.Alias();
  if (auto direct = DirectFieldName(projection.Expression())) return *direct;
  if (const auto* call = projection.Expression() ? projection.Expression()->As<FunctionCallExpression>() : nullptr)
    return call->Name();
  return fallback;
}

}  // namespace velkor
