// Table-type expressions: named, inline and composed table types, and the
// column lists they are written with.
#include <string>
#include <vector>

#include "frontend/VelkorMapperFamilies.h"
#include "syntax/SyntaxNodes.h"

namespace velkor::mapping {

namespace {

// The operators share one precedence and associate to the left, so the
// parts fold in written order.
TableTypeExpressionPtr FoldComposition(Context& context, const Node& node) {
  // Parts alternate term, operator, term, so terms sit at even indexes and operators at odd ones.
  // For a ++ b -- c there are five parts: i = 1 builds (a ++ b), then i = 3 builds ((a ++ b) --
  // c). A single part skips the loop and comes back without a composite around it, which
  // MapTableTypeColumns needs to find a lone inline type.
  const std::vector<Node> parts = node.ChildrenByFieldName("part");
  if (parts.empty() || parts[0].Type() != "table_type_term")
    return MissingTableTypeExpression(context, node, "table type expression");
  TableTypeExpressionPtr result = MapTableTypeExpression(context, parts[0]);
  for (std::size_t i = 1; i < parts.size(); i += 2) {
    const Node& op = parts[i];
    // The bounds test must come before parts[i + 1] is read. With a trailing operator, as in the
    // two parts a ++, i + 1 is 2 and the test stops there.
    if (op.Type() != "table_type_operator" || i + 1 >= parts.size() || parts[i + 1].Type() != "table_type_term") {
      context.ParseError(
          "Expected Tree-sitter table type expression to alternate table_type_term and table_type_operator nodes.",
          op.Span());
      // What was folded so far is kept, and the rest of the expression is dropped after the one
      // error.
      return result;
    }
    TableTypeExpressionPtr right = MapTableTypeExpression(context, parts[i + 1]);
    std::string operatorText = TableTypeOperatorTextOrDiagnostic(context, op);
    // The span is taken before the next statement because that statement moves both result and
    // right into the new node.
    const SourceSpan span = context.SpanFromTo(result->Span(), right->Span());
    result = std::make_shared<const CompositeTableTypeExpression>(std::move(result), std::move(operatorText),
                                                                  std::move(right), span);
  }
  return result;
}

}  // namespace

// Dispatches on the node type and recurses through FoldComposition and the term fields. Every path
// returns a non-null node, with an empty-named one standing in for what could not be mapped;
// FoldComposition and MapTableTypeColumns dereference the result without a check.
TableTypeExpressionPtr MapTableTypeExpression(Context& context, const Node& input) {
  // A term can only hold a type node, but a hand-made or damaged tree could
  // nest terms; the guard keeps that off the stack.
  const Context::DepthScope scope = context.Enter(input);
  if (!scope) return std::make_shared<const NamedTableTypeExpression>("", input.Span());
  const Node node = context.Unwrap(input);
  const std::string_view type = node.Type();
  if (type == "table_type_expr") return FoldComposition(context, node);
  if (type == "table_type_term") {
    if (const OptionalNode inlineType = node.ChildByFieldName("inline_type"))
      return MapTableTypeExpression(context, *inlineType);
    if (const OptionalNode namedType = node.ChildByFieldName("named_type"))
      return MapTableTypeExpression(context, *namedType);
    return MissingTableTypeExpression(context, node, "table type term");
  }
  if (type == "inline_table_type")
    return std::make_shared<const InlineTableTypeExpression>(MapColumns(context, node), node.Span());
  if (type == "type_name")
    return std::make_shared<const NamedTableTypeExpression>(VelkorNameTexts::TypeNameText(node), node.Span());
  // The label is a view of a temporary string, which lives until the call returns.
  // MissingTableTypeExpression copies it into its message and does not keep it.
  return MissingTableTypeExpression(context, node, "table type node '" + std::string(type) + "'");
}

// Records the error and hands back a named type with an empty name, so mapping can go on and
// report further problems in the same run.
NamedTableTypeExpressionPtr MissingTableTypeExpression(Context& context, const Node& node, std::string_view label) {
  context.ParseError("Could not map Tree-sitter " + std::string(label) + " to the semantic AST.", node.Span());
  return std::make_shared<const NamedTableTypeExpression>("", node.Span());
}

std::string TableTypeOperatorTextOrDiagnostic(Context& context, const Node& operatorNode) {
  // Takes either the wrapping table_type_operator or the bare operator node. Only a wrapper
  // without its operator field leaves inner empty, and the error below then uses the wrapper's
  // span.
  const OptionalNode inner =
      operatorNode.Type() == "table_type_operator" ? operatorNode.ChildByFieldName("operator") : operatorNode;
  if (inner) {
    const std::string_view type = inner->Type();
    if (type == "table_type_union_operator") return "++";
    if (type == "table_type_difference_operator") return "--";
    if (type == "table_type_intersection_operator") return "&&";
  }
  context.ParseError(
      "Expected Tree-sitter table type composition operator ('++', '--', or '&&') while mapping the semantic AST.",
      inner ? inner->Span() : operatorNode.Span());
  // The fold still needs some operator to build its composite, so union stands in once the error
  // is recorded.
  return "++";
}

// Shared by inline table types and the columns option of a configured table. A node without column
// fields gives an empty list and no error here, so a caller that needs columns must test for that
// itself.
NodeList<ColumnDeclaration> MapColumns(Context& context, const Node& node) {
  std::vector<ColumnDeclarationPtr> columns;
  for (const Node& column : node.ChildrenByFieldName("column")) {
    std::string name = context.IdentifierFieldTextOrDiagnostic(column, "name", "column definition name");
    std::string typeName = context.TypeNameFieldTextOrDiagnostic(column, "type", "column definition type");
    columns.push_back(std::make_shared<const ColumnDeclaration>(std::move(name), std::move(typeName), column.Span()));
  }
  return NodeList<ColumnDeclaration>(std::move(columns));
}

NodeList<ColumnDeclaration> MapTableTypeColumns(Context& context, const Node& node) {
  const TableTypeExpressionPtr type = MapTableTypeExpression(context, node);
  // Only an inline type carries its own columns. A named or composite type, such as a ++ b, gives
  // an empty list without an error from this function.
  if (const auto* inlineType = type->As<InlineTableTypeExpression>()) return inlineType->Columns();
  return {};
}

}  // namespace velkor::mapping
