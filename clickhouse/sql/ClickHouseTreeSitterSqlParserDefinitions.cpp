// Metadata of the definition statements (views, materialized views,
// functions, procedures, tables), object names and identifier unquoting.
#include <algorithm>

#include "clickhouse/sql/SqlStatementExtraction.h"
#include "syntax/Text.h"

namespace velkor::sqlextract {

namespace {

// The declared object: the found node's first object_reference child.
std::optional<SqlDialectObjectName> DeclaredObjectOf(const SqlTreeView& tree, TreeSitterNodeHandle node) {
  // A direct child is required, so a table named inside the body is not mistaken for the declared
  // object. Without one the name stays unset.
  TreeSitterNodeHandle reference;
  if (!tree.TryGetDirectNamedChild(node, "object_reference", reference)) return std::nullopt;
  return ExtractObjectName(tree, reference);
}

// Undoes the doubling that escapes a quote inside a quoted identifier. With the inner text a""b,
// the first quote is copied and the second skipped, giving a"b. A single quote with no twin is
// kept as it is.
std::string CollapseDoubled(std::string_view inner, char quote) {
  std::string result;
  result.reserve(inner.size());
  for (std::size_t i = 0; i < inner.size(); ++i) {
    result += inner[i];
    if (inner[i] == quote && i + 1 < inner.size() && inner[i + 1] == quote) ++i;
  }
  return result;
}

// Callers fill a mutable local value first; from here on the metadata is shared and constant.
std::shared_ptr<const SqlDialectStatementMetadata> Finish(SqlDialectStatementMetadata metadata) {
  return std::make_shared<const SqlDialectStatementMetadata>(std::move(metadata));
}

// --- Pieces of view and routine definitions ---

std::vector<SqlDialectColumnDeclaration> ExtractExplicitViewColumns(const SqlTreeView& tree,
                                                                    TreeSitterNodeHandle viewNode) {
  std::vector<SqlDialectColumnDeclaration> columns;
  // Identifiers count as columns after the view's own name has passed and until AS. For CREATE
  // VIEW v (a, b) AS SELECT c, the reference v sets the flag, a and b are taken, and AS ends the
  // loop before c. A name list carries no types, so the type is given as "UNKNOWN".
  bool afterName = false;
  std::string previousType;
  for (const TreeSitterNodeHandle& child : tree.NamedChildren(viewNode)) {
    std::string type = tree.Type(child);
    if (!afterName) {
      afterName = type == "object_reference";
    } else if (type == "keyword_as") {
      break;
    } else if (type == "identifier" && previousType != "keyword_cluster") {
      // The name after ON CLUSTER sits beside the column list in the tree
      // but names the cluster, not a column.
      columns.push_back({UnquoteSqlIdentifier(tree.Text(child)), "UNKNOWN"});
    }
    // Updated for children before the name as well, so the test above sees the direct neighbour.
    // The type is moved, which is why this has to be the last step.
    previousType = std::move(type);
  }
  return columns;
}

bool IsArgumentMode(std::string_view nodeType) {
  return nodeType == "keyword_in" || nodeType == "keyword_out" || nodeType == "keyword_inout" ||
         nodeType == "keyword_variadic";
}

// Reads an argument from left to right as modes, optional name, type. INOUT x Int32 gives mode
// INOUT, name x and type Int32. What follows the type, such as a default value, is not read.
std::vector<SqlDialectRoutineParameter> ExtractRoutineParameters(const SqlTreeView& tree,
                                                                 TreeSitterNodeHandle functionArguments) {
  std::vector<SqlDialectRoutineParameter> parameters;
  for (const TreeSitterNodeHandle& argument : tree.NamedChildren(functionArguments)) {
    if (tree.Type(argument) != "function_argument") continue;
    const std::vector<TreeSitterNodeHandle> elements = tree.NamedChildren(argument).ToVector();
    if (elements.empty()) continue;
    std::size_t index = 0;
    std::vector<std::string> modes;
    while (index < elements.size() && IsArgumentMode(tree.Type(elements[index]))) {
      modes.push_back(text::ToUpperInvariant(text::Trim(tree.Text(elements[index]))));
      ++index;
    }
    std::optional<std::string> name;
    // A name is assumed when something else follows the identifier. An identifier that stands
    // alone is left in place to be read as the type.
    if (elements.size() - index >= 2 && tree.Type(elements[index]) == "identifier") {
      name = UnquoteSqlIdentifier(tree.Text(elements[index]));
      ++index;
    }
    // Modes, or modes and a name, may have used up the elements; without a type the argument is
    // dropped.
    if (index >= elements.size()) continue;
    const std::string typeNode = tree.Type(elements[index]);
    // A default or a literal in the type's place means that no type was written, so x DEFAULT 1
    // yields no parameter.
    if (typeNode == "keyword_default" || typeNode == "literal") continue;
    std::optional<std::string> mode;
    // Several mode keywords are joined with a blank in written order, so IN followed by OUT
    // becomes "IN OUT". With no keyword the mode stays unset, which is different from an explicit
    // IN.
    for (const std::string& each : modes) mode = mode ? *mode + " " + each : each;
    parameters.push_back({std::move(name), tree.TrimmedText(elements[index]), std::move(mode)});
  }
  return parameters;
}

// Shared by table definitions and by functions that return a table. Entries of another node type,
// such as constraints, are skipped, and so is a column whose name or type is absent or blank. The
// order of the text is kept.
std::vector<SqlDialectColumnDeclaration> ExtractColumnDefinitions(const SqlTreeView& tree,
                                                                  TreeSitterNodeHandle columnDefinitions) {
  std::vector<SqlDialectColumnDeclaration> columns;
  for (const TreeSitterNodeHandle& definition : tree.NamedChildren(columnDefinitions)) {
    if (tree.Type(definition) != "column_definition") continue;
    const std::optional<std::string> name = tree.FieldText(definition, "name");
    const std::optional<std::string> type = tree.FieldText(definition, "type");
    if (!name || !type || text::IsNullOrWhiteSpace(*name) || text::IsNullOrWhiteSpace(*type)) continue;
    columns.push_back({UnquoteSqlIdentifier(*name), text::Trimmed(*type)});
  }
  return columns;
}

// Gives the return type and, for a returned table, its columns. RETURNS TABLE (a Int32) gives
// "TABLE" with the column a, RETURNS SETOF t gives "t" without columns, and a function with no
// RETURNS gives no type at all.
std::pair<std::optional<std::string>, std::vector<SqlDialectColumnDeclaration>> ExtractFunctionReturn(
    const SqlTreeView& tree, TreeSitterNodeHandle createFunction) {
  const std::vector<TreeSitterNodeHandle> children = tree.NamedChildren(createFunction).ToVector();
  auto returns = std::find_if(children.begin(), children.end(),
                              [&](const TreeSitterNodeHandle& child) { return tree.Type(child) == "keyword_returns"; });
  if (returns == children.end()) return {};
  auto current = returns + 1;
  // TABLE and SETOF are stepped over to reach the node that describes the result. If the children
  // end here, the return type is unknown and stays unset.
  while (current != children.end()) {
    const std::string type = tree.Type(*current);
    if (type != "keyword_table" && type != "keyword_setof") break;
    ++current;
  }
  if (current == children.end()) return {};
  if (tree.Type(*current) == "column_definitions")
    return {std::string("TABLE"), ExtractColumnDefinitions(tree, *current)};
  return {tree.TrimmedText(*current), {}};
}

}  // namespace

// Strips a matching pair of double quotes or backticks and undoes doubled quotes inside. Text
// without such a pair comes back trimmed but otherwise unchanged, letter case included.
std::string UnquoteSqlIdentifier(std::string_view text) {
  const std::string_view trimmed = text::Trim(text);
  // A single quote character would otherwise match as both opening and closing quote, and the
  // inner length, size minus two, would wrap around.
  if (trimmed.size() < 2) return std::string(trimmed);
  for (const char quote : {'"', '`'}) {
    if (trimmed.front() == quote && trimmed.back() == quote)
      return CollapseDoubled(trimmed.substr(1, trimmed.size() - 2), quote);
  }
  return std::string(trimmed);
}

// Parts run from the outermost to the innermost name and absent ones are left out, so `db`.t gives
// the two parts db and t. A consumer cannot assume that the first part is a database. With no
// usable part there is no name rather than an empty one.
std::optional<SqlDialectObjectName> ExtractObjectName(const SqlTreeView& tree, TreeSitterNodeHandle objectReference) {
  std::vector<std::string> parts;
  for (const char* field : {"database", "schema", "name"}) {
    const std::optional<std::string> text = tree.FieldText(objectReference, field);
    if (!text || text::IsNullOrWhiteSpace(*text)) continue;
    parts.push_back(UnquoteSqlIdentifier(*text));
  }
  if (parts.empty()) return std::nullopt;
  return SqlDialectObjectName{ImmutableList(std::move(parts))};
}

// Serves more than one kind of view: the caller picks the node type to look for. If no such node
// lies under the statement, the shared empty metadata is returned.
SqlDialectStatementMetadataPtr ExtractViewMetadata(const SqlTreeView& tree, TreeSitterNodeHandle statement,
                                                   std::string_view viewNodeType) {
  TreeSitterNodeHandle view;
  if (!tree.TryFindDescendant(statement, viewNodeType, view)) return SqlDialectStatementMetadata::Empty();
  // The view's own query: described from the view node, the last SELECT
  // anywhere below it would be taken, a nested query's under an IN.
  TreeSitterNodeHandle query = view;
  if (TreeSitterNodeHandle body; tree.TryGetDirectNamedChild(view, "create_query", body)) query = body;
  const SqlDialectStatementMetadataPtr select = ExtractSelectMetadata(tree, query);
  SqlDialectStatementMetadata metadata;
  metadata.DeclaredObject = DeclaredObjectOf(tree, view);
  // A written column list wins. The columns derived from the SELECT are used when that list gave
  // nothing.
  std::vector<SqlDialectColumnDeclaration> columns = ExtractExplicitViewColumns(tree, view);
  if (columns.empty()) columns = ExtractSelectColumns(tree, view);
  metadata.ViewColumns = ListOf(std::move(columns));
  // The facts of the view's query are carried over one by one, so a new SELECT field in the
  // metadata has to be added here to be visible for views.
  metadata.SelectProjections = select->SelectProjections;
  metadata.SelectBaseRelation = select->SelectBaseRelation;
  metadata.SelectDistinctOn = select->SelectDistinctOn;
  metadata.SelectOrderBy = select->SelectOrderBy;
  metadata.RowsFrom = select->RowsFrom;
  metadata.JsonTable = select->JsonTable;
  metadata.SelectDetails = select->SelectDetails;
  return Finish(std::move(metadata));
}

// The parts are read from direct children of the function node, so the arguments and RETURNS
// clause of anything nested in the body are not picked up.
SqlDialectStatementMetadataPtr ExtractFunctionMetadata(const SqlTreeView& tree, TreeSitterNodeHandle statement) {
  TreeSitterNodeHandle function;
  if (!tree.TryFindDescendant(statement, "create_function", function)) return SqlDialectStatementMetadata::Empty();
  SqlDialectStatementMetadata metadata;
  metadata.DeclaredObject = DeclaredObjectOf(tree, function);
  TreeSitterNodeHandle arguments;
  // Without an argument node the parameter list keeps its default value.
  if (tree.TryGetDirectNamedChild(function, "function_arguments", arguments))
    metadata.RoutineParameters = ListOf(ExtractRoutineParameters(tree, arguments));
  auto [returnType, returnColumns] = ExtractFunctionReturn(tree, function);
  metadata.RoutineReturnType = std::move(returnType);
  metadata.RoutineReturnColumns = ListOf(std::move(returnColumns));
  return Finish(std::move(metadata));
}

// Parameters are read by the same helper as for functions; the return type and return columns are
// left at their defaults.
SqlDialectStatementMetadataPtr ExtractProcedureMetadata(const SqlTreeView& tree, TreeSitterNodeHandle statement) {
  TreeSitterNodeHandle procedure;
  if (!tree.TryFindDescendant(statement, "create_procedure", procedure)) return SqlDialectStatementMetadata::Empty();
  SqlDialectStatementMetadata metadata;
  metadata.DeclaredObject = DeclaredObjectOf(tree, procedure);
  TreeSitterNodeHandle arguments;
  if (tree.TryGetDirectNamedChild(procedure, "function_arguments", arguments))
    metadata.RoutineParameters = ListOf(ExtractRoutineParameters(tree, arguments));
  return Finish(std::move(metadata));
}

SqlDialectStatementMetadataPtr ExtractCreateTableMetadata(const SqlTreeView& tree, TreeSitterNodeHandle statement) {
  TreeSitterNodeHandle table;
  if (!tree.TryFindDescendant(statement, "create_table", table)) return SqlDialectStatementMetadata::Empty();
  SqlDialectStatementMetadata metadata;
  metadata.DeclaredObject = DeclaredObjectOf(tree, table);
  TreeSitterNodeHandle definitions;
  // The column list is searched at any depth below the table node, unlike the name, which must be
  // a direct child. A table created without a column list keeps the default TableColumns.
  if (tree.TryFindDescendant(table, "column_definitions", definitions))
    metadata.TableColumns = ListOf(ExtractColumnDefinitions(tree, definitions));
  metadata.WithoutOverlaps = ExtractWithoutOverlapsConstraint(tree, table);
  return Finish(std::move(metadata));
}

// For statements where the name of the object is all that is recorded. The caller supplies the
// node type that holds the reference.
SqlDialectStatementMetadataPtr ExtractObjectReferenceMetadata(const SqlTreeView& tree, TreeSitterNodeHandle statement,
                                                              std::string_view nodeType) {
  TreeSitterNodeHandle node;
  if (!tree.TryFindDescendant(statement, nodeType, node)) return SqlDialectStatementMetadata::Empty();
  SqlDialectStatementMetadata metadata;
  metadata.DeclaredObject = DeclaredObjectOf(tree, node);
  return Finish(std::move(metadata));
}

}  // namespace velkor::sqlextract
