/*
 * Turns the relational plan of one query into a ClickHouse select statement. LowerSelect drives
 * the work: it builds name-lookup contexts from the plan's row types, renders the clauses with
 * them, takes the FROM text from RenderRelationFromSql and gathers the pieces in SqlSelectParts.
 * Nested queries go through services_.LowerSelect, are printed to text and are placed in
 * parentheses inside the outer text. Contexts are shared, so a step that needs other names or
 * another table changes a copy. Set operations are aligned only once the left side's items are in
 * place, and a QUALIFY wraps the finished statement last.
 */
#include "compiler/lower/RelSqlLowerer.h"

#include <set>
#include <utility>
#include <vector>

#include "clickhouse/schema/ClickHouseTable.h"
#include "clickhouse/schema/ClickHouseTypes.h"
#include "compiler/render/ClickHouseSqlRenderer.h"
#include "compiler/check/ColumnNameInference.h"
#include "compiler/check/ExtensionExpressionRewriter.h"
#include "compiler/plan/VelkorRelRowTypes.h"
#include "compiler/plan/VelkorRelWalkers.h"
#include "syntax/Text.h"
#include "support/ResourceLimitOperation.h"

namespace velkor {
namespace {

using R = ClickHouseExpressionRenderer;

// Undoes the doubling that escapes a backquote inside a quoted name: of a pair, the first
// character is kept and the second skipped, so a``b becomes a`b. A single backquote passes through
// unchanged.
std::string CollapseBackquotes(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == '`' && i + 1 < text.size() && text[i + 1] == '`') ++i;
  }
  return out;
}

std::string RenderNested(const SqlSelectStatement& statement) {
  return R::IndentSubquerySql(ClickHouseSqlRenderer().RenderStatement(statement, false));
}

// Gives nullptr for a null source and for one that is neither a table nor a module, such as a
// subquery; LowerSelect then treats the source as not local. The result points at the node's own
// string, so the node must outlive its use.
const std::string* SourceName(const QuerySourcePtr& source) {
  if (const auto* table = source ? source->As<TableSource>() : nullptr) return &table->Name();
  if (const auto* module = source ? source->As<ModuleSource>() : nullptr) return &module->FullName();
  return nullptr;
}

}  // namespace

// --- FROM -----------------------------------------------------------------------

std::string RelSqlLowerer::RenderSubquerySql(const QueryExpressionPtr& query, const QueryContext* context) {
  ResourceLimitOperation::Checkpoint();
  // The context is handed on as it is: null for a query that stands on its own, the outer row's
  // context for a lateral one. The result is empty when lowering gives no statement.
  SqlSelectStatementPtr select = services_.LowerSelect(query, context);
  return select ? R::IndentSubquerySql(ClickHouseSqlRenderer().RenderStatement(*select, false)) : std::string();
}

// Works in two passes. The first goes down from the root to the source and writes the source's
// text; the second appends the joins and laterals met on the way. subqueryAlias is a name the
// caller has already used to qualify columns, so an unnamed subquery has to be written under that
// same name.
std::string RelSqlLowerer::RenderRelationFromSql(const VelkorRelNodePtr& start, const QueryContext* context,
                                                 const std::optional<std::string>& subqueryAlias) {
  ResourceLimitOperation::Checkpoint();
  // Down the chain to the source, collecting the joins and lateral applies
  // to write outwards from it.
  std::vector<const VelkorRelNode*> wrappers;
  const VelkorRelNode* node = start.get();
  std::string text;
  // Just two kinds of step go round again: a join or lateral, which is remembered, and a node with
  // nothing to add to FROM, which is stepped over. A source ends the loop at the break below, and
  // so does a node without an input.
  while (node) {
    if (node->Is<VelkorRelJoinNode>() || node->Is<VelkorRelLateralJsonTableNode>() ||
        node->Is<VelkorRelLateralRowsFromWithOrdinalityNode>() || node->Is<VelkorRelLateralSubqueryNode>()) {
      wrappers.push_back(node);
      node = node->InputNode().get();
      continue;
    }
    if (const auto* scan = node->As<VelkorRelTableScanNode>()) {
      text = RenderTableScanFromSql(*scan);
    } else if (const auto* function = node->As<VelkorRelTableFunctionScanNode>()) {
      text = renderer_.RenderRoutineReferenceForCall(function->Name()) + "(";
      bool first = true;
      for (const VelkorRelScalar& argument : function->Arguments()) {
        if (!first) text += ", ";
        first = false;
        // Arguments are rendered with a null context, since the function is the source itself and
        // no relation stands before it whose columns they could read.
        text += renderer_.RenderExpression(argument.Syntax, nullptr, false, true);
      }
      text += ") AS " + R::QuoteIdent(function->Alias());
    } else if (const auto* subquery = node->As<VelkorRelSubqueryNode>()) {
      // The query gets a null context here, whereas a lateral subquery further down gets the outer
      // one, because only the lateral form may read columns of the relations to its left.
      text = "(" + RenderSubquerySql(subquery->Source() ? subquery->Source()->Query() : nullptr, nullptr) + ") AS ";
      // A subquery needs a name in ClickHouse; one written without it gets
      // a generated one.
      text += R::QuoteIdent(!text::IsNullOrWhiteSpace(subquery->Alias()) ? subquery->Alias()
                            : subqueryAlias                              ? *subqueryAlias
                                                                         : services_.NextSubqueryAlias());
    } else if (const auto* rowsFrom = node->As<VelkorRelRowsFromWithOrdinalityNode>()) {
      if (rowsFrom->Source()) text = services_.RenderRowsFromWithOrdinality(*rowsFrom->Source(), rowsFrom->Alias(), nullptr, false);
    } else if (const auto* json = node->As<VelkorRelJsonTableNode>()) {
      if (json->Source()) text = services_.RenderJsonTable(*json->Source(), nullptr, false);
    } else if (const auto* values = node->As<VelkorRelValuesNode>()) {
      text = RenderRelValuesFromSql(*values);
    } else if (VelkorRelWalkers::IsPassThrough(node->Kind()) || node->InputNode()) {
      // Reached by nodes such as filters or sorts, whose text belongs in other clauses that
      // LowerSelect writes. The test comes after the source kinds so that a source is rendered
      // rather than stepped over.
      node = node->InputNode().get();
      continue;
    }
    break;
  }
  // The wrappers were collected from the outside in, so they are written in reverse. For join B
  // over join A over a scan the list is [B, A], and the text becomes scan, A, B; B's condition can
  // then refer to what A brought in.
  for (auto it = wrappers.rbegin(); it != wrappers.rend(); ++it) {
    const VelkorRelNode* wrapper = *it;
    if (const auto* join = wrapper->As<VelkorRelJoinNode>()) {
      text = std::move(text) + RenderRelJoinFromSql(*join, context);
    } else if (const auto* lateralJson = wrapper->As<VelkorRelLateralJsonTableNode>()) {
      text += "\n    CROSS JOIN LATERAL ";
      if (lateralJson->Source()) text += services_.RenderJsonTable(*lateralJson->Source(), context, true);
      text += " AS " + R::QuoteIdent(lateralJson->Alias());
    } else if (const auto* lateralRows = wrapper->As<VelkorRelLateralRowsFromWithOrdinalityNode>()) {
      text += "\n    CROSS JOIN LATERAL ";
      // The alias goes in as an argument here, so no AS is added after the call, unlike in the
      // JSON branch above.
      if (lateralRows->Source())
        text += services_.RenderRowsFromWithOrdinality(*lateralRows->Source(), lateralRows->Alias(), context, true);
    } else if (const auto* lateral = wrapper->As<VelkorRelLateralSubqueryNode>()) {
      text += "\n    CROSS JOIN LATERAL (" + RenderSubquerySql(lateral->Query(), context) + ") AS " +
              R::QuoteIdent(lateral->Alias());
    }
  }
  return text;
}

