/*
 * Pins how the ClickHouse clause parser takes native clauses out of a query and what SQL it leaves
 * behind. Most tests parse a short text and compare both halves: the clause values, and CommonSql,
 * in which a single space stands for each clause cut out. Later tests cover several statements in
 * one text, clauses that cannot be read, and the splitting and unquoting helpers. The last one
 * guards the running time on very large inputs.
 */
#include <gtest/gtest.h>

#include "clickhouse/sql/ClickHouseReverseNativeClauseParser.h"

namespace velkor {
namespace {

using ClauseParser = ClickHouseReverseNativeClauseParser;

TEST(ClickHouseReverseNativeClauseParserTests, SampleWhereAndSettings) {
  const auto clauses = ClauseParser::Parse("SELECT a FROM t SAMPLE 0.1 WHERE a > 1 SETTINGS max_threads = 4, `x` = 'y'");
  EXPECT_EQ(clauses.Sample, "0.1");
  // ASSERT stops the test on a wrong size, so the indexing below cannot run past the end.
  ASSERT_EQ(clauses.Settings.size(), 2u);
  EXPECT_EQ(clauses.Settings[0], (ClickHouseReverseSettingClause{"max_threads", "4"}));
  // The backquotes around the setting's name are removed, but the quotes of a string value stay,
  // because they are part of the value.
  EXPECT_EQ(clauses.Settings[1], (ClickHouseReverseSettingClause{"x", "'y'"}));
  // The blank before SAMPLE stays, and the clause together with the blank after it becomes one
  // space, which gives two before WHERE. The two at the end arise the same way from SETTINGS.
  EXPECT_EQ(clauses.CommonSql, "SELECT a FROM t  WHERE a > 1  ");
  EXPECT_FALSE(clauses.IsEmpty());
}

TEST(ClickHouseReverseNativeClauseParserTests, ArrayJoinsInTextOrder) {
  const auto clauses = ClauseParser::Parse("SELECT x FROM t ARRAY JOIN arr AS x LEFT ARRAY JOIN nested AS n");
  ASSERT_EQ(clauses.ArrayJoins.size(), 2u);
  // The last number is the clause's offset in the original text: "SELECT x FROM t " is 16
  // characters long.
  EXPECT_EQ(clauses.ArrayJoins[0], (ClickHouseReverseArrayJoinClause{false, "arr", "x", 16}));
  // The first clause and its blank take 20 characters, so this one starts at 36, at the word LEFT
  // and not at ARRAY.
  EXPECT_EQ(clauses.ArrayJoins[1], (ClickHouseReverseArrayJoinClause{true, "nested", "n", 36}));
  EXPECT_EQ(clauses.CommonSql, "SELECT x FROM t   ");
}

TEST(ClickHouseReverseNativeClauseParserTests, ArrayJoinSplitsAtTheFirstAsOnly) {
  const auto clauses = ClauseParser::Parse("SELECT x FROM t ARRAY JOIN a AS x, b AS y");
  ASSERT_EQ(clauses.ArrayJoins.size(), 1u);
  EXPECT_EQ(clauses.ArrayJoins[0].Expression, "a");
  // The comma does not start a second clause; the rest of the list stays in the alias as written.
  EXPECT_EQ(clauses.ArrayJoins[0].Alias, "x, b AS y");
}

TEST(ClickHouseReverseNativeClauseParserTests, LimitBy) {
  struct Case {
    std::string Sql;
    std::optional<std::string> Count;
    std::vector<std::string> Keys;
    std::string CommonSql;
  };
  const std::vector<Case> cases{
      {"SELECT a FROM t LIMIT 2 BY a, b", "2", {"a", "b"}, "SELECT a FROM t  "},
      {"SELECT a FROM t LIMIT 10", std::nullopt, {}, "SELECT a FROM t LIMIT 10"},
      // OFFSET is no clause word: it stays in the key, which then reads as no expression.
      {"SELECT a FROM t LIMIT 2 BY a OFFSET 3", "2", {"a OFFSET 3"}, "SELECT a FROM t  "},
      // The plain LIMIT after LIMIT n BY stays in the SQL.
      {"SELECT a FROM t LIMIT 2 BY a LIMIT 5", "2", {"a"}, "SELECT a FROM t  LIMIT 5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Sql);
    const auto clauses = ClauseParser::Parse(c.Sql);
    // The count is absent for a plain LIMIT, which also stays in the SQL.
    EXPECT_EQ(clauses.LimitByCount, c.Count);
    EXPECT_EQ(clauses.LimitByKeys.ToVector(), c.Keys);
    EXPECT_EQ(clauses.CommonSql, c.CommonSql);
  }
}

TEST(ClickHouseReverseNativeClauseParserTests, FormatBeforeSemicolon) {
  const auto clauses = ClauseParser::Parse("SELECT a FROM t FORMAT JSONEachRow;");
  EXPECT_EQ(clauses.Format, "JSONEachRow");
  // The semicolon belongs neither to the format name nor to the cut.
  EXPECT_EQ(clauses.CommonSql, "SELECT a FROM t  ;");
}

TEST(ClickHouseReverseNativeClauseParserTests, HeadWordsInParenthesesStringsAndCommentsAreNoClauses) {
  // Each text hides a clause word in a different place: a subquery, a function argument, a string,
  // a line comment, a block comment and a quoted name. None may be cut, so the SQL must come back
  // unchanged.
  for (const std::string sql : {
           "SELECT a FROM (SELECT a FROM u SETTINGS max_threads = 1) AS s",
           "SELECT a FROM t WHERE f(format) = 1",
           "SELECT a FROM t WHERE b = ' SETTINGS x = 1'",
           "SELECT a FROM t -- SETTINGS max_threads = 1\nWHERE a = 1",
           "SELECT a FROM t /* FORMAT JSON */ WHERE a = 1",
           "SELECT a FROM `format` WHERE a = 1",
       }) {
    SCOPED_TRACE(sql);
    const auto clauses = ClauseParser::Parse(sql);
    EXPECT_TRUE(clauses.IsEmpty());
    EXPECT_EQ(clauses.CommonSql, sql);
  }
}

TEST(ClickHouseReverseNativeClauseParserTests, ClausesBelongToTheirOwnStatement) {
  const std::string sql = "SELECT a FROM t SETTINGS max_threads = 4; SELECT b FROM u SAMPLE 0.5";
  const ClickHouseReverseClauseScan scan = ClauseParser::ParseStatements(sql);
  ASSERT_EQ(scan.Statements.size(), 2u);
  const auto& first = scan.Statements[0].Clauses;
  const auto& second = scan.Statements[1].Clauses;
  ASSERT_EQ(first.Settings.size(), 1u);
  EXPECT_EQ(first.Settings[0], (ClickHouseReverseSettingClause{"max_threads", "4"}));
  // The SAMPLE of the second statement must not leak into the first.
  EXPECT_FALSE(first.Sample);
  EXPECT_TRUE(second.Settings.empty());
  EXPECT_EQ(second.Sample, "0.5");
  // The trailing SETTINGS ends at its statement's ";": the next statement stays.
  EXPECT_EQ(scan.CommonSql, "SELECT a FROM t  ; SELECT b FROM u  ");
  // CommonStart and CommonEnd are offsets into the scan's CommonSql, not into the input, whose
  // positions shift once clauses are cut. The slice begins right after the semicolon, hence the
  // leading blank.
  EXPECT_EQ(scan.CommonSql.substr(scan.Statements[1].CommonStart,
                                  scan.Statements[1].CommonEnd - scan.Statements[1].CommonStart),
            " SELECT b FROM u  ");
  EXPECT_EQ(second.CommonSql, " SELECT b FROM u  ");
}

TEST(ClickHouseReverseNativeClauseParserTests, CutsKeepTheLineBreakBeforeTheNextClause) {
  const auto clauses = ClauseParser::Parse("SELECT a FROM t SAMPLE 0.1 -- a tenth\nWHERE a = 1\nSETTINGS max_threads = 2");
  EXPECT_EQ(clauses.Sample, "0.1");
  ASSERT_EQ(clauses.Settings.size(), 1u);
  // The comment after 0.1 goes with the clause, but the cut stops at the line break, so WHERE
  // still begins its own line.
  EXPECT_EQ(clauses.CommonSql, "SELECT a FROM t  \nWHERE a = 1\n ");
}

TEST(ClickHouseReverseNativeClauseParserTests, UnreadableClausesAreProblems) {
  // In turn: a doubled equals sign, a setting without a value, a repeated SAMPLE, a clause word
  // used as a column, and LIMIT BY without a count. Each is reported in Problems.
  for (const std::string sql : {
           "SELECT a FROM t SETTINGS max_threads == 4",
           "SELECT a FROM t SETTINGS max_threads",
           "SELECT a FROM t SAMPLE 0.1 SAMPLE 0.2",
           "SELECT a FROM t ORDER BY format",
           "SELECT a FROM t LIMIT BY a",
       }) {
    SCOPED_TRACE(sql);
    EXPECT_FALSE(ClauseParser::Parse(sql).Problems.empty());
  }
  const auto final = ClauseParser::Parse("SELECT a FROM t FINAL WHERE a = 1");
  EXPECT_TRUE(final.Final);
  // Just the word FINAL is replaced here; the blanks on both sides stay, which makes three.
  EXPECT_EQ(final.CommonSql, "SELECT a FROM t   WHERE a = 1");
}

TEST(ClickHouseReverseNativeClauseParserTests, SplitStatements) {
  // Semicolons in quotes, brackets and comments do not split. A comment ahead of the separator
  // stays with its statement, and the pieces are trimmed.
  EXPECT_EQ(ClauseParser::SplitStatements("SELECT ';' ; SELECT `a;b` -- ;\n; SELECT f(';', (1;2)) /* ; */;  \n"),
            (std::vector<std::string>{"SELECT ';'", "SELECT `a;b` -- ;", "SELECT f(';', (1;2)) /* ; */"}));
  // A leading comment stays with the statement after it, and the blank piece between the last two
  // semicolons is dropped.
  EXPECT_EQ(ClauseParser::SplitStatements("-- note\nSELECT 1; ;"), (std::vector<std::string>{"-- note\nSELECT 1"}));
  EXPECT_TRUE(ClauseParser::SplitStatements("  ;  ").empty());
}

TEST(ClickHouseReverseNativeClauseParserTests, SplitTopLevel) {
  using Pieces = std::vector<std::string>;
  // The trailing comma adds no empty piece.
  EXPECT_EQ(ClauseParser::SplitTopLevel("a, f(b, c), [d, e], 'x,y', `p,q`,", ','),
            (Pieces{"a", "f(b, c)", "[d, e]", "'x,y'", "`p,q`"}));
  // A backslash escapes a quote; a closing bracket never takes the depth
  // below zero, and one kind closes the other.
  EXPECT_EQ(ClauseParser::SplitTopLevel("'a\\',b', c), d, (e], f", ','),
            (Pieces{"'a\\',b'", "c)", "d", "(e]", "f"}));
  EXPECT_TRUE(ClauseParser::SplitTopLevel("  ", ',').empty());
  // Comments hide separators unless they are read as plain text.
  EXPECT_EQ(ClauseParser::SplitTopLevel("a /* x, y */, b -- c, d", ','), (Pieces{"a /* x, y */", "b -- c, d"}));
  // With the last argument false, the commas inside both comments split too, giving four pieces
  // where the call above gives two.
  EXPECT_EQ(ClauseParser::SplitTopLevel("a /* x, y */, b -- c, d", ',', false),
            (Pieces{"a /* x", "y */", "b -- c", "d"}));
}

TEST(ClickHouseReverseNativeClauseParserTests, Unquote) {
  EXPECT_EQ(ClauseParser::Unquote(" `a``b` "), "a`b");
  EXPECT_EQ(ClauseParser::Unquote("\"x\"\"y\""), "x\"y");
  // Single quotes mark a string and not a name, so they stay.
  EXPECT_EQ(ClauseParser::Unquote("'x'"), "'x'");
  // A lone quote character has no partner and is returned as it is.
  EXPECT_EQ(ClauseParser::Unquote("`"), "`");
}

TEST(ClickHouseReverseNativeClauseParserTests, LongTextsScanInLinearTime) {
  // A megabyte of one statement and ten thousand statements both scan in one
  // pass; a quadratic scan would not finish within the test's time.
  std::string wide = "SELECT a FROM t WHERE a IN (";
  // Eight characters a hundred thousand times make 800,000 characters inside one pair of
  // parentheses, with the clause to be found after them.
  for (int i = 0; i < 100000; ++i) wide += "1234567,";
  wide += "0) SETTINGS max_threads = 1";
  EXPECT_EQ(ClauseParser::Parse(wide).Settings.size(), 1u);
  std::string many;
  for (int i = 0; i < 10000; ++i) many += "SELECT a FROM t SAMPLE 0.1 SETTINGS max_threads = 1;\n";
  const ClickHouseReverseClauseScan scan = ClauseParser::ParseStatements(many);
  // The line break after the last semicolon must not count as one more statement.
  ASSERT_EQ(scan.Statements.size(), 10000u);
  EXPECT_EQ(scan.Statements.back().Clauses.Settings.size(), 1u);
  // Brackets that never close, 200,000 deep, must still give a result, and one without clauses.
  std::string deep(200000, '(');
  EXPECT_TRUE(ClauseParser::Parse("SELECT a FROM t WHERE " + deep).IsEmpty());
}

}  // namespace
}  // namespace velkor
