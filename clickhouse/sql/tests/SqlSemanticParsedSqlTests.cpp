// The semantic check and the inspection of real SQL text through the SQL
// grammar: the paths callers take, from text to diagnostics and payload.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "clickhouse/sql/ClickHouseJsonContext.h"
#include "clickhouse/sql/ClickHouseSqlInspector.h"
#include "clickhouse/sql/ClickHouseSqlInspectorInternals.h"
#include "clickhouse/sql/ClickHouseSqlSemanticChecker.h"
#include "clickhouse/sql/tests/SqlSemanticFixtures.h"

namespace velkor {
namespace {

using sqlfixtures::Messages;

using Json = nlohmann::ordered_json;

// The temporary catalog pointer lives until the end of the return statement, long enough for the
// check to run.
ClickHouseSqlSemanticCheckResult Check(const std::string& sql) {
  return ClickHouseSqlSemanticChecker::Check(sql, *sqlfixtures::ShopCatalog(), ClickHouseVersion::Default());
}

// The flag from Ok() is handed out separately from the JSON, so a test can compare it with the
// payload's own status. Pass null to ignore it.
Json Inspect(const std::string& sql, bool* ok = nullptr) {
  const auto result = ClickHouseSqlInspector::Inspect(sql, sqlfixtures::ShopCatalog(), ClickHouseVersion::Default());
  if (ok) *ok = result.Ok();
  return ClickHouseJsonContext::ToJson(result.Payload());
}

TEST(SqlSemanticParsedSqlTests, TwoUnknownAliasesReportedInOrderOverTheStatement) {
  const std::string sql =
      "SELECT 1;\nSELECT a.x, b.y FROM shop.orders JOIN shop.customers ON orders.customer_id = customers.id";
  const auto result = Check(sql);
  // The messages follow the select list, a before b. The ON clause adds none, because orders and
  // customers can be used as qualifiers without an alias.
  EXPECT_EQ(Messages(result), (std::vector<std::string>{
                                  "VELKOR_CLICKHOUSE_UNKNOWN_SOURCE: Unknown SQL source or alias 'a'.",
                                  "VELKOR_CLICKHOUSE_UNKNOWN_SOURCE: Unknown SQL source or alias 'b'."}));
  // The size is asserted first because the next line indexes the second statement.
  ASSERT_EQ(result.Parse().Statements().size(), 2u);
  const SourceSpan statement = result.Parse().Statements()[1].Span();
  EXPECT_EQ(statement.Start.Line, 2);
  // The text has no closing semicolon, so the exclusive end offset of the last statement equals
  // the length of the text.
  EXPECT_EQ(statement.End.Offset, static_cast<std::int32_t>(sql.size()));
  // Both diagnostics carry the span of the whole statement, not the position of the alias.
  for (const auto& d : result.Diagnostics()) EXPECT_EQ(d.Span(), statement);
}

TEST(SqlSemanticParsedSqlTests, CheckedTexts) {
  // The whole message list is compared, so an extra diagnostic fails a case as much as a missing
  // one. Over one table, x.nope is reported by its column 'nope', whereas the join in the previous
  // test reports the unknown qualifier. An unknown table gives two messages, first the source and
  // then the column that could not be found in it.
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"SELECT x.nope FROM shop.orders", {"VELKOR_CLICKHOUSE_UNKNOWN_COLUMN: Unknown SQL column 'nope'."}},
      {"SELECT id, amount FROM shop.orders WHERE amount > 10 ORDER BY id", {}},
      {"SELECT o.id FROM shop.orders AS o WHERE o.ghost = 1",
       {"VELKOR_CLICKHOUSE_UNKNOWN_COLUMN: Unknown SQL column 'ghost'."}},
      {"SELECT id FROM shop.ghost", {"VELKOR_CLICKHOUSE_UNKNOWN_SOURCE: Unknown SQL source 'shop.ghost'.",
                                     "VELKOR_CLICKHOUSE_UNKNOWN_COLUMN: Unknown SQL column 'id'."}},
      {"WITH c AS (SELECT amount FROM shop.orders) SELECT c.amount FROM c", {}},
      // Every WITH list around a body holds it; the body is checked (and its
      // problems reported) once, in the innermost list.
      {"WITH a AS (WITH b AS (SELECT ghost FROM shop.orders) SELECT * FROM b) SELECT * FROM a",
       {"VELKOR_CLICKHOUSE_UNKNOWN_COLUMN: Unknown SQL column 'ghost'."}},
      // ... and in the scope of the first list that meets it: a later common
      // table expression of the same name, in another subquery, does not
      // stand in for the one the body reads (the outer a has id).
      {"WITH a AS (SELECT id FROM shop.orders) SELECT * FROM (WITH b AS (SELECT id FROM a) SELECT id FROM b) AS s1 "
       "JOIN (WITH a AS (SELECT name FROM shop.customers) SELECT name FROM a) AS s2 ON 1 = 1",
       {}},
      {"SELECT s.total FROM shop.orders AS o JOIN (SELECT amount AS total FROM shop.orders) AS s ON s.total = o.amount", {}},
      {"SELECT no_such_fn(id) FROM shop.orders", {"VELKOR_UNKNOWN_ROUTINE: Unknown SQL routine 'no_such_fn'."}},
      // Statements other than queries are not checked.
      {"INSERT INTO shop.ghost VALUES (1)", {}},
  };
  for (const auto& [sql, expected] : cases) EXPECT_EQ(Messages(Check(sql)), expected) << sql;
}