// A binding is written as a bare quoted name, without a schema. A table is qualified by its own
// schema, or by the default schema when the plan holds no table object for it, and keeps an alias
// in every case, so that columns can be qualified by that alias.
std::string RelSqlLowerer::RenderTableScanFromSql(const VelkorRelTableScanNode& scan) const {
  if (scan.IsCte()) {
    // A binding read under another name keeps that name as its alias.
    const std::string& name = scan.Source() ? scan.Source()->Name() : scan.RelationName();
    // The comparison ignores case: a binding `recent` read as recent yields just `recent`, and
    // read as r yields `recent` AS `r`.
    const bool aliased = !text::IsNullOrWhiteSpace(scan.Alias()) && !text::EqualsIgnoreCase(scan.Alias(), name);
    return R::QuoteIdent(name) + (aliased ? " AS " + R::QuoteIdent(scan.Alias()) : std::string());
  }
  const std::string relation = scan.Table() ? R::QualifyTable(scan.Table()->Name(), scan.Table()->SchemaName())
                                            : R::QualifyTable(scan.RelationName(), services_.DefaultSchema());
  return relation + " AS " + R::QuoteIdent(scan.Alias());
}

// The join text that follows the FROM text of its input.
std::string RelSqlLowerer::RenderRelJoinFromSql(const VelkorRelJoinNode& join, const QueryContext* context) {
  // The order of the cases matters: a join can carry a query and be marked as a binding at once,
  // and then the query is what gets written, with the binding used just to qualify names in its
  // WHERE.
  std::string right;
  if (join.Query()) {
    // Lowered with a null context, because the right side of a plain join cannot see the columns
    // of the left side; those meet in the ON condition alone.
    SqlSelectStatementPtr select = services_.LowerSelect(join.Query(), nullptr);
    const std::string sql = select ? ClickHouseSqlRenderer().RenderStatement(*select, false) : std::string();
    right = "(" + R::IndentSubquerySql(QualifyCteJoinSubqueryWhere(sql, join)) + ")";
  } else if (join.IsCte()) {
    right = R::QuoteIdent(join.SourceName());
  } else if (join.Table()) {
    right = R::QualifyTable(join.Table()->Name(), join.Table()->SchemaName());
  } else {
    right = R::QualifyTable(join.SourceName(), services_.DefaultSchema());
  }
  // A binding joined under its own name needs no AS. A joined query keeps its alias even if the
  // names agree, since a parenthesised query has no name of its own.
  const bool bare = !join.Query() && join.IsCte() && text::EqualsIgnoreCase(join.Alias(), join.SourceName());
  const std::string alias = bare ? std::string() : " AS " + R::QuoteIdent(join.Alias());
  // Returns before the condition is rendered, as a CROSS JOIN takes no ON.
  if (join.Kind() == "CROSS") return "\n    CROSS JOIN " + right + alias;
  const std::string condition =
      StripOuterParentheses(renderer_.RenderExpression(join.On().Syntax, context, false, true));
  return "\n    " + join.Kind() + " JOIN " + right + alias + " ON " + condition;
}

// Puts the binding's name before its columns from the first WHERE onwards. With a binding orders
// that has a column id, WHERE `id` = 5 becomes WHERE `orders`.`id` = 5. The text comes back
// unchanged when the join is not on a binding, the binding is not in scope or no WHERE is found.
std::string RelSqlLowerer::QualifyCteJoinSubqueryWhere(const std::string& sql, const VelkorRelJoinNode& join) const {
  if (!join.IsCte()) return sql;
  const ClickHouseColumnList* columns = services_.FindBindingInScope(join.SourceName());
  if (!columns) return sql;
  std::size_t where = std::string::npos;
  // The window is seven characters: the line break, the five letters and the space. Asking for the
  // line break keeps a WHERE in the middle of a line from matching. The bound is written as a sum
  // because size() - 7 would wrap round for a shorter text.
  for (std::size_t i = 0; i + 7 <= sql.size(); ++i)
    if (text::EqualsIgnoreCase(std::string_view(sql).substr(i, 7), "\nWHERE ")) {
      where = i + 7;
      break;
    }
  if (where == std::string::npos) return sql;
  // Token by token: string literals and double-quoted names are copied as
  // they are; a backquoted name is qualified when it is a binding column
  // and not already the second part of a qualified name.
  std::string out = sql.substr(0, where);
  // Everything up to and including WHERE has already been copied, so the scan below starts just
  // behind it and touches neither the select list nor the FROM.
  const std::string prefix = R::QuoteIdent(join.SourceName()) + ".";
  std::size_t i = where;
  while (i < sql.size()) {
    const char c = sql[i];
    if (c != '\'' && c != '"' && c != '`') {
      out += c;
      ++i;
      continue;
    }
    // Looks for the closing quote of the same kind. A backslash takes the next character with it,
    // and a doubled quote counts as content, so 'it''s' is one token and not two.
    std::size_t end = i + 1;
    while (end < sql.size()) {
      if (sql[end] == '\\' && end + 1 < sql.size()) {
        end += 2;
        continue;
      }
      if (sql[end] == c) {
        if (end + 1 < sql.size() && sql[end + 1] == c) {
          end += 2;
          continue;
        }
        break;
      }
      ++end;
    }
    // Moves past the closing quote. If the quote is never closed, end is already the text's size,
    // and the minimum keeps it there, so the rest is copied as one token.
    end = std::min(end + 1, sql.size());
    const std::string token = sql.substr(i, end - i);
    bool qualify = false;
    // The dot test leaves the second name in `o`.`id` alone. The test for i being 0 comes first,
    // so that sql[i - 1] is never read before the start. The column is compared in its quoted
    // form, because the token still has its quotes.
    if (c == '`' && (i == 0 || sql[i - 1] != '.'))
      for (const ClickHouseColumn& column : *columns)
        if (token == R::QuoteIdent(column.Name())) {
          qualify = true;
          break;
        }
    if (qualify) out += prefix;
    out += token;
    i = end;
  }
  return out;
}

