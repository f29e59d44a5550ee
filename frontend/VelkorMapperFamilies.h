#pragma once
// Entry points of the mapping families that turn tree-sitter nodes into
// syntax records. Each family lives in its own file:
//
//   MapDeclarations.cpp  imports, raw SQL, values, type aliases, extensions,
//                        parameters
//   MapTableTypes.cpp    table-type expressions and column lists
//   MapTables.cpp        table and index declarations
//   MapRoutines.cpp      functions, table functions, procedures, calls
//   MapQueries.cpp       queries, bindings and query sources
//   MapSteps.cpp         query steps (dispatch, projections, joins, data
//                        changes, ClickHouse-only steps)
//   MapExpressions.cpp   scalar expressions, JSON accessors, calls, CASE,
//                        windows
//
// Every function takes the mapper context first; it reports into the
// context's bag and never throws for malformed trees. A function that can
// recurse on its input opens `context.Enter(node)` first and returns its
// placeholder when the scope is refused (see VelkorMapperContext.h).
// Statement mappers may return null for "no statement"; the others return
// their placeholder (MissingExpression, the empty query, "", "UNKNOWN", an
// empty list) rather than null unless their comment says otherwise.
//
// Internal to the front end.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/VelkorMapperContext.h"
#include "frontend/VelkorNameTexts.h"
#include "syntax/SyntaxKind.h"

