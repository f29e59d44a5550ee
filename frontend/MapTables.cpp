// Table and index declarations, with the configured-table form and the
// WITHOUT OVERLAPS constraint.
#include <string>
#include <vector>

#include "frontend/VelkorMapperFamilies.h"
#include "syntax/SyntaxNodes.h"
#include "syntax/Text.h"

namespace velkor::mapping {

// The name is read before the body is examined because both table forms need it. The strict flag
// only changes the label passed for diagnostics; it is not stored in the statement.
TableDeclarationStatementPtr MapTable(Context& context, const Node& node, bool strict) {
  std::string name = context.DottedNameFieldTextOrDiagnostic(node, "name", strict ? "strict table name" : "table name");
  const OptionalNode body = node.ChildByFieldName("body");
  // A missing body gives an empty type, which matches neither form and so ends in the error
  // branch.
  const std::string_view bodyType = body ? body->Type() : std::string_view();
  // The span of the whole declaration is passed along, since the body alone would leave out the
  // part that holds the name.
  if (bodyType == "configured_table_body") return MapConfiguredTable(context, name, *body, node.Span());

  NodeList<ColumnDeclaration> columns;
  // Stays null when no constraint is written, and also when MapWithoutOverlaps cannot read both of
  // its columns.
  WithoutOverlapsConstraintPtr withoutOverlaps;
  if (bodyType == "constrained_table_type_expr") {
    if (const OptionalNode type = body->ChildByFieldName("type")) columns = MapTableTypeColumns(context, *type);
    if (const OptionalNode constraints = body->ChildByFieldName("constraints")) {
      // Only the first constraint of the block carries meaning.
      if (const OptionalNode constraint = constraints->ChildByFieldName("constraint"))
        withoutOverlaps = MapWithoutOverlaps(context, *constraint);
    }
  } else {
    context.ParseError("Expected Tree-sitter table body field while mapping the semantic AST; got '" +
                           std::string(body ? bodyType : std::string_view("<missing>")) + "'.",
                       body ? body->Span() : node.Span());
  }
  // Also reached after the body error, so the caller gets a statement with the name, no columns
  // and no constraint.
  return std::make_shared<const TableDeclarationStatement>(std::move(name), std::move(columns),
                                                           std::move(withoutOverlaps), node.Span());
}

// Walks the assignments in written order, keeping the columns and reporting other named options as
// unsupported. It never returns null, even after errors.
TableDeclarationStatementPtr MapConfiguredTable(Context& context, const std::string& tableName, const Node& body,
                                                const SourceSpan& statementSpan) {
  NodeList<ColumnDeclaration> columns;
  for (const Node& assignment : body.ChildrenByFieldName("assignment")) {
    const std::string option =
        context.IdentifierFieldTextOrDiagnostic(assignment, "name", "configured table option name");
    // This name is matched without regard to case, so COLUMNS works too. If the option is written
    // twice with inline lists, the later list replaces the earlier one.
    if (text::EqualsIgnoreCase(option, "columns")) {
      const OptionalNode value = assignment.ChildByFieldName("value");
      // A value of another kind is passed over without a message here; if no other assignment
      // supplies columns, the check after the loop reports it.
      if (value && value->Type() == "inline_table_type") columns = MapColumns(context, *value);
      continue;
    }
    // An assignment whose name could not be read is skipped, which avoids an unsupported-option
    // message with nothing between the quotes.
    if (option.empty()) continue;
    if (option == "engine" || option == "index" || option == "indexes") {
      context.Unsupported(
          "Configured table option '" + option + "' is ClickHouse-specific syntax and is not supported by ClickHouse.",
          assignment);
    } else {
      context.Unsupported("Configured table option '" + option + "' is not supported by the ClickHouse prototype.",
                          assignment);
    }
  }
  // One check covers three cases: no columns option, a value that is not an inline list, and an
  // inline list with no entries.
  if (columns.empty()) context.ParseError("Configured table block requires columns = [...].", body.Span());
  // This form reads no constraint from its body, so the constraint is always null.
  return std::make_shared<const TableDeclarationStatement>(tableName, std::move(columns), nullptr, statementSpan);
}

// Both names are read before either is tested, so a constraint with two bad columns has each one
// looked up and not just the first. Null means the constraint is dropped, and MapTable then builds
// the same statement as for a table written without one.
WithoutOverlapsConstraintPtr MapWithoutOverlaps(Context& context, const Node& node) {
  std::string key = context.IdentifierFieldTextOrDiagnostic(node, "left", "withoutOverlaps left column");
  std::string period = context.IdentifierFieldTextOrDiagnostic(node, "right", "withoutOverlaps right column");
  if (key.empty() || period.empty()) return nullptr;
  return std::make_shared<const WithoutOverlapsConstraint>(std::move(key), std::move(period), node.Span());
}

// Expressions and predicate are mapped before the names are read, so diagnostics raised while
// mapping them come ahead of those for the index name, table and method.
IndexDeclarationStatementPtr MapIndex(Context& context, const Node& node) {
  std::vector<VelkorExpressionPtr> expressions;
  // Without this field the expression list stays empty, and no error is raised here.
  if (const OptionalNode list = node.ChildByFieldName("expressions")) {
    for (const Node& expression : list->ChildrenByFieldName("expression"))
      expressions.push_back(MapExpression(context, expression));
  }
  // A null predicate means the index was written without one, so code that reads the statement
  // must test it first.
  VelkorExpressionPtr predicate;
  if (const OptionalNode written = node.ChildByFieldName("predicate")) predicate = MapExpression(context, *written);
  std::string name = context.IdentifierFieldTextOrDiagnostic(node, "name", "index name");
  std::string tableName = context.DottedNameFieldTextOrDiagnostic(node, "table", "index table");
  std::optional<std::string> method = context.OptionalIdentifierFieldTextOrDiagnostic(node, "method", "index method");
  // Only the presence of the field counts; its text is not looked at.
  const bool unique = node.ChildByFieldName("unique").has_value();
  return std::make_shared<const IndexDeclarationStatement>(std::move(name), std::move(tableName),
                                                           NodeList<VelkorExpression>(std::move(expressions)),
                                                           std::move(method), std::move(predicate), unique,
                                                           node.Span());
}

}  // namespace velkor::mapping
