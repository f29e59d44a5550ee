/*
 * Turns SQL statement records into an indented text dump by walking them recursively and appending
 * to one string. Statement picks the layout by kind, and any nested select comes back through it
 * at a deeper level. Every piece of output ends up in Line, which alone turns levels into columns,
 * while Text sits in front of it to split fragments that span several lines. Rendering a document
 * gives each statement a fresh writer and joins the resulting blocks.
 */
#include "clickhouse/schema/SqlDocumentDump.h"

#include <optional>
#include <string_view>

#include "syntax/SyntaxDump.h"
#include "syntax/SyntaxNodes.h"

namespace velkor {

namespace {

// Nesting follows the records: a SELECT holds further SELECTs only through
// WITH entries and set operations, which are as deep as the source's own
// nesting of bindings and set operations.
class StatementWriter {
 public:
  // Holds whole lines only, as each write ends with a line break; Render moves it out once the
  // walk is done.
  std::string out;

  // The casts are unchecked and rely on each constructor in SqlDocument.cpp setting the kind that
  // belongs to its class. The indent counts levels, not columns.
  void Statement(const SqlStatement& statement, std::size_t indent) {
    switch (statement.Kind()) {
      case SqlStatementKind::Select:
        return Select(static_cast<const SqlSelectStatement&>(statement), indent);
      case SqlStatementKind::Insert: {
        const auto& insert = static_cast<const SqlInsertStatement&>(statement);
        Line(indent, "Insert");
        Text(indent + 1, "Target", insert.TargetSql());
        Strings(indent + 1, "Columns", insert.Columns());
        Nested(indent + 1, "Source", insert.Source());
        return;
      }
      case SqlStatementKind::CreateView: {
        const auto& view = static_cast<const SqlCreateViewStatement&>(statement);
        Line(indent, view.Materialized() ? "CreateMaterializedView" : "CreateView");
        Text(indent + 1, "Name", view.NameSql());
        Nested(indent + 1, "Query", view.Query());
        return;
      }
      case SqlStatementKind::RefreshMaterializedView:
      case SqlStatementKind::DropMaterializedView: {
        // The name lives in the shared base class, so one cast serves both kinds.
        const auto& named = static_cast<const SqlMaterializedViewNameStatement&>(statement);
        Line(indent, statement.Kind() == SqlStatementKind::RefreshMaterializedView ? "RefreshMaterializedView"
                                                                                     : "DropMaterializedView");
        Text(indent + 1, "Name", named.NameSql());
        return;
      }
      case SqlStatementKind::CreateTable: {
        const auto& table = static_cast<const SqlCreateTableStatement&>(statement);
        Line(indent, "CreateTable");
        Text(indent + 1, "Name", table.NameSql());
        // An empty column list is shown explicitly, unlike an insert's, which Strings leaves out.
        if (table.Columns().empty()) {
          Line(indent + 1, "Columns: []");
        } else {
          // In the entries "-" stands in for the member name and a space for the usual ": ", so
          // column id of type UInt64 reads "- id UInt64".
          Line(indent + 1, "Columns:");
          for (const SqlColumnDefinition& column : table.Columns())
            Text(indent + 2, "-", column.NameSql + " " + column.TypeSql, " ");
        }
        if (table.WithoutOverlaps())
          Text(indent + 1, "WithoutOverlaps", SyntaxDump::Render(table.WithoutOverlaps()));
        return;
      }
      case SqlStatementKind::Raw:
        Line(indent, "Raw");
        Text(indent + 1, "Sql", static_cast<const SqlRawStatement&>(statement).Sql());
        return;
    }
  }