// ClickHouse forms the check once took for unknown columns or routines,
// against a catalog with Nested (listed flattened, as ClickHouse lists it),
// JSON, Map and named Tuple columns.
TEST(SqlSemanticParsedSqlTests, ClickHouseFormsThatReadKnownColumns) {
  // The catalog has no column called n; the entries n.names and n.values contain the dot
  // themselves. The json delimiter is needed again because types such as Array(String) end in a
  // parenthesis followed by a quote.
  const ClickHouseCatalogPtr catalog = ClickHouseCatalog::FromJson(R"json({"shop": {"tables": {
      "orders": [{"name": "id", "type": "UInt64"}, {"name": "status", "type": "String"},
                 {"name": "created", "type": "DateTime"}],
      "events": [{"name": "id", "type": "UInt64"}, {"name": "payload", "type": "JSON"},
                 {"name": "n.names", "type": "Array(String)"}, {"name": "n.values", "type": "Array(UInt32)"},
                 {"name": "attrs", "type": "Map(String, String)"},
                 {"name": "pos", "type": "Tuple(x Float64, y Float64)"}]}}})json");
  // Only the messages are returned, so the comparison below covers code and text but not spans.
  const auto check = [&catalog](const std::string& sql) {
    return Messages(ClickHouseSqlSemanticChecker::Check(sql, *catalog, ClickHouseVersion::Default()));
  };
  // Expects exactly one diagnostic, with the bare column name and no qualifier.
  const auto unknownColumn = [](const char* name) {
    return std::vector<std::string>{std::string("VELKOR_CLICKHOUSE_UNKNOWN_COLUMN: Unknown SQL column '") + name +
                                    "'."};
  };
  // Rejected cases stand beside accepted ones to mark where the tolerance ends. A UInt64 has no
  // sub-columns, so id.x reports x, and n.nope reports nope although n has other members.
  // numbers(3) has a fixed set of columns and refuses nope, while s.x passes because the subquery
  // renames number. Letter case is judged per function: COUNT() is accepted, MULTIMATCHANY is not.
  const struct {
    const char* Sql;
    std::vector<std::string> Expected;
  } cases[] = {
      // A union's columns are its first operand's; every operand is checked.
      {"SELECT a FROM (SELECT 1 AS a UNION ALL SELECT 2)", {}},
      {"SELECT b FROM (SELECT 1 AS a UNION ALL SELECT 2 AS b)", unknownColumn("b")},
      {"SELECT id FROM shop.orders UNION ALL SELECT nope FROM shop.events", unknownColumn("nope")},
      // Columns of a subquery joined by USING.
      {"SELECT a, c FROM (SELECT 1 AS a, 2 AS b) AS x JOIN (SELECT 1 AS a, 3 AS c) AS y USING a", {}},
      {"SELECT y.c FROM (SELECT 1 AS a) AS x LEFT JOIN (SELECT 1 AS a, 3 AS c) AS y USING (a)", {}},
      // Nested, JSON, Map and Tuple sub-columns, qualified or not.
      {"SELECT n.names, e.n.values FROM shop.events AS e WHERE has(n.names, 'a') ORDER BY n.values", {}},
      {"SELECT payload.a.b, payload.a.:Int64, payload.^c, payload.arr[].x FROM shop.events WHERE payload.d.e = 1", {}},
      {"SELECT pos.x, attrs.keys FROM shop.events", {}},
      {"SELECT n.nope FROM shop.events", unknownColumn("nope")},
      {"SELECT id.x FROM shop.events", unknownColumn("x")},
      // A table function whose rows its arguments shape has any column.
      {"SELECT a, g.b FROM generateRandom('a UInt8, b String') AS g WHERE g.a > 1", {}},
      {"SELECT a FROM url('http://h/x.csv', 'CSV', 'a UInt8')", {}},
      {"SELECT nope FROM numbers(3)", unknownColumn("nope")},
      {"SELECT s.x FROM (SELECT number AS x FROM numbers(3)) AS s", {}},
      // NaN and infinities are numbers; a table after IN is no column.
      {"SELECT nan, -inf, isNaN(nan) FROM shop.orders", {}},
      {"SELECT id FROM shop.orders WHERE id IN shop.events", {}},
      // Functions ClickHouse has, in the letter case it takes them.
      {"SELECT multiMatchAny(status, ['a']), isConstant(1), COUNT() FROM shop.orders", {}},
      {"SELECT MULTIMATCHANY(status, ['a']) FROM shop.orders",
       {"VELKOR_UNKNOWN_ROUTINE: Unknown SQL routine 'MULTIMATCHANY'."}},
  };
  for (const auto& c : cases) EXPECT_EQ(check(c.Sql), c.Expected) << c.Sql;
}

