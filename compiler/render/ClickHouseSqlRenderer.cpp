/*
 * Builds ClickHouse text by plain string concatenation. Render walks the document and hands each
 * statement to RenderStatement, which picks a printer by the statement's kind and adds the closing
 * semicolon. Selects recurse: common table expressions, set operations, insert sources and view
 * bodies all end up in RenderSelect again. The inner pieces come back without a semicolon, so a
 * statement gets its terminator in one place, after its whole text is built.
 */
#include "compiler/render/ClickHouseSqlRenderer.h"

#include <vector>

#include "syntax/Statements.h"
#include "support/ResourceLimitOperation.h"

namespace velkor {
namespace {

// An absent list and an empty one both count as not present, so in either case the clause's
// keyword is left out.
template <class T>
bool Present(const ImmutableList<T>& list) {
  return !list.empty();
}

// The separator goes before each item but the first, so an empty vector appends nothing and a
// single item stands alone.
void AppendJoined(std::string& out, const std::vector<std::string>& items, std::string_view separator) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += separator;
    out += items[i];
  }
}

// A raw statement loses the semicolons at its very end (only semicolons:
// trailing blanks or line breaks stay, and so do semicolons before them).
std::string WithoutTrailingSemicolons(const std::string& sql) {
  // For "SELECT 1;;;" the end moves from 11 to 8. The test for zero comes first, so a text of
  // nothing but semicolons stops at the start and gives "".
  std::size_t end = sql.size();
  while (end > 0 && sql[end - 1] == ';') --end;
  return sql.substr(0, end);
}

}  // namespace

std::string ClickHouseSqlRenderer::Render(const SqlDocument& document) const {
  std::string out;
  bool first = true;
  for (const SqlStatementPtr& statement : document.Statements()) {
    if (!first) out += "\n\n";
    first = false;
    // A null statement still takes its place in the output, as a lone semicolon.
    out += statement ? RenderStatement(*statement, true) : std::string(";");
  }
  return out;
}

std::string ClickHouseSqlRenderer::RenderStatement(const SqlStatement& statement, bool terminate) const {
  // Nested selects are rendered statement by statement: each one is a place
  // for the operation's deadline to stop a long rendering.
  ResourceLimitOperation::Checkpoint();
  // Stays empty when no case below matches; the terminator is still added if it was asked for.
  std::string text;
  // The casts are unchecked, so each kind must belong to the class named in its case. A new kind
  // needs both its own case and the matching cast.
  switch (statement.Kind()) {
    case SqlStatementKind::Select:
      text = RenderSelect(static_cast<const SqlSelectStatement&>(statement));
      break;
    case SqlStatementKind::Insert:
      text = RenderInsert(static_cast<const SqlInsertStatement&>(statement));
      break;
    case SqlStatementKind::CreateView:
      text = RenderCreateView(static_cast<const SqlCreateViewStatement&>(statement));
      break;
    // Refresh and drop are read through the same record type, so they differ only in their
    // keywords.
    case SqlStatementKind::RefreshMaterializedView:
      text = "REFRESH MATERIALIZED VIEW " + static_cast<const SqlMaterializedViewNameStatement&>(statement).NameSql();
      break;
    case SqlStatementKind::DropMaterializedView:
      text = "DROP MATERIALIZED VIEW " + static_cast<const SqlMaterializedViewNameStatement&>(statement).NameSql();
      break;
    case SqlStatementKind::CreateTable:
      text = RenderCreateTable(static_cast<const SqlCreateTableStatement&>(statement));
      break;
    case SqlStatementKind::Raw:
      // Stripping here and terminating below makes "SELECT 1;;" come out as "SELECT 1;", and
      // leaves an unterminated rendering with no semicolon at its end.
      text = WithoutTrailingSemicolons(static_cast<const SqlRawStatement&>(statement).Sql());
      break;
  }
  if (terminate) text += ';';
  return text;
}

// The alias is tested for being set, not for having text: an empty alias would still write AS.
std::string ClickHouseSqlRenderer::RenderSelectItem(const SqlSelectItem& item) const {
  return item.Alias ? item.ExpressionSql + " AS " + *item.Alias : item.ExpressionSql;
}

