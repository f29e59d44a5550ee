// SQL inspection on exact statement facts: projection types, result kinds
// and the exact JSON of the payload.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "clickhouse/sql/ClickHouseJsonContext.h"
#include "clickhouse/sql/ClickHouseSqlInspector.h"
#include "clickhouse/sql/ClickHouseSqlInspectorInternals.h"
#include "clickhouse/sql/tests/SqlSemanticFixtures.h"

namespace velkor {
namespace {

using namespace sqlfixtures;
using Inspector = ClickHouseSqlInspectorInternals;
using Json = nlohmann::ordered_json;

// (name, type name) of every output column, and the expression type names.
std::vector<std::pair<std::string, std::string>> Shape(const Select& select,
                                                       const ClickHouseCatalogPtr& catalog = ShopCatalog()) {
  // Both the projection and its expression types are read from this one inspection, so the catalog
  // passed in decides all the names and types returned.
  const ClickHouseSqlInspectionCatalog inspection(catalog);
  const auto statement = Statement("select_statement", select.Build());
  const auto projection = Inspector::InspectProjectionMetadata(statement, inspection);
  std::vector<std::pair<std::string, std::string>> shape;
  for (const auto& column : projection.Columns())
    shape.emplace_back(column.Name(), Inspector::ClickHouseInterfaceTypeName(column.Type().Metadata().DisplayName()));
  // Every non-star column has its expression type with the same name.
  std::size_t typed = 0;
  // One expression type can match several columns. For a star followed by id over customers, the
  // shape holds id twice and there is one expression type, so typed becomes 2. That is why the
  // check below asks for at least as many matches as types and not for equality.
  for (const auto& type : projection.ExpressionTypes()) {
    EXPECT_EQ(type.TypeName(), type.DisplayTypeName());
    for (const auto& [name, typeName] : shape)
      if (name == type.Name() && typeName == type.TypeName()) ++typed;
  }
  EXPECT_GE(typed, projection.ExpressionTypes().size());
  return shape;
}

using ShapeList = std::vector<std::pair<std::string, std::string>>;

TEST(SqlInspectTests, ProjectionTypes) {
  // count() has no argument column, so its reference is nullopt, while avg(amount) names the
  // column it reads. The last argument is the output name, which is what the expected shapes show:
  // avg(amount) comes out as "amount".
  SqlDialectSelectProjection count = Invoke("count()", Call({"count"}), std::nullopt, "count");
  SqlDialectSelectProjection avg = Invoke("avg(amount)", Call({"avg"}, {"amount"}), Ref({"amount"}), "amount");
  EXPECT_EQ(Shape(Select({count, avg}).From({"shop", "orders"})), (ShapeList{{"count", "INT64"}, {"amount", "NUMERIC"}}));
  EXPECT_EQ(Shape(Select({Invoke("lower(name)", Call({"lower"}, {"name"}), Ref({"name"}), "name")}).From({"shop", "customers"})),
            (ShapeList{{"name", "STRING"}}));
  // Both calls read the same NUMERIC(10, 2) column. sum gives a plain NUMERIC without precision
  // and scale, while max returns one of the stored values and keeps the column's full type.
  EXPECT_EQ(Shape(Select({Invoke("sum(amount)", Call({"sum"}, {"amount"}), Ref({"amount"}), "total"),
                          Invoke("max(amount)", Call({"max"}, {"amount"}), Ref({"amount"}), "top")})
                      .From({"shop", "orders"})),
            (ShapeList{{"total", "NUMERIC"}, {"top", "NUMERIC(10, 2)"}}));
  // A star gives the base table's columns in catalog order, no expression type.
  EXPECT_EQ(Shape(Select({Star(), Col({"id"})}).From({"shop", "customers"})),
            (ShapeList{{"id", "STRING"}, {"name", "STRING"}, {"id", "STRING"}}));
  // A star over a table the catalog does not know expands to no columns at all. It does not become
  // an UNKNOWN column, as the unresolved name "ghost" does further down.
  EXPECT_EQ(Shape(Select({Star()}).From({"shop", "missing"})), ShapeList{});
  // A plain column is typed from the statement's own table even when an
  // earlier table of the catalog has a column of that name.
  EXPECT_EQ(Shape(Select({Col({"id"}), Named(Col({"id"}), "key")}).From({"shop", "customers"})),
            (ShapeList{{"id", "STRING"}, {"key", "STRING"}}));
  // Without a base table the catalog-wide index answers (the first table wins).
  EXPECT_EQ(Shape(Select({Col({"id"}), Col({"ghost"})})), (ShapeList{{"id", "UINT64"}, {"ghost", "UNKNOWN"}}));
}

TEST(SqlInspectTests, ProjectionTypesOfSpecialSources) {
  // "value" over ROWS FROM generate_series is an integer.
  Select rows({Col({"value"}), Col({"ordinality"})});
  // The source is set on the metadata directly and there is no From, so both column types come
  // from the function source and not from a catalog table.
  rows.Metadata.RowsFrom = SqlDialectRowsFromSource{Call({"generate_series"}, {"1", "3"}), true, std::nullopt};
  EXPECT_EQ(Shape(rows), (ShapeList{{"value", "INT32"}, {"ordinality", "INT64"}}));
  // JSON_TABLE columns take their declared type; "->>" gives text.
  Select json({Col({"city"}), Named(Col({"payload"}), "p")});
  json.Metadata.JsonTable = SqlDialectJsonTableSource{"payload", "'$'", "city", "varchar(20)", "'$.city'"};
  // This list replaces the one given to the constructor. The lambda is called on the spot to set
  // the accessor flag on its projection before the list is made, and that flag is what turns
  // payload into STRING under the name "p".
  json.Metadata.SelectProjections = ImmutableList(std::vector<SqlDialectSelectProjection>{
      Col({"city"}), [] {
        auto p = Named(Col({"payload"}), "p");
        p.HasTextJsonAccessor = true;
        return p;
      }()});
  EXPECT_EQ(Shape(json.From({"events"})), (ShapeList{{"city", "STRING"}, {"p", "STRING"}}));
  // A LATERAL alias answers for its own columns only, even when the base
  // table has a column of that name.
  const auto lateral = Select({Named(Col({"amount"}), "spent")}).From({"shop", "orders"});
  EXPECT_EQ(Shape(Select({Col({"l", "spent"}), Named(Col({"l", "id"}), "k")})
                      .From({"shop", "orders"})
                      .Lateral({{lateral.Build(), "l", "TRUE"}})),
            (ShapeList{{"spent", "NUMERIC(10, 2)"}, {"k", "UNKNOWN"}}));
}

TEST(SqlInspectTests, StatementKindsAndTheirExactJson) {
  const auto catalog = ShopCatalog();
  const ClickHouseSqlInspectionCatalog inspection(catalog);
  const auto select = Select({Col({"id"})}).From({"events"}).Build();
  // A null json marks the case that is checked by hand in the loop, because its raw text has white
  // space around it. The other cases give the whole expected object, with __HASH__ where the hash
  // of the raw text belongs.
  struct Case {
    SqlDialectParsedStatement statement;
    const char* json;
  };
  const Case cases[] = {
      {Statement("select_statement", select, "SELECT id FROM events"), R"json({
        "statementIndex": 2, "inputSqlHash": "ade49b231285bcbb", "renderedSql": "SELECT id FROM events",
        "resultKind": "result_set",
        "rowShape": {"columns": [{"name": "id", "typeName": "UINT64", "displayTypeName": "UINT64"}]},
        "expressionTypes": [{"expression": "id", "name": "id", "typeName": "UINT64", "displayTypeName": "UINT64"}],
        "diagnostics": []})json"},
      {Statement("with_statement", select, "  WITH 1 AS a SELECT id FROM events "), nullptr},
      {Statement("insert_statement", SqlDialectStatementMetadata::Empty(), "INSERT INTO events VALUES (1, 'a')"), R"json({
        "statementIndex": 2, "inputSqlHash": "__HASH__", "renderedSql": "INSERT INTO events VALUES (1, 'a')",
        "resultKind": "insert", "rowShape": {"columns": []}, "expressionTypes": [], "diagnostics": []})json"},
      {Statement("delete_statement", SqlDialectStatementMetadata::Empty(), "DELETE FROM events"), R"json({
        "statementIndex": 2, "inputSqlHash": "__HASH__", "renderedSql": "", "resultKind": "unknown",
        "rowShape": {"columns": []}, "expressionTypes": [],
        "diagnostics": [{"code": "sql_parse_error", "phase": "parse", "severity": "error",
          "message": "inspect-sql currently supports ClickHouse SELECT statements in the native prototype.",
          "sourceId": "<sql>",
          "range": {"startOffset": 0, "endOffset": 0, "start": {"line": 0, "character": 0}, "end": {"line": 0, "character": 0}},
          "subject": {"kind": "sql", "text": ""}, "precision": "unknown", "statementIndex": 2}]})json"},
  };
  for (const Case& c : cases) {
    // The index 2 is passed for every case and is not the position in the array. It has to come
    // back in the statement, and in the delete case also in the diagnostic.
    const auto [statement, diagnostics] = Inspector::InspectSingleStatement(c.statement, 2, inspection);
    // Json is the ordered variant, which keeps keys in insertion order. The plain nlohmann::json
    // sorts its keys, so a changed key order would go unnoticed in the dump comparison below.
    const Json written = ClickHouseJsonContext::ToJson(statement);
    if (c.json == nullptr) {
      EXPECT_EQ(written["resultKind"], "result_set");
      // Rendered text and hash both use the trimmed statement: the two leading spaces and the
      // trailing one are gone, and the hash is the one of the trimmed text.
      EXPECT_EQ(written["renderedSql"], "WITH 1 AS a SELECT id FROM events");
      EXPECT_EQ(written["inputSqlHash"], Inspector::Fnv1a64Hex("WITH 1 AS a SELECT id FROM events"));
      continue;
    }
    std::string expected = c.json;
    const std::string hash = Inspector::Fnv1a64Hex(c.statement.RawText());
    // The 8 is the length of "__HASH__". The first case has no such mark: its hash is written out,
    // so at least one expected value does not depend on the function that produces it.
    if (const auto at = expected.find("__HASH__"); at != std::string::npos) expected.replace(at, 8, hash);
    EXPECT_EQ(written, Json::parse(expected)) << c.statement.NodeKind();
    // The key order is part of the format.
    EXPECT_EQ(written.dump(), Json::parse(expected).dump()) << c.statement.NodeKind();
    // The diagnostics returned beside the statement must match those inside it in number: one for
    // the delete, none for the other cases compared here.
    EXPECT_EQ(diagnostics.size(), written["diagnostics"].size());
  }
}

