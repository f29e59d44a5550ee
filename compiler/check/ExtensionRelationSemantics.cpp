// Relation semantics of every extension member, and the two checks that hold
// the tracker's symbolic derivation against the compiler's own column
// inference: once per method with the minimum contracts, once per expanded
// call with the call's actual columns. Also the dialect callbacks the
// tracker asks about ClickHouse types, catalog tables and native steps.
#include "compiler/check/ColumnNameInference.h"
#include "compiler/check/DocumentDeclarations.h"

#include <algorithm>

#include "clickhouse/schema/ClickHouseTypes.h"
#include "compiler/lower/ClickHouseLowerer.h"
#include "compiler/plan/CompilerRelationTypeTracker.h"
#include "compiler/check/ExtensionExpander.h"
#include "compiler/check/MethodContractScope.h"
#include "compiler/plan/SymbolicRelationTypeAlgebra.h"

namespace velkor {

namespace {

// Describes, for each extension member of a document, the relation it yields in terms of numbered
// relation variables, and compares that description with the columns the lowerer infers.
// BuildExtensionRelationSemantics comes first, since it fills the lists that the call-site check
// and the final report read. Methods go through the tracker, which calls back into this class by
// way of SymbolicTrackerOptions; extension columns are derived here directly. The steps share
// diagnostics_, the lowerer and the renderer's scalar names, so what an expression can see depends
// on the MethodContractScope alive at that moment.
constexpr const char* kMismatch = "VELKOR_CLICKHOUSE_INTERNAL_RELATION_TYPE_MISMATCH";

// The index goes into the variable and origin texts: index 1 with the name id gives T1 and T1:id.
// Columns of the same name from the receiver and from a table argument therefore stay apart.
SymbolicRelationColumn BoundColumn(int index, const std::string& name, const SymbolicScalarType& type) {
  const std::string variable = "T" + std::to_string(index);
  return {name, type, index, variable, variable + ":" + name};
}

// The separator is written once some text exists, so issues a and b give "a; b" and a list without
// issues gives an empty string.
std::string JoinIssues(const SymbolicRelationInstantiationResult& result) {
  std::string text;
  for (const auto& issue : result.Issues) text += (text.empty() ? "" : "; ") + issue.Message;
  return text;
}

}  // namespace

// Extension columns in the expression are expanded before it is typed. The fallback below covers a
// bare name only: a parameter p gets its declared type there, while an expression such as p + 1
// depends on the lowerer's inference alone.
ClickHouseTypeRef DocumentDeclarations::InferExtensionScalarType(const VelkorExpressionPtr& expression,
                                                                 const QueryContext* context) {
  const VelkorExpressionPtr expanded = lowerer_.ExpandExtensionColumns(expression, context);
  const ClickHouseTypeRef type = lowerer_.InferType(expanded, context);
  // A scalar parameter in scope has its declared type where the inference
  // does not know it.
  if (type.Family() == ClickHouseTypeFamily::Unknown)
    if (const auto* identifier = expanded ? expanded->As<IdentifierExpression>() : nullptr)
      if (const auto found = renderer_.ScalarNameTypes.find(identifier->Name()); found != renderer_.ScalarNameTypes.end())
        return found->second;
  // This may still be Unknown. Callers have to test the family, as the column semantics and
  // InferSymbolicScalarType do, before they use the display name.
  return type;
}

// Both lists are cleared first, so a second run replaces the results instead of adding to them.
// Pointers handed out by FindMethodSemantics do not survive a run.
void DocumentDeclarations::BuildExtensionRelationSemantics(const VelkorDocument& document) {
  extensionMethodSemantics_.clear();
  extensionColumnSemantics_.clear();
  // The document pointer is built from an empty owner and so keeps nothing alive; the document has
  // to outlive the tracker. One tracker serves all methods of the document.
  CompilerRelationTypeTracker tracker(VelkorDocumentPtr(VelkorDocumentPtr(), &document), SymbolicTrackerOptions());
  for (const VelkorStatementPtr& statement : document.Statements().OrEmpty()) {
    const auto* declaration = statement->As<ExtensionDeclarationStatement>();
    if (!declaration) continue;
    for (const ExtensionMemberDeclarationPtr& member : declaration->Members().OrEmpty()) {
      if (const auto* column = member->As<ExtensionColumnDeclaration>())
        extensionColumnSemantics_.push_back(BuildExtensionColumnSemantics(*declaration, *column));
      else if (const auto* method = member->As<ExtensionMethodDeclaration>())
        extensionMethodSemantics_.push_back(ValidateCompilerSymbolicEquivalence(
            *declaration, *method, TrackMethodWithScalarParameters(tracker, *declaration, *method)));
    }
  }
}

// The null receiver type installs the scalar parameters without binding self or the table
// parameters, which the tracker handles as symbolic relations. The scope ends after TrackMethod
// has returned, so the callbacks it makes into InferExtensionScalarType still find the parameter
// types.
ExtensionMethodRelationSemantics DocumentDeclarations::TrackMethodWithScalarParameters(
    CompilerRelationTypeTracker& tracker, const ExtensionDeclarationStatement& declaration,
    const ExtensionMethodDeclaration& method) {
  MethodContractScope scope(*this, nullptr, method);
  return tracker.TrackMethod(declaration, method);
}

// The body is typed against the columns of the declared receiver type, not against those of a
// particular call. No tracker is needed, because an extension column can only add one column to
// its receiver.
ExtensionColumnRelationSemantics DocumentDeclarations::BuildExtensionColumnSemantics(
    const ExtensionDeclarationStatement& declaration, const ExtensionColumnDeclaration& column) {
  std::vector<SymbolicTypedColumn> receiver;
  for (const ClickHouseColumn& c : ResolveExtensionTypeColumns(declaration.ReceiverType(), column.Span()))
    receiver.push_back(ToSymbolicColumn(c));
  const QueryContextPtr context = SymbolicQueryContext(receiver);
  const ClickHouseTypeRef type = InferExtensionScalarType(column.Body(), context.get());
  ExtensionColumnRelationSemantics semantics;
  semantics.Id = ExtensionMemberSemanticId::Column(column.Name(), column.Span());
  semantics.DeclarationSpan = column.Span();
  semantics.ModuleOrigin = declaration.OriginModule();
  semantics.ReceiverContract = TableTypeExpressionRenderer::Render(declaration.ReceiverType());
  semantics.WrittenAnnotation = column.TypeName();
  if (type.Family() != ClickHouseTypeFamily::Unknown) {
    semantics.InferredScalarType = SymbolicScalarType{type.DisplayName()};
    // Variable 0 stands for the receiver, so the result reads as whatever columns the receiver
    // has, plus this one.
    semantics.DerivedResult = SymbolicRelationTypeAlgebra::Add(
        SymbolicRelationTypeAlgebra::Variable(0), {SymbolicTypedColumn{column.Name(), *semantics.InferredScalarType, {}, {}, {}}});
    semantics.Status = RelationSemanticsCompletionStatus::Complete;
  } else {
    // No derived result is set on this path, and the reason names the column that could not be
    // typed.
    semantics.Status = RelationSemanticsCompletionStatus::Incomplete;
    semantics.IncompleteReason = "Cannot infer scalar type for extension column '" + column.Name() + "'.";
  }
  return semantics;
}

// The semantics come in by value and leave either unchanged or turned incomplete. The lowerer's
// columns for the body, inferred under the declared contracts, are the measure that the symbolic
// result has to meet.
ExtensionMethodRelationSemantics DocumentDeclarations::ValidateCompilerSymbolicEquivalence(
    const ExtensionDeclarationStatement& declaration, const ExtensionMethodDeclaration& method,
    ExtensionMethodRelationSemantics semantics) {
  // Without a derived result or a body there is nothing to compare, and the status the tracker
  // gave stands.
  if (!semantics.DerivedResult || !method.Body()) return semantics;
  // The count is taken before the scope is built, because its constructor resolves the receiver
  // and table parameter types. Errors from that step then count as blocking, just like those from
  // the body.
  const std::size_t before = diagnostics_.Diagnostics.size();
  MethodContractScope scope(*this, declaration.ReceiverType().get(), method);
  const ClickHouseColumnList canonical = lowerer_.InferQueryColumns(*method.Body());
  // The test for an empty list is needed on its own, since none_of is true for an empty range and
  // would pass a body without any columns as complete.
  const bool complete = !canonical.empty() && std::none_of(canonical.begin(), canonical.end(), [](const ClickHouseColumn& c) {
    return c.Type().Family() == ClickHouseTypeFamily::Unknown;
  });
  if (!complete)
    return semantics.AsIncomplete("Compiler IR could not derive a complete result for extension method '" +
                                  method.Name() + "'.");
  SymbolicRelationTypeAlgebra::ColumnBindings bindings;
  // Each variable is bound to the minimum columns of its contract, which are the columns the scope
  // above gave the lowerer to work with. Should an index occur twice, the clear makes the later
  // binding win.
  for (const RelationVariableBinding& binding : semantics.VariableBindings) {
    std::vector<SymbolicRelationColumn>& columns = bindings[binding.VariableIndex];
    columns.clear();
    for (const SymbolicTypedColumn& column : binding.MinimumColumns)
      columns.push_back(BoundColumn(binding.VariableIndex, column.Name, column.Type));
  }
  const auto instantiated =
      SymbolicRelationTypeAlgebra::Instantiate(semantics.DerivedResult, bindings, MakeDialectSymbolicTypeNullable);
  if (instantiated.IsValid() && SymbolicShapeEquals(instantiated.OutputColumns, canonical)) {
    // Equal shapes are not enough. If an error was added since the mark, the columns may agree
    // although part of the body was rejected, so the method is still marked incomplete.
    const bool blocked = std::any_of(diagnostics_.Diagnostics.begin() + static_cast<std::ptrdiff_t>(before),
                                     diagnostics_.Diagnostics.end(), IsBlockingRelationDiagnostic);
    if (blocked)
      return semantics.AsIncomplete("Compiler diagnostics prevent complete relation-type derivation for extension method '" +
                                    method.Name() + "'.");
    return semantics;
  }
  // The message carries both shapes and the algebra's issues, so an invalid instantiation and a
  // plain difference in columns end in the same diagnostic.
  diagnostics_.AddError(kMismatch,
                        "Compiler relation-type mismatch for extension method '" + method.Name() + "': symbolic '" +
                            semantics.RenderedResult().value_or("") + "' instantiates to '" +
                            RenderSymbolicColumns(instantiated.OutputColumns) + "' but canonical relation IR infers '" +
                            ExtensionColumnContract(canonical) + "'; issues '" + JoinIssues(instantiated) + "'.",
                        method.Span());
  return semantics.AsIncomplete("Canonical compiler IR rejected the symbolic result for extension method '" +
                                method.Name() + "'.");
}

// The start offset tells overloads of one name apart. The name is compared with its case. The
// result points into extensionMethodSemantics_ and is null when the method was not recorded.
const ExtensionMethodRelationSemantics* DocumentDeclarations::FindMethodSemantics(
    const ExtensionMethodDeclaration& method) const {
  for (const ExtensionMethodRelationSemantics& semantics : extensionMethodSemantics_)
    if (semantics.Id.DeclarationStartOffset == method.Span().Start.Offset && semantics.Id.Name == method.Name())
      return &semantics;
  return nullptr;
}

// Instantiates the method's symbolic result with the columns of one call and compares it with the
// columns of the expanded query. The receiver and argument lists must be in the order in which the
// tracker numbers its variables.
void DocumentDeclarations::ValidateExtensionCallSiteRelationSemantics(
    const ExtensionMethodDeclaration& method, const ClickHouseColumnList& receiverColumns,
    const std::vector<ClickHouseColumnList>& argumentColumns, const QueryExpression& expanded,
    const SourceSpan& callSpan) {
  const ExtensionMethodRelationSemantics* semantics = FindMethodSemantics(method);
  // A method without a derived result is passed over here;
  // ReportIncompleteExtensionRelationSemantics deals with the incomplete ones.
  if (!semantics || !semantics->DerivedResult) return;
  // Position is the variable index: the receiver is 0 and argument i is i + 1, so a call with two
  // table arguments binds T0, T1 and T2.
  std::vector<const ClickHouseColumnList*> relations{&receiverColumns};
  for (const ClickHouseColumnList& columns : argumentColumns) relations.push_back(&columns);
  const auto& closed = semantics->ClosedRelationVariables.Items();
  SymbolicRelationTypeAlgebra::ColumnBindings bindings;
  for (std::size_t i = 0; i < relations.size(); ++i) {
    const int index = static_cast<int>(i);
    std::vector<SymbolicRelationColumn>& bound = bindings[index];
    if (std::find(closed.begin(), closed.end(), index) != closed.end()) {
      // A closed variable contributes only what its contract names.
      for (const RelationVariableBinding& binding : semantics->VariableBindings) {
        if (binding.VariableIndex != index) continue;
        for (const SymbolicTypedColumn& wanted : binding.MinimumColumns) {
          // The last column of the wanted name is taken, ignoring case. With id UInt32 and ID
          // String in the relation, a contract naming id binds ID as String, so the name and type
          // are those of the call and not of the contract. A name the relation lacks is left out.
          const ClickHouseColumn* last = nullptr;
          for (const ClickHouseColumn& column : *relations[i])
            if (text::EqualsIgnoreCase(column.Name(), wanted.Name)) last = &column;
          if (last) bound.push_back(BoundColumn(index, last->Name(), {last->Type().DisplayName()}));
        }
        // A variable is described by its first binding here, so later entries with the same index
        // are not looked at.
        break;
      }
    } else {
      // An open variable passes on all columns of the relation, including those its contract does
      // not mention.
      for (const ClickHouseColumn& column : *relations[i])
        bound.push_back(BoundColumn(index, column.Name(), {column.Type().DisplayName()}));
    }
  }
  const auto instantiated =
      SymbolicRelationTypeAlgebra::Instantiate(semantics->DerivedResult, bindings, MakeDialectSymbolicTypeNullable);
  const ClickHouseColumnList concrete = lowerer_.InferQueryColumnsSilently(expanded);
  if (instantiated.IsValid() && SymbolicShapeEquals(instantiated.OutputColumns, concrete)) return;
  diagnostics_.AddError(kMismatch,
                        "Extension method '" + method.Name() + "' call-site relation type drifted: instantiated '" +
                            RenderSymbolicColumns(instantiated.OutputColumns) + "', concrete IR '" +
                            ExtensionColumnContract(concrete) + "', issues '" + JoinIssues(instantiated) + "'.",
                        callSpan);
}

// Runs over the recorded methods and has to come after BuildExtensionRelationSemantics. Extension
// columns are not reported here.
void DocumentDeclarations::ReportIncompleteExtensionRelationSemantics() {
  for (const ExtensionMethodRelationSemantics& semantics : extensionMethodSemantics_) {
    if (semantics.Status != RelationSemanticsCompletionStatus::Incomplete) continue;
    // An error that touches the declaration already tells the user what is wrong, so a second one
    // is held back. The diagnostics are searched afresh for each method and include errors added
    // earlier in this loop.
    const bool explained =
        std::any_of(diagnostics_.Diagnostics.begin(), diagnostics_.Diagnostics.end(),
                    [&](const VelkorDiagnostic& d) { return IsOverlappingError(d, semantics.DeclarationSpan); });
    if (explained) continue;
    const std::string reason = semantics.IncompleteReason.value_or("");
    // The kind of message hangs on the wording of the reason, compared in upper case. A change to
    // the text of the recursion reason has to keep that word.
    if (text::ToUpperInvariant(reason).find("RECURSIVE") != std::string::npos)
      diagnostics_.AddError("VELKOR_TYPE_CHECK",
                            "Recursive sticky-method expansion cycle detected while deriving extension method '" +
                                semantics.Id.Name + "'.",
                            semantics.DeclarationSpan);
    else
      diagnostics_.AddError("VELKOR_TYPE_CHECK",
                            "Cannot derive symbolic result for extension method '" + semantics.Id.Name + "': " + reason,
                            semantics.DeclarationSpan);
  }
}

// Both ends count as inside. For a span from 10 to 20, a diagnostic from 20 to 25 overlaps and one
// from 21 to 25 does not. Warnings never match.
bool DocumentDeclarations::IsOverlappingError(const VelkorDiagnostic& diagnostic, const SourceSpan& span) {
  return diagnostic.Severity() == DiagnosticSeverity::Error && diagnostic.Span().Start.Offset <= span.End.Offset &&
         diagnostic.Span().End.Offset >= span.Start.Offset;
}

// The mismatch code is left out because it records a disagreement between the two derivations, not
// a problem found in the user's code.
bool DocumentDeclarations::IsBlockingRelationDiagnostic(const VelkorDiagnostic& diagnostic) {
  return diagnostic.Severity() == DiagnosticSeverity::Error && diagnostic.Code() != kMismatch;
}

// Columns are compared by position, so the same columns in another order do not match. Names
// ignore case and types ignore an outer Nullable.
bool DocumentDeclarations::SymbolicShapeEquals(const std::vector<SymbolicRelationColumn>& symbolic,
                                               const ClickHouseColumnList& columns) {
  if (symbolic.size() != columns.size()) return false;
  for (std::size_t i = 0; i < symbolic.size(); ++i)
    if (!text::EqualsIgnoreCase(symbolic[i].Name, columns[i].Name()) ||
        !SymbolicScalarMatches(symbolic[i].Type.Name, columns[i].Type().DisplayName()))
      return false;
  return true;
}

// Both names are parsed and rendered again, so the comparison is between display names and not
// between spellings. Nullable(Int32) equals Int32; a Nullable nested inside another type is not
// stripped.
bool DocumentDeclarations::SymbolicScalarMatches(std::string_view a, std::string_view b) {
  return text::EqualsIgnoreCase(ClickHouseTypes::Parse(NonNullableSymbolicName(a)).DisplayName(),
                                ClickHouseTypes::Parse(NonNullableSymbolicName(b)).DisplayName());
}

std::string DocumentDeclarations::RenderSymbolicColumns(const std::vector<SymbolicRelationColumn>& columns) {
  return SymbolicRelationTypeAlgebra::RenderShape(columns);
}

// --- Dialect callbacks ---------------------------------------------------------------------

CompilerRelationTypeTrackerOptions DocumentDeclarations::SymbolicTrackerOptions() {
  // The callbacks capture this object, so a tracker holding these options must not outlive it.
  // They run in the middle of tracking and read whatever scalar parameters are in scope then.
  CompilerRelationTypeTrackerOptions options;
  options.ResolveContract = [this](const TableTypeExpressionPtr& type) { return ResolveSymbolicContract(type); };
  options.InferScalarType = [this](const VelkorExpressionPtr& expression, const std::vector<SymbolicTypedColumn>& columns) {
    return InferSymbolicScalarType(expression, columns);
  };
  options.ResolveExternalRelation = [this](const std::string& name, const QueryExpressionPtr& query) {
    return ResolveExternalSymbolicRelation(name, query);
  };
  options.InferExternalQuery = [this](const QueryExpressionPtr& query) { return InferExternalSymbolicQuery(query); };
  options.NativeOperationAdditions = [this](const QueryOperation& operation,
                                            const std::vector<SymbolicTypedColumn>& columns) {
    return DialectNativeOperationAdditions(operation, columns);
  };
  options.MakeNullable = MakeDialectSymbolicTypeNullable;
  return options;
}

std::vector<SymbolicTypedColumn> DocumentDeclarations::ResolveSymbolicContract(const TableTypeExpressionPtr& type) {
  std::vector<SymbolicTypedColumn> columns;
  // A null type is passed on with an empty span, as there is no place in the source to point to.
  for (const ClickHouseColumn& column : ResolveExtensionTypeColumns(type, type ? type->Span() : SourceSpan{})) {
    SymbolicTypedColumn symbolic = ToSymbolicColumn(column);
    // The tracker refuses a contract whose type the compiler cannot name.
    if (column.Type().Family() == ClickHouseTypeFamily::Unknown) symbolic.Type.Name.clear();
    columns.push_back(std::move(symbolic));
  }
  return columns;
}

std::optional<SymbolicScalarType> DocumentDeclarations::InferSymbolicScalarType(
    const VelkorExpressionPtr& expression, const std::vector<SymbolicTypedColumn>& columns) {
  const QueryContextPtr context = SymbolicQueryContext(columns);
  const ClickHouseTypeRef type = InferExtensionScalarType(expression, context.get());
  if (type.Family() == ClickHouseTypeFamily::Unknown) return std::nullopt;
  return SymbolicScalarType{type.DisplayName()};
}

// A relation that comes with its query is described by that query, and the name is looked up in
// the catalog only without one. A table that is not found gives an empty list.
std::vector<SymbolicTypedColumn> DocumentDeclarations::ResolveExternalSymbolicRelation(
    const std::string& name, const QueryExpressionPtr& query) {
  if (query) return InferExternalSymbolicQuery(query);
  const ClickHouseTablePtr table = lowerer_.ResolveCatalogTable(name, SourceSpan{});
  return SymbolicColumnsForTable(table.get());
}

std::vector<SymbolicTypedColumn> DocumentDeclarations::InferExternalSymbolicQuery(const QueryExpressionPtr& query) {
  std::vector<SymbolicTypedColumn> columns;
  if (!query) return columns;
  for (const ClickHouseColumn& column : lowerer_.InferQueryColumns(*query)) columns.push_back(ToSymbolicColumn(column));
  return columns;
}

// The result has three meanings: nullopt for a step that is not native, an empty list for a native
// step that adds no columns, and a filled list for the array joins.
std::optional<std::vector<SymbolicTypedColumn>> DocumentDeclarations::DialectNativeOperationAdditions(
    const QueryOperation& operation, const std::vector<SymbolicTypedColumn>& columns) {
  const auto* step = operation.As<ExtensionMethodOperation>();
  if (!step) return std::nullopt;
  if (step->Name() == "arrayJoin" || step->Name() == "leftArrayJoin") {
    std::vector<SymbolicTypedColumn> added;
    const std::vector<std::string> aliases = ColumnNameInference::ClickHouseArrayJoinAliases(*step);
    const auto& arguments = step->Arguments().OrEmpty();
    // Arguments and aliases pair up by position and the loop ends with the shorter list. An
    // argument whose type cannot be inferred still adds its column, typed UNKNOWN, so the shape
    // keeps its width.
    for (std::size_t i = 0; i < arguments.size() && i < aliases.size(); ++i) {
      const auto type = InferSymbolicScalarType(UnwrapArrayJoinAlias(arguments[i]), columns);
      added.push_back({aliases[i], type.value_or(SymbolicScalarType{"UNKNOWN"}), {}, {}, {}});
    }
    return added;
  }
  if (ExtensionExpander::IsClickHouseNativeQueryStep(&step->Name())) return std::vector<SymbolicTypedColumn>();
  return std::nullopt;
}

SymbolicScalarType DocumentDeclarations::MakeDialectSymbolicTypeNullable(const SymbolicScalarType& type) {
  return MakeClickHouseSymbolicTypeNullable(type);
}

// A type that is already Nullable comes back as it is, so applying this twice changes nothing:
// Int32 becomes Nullable(Int32) and stays that way.
SymbolicScalarType DocumentDeclarations::MakeClickHouseSymbolicTypeNullable(const SymbolicScalarType& type) {
  if (type.Name.size() >= 9 && text::StartsWithIgnoreCase(type.Name, "Nullable(")) return type;
  return SymbolicScalarType{"Nullable(" + type.Name + ")"};
}

std::vector<SymbolicTypedColumn> DocumentDeclarations::SymbolicColumnsForTable(const ClickHouseTable* table) {
  std::vector<SymbolicTypedColumn> columns;
  if (table)
    for (const ClickHouseColumn& column : table->Columns()) columns.push_back(ToSymbolicColumn(column));
  return columns;
}

SymbolicTypedColumn DocumentDeclarations::ToSymbolicColumn(const ClickHouseColumn& column) {
  return {column.Name(), {column.Type().DisplayName()}, {}, {}, {}};
}

// Columns enter the context without their outer Nullable, so a type inferred from them may lack it
// as well. SymbolicScalarMatches ignores the same wrapper.
QueryContextPtr DocumentDeclarations::SymbolicQueryContext(const std::vector<SymbolicTypedColumn>& columns) {
  auto context = std::make_shared<QueryContext>();
  std::vector<ClickHouseColumn> builtin;
  for (const SymbolicTypedColumn& column : columns)
    builtin.emplace_back(column.Name, ClickHouseTypes::Parse(NonNullableSymbolicName(column.Type.Name)));
  context->SetBuiltinColumns(ClickHouseColumnList(std::move(builtin)));
  return context;
}

// The prefix has 9 characters and the closing parenthesis 1. Nullable(Int32) has 15, so 5
// characters from position 9 give Int32. The bare prefix does not end in a parenthesis that
// closes, so the length cannot go below zero.
std::string DocumentDeclarations::NonNullableSymbolicName(std::string_view name) {
  if (name.size() >= 9 && text::StartsWithIgnoreCase(name, "Nullable(") && name.back() == ')')
    return std::string(name.substr(9, name.size() - 10));
  return std::string(name);
}

// For an argument written with an arrow, the left operand is the expression to type. Anything
// else, null included, is returned unchanged.
VelkorExpressionPtr DocumentDeclarations::UnwrapArrayJoinAlias(const VelkorExpressionPtr& expression) {
  if (const auto* arrow = expression ? expression->As<BinaryExpression>() : nullptr; arrow && arrow->Operator() == "->")
    return arrow->Left();
  return expression;
}

}  // namespace velkor
