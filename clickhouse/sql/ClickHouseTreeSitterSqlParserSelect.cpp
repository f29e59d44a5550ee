// SELECT metadata: the entry, FROM-clause sources and joins, and the WITH,
// WHERE, GROUP BY, HAVING, ORDER BY, LIMIT and OFFSET clauses, all copied out
// of the tree as text.
#include <cstdint>
#include <map>
#include <tuple>

#include "clickhouse/sql/ClickHouseTreeSitterSqlParser.h"
#include "clickhouse/sql/ClickHouseTreeSitterSqlParserTexts.h"
#include "support/ResourceLimitOperation.h"
#include "treesitter/TreeSitterNativeLanguage.h"
#include "syntax/Text.h"

namespace velkor {

namespace {

using Parser = ClickHouseTreeSitterSqlParser;
using sqlparsertexts::ListOf;
using sqlparsertexts::FieldText;
using sqlparsertexts::IsBlank;

std::optional<std::string> TrimmedText(const TreeSitterNativeLanguage& language, TreeSitterNodeHandle node,
                                       std::string_view sql) {
  return std::string(text::Trim(Parser::NodeText(language, node, sql)));
}

// The alias under the node's "alias" field, unquoted; absent when blank.
std::optional<std::string> AliasOf(const TreeSitterNativeLanguage& language, TreeSitterNodeHandle node,
                                   std::string_view sql) {
  const std::optional<std::string> text = FieldText(language, node, "alias", sql);
  if (IsBlank(text)) return std::nullopt;
  return Parser::UnquoteSqlIdentifier(*text);
}

std::optional<TreeSitterNodeHandle> FromOf(const TreeSitterNativeLanguage& language, TreeSitterNodeHandle scope) {
  return Parser::LastDirectNamedChild(language, scope, "from");
}

// The first node of `type` at or below `node`.
std::optional<TreeSitterNodeHandle> FirstBelow(const TreeSitterNativeLanguage& language, TreeSitterNodeHandle node,
                                               std::string_view type) {
  TreeSitterNodeHandle found;
  if (!Parser::TryFindDescendant(language, node, type, found)) return std::nullopt;
  return found;
}

std::optional<SqlDialectRoutineCall> RoutineCallBelow(const TreeSitterNativeLanguage& language,
                                                      TreeSitterNodeHandle node, std::string_view sql) {
  const std::optional<TreeSitterNodeHandle> invocation = FirstBelow(language, node, "invocation");
  if (!invocation) return std::nullopt;
  std::optional<SqlDialectRoutineCall> call;
  if (!Parser::TryExtractRoutineCall(language, *invocation, sql, call)) return std::nullopt;
  return call;
}

// The ROWS FROM source at or below `node`: its call and ordinality.
std::optional<SqlDialectRowsFromSource> RowsFromBelow(const TreeSitterNativeLanguage& language,
                                                      TreeSitterNodeHandle node, std::string_view sql,
                                                      std::optional<std::string> alias) {
  const std::optional<TreeSitterNodeHandle> rowsFrom = FirstBelow(language, node, "rows_from");
  if (!rowsFrom) return std::nullopt;
  std::optional<SqlDialectRoutineCall> call = RoutineCallBelow(language, *rowsFrom, sql);
  if (!call) return std::nullopt;
  return SqlDialectRowsFromSource{std::move(*call), Parser::HasDescendant(language, *rowsFrom, "keyword_ordinality"),
                                  std::move(alias)};
}

std::vector<TreeSitterNodeHandle> DirectChildren(const TreeSitterNativeLanguage& language, TreeSitterNodeHandle node,
                                                 std::initializer_list<std::string_view> types) {
  std::vector<TreeSitterNodeHandle> result;
  for (const TreeSitterNodeHandle& child : Parser::NamedChildren(language, node)) {
    const std::string type = language.NodeType(child);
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

std::vector<LateralJoinParts> LateralJoins(const TreeSitterNativeLanguage& language, TreeSitterNodeHandle scope,
                                           std::string_view sql) {
  std::vector<LateralJoinParts> joins;
  const std::optional<TreeSitterNodeHandle> from = FromOf(language, scope);
  if (!from) return joins;
  for (const TreeSitterNodeHandle& join : DirectChildren(language, *from, {"lateral_join", "lateral_cross_join"})) {
    std::string predicate = "TRUE";
    if (language.NodeType(join) == "lateral_join") {
      std::optional<TreeSitterNodeHandle> condition;
      for (const TreeSitterNodeHandle& child : Parser::NamedChildren(language, join))
        if (Parser::IsExpressionNode(language.NodeType(child))) condition = child;
      if (condition) predicate = *TrimmedText(language, *condition, sql);
    }
    joins.push_back({join, AliasOf(language, join, sql), std::move(predicate)});
  }
  return joins;
}

// Nested queries of one top-level extraction: their depth, and the results
// already built. A body of a common table expression is listed by every
// enclosing query, so without reuse nested WITH lists would be described an
// exponential number of times.
struct SelectExtractionState {
  const void* Tree = nullptr;
  int Depth = 0;
  std::map<std::tuple<const void*, std::uint32_t, std::uint32_t>, SqlDialectStatementMetadataPtr> Done;
};

thread_local SelectExtractionState* activeExtraction = nullptr;

SqlDialectStatementMetadataPtr DescribeSelect(const TreeSitterNativeLanguage& language, TreeSitterNodeHandle node,
                                              std::string_view sql) {
  // Every nested query walks its whole scope again; the operation's
  // deadline and cancellation bound a text built to make that expensive.
  ResourceLimitOperation::Checkpoint();
  TreeSitterNodeHandle select;
  if (const std::optional<TreeSitterNodeHandle> direct = Parser::LastDirectNamedChild(language, node, "select")) {
    select = *direct;
  } else if (const std::optional<TreeSitterNodeHandle> any = Parser::LastDescendant(language, node, "select")) {
    select = *any;
  } else {
    return SqlDialectStatementMetadata::Empty();
  }

  SqlDialectStatementMetadata metadata;
  TreeSitterNodeHandle child;
  if (Parser::TryGetDirectNamedChild(language, select, "select_expression", child))
    metadata.SelectProjections = ListOf(Parser::ExtractSelectProjections(language, child, sql));
  if (Parser::TryGetDirectNamedChild(language, select, "distinct_on", child))
    metadata.SelectDistinctOn = ListOf(Parser::ExtractExpressionReferences(language, child, sql));

  TreeSitterNodeHandle scope;
  if (!Parser::TryFindSelectClauseScope(language, node, select, scope)) scope = node;

  auto [baseRelation, baseAlias] = Parser::ExtractSelectBaseRelation(language, scope, sql);
  auto [functionSource, functionAlias] = Parser::ExtractSelectFunctionSource(language, scope, sql);
  metadata.SelectOrderBy = ListOf(Parser::ExtractOrderBy(language, scope, sql));
  metadata.RowsFrom = Parser::ExtractRowsFromMetadata(language, scope, sql);
  metadata.JsonTable = Parser::ExtractJsonTableMetadata(language, scope, sql);

  SqlDialectSelectDetails details;
  details.CommonTableExpressions = ListOf(Parser::ExtractCommonTableExpressions(language, node, sql));
  details.BaseAlias = baseRelation ? std::move(baseAlias) : std::move(functionAlias);
  details.WherePredicate = Parser::ExtractWherePredicate(language, scope, sql);
  details.GroupBy = ListOf(Parser::ExtractGroupBy(language, scope, sql));
  details.HavingPredicate = Parser::ExtractHavingPredicate(language, scope, sql);
  details.JsonTableAlias = Parser::ExtractJsonTableAlias(language, scope, sql);
  details.Joins = ListOf(Parser::ExtractJoins(language, scope, sql));
  details.Limit = Parser::ExtractLimit(language, scope, sql);
  details.Offset = Parser::ExtractOffset(language, scope, sql);
  details.FunctionSource = std::move(functionSource);
  details.RowsFromJoins = ListOf(Parser::ExtractRowsFromJoins(language, scope, sql));
  details.LateralSubqueryJoins = ListOf(Parser::ExtractLateralSubqueryJoins(language, scope, sql));

  metadata.SelectBaseRelation = std::move(baseRelation);
  metadata.SelectDetails = std::move(details);
  return std::make_shared<const SqlDialectStatementMetadata>(std::move(metadata));
}

}  // namespace

SqlDialectStatementMetadataPtr ClickHouseTreeSitterSqlParser::ExtractSelectMetadata(
    const TreeSitterNativeLanguage& language, TreeSitterNodeHandle node, std::string_view sql) {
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
  if (state.Depth > kMaxQueryNestingDepth) return SqlDialectStatementMetadata::Empty();
  const auto key = std::make_tuple(node.Id, language.NodeStartByte(node), language.NodeEndByte(node));
  if (const auto found = state.Done.find(key); found != state.Done.end()) return found->second;
  SqlDialectStatementMetadataPtr metadata = DescribeSelect(language, node, sql);
  state.Done.emplace(key, metadata);
  return metadata;
}

std::pair<std::optional<SqlDialectObjectName>, std::optional<std::string>>
ClickHouseTreeSitterSqlParser::ExtractSelectBaseRelation(const TreeSitterNativeLanguage& language,
                                                         TreeSitterNodeHandle scope, std::string_view sql) {
  const std::optional<TreeSitterNodeHandle> from = FromOf(language, scope);
  if (!from) return {};
  for (const TreeSitterNodeHandle& relation : DirectChildren(language, *from, {"relation"})) {
    TreeSitterNodeHandle reference;
    if (!TryGetDirectNamedChild(language, relation, "object_reference", reference)) continue;
    return {ExtractObjectName(language, reference, sql), AliasOf(language, relation, sql)};
  }
  return {};
}

std::pair<std::optional<SqlDialectRoutineCall>, std::optional<std::string>>
ClickHouseTreeSitterSqlParser::ExtractSelectFunctionSource(const TreeSitterNativeLanguage& language,
                                                           TreeSitterNodeHandle scope, std::string_view sql) {
  // Relations nest (joined and FROM subqueries), so asking each one's
  // subtree afresh would be quadratic in the nesting. One pre-order pass
  // records every named node with the end of its subtree; counts of ROWS
  // FROM and JSON_TABLE nodes and the next call then answer each relation
  // in constant time.
  std::vector<TreeSitterNodeHandle> nodes;
  std::vector<std::size_t> subtreeEnd;
  std::vector<std::size_t> blockedBefore{0};  // ROWS FROM / JSON_TABLE nodes before index i
  std::vector<bool> isRelation;
  std::vector<bool> isInvocation;
  std::vector<std::pair<TreeSitterNodeHandle, std::size_t>> pending{{scope, SIZE_MAX}};
  std::vector<std::size_t> open;  // indexes whose subtree is still being visited
  while (!pending.empty()) {
    const auto [node, closes] = pending.back();
    pending.pop_back();
    if (closes != SIZE_MAX) {
      subtreeEnd[closes] = nodes.size();
      continue;
    }
    const std::string type = language.NodeType(node);
    const std::size_t index = nodes.size();
    nodes.push_back(node);
    subtreeEnd.push_back(0);
    isRelation.push_back(type == "relation");
    isInvocation.push_back(type == "invocation");
    blockedBefore.push_back(blockedBefore.back() + (type == "rows_from" || type == "json_table" ? 1 : 0));
    pending.push_back({node, index});
    for (std::uint32_t i = language.NodeNamedChildCount(node); i > 0; --i) {
      const TreeSitterNodeHandle child = language.NodeNamedChild(node, i - 1);
      if (!language.NodeIsNull(child)) pending.push_back({child, SIZE_MAX});
    }
  }
  std::vector<std::size_t> nextInvocation(nodes.size() + 1, nodes.size());
  for (std::size_t i = nodes.size(); i > 0; --i)
    nextInvocation[i - 1] = isInvocation[i - 1] ? i - 1 : nextInvocation[i];

  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (!isRelation[i]) continue;
    const std::size_t end = subtreeEnd[i];
    if (blockedBefore[end] != blockedBefore[i]) continue;
    const std::size_t invocation = nextInvocation[i];
    if (invocation >= end) continue;
    std::optional<SqlDialectRoutineCall> call;
    if (!TryExtractRoutineCall(language, nodes[invocation], sql, call)) continue;
    return {std::move(call), AliasOf(language, nodes[i], sql)};
  }
  return {};
}

std::optional<SqlDialectRowsFromSource> ClickHouseTreeSitterSqlParser::ExtractRowsFromMetadata(
    const TreeSitterNativeLanguage& language, TreeSitterNodeHandle scope, std::string_view sql) {
  if (const std::optional<TreeSitterNodeHandle> from = FromOf(language, scope)) {
    for (const TreeSitterNodeHandle& relation : DirectChildren(language, *from, {"relation"})) {
      std::optional<SqlDialectRowsFromSource> source =
          RowsFromBelow(language, relation, sql, AliasOf(language, relation, sql));
      if (source) return source;
    }
  }
  return RowsFromBelow(language, scope, sql, std::nullopt);
}

std::optional<SqlDialectJsonTableSource> ClickHouseTreeSitterSqlParser::ExtractJsonTableMetadata(
    const TreeSitterNativeLanguage& language, TreeSitterNodeHandle scope, std::string_view sql) {
  const std::optional<TreeSitterNodeHandle> table = FirstBelow(language, scope, "json_table");
  if (!table) return std::nullopt;
  const std::optional<TreeSitterNodeHandle> column = FirstBelow(language, *table, "json_table_column");
  if (!column) return std::nullopt;
  const std::optional<std::string> context = FieldText(language, *table, "context", sql);
  const std::optional<std::string> path = FieldText(language, *table, "path", sql);
  const std::optional<std::string> name = FieldText(language, *column, "name", sql);
  const std::optional<std::string> type = FieldText(language, *column, "type", sql);
  const std::optional<std::string> columnPath = ExtractJsonTableColumnPath(language, *column, sql);
  if (IsBlank(context) || IsBlank(path) || IsBlank(name) || IsBlank(type) || IsBlank(columnPath)) return std::nullopt;
  return SqlDialectJsonTableSource{std::string(text::Trim(*context)), std::string(text::Trim(*path)),
                                   UnquoteSqlIdentifier(*name), std::string(text::Trim(*type)),
                                   std::string(text::Trim(*columnPath))};
}

std::optional<std::string> ClickHouseTreeSitterSqlParser::ExtractJsonTableColumnPath(
    const TreeSitterNativeLanguage& language, TreeSitterNodeHandle column, std::string_view sql) {
  const std::optional<TreeSitterNodeHandle> literal = LastDirectNamedChild(language, column, "literal");
  if (!literal) return std::nullopt;
  return NodeText(language, *literal, sql);
}

std::optional<std::string> ClickHouseTreeSitterSqlParser::ExtractJsonTableAlias(
    const TreeSitterNativeLanguage& language, TreeSitterNodeHandle scope, std::string_view sql) {
  for (const char* joinType : {"lateral_join", "lateral_cross_join"}) {
    for (const TreeSitterNodeHandle& join : Descendants(language, scope, joinType)) {
      if (!HasDescendant(language, join, "json_table")) continue;
      if (std::optional<std::string> alias = AliasOf(language, join, sql)) return alias;
    }
  }
  if (const std::optional<TreeSitterNodeHandle> from = FromOf(language, scope)) {
    for (const TreeSitterNodeHandle& relation : DirectChildren(language, *from, {"relation"})) {
      if (!HasDescendant(language, relation, "json_table")) continue;
      if (std::optional<std::string> alias = AliasOf(language, relation, sql)) return alias;
    }
  }
  return std::nullopt;
}

std::string ClickHouseTreeSitterSqlParser::ExtractJoinKind(const TreeSitterNativeLanguage& language,
                                                           TreeSitterNodeHandle join) {
  if (language.NodeType(join) == "cross_join") return "CROSS";
  TreeSitterNodeHandle keyword;
  if (TryGetDirectNamedChild(language, join, "keyword_left", keyword)) return "LEFT";
  if (TryGetDirectNamedChild(language, join, "keyword_right", keyword)) return "RIGHT";
  if (TryGetDirectNamedChild(language, join, "keyword_full", keyword)) return "FULL";
  return "INNER";
}

std::vector<SqlDialectJoin> ClickHouseTreeSitterSqlParser::ExtractJoins(const TreeSitterNativeLanguage& language,
                                                                        TreeSitterNodeHandle scope,
                                                                        std::string_view sql) {
  std::vector<SqlDialectJoin> joins;
  const std::optional<TreeSitterNodeHandle> from = FromOf(language, scope);
  if (!from) return joins;
  for (const TreeSitterNodeHandle& join : DirectChildren(language, *from, {"join", "cross_join"})) {
    TreeSitterNodeHandle relation;
    if (!TryGetDirectNamedChild(language, join, "relation", relation)) continue;
    const bool cross = language.NodeType(join) == "cross_join";
    const std::optional<std::string> predicate =
        cross ? std::optional<std::string>("TRUE") : FieldText(language, join, "predicate", sql);
    if (IsBlank(predicate)) continue;
    std::optional<std::string> alias = AliasOf(language, relation, sql);
    std::string kind = ExtractJoinKind(language, join);
    TreeSitterNodeHandle inner;
    if (TryGetDirectNamedChild(language, relation, "object_reference", inner)) {
      std::optional<SqlDialectObjectName> source = ExtractObjectName(language, inner, sql);
      if (!source) continue;
      joins.push_back(
          {std::move(kind), std::move(source), std::move(alias), std::string(text::Trim(*predicate)), nullptr});
    } else if (TryGetDirectNamedChild(language, relation, "subquery", inner) && alias) {
      joins.push_back({std::move(kind), std::nullopt, std::move(alias), std::string(text::Trim(*predicate)),
                       ExtractSelectMetadata(language, inner, sql)});
    }
  }
  return joins;
}

std::vector<SqlDialectRowsFromJoin> ClickHouseTreeSitterSqlParser::ExtractRowsFromJoins(
    const TreeSitterNativeLanguage& language, TreeSitterNodeHandle scope, std::string_view sql) {
  std::vector<SqlDialectRowsFromJoin> joins;
  for (LateralJoinParts& join : LateralJoins(language, scope, sql)) {
    std::optional<SqlDialectRowsFromSource> source = RowsFromBelow(language, join.Node, sql, join.Alias);
    if (!source) continue;
    joins.push_back({std::move(*source), std::move(join.Alias), std::move(join.Predicate)});
  }
  return joins;
}

std::vector<SqlDialectLateralSubqueryJoin> ClickHouseTreeSitterSqlParser::ExtractLateralSubqueryJoins(
    const TreeSitterNativeLanguage& language, TreeSitterNodeHandle scope, std::string_view sql) {
  std::vector<SqlDialectLateralSubqueryJoin> joins;
  for (LateralJoinParts& join : LateralJoins(language, scope, sql)) {
    TreeSitterNodeHandle subquery;
    if (!TryGetDirectNamedChild(language, join.Node, "subquery", subquery) || !join.Alias) continue;
    joins.push_back(
        {ExtractSelectMetadata(language, subquery, sql), std::move(*join.Alias), std::move(join.Predicate)});
  }
  return joins;
}

// --- Clauses ---

std::vector<SqlDialectCommonTableExpression> ClickHouseTreeSitterSqlParser::ExtractCommonTableExpressions(
    const TreeSitterNativeLanguage& language, TreeSitterNodeHandle node, std::string_view sql) {
  std::vector<SqlDialectCommonTableExpression> expressions;
  for (const TreeSitterNodeHandle& cte : Descendants(language, node, "cte")) {
    TreeSitterNodeHandle name;
    TreeSitterNodeHandle body;
    if (!TryGetDirectNamedChild(language, cte, "identifier", name) ||
        !TryGetDirectNamedChild(language, cte, "statement", body))
      continue;
    expressions.push_back(
        {UnquoteSqlIdentifier(NodeText(language, name, sql)), ExtractSelectMetadata(language, body, sql)});
  }
  return expressions;
}

std::optional<std::string> ClickHouseTreeSitterSqlParser::ExtractWherePredicate(
    const TreeSitterNativeLanguage& language, TreeSitterNodeHandle scope, std::string_view sql) {
  const std::optional<TreeSitterNodeHandle> from = FromOf(language, scope);
  TreeSitterNodeHandle where;
  if (!from || !TryGetDirectNamedChild(language, *from, "where", where)) return std::nullopt;
  const TreeSitterNodeHandle predicate = language.NodeChildByFieldName(where, "predicate");
  if (language.NodeIsNull(predicate)) return std::nullopt;
  return TrimmedText(language, predicate, sql);
}

std::vector<std::string> ClickHouseTreeSitterSqlParser::ExtractGroupBy(const TreeSitterNativeLanguage& language,
                                                                       TreeSitterNodeHandle scope,
                                                                       std::string_view sql) {
  std::vector<std::string> items;
  const std::optional<TreeSitterNodeHandle> from = FromOf(language, scope);
  TreeSitterNodeHandle groupBy;
  if (!from || !TryGetDirectNamedChild(language, *from, "group_by", groupBy)) return items;
  for (const TreeSitterNodeHandle& child : NamedChildren(language, groupBy)) {
    const std::string type = language.NodeType(child);
    if (type == "keyword_having") break;
    if (type == "keyword_group" || type == "keyword_by" || !IsExpressionNode(type)) continue;
    items.push_back(*TrimmedText(language, child, sql));
  }
  return items;
}

std::optional<std::string> ClickHouseTreeSitterSqlParser::ExtractHavingPredicate(
    const TreeSitterNativeLanguage& language, TreeSitterNodeHandle scope, std::string_view sql) {
  const std::optional<TreeSitterNodeHandle> from = FromOf(language, scope);
  TreeSitterNodeHandle groupBy;
  if (!from || !TryGetDirectNamedChild(language, *from, "group_by", groupBy)) return std::nullopt;
  bool afterHaving = false;
  for (const TreeSitterNodeHandle& child : NamedChildren(language, groupBy)) {
    const std::string type = language.NodeType(child);
    if (!afterHaving) {
      afterHaving = type == "keyword_having";
      continue;
    }
    if (IsExpressionNode(type)) return TrimmedText(language, child, sql);
  }
  return std::nullopt;
}

std::vector<SqlDialectOrderItem> ClickHouseTreeSitterSqlParser::ExtractOrderBy(const TreeSitterNativeLanguage& language,
                                                                               TreeSitterNodeHandle scope,
                                                                               std::string_view sql) {
  std::vector<SqlDialectOrderItem> items;
  const std::optional<TreeSitterNodeHandle> orderBy = LastDescendant(language, scope, "order_by");
  if (!orderBy) return items;
  for (const TreeSitterNodeHandle& target : NamedChildren(language, *orderBy)) {
    if (language.NodeType(target) != "order_target") continue;
    std::optional<TreeSitterNodeHandle> expression;
    for (const TreeSitterNodeHandle& child : NamedChildren(language, target)) {
      if (IsExpressionNode(language.NodeType(child))) {
        expression = child;
        break;
      }
    }
    if (!expression) continue;
    items.push_back({*TrimmedText(language, *expression, sql), InferExpressionName(language, *expression, sql),
                     HasDescendant(language, target, "keyword_desc")});
  }
  return items;
}

std::optional<std::string> ClickHouseTreeSitterSqlParser::ExtractLimit(const TreeSitterNativeLanguage& language,
                                                                       TreeSitterNodeHandle scope,
                                                                       std::string_view sql) {
  const std::optional<TreeSitterNodeHandle> from = FromOf(language, scope);
  TreeSitterNodeHandle limit;
  TreeSitterNodeHandle literal;
  if (!from || !TryGetDirectNamedChild(language, *from, "limit", limit) ||
      !TryGetDirectNamedChild(language, limit, "literal", literal))
    return std::nullopt;
  return TrimmedText(language, literal, sql);
}

std::optional<std::string> ClickHouseTreeSitterSqlParser::ExtractOffset(const TreeSitterNativeLanguage& language,
                                                                        TreeSitterNodeHandle scope,
                                                                        std::string_view sql) {
  const std::optional<TreeSitterNodeHandle> from = FromOf(language, scope);
  if (!from) return std::nullopt;
  TreeSitterNodeHandle offset;
  if (!TryGetDirectNamedChild(language, *from, "offset", offset)) {
    TreeSitterNodeHandle limit;
    if (!TryGetDirectNamedChild(language, *from, "limit", limit) ||
        !TryFindDescendant(language, limit, "offset", offset))
      return std::nullopt;
  }
  TreeSitterNodeHandle literal;
  if (!TryGetDirectNamedChild(language, offset, "literal", literal)) return std::nullopt;
  return TrimmedText(language, literal, sql);
}

bool ClickHouseTreeSitterSqlParser::IsExpressionNode(std::string_view nodeType) {
  static constexpr std::string_view kNotExpressions[] = {
      "keyword_distinct", "keyword_on",   "keyword_order", "keyword_by",    "direction",
      "keyword_asc",      "keyword_desc", "keyword_nulls", "keyword_first", "keyword_last",
  };
  for (const std::string_view type : kNotExpressions)
    if (nodeType == type) return false;
  return true;
}

}  // namespace velkor
