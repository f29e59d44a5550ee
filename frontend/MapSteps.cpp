// Query steps: the step dispatch and step names, projections and grouping,
// joins, set operations and apply, data-changing steps, ClickHouse-only
// steps and sticky method invocations.
//
// Default bodies: each reports the node as not mapped yet and returns its
// placeholder (no operation).
#include "frontend/VelkorMapperFamilies.h"
#include "syntax/SyntaxNodes.h"

namespace velkor::mapping {

std::vector<QueryOperationPtr> MapQueryStep(Context& context, const Node& node) {
  context.UnsupportedNode("query step", node);
  return {};
}

std::optional<std::string> StepMethodName(const Node& /*node*/) { return std::nullopt; }

std::optional<std::string> StepMethodNameOrDiagnostic(Context& context, const Node& node, std::string_view label) {
  context.UnsupportedNode(label, node);
  return std::nullopt;
}

QueryOperationPtr UnsupportedStep(Context& context, const Node& node) {
  context.UnsupportedNode("query step", node);
  return nullptr;
}

bool IsKnownUnsupportedQueryStep(const std::optional<std::string>& /*name*/) { return false; }

std::optional<std::string> UnsupportedQueryStepDialect(const std::optional<std::string>& /*name*/) {
  return std::nullopt;
}

std::string UnsupportedQueryStepMessage(std::string_view name) {
  return "Unsupported query step '" + std::string(name) + "'.";
}

QueryOperationPtr MapSelect(Context& context, const Node& node) { return UnsupportedStep(context, node); }
QueryOperationPtr MapAddColumn(Context& context, const Node& node) { return UnsupportedStep(context, node); }
QueryOperationPtr MapRemoveColumn(Context& context, const Node& node) { return UnsupportedStep(context, node); }
QueryOperationPtr MapGroup(Context& context, const Node& node) { return UnsupportedStep(context, node); }

ProjectionPtr MapProjection(Context& context, const Node& node) {
  context.UnsupportedNode("projection", node);
  return std::make_shared<const Projection>(std::make_shared<const MissingExpression>(node.Span()), std::nullopt,
                                            node.Span());
}

std::optional<std::string> ProjectionAliasOrDiagnostic(Context& context, const Node& node) {
  context.UnsupportedNode("projection alias", node);
  return std::nullopt;
}

SetOperationPtr MapSet(Context& context, const std::string& operatorText, const Node& node) {
  context.UnsupportedNode("query step", node);
  return std::make_shared<const SetOperation>(operatorText, Context::EmptyQuery(node.Span()), node.Span());
}

JoinOperationPtr MapJoin(Context& context, const Node& node) {
  context.UnsupportedNode("query step", node);
  return nullptr;
}

QueryOperationPtr MapApply(Context& context, const Node& node) { return UnsupportedStep(context, node); }

UpdateOperationPtr MapUpdate(Context& context, const Node& node) {
  context.UnsupportedNode("query step", node);
  return nullptr;
}

MergeIntoOperationPtr MapMerge(Context& context, const Node& node) {
  context.UnsupportedNode("query step", node);
  return nullptr;
}

ReturningWithOperationPtr MapReturningWith(Context& context, const Node& node) {
  context.UnsupportedNode("query step", node);
  return nullptr;
}

AssignmentPtr MapAssignment(Context& context, const Node& node) {
  context.UnsupportedNode("assignment", node);
  return std::make_shared<const Assignment>(std::make_shared<const MissingExpression>(node.Span()), "", node.Span());
}

ExtensionMethodOperationPtr MapClickHouseUnaryStep(Context& context, const Node& node,
                                                   const std::string& /*stepName*/) {
  context.UnsupportedNode("query step", node);
  return nullptr;
}

ExtensionMethodOperationPtr MapClickHouseArrayJoin(Context& context, const Node& node) {
  context.UnsupportedNode("query step", node);
  return nullptr;
}

ExtensionMethodOperationPtr MapClickHouseLimitBy(Context& context, const Node& node) {
  context.UnsupportedNode("query step", node);
  return nullptr;
}

ExtensionMethodOperationPtr MapClickHouseSettings(Context& context, const Node& node) {
  context.UnsupportedNode("query step", node);
  return nullptr;
}

BinaryExpressionPtr MapClickHouseSettingAssignment(Context& context, const Node& node) {
  context.UnsupportedNode("setting assignment", node);
  auto missing = std::make_shared<const MissingExpression>(node.Span());
  return std::make_shared<const BinaryExpression>(missing, "==", missing, node.Span());
}

ExtensionMethodOperationPtr MapClickHouseFormat(Context& context, const Node& node) {
  context.UnsupportedNode("query step", node);
  return nullptr;
}

ExtensionMethodOperationPtr MapStickyMethod(Context& context, const Node& node) {
  context.UnsupportedNode("query step", node);
  return nullptr;
}

std::vector<Node> DirectScalarExpressions(const Node& /*node*/) { return {}; }

}  // namespace velkor::mapping
