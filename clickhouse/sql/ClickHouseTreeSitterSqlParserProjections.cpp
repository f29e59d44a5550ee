// Select-list entries and their inferred names, the first column and call an
// expression reads, routine calls with their argument texts, CALL
// statements, DISTINCT ON lists and the columns a view's query yields.
#include "clickhouse/sql/ClickHouseTreeSitterSqlParser.h"
#include "frontend/TreeSitterNativeLanguage.h"
#include "syntax/Text.h"

namespace velkor {

namespace {

using Parser = ClickHouseTreeSitterSqlParser;

std::string Trimmed(const TreeSitterNativeLanguage& language, TreeSitterNodeHandle node, std::string_view sql) {
  return std::string(text::Trim(Parser::NodeText(language, node, sql)));
}

std::string IdentifierText(const TreeSitterNativeLanguage& language, TreeSitterNodeHandle node, std::string_view sql) {
  return Parser::UnquoteSqlIdentifier(Parser::NodeText(language, node, sql));
}

std::optional<TreeSitterNodeHandle> FieldChild(const TreeSitterNativeLanguage& language, TreeSitterNodeHandle node,
                                               std::string_view field) {
  const TreeSitterNodeHandle child = language.NodeChildByFieldName(node, field);
  if (language.NodeIsNull(child)) return std::nullopt;
  return child;
}

// The term's "value" field child, or the term itself without one.
TreeSitterNodeHandle ValueNode(const TreeSitterNativeLanguage& language, TreeSitterNodeHandle term) {
  return FieldChild(language, term, "value").value_or(term);
}

// The name of an invocation: its object_reference's "name" field.
std::optional<std::string> InvocationName(const TreeSitterNativeLanguage& language, TreeSitterNodeHandle invocation,
                                          std::string_view sql) {
  TreeSitterNodeHandle reference;
  if (!Parser::TryGetDirectNamedChild(language, invocation, "object_reference", reference)) return std::nullopt;
  const std::optional<TreeSitterNodeHandle> name = FieldChild(language, reference, "name");
  if (!name) return std::nullopt;
  return IdentifierText(language, *name, sql);
}

// The name of the first column the node reads; else the routine name of its
// first call.
std::optional<std::string> NameFromFieldOrCall(const TreeSitterNativeLanguage& language, TreeSitterNodeHandle node,
                                               std::string_view sql) {
  TreeSitterNodeHandle found;
  if (Parser::TryFindDescendant(language, node, "field", found)) {
    if (const std::optional<TreeSitterNodeHandle> name = FieldChild(language, found, "name"))
      return IdentifierText(language, *name, sql);
  }
  if (Parser::TryFindDescendant(language, node, "invocation", found)) return InvocationName(language, found, sql);
  return std::nullopt;
}

}  // namespace

std::vector<SqlDialectSelectProjection> ClickHouseTreeSitterSqlParser::ExtractSelectProjections(
    const TreeSitterNativeLanguage& language, TreeSitterNodeHandle selectExpression, std::string_view sql) {
  std::vector<SqlDialectSelectProjection> projections;
  for (const TreeSitterNodeHandle& term : NamedChildren(language, selectExpression)) {
    if (language.NodeType(term) != "term") continue;
    std::optional<std::string> name = InferSelectColumnName(language, term, sql);
    const TreeSitterNodeHandle value = ValueNode(language, term);
    SqlDialectSelectProjection projection;
    projection.ExpressionText = Trimmed(language, term, sql);
    projection.ValueText = Trimmed(language, value, sql);
    projection.IsStar = name == "*";
    if (!projection.IsStar) projection.Name = std::move(name);
    projection.SourceColumn = ExtractFirstColumnReference(language, value, sql);
    projection.Invocation = ExtractProjectionInvocation(language, value, sql);
    projection.HasTextJsonAccessor = HasBinaryOperator(language, value, sql, "->>");
    projections.push_back(std::move(projection));
  }
  return projections;
}

std::optional<std::string> ClickHouseTreeSitterSqlParser::InferSelectColumnName(
    const TreeSitterNativeLanguage& language, TreeSitterNodeHandle term, std::string_view sql) {
  if (const std::optional<TreeSitterNodeHandle> alias = FieldChild(language, term, "alias"))
    return IdentifierText(language, *alias, sql);
  if (HasDescendant(language, term, "all_fields")) return std::string("*");
  return NameFromFieldOrCall(language, term, sql);
}

std::optional<std::string> ClickHouseTreeSitterSqlParser::InferExpressionName(const TreeSitterNativeLanguage& language,
                                                                              TreeSitterNodeHandle node,
                                                                              std::string_view sql) {
  const std::string type = language.NodeType(node);
  if (type == "term") return InferSelectColumnName(language, node, sql);
  if (type == "identifier") return IdentifierText(language, node, sql);
  if (type == "field") {
    if (const std::optional<TreeSitterNodeHandle> name = FieldChild(language, node, "name"))
      return IdentifierText(language, *name, sql);
  }
  return NameFromFieldOrCall(language, node, sql);
}

std::optional<SqlDialectColumnReference> ClickHouseTreeSitterSqlParser::ExtractFirstColumnReference(
    const TreeSitterNativeLanguage& language, TreeSitterNodeHandle node, std::string_view sql) {
  TreeSitterNodeHandle field;
  if (!TryFindDescendant(language, node, "field", field)) return std::nullopt;
  return ExtractColumnReference(language, field, sql);
}

std::optional<SqlDialectColumnReference> ClickHouseTreeSitterSqlParser::ExtractColumnReference(
    const TreeSitterNativeLanguage& language, TreeSitterNodeHandle field, std::string_view sql) {
  const std::optional<TreeSitterNodeHandle> name = FieldChild(language, field, "name");
  if (!name) return std::nullopt;
  SqlDialectColumnReference reference;
  TreeSitterNodeHandle qualifier;
  if (TryGetDirectNamedChild(language, field, "object_reference", qualifier))
    reference.Qualifier = ExtractObjectName(language, qualifier, sql);
  reference.Name = IdentifierText(language, *name, sql);
  if (text::IsNullOrWhiteSpace(reference.Name)) return std::nullopt;
  return reference;
}

std::optional<SqlDialectProjectionInvocation> ClickHouseTreeSitterSqlParser::ExtractProjectionInvocation(
    const TreeSitterNativeLanguage& language, TreeSitterNodeHandle node, std::string_view sql) {
  TreeSitterNodeHandle invocation;
  if (!TryFindDescendant(language, node, "invocation", invocation)) return std::nullopt;
  std::optional<SqlDialectRoutineCall> call;
  if (!TryExtractRoutineCall(language, invocation, sql, call)) return std::nullopt;
  return SqlDialectProjectionInvocation{std::move(*call),
                                        ExtractFirstInvocationArgumentColumn(language, invocation, sql)};
}

std::optional<SqlDialectColumnReference> ClickHouseTreeSitterSqlParser::ExtractFirstInvocationArgumentColumn(
    const TreeSitterNativeLanguage& language, TreeSitterNodeHandle invocation, std::string_view sql) {
  TreeSitterNodeHandle term;
  if (!TryGetDirectNamedChild(language, invocation, "term", term)) return std::nullopt;
  return ExtractFirstColumnReference(language, ValueNode(language, term), sql);
}

bool ClickHouseTreeSitterSqlParser::TryExtractRoutineCall(const TreeSitterNativeLanguage& language,
                                                          TreeSitterNodeHandle invocation, std::string_view sql,
                                                          std::optional<SqlDialectRoutineCall>& call) {
  call.reset();
  TreeSitterNodeHandle reference;
  if (!TryGetDirectNamedChild(language, invocation, "object_reference", reference)) return false;
  std::optional<SqlDialectObjectName> name = ExtractObjectName(language, reference, sql);
  if (!name) return false;
  std::vector<std::string> arguments = ExtractInvocationArguments(language, invocation, sql);
  call = SqlDialectRoutineCall{
      std::move(*name), arguments.empty() ? ImmutableList<std::string>() : ImmutableList(std::move(arguments))};
  return true;
}

std::vector<std::string> ClickHouseTreeSitterSqlParser::ExtractInvocationArguments(
    const TreeSitterNativeLanguage& language, TreeSitterNodeHandle invocation, std::string_view sql) {
  std::vector<std::string> arguments;
  for (const TreeSitterNodeHandle& term : NamedChildren(language, invocation)) {
    if (language.NodeType(term) != "term") continue;
    std::string argument = Trimmed(language, ValueNode(language, term), sql);
    if (!argument.empty()) arguments.push_back(std::move(argument));
  }
  return arguments;
}

SqlDialectStatementMetadataPtr ClickHouseTreeSitterSqlParser::ExtractCallMetadata(
    const TreeSitterNativeLanguage& language, TreeSitterNodeHandle statement, std::string_view sql) {
  TreeSitterNodeHandle invocation;
  std::optional<SqlDialectRoutineCall> call;
  if (!TryFindDescendant(language, statement, "invocation", invocation) ||
      !TryExtractRoutineCall(language, invocation, sql, call))
    return SqlDialectStatementMetadata::Empty();
  SqlDialectStatementMetadata metadata;
  metadata.RoutineCall = std::move(call);
  return std::make_shared<const SqlDialectStatementMetadata>(std::move(metadata));
}

std::vector<SqlDialectExpressionReference> ClickHouseTreeSitterSqlParser::ExtractExpressionReferences(
    const TreeSitterNativeLanguage& language, TreeSitterNodeHandle distinctOn, std::string_view sql) {
  std::vector<SqlDialectExpressionReference> references;
  for (const TreeSitterNodeHandle& child : NamedChildren(language, distinctOn)) {
    if (!IsExpressionNode(language.NodeType(child))) continue;
    references.push_back({Trimmed(language, child, sql), InferExpressionName(language, child, sql)});
  }
  return references;
}

std::vector<SqlDialectColumnDeclaration> ClickHouseTreeSitterSqlParser::ExtractSelectColumns(
    const TreeSitterNativeLanguage& language, TreeSitterNodeHandle viewStatement, std::string_view sql) {
  std::vector<SqlDialectColumnDeclaration> columns;
  TreeSitterNodeHandle query;
  if (!TryGetDirectNamedChild(language, viewStatement, "create_query", query)) return columns;
  const std::optional<TreeSitterNodeHandle> select = LastDirectNamedChild(language, query, "select");
  TreeSitterNodeHandle selectExpression;
  if (!select || !TryGetDirectNamedChild(language, *select, "select_expression", selectExpression)) return columns;
  for (const TreeSitterNodeHandle& term : NamedChildren(language, selectExpression)) {
    if (language.NodeType(term) != "term") continue;
    const std::optional<std::string> name = InferSelectColumnName(language, term, sql);
    if (!name || text::IsNullOrWhiteSpace(*name) || *name == "*") continue;
    columns.push_back({*name, "UNKNOWN"});
  }
  return columns;
}

bool ClickHouseTreeSitterSqlParser::HasBinaryOperator(const TreeSitterNativeLanguage& language,
                                                      TreeSitterNodeHandle node, std::string_view sql,
                                                      std::string_view operatorText) {
  // Pre-order over named nodes with an explicit stack: operator chains of
  // generated SQL nest thousands deep.
  for (const TreeSitterNodeHandle& expression : Descendants(language, node, "binary_expression")) {
    const std::optional<TreeSitterNodeHandle> op = FieldChild(language, expression, "operator");
    if (op && NodeText(language, *op, sql) == operatorText) return true;
  }
  return false;
}

}  // namespace velkor