 private:
  // Members come out roughly in the order the clauses are written in a query, not in the order
  // SqlSelectParts declares them.
  void Select(const SqlSelectStatement& select, std::size_t indent) {
    Line(indent, "Select");
    const std::size_t member = indent + 1;
    if (!select.With().empty()) {
      Line(member, "With:");
      for (const SqlCommonTableExpression& cte : select.With()) {
        // For a select at level 0, "With:" starts at column offset 2, this entry at 4 and the
        // entry's own select at 6. An entry without a query is just this line.
        Line(member + 1, "- " + cte.NameSql + (cte.Recursive ? " recursive" : ""));
        if (cte.Query) Statement(*cte.Query, member + 2);
      }
    }
    if (select.Distinct()) Line(member, "Distinct: true");
    Optional(member, "DistinctOn", select.DistinctOnSql());
    if (select.Items().empty()) {
      Line(member, "Items: []");
    } else {
      Line(member, "Items:");
      for (const SqlSelectItem& item : select.Items())
        Text(member + 1, "-", item.ExpressionSql + (item.Alias ? " AS " + *item.Alias : ""), " ");
    }
    // Written even when there is no source: Text shows an empty fragment as a pair of quotes.
    Text(member, "From", select.FromSql());
    Optional(member, "Sample", select.SampleSql());
    Strings(member, "ArrayJoins", select.ArrayJoins());
    Optional(member, "Prewhere", select.PrewhereSql());
    Optional(member, "Where", select.WhereSql());
    Strings(member, "GroupBy", select.GroupBy());
    Optional(member, "Having", select.HavingSql());
    // The operands are indented below this member, so the ordering and limits that follow at
    // member level read as those of the outer select.
    if (!select.SetOperations().empty()) {
      Line(member, "SetOperations:");
      for (const SqlSetOperation& operation : select.SetOperations()) {
        Line(member + 1, "- " + operation.Operator);
        if (operation.Query) Statement(*operation.Query, member + 2);
      }
    }
    if (!select.OrderBy().empty()) {
      Line(member, "OrderBy:");
      for (const SqlOrdering& ordering : select.OrderBy())
        Text(member + 1, "-", ordering.ExpressionSql + (ordering.Descending ? " DESC" : ""), " ");
    }
    Optional(member, "LimitBy", select.LimitBySql());
    Optional(member, "Limit", select.Limit());
    Optional(member, "Offset", select.Offset());
    Strings(member, "Settings", select.Settings());
    Optional(member, "Format", select.Format());
  }

  // A missing select is printed as null, which keeps it visible where WITH entries and set
  // operations leave it out.
  void Nested(std::size_t indent, const std::string& name, const SqlSelectStatementPtr& select) {
    if (!select) return Line(indent, name + ": null");
    Line(indent, name + ":");
    Statement(*select, indent + 1);
  }

  // Nothing for an empty or absent list.
  void Strings(std::size_t indent, const std::string& name, const ImmutableList<std::string>& list) {
    if (list.empty()) return;
    Line(indent, name + ":");
    for (const std::string& text : list) Text(indent + 1, "-", text, " ");
  }

  // Absent text writes nothing, but present and empty text still gets its line, with quotes as the
  // value.
  void Optional(std::size_t indent, const std::string& name, const std::optional<std::string>& text) {
    if (text) Text(indent, name, *text);
  }

  // "Name: text", each further line of the text indented two columns
  // deeper than the name.
  void Text(std::size_t indent, const std::string& name, std::string_view text, std::string_view after = ": ") {
    std::string line = name;
    line += after;
    if (text.empty()) text = "\"\"";
    std::size_t start = 0;
    // Runs once per line of the fragment. At level 1, name "Where" with the text "a", a line break
    // and "b" gives "Where: a" behind two spaces, then "b" behind four. A break at the very end
    // leaves one last empty piece, written as a blank line.
    for (bool first = true;; first = false) {
      const std::size_t end = text.find('\n', start);
      const std::string_view piece = text.substr(start, end == std::string_view::npos ? end : end - start);
      if (first) {
        Line(indent, line + std::string(piece));
      } else {
        Line(indent + 1, std::string(piece));
      }
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  }

  // Each level is two spaces; an empty line gets none, so blank lines carry no trailing spaces.
  void Line(std::size_t indent, const std::string& text) {
    if (!text.empty()) out.append(2 * indent, ' ');
    out += text;
    out += '\n';
  }
};

}  // namespace

std::string SqlDocumentDump::Render(const SqlStatement& statement) {
  StatementWriter writer;
  writer.Statement(statement, 0);
  // Returning a member of a local object would copy it, so the move is spelled out.
  return std::move(writer.out);
}

std::string SqlDocumentDump::Render(const SqlDocument& document) {
  std::string out;
  for (const SqlStatementPtr& statement : document.Statements()) {
    // Each block already ends with a line break, so one more makes the blank line between
    // statements, and none comes before the first. An empty document renders as an empty string.
    if (!out.empty()) out += '\n';
    out += statement ? Render(*statement) : std::string("null\n");
  }
  return out;
}

}  // namespace velkor
