// Scalar expressions: operators, literals, identifiers, collections,
// lambdas, orderings, JSON accessors and JSON_TABLE descriptors, calls, CASE
// and window expressions.
//
// Default bodies: each reports the node as not mapped yet and returns its
// placeholder (a MissingExpression for expressions).
#include "frontend/VelkorMapperFamilies.h"
#include "syntax/SyntaxNodes.h"

namespace velkor::mapping {

VelkorExpressionPtr MapExpression(Context& context, const Node& node) {
  // Expressions nest without bound in the source; the guard turns hostile
  // nesting into one diagnostic instead of a stack overflow.
  const Context::DepthScope scope = context.Enter(node);
  if (!scope) return std::make_shared<const MissingExpression>(node.Span());
  context.UnsupportedNode("expression", node);
  return std::make_shared<const MissingExpression>(node.Span());
}

MissingExpressionPtr MissingMappedExpression(Context& context, const Node& node, std::string_view what) {
  context.ParseError("Could not map Tree-sitter " + std::string(what) + " to the semantic AST; got '" + node.Type() +
                         "'.",
                     node.Span());
  return std::make_shared<const MissingExpression>(node.Span());
}

MissingExpressionPtr MissingRequiredExpression(Context& context, const Node& node, std::string_view what) {
  context.ParseError("Expected Tree-sitter " + std::string(what) + " while mapping the semantic AST.", node.Span());
  return std::make_shared<const MissingExpression>(node.Span());
}

std::string BinaryOperatorTextOrDiagnostic(Context& context, const Node& operatorNode,
                                           std::string_view /*ownerType*/) {
  return MissingBinaryOperator(context, operatorNode);
}

std::string MissingBinaryOperator(Context& context, const Node& node) {
  context.UnsupportedNode("binary operator", node);
  return "";
}

std::string UnaryOperatorTextOrDiagnostic(Context& /*context*/, const OptionalNode& /*operatorNode*/,
                                          const SourceSpan& /*fallbackSpan*/) {
  return "-";
}

OrderingPtr MapOrdering(Context& context, const Node& node) {
  context.UnsupportedNode("ordering", node);
  return std::make_shared<const Ordering>(std::make_shared<const MissingExpression>(node.Span()), false,
                                          node.Span());
}

LiteralExpressionPtr MapLiteralExpression(std::string_view text, const SourceSpan& span) {
  return std::make_shared<const LiteralExpression>(std::string(text), LiteralKind::Raw, span);
}

bool IsIntegerLiteral(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

std::vector<Node> ScalarExpressions(const Node& /*node*/) { return {}; }

std::string JsonTableIdentifierOrLiteralArgumentText(Context& context, const NodeList<VelkorExpression>& /*arguments*/,
                                                     int /*index*/, std::string_view label,
                                                     const SourceSpan& fallbackSpan) {
  context.ParseError("Expected Tree-sitter " + std::string(label) + " while mapping the semantic AST.",
                     fallbackSpan);
  return "";
}

JsonAccessorExpressionPtr MapJsonAccessor(Context& context, const VelkorExpressionPtr& receiver,
                                          const Node& suffixNode) {
  context.UnsupportedNode("JSON accessor", suffixNode);
  return std::make_shared<const JsonAccessorExpression>(receiver, "", nullptr,
                                                        context.SpanFromTo(receiver->Span(), suffixNode.Span()));
}

OptionalNode JsonAccessorNodeOrDiagnostic(Context& context, const Node& suffixNode) {
  context.UnsupportedNode("JSON accessor", suffixNode);
  return std::nullopt;
}

std::string JsonAccessorNameOrDiagnostic(Context& context, const Node& node) {
  return UnknownJsonAccessorName(context, node);
}

std::string UnknownJsonAccessorName(Context& context, const Node& node) {
  context.UnsupportedNode("JSON accessor", node);
  return "";
}

JsonTableDescriptorExpressionPtr MapJsonTableDescriptorExpression(Context& context, const Node& node) {
  context.UnsupportedNode("JSON_TABLE descriptor", node);
  return std::make_shared<const JsonTableDescriptorExpression>(NodeList<JsonTableDescriptorColumnExpression>{},
                                                               node.Span());
}

JsonTableDescriptorColumnExpressionPtr MapJsonTableDescriptorColumnExpression(Context& context, const Node& node) {
  context.UnsupportedNode("JSON_TABLE descriptor column", node);
  return std::make_shared<const JsonTableDescriptorColumnExpression>("", "$", "TEXT", node.Span());
}

std::string JsonTableFieldNameOrDiagnostic(Context& context, const Node& columnNode, std::string_view label) {
  return context.IdentifierFieldTextOrDiagnostic(columnNode, "name", label);
}

std::string JsonTablePathTextOrDiagnostic(Context& context, const OptionalNode& pathNode, std::string_view label,
                                          const SourceSpan& fallbackSpan) {
  std::string path;
  if (TryJsonTablePathText(pathNode, path)) return path;
  context.ParseError("Expected Tree-sitter " + std::string(label) + " while mapping the semantic AST.",
                     pathNode ? pathNode->Span() : fallbackSpan);
  return "$";
}

bool TryJsonTablePathText(const OptionalNode& /*pathNode*/, std::string& path) {
  path.clear();
  return false;
}

std::string JsonTableColumnType(Context& /*context*/, const OptionalNode& /*suffixNode*/) { return "TEXT"; }

OptionalNode JsonTableAccessorNodeOrDiagnostic(Context& context, const OptionalNode& node) {
  if (node) context.UnsupportedNode("JSON_TABLE accessor", *node);
  return std::nullopt;
}

VelkorExpressionPtr MapCallExpression(Context& context, const Node& node) {
  context.UnsupportedNode("expression", node);
  return std::make_shared<const MissingExpression>(node.Span());
}

CaseExpressionPtr MapCaseExpression(Context& context, const Node& node) {
  context.UnsupportedNode("expression", node);
  return std::make_shared<const CaseExpression>(NodeList<CaseWhenExpression>{}, nullptr, node.Span());
}

WindowExpressionPtr MapWindowExpression(Context& context, const Node& node) {
  context.UnsupportedNode("expression", node);
  auto call = std::make_shared<const FunctionCallExpression>("", NodeList<VelkorExpression>{}, node.Span());
  return std::make_shared<const WindowExpression>(call, NodeList<VelkorExpression>{}, NodeList<Ordering>{},
                                                  node.Span());
}

}  // namespace velkor::mapping
