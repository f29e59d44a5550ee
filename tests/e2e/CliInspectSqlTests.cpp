// inspect-sql end to end: SQL text and a catalog go in, the SQL inspection
// payload comes out on standard output, and --strict turns diagnostics into
// exit code 1.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/e2e/CliTestSupport.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/TestEnvironment.h"

namespace velkor::testing::cli_inspect_sql_tests {
namespace {

using PlainJson = nlohmann::json;

// The two id columns differ in type, UInt64 in orders and String in customers, so the type a test
// reads back shows which table a column was resolved against.
const char* const kOrdersAndCustomersCatalog = R"json({"shop": {"tables": {
  "orders": [{"name": "id", "type": "UInt64"}, {"name": "amount", "type": "Decimal(10, 2)"}],
  "customers": [{"name": "id", "type": "String"}, {"name": "name", "type": "String"}]}}})json";

// GoogleTest builds a new fixture for each test, so a test may overwrite the catalog or leave
// files behind without touching the others.
class CliInspectSqlTest : public ::testing::Test {
 protected:
  CliInspectSqlTest() { root_.Write("schemas.json", kOrdersAndCustomersCatalog); }

  ProcessResult Run(const std::vector<std::string>& args, const std::string& input = "") const {
    return RunVelkorIn(root_.Path(), args, input);
  }

  // Inspects one file beside the catalog and reads the payload back.
  PlainJson InspectFile(const std::string& sql, int expectedExit, const std::vector<std::string>& extra = {}) {
    // The same file name is overwritten on every call, so one test can inspect several texts in
    // turn.
    root_.Write("query.sql", sql);
    std::vector<std::string> args{"inspect-sql", "-i", "query.sql"};
    args.insert(args.end(), extra.begin(), extra.end());
    const ProcessResult r = Run(args);
    // EXPECT rather than ASSERT, because the fatal assertions return without a value and do not
    // compile in a function that returns the payload.
    EXPECT_EQ(r.ExitCode, expectedExit) << sql << "\n" << r.Stderr;
    // Diagnostics belong in the payload, so standard error has to stay empty even when --strict
    // makes the run exit with 1.
    EXPECT_EQ(r.Stderr, "") << sql;
    // Text that is not JSON makes parse throw, which GoogleTest reports as a failure of the
    // calling test.
    return PlainJson::parse(r.Stdout);
  }

  TempDirectory root_;
};

TEST_F(CliInspectSqlTest, RowShapeOfAggregatesWithTheCatalogBesideTheFile) {
  const PlainJson payload = InspectFile("SELECT count(), avg(amount) FROM shop.orders", 0, {"--strict"});
  EXPECT_EQ(payload["schemaVersion"], "velkor.sql.inspect.v1");
  EXPECT_EQ(payload["status"], "ok");
  const PlainJson& statement = payload["statements"][0];
  EXPECT_EQ(statement["resultKind"], "result_set");
  // Without aliases, count() is named after the function but avg(amount) after its argument; the
  // Decimal(10, 2) average is reported as NUMERIC.
  EXPECT_EQ(statement["rowShape"]["columns"],
            PlainJson::parse(R"([{"name": "count", "typeName": "INT64", "displayTypeName": "INT64"},
                            {"name": "amount", "typeName": "NUMERIC", "displayTypeName": "NUMERIC"}])"));
}

// ClickHouse names a union's columns after its first operand; every operand
// is checked against its own sources.
TEST_F(CliInspectSqlTest, AUnionIsShapedByItsFirstOperand) {
  const PlainJson payload =
      InspectFile("SELECT id AS k FROM shop.orders UNION ALL SELECT toUInt64(1) AS other", 0, {"--strict"});
  EXPECT_EQ(payload["status"], "ok");
  EXPECT_EQ(payload["statements"][0]["rowShape"]["columns"],
            PlainJson::parse(R"([{"name": "k", "typeName": "UINT64", "displayTypeName": "UINT64"}])"));

  // The first operand is valid here, so the one diagnostic can only come from the second, as
  // customers has just id and name.
  const PlainJson unknown = InspectFile("SELECT id FROM shop.orders UNION ALL SELECT nope FROM shop.customers", 1,
                                        {"--strict"});
  ASSERT_EQ(unknown["diagnostics"].size(), 1u);
  EXPECT_EQ(unknown["diagnostics"][0]["message"], "Unknown SQL column 'nope'.");
}