// Tells whether the first parenthesis closes at the very end. In (a) OR (b) the depth is back to 0
// at the third character, before the end, so the answer is false; in (a OR (b)) that happens at
// the last character. Parentheses inside single-quoted strings are not counted. The caller has
// already checked that the text starts and ends with a parenthesis.
bool RelSqlLowerer::EnclosesWholeExpression(std::string_view text) {
  bool quoted = false;
  int depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\'' && (i == 0 || text[i - 1] != '\\')) {
      quoted = !quoted;
      continue;
    }
    if (quoted) continue;
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
      if (depth == 0 && i != text.size() - 1) return false;
    }
  }
  return depth == 0;
}

// Takes off one pair at most: (a = b) gives a = b, and ((a)) gives (a). Where nothing is taken
// off, the text comes back as it was given, surrounding blanks included.
std::string RelSqlLowerer::StripOuterParentheses(std::string_view text) {
  const std::string_view trimmed = text::Trim(text);
  if (trimmed.size() >= 2 && trimmed.front() == '(' && trimmed.back() == ')' && EnclosesWholeExpression(trimmed))
    return text::Trimmed(trimmed.substr(1, trimmed.size() - 2));
  return std::string(text);
}

std::string RelSqlLowerer::RenderRelValuesFromSql(const VelkorRelValuesNode& values) {
  // One SELECT for each row, joined by UNION ALL so that equal rows are all kept. Each value is
  // named in every row, not just in the first.
  std::vector<std::string> selects;
  for (const VelkorRelValueRow& row : values.Rows()) {
    std::string select = "SELECT ";
    bool first = true;
    for (const VelkorRelValueField& field : row.Fields) {
      if (!first) select += ", ";
      first = false;
      select += renderer_.RenderExpression(field.Value.Syntax, nullptr, false, true) + " AS " + R::QuoteIdent(field.Name);
    }
    selects.push_back(std::move(select));
  }
  if (selects.empty()) {
    std::string select = "SELECT ";
    bool first = true;
    // Without rows there are no fields to take names from, so the names come from the row type;
    // the outer query can still refer to the columns.
    for (const VelkorRelColumn& column : values.RowType().Columns) {
      if (!first) select += ", ";
      first = false;
      select += "NULL AS " + R::QuoteIdent(column.Name);
    }
    selects.push_back(std::move(select));
  }
  std::string out = "(";
  for (std::size_t i = 0; i < selects.size(); ++i) {
    if (i > 0) out += "\nUNION ALL\n";
    out += selects[i];
  }
  return out + ") AS " + R::QuoteIdent(values.Alias());
}

std::optional<std::string> RelSqlLowerer::RenderRelPredicates(const VelkorRelScalarList& predicates,
                                                              const QueryContext* context, bool qualify) {
  // No predicates gives nullopt rather than an empty string, and the statement then has no WHERE
  // at all.
  if (predicates.empty()) return std::nullopt;
  std::vector<std::string> texts;
  for (const VelkorRelScalar& predicate : predicates)
    texts.push_back(renderer_.RenderExpression(predicate.Syntax, context, qualify, true));
  return VelkorRelRowTypes::CombinePredicates(texts);
}

// --- SELECT ---------------------------------------------------------------------