// Writes the clauses in the fixed order the SQL text needs. Optional texts are tested for being
// set, so an empty WHERE text still writes its keyword, while lists must hold an item before their
// keyword appears.
std::string ClickHouseSqlRenderer::RenderSelect(const SqlSelectStatement& select) const {
  // Any ClickHouse-only clause keeps ORDER BY and LIMIT on the line of the
  // clause before them, even when the clause itself comes later.
  const bool native = select.SampleSql() || Present(select.ArrayJoins()) || select.PrewhereSql() ||
                      select.LimitBySql() || Present(select.Settings()) || select.Format();
  std::string out;
  if (Present(select.With())) {
    // The keyword is written once for the whole list, so all entries are scanned before the first
    // is printed. One recursive entry in second place still gives WITH RECURSIVE in front of the
    // first.
    bool recursive = false;
    for (const SqlCommonTableExpression& cte : select.With()) recursive = recursive || cte.Recursive;
    out += recursive ? "WITH RECURSIVE " : "WITH ";
    bool first = true;
    for (const SqlCommonTableExpression& cte : select.With()) {
      if (!first) out += ", ";
      first = false;
      out += cte.NameSql + " AS (" + (cte.Query ? RenderSelect(*cte.Query) : std::string()) + ")";
    }
    out += ' ';
  }
  out += "SELECT ";
  // DISTINCT ON is tested first and wins when both are set.
  if (select.DistinctOnSql())
    out += "DISTINCT ON (" + *select.DistinctOnSql() + ") ";
  else if (select.Distinct())
    out += "DISTINCT ";
  // Lists are checked for absence before they are iterated. With no items the text goes straight
  // from SELECT to the FROM line.
  if (!select.Items().IsAbsent()) {
    bool first = true;
    for (const SqlSelectItem& item : select.Items()) {
      if (!first) out += ", ";
      first = false;
      out += RenderSelectItem(item);
    }
  }
  // FROM has no condition: an empty source text still writes the keyword.
  out += "\nFROM " + select.FromSql();
  if (select.SampleSql()) out += " SAMPLE " + *select.SampleSql();
  if (!select.ArrayJoins().IsAbsent())
    for (const std::string& arrayJoin : select.ArrayJoins()) out += " " + arrayJoin;
  if (select.PrewhereSql()) out += " PREWHERE " + *select.PrewhereSql();
  if (select.WhereSql()) out += "\nWHERE " + *select.WhereSql();
  if (Present(select.GroupBy())) {
    out += "\nGROUP BY ";
    AppendJoined(out, select.GroupBy().Items(), ", ");
  }
  if (select.HavingSql()) out += "\nHAVING " + *select.HavingSql();
  // Set operations come before ORDER BY and LIMIT, so this select's own ordering and limit follow
  // the last operand.
  if (!select.SetOperations().IsAbsent())
    for (const SqlSetOperation& operation : select.SetOperations())
      out += "\n" + operation.Operator + "\n" + (operation.Query ? RenderSelect(*operation.Query) : std::string());
  if (Present(select.OrderBy())) {
    out += native ? " ORDER BY " : "\nORDER BY ";
    bool first = true;
    for (const SqlOrdering& ordering : select.OrderBy()) {
      if (!first) out += ", ";
      first = false;
      out += ordering.ExpressionSql;
      if (ordering.Descending) out += " DESC";
    }
  }
  // The text carries both the count and the BY part: "1 BY a" with a plain limit of 3 gives LIMIT
  // 1 BY a LIMIT 3, in that order.
  if (select.LimitBySql()) out += " LIMIT " + *select.LimitBySql();
  if (select.Limit()) {
    out += (native ? " LIMIT " : "\nLIMIT ") + *select.Limit();
    if (select.Offset()) out += " OFFSET " + *select.Offset();
  } else if (select.Offset()) {
    // Without a limit the offset always starts its own line.
    out += "\nOFFSET " + *select.Offset();
  }
  if (Present(select.Settings())) {
    out += " SETTINGS ";
    AppendJoined(out, select.Settings().Items(), ", ");
  }
  if (select.Format()) out += " FORMAT " + *select.Format();
  return out;
}

std::string ClickHouseSqlRenderer::RenderInsert(const SqlInsertStatement& insert) const {
  std::string out = "INSERT INTO " + insert.TargetSql();
  if (Present(insert.Columns())) {
    out += " (";
    AppendJoined(out, insert.Columns().Items(), ", ");
    out += ")";
  }
  out += "\n";
  // Without a source the text ends at the line break after the target.
  if (insert.Source()) out += RenderSelect(*insert.Source());
  return out;
}

std::string ClickHouseSqlRenderer::RenderCreateView(const SqlCreateViewStatement& view) const {
  std::string out = view.Materialized() ? "CREATE MATERIALIZED VIEW " : "CREATE VIEW ";
  out += view.NameSql() + " AS\n";
  // No terminator here: the RenderStatement call around this one adds the semicolon after the
  // whole view.
  if (view.Query()) out += RenderStatement(*view.Query(), false);
  return out;
}

std::string ClickHouseSqlRenderer::RenderCreateTable(const SqlCreateTableStatement& table) const {
  // Columns and the temporal key are gathered first and joined together, so the key gets a comma
  // only when columns stand before it.
  std::vector<std::string> entries;
  if (!table.Columns().IsAbsent())
    for (const SqlColumnDefinition& column : table.Columns()) entries.push_back(column.NameSql + " " + column.TypeSql);
  if (const auto& constraint = table.WithoutOverlaps())
    entries.push_back("PRIMARY KEY (" + constraint->KeyColumn() + ", " + constraint->PeriodColumn() +
                      " WITHOUT OVERLAPS)");
  std::string out = "CREATE TABLE " + table.NameSql() + " (";
  AppendJoined(out, entries, ", ");
  // Engine and sort key are fixed; tuple() is the empty sort key of MergeTree.
  out += ") ENGINE = MergeTree() ORDER BY tuple()";
  return out;
}

}  // namespace velkor