TEST_F(CliInspectSqlTest, UnsupportedStatementIsAnErrorOnlyWithStrict) {
  const std::string sql = "SELECT id FROM shop.orders;\nDELETE FROM shop.orders WHERE id = 1";
  // The same text runs twice and the payload must match both times; only the exit code moves from
  // 0 to 1.
  for (const auto& [extra, exit] : std::vector<std::pair<std::vector<std::string>, int>>{{{}, 0}, {{"--strict"}, 1}}) {
    const PlainJson payload = InspectFile(sql, exit, extra);
    EXPECT_EQ(payload["status"], "error");
    ASSERT_EQ(payload["diagnostics"].size(), 1u);
    EXPECT_EQ(payload["diagnostics"][0]["code"], "sql_parse_error");
    // Statement indexes count from 0, so 1 is the DELETE.
    EXPECT_EQ(payload["diagnostics"][0]["statementIndex"], 1);
    EXPECT_EQ(payload["statements"][1]["diagnostics"], payload["diagnostics"]);
    // The failed DELETE does not cost the SELECT before it its row shape.
    EXPECT_EQ(payload["statements"][0]["rowShape"]["columns"][0]["typeName"], "UINT64");
  }
}

TEST_F(CliInspectSqlTest, SemanticAndSyntaxDiagnostics) {
  const PlainJson unknown = InspectFile("SELECT x.nope FROM shop.orders", 1, {"--strict"});
  ASSERT_EQ(unknown["diagnostics"].size(), 1u);
  EXPECT_EQ(unknown["diagnostics"][0]["message"], "Unknown SQL column 'nope'.");
  EXPECT_EQ(unknown["diagnostics"][0]["phase"], "semantic");
  // The range runs to the end of the query, not of the column: "SELECT x.nope" ends at offset 13,
  // and " FROM shop.orders" adds 17 to make 30.
  EXPECT_EQ(unknown["diagnostics"][0]["range"]["endOffset"], 30);

  // Without --strict the exit code stays 0 although the status is "error".
  const PlainJson broken = InspectFile("SELECT 1;\nSELECT FROM WHERE (", 0);
  EXPECT_EQ(broken["status"], "error");
  EXPECT_EQ(broken["diagnostics"][0]["phase"], "parse");
  // Unlike the unsupported DELETE above, a syntax error leaves even the valid SELECT 1 without a
  // result kind.
  for (const auto& statement : broken["statements"]) EXPECT_EQ(statement["resultKind"], "unknown");
}

TEST_F(CliInspectSqlTest, StandardInputPrettyOutputAndTargetFile) {
  // Standard input has no catalog beside it: every table is unknown.
  const ProcessResult r = Run({"inspect-sql", "--stdin", "--format", "pretty-json"}, "SELECT id FROM shop.orders");
  EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_NE(r.Stdout.find("\n  \"schemaVersion\": \"velkor.sql.inspect.v1\",\n"), std::string::npos) << r.Stdout;
  EXPECT_EQ(PlainJson::parse(r.Stdout)["diagnostics"][0]["message"], "Unknown SQL source 'shop.orders'.");

  const ProcessResult empty = Run({"inspect-sql", "--stdin", "--strict"}, "");
  EXPECT_EQ(empty.ExitCode, 0) << empty.Stderr;
  // Empty input yields an empty array, not null or a missing member, and with no diagnostics
  // --strict has nothing to fail on.
  EXPECT_EQ(PlainJson::parse(empty.Stdout)["statements"], PlainJson::array());

  root_.Write("q.sql", "SELECT name FROM shop.customers");
  // The test never creates the out folder, so the run has to make it before writing the payload.
  const ProcessResult written = Run({"inspect-sql", "-i", "q.sql", "-t", "out/payload.json"});
  EXPECT_EQ(written.ExitCode, 0) << written.Stderr;
  EXPECT_EQ(written.Stdout, "");
  std::ifstream file(root_.Path() / "out" / "payload.json");
  std::stringstream content;
  content << file.rdbuf();
  EXPECT_EQ(PlainJson::parse(content.str())["statements"][0]["rowShape"]["columns"][0]["typeName"], "STRING");
}

TEST_F(CliInspectSqlTest, UnreadableCatalogFailsTheRun) {
  // The JSON is cut off and replaces the fixture's catalog. The query names no table, so the run
  // fails on reading the catalog, not on looking anything up in it.
  root_.Write("schemas.json", "{\"shop\": [");
  root_.Write("q.sql", "SELECT 1");
  const ProcessResult r = Run({"inspect-sql", "-i", "q.sql"});
  EXPECT_EQ(r.ExitCode, 2) << "a JSON reading failure is exit 2";
  EXPECT_EQ(r.Stdout, "");
  EXPECT_NE(r.Stderr.find("schemas.json"), std::string::npos) << r.Stderr;
}

}  // namespace
}  // namespace velkor::testing::cli_inspect_sql_tests
