// Routines and procedures: function, table-function and procedure
// declarations, procedure blocks and statements, routine calls.
#include <string>
#include <vector>

#include "frontend/VelkorMapperFamilies.h"
#include "syntax/SyntaxNodes.h"

namespace velkor::mapping {

namespace {

// A routine written without a parameter list gets an empty list, so the declaration mappers below
// need no branch of their own for it. Nothing is reported here for the absent field.
NodeList<RoutineParameter> ParametersOrEmpty(Context& context, const Node& node) {
  const OptionalNode parameters = node.ChildByFieldName("parameters");
  return parameters ? MapParameters(context, *parameters) : NodeList<RoutineParameter>{};
}

// Maps an expression field that the construct can't do without. An absent field goes to
// MissingRequiredExpression with the label, so the caller still has a value to build its node
// from. OptionalExpression is the counterpart for fields that may be left out.
VelkorExpressionPtr RequiredExpression(Context& context, const Node& node, std::string_view fieldName,
                                       std::string_view label) {
  const OptionalNode child = node.ChildByFieldName(fieldName);
  return child ? MapExpression(context, *child) : MissingRequiredExpression(context, node, label);
}

// Null when the field is absent.
VelkorExpressionPtr OptionalExpression(Context& context, const Node& node, std::string_view fieldName) {
  const OptionalNode child = node.ChildByFieldName(fieldName);
  return child ? MapExpression(context, *child) : nullptr;
}

// Maps one when branch for the case_stmt arm of MapUnwrappedProcedureStatement. The condition is
// mapped into a local ahead of the body, so diagnostics come out in that order; C++ leaves the
// evaluation order of call arguments open.
ProcedureCaseWhenPtr MapCaseWhen(Context& context, const Node& node) {
  VelkorExpressionPtr condition = RequiredExpression(context, node, "condition", "procedure case condition");
  NodeList<ExecutableStatement> body =
      MapProcedureBlockFieldOrEmpty(context, node, "body", "procedure case when body", true);
  return std::make_shared<const ProcedureCaseWhen>(std::move(condition), std::move(body), node.Span());
}

// Picks the statement class by node type and returns null when no branch can map the node.
// MapProcedureStatement calls it after removing the wrappers, and nested bodies come back through
// MapProcedureBlockFieldOrEmpty, so the mapping recurses along the block nesting.
ExecutableStatementPtr MapUnwrappedProcedureStatement(Context& context, const Node& node) {
  const std::string_view type = node.Type();
  const SourceSpan span = node.Span();
  if (type == "variable_def") {
    std::string name = context.IdentifierFieldTextOrDiagnostic(node, "name", "procedure variable name");
    std::string typeName = context.TypeNameFieldTextOrDiagnostic(node, "type", "procedure variable type");
    // A declaration without an initial value keeps a null pointer here, which is a valid state and
    // not reported. Code that reads the statement has to test for it.
    VelkorExpressionPtr initialValue = OptionalExpression(context, node, "initial_value");
    return std::make_shared<const ProcedureVariableDeclarationStatement>(std::move(name), std::move(typeName),
                                                                         std::move(initialValue), span);
  }
  if (type == "assignment_stmt") {
    std::string target = context.DottedNameFieldTextOrDiagnostic(node, "target", "procedure assignment target");
    VelkorExpressionPtr value = RequiredExpression(context, node, "value", "procedure assignment value");
    return std::make_shared<const ProcedureAssignmentStatement>(std::move(target), std::move(value), span);
  }
  if (type == "if_stmt") {
    VelkorExpressionPtr condition = RequiredExpression(context, node, "condition", "procedure if condition");
    NodeList<ExecutableStatement> thenBody =
        MapProcedureBlockFieldOrEmpty(context, node, "then_body", "procedure if then body", true);
    // The else body is optional: when the field is absent the list is empty and nothing is
    // reported. A field that is present but isn't a procedure_block is still reported, as the flag
    // only excuses absence.
    NodeList<ExecutableStatement> elseBody =
        MapProcedureBlockFieldOrEmpty(context, node, "else_body", "procedure if else body", false);
    return std::make_shared<const ProcedureIfStatement>(std::move(condition), std::move(thenBody),
                                                        std::move(elseBody), span);
  }
  if (type == "case_stmt") {
    // Null when the case has no operand to compare with; each when clause then stands on its own
    // condition.
    VelkorExpressionPtr match = OptionalExpression(context, node, "match");
    std::vector<ProcedureCaseWhenPtr> whenClauses;
    for (const Node& clause : node.ChildrenByFieldName("when_clause")) whenClauses.push_back(MapCaseWhen(context, clause));
    NodeList<ExecutableStatement> elseBody;
    // Absence is tested on the clause, not on its body. No else_clause leaves the list empty
    // without a report, while an else_clause that lacks its body is reported, hence required is
    // true here. Afterwards both look the same in the statement: an empty else list.
    if (const OptionalNode elseClause = node.ChildByFieldName("else_clause"))
      elseBody = MapProcedureBlockFieldOrEmpty(context, *elseClause, "body", "procedure case else body", true);
    return std::make_shared<const ProcedureCaseStatement>(
        std::move(match), NodeList<ProcedureCaseWhen>(std::move(whenClauses)), std::move(elseBody), span);
  }
  if (type == "while_stmt") {
    VelkorExpressionPtr condition = RequiredExpression(context, node, "condition", "procedure while condition");
    NodeList<ExecutableStatement> body =
        MapProcedureBlockFieldOrEmpty(context, node, "body", "procedure while body", true);
    return std::make_shared<const ProcedureWhileStatement>(std::move(condition), std::move(body), span);
  }
  if (type == "for_stmt") {
    std::string variable = context.IdentifierFieldTextOrDiagnostic(node, "iterator", "procedure for iterator");
    QueryExpressionPtr query = MapQueryFieldOrEmpty(context, node, "query", "procedure for query");
    NodeList<ExecutableStatement> body =
        MapProcedureBlockFieldOrEmpty(context, node, "body", "procedure for body", true);
    return std::make_shared<const ProcedureForStatement>(std::move(variable), std::move(query), std::move(body), span);
  }
  if (type == "loop_stmt") {
    return std::make_shared<const ProcedureLoopStatement>(
        MapProcedureBlockFieldOrEmpty(context, node, "body", "procedure loop body", true), span);
  }
  // A bare return carries a null value instead of a placeholder expression.
  if (type == "return_stmt")
    return std::make_shared<const ProcedureReturnStatement>(OptionalExpression(context, node, "value"), span);
  if (type == "call_stmt") return MapRoutineCall(context, node);
  if (type == "embedded_executable_stmt") {
    // A query takes precedence over the statement field, and gets its own statement class. Other
    // embedded statements go through the general node mapping of the context.
    if (const OptionalNode query = node.ChildByFieldName("query"))
      return std::make_shared<const ProcedureEmbeddedQueryStatement>(MapQuery(context, *query), span);
    if (const OptionalNode embedded = node.ChildByFieldName("statement")) {
      VelkorStatementPtr statement;
      // When TryMapNode declines the node, control leaves this block and reaches the report below,
      // the same one used when neither field is present.
      if (context.TryMapNode(*embedded, statement))
        return std::make_shared<const ProcedureEmbeddedStatement>(std::move(statement), span);
    }
    context.Unsupported("Unsupported embedded procedure statement.", node);
    return nullptr;
  }
  context.Unsupported("Unsupported procedure statement node '" + std::string(type) + "'.", node);
  return nullptr;
}

}  // namespace

// The locals are filled in the order name, parameters, body, which fixes the order of any
// diagnostics. A declaration is returned even when a field is missing, so later code can still see
// the function.
FunctionDeclarationStatementPtr MapFunction(Context& context, const Node& node) {
  std::string name = context.DottedNameFieldTextOrDiagnostic(node, "name", "function name");
  NodeList<RoutineParameter> parameters = ParametersOrEmpty(context, node);
  VelkorExpressionPtr body = RequiredExpression(context, node, "body", "function body");
  return std::make_shared<const FunctionDeclarationStatement>(std::move(name), std::move(parameters), std::move(body),
                                                              node.Span());
}

TableFunctionDeclarationStatementPtr MapTableFunction(Context& context, const Node& node) {
  std::string name = context.DottedNameFieldTextOrDiagnostic(node, "name", "table function name");
  NodeList<RoutineParameter> parameters = ParametersOrEmpty(context, node);
  NodeList<ColumnDeclaration> returnColumns;
  // Without a declared return type the column list stays empty, and no report is made here.
  if (const OptionalNode returnType = node.ChildByFieldName("return_type"))
    returnColumns = MapTableTypeColumns(context, *returnType);
  QueryExpressionPtr body = MapQueryFieldOrEmpty(context, node, "body", "table function body");
  return std::make_shared<const TableFunctionDeclarationStatement>(std::move(name), std::move(parameters),
                                                                   std::move(returnColumns), std::move(body),
                                                                   node.Span());
}

ProcedureDeclarationStatementPtr MapProcedure(Context& context, const Node& node) {
  std::string name = context.DottedNameFieldTextOrDiagnostic(node, "name", "procedure name");
  NodeList<RoutineParameter> parameters = ParametersOrEmpty(context, node);
  // The body is read as a block whatever its kind: a declaration has no
  // other shape to fall back on.
  NodeList<ExecutableStatement> body;
  // A procedure without a body becomes a declaration with an empty statement list, without a
  // report from this method.
  if (const OptionalNode block = node.ChildByFieldName("body")) body = MapProcedureBlock(context, *block);
  return std::make_shared<const ProcedureDeclarationStatement>(std::move(name), std::move(parameters),
                                                               std::move(body), node.Span());
}

// Maps the statements of a block in source order. MapProcedureStatement returns no element for a
// statement it can't map, so that one is left out and its siblings are kept: of three statements
// with an unsupported second, the list holds the first and third.
NodeList<ExecutableStatement> MapProcedureBlock(Context& context, const Node& node) {
  std::vector<ExecutableStatementPtr> statements;
  for (const Node& child : node.ChildrenByFieldName("statement")) {
    for (ExecutableStatementPtr& statement : MapProcedureStatement(context, child))
      statements.push_back(std::move(statement));
  }
  return NodeList<ExecutableStatement>(std::move(statements));
}

// Three outcomes: a procedure_block is mapped; an absent field with required false gives an empty
// list quietly; anything else is reported and also gives an empty list. An else_body that is
// absent passes quietly, while an absent then_body is reported.
NodeList<ExecutableStatement> MapProcedureBlockFieldOrEmpty(Context& context, const Node& node,
                                                            std::string_view fieldName, std::string_view label,
                                                            bool required) {
  const OptionalNode child = node.ChildByFieldName(fieldName);
  if (child && child->Type() == "procedure_block") return MapProcedureBlock(context, *child);
  if (!child && !required) return {};
  // The child is passed along even when it is absent, so the report can tell a missing field from
  // one of the wrong type.
  context.ReportExpectedField(node, child, "procedure_block", fieldName, label);
  return {};
}

// Yields one statement or none. The depth scope is a local that lives until return, so it covers
// the whole recursive descent below this statement.
std::vector<ExecutableStatementPtr> MapProcedureStatement(Context& context, const Node& input) {
  // Blocks nest inside statements without bound in the source.
  const Context::DepthScope scope = context.Enter(input);
  // A false scope means the nesting may go no deeper; the statement is dropped and the recursion
  // ends here.
  if (!scope) return {};
  Node node = input;
  if (node.Type() == "procedure_statement") {
    const OptionalNode statement = node.ChildByFieldName("statement");
    if (!statement) {
      context.ParseError("Expected Tree-sitter procedure statement field while mapping the semantic AST.",
                         node.Span());
      return {};
    }
    node = *statement;
  }
  // Unwrapping has to come after the procedure_statement layer is removed, because the type
  // comparisons in MapUnwrappedProcedureStatement match concrete statement types alone.
  node = context.Unwrap(node);
  if (ExecutableStatementPtr statement = MapUnwrappedProcedureStatement(context, node)) return {std::move(statement)};
  return {};
}

// Also serves call_stmt inside procedures, where the call itself is the executable statement.
// Arguments keep their source order, and a call without an argument list gets an empty one.
RoutineCallPtr MapRoutineCall(Context& context, const Node& node) {
  std::string name = context.DottedNameFieldTextOrDiagnostic(node, "name", "routine call name");
  std::vector<VelkorExpressionPtr> arguments;
  if (const OptionalNode list = node.ChildByFieldName("arguments")) {
    for (const Node& argument : list->ChildrenByFieldName("expression"))
      arguments.push_back(MapExpression(context, argument));
  }
  return std::make_shared<const RoutineCall>(std::move(name), NodeList<VelkorExpression>(std::move(arguments)),
                                             node.Span());
}

}  // namespace velkor::mapping
