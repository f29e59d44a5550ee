#include <gtest/gtest.h>

#include <chrono>

#include "reverse/ClickHouseReverseIrProducer.h"
#include "reverse/tests/ReverseIrTestText.h"
#include "tests/support/TestEnvironment.h"

namespace velkor {
namespace {

using testing::QueryText;

ReverseIrDocumentPtr Produce(std::string_view sql) { return ClickHouseReverseIrProducer().Produce(sql); }

// The text of the only statement's query; "refused: <message>" for an
// unsupported statement.
std::string Only(std::string_view sql) {
  const ReverseIrDocumentPtr document = Produce(sql);
  if (document->Statements().size() != 1) return "statements: " + std::to_string(document->Statements().size());
  const ReverseIrStatementPtr& statement = document->Statements()[0];
  if (const auto* query = statement->As<ReverseIrQueryStatement>()) return QueryText(*query->Query());
  if (const auto* view = statement->As<ReverseIrViewStatement>()) return "view " + view->Name() + ": " + QueryText(*view->Query());
  return "refused: " + statement->State().Message().value_or("");
}

TEST(ClickHouseReverseIrProducerTests, FilterOrderProjectLimit) {
  const ReverseIrDocumentPtr document = Produce("SELECT a, b FROM t WHERE a > 1 ORDER BY b DESC LIMIT 10");
  EXPECT_EQ(document->State(), ReverseIrNodeState::Lossless());
  EXPECT_EQ(Only("SELECT a, b FROM t WHERE a > 1 ORDER BY b DESC LIMIT 10"),
            "from t | filter(binary(a, \">\", 1)) | order(b desc) | project(a, b) | limit(10)");
}

TEST(ClickHouseReverseIrProducerTests, OrderingOverAnAlias) {
  EXPECT_EQ(Only("SELECT a AS x FROM t ORDER BY x"), "from t | order(a asc) | project(a as x)");
  EXPECT_EQ(Only("SELECT a AS x, count() AS n FROM t GROUP BY a ORDER BY x"),
            "from t | group(a) | project(a as x, function(count, []) as n) | order(x asc)");
  EXPECT_EQ(Only("SELECT a AS x FROM t QUALIFY x > 1 ORDER BY x"),
            "from t | project(a as x) | qualify(binary(x, \">\", 1)) | order(x asc)");
}

TEST(ClickHouseReverseIrProducerTests, ClickHouseClausesInOperationOrder) {
  EXPECT_EQ(Only("SELECT a FROM t SAMPLE 0.1 ARRAY JOIN arr AS v PREWHERE c = 1 WHERE d = 2 QUALIFY n = 1 ORDER BY a "
                 "LIMIT 2 BY a SETTINGS max_threads = 4 FORMAT JSON"),
            "from t | sample(0.1) | arrayJoin(arr as v) | prewhere(binary(c, \"=\", 1)) | filter(binary(d, \"=\", 2)) | "
            "project(a) | qualify(binary(n, \"=\", 1)) | order(a asc) | limitBy(2, a) | settings(max_threads = 4) | "
            "format(JSON)");
}

TEST(ClickHouseReverseIrProducerTests, LimitByKeepsThePlainLimitAfterIt) {
  EXPECT_EQ(Only("SELECT a FROM t LIMIT 10 BY x LIMIT 5"), "from t | project(a) | limitBy(10, x) | limit(5)");
  EXPECT_EQ(Only("SELECT a FROM t LIMIT 10 BY x LIMIT 5 OFFSET 2"),
            "from t | project(a) | limitBy(10, x) | limit(5) | offset(2)");
}

TEST(ClickHouseReverseIrProducerTests, InSubqueries) {
  EXPECT_EQ(Only("SELECT id FROM t WHERE id IN (SELECT user_id FROM u)"),
            "from t | semiJoin(id in _in_user_id: from u | project(user_id as _in_user_id) | distinct()) | project(id)");
  EXPECT_EQ(Only("SELECT id FROM t WHERE id IN (SELECT max(x) FROM u)"),
            "from t | semiJoin(id in _in_value: from u | project(function(max, [x]) as _in_value) | distinct()) | "
            "project(id)");
  // The other conjuncts stay a filter; the IN operand is the last conjunct only.
  EXPECT_EQ(Only("SELECT id FROM t WHERE a = 1 AND id IN (SELECT user_id FROM u)"),
            "from t | filter(binary(a, \"=\", 1)) | semiJoin(id in _in_user_id: from u | project(user_id as "
            "_in_user_id) | distinct()) | project(id)");
  EXPECT_EQ(Only("SELECT id FROM t WHERE id IN (1, 2)"), "from t | filter(unsupported invalid_expression) | project(id)");
}

TEST(ClickHouseReverseIrProducerTests, RewritesThatWouldChangeTheResultAreRefused) {
  // Each of these is either refused as a statement or keeps an unsupported
  // node: never a document that reads as another query.
  const std::vector<std::string> cases{
      "SELECT id FROM t WHERE a = 1 OR id IN (SELECT user_id FROM u)",
      "SELECT id FROM t WHERE NOT id IN (SELECT user_id FROM u)",
      "SELECT * FROM t WHERE id IN (SELECT user_id FROM u)",
      "SELECT a FROM t UNION ALL SELECT a FROM u",
      "SELECT a FROM t INTERSECT SELECT a FROM u",
      "SELECT a FROM t EXCEPT SELECT a FROM u",
      "SELECT a FROM (SELECT a FROM t)",
      "SELECT a FROM t JOIN u USING (id)",
      "SELECT a FROM t, u",
      "SELECT a FROM t JOIN (SELECT id FROM u) ON t.id = id",
      "SELECT a FROM t JOIN numbers(10) AS n ON t.id = n.number",
      "SELECT a FROM t ORDER BY a NULLS FIRST",
      "SELECT a FROM t ORDER BY a DESC NULLS LAST",
      "SELECT a FROM t ORDER BY a WITH FILL",
      "SELECT a FROM t ORDER BY a WITH FILL FROM 1 TO 10 STEP 2 INTERPOLATE (b AS b + 1)",
      "SELECT a FROM t ORDER BY a COLLATE 'en'",
      "SELECT a FROM t ORDER BY ALL",
      "SELECT a FROM t ORDER BY a LIMIT 1 WITH TIES",
      "SELECT t.a FROM t LEFT SEMI JOIN u ON t.id = u.id",
      "SELECT t.a FROM t GLOBAL ANY LEFT JOIN u ON t.id = u.id",
      "SELECT t.a FROM t PASTE JOIN u",
      "SELECT a FROM t WHERE a GLOBAL IN (SELECT b FROM u)",
      "SELECT * REPLACE (a + 1 AS a) FROM t",
      "SELECT a FROM t WHERE a IN (SELECT b FROM u ORDER BY b)",
      "SELECT a FROM t LIMIT 5, 10",
      "SELECT a FROM t LIMIT 2 BY a OFFSET 3",
      "SELECT a FROM t FINAL",
      "SELECT a FROM t SETTINGS max_threads",
      "SELECT a FROM t ARRAY JOIN a AS x, b AS y",
      "SELECT a + 1 AS b FROM t WHERE b > 2",
      "SELECT a AS b FROM t ORDER BY b + 1",
      "WITH c AS (SELECT DISTINCT a FROM u) SELECT a FROM c",
      "SELECT a FROM t JOIN (SELECT DISTINCT id FROM u) AS s ON t.id = s.id",
      // A query ordered like a window of another query: the analysis gives
      // both the same ORDER BY, and the text cannot tell which is whose.
      "WITH c AS (SELECT a, row_number() OVER (ORDER BY a) AS r FROM u) SELECT a FROM c ORDER BY a",
      // ClickHouse reads an alias wherever the select list defines it; the
      // language reads a later one as a column, cannot nest an aggregate,
      // and reads no alias inside a grouping block.
      "SELECT b + 1 AS c, a * 2 AS b FROM t",
      "SELECT count() AS n, n + 1 AS m FROM t",
      "SELECT a, sum(b) AS s, s / count() AS r FROM t GROUP BY a",
      "SELECT a + 1 AS b, b + 1 AS a FROM t",
      "SELECT a * 2 AS a FROM t PREWHERE a > 1",
      "SELECT [a] AS x FROM t ARRAY JOIN x AS y",
      // A window reads the alias too, which the language's nested step does
      // not give it; a qualified column the language writes without its
      // qualifier would read an alias of the same name; after a grouping, a
      // LIMIT BY alias is no longer the value it names.
      "SELECT toDate(ts) AS ts, row_number() OVER (PARTITION BY ts ORDER BY id) AS r FROM t",
      "SELECT a * 2 AS a, sum(a) OVER (PARTITION BY b) AS s FROM t",
      "SELECT b AS a, t.a FROM t",
      "SELECT x.b AS a, x.a AS b FROM t AS x",
      "SELECT a, max(b) AS b FROM t GROUP BY a LIMIT 1 BY b",
      // A number key means a select-list position in ClickHouse.
      "SELECT a, count() AS n FROM t GROUP BY 1",
      "SELECT a, b FROM t ORDER BY 2",
      "SELECT a FROM t LIMIT 1 BY 1",
      "INSERT INTO t VALUES (1)",
  };
  for (const std::string& sql : cases) {
    SCOPED_TRACE(sql);
    EXPECT_NE(Produce(sql)->State().Fidelity(), ReverseIrFidelity::Lossless) << Only(sql);
  }
}

TEST(ClickHouseReverseIrProducerTests, FaithfulFormsOfTheFormerLosses) {
  EXPECT_EQ(Only("SELECT DISTINCT a FROM t ORDER BY a"), "from t | project(a) | distinct() | order(a asc)");
  EXPECT_EQ(Only("SELECT count(*) FROM t"), "from t | project(function(count, [*]))");
  EXPECT_EQ(Only("SELECT count(*) AS n FROM t"), "from t | project(function(count, [*]) as n)");
  EXPECT_EQ(Only("SELECT t.a FROM db.t AS t JOIN db.u AS u ON t.id = u.id"),
            "from db.t as t | join 0 (db.u as u, binary(t.id, \"=\", u.id)) | project(t.a)");
  // An outer join runs with join_use_nulls as the SQL sets it, else with
  // ClickHouse's default: the language's outer join gives NULLs otherwise.
  EXPECT_EQ(Only("SELECT s.a FROM t LEFT JOIN (SELECT id, a FROM u) AS s ON t.id = s.id"),
            "from t | join 1 (subquery as s, binary(t.id, \"=\", s.id)) | project(s.a) | settings(join_use_nulls = 0)");
  EXPECT_EQ(Only("SELECT t.a FROM t LEFT JOIN u ON t.id = u.id SETTINGS max_threads = 2, join_use_nulls = 1"),
            "from t | join 1 (u, binary(t.id, \"=\", u.id)) | project(t.a) | settings(max_threads = 2, join_use_nulls = 1)");
  EXPECT_EQ(Only("SELECT t.a FROM t LEFT JOIN u ON t.id = u.id SETTINGS max_threads = 2"),
            "from t | join 1 (u, binary(t.id, \"=\", u.id)) | project(t.a) | settings(max_threads = 2, join_use_nulls = 0)");
  EXPECT_EQ(Only("SELECT t.a FROM t JOIN u ON t.id = u.id"), "from t | join 0 (u, binary(t.id, \"=\", u.id)) | project(t.a)");
  // HAVING reads an alias before a column of that name; its value says so
  // whatever the columns are.
  EXPECT_EQ(Only("SELECT a, count() AS n FROM t GROUP BY a HAVING n > 1"),
            "from t | group(a) | having(binary(function(count, []), \">\", 1)) | project(a, function(count, []) as n)");
  EXPECT_EQ(Only("SELECT a, sum(b) AS b FROM t GROUP BY a HAVING b > 1 AND count() > 2"),
            "from t | group(a) | having(binary(binary(function(sum, [b]), \">\", 1), \"AND\", binary(function(count, "
            "[]), \">\", 2))) | project(a, function(sum, [b]) as b)");
  EXPECT_EQ(Only("SELECT toDate(ts) AS ts, id FROM t ORDER BY id LIMIT 1 BY ts"),
            "from t | order(id asc) | project(function(toDate, [ts]) as ts, id) | limitBy(1, function(toDate, [ts]))");
  // A select item may read the alias of an earlier item computed row by
  // row: the language reads it there too.
  EXPECT_EQ(Only("SELECT 1 AS a, a + 1 AS b, b * 2 FROM t"),
            "from t | project(1 as a, binary(a, \"+\", 1) as b, binary(b, \"*\", 2))");
  EXPECT_EQ(Only("SELECT a * 2 AS a, a + 1 AS b FROM t"),
            "from t | project(binary(a, \"*\", 2) as a, binary(a, \"+\", 1) as b)");
  // A window's own ORDER BY orders no rows of the query.
  EXPECT_EQ(Only("SELECT a, row_number() OVER (PARTITION BY a ORDER BY b DESC) AS r FROM t"),
            "from t | project(a, window(function(row_number, []), [a], [b desc]) as r)");
  EXPECT_EQ(Only("SELECT a, row_number() OVER (ORDER BY b) AS r FROM t ORDER BY a"),
            "from t | order(a asc) | project(a, window(function(row_number, []), [], [b asc]) as r)");
  const std::string ranked = "WITH c AS (SELECT a, row_number() OVER (ORDER BY b) AS r FROM u) SELECT a FROM c WHERE r = 1";
  EXPECT_EQ(Only(ranked), "from c | filter(binary(r, \"=\", 1)) | project(a)");
  EXPECT_EQ(Produce(ranked)->State().Fidelity(), ReverseIrFidelity::Lossless);
  // A comment is white space, also inside a condition and between clauses.
  EXPECT_EQ(Only("SELECT a -- the key\nFROM t -- note\nWHERE a > 1 -- one\n  AND b < 2 /* two */ ORDER BY a"),
            "from t | filter(binary(binary(a, \">\", 1), \"AND\", binary(b, \"<\", 2))) | order(a asc) | project(a)");
  EXPECT_EQ(Only("SELECT a AS k, count() FROM t GROUP BY k"),
            "from t | group(a) | project(a as k, function(count, []))");
  EXPECT_EQ(Only("SELECT (a OR b) AND c AS x FROM t"), "from t | project(binary((binary(a, \"OR\", b)), \"AND\", c) as x)");
}

TEST(ClickHouseReverseIrProducerTests, RefusalsAreUnsupportedStatementsWithAnErrorDiagnostic) {
  const ReverseIrDocumentPtr document = Produce("SELECT a FROM t UNION ALL SELECT a FROM u");
  ASSERT_EQ(document->Statements().size(), 1u);
  EXPECT_TRUE(document->Statements()[0]->Is<ReverseIrUnsupportedStatement>());
  ASSERT_EQ(document->Diagnostics().size(), 1u);
  const BackendDiagnostic& diagnostic = document->Diagnostics()[0];
  EXPECT_EQ(diagnostic.Code(), "VELKOR_REVERSE_IR_UNSUPPORTED_STATEMENT");
  EXPECT_EQ(diagnostic.Severity(), BackendDiagnosticSeverity::Error);
  EXPECT_EQ(diagnostic.Message(),
            "ClickHouse statement 'select_statement' cannot be reversed faithfully: UNION, INTERSECT or EXCEPT.");
  EXPECT_EQ(document->State().Code(), "VELKOR_REVERSE_IR_DOCUMENT_DIAGNOSTICS");

  const ReverseIrDocumentPtr insert = Produce("INSERT INTO t VALUES (1)");
  ASSERT_EQ(insert->Diagnostics().size(), 1u);
  EXPECT_EQ(insert->Diagnostics()[0].Message(),
            "ClickHouse statement metadata '" +
                insert->Statements()[0]->As<ReverseIrUnsupportedStatement>()->StatementKind() +
                "' has no structured reverse IR mapping.");
}

TEST(ClickHouseReverseIrProducerTests, EachStatementGetsOnlyItsOwnClauses) {
  const ReverseIrDocumentPtr document = Produce("SELECT a FROM t SETTINGS max_threads = 4;\nSELECT b FROM u SAMPLE 0.5");
  ASSERT_EQ(document->Statements().size(), 2u);
  EXPECT_EQ(QueryText(*document->Statements()[0]->As<ReverseIrQueryStatement>()->Query()),
            "from t | project(a) | settings(max_threads = 4)");
  EXPECT_EQ(QueryText(*document->Statements()[1]->As<ReverseIrQueryStatement>()->Query()),
            "from u | sample(0.5) | project(b)");
  EXPECT_EQ(document->State(), ReverseIrNodeState::Lossless());
}

TEST(ClickHouseReverseIrProducerTests, EmptyAndOddTexts) {
  for (const std::string sql : {"", "  ;  ", "-- only a comment", "SELECT \xff FROM t", "SELECT a FROM t SETTINGS",
                                "SELECT 'unclosed FROM t", "SELECT a FROM t ARRAY JOIN"}) {
    SCOPED_TRACE(sql);
    const ReverseIrDocumentPtr document = Produce(sql);
    if (document->Statements().empty()) {
      EXPECT_TRUE(document->Span().IsEmpty());
    }
  }
  EXPECT_TRUE(Produce("")->Statements().empty());
  EXPECT_EQ(Produce("")->State(), ReverseIrNodeState::Lossless());
}

TEST(ClickHouseReverseIrProducerTests, ViewsAndStars) {
  EXPECT_EQ(Only("CREATE VIEW s.v AS SELECT t.* FROM t"), "view s.v: from t | project(t.*)");
  EXPECT_EQ(Only("SELECT * FROM t"), "from t | project(*)");
}

TEST(ClickHouseReverseIrProducerTests, DeepAndLongInputEndsInAResultOrADiagnostic) {
  // Thousands of nested parentheses, nested subqueries and a megabyte-long
  // statement: never a crash, and about linear in the input.
  // On a 1 MiB stack: the depth of the input must not become call depth.
  testing::RunOnSmallStack([] {
    std::string parentheses = "SELECT " + std::string(5000, '(') + "1" + std::string(5000, ')') + " FROM t";
    EXPECT_NE(Produce(parentheses)->State().Fidelity(), ReverseIrFidelity::Lossless);
    std::string subqueries = "SELECT a FROM t WHERE a IN ";
    for (int i = 0; i < 3000; ++i) subqueries += "(SELECT a FROM t WHERE a IN ";
    subqueries += "(1)" + std::string(3000, ')') + ")";
    EXPECT_NE(Produce(subqueries)->State().Fidelity(), ReverseIrFidelity::Lossless);
    std::string joins = "SELECT a FROM t";
    for (int i = 0; i < 300; ++i) joins += " JOIN (SELECT a FROM t";
    for (int i = 0; i < 300; ++i) joins += ") AS s" + std::to_string(i) + " ON 1 = 1";
    EXPECT_NE(Produce(joins)->State().Fidelity(), ReverseIrFidelity::Lossless);
  });

  const auto timeOf = [](const std::string& sql) {
    const auto start = std::chrono::steady_clock::now();
    const ReverseIrDocumentPtr document = Produce(sql);
    EXPECT_EQ(document->Statements().size(), 1u);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  const auto statementOf = [](int terms) {
    std::string sql = "SELECT a FROM t WHERE a = 0";
    for (int i = 0; i < terms; ++i) sql += " OR a = " + std::to_string(i);
    return sql + " SETTINGS max_threads = 1";
  };
  const std::string small = statementOf(8000);
  const std::string large = statementOf(80000);  // about a megabyte
  ASSERT_GT(large.size(), 1000000u);
  const double smallTime = std::max(timeOf(small), 1e-3);
  const double largeTime = timeOf(large);
  // Ten times the text: a linear producer takes about ten times as long, a
  // quadratic one a hundred times. The bound leaves room for noisy machines.
  EXPECT_LT(largeTime, smallTime * 40);
}

}  // namespace
}  // namespace velkor

namespace velkor {
namespace {

TEST(ClickHouseReverseIrProducerTests, SubqueryNestingIsCountedOnTheText) {
  EXPECT_EQ(ClickHouseReverseIrProducer::SubqueryNesting("SELECT (1 + (2)) FROM t"), 0);
  EXPECT_EQ(ClickHouseReverseIrProducer::SubqueryNesting("SELECT a FROM t WHERE a IN ( select b FROM (WITH 1 AS x SELECT x))"), 2);
  EXPECT_EQ(ClickHouseReverseIrProducer::SubqueryNesting("SELECT '(SELECT' FROM t -- (SELECT\n"), 0);
  std::string deep = "SELECT a FROM t WHERE a IN ";
  for (int i = 0; i < 40; ++i) deep += "(SELECT a FROM t WHERE a IN ";
  deep += "(1)" + std::string(40, ')') + ")";
  const ReverseIrDocumentPtr document = ClickHouseReverseIrProducer().Produce(deep + ";\nSELECT 1");
  ASSERT_EQ(document->Statements().size(), 2u);
  EXPECT_TRUE(document->Statements()[0]->Is<ReverseIrUnsupportedStatement>());
  ASSERT_EQ(document->Diagnostics().size(), 2u);
  EXPECT_EQ(document->Diagnostics()[0].Message(),
            "ClickHouse statement cannot be reversed faithfully: queries nested deeper than 32 levels.");
  EXPECT_EQ(document->Diagnostics()[1].Span().Start.Line, 2);
}

}  // namespace
}  // namespace velkor