TEST(SqlSemanticParsedSqlTests, SyntaxOrFeatureErrorsStopTheSemanticCheck) {
  // ghost would be an unknown column, but the unclosed parenthesis has to end the work before
  // columns are looked up.
  const auto broken = Check("SELECT ghost FROM shop.orders WHERE (");
  // Without this assertion the loop below would pass on an empty list.
  ASSERT_FALSE(broken.Diagnostics().empty());
  for (const auto& d : broken.Diagnostics()) EXPECT_EQ(d.Code(), "VELKOR_PARSE_ERROR") << d.Message();
  // The statement that is refused comes second, yet the ghost column of the SELECT before it must
  // go unreported as well.
  const auto gated = Check("SELECT ghost FROM shop.orders;\nUPDATE shop.orders SET amount = 1 RETURNING WITH (OLD AS o, NEW AS n) n.ghost AS g");
  ASSERT_FALSE(gated.Diagnostics().empty());
  EXPECT_EQ(gated.Diagnostics()[0].Code(), "VELKOR_CLICKHOUSE_UNSUPPORTED_FEATURE");
  for (const auto& d : gated.Diagnostics()) EXPECT_NE(d.Code(), "VELKOR_CLICKHOUSE_UNKNOWN_COLUMN") << d.Message();
}

