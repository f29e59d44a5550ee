// Routines and procedures: function, table-function and procedure
// declarations, procedure blocks and statements, routine calls.
//
// Default bodies: each reports the node as not mapped yet and returns its
// placeholder.
#include "frontend/VelkorMapperFamilies.h"
#include "syntax/SyntaxNodes.h"

namespace velkor::mapping {

FunctionDeclarationStatementPtr MapFunction(Context& context, const Node& node) {
  context.UnsupportedNode("statement", node);
  return nullptr;
}

TableFunctionDeclarationStatementPtr MapTableFunction(Context& context, const Node& node) {
  context.UnsupportedNode("statement", node);
  return nullptr;
}

ProcedureDeclarationStatementPtr MapProcedure(Context& context, const Node& node) {
  context.UnsupportedNode("statement", node);
  return nullptr;
}

NodeList<ExecutableStatement> MapProcedureBlock(Context& context, const Node& node) {
  context.UnsupportedNode("procedure block", node);
  return {};
}

NodeList<ExecutableStatement> MapProcedureBlockFieldOrEmpty(Context& context, const Node& node,
                                                            std::string_view /*fieldName*/,
                                                            std::string_view /*label*/, bool /*required*/) {
  context.UnsupportedNode("procedure block", node);
  return {};
}

std::vector<ExecutableStatementPtr> MapProcedureStatement(Context& context, const Node& node) {
  context.UnsupportedNode("procedure statement", node);
  return {};
}

RoutineCallPtr MapRoutineCall(Context& context, const Node& node) {
  context.UnsupportedNode("routine call", node);
  return std::make_shared<const RoutineCall>("", NodeList<VelkorExpression>{}, node.Span());
}

}  // namespace velkor::mapping