TEST(SqlInspectTests, NativeClauseShortcutGivesSelectStatements) {
  const auto lossless = [](std::string_view) { return true; };
  // White space around a piece is trimmed and the empty piece between the last two semicolons is
  // dropped, so exactly two statements with indexes 0 and 1 remain. "SELECT 1" has no native
  // clause itself but goes along, because the ARRAY JOIN in the first statement is enough for the
  // whole text.
  const auto result = ClickHouseSqlInspector::Inspect(" SELECT a FROM t ARRAY JOIN a ;\nSELECT 1;;", ShopCatalog(),
                                                      ClickHouseVersion::Default(), lossless);
  EXPECT_TRUE(result.Ok());
  // The shortcut gives the kind "select" and no columns, even though a catalog is passed. The
  // parse road gives "result_set" with a row shape, so the kind tells which road a statement took.
  // The raw string is closed and reopened around each hash to insert it.
  EXPECT_EQ(ClickHouseJsonContext::ToJson(result.Payload()), Json::parse(R"json({
    "schemaVersion": "velkor.sql.inspect.v1", "status": "ok", "diagnostics": [],
    "statements": [
      {"statementIndex": 0, "inputSqlHash": ")json" + Inspector::Fnv1a64Hex("SELECT a FROM t ARRAY JOIN a") + R"json(",
       "renderedSql": "SELECT a FROM t ARRAY JOIN a", "resultKind": "select", "rowShape": {"columns": []},
       "expressionTypes": [], "diagnostics": []},
      {"statementIndex": 1, "inputSqlHash": ")json" + Inspector::Fnv1a64Hex("SELECT 1") + R"json(",
       "renderedSql": "SELECT 1", "resultKind": "select", "rowShape": {"columns": []},
       "expressionTypes": [], "diagnostics": []}]})json"));
}

