// Table-type expressions: named, inline and composed table types, and the
// column lists they are written with.
//
// Default bodies: each reports the node as not mapped yet and returns its
// placeholder.
#include "frontend/VelkorMapperFamilies.h"
#include "syntax/SyntaxNodes.h"

namespace velkor::mapping {

TableTypeExpressionPtr MapTableTypeExpression(Context& context, const Node& node) {
  return MissingTableTypeExpression(context, node, "table type");
}

NamedTableTypeExpressionPtr MissingTableTypeExpression(Context& context, const Node& node, std::string_view label) {
  context.UnsupportedNode(label, node);
  return std::make_shared<const NamedTableTypeExpression>("", node.Span());
}

std::string TableTypeOperatorTextOrDiagnostic(Context& context, const Node& operatorNode) {
  context.UnsupportedNode("table type operator", operatorNode);
  return "++";
}

NodeList<ColumnDeclaration> MapColumns(Context& context, const Node& node) {
  context.UnsupportedNode("column list", node);
  return {};
}

NodeList<ColumnDeclaration> MapTableTypeColumns(Context& context, const Node& node) {
  context.UnsupportedNode("table type", node);
  return {};
}

}  // namespace velkor::mapping
