// Queries and query sources: query kinds, with-bindings, table, module,
// table-function, subquery, JSON_TABLE and relation-literal sources.
#include <utility>

#include "frontend/VelkorMapperFamilies.h"
#include "syntax/SyntaxNodes.h"
#include "syntax/Text.h"

namespace velkor::mapping {

namespace {

using text::Trimmed;

// The default JSON path of a JSON table source.
LiteralExpressionPtr DefaultJsonPath(const SourceSpan& span) {
  // The text includes the single quotes, just as MapLiteralExpression stores a written string.
  // Consumers can therefore treat the default and a written path alike. The span is borrowed from
  // the caller because no such text exists in the source.
  return std::make_shared<const LiteralExpression>("'$'", LiteralKind::String, span);
}

// One step may map to several operations, so the results are flattened into a single list. Order
// is kept both between steps and within a step.
NodeList<QueryOperation> MapSteps(Context& context, const Node& node) {
  std::vector<QueryOperationPtr> operations;
  node.ForEachChildByFieldName("step", [&](const Node& step) {
    for (QueryOperationPtr& operation : MapQueryStep(context, step)) operations.push_back(std::move(operation));
  });
  return NodeList<QueryOperation>(std::move(operations));
}

// An empty optional means that the query has no bindings field at all, as opposed to a field that
// is present with an empty list.
std::optional<NodeList<QueryBinding>> MapBindingsField(Context& context, const Node& node) {
  if (const OptionalNode bindings = node.ChildByFieldName("bindings")) return MapBindings(context, *bindings);
  return std::nullopt;
}

// The kind selects only the checks in MapNamedSourceQuery. Simple tests for a blank name,
// ModuleQualified always reports the unquoted form, and SchemaQualified adds no check of its own.
// The resulting shape is the same.
enum class NamedQueryKind { Simple, SchemaQualified, ModuleQualified };

// The three query kinds whose source is a plain name share one shape.
QueryExpressionPtr MapNamedSourceQuery(Context& context, const Node& node, NamedQueryKind kind,
                                       std::string_view label) {
  // Bindings, source name and steps are mapped in this order, which sets the order of their
  // diagnostics. MapStandardQuery uses a different order: bindings, steps, source.
  std::optional<NodeList<QueryBinding>> bindings = MapBindingsField(context, node);
  const OptionalNode sourceNode = node.ChildByFieldName("source");
  std::string name = QuerySourceNameTextOrDiagnostic(context, sourceNode, label, node.Span());
  if (kind == NamedQueryKind::Simple && text::IsNullOrWhiteSpace(name)) {
    context.ParseError("Expected query source.", node.Span());
  } else if (kind == NamedQueryKind::ModuleQualified) {
    // Reaching this kind is itself the error, so the message does not depend on the name. The
    // query is still built on a TableSource with that name, which lets the steps be mapped and
    // checked.
    context.ParseError("Unquoted module source '" + name +
                           "' is no longer supported. Quote the full module source name, for example \"" + name +
                           "\".",
                       sourceNode ? sourceNode->Span() : node.Span());
  }
  NodeList<QueryOperation> operations = MapSteps(context, node);
  const SourceSpan sourceSpan = sourceNode ? sourceNode->Span() : node.Span();
  return std::make_shared<const QueryExpression>(std::make_shared<const TableSource>(std::move(name), sourceSpan),
                                                 std::move(operations), std::move(bindings), node.Span());
}

QueryExpressionPtr MapStandardQuery(Context& context, const Node& node) {
  std::optional<NodeList<QueryBinding>> bindings = MapBindingsField(context, node);
  const OptionalNode source = node.ChildByFieldName("source");
  // Without a source the function returns at once. The steps are not mapped, so they give no
  // diagnostics of their own, but the bindings already mapped are kept.
  if (!source) {
    context.ParseError("Expected query source.", node.Span());
    return std::make_shared<const QueryExpression>(std::make_shared<const TableSource>("", node.Span()),
                                                   NodeList<QueryOperation>{}, std::move(bindings), node.Span());
  }
  // Steps before the source, so the diagnostics come in that order.
  NodeList<QueryOperation> operations = MapSteps(context, node);
  QuerySourcePtr mappedSource = MapQuerySource(context, *source);
  return std::make_shared<const QueryExpression>(std::move(mappedSource), std::move(operations), std::move(bindings),
                                                 node.Span());
}

// A header-and-values relation («<[a, b 1, 2, 3, 4]>»): the values fill the
// rows in order, one value per column.
void AppendCanonicalRows(Context& context, const Node& relation, std::vector<RelationLiteralRow>& rows) {
  std::vector<std::string> columns;
  if (const OptionalNode columnList = relation.ChildByFieldName("columns"))
    for (const Node& column : columnList->ChildrenByFieldName("column")) columns.push_back(Trimmed(column.Text()));
  const OptionalNode valueList = relation.ChildByFieldName("values");
  // No value list, or an empty one, adds no row and reports nothing, even if columns were named.
  if (!valueList) return;
  const std::vector<Node> values = valueList->ChildrenByFieldName("value");
  if (values.empty()) return;
  const std::size_t width = columns.size();
  // The number of values that fill complete rows. Two columns and five values give 5 / 2 * 2 = 4.
  // With no columns the result is 0, which avoids a division by zero and makes any value at all
  // count as left over.
  const std::size_t whole = width == 0 ? 0 : values.size() / width * width;
  if (whole != values.size()) {
    // A partial row would silently lose its values; report it instead.
    context.ParseError("Expected relation literal values to fill whole rows of " + std::to_string(width) +
                           (width == 1 ? " column" : " columns") + " while mapping the semantic AST; got " +
                           std::to_string(values.size()) + (values.size() == 1 ? " value." : " values."),
                       valueList->Span());
  }
  // Only complete rows are built, also after the diagnostic above. With no columns, whole is 0 and
  // the loop does not start; otherwise a step of zero would keep it running for ever.
  for (std::size_t start = 0; start < whole; start += width) {
    std::vector<RelationLiteralFieldPtr> fields;
    fields.reserve(width);
    for (std::size_t k = 0; k < width; ++k) {
      // With the columns a and b and the values 1, 2, 3, 4, start takes 0 and 2. The first row
      // becomes a = 1, b = 2 and the second a = 3, b = 4.
      const Node& value = values[start + k];
      fields.push_back(
          std::make_shared<const RelationLiteralField>(columns[k], MapExpression(context, value), value.Span()));
    }
    rows.emplace_back(std::move(fields));
  }
}

// Handles two call forms. With a descriptor as the second argument, column name, type and path
// come from the descriptor. Otherwise the arguments are positional: JSON value, path, column name,
// column type, column path. The descriptor is looked up in the syntax nodes, while the other
// values come from the expressions already mapped.
QuerySourcePtr MapJsonTableSource(Context& context, const Node& node, const Node& argumentsNode,
                                  const NodeList<VelkorExpression>& arguments) {
  const std::optional<JsonTableDescriptorParts> descriptor = MapJsonTableDescriptor(context, argumentsNode);
  VelkorExpressionPtr json = !arguments.empty()
                                 ? arguments[0]
                                 : MissingRequiredExpression(context, node, "jsonTable JSON argument");
  if (descriptor) {
    // In the descriptor form the row path is the default, and the descriptor's path becomes the
    // column path. It is stored without quotes, so they are added here: «$.a» turns into «'$.a'»,
    // the form a String literal has elsewhere.
    return std::make_shared<const JsonTableSource>(
        std::move(json), DefaultJsonPath(node.Span()), descriptor->ColumnName, descriptor->ColumnType,
        std::make_shared<const LiteralExpression>("'" + descriptor->Path + "'", LiteralKind::String,
                                                  descriptor->Span),
        node.Span());
  }
  // The two paths are optional and default to the root. The column name and type at index 2 and 3
  // are required, so leaving them out is reported at the argument list.
  VelkorExpressionPtr path = arguments.size() > 1 ? arguments[1] : DefaultJsonPath(node.Span());
  std::string columnName =
      JsonTableIdentifierOrLiteralArgumentText(context, arguments, 2, "jsonTable column name", argumentsNode.Span());
  std::string columnType =
      JsonTableIdentifierOrLiteralArgumentText(context, arguments, 3, "jsonTable column type", argumentsNode.Span());
  VelkorExpressionPtr columnPath = arguments.size() > 4 ? arguments[4] : DefaultJsonPath(node.Span());
  return std::make_shared<const JsonTableSource>(std::move(json), std::move(path), std::move(columnName),
                                                 std::move(columnType), std::move(columnPath), node.Span());
}

// Only the letters A to Z are folded; other bytes must be identical. The result therefore does not
// depend on locale or Unicode rules. «JSONTABLE» matches «jsonTable».
bool IsAsciiCaseInsensitive(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    char x = a[k];
    char y = b[k];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

// Dispatches on the query's node type after unwrapping. A result is returned in each case, an
// empty query after a failure, so callers need no null check. The depth scope is held during the
// nested calls, which is what limits queries inside queries.
QueryExpressionPtr MapQuery(Context& context, const Node& input) {
  // Queries nest through subqueries, joins and bindings.
  const Context::DepthScope scope = context.Enter(input);
  if (!scope) return Context::EmptyQuery(input.Span());
  const Node node = context.Unwrap(input);
  const std::string_view type = node.Type();
  if (type == "query_expr") {
    const OptionalNode body = node.ChildByFieldName("body");
    if (!body) {
      context.ParseError("Expected Tree-sitter query_expr body field while mapping the semantic AST.", node.Span());
      return Context::EmptyQuery(node.Span());
    }
    // The body is mapped by a new call, so a query_expr and the query inside it each take a depth
    // entry.
    return MapQuery(context, *body);
  }
  if (type == "standard_query_expr") return MapStandardQuery(context, node);
  if (type == "simple_query_expr") return MapSimpleQuery(context, node);
  if (type == "schema_qualified_query_expr") return MapSchemaQualifiedQuery(context, node);
  if (type == "module_qualified_query_expr") return MapModuleQualifiedQuery(context, node);
  context.ParseError("Unsupported query node '" + std::string(type) + "'.", node.Span());
  return Context::EmptyQuery(node.Span());
}

// For fields that must hold a query. An absent child and one of another type are reported in the
// same way, and the empty query then takes the span of the owning node.
QueryExpressionPtr MapQueryFieldOrEmpty(Context& context, const Node& node, std::string_view fieldName,
                                        std::string_view label) {
  const OptionalNode child = node.ChildByFieldName(fieldName);
  if (child && child->Type() == "query_expr") return MapQuery(context, *child);
  context.ReportExpectedField(node, child, "query_expr", fieldName, label);
  return Context::EmptyQuery(node.Span());
}

QueryExpressionPtr MapSimpleQuery(Context& context, const Node& node) {
  return MapNamedSourceQuery(context, node, NamedQueryKind::Simple, "simple query source");
}

QueryExpressionPtr MapSchemaQualifiedQuery(Context& context, const Node& node) {
  return MapNamedSourceQuery(context, node, NamedQueryKind::SchemaQualified, "schema-qualified query source");
}

QueryExpressionPtr MapModuleQualifiedQuery(Context& context, const Node& node) {
  return MapNamedSourceQuery(context, node, NamedQueryKind::ModuleQualified, "module-qualified query source");
}

NodeList<QueryBinding> MapBindings(Context& context, const Node& node) {
  std::vector<QueryBindingPtr> bindings;
  // Bindings stay in source order. Their names are not compared with each other, so a repeated
  // name appears twice in the result.
  for (const Node& binding : node.ChildrenByFieldName("binding")) {
    std::string name = context.IdentifierFieldTextOrDiagnostic(binding, "name", "with binding name");
    QueryExpressionPtr query = MapQueryFieldOrEmpty(context, binding, "body", "with binding body");
    bindings.push_back(std::make_shared<const QueryBinding>(std::move(name), std::move(query), binding.Span()));
  }
  return NodeList<QueryBinding>(std::move(bindings));
}

// The field that is present decides the kind of source: subquery, single row, rows, and last a
// name. A name is then split further into quoted module source, plain table and function call. The
// first match returns, so the order of the tests is also their priority.
QuerySourcePtr MapQuerySource(Context& context, const Node& input) {
  const Node node = context.Unwrap(input);
  if (const OptionalNode subquery = node.ChildByFieldName("subquery"))
    return std::make_shared<const SubquerySource>(MapQuery(context, *subquery), "", node.Span());
  if (const OptionalNode row = node.ChildByFieldName("row"))
    return std::make_shared<const SingleRowRelationSource>(MapRelationFields(context, *row), node.Span());
  if (const OptionalNode rowsNode = node.ChildByFieldName("rows")) {
    std::vector<RelationLiteralRow> rows;
    // Both row forms may stand side by side. A single_row_relation adds one row and a canonical
    // relation adds as many as its values fill, all in source order; other children are skipped.
    for (const Node& child : rowsNode->NamedChildren()) {
      const std::string_view type = child.Type();
      if (type == "single_row_relation")
        rows.push_back(MapRelationFields(context, child));
      else if (type == "canonical_multi_row_relation")
        AppendCanonicalRows(context, child, rows);
    }
    return std::make_shared<const MultiRowRelationSource>(ImmutableList<RelationLiteralRow>(std::move(rows)),
                                                          node.Span());
  }
  const OptionalNode nameNode = node.ChildByFieldName("name");
  std::string name = QuerySourceNameTextOrDiagnostic(context, nameNode, "query source name", node.Span());
  // The diagnostic has already been reported by the call above, so the empty table source is
  // returned without another one.
  if (text::IsNullOrWhiteSpace(name)) return std::make_shared<const TableSource>("", node.Span());
  // The dereference relies on the check before it: an absent node never yields a name, so a name
  // that is not blank proves that nameNode holds a value.
  if (nameNode->Type() == "quoted_module_query_source") {
    // Counts the parts between dots that are not blank. «a.b.c» gives 3 and passes, while «a..c»
    // gives 2 and is reported, because the empty middle part does not count. The source is
    // returned as a ModuleSource either way.
    std::size_t segments = 0;
    std::size_t start = 0;
    for (;;) {
      const std::size_t dot = name.find('.', start);
      const std::string_view segment =
          std::string_view(name).substr(start, dot == std::string::npos ? std::string::npos : dot - start);
      if (!text::IsNullOrWhiteSpace(segment)) ++segments;
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
    if (segments < 3)
      context.ParseError("Quoted module source '" + name +
                             "' must include at least one module path segment and an exported source name. Use " +
                             name + " without quotes for SQL schema-qualified sources.",
                         nameNode->Span());
    return std::make_shared<const ModuleSource>(std::move(name), nameNode->Span());
  }
  const OptionalNode argumentsNode = node.ChildByFieldName("arguments");
  // The presence of the argument list, not its content, separates a table from a function: a list
  // without expressions still makes a function call.
  if (!argumentsNode) return std::make_shared<const TableSource>(std::move(name), node.Span());
  std::vector<VelkorExpressionPtr> mapped;
  argumentsNode->ForEachChildByFieldName(
      "expression", [&](const Node& argument) { mapped.push_back(MapExpression(context, argument)); });
  NodeList<VelkorExpression> arguments(std::move(mapped));
  // The two built-in names are matched without regard to letter case and must be tested before the
  // general function source, which accepts any name.
  if (IsAsciiCaseInsensitive(name, "jsonTable")) return MapJsonTableSource(context, node, *argumentsNode, arguments);
  if (IsAsciiCaseInsensitive(name, "rowsFromWithOrdinality")) {
    VelkorExpressionPtr call = !arguments.empty()
                                   ? arguments[0]
                                   : MissingRequiredExpression(context, node, "rowsFromWithOrdinality query argument");
    return std::make_shared<const RowsFromWithOrdinalitySource>(std::move(call), node.Span());
  }
  return std::make_shared<const TableFunctionSource>(std::move(name), std::move(arguments), node.Span());
}

// Children other than relation_field are skipped without a diagnostic. Repeated field names are
// kept as they come.
NodeList<RelationLiteralField> MapRelationFields(Context& context, const Node& node) {
  std::vector<RelationLiteralFieldPtr> fields;
  for (const Node& child : node.NamedChildren())
    if (child.Type() == "relation_field") fields.push_back(MapRelationField(context, child));
  return NodeList<RelationLiteralField>(std::move(fields));
}

RelationLiteralFieldPtr MapRelationField(Context& context, const Node& node) {
  const OptionalNode nameNode = node.ChildByFieldName("name");
  const OptionalNode valueNode = node.ChildByFieldName("value");
  std::string name = nameNode ? nameNode->Text() : std::string();
  // A name made only of blanks is cleared, so later code sees a truly empty name and not invisible
  // text. The field itself is kept along with its value.
  if (text::IsNullOrWhiteSpace(name)) {
    context.ParseError("Expected row literal field name while mapping the semantic AST.", node.Span());
    name.clear();
  }
  VelkorExpressionPtr value = valueNode ? MapExpression(context, *valueNode)
                                        : MissingRequiredExpression(context, node, "row literal field value");
  return std::make_shared<const RelationLiteralField>(std::move(name), std::move(value), node.Span());
}

// Looks for the descriptor form of a jsonTable call. An empty result is no error: it tells
// MapJsonTableSource to read the arguments by position, and so the early returns report nothing.
// Once a field has been found, problems inside it are reported and replaced by substitutes.
std::optional<JsonTableDescriptorParts> MapJsonTableDescriptor(Context& context, const Node& argumentList) {
  const std::vector<Node> expressions = argumentList.ChildrenByFieldName("expression");
  if (expressions.size() < 2) return std::nullopt;
  // The second argument arrives inside the grammar's precedence levels. Without unwrapping, its
  // type would be that of the outermost wrapper and the comparison below would fail.
  const Node descriptor = UnwrapExpressionWrapper(expressions[1]);
  if (descriptor.Type() != "json_table_descriptor") return std::nullopt;
  const OptionalNode field = descriptor.ChildByFieldName("field");
  if (!field) return std::nullopt;
  JsonTableDescriptorParts parts;
  parts.ColumnName = JsonTableFieldNameOrDiagnostic(context, *field, "JSON_TABLE descriptor column name");
  const OptionalNode path = field->ChildByFieldName("path");
  const OptionalNode accessor = path ? path->ChildByFieldName("accessor") : std::nullopt;
  parts.ColumnType = JsonTableColumnType(context, accessor);
  parts.Path = JsonTablePathTextOrDiagnostic(context, path, "JSON_TABLE descriptor path", field->Span());
  // Becomes the span of the column path literal, so it points at the written path if there is one
  // and at the whole field otherwise.
  parts.Span = path ? path->Span() : field->Span();
  return parts;
}

// Works on raw nodes and maps nothing, so it neither reports nor takes a depth entry. A listed
// type without a body is returned as it is: for an additive_expr with operands instead of a body,
// the caller gets the additive_expr and finds no descriptor.
Node UnwrapExpressionWrapper(const Node& input) {
  Node node = input;
  for (;;) {
    const std::string_view type = node.Type();
    const bool wrapper = type == "unary_expr" || type == "scalar_expr" || type == "primary_expr" ||
                         type == "additive_expr" || type == "comparison_expr" || type == "logical_or_expr" ||
                         type == "logical_and_expr" || type == "multiplicative_expr" ||
                         type == "scalar_argument_expr";
    if (!wrapper) return node;
    OptionalNode body = node.ChildByFieldName("body");
    if (!body) return node;
    node = std::move(*body);
  }
}

std::string QuerySourceNameTextOrDiagnostic(Context& context, const OptionalNode& node, std::string_view label,
                                            const SourceSpan& fallbackSpan) {
  std::string name;
  if (TryQuerySourceNameText(node, name)) return name;
  context.ParseError("Expected Tree-sitter " + std::string(label) + " while mapping the semantic AST; got '" +
                         Context::FoundText(node) + "'.",
                     node ? node->Span() : fallbackSpan);
  return "";
}

// Follows wrapper fields down to the node that carries the name and then takes its text according
// to the type. The output is cleared first and filled only on success, so on false it is always
// empty. Node types not listed count as failure.
bool TryQuerySourceNameText(const OptionalNode& input, std::string& name) {
  name.clear();
  OptionalNode node = input;
  // The descent follows wrapper fields only, so it ends after a few steps;
  // the bound keeps a malformed tree from looping.
  for (int step = 0; node && step < 16; ++step) {
    const std::string_view type = node->Type();
    if (type == "query_expr") {
      node = node->ChildByFieldName("body");
    } else if (type == "simple_query_expr" || type == "standard_query_expr" || type == "schema_qualified_query_expr" ||
               type == "module_qualified_query_expr") {
      node = node->ChildByFieldName("source");
    } else if (type == "query_source") {
      // A query source without a name field, such as a subquery, leaves node empty. That ends the
      // loop and leads to the false at the bottom.
      node = node->ChildByFieldName("name");
    } else {
      std::string text;
      bool ok = false;
      if (type == "dotted_name") {
        text = VelkorNameTexts::DottedNameText(node);
        ok = !text::IsNullOrWhiteSpace(text);
      } else if (type == "identifier") {
        text = Trimmed(node->Text());
        ok = !text.empty();
      } else if (type == "quoted_module_query_source") {
        text = UnquoteQuotedModuleSource(node->Text());
        ok = !text::IsNullOrWhiteSpace(text);
      } else if (type == "schema_qualified_query_source_prefix") {
        ok = Context::TryQualifiedFieldName(*node, text, {"schema", "source"});
      } else if (type == "module_qualified_query_source_prefix" || type == "module_qualified_query_source") {
        ok = Context::TryQualifiedFieldName(*node, text, {"module", "namespace", "source"});
      }
      // A text rejected as blank is not handed out, so callers can rely on name being either
      // usable or empty.
      if (ok) name = std::move(text);
      return ok;
    }
  }
  return false;
}

// Strips the double quotes and turns an escaped quote into a plain one. Text without both quotes
// gives an empty result, which TryQuerySourceNameText treats as failure.
std::string UnquoteQuotedModuleSource(std::string_view text) {
  const std::string_view trimmed = text::Trim(text);
  // The length test comes first because in a text of one quote the first and last character are
  // the same one, and the size for substr would then drop below zero and wrap around.
  if (trimmed.size() < 2 || trimmed.front() != '"' || trimmed.back() != '"') return "";
  const std::string_view inner = trimmed.substr(1, trimmed.size() - 2);
  std::string result;
  result.reserve(inner.size());
  for (std::size_t k = 0; k < inner.size(); ++k) {
    // Only a backslash directly before a double quote is removed, and the index then skips that
    // quote. Other backslashes are copied unchanged, including one at the very end, where the
    // bounds test prevents a read past the text.
    if (inner[k] == '\\' && k + 1 < inner.size() && inner[k + 1] == '"') {
      result += '"';
      ++k;
    } else {
      result += inner[k];
    }
  }
  return result;
}

}  // namespace velkor::mapping