TEST(SqlInspectTests, NativeClauseShortcutNeedsAClauseAndEveryStatementLossless) {
  // Without a clause, with a statement that is not lossless, or without a
  // test at all, the text takes the parse road.
  const auto always = [](std::string_view) { return true; };
  // The comparison is with "SELECT 2" without the space that follows the semicolon in the text, so
  // it only rejects the piece if the inspector trims pieces before it calls the test.
  const auto notSecond = [](std::string_view piece) { return piece != "SELECT 2"; };
  // There is no direct sign of the road taken, so the payload is compared with the one from a call
  // without a test, which cannot take the shortcut. Equal JSON means that the parse road was used.
  const auto onParseRoad = [](std::string_view sql, const ClickHouseSqlInspector::LosslessTest& test) {
    const auto withTest = ClickHouseSqlInspector::Inspect(sql, ShopCatalog(), ClickHouseVersion::Default(), test);
    const auto without = ClickHouseSqlInspector::Inspect(sql, ShopCatalog(), ClickHouseVersion::Default());
    return ClickHouseJsonContext::ToJson(withTest.Payload()) == ClickHouseJsonContext::ToJson(without.Payload());
  };
  EXPECT_TRUE(onParseRoad("SELECT id FROM orders; SELECT 2", always));
  // SETTINGS is a native clause and the first statement passes the test, but one rejected
  // statement sends the whole text down the parse road. The two roads are not mixed within one
  // text.
  EXPECT_TRUE(onParseRoad("SELECT id FROM orders SETTINGS max_threads = 1; SELECT 2", notSecond));
  EXPECT_TRUE(onParseRoad("SELECT id FROM orders SETTINGS max_threads = 1", {}));
  // This is the counter-check: the clause is there and both pieces pass, so the shortcut runs and
  // the payloads differ. Without it, the three checks above would also hold if the shortcut were
  // never taken.
  EXPECT_FALSE(onParseRoad("SELECT id FROM orders SETTINGS max_threads = 1; SELECT 3", notSecond));
}

