// The semantic check held against a real ClickHouse server: for a small
// catalog created on the server, generated statements that the check accepts
// run there, and those it rejects for an unknown table or column fail there.
// Needs Debian's clickhouse-server (an 18.16 release), so the SQL stays within
// what that server understands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clickhouse/schema/ClickHouseCatalog.h"
#include "clickhouse/sql/ClickHouseSqlSemanticChecker.h"
#include "tests/support/ClickHouseTestServer.h"

namespace velkor {
namespace {

// Must describe the same tables, columns and types as the CREATE TABLE statements in the test. The
// table ghost is left out of both.
const char* const kCatalog = R"json({"shop": {"tables": {
  "orders": [{"name": "id", "type": "UInt64"}, {"name": "amount", "type": "Float64"},
             {"name": "customer_id", "type": "UInt64"}],
  "customers": [{"name": "id", "type": "UInt64"}, {"name": "name", "type": "String"}]}}})json";

// Crosses 3 tables with 4 columns in 6 statement forms, 72 texts in all. orders and customers each
// have two of the four columns, so 24 texts name known things and 48 do not.
std::vector<std::string> GeneratedStatements() {
  std::vector<std::string> statements;
  for (const std::string table : {"orders", "customers", "ghost"}) {
    const std::string qualified = "shop." + table;
    for (const std::string column : {"id", "amount", "name", "ghost"}) {
      statements.push_back("SELECT " + column + " FROM " + qualified);
      statements.push_back("SELECT " + table + "." + column + " FROM " + qualified);
      statements.push_back("SELECT x." + column + " FROM " + qualified + " AS x");
      // Comparing the column with itself puts it into WHERE without a literal, which would have to
      // suit both numbers and strings.
      statements.push_back("SELECT count() FROM " + qualified + " AS x WHERE x." + column + " = x." + column);
      statements.push_back("SELECT id FROM " + qualified + " ORDER BY " + column);
      statements.push_back("SELECT max(" + column + ") AS top FROM " + qualified);
    }
  }
  return statements;
}

TEST(SqlSemanticServerTests, CheckAgreesWithTheServerOnUnknownTablesAndColumns) {
  // A machine without the server fails this test instead of skipping it.
  ASSERT_TRUE(testing::ClickHouseTestServer::IsAvailable()) << "clickhouse-server is not installed (run scripts/setup.sh)";
  testing::ClickHouseTestServer server;
  server.Query("CREATE DATABASE shop");
  server.Query("CREATE TABLE shop.orders (id UInt64, amount Float64, customer_id UInt64) ENGINE = Memory");
  server.Query("CREATE TABLE shop.customers (id UInt64, name String) ENGINE = Memory");
  server.Query("INSERT INTO shop.orders VALUES (1, 2.5, 7)");

  const auto catalog = ClickHouseCatalog::FromJson(kCatalog);
  int accepted = 0;
  int rejected = 0;
  for (const std::string& sql : GeneratedStatements()) {
    // The check is given the version of the server it is compared with, not the default one.
    const auto check = ClickHouseSqlSemanticChecker::Check(sql, *catalog, ClickHouseVersion(18, 16));
    // Any other code, such as a parse error or an unknown routine, would mean the statement tests
    // something else, so the run stops there.
    for (const auto& d : check.Diagnostics())
      ASSERT_TRUE(d.Code() == "VELKOR_CLICKHOUSE_UNKNOWN_SOURCE" || d.Code() == "VELKOR_CLICKHOUSE_UNKNOWN_COLUMN")
          << sql << ": " << d.Code() << " " << d.Message();
    // Send() hands back the HTTP answer, so a refused statement can be judged by its status.
    const testing::HttpResponse answer = server.Send(sql);
    if (check.Diagnostics().empty()) {
      ++accepted;
      EXPECT_EQ(answer.Status, 200) << "accepted by the check, refused by the server: " << sql << "\n" << answer.Body;
    } else {
      ++rejected;
      EXPECT_NE(answer.Status, 200) << "rejected by the check (" << check.Diagnostics()[0].Message()
                                    << "), run by the server: " << sql;
    }
  }
  // Guards against a check that accepts or rejects nearly everything, which would make one of the
  // two comparisons above meaningless.
  EXPECT_GT(accepted, 10);
  EXPECT_GT(rejected, 10);
}

}  // namespace
}  // namespace velkor
