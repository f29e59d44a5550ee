// Metadata of the definition statements (views, materialized views,
// functions, procedures, tables), object names and identifier unquoting.
#include <algorithm>

#include "clickhouse/sql/ClickHouseTreeSitterSqlParser.h"
#include "clickhouse/sql/ClickHouseTreeSitterSqlParserTexts.h"
#include "frontend/TreeSitterNativeLanguage.h"
#include "syntax/Text.h"

namespace velkor {

namespace {

using Parser = ClickHouseTreeSitterSqlParser;
using sqlparsertexts::ListOf;
using sqlparsertexts::FieldText;

// The declared object: the found node's first object_reference child.
std::optional<SqlDialectObjectName> DeclaredObjectOf(const TreeSitterNativeLanguage& language,
                                                     TreeSitterNodeHandle node, std::string_view sql) {
  TreeSitterNodeHandle reference;
  if (!Parser::TryGetDirectNamedChild(language, node, "object_reference", reference)) return std::nullopt;
  return Parser::ExtractObjectName(language, reference, sql);
}

std::string CollapseDoubled(std::string_view inner, char quote) {
  std::string result;
  result.reserve(inner.size());
  for (std::size_t i = 0; i < inner.size(); ++i) {
    result += inner[i];
    if (inner[i] == quote && i + 1 < inner.size() && inner[i + 1] == quote) ++i;
  }
  return result;
}

std::shared_ptr<const SqlDialectStatementMetadata> Finish(SqlDialectStatementMetadata metadata) {
  return std::make_shared<const SqlDialectStatementMetadata>(std::move(metadata));
}

}  // namespace

std::string ClickHouseTreeSitterSqlParser::NodeText(const TreeSitterNativeLanguage& language, TreeSitterNodeHandle node,
                                                    std::string_view sql) {
  // The parse entry hands well-formed UTF-8 to the parser, so the grammar's
  // byte offsets always fall on character boundaries of `sql`.
  const std::size_t start = std::min<std::size_t>(language.NodeStartByte(node), sql.size());
  const std::size_t end = std::clamp<std::size_t>(language.NodeEndByte(node), start, sql.size());
  return std::string(sql.substr(start, end - start));
}

std::string ClickHouseTreeSitterSqlParser::UnquoteSqlIdentifier(std::string_view text) {
  const std::string_view trimmed = text::Trim(text);
  if (trimmed.size() < 2) return std::string(trimmed);
  for (const char quote : {'"', '`'}) {
    if (trimmed.front() == quote && trimmed.back() == quote)
      return CollapseDoubled(trimmed.substr(1, trimmed.size() - 2), quote);
  }
  return std::string(trimmed);
}

std::optional<SqlDialectObjectName> ClickHouseTreeSitterSqlParser::ExtractObjectName(
    const TreeSitterNativeLanguage& language, TreeSitterNodeHandle objectReference, std::string_view sql) {
  std::vector<std::string> parts;
  for (const char* field : {"database", "schema", "name"}) {
    const std::optional<std::string> text = FieldText(language, objectReference, field, sql);
    if (!text || text::IsNullOrWhiteSpace(*text)) continue;
    parts.push_back(UnquoteSqlIdentifier(*text));
  }
  if (parts.empty()) return std::nullopt;
  return SqlDialectObjectName{ImmutableList(std::move(parts))};
}

SqlDialectStatementMetadataPtr ClickHouseTreeSitterSqlParser::ExtractViewMetadata(
    const TreeSitterNativeLanguage& language, TreeSitterNodeHandle statement, std::string_view viewNodeType,
    std::string_view sql) {
  TreeSitterNodeHandle view;
  if (!TryFindDescendant(language, statement, viewNodeType, view)) return SqlDialectStatementMetadata::Empty();
  const SqlDialectStatementMetadataPtr select = ExtractSelectMetadata(language, view, sql);
  SqlDialectStatementMetadata metadata;
  metadata.DeclaredObject = DeclaredObjectOf(language, view, sql);
  std::vector<SqlDialectColumnDeclaration> columns = ExtractExplicitViewColumns(language, view, sql);
  if (columns.empty()) columns = ExtractSelectColumns(language, view, sql);
  metadata.ViewColumns = ListOf(std::move(columns));
  metadata.SelectProjections = select->SelectProjections;
  metadata.SelectBaseRelation = select->SelectBaseRelation;
  metadata.SelectDistinctOn = select->SelectDistinctOn;
  metadata.SelectOrderBy = select->SelectOrderBy;
  metadata.RowsFrom = select->RowsFrom;
  metadata.JsonTable = select->JsonTable;
  metadata.SelectDetails = select->SelectDetails;
  return Finish(std::move(metadata));
}

std::vector<SqlDialectColumnDeclaration> ClickHouseTreeSitterSqlParser::ExtractExplicitViewColumns(
    const TreeSitterNativeLanguage& language, TreeSitterNodeHandle viewNode, std::string_view sql) {
  std::vector<SqlDialectColumnDeclaration> columns;
  bool afterName = false;
  std::string previousType;
  for (const TreeSitterNodeHandle& child : NamedChildren(language, viewNode)) {
    std::string type = language.NodeType(child);
    if (!afterName) {
      afterName = type == "object_reference";
    } else if (type == "keyword_as") {
      break;
    } else if (type == "identifier" && previousType != "keyword_cluster") {
      // The name after ON CLUSTER sits beside the column list in the tree
      // but names the cluster, not a column.
      columns.push_back({UnquoteSqlIdentifier(NodeText(language, child, sql)), "UNKNOWN"});
    }
    previousType = std::move(type);
  }
  return columns;
}

SqlDialectStatementMetadataPtr ClickHouseTreeSitterSqlParser::ExtractFunctionMetadata(
    const TreeSitterNativeLanguage& language, TreeSitterNodeHandle statement, std::string_view sql) {
  TreeSitterNodeHandle function;
  if (!TryFindDescendant(language, statement, "create_function", function)) return SqlDialectStatementMetadata::Empty();
  SqlDialectStatementMetadata metadata;
  metadata.DeclaredObject = DeclaredObjectOf(language, function, sql);
  TreeSitterNodeHandle arguments;
  if (TryGetDirectNamedChild(language, function, "function_arguments", arguments))
    metadata.RoutineParameters = ListOf(ExtractRoutineParameters(language, arguments, sql));
  auto [returnType, returnColumns] = ExtractFunctionReturn(language, function, sql);
  metadata.RoutineReturnType = std::move(returnType);
  metadata.RoutineReturnColumns = ListOf(std::move(returnColumns));
  return Finish(std::move(metadata));
}

SqlDialectStatementMetadataPtr ClickHouseTreeSitterSqlParser::ExtractProcedureMetadata(
    const TreeSitterNativeLanguage& language, TreeSitterNodeHandle statement, std::string_view sql) {
  TreeSitterNodeHandle procedure;
  if (!TryFindDescendant(language, statement, "create_procedure", procedure))
    return SqlDialectStatementMetadata::Empty();
  SqlDialectStatementMetadata metadata;
  metadata.DeclaredObject = DeclaredObjectOf(language, procedure, sql);
  TreeSitterNodeHandle arguments;
  if (TryGetDirectNamedChild(language, procedure, "function_arguments", arguments))
    metadata.RoutineParameters = ListOf(ExtractRoutineParameters(language, arguments, sql));
  return Finish(std::move(metadata));
}

SqlDialectStatementMetadataPtr ClickHouseTreeSitterSqlParser::ExtractCreateTableMetadata(
    const TreeSitterNativeLanguage& language, TreeSitterNodeHandle statement, std::string_view sql) {
  TreeSitterNodeHandle table;
  if (!TryFindDescendant(language, statement, "create_table", table)) return SqlDialectStatementMetadata::Empty();
  SqlDialectStatementMetadata metadata;
  metadata.DeclaredObject = DeclaredObjectOf(language, table, sql);
  TreeSitterNodeHandle definitions;
  if (TryFindDescendant(language, table, "column_definitions", definitions))
    metadata.TableColumns = ListOf(ExtractColumnDefinitions(language, definitions, sql));
  metadata.WithoutOverlaps = ExtractWithoutOverlapsConstraint(language, table, sql);
  return Finish(std::move(metadata));
}

SqlDialectStatementMetadataPtr ClickHouseTreeSitterSqlParser::ExtractObjectReferenceMetadata(
    const TreeSitterNativeLanguage& language, TreeSitterNodeHandle statement, std::string_view nodeType,
    std::string_view sql) {
  TreeSitterNodeHandle node;
  if (!TryFindDescendant(language, statement, nodeType, node)) return SqlDialectStatementMetadata::Empty();
  SqlDialectStatementMetadata metadata;
  metadata.DeclaredObject = DeclaredObjectOf(language, node, sql);
  return Finish(std::move(metadata));
}

bool ClickHouseTreeSitterSqlParser::IsArgumentMode(std::string_view nodeType) {
  return nodeType == "keyword_in" || nodeType == "keyword_out" || nodeType == "keyword_inout" ||
         nodeType == "keyword_variadic";
}

std::vector<SqlDialectRoutineParameter> ClickHouseTreeSitterSqlParser::ExtractRoutineParameters(
    const TreeSitterNativeLanguage& language, TreeSitterNodeHandle functionArguments, std::string_view sql) {
  std::vector<SqlDialectRoutineParameter> parameters;
  for (const TreeSitterNodeHandle& argument : NamedChildren(language, functionArguments)) {
    if (language.NodeType(argument) != "function_argument") continue;
    const std::vector<TreeSitterNodeHandle> elements = NamedChildren(language, argument).ToVector();
    if (elements.empty()) continue;
    std::size_t index = 0;
    std::vector<std::string> modes;
    while (index < elements.size() && IsArgumentMode(language.NodeType(elements[index]))) {
      modes.push_back(text::ToUpperInvariant(text::Trim(NodeText(language, elements[index], sql))));
      ++index;
    }
    std::optional<std::string> name;
    if (elements.size() - index >= 2 && language.NodeType(elements[index]) == "identifier") {
      name = UnquoteSqlIdentifier(NodeText(language, elements[index], sql));
      ++index;
    }
    if (index >= elements.size()) continue;
    const std::string typeNode = language.NodeType(elements[index]);
    if (typeNode == "keyword_default" || typeNode == "literal") continue;
    std::optional<std::string> mode;
    for (const std::string& each : modes) mode = mode ? *mode + " " + each : each;
    parameters.push_back(
        {std::move(name), std::string(text::Trim(NodeText(language, elements[index], sql))), std::move(mode)});
  }
  return parameters;
}

std::pair<std::optional<std::string>, std::vector<SqlDialectColumnDeclaration>>
ClickHouseTreeSitterSqlParser::ExtractFunctionReturn(const TreeSitterNativeLanguage& language,
                                                     TreeSitterNodeHandle createFunction, std::string_view sql) {
  const std::vector<TreeSitterNodeHandle> children = NamedChildren(language, createFunction).ToVector();
  auto returns = std::find_if(children.begin(), children.end(), [&](const TreeSitterNodeHandle& child) {
    return language.NodeType(child) == "keyword_returns";
  });
  if (returns == children.end()) return {};
  auto current = returns + 1;
  while (current != children.end()) {
    const std::string type = language.NodeType(*current);
    if (type != "keyword_table" && type != "keyword_setof") break;
    ++current;
  }
  if (current == children.end()) return {};
  if (language.NodeType(*current) == "column_definitions")
    return {std::string("TABLE"), ExtractColumnDefinitions(language, *current, sql)};
  return {std::string(text::Trim(NodeText(language, *current, sql))), {}};
}

std::vector<SqlDialectColumnDeclaration> ClickHouseTreeSitterSqlParser::ExtractColumnDefinitions(
    const TreeSitterNativeLanguage& language, TreeSitterNodeHandle columnDefinitions, std::string_view sql) {
  std::vector<SqlDialectColumnDeclaration> columns;
  for (const TreeSitterNodeHandle& definition : NamedChildren(language, columnDefinitions)) {
    if (language.NodeType(definition) != "column_definition") continue;
    const std::optional<std::string> name = FieldText(language, definition, "name", sql);
    const std::optional<std::string> type = FieldText(language, definition, "type", sql);
    if (!name || !type || text::IsNullOrWhiteSpace(*name) || text::IsNullOrWhiteSpace(*type)) continue;
    columns.push_back({UnquoteSqlIdentifier(*name), std::string(text::Trim(*type))});
  }
  return columns;
}

}  // namespace velkor
