#include "reverse/ClickHouseReverseQueryShape.h"

#include <algorithm>

#include "clickhouse/sql/ClickHouseTreeSitterSqlParser.h"
#include "clickhouse/sql/SqlStatementExtraction.h"
#include "clickhouse/sql/SqlTreeView.h"
#include "support/ResourceLimitOperation.h"
#include "syntax/Exceptions.h"
#include "syntax/SourceText.h"
#include "syntax/Text.h"
#include "treesitter/TreeSitterNativeLanguage.h"
#include "treesitter/TreeSitterTree.h"

namespace velkor {

namespace {

bool OneOf(std::string_view type, std::initializer_list<std::string_view> types) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

bool IsKeyword(std::string_view type) { return type.rfind("keyword_", 0) == 0; }

// The window nodes: the parentheses after OVER and a WINDOW entry are the
// only ones an ORDER BY sits in directly, and it orders that window's rows,
// not the query's.
bool IsWindowNode(std::string_view type) { return type.rfind("window_", 0) == 0; }

// A comment is no part of the query wherever it stands.
bool IsComment(std::string_view type) { return type == "comment" || type == "marginalia"; }

class ShapeWalk {
 public:
  ShapeWalk(const SqlTreeView& tree, ClickHouseReverseStatementShape& shape) : tree_(tree), shape_(shape) {}

  void Run(TreeSitterNodeHandle statement) {
    struct Entry {
      TreeSitterNodeHandle Node;
      std::string ParentType;
      bool Nested = false;  // inside a subquery or a common table expression
      bool Exit = false;
      std::size_t OrderBysBefore = 0;
      bool OwnOrderBy = false;
    };
    std::vector<Entry> pending{{statement, "", false, false, 0, false}};
    std::vector<TreeSitterNodeHandle> children;
    std::size_t visited = 0;
    while (!pending.empty() && !shape_.Refusal) {
      Entry entry = std::move(pending.back());
      pending.pop_back();
      if (entry.Exit) {
        ExitScope(entry.Node, entry.OwnOrderBy, orderBys_ > entry.OrderBysBefore);
        continue;
      }
      if (++visited % 4096 == 0) ResourceLimitOperation::Checkpoint();
      const std::string type = tree_.Type(entry.Node);
      if (IsComment(type)) continue;
      Visit(entry.Node, type, entry.ParentType, entry.Nested);
      if (type == "order_by") {
        ++orderBys_;
        if (IsWindowNode(entry.ParentType)) windowOrderBys_.push_back(tree_.Language().NodeStartByte(entry.Node));
      }
      children.clear();
      for (const TreeSitterNodeHandle& child : tree_.NamedChildren(entry.Node)) children.push_back(child);
      bool scope = false;
      for (const TreeSitterNodeHandle& child : children) scope = scope || tree_.Type(child) == "select";
      if (scope) pending.push_back({entry.Node, type, entry.Nested, true, orderBys_, HasOwnOrderBy(entry.Node)});
      const bool nested = entry.Nested || type == "subquery" || type == "cte";
      for (auto it = children.rbegin(); it != children.rend(); ++it) pending.push_back({*it, type, nested});
    }
  }

 private:
  // The metadata takes the last ORDER BY anywhere below a query: its own
  // when it has one, else a nested one. A window's says nothing of the
  // query's rows and is set apart; a nested query's cannot be.
  void ExitScope(TreeSitterNodeHandle node, bool own, bool nested) {
    if (!own && !nested) return;
    TreeSitterNodeHandle scope = node;
    if (const std::optional<TreeSitterNodeHandle> select = tree_.LastDirectNamedChild(node, "select"))
      if (!tree_.TryFindSelectClauseScope(node, *select, scope)) scope = node;
    const std::optional<TreeSitterNodeHandle> last = tree_.LastDescendant(scope, "order_by");
    if (!last) return;
    if (own) {
      shape_.OwnOrderKeys.push_back(Key(*last));
      return;
    }
    const std::uint32_t start = tree_.Language().NodeStartByte(*last);
    if (std::find(windowOrderBys_.begin(), windowOrderBys_.end(), start) == windowOrderBys_.end())
      Refuse("an ORDER BY inside a nested query without an ORDER BY of the query itself");
    else
      shape_.WindowOrderKeys.push_back(Key(*last));
  }

