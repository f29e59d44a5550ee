// The exact text layout of generated SQL: one table row per case, the
// reason beside it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "clickhouse/schema/SqlDocument.h"
#include "compiler/render/ClickHouseSqlRenderer.h"
#include "syntax/Statements.h"

namespace velkor {
namespace {

// Callers that pass a braced list must name the element type, as it cannot be deduced from braces.
template <class T>
ImmutableList<T> List(std::vector<T> items) {
  return ImmutableList(std::move(items));
}

// Sets only the items and the source. Every other part keeps its default, which writes nothing, so
// a case shows just the clauses it sets itself.
SqlSelectParts SelectParts(std::vector<SqlSelectItem> items, std::string from) {
  SqlSelectParts parts;
  parts.Items = List(std::move(items));
  parts.FromSql = std::move(from);
  return parts;
}

SqlSelectStatementPtr MakeSelect(SqlSelectParts parts) { return std::make_shared<const SqlSelectStatement>(std::move(parts)); }

// SELECT a, count() AS n FROM t WHERE x > 1 ... ORDER BY n DESC LIMIT 10
SqlSelectParts Grouped() {
  // Each item is an expression and an optional alias, so the second one prints as count() AS n.
  SqlSelectParts parts = SelectParts({{"a", std::nullopt}, {"count()", "n"}}, "t");
  parts.WhereSql = "x > 1";
  parts.GroupBy = List<std::string>({"a"});
  // The flag beside the expression means descending and adds DESC.
  parts.OrderBy = List<SqlOrdering>({{"n", true}});
  parts.Limit = "10";
  return parts;
}

// The ordering belongs to the outer select, so it must be printed after the second operand, not
// after t1. The document test uses this select as well.
SqlSelectParts UnionAll() {
  SqlSelectParts parts = SelectParts({{"a", std::nullopt}}, "t1");
  parts.SetOperations = List<SqlSetOperation>({{"UNION ALL", MakeSelect(SelectParts({{"a", std::nullopt}}, "t2"))}});
  parts.OrderBy = List<SqlOrdering>({{"a", false}});
  return parts;
}

// The parts are moved out when the case runs, so each row can be rendered from only once.
struct SelectCase {
  const char* reason;
  SqlSelectParts parts;
  std::string expected;
};

// Cases with more than a few parts are built in blocks of their own, which keeps the name "parts"
// local and lets each start from a fresh value.
std::vector<SelectCase> SelectCases() {
  std::vector<SelectCase> cases;
  cases.push_back({"main clauses each on a new line", Grouped(),
                   "SELECT a, count() AS n\nFROM t\nWHERE x > 1\nGROUP BY a\nORDER BY n DESC\nLIMIT 10"});
  {
    SqlSelectParts parts = Grouped();
    // Assigning null makes the list absent. Without GROUP BY the ordering directly follows WHERE,
    // so the expected text shows it staying on the WHERE line.
    parts.GroupBy = nullptr;
    parts.SampleSql = "0.1";
    parts.Settings = List<std::string>({"max_threads = 4"});
    parts.Offset = "5";
    cases.push_back({"native clauses pull ORDER BY and LIMIT onto the line before, OFFSET follows LIMIT",
                     std::move(parts),
                     "SELECT a, count() AS n\nFROM t SAMPLE 0.1\nWHERE x > 1 ORDER BY n DESC LIMIT 10 OFFSET 5 "
                     "SETTINGS max_threads = 4"});
  }
  {
    SqlSelectParts parts = SelectParts({{"*", std::nullopt}}, "b");
    // Each entry is a name, a body and the recursive flag. The body keeps its own line break
    // before FROM inside the parentheses.
    parts.With = List<SqlCommonTableExpression>({{"b", MakeSelect(SelectParts({{"1", std::nullopt}}, "t")), false}});
    cases.push_back({"a CTE body is written inline, not indented", std::move(parts),
                     "WITH b AS (SELECT 1\nFROM t) SELECT *\nFROM b"});
  }
  cases.push_back({"set operation between the HAVING and ORDER BY places", UnionAll(),
                   "SELECT a\nFROM t1\nUNION ALL\nSELECT a\nFROM t2\nORDER BY a"});
  {
    SqlSelectParts parts = SelectParts({{"1", std::nullopt}}, "x");
    // Only the second entry is marked recursive, so a check of the first entry alone would miss
    // it.
    parts.With = List<SqlCommonTableExpression>({{"a", MakeSelect(SelectParts({{"1", std::nullopt}}, "t")), false},
                                                 {"b", MakeSelect(SelectParts({{"2", std::nullopt}}, "b")), true}});
    cases.push_back({"one recursive CTE anywhere makes the whole list recursive", std::move(parts),
                     "WITH RECURSIVE a AS (SELECT 1\nFROM t), b AS (SELECT 2\nFROM b) SELECT 1\nFROM x"});
  }
  cases.push_back({"no FROM text still writes the FROM keyword", SelectParts({{"1", std::nullopt}}, ""), "SELECT 1\nFROM "});
  {
    SqlSelectParts parts = SelectParts({{"a", std::nullopt}}, "t");
    // Both are set on purpose: only the DISTINCT ON form may appear.
    parts.Distinct = true;
    parts.DistinctOnSql = "a";
    cases.push_back({"DISTINCT ON wins over DISTINCT", std::move(parts), "SELECT DISTINCT ON (a) a\nFROM t"});
  }
  {
    SqlSelectParts parts = SelectParts({{"a", std::nullopt}}, "t");
    parts.Distinct = true;
    cases.push_back({"plain DISTINCT", std::move(parts), "SELECT DISTINCT a\nFROM t"});
  }
  {
    SqlSelectParts parts = SelectParts({{"a", std::nullopt}}, "t");
    // These lists exist but hold nothing, unlike the absent ones in other cases. They must write
    // no keyword, and the empty native lists among them must not count as native clauses.
    parts.GroupBy = ImmutableList<std::string>();
    parts.OrderBy = ImmutableList<SqlOrdering>();
    parts.ArrayJoins = ImmutableList<std::string>();
    parts.Settings = ImmutableList<std::string>();
    parts.With = ImmutableList<SqlCommonTableExpression>();
    parts.SetOperations = ImmutableList<SqlSetOperation>();
    // A set but empty text is treated differently from an empty list: its keyword and the blank
    // after it are written.
    parts.WhereSql = "";
    cases.push_back({"empty lists write nothing; an empty WHERE text still writes its keyword", std::move(parts),
                     "SELECT a\nFROM t\nWHERE "});
  }
  {
    SqlSelectParts parts = SelectParts({{"a", std::nullopt}}, "t");
    // FORMAT alone makes the select native, which would pull ORDER BY and LIMIT up a line. The
    // offset without a limit still breaks the line, and FORMAT then follows on that same line.
    parts.Format = "JSON";
    parts.Offset = "5";
    cases.push_back({"an offset without a limit starts its own line even with native clauses", std::move(parts),
                     "SELECT a\nFROM t\nOFFSET 5 FORMAT JSON"});
  }
  {
    SqlSelectParts parts = SelectParts({{"a", std::nullopt}}, "t");
    parts.Offset = "5";
    cases.push_back({"an offset without a limit, no native clause", std::move(parts), "SELECT a\nFROM t\nOFFSET 5"});
  }
  {
    // Combines the native clauses to fix their order: array joins and PREWHERE stay on the FROM
    // line, WHERE and HAVING start lines of their own, and everything from ORDER BY on stays on
    // the HAVING line.
    SqlSelectParts parts = SelectParts({{"a", std::nullopt}}, "t");
    parts.ArrayJoins = List<std::string>({"ARRAY JOIN xs AS x", "LEFT ARRAY JOIN ys AS y"});
    parts.PrewhereSql = "p";
    parts.WhereSql = "w";
    parts.HavingSql = "h";
    parts.OrderBy = List<SqlOrdering>({{"a", false}, {"b", true}});
    // Set together with the plain limit below: "1 BY a" and "3" must come out as two LIMIT
    // clauses, the BY form first.
    parts.LimitBySql = "1 BY a";
    parts.Limit = "3";
    parts.Settings = List<std::string>({"a = 1", "b = 2"});
    parts.Format = "TSV";
    cases.push_back({"every native clause in its place", std::move(parts),
                     "SELECT a\nFROM t ARRAY JOIN xs AS x LEFT ARRAY JOIN ys AS y PREWHERE p\nWHERE w\nHAVING h ORDER "
                     "BY a, b DESC LIMIT 1 BY a LIMIT 3 SETTINGS a = 1, b = 2 FORMAT TSV"});
  }
  return cases;
}

// Renders each case three ways: directly, as a terminated statement and as an unterminated one.
// The texts may differ only in the final semicolon.
TEST(ClickHouseSqlRenderer, SelectLayout) {
  const ClickHouseSqlRenderer renderer;
  // The loop variable is not const because the parts are moved into the statement; the expected
  // text and the reason stay usable afterwards.
  for (SelectCase& c : SelectCases()) {
    SqlSelectStatement select(std::move(c.parts));
    EXPECT_EQ(renderer.RenderSelect(select), c.expected) << c.reason;
    EXPECT_EQ(renderer.RenderStatement(select, true), c.expected + ";") << c.reason;
    EXPECT_EQ(renderer.RenderStatement(select, false), c.expected) << c.reason;
  }
}

struct StatementCase {
  const char* reason;
  SqlStatementPtr statement;
  std::string expected;  // terminated
};

TEST(ClickHouseSqlRenderer, StatementKinds) {
  // A temporal key on the columns id and valid, for the last case. Its names are given without
  // quotes and are expected back without them.
  const auto overlaps = std::make_shared<const WithoutOverlapsConstraint>("id", "valid", SourceSpan::None);
  // The raw cases trace the trimming: "SELECT 1;;;" loses three semicolons and gains one, while
  // "SELECT 1; " ends in a blank, loses none and so ends up with two. The other rows cover
  // inserts, views and tables.
  const std::vector<StatementCase> cases = {
      {"raw statement gains one semicolon", std::make_shared<const SqlRawStatement>("SELECT 1"), "SELECT 1;"},
      {"trailing semicolons collapse to one", std::make_shared<const SqlRawStatement>("SELECT 1;;;"), "SELECT 1;"},
      {"only semicolons at the very end are removed", std::make_shared<const SqlRawStatement>("SELECT 1; "),
       "SELECT 1; ;"},
      {"an empty raw statement is a lone semicolon", std::make_shared<const SqlRawStatement>(""), ";"},
      {"insert without columns has no column list",
       std::make_shared<const SqlInsertStatement>("`db`.`t`", ImmutableList<std::string>(),
                                                  MakeSelect(SelectParts({{"1", std::nullopt}}, "s"))),
       "INSERT INTO `db`.`t`\nSELECT 1\nFROM s;"},
      {"insert with columns",
       std::make_shared<const SqlInsertStatement>("`t`", List<std::string>({"`a`", "`b`"}),
                                                  MakeSelect(SelectParts({{"1", std::nullopt}, {"2", std::nullopt}}, "s"))),
       "INSERT INTO `t` (`a`, `b`)\nSELECT 1, 2\nFROM s;"},
      {"a view body is a full SELECT on the line after AS",
       std::make_shared<const SqlCreateViewStatement>("`v`", MakeSelect(SelectParts({{"a", std::nullopt}}, "t")), false),
       "CREATE VIEW `v` AS\nSELECT a\nFROM t;"},
      {"materialized view",
       std::make_shared<const SqlCreateViewStatement>("`v`", MakeSelect(SelectParts({{"a", std::nullopt}}, "t")), true),
       "CREATE MATERIALIZED VIEW `v` AS\nSELECT a\nFROM t;"},
      {"refresh", std::make_shared<const SqlRefreshMaterializedViewStatement>("`s`.`v`"),
       "REFRESH MATERIALIZED VIEW `s`.`v`;"},
      {"drop", std::make_shared<const SqlDropMaterializedViewStatement>("`s`.`v`"), "DROP MATERIALIZED VIEW `s`.`v`;"},
      {"table on one line",
       std::make_shared<const SqlCreateTableStatement>(
           "t", List<SqlColumnDefinition>({{"`id`", "UInt64"}, {"`name`", "String"}})),
       "CREATE TABLE t (`id` UInt64, `name` String) ENGINE = MergeTree() ORDER BY tuple();"},
      {"a temporal key is one more entry",
       std::make_shared<const SqlCreateTableStatement>("t", List<SqlColumnDefinition>({{"`id`", "UInt64"}}), overlaps),
       "CREATE TABLE t (`id` UInt64, PRIMARY KEY (id, valid WITHOUT OVERLAPS)) ENGINE = MergeTree() ORDER BY "
       "tuple();"},
  };
  const ClickHouseSqlRenderer renderer;
  for (const StatementCase& c : cases) EXPECT_EQ(renderer.RenderStatement(*c.statement, true), c.expected) << c.reason;
}

// Covers what only a whole document shows: the text for no statements, the blank line between two,
// and the absence of a line break after the last.
TEST(ClickHouseSqlRenderer, Documents) {
  const ClickHouseSqlRenderer renderer;
  EXPECT_EQ(renderer.Render(SqlDocument(ImmutableList<SqlStatementPtr>())), "");
  // A document built from a null list renders like one with an empty list.
  EXPECT_EQ(renderer.Render(SqlDocument(nullptr)), "");
  EXPECT_EQ(renderer.Render(SqlDocument(List<SqlStatementPtr>({std::make_shared<const SqlRawStatement>("SELECT 1;;;")}))),
            "SELECT 1;");
  // The first statement nests a second select, yet has one semicolon at its very end. The raw one
  // loses both of its own and gains one back.
  const SqlDocument document(
      List<SqlStatementPtr>({MakeSelect(UnionAll()), std::make_shared<const SqlRawStatement>("SELECT 2;;")}));
  EXPECT_EQ(renderer.Render(document), "SELECT a\nFROM t1\nUNION ALL\nSELECT a\nFROM t2\nORDER BY a;\n\nSELECT 2;");
}

}  // namespace
}  // namespace velkor