namespace velkor::mapping {

using Node = VelkorTreeSitterNode;
using OptionalNode = std::optional<VelkorTreeSitterNode>;
using Context = VelkorMapperContext;

// ---------------------------------------------------------------------------
// Declarations (MapDeclarations.cpp)
// ---------------------------------------------------------------------------
RawSqlStatementPtr MapRawSql(Context& context, const Node& node);
ImportStatementPtr MapImport(Context& context, const Node& node);
ImportBindingPtr MapImportBinding(Context& context, const Node& node);
UnsupportedNativeRoutineWrapperStatementPtr MapNativeRoutineWrapper(Context& context, const Node& node);
std::string NativeRoutineWrapperKindOrDiagnostic(Context& context, const OptionalNode& kindNode,
                                                 const SourceSpan& fallbackSpan);
ValueDeclarationStatementPtr MapValue(Context& context, const Node& node);
TypeAliasStatementPtr MapTypeAlias(Context& context, const Node& node);
RemovedSyntaxStatementPtr MapColumnRecipe(Context& context, const Node& node);
ExtensionDeclarationStatementPtr MapExtension(Context& context, const Node& node);
ExtensionMethodDeclarationPtr MapExtensionMethod(Context& context, const Node& node);
ExtensionColumnDeclarationPtr MapExtensionColumn(Context& context, const Node& node);
NodeList<ExtensionTableParameter> MapExtensionTableParameters(Context& context, const Node& node);
NodeList<RoutineParameter> MapExtensionParameters(Context& context, const Node& node);
NodeList<RoutineParameter> MapParameters(Context& context, const Node& node);

// ---------------------------------------------------------------------------
// Table-type expressions (MapTableTypes.cpp)
// ---------------------------------------------------------------------------
// Never null.
TableTypeExpressionPtr MapTableTypeExpression(Context& context, const Node& node);
NamedTableTypeExpressionPtr MissingTableTypeExpression(Context& context, const Node& node, std::string_view label);
std::string TableTypeOperatorTextOrDiagnostic(Context& context, const Node& operatorNode);
NodeList<ColumnDeclaration> MapColumns(Context& context, const Node& node);
NodeList<ColumnDeclaration> MapTableTypeColumns(Context& context, const Node& node);

// ---------------------------------------------------------------------------
// Table and index declarations (MapTables.cpp)
// ---------------------------------------------------------------------------
TableDeclarationStatementPtr MapTable(Context& context, const Node& node, bool strict);
TableDeclarationStatementPtr MapConfiguredTable(Context& context, const std::string& tableName, const Node& body,
                                                const SourceSpan& statementSpan);
// Null when there is no constraint.
WithoutOverlapsConstraintPtr MapWithoutOverlaps(Context& context, const Node& node);
IndexDeclarationStatementPtr MapIndex(Context& context, const Node& node);

// ---------------------------------------------------------------------------
// Routines and procedures (MapRoutines.cpp)
// ---------------------------------------------------------------------------
FunctionDeclarationStatementPtr MapFunction(Context& context, const Node& node);
TableFunctionDeclarationStatementPtr MapTableFunction(Context& context, const Node& node);
ProcedureDeclarationStatementPtr MapProcedure(Context& context, const Node& node);
NodeList<ExecutableStatement> MapProcedureBlock(Context& context, const Node& node);
NodeList<ExecutableStatement> MapProcedureBlockFieldOrEmpty(Context& context, const Node& node,
                                                            std::string_view fieldName, std::string_view label,
                                                            bool required);
// Zero or one statement.
std::vector<ExecutableStatementPtr> MapProcedureStatement(Context& context, const Node& node);
// Never null: the frame wraps it in a CallStatement with the call's span.
RoutineCallPtr MapRoutineCall(Context& context, const Node& node);

// ---------------------------------------------------------------------------
// Queries and query sources (MapQueries.cpp)
// ---------------------------------------------------------------------------
// Never null; the empty query (VelkorMapperContext::EmptyQuery) on failure.
QueryExpressionPtr MapQuery(Context& context, const Node& node);
QueryExpressionPtr MapQueryFieldOrEmpty(Context& context, const Node& node, std::string_view fieldName,
                                        std::string_view label);
QueryExpressionPtr MapSimpleQuery(Context& context, const Node& node);
QueryExpressionPtr MapSchemaQualifiedQuery(Context& context, const Node& node);
QueryExpressionPtr MapModuleQualifiedQuery(Context& context, const Node& node);
NodeList<QueryBinding> MapBindings(Context& context, const Node& node);
QuerySourcePtr MapQuerySource(Context& context, const Node& node);
NodeList<RelationLiteralField> MapRelationFields(Context& context, const Node& node);
RelationLiteralFieldPtr MapRelationField(Context& context, const Node& node);

// The four values a JSON_TABLE descriptor argument yields.
struct JsonTableDescriptorParts {
  std::string ColumnName;
  std::string Path;
  std::string ColumnType;
  SourceSpan Span;
};
std::optional<JsonTableDescriptorParts> MapJsonTableDescriptor(Context& context, const Node& argumentList);
// Static, no diagnostics.
Node UnwrapExpressionWrapper(const Node& node);
std::string QuerySourceNameTextOrDiagnostic(Context& context, const OptionalNode& node, std::string_view label,
                                            const SourceSpan& fallbackSpan);
bool TryQuerySourceNameText(const OptionalNode& node, std::string& name);
// "" when the text is not quoted.
std::string UnquoteQuotedModuleSource(std::string_view text);

// ---------------------------------------------------------------------------
// Query steps (MapSteps.cpp)
// ---------------------------------------------------------------------------
// Dispatch: zero to two operations for one step.
std::vector<QueryOperationPtr> MapQueryStep(Context& context, const Node& node);
std::optional<std::string> StepMethodName(const Node& node);
std::optional<std::string> StepMethodNameOrDiagnostic(Context& context, const Node& node, std::string_view label);
// Always null; reports a step of another dialect.
QueryOperationPtr UnsupportedStep(Context& context, const Node& node);
bool IsKnownUnsupportedQueryStep(const std::optional<std::string>& name);
std::optional<std::string> UnsupportedQueryStepDialect(const std::optional<std::string>& name);
std::string UnsupportedQueryStepMessage(std::string_view name);

// Projections, grouping and column steps.
QueryOperationPtr MapSelect(Context& context, const Node& node);
QueryOperationPtr MapAddColumn(Context& context, const Node& node);
QueryOperationPtr MapRemoveColumn(Context& context, const Node& node);
QueryOperationPtr MapGroup(Context& context, const Node& node);
ProjectionPtr MapProjection(Context& context, const Node& node);
std::optional<std::string> ProjectionAliasOrDiagnostic(Context& context, const Node& node);

// Joins, set operations and apply (null = step rejected).
SetOperationPtr MapSet(Context& context, const std::string& operatorText, const Node& node);
JoinOperationPtr MapJoin(Context& context, const Node& node);
QueryOperationPtr MapApply(Context& context, const Node& node);

// Data-changing steps.
UpdateOperationPtr MapUpdate(Context& context, const Node& node);
MergeIntoOperationPtr MapMerge(Context& context, const Node& node);
ReturningWithOperationPtr MapReturningWith(Context& context, const Node& node);
AssignmentPtr MapAssignment(Context& context, const Node& node);

// ClickHouse-only steps and sticky method invocations (null = rejected).
ExtensionMethodOperationPtr MapClickHouseUnaryStep(Context& context, const Node& node, const std::string& stepName);
ExtensionMethodOperationPtr MapClickHouseArrayJoin(Context& context, const Node& node);
ExtensionMethodOperationPtr MapClickHouseLimitBy(Context& context, const Node& node);
ExtensionMethodOperationPtr MapClickHouseSettings(Context& context, const Node& node);
BinaryExpressionPtr MapClickHouseSettingAssignment(Context& context, const Node& node);
ExtensionMethodOperationPtr MapClickHouseFormat(Context& context, const Node& node);
ExtensionMethodOperationPtr MapStickyMethod(Context& context, const Node& node);
std::vector<Node> DirectScalarExpressions(const Node& node);

// ---------------------------------------------------------------------------
// Scalar expressions (MapExpressions.cpp)
// ---------------------------------------------------------------------------
// Never null.
VelkorExpressionPtr MapExpression(Context& context, const Node& node);
MissingExpressionPtr MissingMappedExpression(Context& context, const Node& node, std::string_view what);
MissingExpressionPtr MissingRequiredExpression(Context& context, const Node& node, std::string_view what);
std::string BinaryOperatorTextOrDiagnostic(Context& context, const Node& operatorNode, std::string_view ownerType);
std::string MissingBinaryOperator(Context& context, const Node& node);
std::string UnaryOperatorTextOrDiagnostic(Context& context, const OptionalNode& operatorNode,
                                          const SourceSpan& fallbackSpan);
OrderingPtr MapOrdering(Context& context, const Node& node);
LiteralExpressionPtr MapLiteralExpression(std::string_view text, const SourceSpan& span);
bool IsIntegerLiteral(std::string_view text);
std::vector<Node> ScalarExpressions(const Node& node);
std::string JsonTableIdentifierOrLiteralArgumentText(Context& context, const NodeList<VelkorExpression>& arguments,
                                                     int index, std::string_view label,
                                                     const SourceSpan& fallbackSpan);

// JSON accessors and JSON_TABLE descriptors.
JsonAccessorExpressionPtr MapJsonAccessor(Context& context, const VelkorExpressionPtr& receiver,
                                          const Node& suffixNode);
OptionalNode JsonAccessorNodeOrDiagnostic(Context& context, const Node& suffixNode);
std::string JsonAccessorNameOrDiagnostic(Context& context, const Node& node);
std::string UnknownJsonAccessorName(Context& context, const Node& node);
JsonTableDescriptorExpressionPtr MapJsonTableDescriptorExpression(Context& context, const Node& node);
JsonTableDescriptorColumnExpressionPtr MapJsonTableDescriptorColumnExpression(Context& context, const Node& node);
std::string JsonTableFieldNameOrDiagnostic(Context& context, const Node& columnNode, std::string_view label);
std::string JsonTablePathTextOrDiagnostic(Context& context, const OptionalNode& pathNode, std::string_view label,
                                          const SourceSpan& fallbackSpan);
bool TryJsonTablePathText(const OptionalNode& pathNode, std::string& path);
std::string JsonTableColumnType(Context& context, const OptionalNode& suffixNode);
OptionalNode JsonTableAccessorNodeOrDiagnostic(Context& context, const OptionalNode& node);

// Calls, CASE and window expressions.
// The call form of MapExpression for "scalar_call" and "aggregation_expr".
VelkorExpressionPtr MapCallExpression(Context& context, const Node& node);
CaseExpressionPtr MapCaseExpression(Context& context, const Node& node);
WindowExpressionPtr MapWindowExpression(Context& context, const Node& node);

}  // namespace velkor::mapping