  // The key of an ORDER BY list, from the texts the metadata reads.
  std::string Key(TreeSitterNodeHandle orderBy) const {
    std::vector<std::pair<std::string, bool>> items;
    for (const TreeSitterNodeHandle& target : tree_.NamedChildren(orderBy)) {
      if (tree_.Type(target) != "order_target") continue;
      for (const TreeSitterNodeHandle& child : tree_.NamedChildren(target)) {
        if (!sqlextract::IsExpressionNode(tree_.Type(child)) || IsComment(tree_.Type(child))) continue;
        items.emplace_back(tree_.TrimmedText(child), tree_.HasDescendant(target, "keyword_desc"));
        break;
      }
    }
    return ClickHouseReverseQueryShape::OrderKey(items);
  }

  void Refuse(std::string what) {
    if (!shape_.Refusal) shape_.Refusal = std::move(what);
  }

  bool HasOwnOrderBy(TreeSitterNodeHandle scope) const {
    const std::optional<TreeSitterNodeHandle> from = tree_.LastDirectNamedChild(scope, "from");
    return from && tree_.LastDirectNamedChild(*from, "order_by").has_value();
  }

  std::vector<std::string> AllChildTypes(TreeSitterNodeHandle node) const {
    std::vector<std::string> types;
    for (const TreeSitterNodeHandle& child : tree_.Children(node))
      if (std::string type = tree_.Type(child); !IsComment(type)) types.push_back(std::move(type));
    return types;
  }

  // The named children that are no comment.
  std::vector<TreeSitterNodeHandle> Parts(TreeSitterNodeHandle node) const {
    std::vector<TreeSitterNodeHandle> parts;
    for (const TreeSitterNodeHandle& child : tree_.NamedChildren(node))
      if (!IsComment(tree_.Type(child))) parts.push_back(child);
    return parts;
  }

  void Visit(TreeSitterNodeHandle node, const std::string& type, const std::string& parentType, bool nested) {
    if (OneOf(type, {"set_operation", "keyword_union", "keyword_intersect", "keyword_except"})) {
      Refuse("UNION, INTERSECT or EXCEPT");
    } else if (OneOf(type, {"lateral_join", "lateral_cross_join", "rows_from", "json_table", "values",
                            "window_clause", "index_hint", "keyword_using", "keyword_natural"})) {
      Refuse("the construct '" + type + "'");
    } else if (type == "with_expression") {
      // WITH <expression> AS <name>: a named value the statement metadata
      // does not carry; its readers would read a column of that name.
      Refuse("a WITH expression naming a value");
    } else if (type == "select") {
      VisitSelect(node, nested);
    } else if (type == "from") {
      VisitFrom(node);
    } else if (type == "relation") {
      VisitRelation(node, parentType);
    } else if (type == "join" || type == "cross_join") {
      VisitJoin(node, type);
    } else if (type == "order_target") {
      for (const TreeSitterNodeHandle& child : tree_.NamedChildren(node)) {
        const std::string childType = tree_.Type(child);
        if (OneOf(childType, {"keyword_nulls", "keyword_first", "keyword_last"}))
          Refuse("NULLS FIRST or NULLS LAST");
        // The ordering keeps only its expression and direction.
        else if (OneOf(childType, {"keyword_collate", "with_fill"}))
          Refuse("the ORDER BY part '" + childType + "'");
      }
    } else if (type == "order_by") {
      // ORDER BY ALL has no listed expression, and INTERPOLATE belongs to a
      // WITH FILL.
      for (const TreeSitterNodeHandle& child : tree_.NamedChildren(node))
        if (OneOf(tree_.Type(child), {"keyword_all", "interpolate"})) Refuse("ORDER BY ALL or INTERPOLATE");
    } else if (type == "limit") {
      int literals = 0;
      for (const std::string& child : AllChildTypes(node)) {
        if (child == "literal") ++literals;
        if (!OneOf(child, {"keyword_limit", "literal", "offset"})) Refuse("a LIMIT other than LIMIT n [OFFSET m]");
      }
      if (literals != 1) Refuse("a LIMIT other than LIMIT n [OFFSET m]");
    } else if (type == "offset") {
      int literals = 0;
      for (const std::string& child : AllChildTypes(node)) {
        if (child == "literal") ++literals;
        if (!OneOf(child, {"keyword_offset", "literal"})) Refuse("an OFFSET other than OFFSET n");
      }
      if (literals != 1) Refuse("an OFFSET other than OFFSET n");
    } else if (type == "group_by") {
      for (const TreeSitterNodeHandle& child : Parts(node)) {
        const std::string childType = tree_.Type(child);
        if (IsKeyword(childType) && !OneOf(childType, {"keyword_group", "keyword_by", "keyword_having"}))
          Refuse("a GROUP BY modifier");
      }
    }
  }

