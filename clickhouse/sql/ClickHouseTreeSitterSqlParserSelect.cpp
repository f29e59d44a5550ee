// SELECT metadata: the entry, FROM-clause sources and joins, and the WITH,
// WHERE, GROUP BY, HAVING, ORDER BY, LIMIT and OFFSET clauses, all copied out
// of the tree as text.
#include <cstdint>
#include <map>
#include <tuple>

#include "clickhouse/sql/ClickHouseTreeSitterSqlParser.h"
#include "clickhouse/sql/SqlStatementExtraction.h"
#include "treesitter/TreeSitterNativeLanguage.h"
#include "support/ResourceLimitOperation.h"
#include "syntax/Text.h"

namespace velkor::sqlextract {

namespace {

std::optional<std::string> TrimmedText(const SqlTreeView& tree, TreeSitterNodeHandle node) {
  return tree.TrimmedText(node);
}

// The alias under the node's "alias" field, unquoted; absent when blank.
std::optional<std::string> AliasOf(const SqlTreeView& tree, TreeSitterNodeHandle node) {
  const std::optional<std::string> text = tree.FieldText(node, "alias");
  if (IsBlank(text)) return std::nullopt;
  return UnquoteSqlIdentifier(*text);
}

// Where one query's clauses lie: the nodes searched for its parts (the
// clause scope; for an operand of a UNION, its own SELECT and FROM nodes)
// and its FROM clause.
struct ClauseScope {
  std::vector<TreeSitterNodeHandle> Roots;
  std::optional<TreeSitterNodeHandle> From;
};

std::optional<TreeSitterNodeHandle> FromOf(const SqlTreeView&, const ClauseScope& scope) { return scope.From; }

// The first node of `type` at or below `node`.
std::optional<TreeSitterNodeHandle> FirstBelow(const SqlTreeView& tree, TreeSitterNodeHandle node,
                                               std::string_view type) {
  TreeSitterNodeHandle found;
  if (!tree.TryFindDescendant(node, type, found)) return std::nullopt;
  return found;
}

std::optional<TreeSitterNodeHandle> FirstBelow(const SqlTreeView& tree, const ClauseScope& scope,
                                               std::string_view type) {
  for (const TreeSitterNodeHandle& root : scope.Roots)
    if (std::optional<TreeSitterNodeHandle> found = FirstBelow(tree, root, type)) return found;
  return std::nullopt;
}

std::optional<TreeSitterNodeHandle> LastBelow(const SqlTreeView& tree, const ClauseScope& scope,
                                              std::string_view type) {
  for (auto root = scope.Roots.rbegin(); root != scope.Roots.rend(); ++root)
    if (std::optional<TreeSitterNodeHandle> found = tree.LastDescendant(*root, type)) return found;
  return std::nullopt;
}

std::vector<TreeSitterNodeHandle> AllBelow(const SqlTreeView& tree, const ClauseScope& scope, std::string_view type) {
  std::vector<TreeSitterNodeHandle> nodes;
  for (const TreeSitterNodeHandle& root : scope.Roots)
    for (const TreeSitterNodeHandle& node : tree.Descendants(root, type)) nodes.push_back(node);
  return nodes;
}

std::optional<SqlDialectRoutineCall> RoutineCallBelow(const SqlTreeView& tree, TreeSitterNodeHandle node) {
  const std::optional<TreeSitterNodeHandle> invocation = FirstBelow(tree, node, "invocation");
  if (!invocation) return std::nullopt;
  std::optional<SqlDialectRoutineCall> call;
  if (!TryExtractRoutineCall(tree, *invocation, call)) return std::nullopt;
  return call;
}

// The ROWS FROM source at or below `node`: its call and ordinality.
std::optional<SqlDialectRowsFromSource> RowsFromBelow(const SqlTreeView& tree, TreeSitterNodeHandle node,
                                                      std::optional<std::string> alias) {
  const std::optional<TreeSitterNodeHandle> rowsFrom = FirstBelow(tree, node, "rows_from");
  if (!rowsFrom) return std::nullopt;
  std::optional<SqlDialectRoutineCall> call = RoutineCallBelow(tree, *rowsFrom);
  if (!call) return std::nullopt;
  return SqlDialectRowsFromSource{std::move(*call), tree.HasDescendant(*rowsFrom, "keyword_ordinality"),
                                  std::move(alias)};
}

std::vector<TreeSitterNodeHandle> DirectChildren(const SqlTreeView& tree, TreeSitterNodeHandle node,
                                                 std::initializer_list<std::string_view> types) {
  std::vector<TreeSitterNodeHandle> result;
  for (const TreeSitterNodeHandle& child : tree.NamedChildren(node)) {
    const std::string type = tree.Type(child);
    for (const std::string_view wanted : types)
      if (type == wanted) {
        result.push_back(child);
        break;
      }
  }
  return result;
}

// Alias and predicate of a LATERAL join node.
struct LateralJoinParts {
  TreeSitterNodeHandle Node;
  std::optional<std::string> Alias;
  std::string Predicate;
};

std::vector<LateralJoinParts> LateralJoins(const SqlTreeView& tree, const ClauseScope& scope) {
  std::vector<LateralJoinParts> joins;
  const std::optional<TreeSitterNodeHandle> from = FromOf(tree, scope);
  if (!from) return joins;
  for (const TreeSitterNodeHandle& join : DirectChildren(tree, *from, {"lateral_join", "lateral_cross_join"})) {
    std::string predicate = "TRUE";
    if (tree.Type(join) == "lateral_join") {
      std::optional<TreeSitterNodeHandle> condition;
      for (const TreeSitterNodeHandle& child : tree.NamedChildren(join))
        if (IsExpressionNode(tree.Type(child))) condition = child;
      if (condition) predicate = *TrimmedText(tree, *condition);
    }
    joins.push_back({join, AliasOf(tree, join), std::move(predicate)});
  }
  return joins;
}

std::pair<std::optional<SqlDialectObjectName>, std::optional<std::string>> ExtractSelectBaseRelation(
    const SqlTreeView& tree, const ClauseScope& scope) {
  const std::optional<TreeSitterNodeHandle> from = FromOf(tree, scope);
  if (!from) return {};
  for (const TreeSitterNodeHandle& relation : DirectChildren(tree, *from, {"relation"})) {
    TreeSitterNodeHandle reference;
    if (!tree.TryGetDirectNamedChild(relation, "object_reference", reference)) continue;
    return {ExtractObjectName(tree, reference), AliasOf(tree, relation)};
  }
  return {};
}

struct FunctionSourceParts {
  std::optional<SqlDialectRoutineCall> Call;
  std::optional<std::string> Alias;
  // The call lies inside a query of the relation rather than being it.
  bool Nested = false;
};

FunctionSourceParts ExtractSelectFunctionSource(const SqlTreeView& tree, const ClauseScope& scope) {
  // The first relation, in pre-order, with a call inside it and no ROWS FROM
  // or JSON_TABLE. Relations nest (joined and FROM subqueries) and every
  // query asks this of its scope: the tree's index answers each question
  // about a relation's subtree by a search, and a relation with no call
  // inside is passed over with every relation it holds.
  FunctionSourceParts parts;
  bool found = false;
  for (const TreeSitterNodeHandle& root : scope.Roots) {
    tree.ForEachDescendant(root, "relation", [&](TreeSitterNodeHandle relation) {
      TreeSitterNodeHandle invocation;
      if (!tree.TryFindDescendant(relation, "invocation", invocation)) return SqlDescendantVisit::Skip;
      if (tree.HasDescendant(relation, "rows_from") || tree.HasDescendant(relation, "json_table"))
        return SqlDescendantVisit::Descend;
      std::optional<SqlDialectRoutineCall> call;
      if (!TryExtractRoutineCall(tree, invocation, call)) return SqlDescendantVisit::Descend;
      TreeSitterNodeHandle direct;
      const bool nested = !tree.TryGetDirectNamedChild(relation, "invocation", direct) ||
                          direct.Id != invocation.Id ||
                          tree.Language().NodeStartByte(direct) != tree.Language().NodeStartByte(invocation);
      parts = {std::move(call), AliasOf(tree, relation), nested};
      found = true;
      return SqlDescendantVisit::Stop;
    });
    if (found) break;
  }
  return parts;
}

std::optional<SqlDialectRowsFromSource> ExtractRowsFromMetadata(const SqlTreeView& tree, const ClauseScope& scope) {
  if (const std::optional<TreeSitterNodeHandle> from = FromOf(tree, scope)) {
    for (const TreeSitterNodeHandle& relation : DirectChildren(tree, *from, {"relation"})) {
      std::optional<SqlDialectRowsFromSource> source = RowsFromBelow(tree, relation, AliasOf(tree, relation));
      if (source) return source;
    }
  }
  for (const TreeSitterNodeHandle& root : scope.Roots)
    if (std::optional<SqlDialectRowsFromSource> source = RowsFromBelow(tree, root, std::nullopt)) return source;
  return std::nullopt;
}

std::optional<std::string> ExtractJsonTableColumnPath(const SqlTreeView& tree, TreeSitterNodeHandle column) {
  const std::optional<TreeSitterNodeHandle> literal = tree.LastDirectNamedChild(column, "literal");
  if (!literal) return std::nullopt;
  return tree.Text(*literal);
}

std::optional<SqlDialectJsonTableSource> ExtractJsonTableMetadata(const SqlTreeView& tree, const ClauseScope& scope) {
  const std::optional<TreeSitterNodeHandle> table = FirstBelow(tree, scope, "json_table");
  if (!table) return std::nullopt;
  const std::optional<TreeSitterNodeHandle> column = FirstBelow(tree, *table, "json_table_column");
  if (!column) return std::nullopt;
  const std::optional<std::string> context = tree.FieldText(*table, "context");
  const std::optional<std::string> path = tree.FieldText(*table, "path");
  const std::optional<std::string> name = tree.FieldText(*column, "name");
  const std::optional<std::string> type = tree.FieldText(*column, "type");
  const std::optional<std::string> columnPath = ExtractJsonTableColumnPath(tree, *column);
  if (IsBlank(context) || IsBlank(path) || IsBlank(name) || IsBlank(type) || IsBlank(columnPath)) return std::nullopt;
  return SqlDialectJsonTableSource{text::Trimmed(*context), text::Trimmed(*path), UnquoteSqlIdentifier(*name),
                                   text::Trimmed(*type), text::Trimmed(*columnPath)};
}

std::optional<std::string> ExtractJsonTableAlias(const SqlTreeView& tree, const ClauseScope& scope) {
  for (const char* joinType : {"lateral_join", "lateral_cross_join"}) {
    for (const TreeSitterNodeHandle& join : AllBelow(tree, scope, joinType)) {
      if (!tree.HasDescendant(join, "json_table")) continue;
      if (std::optional<std::string> alias = AliasOf(tree, join)) return alias;
    }
  }
  if (const std::optional<TreeSitterNodeHandle> from = FromOf(tree, scope)) {
    for (const TreeSitterNodeHandle& relation : DirectChildren(tree, *from, {"relation"})) {
      if (!tree.HasDescendant(relation, "json_table")) continue;
      if (std::optional<std::string> alias = AliasOf(tree, relation)) return alias;
    }
  }
  return std::nullopt;
}

std::string ExtractJoinKind(const SqlTreeView& tree, TreeSitterNodeHandle join) {
  if (tree.Type(join) == "cross_join") return "CROSS";
  TreeSitterNodeHandle keyword;
  if (tree.TryGetDirectNamedChild(join, "keyword_left", keyword)) return "LEFT";
  if (tree.TryGetDirectNamedChild(join, "keyword_right", keyword)) return "RIGHT";
  if (tree.TryGetDirectNamedChild(join, "keyword_full", keyword)) return "FULL";
  return "INNER";
}

std::vector<SqlDialectJoin> ExtractJoins(const SqlTreeView& tree, const ClauseScope& scope) {
  std::vector<SqlDialectJoin> joins;
  const std::optional<TreeSitterNodeHandle> from = FromOf(tree, scope);
  if (!from) return joins;
  for (const TreeSitterNodeHandle& join : DirectChildren(tree, *from, {"join", "cross_join"})) {
    TreeSitterNodeHandle relation;
    if (!tree.TryGetDirectNamedChild(join, "relation", relation)) continue;
    // A cross join has no condition; a join by USING matches the columns
    // both sides name alike, which no predicate text spells.
    TreeSitterNodeHandle keyword;
    const bool cross = tree.Type(join) == "cross_join";
    const bool byUsing = !cross && tree.TryGetDirectNamedChild(join, "keyword_using", keyword);
    const std::optional<std::string> predicate =
        cross || byUsing ? std::optional<std::string>("TRUE") : tree.FieldText(join, "predicate");
    if (IsBlank(predicate)) continue;
    std::optional<std::string> alias = AliasOf(tree, relation);
    std::string kind = ExtractJoinKind(tree, join);
    TreeSitterNodeHandle inner;
    if (tree.TryGetDirectNamedChild(relation, "object_reference", inner)) {
      std::optional<SqlDialectObjectName> source = ExtractObjectName(tree, inner);
      if (!source) continue;
      joins.push_back({std::move(kind), std::move(source), std::move(alias), text::Trimmed(*predicate), nullptr});
    } else if (tree.TryGetDirectNamedChild(relation, "subquery", inner) && alias) {
      joins.push_back({std::move(kind), std::nullopt, std::move(alias), text::Trimmed(*predicate),
                       ExtractSelectMetadata(tree, inner)});
    }
  }
  return joins;
}

std::vector<SqlDialectRowsFromJoin> ExtractRowsFromJoins(const SqlTreeView& tree, const ClauseScope& scope) {
  std::vector<SqlDialectRowsFromJoin> joins;
  for (LateralJoinParts& join : LateralJoins(tree, scope)) {
    std::optional<SqlDialectRowsFromSource> source = RowsFromBelow(tree, join.Node, join.Alias);
    if (!source) continue;
    joins.push_back({std::move(*source), std::move(join.Alias), std::move(join.Predicate)});
  }
  return joins;
}

std::vector<SqlDialectLateralSubqueryJoin> ExtractLateralSubqueryJoins(const SqlTreeView& tree,
                                                                       const ClauseScope& scope) {
  std::vector<SqlDialectLateralSubqueryJoin> joins;
  for (LateralJoinParts& join : LateralJoins(tree, scope)) {
    TreeSitterNodeHandle subquery;
    if (!tree.TryGetDirectNamedChild(join.Node, "subquery", subquery) || !join.Alias) continue;
    joins.push_back({ExtractSelectMetadata(tree, subquery), std::move(*join.Alias), std::move(join.Predicate)});
  }
  return joins;
}

// --- Clauses ---

// The common table expressions of the query's own WITH list: it sits
// directly in the statement, the subquery, the body of an enclosing common
// table expression or a view's query. A WITH list of a query inside (a body,
// a subquery) is that query's own and is described with it: ClickHouse
// scopes it to that query and the queries in it.
std::vector<SqlDialectCommonTableExpression> ExtractCommonTableExpressions(const SqlTreeView& tree,
                                                                           TreeSitterNodeHandle node) {
  std::vector<SqlDialectCommonTableExpression> expressions;
  std::vector<TreeSitterNodeHandle> ctes = DirectChildren(tree, node, {"cte"});
  TreeSitterNodeHandle query;
  if (tree.TryGetDirectNamedChild(node, "create_query", query))
    for (const TreeSitterNodeHandle& cte : DirectChildren(tree, query, {"cte"})) ctes.push_back(cte);
  for (const TreeSitterNodeHandle& cte : ctes) {
    TreeSitterNodeHandle name;
    TreeSitterNodeHandle body;
    if (!tree.TryGetDirectNamedChild(cte, "identifier", name) || !tree.TryGetDirectNamedChild(cte, "statement", body))
      continue;
    expressions.push_back({UnquoteSqlIdentifier(tree.Text(name)), ExtractSelectMetadata(tree, body)});
  }
  return expressions;
}

// The FROM clause's first source when it is a query.
std::optional<SqlDialectFromSubquery> ExtractFromSubquery(const SqlTreeView& tree, const ClauseScope& scope) {
  const std::optional<TreeSitterNodeHandle> from = FromOf(tree, scope);
  if (!from) return std::nullopt;
  const std::vector<TreeSitterNodeHandle> relations = DirectChildren(tree, *from, {"relation"});
  TreeSitterNodeHandle subquery;
  if (relations.empty() || !tree.TryGetDirectNamedChild(relations.front(), "subquery", subquery)) return std::nullopt;
  return SqlDialectFromSubquery{ExtractSelectMetadata(tree, subquery), AliasOf(tree, relations.front())};
}

// Names bound for the whole query besides the select list: scalar WITH
// entries of the query (the WITH list sits directly in the statement, the
// subquery or a view's query) and aliases of its ARRAY JOIN entries.
std::vector<std::string> ExtractQueryAliases(const SqlTreeView& tree, TreeSitterNodeHandle node,
                                             const ClauseScope& scope) {
  std::vector<std::string> aliases;
  std::vector<TreeSitterNodeHandle> holders{node};
  TreeSitterNodeHandle query;
  if (tree.TryGetDirectNamedChild(node, "create_query", query)) holders.push_back(query);
  for (const TreeSitterNodeHandle& holder : holders)
    for (const TreeSitterNodeHandle& entry : DirectChildren(tree, holder, {"with_expression"}))
      if (std::optional<std::string> alias = AliasOf(tree, entry)) aliases.push_back(std::move(*alias));
  if (const std::optional<TreeSitterNodeHandle> from = FromOf(tree, scope)) {
    for (const TreeSitterNodeHandle& join : DirectChildren(tree, *from, {"array_join"}))
      for (const TreeSitterNodeHandle& term : DirectChildren(tree, join, {"term"}))
        if (std::optional<std::string> alias = AliasOf(tree, term)) aliases.push_back(std::move(*alias));
  }
  return aliases;
}

std::optional<std::string> ExtractWherePredicate(const SqlTreeView& tree, const ClauseScope& scope) {
  const std::optional<TreeSitterNodeHandle> from = FromOf(tree, scope);
  TreeSitterNodeHandle where;
  if (!from || !tree.TryGetDirectNamedChild(*from, "where", where)) return std::nullopt;
  const TreeSitterNodeHandle predicate = tree.Field(where, "predicate");
  if (tree.IsNull(predicate)) return std::nullopt;
  return TrimmedText(tree, predicate);
}

std::vector<std::string> ExtractGroupBy(const SqlTreeView& tree, const ClauseScope& scope) {
  std::vector<std::string> items;
  const std::optional<TreeSitterNodeHandle> from = FromOf(tree, scope);
  TreeSitterNodeHandle groupBy;
  if (!from || !tree.TryGetDirectNamedChild(*from, "group_by", groupBy)) return items;
  for (const TreeSitterNodeHandle& child : tree.NamedChildren(groupBy)) {
    const std::string type = tree.Type(child);
    if (type == "keyword_having") break;
    if (type == "keyword_group" || type == "keyword_by" || !IsExpressionNode(type)) continue;
    items.push_back(*TrimmedText(tree, child));
  }
  return items;
}

std::optional<std::string> ExtractHavingPredicate(const SqlTreeView& tree, const ClauseScope& scope) {
  const std::optional<TreeSitterNodeHandle> from = FromOf(tree, scope);
  if (!from) return std::nullopt;
  // HAVING without GROUP BY stands by itself.
  TreeSitterNodeHandle having;
  if (tree.TryGetDirectNamedChild(*from, "having", having)) {
    const TreeSitterNodeHandle predicate = tree.Field(having, "predicate");
    if (!tree.IsNull(predicate)) return TrimmedText(tree, predicate);
  }
  TreeSitterNodeHandle groupBy;
  if (!tree.TryGetDirectNamedChild(*from, "group_by", groupBy)) return std::nullopt;
  bool afterHaving = false;
  for (const TreeSitterNodeHandle& child : tree.NamedChildren(groupBy)) {
    const std::string type = tree.Type(child);
    if (!afterHaving) {
      afterHaving = type == "keyword_having";
      continue;
    }
    if (IsExpressionNode(type)) return TrimmedText(tree, child);
  }
  return std::nullopt;
}

std::vector<SqlDialectOrderItem> ExtractOrderBy(const SqlTreeView& tree, const ClauseScope& scope) {
  std::vector<SqlDialectOrderItem> items;
  const std::optional<TreeSitterNodeHandle> orderBy = LastBelow(tree, scope, "order_by");
  if (!orderBy) return items;
  for (const TreeSitterNodeHandle& target : tree.NamedChildren(*orderBy)) {
    if (tree.Type(target) != "order_target") continue;
    std::optional<TreeSitterNodeHandle> expression;
    for (const TreeSitterNodeHandle& child : tree.NamedChildren(target)) {
      if (IsExpressionNode(tree.Type(child))) {
        expression = child;
        break;
      }
    }
    if (!expression) continue;
    items.push_back({*TrimmedText(tree, *expression), InferExpressionName(tree, *expression),
                     tree.HasDescendant(target, "keyword_desc")});
  }
  return items;
}

std::optional<std::string> ExtractLimit(const SqlTreeView& tree, const ClauseScope& scope) {
  const std::optional<TreeSitterNodeHandle> from = FromOf(tree, scope);
  TreeSitterNodeHandle limit;
  TreeSitterNodeHandle literal;
  if (!from || !tree.TryGetDirectNamedChild(*from, "limit", limit) ||
      !tree.TryGetDirectNamedChild(limit, "literal", literal))
    return std::nullopt;
  return TrimmedText(tree, literal);
}

std::optional<std::string> ExtractOffset(const SqlTreeView& tree, const ClauseScope& scope) {
  const std::optional<TreeSitterNodeHandle> from = FromOf(tree, scope);
  if (!from) return std::nullopt;
  TreeSitterNodeHandle offset;
  if (!tree.TryGetDirectNamedChild(*from, "offset", offset)) {
    TreeSitterNodeHandle limit;
    if (!tree.TryGetDirectNamedChild(*from, "limit", limit) || !tree.TryFindDescendant(limit, "offset", offset))
      return std::nullopt;
  }
  TreeSitterNodeHandle literal;
  if (!tree.TryGetDirectNamedChild(offset, "literal", literal)) return std::nullopt;
  return TrimmedText(tree, literal);
}

// Nested queries of one top-level extraction: their depth, and the results
// already built, so that a query reached twice is described once.
struct SelectExtractionState {
  const void* Tree = nullptr;
  int Depth = 0;
  std::map<std::tuple<const void*, std::uint32_t, std::uint32_t>, SqlDialectStatementMetadataPtr> Done;
};

thread_local SelectExtractionState* activeExtraction = nullptr;

// One query: its SELECT node and where its clauses lie. `node` is what the
// entry was given, whose WITH list (common table expressions and scalar
// entries) belongs to the query; an operand of a set operation after the
// first has no WITH list of its own.
SqlDialectStatementMetadataPtr DescribeQuery(const SqlTreeView& tree, TreeSitterNodeHandle node,
                                             TreeSitterNodeHandle select, const ClauseScope& scope, bool ownsWith) {
  // A union of many operands describes each; the deadline bounds them all.
  ResourceLimitOperation::Checkpoint();
  SqlDialectStatementMetadata metadata;
  TreeSitterNodeHandle child;
  if (tree.TryGetDirectNamedChild(select, "select_expression", child))
    metadata.SelectProjections = ListOf(ExtractSelectProjections(tree, child));
  if (tree.TryGetDirectNamedChild(select, "distinct_on", child))
    metadata.SelectDistinctOn = ListOf(ExtractExpressionReferences(tree, child));

  auto [baseRelation, baseAlias] = ExtractSelectBaseRelation(tree, scope);
  FunctionSourceParts functionSource = ExtractSelectFunctionSource(tree, scope);
  metadata.SelectOrderBy = ListOf(ExtractOrderBy(tree, scope));
  metadata.RowsFrom = ExtractRowsFromMetadata(tree, scope);
  metadata.JsonTable = ExtractJsonTableMetadata(tree, scope);

  SqlDialectSelectDetails details;
  if (ownsWith) details.CommonTableExpressions = ListOf(ExtractCommonTableExpressions(tree, node));
  details.BaseAlias = baseRelation ? std::move(baseAlias) : std::move(functionSource.Alias);
  details.WherePredicate = ExtractWherePredicate(tree, scope);
  details.GroupBy = ListOf(ExtractGroupBy(tree, scope));
  details.HavingPredicate = ExtractHavingPredicate(tree, scope);
  details.JsonTableAlias = ExtractJsonTableAlias(tree, scope);
  details.Joins = ListOf(ExtractJoins(tree, scope));
  details.Limit = ExtractLimit(tree, scope);
  details.Offset = ExtractOffset(tree, scope);
  details.FunctionSource = std::move(functionSource.Call);
  details.FunctionSourceNested = details.FunctionSource && functionSource.Nested;
  details.RowsFromJoins = ListOf(ExtractRowsFromJoins(tree, scope));
  details.LateralSubqueryJoins = ListOf(ExtractLateralSubqueryJoins(tree, scope));
  details.QueryAliases = ListOf(ExtractQueryAliases(tree, node, scope));
  details.FromSubquery = ExtractFromSubquery(tree, scope);

  metadata.SelectBaseRelation = std::move(baseRelation);
  metadata.SelectDetails = std::move(details);
  return std::make_shared<const SqlDialectStatementMetadata>(std::move(metadata));
}

// The set operation (UNION, EXCEPT, INTERSECT) the node stands for: the node
// itself, its child, or its query's child (a view's).
std::optional<TreeSitterNodeHandle> SetOperationOf(const SqlTreeView& tree, TreeSitterNodeHandle node) {
  if (tree.Type(node) == "set_operation") return node;
  if (std::optional<TreeSitterNodeHandle> direct = tree.LastDirectNamedChild(node, "set_operation")) return direct;
  if (const std::optional<TreeSitterNodeHandle> query = tree.LastDirectNamedChild(node, "create_query"))
    return tree.LastDirectNamedChild(*query, "set_operation");
  return std::nullopt;
}

SqlDialectStatementMetadataPtr DescribeSelect(const SqlTreeView& tree, TreeSitterNodeHandle node) {
  // Each nested query is a step of the extraction: the operation's deadline
  // and cancellation are checked at every one.
  ResourceLimitOperation::Checkpoint();

  // A set operation's operands lie side by side in it, each a SELECT with
  // the FROM after it. ClickHouse names the result's columns after the
  // first operand, so the first is the query described; the others follow
  // as branches with their own sources.
  if (const std::optional<TreeSitterNodeHandle> setOperation = SetOperationOf(tree, node)) {
    // An operand is a SELECT with the FROM after it, or a set operation in
    // parentheses, described by itself.
    struct Operand {
      std::optional<TreeSitterNodeHandle> Nested;
      TreeSitterNodeHandle Select;
      ClauseScope Scope;
    };
    std::vector<Operand> operands;
    for (const TreeSitterNodeHandle& child : tree.NamedChildren(*setOperation)) {
      const std::string type = tree.Type(child);
      if (type == "select") {
        operands.push_back({std::nullopt, child, ClauseScope{{child}, std::nullopt}});
      } else if (type == "set_operation") {
        operands.push_back({child, child, ClauseScope{}});
      } else if (type == "from" && !operands.empty() && !operands.back().Nested && !operands.back().Scope.From) {
        operands.back().Scope.From = child;
        operands.back().Scope.Roots.push_back(child);
      }
    }
    if (!operands.empty()) {
      const auto describe = [&](const Operand& operand, bool ownsWith) {
        return operand.Nested ? ExtractSelectMetadata(tree, *operand.Nested)
                              : DescribeQuery(tree, node, operand.Select, operand.Scope, ownsWith);
      };
      SqlDialectStatementMetadata metadata = *describe(operands[0], true);
      if (!metadata.SelectDetails) return SqlDialectStatementMetadata::Empty();
      SqlDialectSelectDetails details = *metadata.SelectDetails;
      if (operands[0].Nested) details.CommonTableExpressions = ListOf(ExtractCommonTableExpressions(tree, node));
      std::vector<SqlDialectStatementMetadataPtr> branches(details.SetOperationBranches.begin(),
                                                           details.SetOperationBranches.end());
      for (std::size_t i = 1; i < operands.size(); ++i) branches.push_back(describe(operands[i], false));
      details.SetOperationBranches = ListOf(std::move(branches));
      metadata.SelectDetails = std::move(details);
      return std::make_shared<const SqlDialectStatementMetadata>(std::move(metadata));
    }
  }

  TreeSitterNodeHandle select;
  if (const std::optional<TreeSitterNodeHandle> direct = tree.LastDirectNamedChild(node, "select")) {
    select = *direct;
  } else if (const std::optional<TreeSitterNodeHandle> any = tree.LastDescendant(node, "select")) {
    select = *any;
  } else {
    return SqlDialectStatementMetadata::Empty();
  }
  TreeSitterNodeHandle scope;
  if (!tree.TryFindSelectClauseScope(node, select, scope)) scope = node;
  return DescribeQuery(tree, node, select, ClauseScope{{scope}, tree.LastDirectNamedChild(scope, "from")}, true);
}

}  // namespace

SqlDialectStatementMetadataPtr ExtractSelectMetadata(const SqlTreeView& tree, TreeSitterNodeHandle node) {
  SelectExtractionState own;
  SelectExtractionState* const outer = activeExtraction;
  // A call on another tree (or the first call) starts a fresh extraction.
  const bool nested = outer != nullptr && outer->Tree == node.Tree;
  SelectExtractionState& state = nested ? *outer : own;
  if (!nested) {
    own.Tree = node.Tree;
    activeExtraction = &own;
  }
  struct Restore {
    SelectExtractionState* Outer;
    SelectExtractionState& State;
    ~Restore() {
      --State.Depth;
      activeExtraction = Outer;
    }
  } restore{outer, state};
  ++state.Depth;

  // Queries nested beyond any real use are left undescribed rather than
  // deepening the call stack without bound.
  if (state.Depth > ClickHouseTreeSitterSqlParser::kMaxQueryNestingDepth) return SqlDialectStatementMetadata::Empty();
  const auto key = std::make_tuple(node.Id, tree.Language().NodeStartByte(node), tree.Language().NodeEndByte(node));
  if (const auto found = state.Done.find(key); found != state.Done.end()) return found->second;
  SqlDialectStatementMetadataPtr metadata = DescribeSelect(tree, node);
  state.Done.emplace(key, metadata);
  return metadata;
}

bool IsExpressionNode(std::string_view nodeType) {
  static constexpr std::string_view kNotExpressions[] = {
      "keyword_distinct", "keyword_on",   "keyword_order", "keyword_by",    "direction",
      "keyword_asc",      "keyword_desc", "keyword_nulls", "keyword_first", "keyword_last",
      // GROUP BY ... WITH TOTALS | ROLLUP | CUBE, GROUP BY ALL
      "keyword_with",     "keyword_totals", "keyword_rollup", "keyword_cube",  "keyword_all",
  };
  for (const std::string_view type : kNotExpressions)
    if (nodeType == type) return false;
  return true;
}

}  // namespace velkor::sqlextract
