// Queries and query sources: query kinds, with-bindings, table, module,
// table-function, subquery, JSON_TABLE and relation-literal sources.
//
// Default bodies: each reports the node as not mapped yet and returns its
// placeholder (the empty query for queries).
#include "frontend/VelkorMapperFamilies.h"
#include "syntax/SyntaxNodes.h"

namespace velkor::mapping {

QueryExpressionPtr MapQuery(Context& context, const Node& node) {
  context.UnsupportedNode("query", node);
  return Context::EmptyQuery(node.Span());
}

QueryExpressionPtr MapQueryFieldOrEmpty(Context& context, const Node& node, std::string_view fieldName,
                                        std::string_view label) {
  const OptionalNode child = node.ChildByFieldName(fieldName);
  if (child && child->Type() == "query_expr") return MapQuery(context, *child);
  context.ReportExpectedField(node, child, "query_expr", fieldName, label);
  return Context::EmptyQuery(node.Span());
}

QueryExpressionPtr MapSimpleQuery(Context& context, const Node& node) { return MapQuery(context, node); }

QueryExpressionPtr MapSchemaQualifiedQuery(Context& context, const Node& node) { return MapQuery(context, node); }

QueryExpressionPtr MapModuleQualifiedQuery(Context& context, const Node& node) { return MapQuery(context, node); }

NodeList<QueryBinding> MapBindings(Context& context, const Node& node) {
  context.UnsupportedNode("query binding block", node);
  return {};
}

QuerySourcePtr MapQuerySource(Context& context, const Node& node) {
  context.UnsupportedNode("query source", node);
  return std::make_shared<const TableSource>("", node.Span());
}

NodeList<RelationLiteralField> MapRelationFields(Context& context, const Node& node) {
  context.UnsupportedNode("relation literal", node);
  return {};
}

RelationLiteralFieldPtr MapRelationField(Context& context, const Node& node) {
  context.UnsupportedNode("relation field", node);
  return std::make_shared<const RelationLiteralField>("", std::make_shared<const MissingExpression>(node.Span()),
                                                      node.Span());
}

std::optional<JsonTableDescriptorParts> MapJsonTableDescriptor(Context& context, const Node& argumentList) {
  context.UnsupportedNode("JSON_TABLE descriptor", argumentList);
  return std::nullopt;
}

Node UnwrapExpressionWrapper(const Node& node) { return node; }

std::string QuerySourceNameTextOrDiagnostic(Context& context, const OptionalNode& node, std::string_view label,
                                            const SourceSpan& fallbackSpan) {
  std::string name;
  if (TryQuerySourceNameText(node, name)) return name;
  context.ParseError(Context::ExpectedFieldMessage("dotted_name", "name", label, Context::FoundText(node)),
                     node ? node->Span() : fallbackSpan);
  return "";
}

bool TryQuerySourceNameText(const OptionalNode& node, std::string& name) {
  name = node && node->Type() == "dotted_name" ? VelkorNameTexts::DottedNameText(node) : std::string();
  return !name.empty();
}

std::string UnquoteQuotedModuleSource(std::string_view /*text*/) { return ""; }

}  // namespace velkor::mapping