TEST(SqlInspectTests, PayloadJsonForm) {
  // Missing lists and texts are written as null, never left out.
  const ClickHouseSqlInspectionPayload empty(ClickHouseSqlInspectionPayload::kSchemaVersion, "ok",
                                             ImmutableList<ClickHouseSqlInspectionDiagnostic>(),
                                             ImmutableList<ClickHouseSqlInspectionStatement>());
  // Serialize indents by two spaces and ends without a newline. An empty list is written as [],
  // which a reader can tell from the null of a missing one.
  EXPECT_EQ(ClickHouseJsonContext::Serialize(empty),
            "{\n  \"schemaVersion\": \"velkor.sql.inspect.v1\",\n  \"status\": \"ok\",\n  \"diagnostics\": [],\n"
            "  \"statements\": []\n}");
  // Here nullptr stands for a list that is missing, not empty, and both keys still appear in the
  // output.
  const ClickHouseSqlInspectionPayload nulls("v", "ok", nullptr, nullptr);
  EXPECT_EQ(ClickHouseJsonContext::ToJson(nulls).dump(),
            R"({"schemaVersion":"v","status":"ok","diagnostics":null,"statements":null})");
  // The missing values sit at different depths: the columns inside the row shape, the expression
  // text inside a list element and the diagnostics of the statement itself. Each has to come out
  // as null in its own place.
  const ClickHouseSqlInspectionStatement statement(
      0, "h", "", "result_set", ClickHouseSqlInspectionRowShape(nullptr),
      ImmutableList(std::vector<ClickHouseSqlInspectionExpressionType>{{std::nullopt, "n", "T", "T"}}), nullptr);
  EXPECT_EQ(ClickHouseJsonContext::ToJson(statement).dump(),
            R"({"statementIndex":0,"inputSqlHash":"h","renderedSql":"","resultKind":"result_set",)"
            R"("rowShape":{"columns":null},"expressionTypes":[{"expression":null,"name":"n","typeName":"T",)"
            R"("displayTypeName":"T"}],"diagnostics":null})");
}