  void VisitSelect(TreeSitterNodeHandle node, bool nested) {
    bool distinct = false;
    bool distinctOn = false;
    for (const TreeSitterNodeHandle& child : Parts(node)) {
      const std::string childType = tree_.Type(child);
      if (childType == "keyword_distinct") distinct = true;
      else if (childType == "distinct_on") distinctOn = true;
      else if (!OneOf(childType, {"keyword_select", "select_expression"})) Refuse("a SELECT modifier");
    }
    if (distinct && !distinctOn) {
      if (nested)
        Refuse("SELECT DISTINCT in a nested query");
      else
        shape_.Distinct = true;
    }
  }

  void VisitFrom(TreeSitterNodeHandle node) {
    int relations = 0;
    for (const TreeSitterNodeHandle& child : Parts(node)) {
      const std::string childType = tree_.Type(child);
      if (childType == "relation") ++relations;
      else if (!OneOf(childType, {"keyword_from", "join", "cross_join", "where", "group_by", "order_by", "limit",
                                  "offset"}))
        Refuse("the FROM clause part '" + childType + "'");
    }
    if (relations > 1) Refuse("a comma-separated FROM list");
  }

  void VisitRelation(TreeSitterNodeHandle node, const std::string& parentType) {
    const bool joined = parentType == "join" || parentType == "cross_join";
    const bool aliased = !text::IsNullOrWhiteSpace(tree_.FieldText(node, "alias").value_or(""));
    for (const TreeSitterNodeHandle& child : Parts(node)) {
      const std::string childType = tree_.Type(child);
      if (childType == "object_reference" || childType == "keyword_as" || childType == "identifier") continue;
      if (childType == "invocation" && !joined) continue;
      if (childType == "invocation") Refuse("a join over a table function");
      else if (childType == "subquery" && !joined) Refuse("a FROM subquery");
      else if (childType == "subquery" && !aliased) Refuse("a join over a subquery without an alias");
      else if (childType != "subquery") Refuse("the relation part '" + childType + "'");
    }
  }

  void VisitJoin(TreeSitterNodeHandle node, const std::string& type) {
    if (type == "join" && tree_.IsNull(tree_.Field(node, "predicate"))) Refuse("a join without ON");
    for (const TreeSitterNodeHandle& child : Parts(node)) {
      const std::string childType = tree_.Type(child);
      if (IsKeyword(childType) && !OneOf(childType, {"keyword_join", "keyword_inner", "keyword_left", "keyword_right",
                                                     "keyword_full", "keyword_outer", "keyword_cross", "keyword_on"}))
        Refuse("the join modifier '" + childType + "'");
    }
  }

  const SqlTreeView& tree_;
  ClickHouseReverseStatementShape& shape_;
  std::size_t orderBys_ = 0;
  // Start bytes of the ORDER BY lists of windows met so far.
  std::vector<std::uint32_t> windowOrderBys_;
};

}  // namespace

std::string ClickHouseReverseQueryShape::OrderKey(const std::vector<std::pair<std::string, bool>>& items) {
  std::string key;
  for (const auto& [expression, descending] : items) key += expression + (descending ? " DESC\n" : " ASC\n");
  return key;
}

std::vector<ClickHouseReverseStatementShape> ClickHouseReverseQueryShape::Inspect(std::string_view sql) {
  const TreeSitterNativeLanguage& language = ClickHouseTreeSitterSqlParser::Language();
  TSParser* parser = ClickHouseTreeSitterSqlParser::ThreadParser();
  const std::string text = text::SanitizeUtf8(sql);
  const TreeSitterTree parsed = language.ParseTree(parser, nullptr, text);
  if (!parsed) throw InvalidOperationException("Tree-sitter returned no ClickHouse SQL parse tree.");
  const SourceText sourceText(text);
  const SqlTreeView tree(language, sourceText.Text(), sourceText);
  std::vector<ClickHouseReverseStatementShape> shapes;
  for (const TreeSitterNodeHandle& child : tree.NamedChildren(language.RootNode(parsed.Get()))) {
    if (tree.Type(child) != "statement") continue;
    ClickHouseReverseStatementShape shape;
    shape.StartByte = language.NodeStartByte(child);
    shape.EndByte = language.NodeEndByte(child);
    ShapeWalk(tree, shape).Run(child);
    shapes.push_back(std::move(shape));
  }
  return shapes;
}

}  // namespace velkor
