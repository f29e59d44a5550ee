// Select-list entries and their inferred names, the first column and call an
// expression reads, routine calls with their argument texts, CALL
// statements, DISTINCT ON lists and the columns a view's query yields.
#include "clickhouse/sql/SqlStatementExtraction.h"
#include "syntax/Text.h"

namespace velkor::sqlextract {

namespace {

std::string IdentifierText(const SqlTreeView& tree, TreeSitterNodeHandle node) {
  return UnquoteSqlIdentifier(tree.Text(node));
}

// The term's "value" field child, or the term itself without one.
TreeSitterNodeHandle ValueNode(const SqlTreeView& tree, TreeSitterNodeHandle term) {
  return tree.FieldChild(term, "value").value_or(term);
}

// The name of an invocation: its object_reference's "name" field.
std::optional<std::string> InvocationName(const SqlTreeView& tree, TreeSitterNodeHandle invocation) {
  TreeSitterNodeHandle reference;
  // The reference must be a direct child. In f(g(x)) a deeper search could pick up a reference
  // that belongs to an argument.
  if (!tree.TryGetDirectNamedChild(invocation, "object_reference", reference)) return std::nullopt;
  // Only the name field is read, so a qualifier in the reference does not become part of the
  // inferred name. TryExtractRoutineCall passes the whole reference on instead.
  const std::optional<TreeSitterNodeHandle> name = tree.FieldChild(reference, "name");
  if (!name) return std::nullopt;
  return IdentifierText(tree, *name);
}

// The name of the first column the node reads; else the routine name of its
// first call.
std::optional<std::string> NameFromFieldOrCall(const SqlTreeView& tree, TreeSitterNodeHandle node) {
  TreeSitterNodeHandle found;
  // Columns come before calls: sum(amount) is named amount, and now(), which reads no column, is
  // named now. A field node without a name falls through to the call search.
  if (tree.TryFindDescendant(node, "field", found)) {
    if (const std::optional<TreeSitterNodeHandle> name = tree.FieldChild(found, "name"))
      return IdentifierText(tree, *name);
  }
  if (tree.TryFindDescendant(node, "invocation", found)) return InvocationName(tree, found);
  return std::nullopt;
}

// Only direct term children are arguments, so f(a, g(b)) gives "a" and "g(b)", with the inner call
// kept as text. Empty texts are dropped, so an index in the result need not match the argument's
// position in the SQL.
std::vector<std::string> ExtractInvocationArguments(const SqlTreeView& tree, TreeSitterNodeHandle invocation) {
  std::vector<std::string> arguments;
  for (const TreeSitterNodeHandle& term : tree.NamedChildren(invocation)) {
    if (tree.Type(term) != "term") continue;
    std::string argument = tree.TrimmedText(ValueNode(tree, term));
    if (!argument.empty()) arguments.push_back(std::move(argument));
  }
  return arguments;
}

// Splits a column into qualifier and name: t.id gives qualifier t and name id. The qualifier is
// optional, but without a name there is no reference at all.
std::optional<SqlDialectColumnReference> ExtractColumnReference(const SqlTreeView& tree, TreeSitterNodeHandle field) {
  const std::optional<TreeSitterNodeHandle> name = tree.FieldChild(field, "name");
  if (!name) return std::nullopt;
  SqlDialectColumnReference reference;
  TreeSitterNodeHandle qualifier;
  if (tree.TryGetDirectNamedChild(field, "object_reference", qualifier))
    reference.Qualifier = ExtractObjectName(tree, qualifier);
  reference.Name = IdentifierText(tree, *name);
  // Blankness is judged on the name after unquoting, not on the raw source text.
  if (text::IsNullOrWhiteSpace(reference.Name)) return std::nullopt;
  return reference;
}

std::optional<SqlDialectColumnReference> ExtractFirstColumnReference(const SqlTreeView& tree,
                                                                     TreeSitterNodeHandle node) {
  TreeSitterNodeHandle field;
  // Only the first field in pre-order is tried. If it yields no reference, later fields are not
  // considered.
  if (!tree.TryFindDescendant(node, "field", field)) return std::nullopt;
  return ExtractColumnReference(tree, field);
}

std::optional<SqlDialectColumnReference> ExtractFirstInvocationArgumentColumn(const SqlTreeView& tree,
                                                                              TreeSitterNodeHandle invocation) {
  TreeSitterNodeHandle term;
  // Looks at the first argument only: f(1, x) gives nothing even though the second argument reads
  // a column, while f(a + b, c) gives a.
  if (!tree.TryGetDirectNamedChild(invocation, "term", term)) return std::nullopt;
  return ExtractFirstColumnReference(tree, ValueNode(tree, term));
}

std::optional<SqlDialectProjectionInvocation> ExtractProjectionInvocation(const SqlTreeView& tree,
                                                                          TreeSitterNodeHandle node) {
  TreeSitterNodeHandle invocation;
  // Pre-order reaches an outer call before the calls in its arguments, so lower(trim(x)) is
  // described as lower, with x as the column its first argument reads.
  if (!tree.TryFindDescendant(node, "invocation", invocation)) return std::nullopt;
  std::optional<SqlDialectRoutineCall> call;
  if (!TryExtractRoutineCall(tree, invocation, call)) return std::nullopt;
  return SqlDialectProjectionInvocation{std::move(*call), ExtractFirstInvocationArgumentColumn(tree, invocation)};
}

// The order of the tests decides the name. An explicit alias wins over everything, then a star
// anywhere below the term gives "*", and only then is a name taken from a column or call.
std::optional<std::string> InferSelectColumnName(const SqlTreeView& tree, TreeSitterNodeHandle term) {
  if (const std::optional<TreeSitterNodeHandle> alias = tree.FieldChild(term, "alias"))
    return IdentifierText(tree, *alias);
  if (tree.HasDescendant(term, "all_fields")) return std::string("*");
  return NameFromFieldOrCall(tree, term);
}

bool HasBinaryOperator(const SqlTreeView& tree, TreeSitterNodeHandle node, std::string_view operatorText) {
  // Pre-order over named nodes with an explicit stack: operator chains of
  // generated SQL nest thousands deep.
  for (const TreeSitterNodeHandle& expression : tree.Descendants(node, "binary_expression")) {
    const std::optional<TreeSitterNodeHandle> op = tree.FieldChild(expression, "operator");
    // The operator's whole text is compared, so a search for "->>" does not match "->". Nodes
    // without an operator field are passed over.
    if (op && tree.Text(*op) == operatorText) return true;
  }
  return false;
}

}  // namespace

std::vector<SqlDialectSelectProjection> ExtractSelectProjections(const SqlTreeView& tree,
                                                                 TreeSitterNodeHandle selectExpression) {
  std::vector<SqlDialectSelectProjection> projections;
  for (const TreeSitterNodeHandle& term : tree.NamedChildren(selectExpression)) {
    if (tree.Type(term) != "term") continue;
    // The name is inferred from the whole term because the alias belongs to it, while the source
    // column, call and accessor are searched in the value alone. For price * 2 AS doubled, the
    // name is doubled, the value text is price * 2 and the source column is price.
    std::optional<std::string> name = InferSelectColumnName(tree, term);
    const TreeSitterNodeHandle value = ValueNode(tree, term);
    SqlDialectSelectProjection projection;
    projection.ExpressionText = tree.TrimmedText(term);
    projection.ValueText = tree.TrimmedText(value);
    // An absent name compares unequal to "*", so an unnamed expression is not a star and its Name
    // stays empty. The comparison has to come before the move on the next line.
    projection.IsStar = name == "*";
    if (!projection.IsStar) projection.Name = std::move(name);
    projection.SourceColumn = ExtractFirstColumnReference(tree, value);
    projection.Invocation = ExtractProjectionInvocation(tree, value);
    projection.HasTextJsonAccessor = HasBinaryOperator(tree, value, "->>");
    projections.push_back(std::move(projection));
  }
  return projections;
}

// Chooses by node type because the general search looks only for field and invocation nodes: a
// bare identifier would yield nothing there, and a term may carry an alias. A literal such as 1
// ends with no name.
std::optional<std::string> InferExpressionName(const SqlTreeView& tree, TreeSitterNodeHandle node) {
  const std::string type = tree.Type(node);
  if (type == "term") return InferSelectColumnName(tree, node);
  if (type == "identifier") return IdentifierText(tree, node);
  if (type == "field") {
    if (const std::optional<TreeSitterNodeHandle> name = tree.FieldChild(node, "name"))
      return IdentifierText(tree, *name);
  }
  return NameFromFieldOrCall(tree, node);
}

bool TryExtractRoutineCall(const SqlTreeView& tree, TreeSitterNodeHandle invocation,
                           std::optional<SqlDialectRoutineCall>& call) {
  // Cleared first, so every false return leaves the caller with an empty call.
  call.reset();
  TreeSitterNodeHandle reference;
  if (!tree.TryGetDirectNamedChild(invocation, "object_reference", reference)) return false;
  std::optional<SqlDialectObjectName> name = ExtractObjectName(tree, reference);
  if (!name) return false;
  // Arguments are optional: now() still succeeds, with an empty list. Only a missing or unreadable
  // routine name makes the extraction fail.
  std::vector<std::string> arguments = ExtractInvocationArguments(tree, invocation);
  call = SqlDialectRoutineCall{
      std::move(*name), arguments.empty() ? ImmutableList<std::string>() : ImmutableList(std::move(arguments))};
  return true;
}

SqlDialectStatementMetadataPtr ExtractCallMetadata(const SqlTreeView& tree, TreeSitterNodeHandle statement) {
  TreeSitterNodeHandle invocation;
  std::optional<SqlDialectRoutineCall> call;
  // The second test relies on the first having set the invocation, so their order matters. When
  // either fails, the shared empty metadata is returned instead of a null pointer.
  if (!tree.TryFindDescendant(statement, "invocation", invocation) || !TryExtractRoutineCall(tree, invocation, call))
    return SqlDialectStatementMetadata::Empty();
  SqlDialectStatementMetadata metadata;
  metadata.RoutineCall = std::move(call);
  return std::make_shared<const SqlDialectStatementMetadata>(std::move(metadata));
}

std::vector<SqlDialectExpressionReference> ExtractExpressionReferences(const SqlTreeView& tree,
                                                                       TreeSitterNodeHandle distinctOn) {
  std::vector<SqlDialectExpressionReference> references;
  for (const TreeSitterNodeHandle& child : tree.NamedChildren(distinctOn)) {
    // IsExpressionNode works by exclusion: any type not on its keyword list passes. DISTINCT ON
    // (a, f(b)) gives the texts "a" and "f(b)" with the names a and b.
    if (!IsExpressionNode(tree.Type(child))) continue;
    references.push_back({tree.TrimmedText(child), InferExpressionName(tree, child)});
  }
  return references;
}

std::vector<SqlDialectColumnDeclaration> ExtractSelectColumns(const SqlTreeView& tree,
                                                              TreeSitterNodeHandle viewStatement) {
  std::vector<SqlDialectColumnDeclaration> columns;
  TreeSitterNodeHandle query;
  if (!tree.TryGetDirectNamedChild(viewStatement, "create_query", query)) return columns;
  // Only a select directly under the query is found; one nested deeper, as in a set operation,
  // leaves the column list empty.
  const std::optional<TreeSitterNodeHandle> select = tree.LastDirectNamedChild(query, "select");
  TreeSitterNodeHandle selectExpression;
  if (!select || !tree.TryGetDirectNamedChild(*select, "select_expression", selectExpression)) return columns;
  for (const TreeSitterNodeHandle& term : tree.NamedChildren(selectExpression)) {
    if (tree.Type(term) != "term") continue;
    const std::optional<std::string> name = InferSelectColumnName(tree, term);
    // Columns that cannot be named from the tree are left out, so the list can be shorter than the
    // select list: id, 1, t.*, sum(x) AS s gives id and s.
    if (!name || text::IsNullOrWhiteSpace(*name) || *name == "*") continue;
    // The type is a fixed placeholder, since nothing here derives an expression's type.
    columns.push_back({*name, "UNKNOWN"});
  }
  return columns;
}
}  // namespace velkor::sqlextract