TEST(SqlInspectParsedSqlTests, RowShapeOfAggregates) {
  // Starts as the opposite of the expected value, so the check below fails if Inspect() leaves it
  // untouched.
  bool ok = false;
  const Json payload = Inspect("SELECT count(), avg(amount) FROM shop.orders", &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(payload["status"], "ok");
  const Json& columns = payload["statements"][0]["rowShape"]["columns"];
  ASSERT_EQ(columns.size(), 2u);
  // count() has no column to take a type from and is described as INT64.
  EXPECT_EQ(columns[0]["typeName"], "INT64");
  // A call without an alias is named after the column in its first argument, so avg(amount)
  // becomes amount. Its type is NUMERIC, from the Decimal(10, 2) column.
  EXPECT_EQ(columns[1]["name"], "amount");
  EXPECT_EQ(columns[1]["typeName"], "NUMERIC");
  EXPECT_EQ(payload["statements"][0]["expressionTypes"][0]["expression"], "count()");
}

TEST(SqlInspectParsedSqlTests, WorkedExample) {
  // A catalog of its own keeps the example complete: the text, the schema and the full payload can
  // be read in one place.
  const auto catalog = ClickHouseCatalog::FromJson(R"({"": {"tables": {"events": [{"name": "id", "type": "UInt64"}]}}})");
  const auto result = ClickHouseSqlInspector::Inspect("SELECT id FROM events", catalog, ClickHouseVersion::Default());
  // Both sides are compared as dumped text, and the ordered JSON type keeps keys in insertion
  // order, so the order of the fields is part of the expectation. Parsing the literal first
  // removes its line breaks and indentation. The hash is written out, whereas
  // StatementsHashesAndFailures computes it with Fnv1a64Hex, so this test notices a change in the
  // function itself.
  EXPECT_EQ(ClickHouseJsonContext::ToJson(result.Payload()).dump(), Json::parse(R"json({
    "schemaVersion": "velkor.sql.inspect.v1", "status": "ok", "diagnostics": [],
    "statements": [{"statementIndex": 0, "inputSqlHash": "ade49b231285bcbb", "renderedSql": "SELECT id FROM events",
      "resultKind": "result_set",
      "rowShape": {"columns": [{"name": "id", "typeName": "UINT64", "displayTypeName": "UINT64"}]},
      "expressionTypes": [{"expression": "id", "name": "id", "typeName": "UINT64", "displayTypeName": "UINT64"}],
      "diagnostics": []}]})json").dump());
}

TEST(SqlInspectParsedSqlTests, UnsupportedStatementBesideASelect) {
  // Starts as true so that the expected false must come from Inspect().
  bool ok = true;
  // The unknown aliases of the SELECT would be semantic errors: a text that
  // is not all queries is inspected without the semantic check.
  const Json payload = Inspect("SELECT a.x, b.y FROM shop.orders; DELETE FROM shop.orders WHERE id = 1", &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(payload["status"], "error");
  // Exactly one diagnostic: the DELETE's. Messages about the aliases a and b would raise the
  // count.
  ASSERT_EQ(payload["diagnostics"].size(), 1u);
  const Json& diagnostic = payload["diagnostics"][0];
  EXPECT_EQ(diagnostic["code"], "sql_parse_error");
  // Statement indexes count from 0, so 1 is the DELETE.
  EXPECT_EQ(diagnostic["statementIndex"], 1);
  EXPECT_EQ(diagnostic["precision"], "unknown");
  ASSERT_EQ(payload["statements"].size(), 2u);
  // The SELECT keeps its result kind although the payload as a whole has failed; the unsupported
  // statement is listed too, with an empty text, so indexes still match the input.
  EXPECT_EQ(payload["statements"][0]["resultKind"], "result_set");
  EXPECT_EQ(payload["statements"][1]["resultKind"], "unknown");
  EXPECT_EQ(payload["statements"][1]["renderedSql"], "");
  // The diagnostic appears twice in the payload, at the top level and inside its statement, with
  // the same content.
  EXPECT_EQ(payload["statements"][1]["diagnostics"], Json::array({diagnostic}));
}

TEST(SqlInspectParsedSqlTests, StatementsHashesAndFailures) {
  // The closing semicolon must not produce a third, empty statement.
  const Json two = Inspect("  SELECT id FROM shop.orders ;\n SELECT 1 AS one;");
  ASSERT_EQ(two["statements"].size(), 2u);
  EXPECT_EQ(two["statements"][1]["statementIndex"], 1);
  // Blanks around the statement and its semicolon are not part of the rendered text, and the hash
  // below is taken over that trimmed text.
  EXPECT_EQ(two["statements"][0]["renderedSql"], "SELECT id FROM shop.orders");
  EXPECT_EQ(two["statements"][0]["inputSqlHash"], ClickHouseSqlInspectorInternals::Fnv1a64Hex("SELECT id FROM shop.orders"));
  EXPECT_EQ(two["statements"][1]["rowShape"]["columns"][0]["name"], "one");

  // Text without any statement is a success with an empty list, not a parse error.
  for (const char* blank : {"", "  \n "}) {
    bool ok = false;
    const Json none = Inspect(blank, &ok);
    EXPECT_TRUE(ok) << blank;
    EXPECT_EQ(none["statements"], Json::array()) << blank;
  }

  // Unlike DELETE, an INSERT is a supported statement with a result kind of its own.
  const Json insert = Inspect("INSERT INTO shop.orders (id) VALUES (1)");
  EXPECT_EQ(insert["status"], "ok");
  EXPECT_EQ(insert["statements"][0]["resultKind"], "insert");

  const Json semantic = Inspect("SELECT ghost FROM shop.orders");
  EXPECT_EQ(semantic["status"], "error");
  EXPECT_EQ(semantic["diagnostics"][0]["phase"], "semantic");
  // The range covers the whole statement, which is 29 characters long, not just the word ghost.
  EXPECT_EQ(semantic["diagnostics"][0]["range"]["endOffset"], 29);
  // A semantic error leaves the statement's kind known, because the text did parse. The syntax
  // error below turns the kind into unknown.
  EXPECT_EQ(semantic["statements"][0]["resultKind"], "result_set");

  // The first statement is valid by itself, yet the loop expects whatever statements are listed to
  // be unknown and without rendered text.
  const Json broken = Inspect("SELECT 1;\n\n  SELECT FROM WHERE (;");
  EXPECT_EQ(broken["status"], "error");
  for (const auto& statement : broken["statements"]) {
    EXPECT_EQ(statement["resultKind"], "unknown");
    EXPECT_EQ(statement["renderedSql"], "");
  }
  ASSERT_FALSE(broken["diagnostics"].empty());
  EXPECT_EQ(broken["diagnostics"][0]["phase"], "parse");
  EXPECT_EQ(broken["diagnostics"][0]["statementIndex"], 0);
  // A syntax error has a known position, so the precision is exact; the unsupported DELETE above
  // had unknown.
  EXPECT_EQ(broken["diagnostics"][0]["precision"], "exact");
}

}  // namespace
}  // namespace velkor
