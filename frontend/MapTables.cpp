// Table and index declarations, with the configured-table form and the
// WITHOUT OVERLAPS constraint.
//
// Default bodies: each reports the node as not mapped yet and returns its
// placeholder.
#include "frontend/VelkorMapperFamilies.h"
#include "syntax/SyntaxNodes.h"

namespace velkor::mapping {

TableDeclarationStatementPtr MapTable(Context& context, const Node& node, bool /*strict*/) {
  context.UnsupportedNode("statement", node);
  return nullptr;
}

TableDeclarationStatementPtr MapConfiguredTable(Context& context, const std::string& tableName, const Node& body,
                                                const SourceSpan& statementSpan) {
  context.UnsupportedNode("configured table body", body);
  return std::make_shared<const TableDeclarationStatement>(tableName, NodeList<ColumnDeclaration>{}, nullptr,
                                                           statementSpan);
}

WithoutOverlapsConstraintPtr MapWithoutOverlaps(Context& context, const Node& node) {
  context.UnsupportedNode("without overlaps constraint", node);
  return nullptr;
}

IndexDeclarationStatementPtr MapIndex(Context& context, const Node& node) {
  context.UnsupportedNode("statement", node);
  return nullptr;
}

}  // namespace velkor::mapping