TEST(SqlInspectTests, ConvertedDiagnostics) {
  const VelkorDiagnostic parse("VELKOR_PARSE_ERROR", DiagnosticSeverity::Error, "bad", SourceSpan{{3, 5, 20}, {3, 9, 24}});
  const auto converted = Inspector::SqlInspectionDiagnostic(parse, Inspector::DiagnosticPhase(parse), 0);
  EXPECT_EQ(ClickHouseJsonContext::ToJson(converted), Json::parse(R"json({
    "code": "VELKOR_PARSE_ERROR", "phase": "parse", "severity": "error", "message": "bad", "sourceId": "<sql>",
    "range": {"startOffset": 20, "endOffset": 24, "start": {"line": 2, "character": 4}, "end": {"line": 2, "character": 8}},
    "subject": {"kind": "sql", "text": ""}, "precision": "exact", "statementIndex": 0})json"));
  const VelkorDiagnostic first("X", DiagnosticSeverity::Warning, "w", SourceSpan{{1, 1, 0}, {1, 1, 0}});
  const auto atStart = Inspector::SqlInspectionDiagnostic(first, "semantic", 0);
  EXPECT_EQ(atStart.Range(), ClickHouseSqlInspectionRange::Zero());
  EXPECT_EQ(atStart.Severity(), "warning");
  EXPECT_EQ(atStart.Precision(), "exact");
  // A diagnostic without a span gets the same zero range as one at the very start of the text, so
  // the range alone does not tell the two apart.
  const VelkorDiagnostic none("X", DiagnosticSeverity::Info, "i", SourceSpan::None);
  EXPECT_EQ(Inspector::SqlInspectionDiagnostic(none, "semantic", 0).Range(), ClickHouseSqlInspectionRange::Zero());

  // The code is compared with its case, so the lower-case "velkor_parse_error" is not a parse
  // error. Codes without a phase of their own, the empty one included, fall back to "semantic".
  const std::pair<const char*, const char*> phases[] = {
      {"VELKOR_PARSE_ERROR", "parse"},          {"sql_parse_error", "parse"},
      {"VELKOR_CLICKHOUSE_VERSION_GATE", "version"}, {"VELKOR_CLICKHOUSE_UNSUPPORTED_FEATURE", "semantic"},
      {"velkor_parse_error", "semantic"},       {"", "semantic"},
  };
  for (const auto& [code, phase] : phases)
    EXPECT_EQ(Inspector::DiagnosticPhase(VelkorDiagnostic(code, DiagnosticSeverity::Error, "", SourceSpan::None)), phase)
        << code;
}

}  // namespace
}  // namespace velkor