std::optional<std::string> RelSqlLowerer::OutputName(const SqlSelectItem& item) {
  // Finds the name a select item has in the result, trying three sources in turn: the written
  // alias, the last backquoted name in the expression's text, and the last part of a dotted name.
  // It works on rendered SQL, so quotes are removed and doubled backquotes are made single again.
  if (item.Alias && !text::IsNullOrWhiteSpace(*item.Alias)) return UnquoteIdentifier(*item.Alias);
  const std::string_view trimmed = text::Trim(item.ExpressionSql);
  const std::size_t last = trimmed.rfind('`');
  // A backquote at position 0 with none after it cannot close a name; ruling it out also keeps
  // last - 1 from wrapping round.
  if (last != std::string_view::npos && last != 0) {
    const std::size_t before = trimmed.rfind('`', last - 1);
    if (before != std::string_view::npos) {
      // The backquoted name ends at `last`; its opening quote is the first
      // backquote of the run that is not part of a doubled pair.
      std::size_t open = last;
      // For `a``b` the scan starts at the closing quote, 5. It passes b, jumps over the pair at 3
      // and 2, passes a and stops at 0, which gives a``b and then a`b. If open is still equal to
      // last, no opening quote was found and the dotted form is tried instead.
      std::size_t j = last;
      while (j > 0) {
        --j;
        if (trimmed[j] != '`') continue;
        if (j > 0 && trimmed[j - 1] == '`') {
          --j;
          continue;
        }
        open = j;
        break;
      }
      if (open != last) return CollapseBackquotes(trimmed.substr(open + 1, last - open - 1));
    }
  }
  // Handles names without backquotes: t.id splits into t and id, and id is the answer. Empty parts
  // are dropped, so a trailing dot does not give an empty name.
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = trimmed.find('.', start);
    std::string part = text::Trimmed(trimmed.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (!part.empty()) parts.push_back(std::move(part));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return UnquoteIdentifier(parts.empty() ? std::string(trimmed) : parts.back());
}

std::string RelSqlLowerer::UnquoteIdentifier(std::string_view text) {
  const std::string_view trimmed = text::Trim(text);
  // The size test stops a lone backquote from serving as both opening and closing quote.
  if (trimmed.size() >= 2 && trimmed.front() == '`' && trimmed.back() == '`')
    return CollapseBackquotes(trimmed.substr(1, trimmed.size() - 2));
  // The empty test has to come first, since front() and back() need at least one character.
  if (trimmed.empty() || (trimmed.front() != '"' && trimmed.back() != '"')) return std::string(trimmed);
  std::string_view inner = trimmed;
  while (!inner.empty() && inner.front() == '"') inner.remove_prefix(1);
  while (!inner.empty() && inner.back() == '"') inner.remove_suffix(1);
  return std::string(inner);
}

// Turns t.x into x throughout an expression, for use where the alias t is out of scope. Names of
// two parts are replaced; any other node has its children rebuilt. The input tree is not changed.
// Beyond the depth limit a subtree is returned as it stands, which bounds the recursion.
VelkorExpressionPtr RelSqlLowerer::Unqualified(const VelkorExpressionPtr& expression, int depth) {
  if (!expression || depth > kMaxExtensionRewriteDepth) return expression;
  if (const auto* qualified = expression->As<QualifiedIdentifierExpression>(); qualified && qualified->Parts().size() == 2)
    return std::make_shared<const IdentifierExpression>(qualified->Parts()[1], expression->Span());
  return RebuildExpressionChildren(expression,
                                   [&](const VelkorExpressionPtr& child) { return Unqualified(child, depth + 1); });
}

// Answers true when the tree holds a LIKE and a disjunction anywhere; how they are nested is not
// checked, so a LIKE 'x%' AND (b OR c) counts too. LowerSelect uses the answer only to add a
// setting. The walk keeps its own stack instead of recursing and stops as soon as both have been
// seen.
bool RelSqlLowerer::HasLikeUnderOr(const VelkorExpressionPtr& expression) {
  bool like = false, disjunction = false;
  std::vector<VelkorNodePtr> pending{expression};
  while (!pending.empty() && !(like && disjunction)) {
    const VelkorNodePtr node = std::move(pending.back());
    pending.pop_back();
    if (!node) continue;
    if (const auto* binary = node->As<BinaryExpression>()) {
      like = like || text::EqualsIgnoreCase(binary->Operator(), "like");
      disjunction = disjunction || text::EqualsIgnoreCase(binary->Operator(), "or") ||
                    text::EqualsIgnoreCase(binary->Operator(), "xor") || binary->Operator() == "||";
    }
    VisitChildren(*node, [&](const VelkorNodePtr& child) { pending.push_back(child); });
  }
  return like && disjunction;
}

std::string RelSqlLowerer::SetOperationSql(const std::string& op) {
  // ClickHouse refuses a bare UNION unless the server names a default mode,
  // and reads a bare INTERSECT or EXCEPT as its ALL form; the language's
  // union, intersect and except are the distinct forms.
  for (const char* distinct : {"UNION", "INTERSECT", "EXCEPT"})
    if (text::EqualsIgnoreCase(op, distinct)) return std::string(distinct) + " DISTINCT";
  // An operator that already states its mode, such as UNION ALL, is passed on as given.
  return op;
}

std::vector<std::optional<std::string>> RelSqlLowerer::RowNames(const VelkorRelRowType& rowType) {
  std::vector<std::optional<std::string>> names;
  for (const VelkorRelColumn& column : rowType.Columns.OrEmpty()) names.push_back(column.Name);
  return names;
}

SqlSelectStatementPtr RelSqlLowerer::AlignSetOperationQuery(const ImmutableList<SqlSelectItem>& leftItems,
                                                            const SqlSelectStatementPtr& right) {
  // This form takes the names from the rendered select lists and serves when the plan has no row
  // types for the two sides. If the right side has no items, its name list stays empty, the sizes
  // differ and the query comes back as it is.
  if (!right || (leftItems).size() == 0) return right;
  std::vector<std::optional<std::string>> left;
  for (const SqlSelectItem& item : leftItems) left.push_back(OutputName(item));
  std::vector<std::optional<std::string>> rightNames;
  if (!right->Items().IsAbsent())
    for (const SqlSelectItem& item : right->Items()) rightNames.push_back(OutputName(item));
  return AlignSetOperationQuery(left, rightNames, right);
}

SqlSelectStatementPtr RelSqlLowerer::AlignSetOperationQuery(const std::vector<std::optional<std::string>>& left,
                                                            const std::vector<std::optional<std::string>>& rightNames,
                                                            const SqlSelectStatementPtr& right) {
  // Set operations match columns by position, so a right side with the same names in another order
  // has to be reordered. For left [id, name] and right [name, id] the result is SELECT `id`,
  // `name` FROM (right side); for right [key, label] the query stays as it is. Whenever the names
  // leave a doubt, the given query is returned.
  if (!right || left.empty()) return right;
  if (left.size() != rightNames.size()) return right;
  bool same = true;
  for (std::size_t i = 0; i < left.size() && same; ++i)
    same = left[i].has_value() == rightNames[i].has_value() &&
           (!left[i] || text::EqualsIgnoreCase(*left[i], *rightNames[i]));
  if (same) return right;
  // A left column without a usable name cannot be picked from the right side by name, so the order
  // is left alone.
  for (const auto& name : left)
    if (!name || text::IsNullOrWhiteSpace(*name)) return right;
  // Only a right side with the left side's names in another order lines up
  // by name; other names line up by position, as they stand.
  std::set<std::string, text::IgnoreCaseLess> leftNames, rightSet;
  for (const auto& name : left) leftNames.insert(*name);
  for (const auto& name : rightNames)
    if (name) rightSet.insert(*name);
  // A set smaller than its list means a repeated name, or on the right a missing one; [a, a] gives
  // a set of one. Picking by name would then be ambiguous. With both sizes equal, the containment
  // test below is enough to show that the sets are the same.
  if (leftNames.size() != left.size() || rightSet.size() != leftNames.size()) return right;
  for (const std::string& name : rightSet)
    if (!leftNames.contains(name)) return right;
  std::vector<SqlSelectItem> items;
  for (const auto& name : left) items.push_back({R::QuoteIdent(*name), std::nullopt});
  SqlSelectParts parts;
  parts.Items = ImmutableList(std::move(items));
  // The right side becomes a subquery because its own clauses must act before the columns are
  // reordered. Its alias comes from the shared generator, and nothing refers to it.
  parts.FromSql = "(" + RenderNested(*right) + ") AS " + R::QuoteIdent(services_.NextSubqueryAlias());
  return std::make_shared<const SqlSelectStatement>(std::move(parts));
}

SqlSelectStatementPtr RelSqlLowerer::LowerSelect(const QueryExpression& query, const QueryContext* callerContext,
                                                 const ImmutableList<SqlCommonTableExpression>& commonTableExpressions,
                                                 const QueryContextPtr& context, const VelkorRelationPlan& plan,
                                                 const VelkorRelAggregateNodePtr& aggregate,
                                                 const NodeList<Projection>& projections,
                                                 const NodeList<Projection>& addedProjections) {
  // Several contexts are in play. nativeContext serves the ClickHouse-only clauses, itemContext
  // holds the row the select list sees, and renderingContext is that row with a table to qualify
  // by. Filters and group keys widen it with columns of earlier rows, and ORDER BY with the output
  // names. callerContext is for the right sides of set operations alone. Rendering with the wrong
  // one changes which names are found or how they are qualified.
  const VelkorRelNodePtr& root = plan.Root;
  // The select list's output names: an ordering or a LIMIT BY that names
  // one reads it bare, never as a column of the table read.
  std::vector<std::string> outputNames;
  for (const NodeList<Projection>* list : {&projections, &addedProjections})
    for (const ProjectionPtr& projection : list->OrEmpty())
      if (projection)
        outputNames.push_back(projection->Alias()
                                  ? *projection->Alias()
                                  : ColumnNameInference::InferColumnName(projection->Expression().get(), "value"));
  // Adds the output names the context does not know yet, on a copy, and returns the given context
  // itself when there is nothing to add. A name that is already a column keeps its real entry.
  const auto withOutputNames = [&](const QueryContextPtr& given) -> QueryContextPtr {
    if (!given) return given;
    std::vector<ClickHouseColumn> builtins = given->BuiltinColumns().OrEmpty().ToVector();
    bool added = false;
    for (const std::string& name : outputNames) {
      if (given->FindOwnColumn(name)) continue;
      // The type is UNKNOWN because the entry is there to make the name resolvable, not to
      // describe its value.
      builtins.emplace_back(name, ClickHouseTypes::Parse("UNKNOWN"));
      added = true;
    }
    if (!added) return given;
    auto copy = std::make_shared<QueryContext>(*given);
    copy->SetBuiltinColumns(ClickHouseColumnList(std::move(builtins)));
    return copy;
  };

  // 1-2. ClickHouse-only clauses and joins. With joins a name need not be
  // the main relation's: the clauses write names bare.
  const bool hasJoins = !VelkorRelWalkers::FindRelJoins(root).empty();
  QueryContextPtr nativeContext = withOutputNames(context);
  if (hasJoins && nativeContext && nativeContext->Table) {
    // The context may be in use elsewhere, so the table is cleared on a copy.
    auto copy = std::make_shared<QueryContext>(*nativeContext);
    copy->Table = nullptr;
    nativeContext = std::move(copy);
  }
  // Rendered this early because later steps depend on the result: array joins decide whether items
  // are qualified, the presence of any such clause affects ORDER BY, and the settings are checked
  // before others are added.
  const ClickHouseNativeSelectClauses native =
      nativeClauses_.RenderClickHouseNativeSelectClauses(query.Operations(), nativeContext.get());

  // 3. The context the select list sees: the row type under the outermost projection.
  VelkorRelProjectNodePtr project = VelkorRelWalkers::FindRelProject(root, VelkorRelProjectKind::Project);
  // A select below the grouping is not the select list: the grouping's
  // outputs are.
  if (project && aggregate && !VelkorRelWalkers::ContainsRelNode(project->Input(), aggregate.get())) project = nullptr;
  // For a projection over a filter over a scan, the items are rendered against the filter's row,
  // which still has the columns the projection is about to drop. With no projection, or one set
  // aside by the test above, the root's own row type is used.
  const VelkorRelRowType& itemRowType =
      project && project->Input() ? project->Input()->RowType() : (root ? root->RowType() : VelkorRelRowType::Empty());
  const QueryContextPtr itemContext = VelkorRelRowTypes::ContextForRowType(context, itemRowType);

  // 4-8. Local sources, direct table reads and what gets qualified.
  bool local = false;
  if (const std::string* name = SourceName(query.Source())) {
    // A source counts as local when the services know its name or one of the query's own bindings
    // has it. Such a name can hide a real table, so it must not be handled as a direct table read
    // below.
    local = services_.IsLocalRelation(*name);
    if (!local && query.Bindings())
      for (const QueryBindingPtr& binding : *query.Bindings())
        if (binding && text::EqualsIgnoreCase(binding->Name(), *name)) local = true;
  }
  const bool directTableRead = context && context->Table && !context->IsCte && !local;
  QueryContextPtr renderingContext = itemContext;
  // The row-type context describes columns; putting the table back lets a name be written as a
  // column of that table.
  if (directTableRead && itemContext) {
    auto copy = std::make_shared<QueryContext>(*itemContext);
    copy->Table = context->Table;
    // Array-join aliases are columns of the FROM as well, written bare.
    std::vector<ClickHouseColumn> builtins = copy->BuiltinColumns().OrEmpty().ToVector();
    const std::size_t before = builtins.size();
    for (const ClickHouseColumn& column : context->BuiltinColumns().OrEmpty())
      if (!copy->FindOwnColumn(column.Name())) builtins.push_back(column);
    if (builtins.size() != before) copy->SetBuiltinColumns(ClickHouseColumnList(std::move(builtins)));
    renderingContext = std::move(copy);
  }
  // A select-list alias named like a column of the one relation read (a
  // subquery or a binding) would stand for that column wherever ClickHouse
  // reads the name bare, inside other items too; the relation's columns
  // are then written qualified, as for a table read directly.
  bool aliasShadowsColumn = false;
  const bool namedSource = context && context->Alias && !text::IsNullOrWhiteSpace(*context->Alias);
  const bool unnamedSubquery = query.Source() && query.Source()->Is<SubquerySource>() && !namedSource;
  // Worked out only for a single relation without array joins or joins, where there is one alias
  // to qualify by.
  if (!directTableRead && !hasJoins && native.ArrayJoins.empty() && context && (namedSource || unnamedSubquery))
    for (const NodeList<Projection>* list : {&projections, &addedProjections})
      for (const ProjectionPtr& projection : list->OrEmpty()) {
        // In SELECT lower(name) AS name, length(name) FROM (...) AS s, the second item would read
        // the lowered value; written as `s`.`name` it reads the column. A plain name AS name
        // changes nothing and does not count.
        if (!projection || !projection->Alias() || !context->FindOwnColumn(*projection->Alias())) continue;
        const auto* identifier = projection->Expression() ? projection->Expression()->As<IdentifierExpression>() : nullptr;
        if (!identifier || !text::EqualsIgnoreCase(identifier->Name(), *projection->Alias())) aliasShadowsColumn = true;
      }
  // A subquery written without a name gets one here, to qualify by.
  std::optional<std::string> subqueryAlias;
  if (aliasShadowsColumn && itemContext) {
    // The generated name is stored in subqueryAlias as well as used here, and
    // RenderRelationFromSql writes it after the subquery. This step must therefore come before
    // FROM is rendered, or the qualified columns would name an alias that does not exist.
    const std::string alias = namedSource ? *context->Alias : *(subqueryAlias = services_.NextSubqueryAlias());
    auto copy = std::make_shared<QueryContext>(*itemContext);
    copy->Alias = alias;
    // A table object made up from the relation's columns, with an empty schema and the alias as
    // its name, so that qualification works as it does for a real table.
    copy->Table = std::make_shared<const ClickHouseTable>(std::string(), alias, context->Columns());
    renderingContext = std::move(copy);
  }
  const bool qualifiedFilters = directTableRead || aliasShadowsColumn ||
                                (query.Source() && query.Source()->Is<RowsFromWithOrdinalitySource>());
  // Items follow the filters except under array joins and joins, where the select list is rendered
  // without qualification while WHERE and the group keys keep theirs.
  const bool qualifiedItems = qualifiedFilters && native.ArrayJoins.empty() && !hasJoins;

  // 9-10. The outermost nodes of each kind, and the columns that survive removals.
  const bool distinct = VelkorRelWalkers::ContainsRelDistinct(root);
  const VelkorRelDistinctOnNodePtr distinctOn = VelkorRelWalkers::FindRelDistinctOn(root);
  const VelkorRelSortNodePtr sort = VelkorRelWalkers::FindRelSort(root);
  const VelkorRelQualifyNodePtr qualifyNode = VelkorRelWalkers::FindRelQualify(root);
  const VelkorRelLimitNodePtr limit = VelkorRelWalkers::FindRelLimit(root);
  const VelkorRelOffsetNodePtr offset = VelkorRelWalkers::FindRelOffset(root);
  // No value means that nothing was removed and every item stays. That differs from an empty set,
  // which would drop all items but a star.
  std::optional<std::set<std::string, text::IgnoreCaseLess>> surviving;
  if (VelkorRelWalkers::ContainsRelProjectKind(root, VelkorRelProjectKind::RemoveColumn) ||
      VelkorRelWalkers::ContainsRelProjectKind(root, VelkorRelProjectKind::TypedRemoveColumn)) {
    surviving.emplace();
    // The root's row type already reflects the removals. If a and b are selected and b is removed
    // later, the set is {a} and the item b is skipped below.
    for (const VelkorRelColumn& column : root->RowType().Columns) surviving->insert(column.Name);
  }

  // 11. The select list.
  std::vector<SqlSelectItem> items;
  auto addItems = [&](const NodeList<Projection>& list) {
    for (const ProjectionPtr& projection : list) {
      if (!projection) continue;
      // A star stands for many columns and has no name to look up, so it is kept without a check.
      if (surviving && !(projection->Expression() && projection->Expression()->Is<StarExpression>())) {
        const std::string name = projection->Alias()
                                     ? *projection->Alias()
                                     : ColumnNameInference::InferColumnName(projection->Expression().get(), "value");
        if (!surviving->contains(name)) continue;
      }
      std::optional<std::string> alias;
      if (projection->Alias()) alias = R::QuoteIdent(*projection->Alias());
      // ClickHouse names a joined relation's column after its qualifier too
      // when another relation has a column of that name; the output keeps
      // the column's own name.
      const auto* qualified =
          projection->Expression() ? projection->Expression()->As<QualifiedIdentifierExpression>() : nullptr;
      // Applies to two-part names without a written alias. If id occurs twice in the joined row,
      // o.id is given the alias `id`; if it occurs once, no alias is added.
      if (!alias && hasJoins && qualified && qualified->Parts().size() == 2) {
        const std::string& name = qualified->Parts()[1];
        const auto& columns = itemRowType.Columns.OrEmpty();
        if (std::count_if(columns.begin(), columns.end(), [&](const VelkorRelColumn& column) {
              return text::EqualsIgnoreCase(column.Name, name);
            }) > 1)
          alias = R::QuoteIdent(name);
      }
      items.push_back(
          {renderer_.RenderExpression(projection->Expression(), renderingContext.get(), qualifiedItems, true), alias});
    }
  };
  addItems(projections);
  addItems(addedProjections);

  // 12. Set operations, each right side lowered under the caller's context.
  std::vector<SqlSetOperation> setOperations;
  // The operations are stored in the order FindRelSetOps gives them. The alignment step later
  // pairs them with the plan's nodes by index, so both must use the same walk.
  for (const VelkorRelSetOpNodePtr& setOp : VelkorRelWalkers::FindRelSetOps(root))
    setOperations.push_back({SetOperationSql(setOp->Operator()), services_.LowerSelect(setOp->Query(), callerContext)});

  // 13-14. Limit, offset and WHERE.
  std::optional<std::string> limitSql, offsetSql;
  // Limit and offset are rendered with a null context, as they read no columns of the row.
  if (limit) limitSql = renderer_.RenderExpression(limit->Count().Syntax, nullptr, false, true);
  if (offset) offsetSql = renderer_.RenderExpression(offset->Count().Syntax, nullptr, false, true);
  // A filter and a grouping read the rows where they stand: a name that a
  // later step leaves out is still one of them, a column of the FROM
  // written as one.
  const auto withRowOf = [&](const std::vector<const VelkorRelNode*>& nodes) -> QueryContextPtr {
    // Takes renderingContext and adds the columns of the given nodes' rows that it lacks. If price
    // is filtered on and then left out by a later projection, the item row no longer has it, and
    // the filter's input row supplies it here.
    if (!renderingContext) return renderingContext;
    std::vector<ClickHouseColumn> builtins = renderingContext->BuiltinColumns().OrEmpty().ToVector();
    const std::size_t before = builtins.size();
    for (const VelkorRelNode* node : nodes)
      for (const VelkorRelColumn& column : node ? node->RowType().Columns : VelkorRelRowType::Empty().Columns) {
        // A column of the table is left out of the additions, so it is still found as a table
        // column and can be qualified. Of several nodes with the same column name, the first one
        // to bring it supplies the type.
        if (renderingContext->Table && renderingContext->Table->FindColumn(column.Name)) continue;
        if (std::none_of(builtins.begin(), builtins.end(), [&](const ClickHouseColumn& known) {
              return text::EqualsIgnoreCase(known.Name(), column.Name);
            }))
          builtins.push_back(VelkorRelRowTypes::ToClickHouseColumn(column));
      }
    if (builtins.size() == before) return renderingContext;
    auto copy = std::make_shared<QueryContext>(*renderingContext);
    copy->SetBuiltinColumns(ClickHouseColumnList(std::move(builtins)));
    return copy;
  };
  // All filters end up in one WHERE, so the context has to cover the input rows of every filter
  // node and not just the outermost one.
  std::vector<const VelkorRelNode*> filterInputs;
  for (const VelkorRelFilterNodePtr& filter : VelkorRelWalkers::FindRelFilters(root))
    if (filter) filterInputs.push_back(filter->Input().get());
  const QueryContextPtr filterContext = withRowOf(filterInputs);
  const std::optional<std::string> where = RenderRelPredicates(plan.Filters, filterContext.get(), qualifiedFilters);

  // 15-16. ORDER BY.
  const bool qualifiedOrdering =
      !hasJoins && ((itemContext && itemContext->HasLateral) || (directTableRead && native.IsPresent()));
  // Declared outside the branch because its destination is settled later: it goes into this
  // statement, or, under QUALIFY, is rendered again for the outer one.
  ImmutableList<SqlOrdering> orderBy;
  if (sort) {
    // With sum(x) AS total and ORDER BY total, total is an output name and not a column of the
    // source; adding the output names makes it known, to be written bare.
    const QueryContextPtr orderingContext = withOutputNames(renderingContext);
    std::vector<SqlOrdering> orderings;
    for (const VelkorRelOrdering& ordering : sort->Orderings())
      orderings.push_back({renderer_.RenderExpression(ordering.Expression.Syntax, orderingContext.get(),
                                                      qualifiedOrdering, true),
                           ordering.Descending});
    orderBy = ImmutableList(std::move(orderings));
  }

  // 17-19. FROM, DISTINCT ON, GROUP BY and HAVING.
  std::string from = RenderRelationFromSql(root, itemContext.get(), subqueryAlias);
  std::optional<std::string> distinctOnSql;
  if (distinctOn) {
    std::string text;
    for (const VelkorRelScalar& expression : distinctOn->Expressions()) {
      if (!text.empty()) text += ", ";
      text += renderer_.RenderExpression(expression.Syntax, context.get(), false, true);
    }
    distinctOnSql = std::move(text);
  }
  ImmutableList<std::string> groupBy;
  std::optional<std::string> having;
  if (aggregate) {
    std::vector<std::string> keys;
    // The keys read the rows that go into the grouping, and the item context may lack some of
    // their columns, so the aggregate's input row is added.
    const QueryContextPtr keyContext = withRowOf({aggregate->Input().get()});
    for (const VelkorRelScalar& key : aggregate->GroupKeys())
      keys.push_back(renderer_.RenderExpression(key.Syntax, keyContext.get(), qualifiedFilters, true));
    groupBy = ImmutableList(std::move(keys));
    if (aggregate->Having())
      having = renderer_.RenderExpression(aggregate->Having()->Syntax, renderingContext.get(), qualifiedFilters, true);
  }

  // 20. The statement.
  SqlSelectParts parts;
  parts.Items = ImmutableList(std::move(items));
  parts.FromSql = std::move(from);
  parts.WhereSql = where;
  parts.DistinctOnSql = distinctOnSql;
  // Under QUALIFY, ordering, limit and offset belong outside. With LIMIT 10 in here, ten rows
  // would be cut first and then filtered, leaving perhaps three, instead of filtering first and
  // returning up to ten.
  if (!qualifyNode) {
    parts.OrderBy = orderBy;
    parts.Limit = limitSql;
    parts.Offset = offsetSql;
  }
  parts.With = commonTableExpressions;
  if (!setOperations.empty()) parts.SetOperations = ImmutableList(std::move(setOperations));
  parts.GroupBy = groupBy;
  parts.HavingSql = having;
  // DISTINCT ON takes the place of a plain DISTINCT, so the statement never carries both.
  parts.Distinct = distinct && !distinctOn;
  parts.SampleSql = native.SampleSql;
  if (!native.ArrayJoins.empty()) parts.ArrayJoins = ImmutableList(native.ArrayJoins);
  parts.PrewhereSql = native.PrewhereSql;
  parts.LimitBySql = native.LimitBySql;
  // A copy, as two settings may be appended. Each is added only if the query has not set it, so a
  // join_use_nulls = 0 written by hand is respected.
  std::vector<std::string> settings = native.Settings;
  // The rows an outer join finds no partner for have NULLs on the missing
  // side, as the row type says; ClickHouse fills in default values unless
  // told otherwise.
  const std::vector<VelkorRelJoinNodePtr> joins = VelkorRelWalkers::FindRelJoins(root);
  const bool outerJoin = std::any_of(joins.begin(), joins.end(), [](const VelkorRelJoinNodePtr& join) {
    return text::EqualsIgnoreCase(join->Kind(), "LEFT") || text::EqualsIgnoreCase(join->Kind(), "RIGHT") ||
           text::EqualsIgnoreCase(join->Kind(), "FULL");
  });
  const bool nullsSet = std::any_of(settings.begin(), settings.end(), [](const std::string& setting) {
    return text::StartsWithIgnoreCase(text::Trimmed(setting), "join_use_nulls");
  });
  if (outerJoin && !nullsSet) settings.push_back("join_use_nulls = 1");
  // ClickHouse 26 fails with a logical error where an OR joins a LIKE over
  // an aggregate (in HAVING or the select list of a grouping), unless that
  // OR is left as written.
  bool likeUnderOr = aggregate && aggregate->Having() && HasLikeUnderOr(aggregate->Having()->Syntax);
  // Besides HAVING, every select item is looked at, but just for a grouped query; without an
  // aggregate the flag stays false and the setting is not added.
  if (aggregate)
    for (const NodeList<Projection>* list : {&projections, &addedProjections})
      for (const ProjectionPtr& projection : list->OrEmpty())
        likeUnderOr = likeUnderOr || (projection && HasLikeUnderOr(projection->Expression()));
  if (likeUnderOr && std::none_of(settings.begin(), settings.end(), [](const std::string& setting) {
        return text::StartsWithIgnoreCase(text::Trimmed(setting), "optimize_or_like_chain");
      }))
    settings.push_back("optimize_or_like_chain = 0");
  if (!settings.empty()) parts.Settings = ImmutableList(settings);
  parts.Format = native.Format;

  // 21. Right sides of set operations in the left side's column order.
  if (!parts.SetOperations.IsAbsent()) {
    // Runs after parts.Items is filled, since the fallback below reads the left side's names from
    // it. The operations are rebuilt into a new list that then replaces the old one.
    std::vector<SqlSetOperation> aligned;
    const std::vector<VelkorRelSetOpNodePtr> setOps = VelkorRelWalkers::FindRelSetOps(root);
    std::size_t index = 0;
    for (const SqlSetOperation& setOperation : parts.SetOperations) {
      // The sides line up by the names of their rows, which a select list
      // of "*" does not show.
      const VelkorRelSetOpNodePtr node = index < setOps.size() ? setOps[index] : nullptr;
      ++index;
      SqlSelectStatementPtr right;
      // Without a node, its input or a plan for the right side there are no row types to compare,
      // so the names are read from the select lists instead.
      if (!node || !node->Input() || !node->RightPlan().Root) {
        right = AlignSetOperationQuery(parts.Items, setOperation.Query);
      } else {
        std::vector<std::optional<std::string>> left = RowNames(node->Input()->RowType());
        std::set<std::string, text::IgnoreCaseLess> later;
        // Aliases of array joins that come after this operation are not in the right side's row.
        // If tag is such an alias, left [id, name, tag] shrinks to [id, name] and can be matched
        // with right [name, id]; with tag kept, the sizes would differ and the order would stay
        // wrong.
        for (const std::string& alias : ColumnNameInference::ArrayJoinAliasesAfter(query, node->Query().get()))
          later.insert(alias);
        std::erase_if(left, [&](const std::optional<std::string>& name) { return name && later.contains(*name); });
        right = AlignSetOperationQuery(left, RowNames(node->RightPlan().Root->RowType()), setOperation.Query);
      }
      // A right side with bindings or set operations of its own is one
      // relation: written inline, its WITH would stand amid the statement
      // and its set operations would join the left side's.
      if (right && (!right->With().empty() || !right->SetOperations().empty())) {
        // Done after the alignment, because a reordered right side is already a fresh select
        // around a subquery, with no bindings or set operations at its top, and so is not wrapped
        // a second time.
        SqlSelectParts wrapped;
        wrapped.Items = ImmutableList(std::vector<SqlSelectItem>{{"*", std::nullopt}});
        wrapped.FromSql = "(" + RenderNested(*right) + ") AS " + R::QuoteIdent(services_.NextSubqueryAlias());
        right = std::make_shared<const SqlSelectStatement>(std::move(wrapped));
      }
      aligned.push_back({setOperation.Operator, right});
    }
    parts.SetOperations = ImmutableList(std::move(aligned));
  }
  // ClickHouse does not accept FORMAT inside a subquery, and with QUALIFY this statement becomes
  // one.
  if (qualifyNode) parts.Format = std::nullopt;
  auto statement = std::make_shared<const SqlSelectStatement>(std::move(parts));
  if (!qualifyNode) return statement;

  // 22. QUALIFY filters the finished rows from outside.
  SqlSelectParts outer;
  // The outer select passes all columns through. Bindings, grouping, settings and set operations
  // stay inside; the filter, ordering, limit, offset and format are what the outer level carries.
  outer.Items = ImmutableList(std::vector<SqlSelectItem>{{"*", std::nullopt}});
  outer.FromSql = "(" + RenderNested(*statement) + ") AS " + R::QuoteIdent(services_.NextSubqueryAlias());
  // Rendered with a null context, so its names are not qualified by the inner table, which is out
  // of reach here; they refer to the columns the subquery returns.
  outer.WhereSql = renderer_.RenderExpression(qualifyNode->Predicate().Syntax, nullptr, false, true);
  // Outside, the ordering reads the inner statement's columns by name.
  if (sort) {
    // Replaces the ordering rendered earlier, which may be qualified by the inner relation. An
    // ORDER BY t.price has to become price, as t does not exist outside the parentheses.
    std::vector<SqlOrdering> orderings;
    for (const VelkorRelOrdering& ordering : sort->Orderings())
      orderings.push_back({renderer_.RenderExpression(Unqualified(ordering.Expression.Syntax, 0), nullptr, false, true),
                           ordering.Descending});
    orderBy = ImmutableList(std::move(orderings));
  }
  outer.OrderBy = orderBy;
  outer.Limit = limitSql;
  outer.Offset = offsetSql;
  // The output format is the whole statement's.
  outer.Format = native.Format;
  return std::make_shared<const SqlSelectStatement>(std::move(outer));
}

}  // namespace velkor
