// Routine surfaces the ClickHouse target does not accept, and the signatures
// of the document's own routines, registered although they were reported so
// later calls still resolve.
#include "compiler/check/DocumentDeclarations.h"

#include "clickhouse/schema/ClickHouseTypes.h"

namespace velkor {

// Reports the routine statements that the target does not accept and records signatures for the
// routines a document declares. The two passes are independent: the first only adds diagnostics,
// the second only fills localRoutines_, so a rejected function can still be found by name. Neither
// looks below the top-level statements.
void DocumentDeclarations::RejectUnsupportedRoutineSurfaces(const VelkorDocument& document) {
  for (const VelkorStatementPtr& statement : document.Statements().OrEmpty()) {
    if (statement->As<FunctionDeclarationStatement>())
      AddUnsupportedRoutineSurfaceDiagnostic(
          "ClickHouse UDF `CREATE FUNCTION` declarations are not supported by the native prototype.", statement->Span());
    else if (statement->As<TableFunctionDeclarationStatement>())
      AddUnsupportedRoutineSurfaceDiagnostic(
          "Velkor table function modules are not supported by the native ClickHouse prototype.", statement->Span());
    else if (statement->As<ProcedureDeclarationStatement>())
      AddUnsupportedRoutineSurfaceDiagnostic(
          "Dialect 'clickhouse' does not support routine modules in the native prototype. Encountered surface: "
          "procedure.",
          statement->Span());
    else if (statement->As<CallStatement>())
      AddUnsupportedRoutineSurfaceDiagnostic(
          "Top-level routine calls are not supported by the native ClickHouse prototype.", statement->Span());
  }
}

// The key joins the start offset and the message, so checking the same document again adds
// nothing, while two different messages at one place are both kept.
void DocumentDeclarations::AddUnsupportedRoutineSurfaceDiagnostic(const std::string& message, const SourceSpan& span) {
  if (!reportedRoutineSurfaces_.insert(std::to_string(span.Start.Offset) + ":" + message).second) return;
  diagnostics_.AddError("VELKOR_CLICKHOUSE_UNSUPPORTED_FEATURE", message, span);
}

namespace {

// The types keep the order of the parameters, and a routine without parameters gets an empty list.
ImmutableList<ClickHouseTypeRef> ParameterTypes(const NodeList<RoutineParameter>& parameters) {
  std::vector<ClickHouseTypeRef> types;
  for (const auto& parameter : parameters.OrEmpty()) types.push_back(ClickHouseTypes::Parse(parameter->TypeName()));
  return ImmutableList<ClickHouseTypeRef>(std::move(types));
}

}  // namespace

// Entries are added to localRoutines_ without clearing it first. Procedures are entered without a
// result type, functions and table functions with one.
void DocumentDeclarations::RegisterLocalRoutines(const VelkorDocument& document) {
  // Kinds in passes, so under one name a table function wins over a function
  // and a function over a procedure; within a kind the last one wins.
  for (const VelkorStatementPtr& statement : document.Statements().OrEmpty())
    if (const auto* procedure = statement->As<ProcedureDeclarationStatement>())
      localRoutines_.Set(procedure->Name(), ClickHouseCallableSignature(procedure->Name(),
                                                                        ParameterTypes(procedure->Parameters()),
                                                                        std::nullopt));
  // This pass has to follow the one for procedures. If the document has a function f and, further
  // down, a procedure f, the function is still set later and is the one found.
  for (const VelkorStatementPtr& statement : document.Statements().OrEmpty())
    if (const auto* function = statement->As<FunctionDeclarationStatement>())
      localRoutines_.Set(function->Name(), ClickHouseCallableSignature(function->Name(),
                                                                       ParameterTypes(function->Parameters()),
                                                                       ClickHouseTypes::Parse("TEXT")));
  // Being last, this pass decides for any name it shares with the two before it, wherever the
  // statements stand.
  for (const VelkorStatementPtr& statement : document.Statements().OrEmpty())
    if (const auto* function = statement->As<TableFunctionDeclarationStatement>())
      localRoutines_.Set(function->Name(), ClickHouseCallableSignature(function->Name(),
                                                                       ParameterTypes(function->Parameters()),
                                                                       ClickHouseTypes::Parse("TABLE")));
}

}  // namespace velkor
