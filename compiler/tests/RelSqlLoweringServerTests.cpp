// SELECTs written from plans, run on a real ClickHouse server: string
// literals in either quote style compare as strings, line breaks inside
// literals of nested queries keep their value, generated subquery aliases
// make nested sources valid, and set-operation sides are lined up by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "compiler/render/ClickHouseSqlQuoting.h"
#include "compiler/tests/RelSqlTestSupport.h"
#include "tests/support/ClickHouseTestServer.h"

namespace velkor {
namespace {

using namespace velkor::testing;

// Runs generated SQL on one server shared by the suite. SetUpTestSuite starts it and loads three
// rows into db.t; SetUp then describes the same table to a fresh lowerer, so the column list there
// must match the CREATE TABLE text. Tests compare the SQL, the returned rows, or both.
class RelSqlLoweringServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // setup installs the server, so a missing or failed one is a failure of
    // each test below, never a skip.
    try {
      server = new ClickHouseTestServer();
    } catch (const std::exception& e) {
      startFailure = e.what();
      // Leaves server null, which SetUp reports with the saved message; going on would call Query
      // through a null pointer.
      return;
    }
    server->Query("CREATE DATABASE db");
    server->Query("CREATE TABLE db.t (a Int32, b String, rn Int32) ENGINE = Memory");
    // Row 3 holds a line break in b, so b = 'x' matches row 1 alone, and rn = 1 matches rows 1 and
    // 3.
    server->Query("INSERT INTO db.t VALUES (1, 'x', 1), (2, 'y', 2), (3, " +
                  ClickHouseSqlQuoting::SqlStringLiteral("x\ny") + ", 1)");
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    // A fatal failure in SetUp keeps googletest from running the test body, so the bodies use
    // server without a check.
    ASSERT_NE(server, nullptr) << startFailure;
    lowerer.AddTable(Table("db", "t",
                           {ClickHouseColumn("a", Type("Int32")), ClickHouseColumn("b", Type("String")),
                            ClickHouseColumn("rn", Type("Int32"))}));
  }

  static ClickHouseTestServer* server;
  static std::string startFailure;
  // Built anew for each test, so generated aliases start at _q1 whatever ran before.
  MiniLowerer lowerer;
};

ClickHouseTestServer* RelSqlLoweringServer::server = nullptr;
std::string RelSqlLoweringServer::startFailure;

TEST_F(RelSqlLoweringServer, DoubleQuotedStringComparesAsString) {
  const std::string sql =
      lowerer.Sql(Query(From("t"), {Where(Binary(Id("b"), "==", Str("\"x\""))), Select({Proj(Id("a"))})}));
  EXPECT_EQ(sql, "SELECT `t`.`a`\nFROM `db`.`t` AS `t`\nWHERE `t`.`b` = 'x'");
  EXPECT_EQ(server->Query(sql), "1\n");
  // Written as it stands, the literal is a column name ClickHouse does not know.
  EXPECT_NE(server->Send("SELECT a FROM db.t WHERE b = \"x\"").Status, 200);
}

TEST_F(RelSqlLoweringServer, LineBreakInLiteralOfNestedQueryKeepsItsValue) {
  const auto inner = Query(From("t"), {Where(Binary(Id("b"), "==", Str("'x\ny'"))), Select({Proj(Id("a"))})});
  const std::string sql = lowerer.Sql(Query(Make<SubquerySource>(inner, "", At(0)), {}));
  // Lines of the inner query move in by eight spaces, but y' stays at the line start. Indenting it
  // would change the value compared, and row 3 would no longer match.
  EXPECT_EQ(sql,
            "SELECT *\nFROM (SELECT `t`.`a`\n        FROM `db`.`t` AS `t`\n        WHERE `t`.`b` = 'x\ny') AS `_q1`");
  EXPECT_EQ(server->Query(sql), "3\n");
}

TEST_F(RelSqlLoweringServer, QualifyAndNativeClausesRun) {
  auto order = Make<OrderByOperation>(NodeList<Ordering>({Make<Ordering>(Id("a"), true, At(0))}), At(0));
  const std::string sql = lowerer.Sql(
      Query(From("t"), {Select({Proj(Id("a")), Proj(Id("rn"))}), order,
                        Make<QualifyOperation>(Binary(Id("rn"), "==", Int("1")), At(0))}));
  // The filter keeps rows 1 and 3, and descending a puts 3 first.
  EXPECT_EQ(server->Query(sql), "3\t1\n1\t1\n");

  const std::string native = lowerer.Sql(
      Query(From("t"), {Select({Proj(Id("a")), Proj(Id("rn"))}), Native("limitBy", {Int("1"), Id("rn")}),
                        Native("settings", {Binary(Id("max_threads"), "==", Int("1"))}),
                        Native("format", {Str("'JSONEachRow'")})}));
  // One row for each value of rn, 1 and 2, gives two lines below. Without an ordering, either row
  // with rn = 1 may come back, so a is not checked.
  EXPECT_NE(native.find(" LIMIT 1 BY `t`.`rn` SETTINGS max_threads = 1 FORMAT JSONEachRow"), std::string::npos);
  const std::string rows = server->Query(native);
  EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 2) << rows;
  EXPECT_EQ(rows.front(), '{');
}

TEST_F(RelSqlLoweringServer, SetOperationSidesLineUpByName) {
  const auto right = Query(From("t"), {Select({Proj(Id("b")), Proj(Id("a"))}), Where(Binary(Id("a"), "==", Int("2")))});
  const std::string sql =
      lowerer.Sql(Query(From("t"), {Select({Proj(Id("a")), Proj(Id("b"))}), Where(Binary(Id("a"), "==", Int("1"))),
                                    Make<SetOperation>("UNION ALL", right, At(0))}));
  // UNION ALL pairs columns by position, so without the wrapper the right side's String b would
  // meet the left side's Int32 a.
  EXPECT_NE(sql.find("UNION ALL\nSELECT `a`, `b`\nFROM (SELECT `t`.`b`, `t`.`a`"), std::string::npos) << sql;
  const std::string rows = server->Query(sql);
  // UNION ALL promises no row order, so both orders pass.
  EXPECT_TRUE(rows == "1\tx\n2\ty\n" || rows == "2\ty\n1\tx\n") << rows;
}

TEST_F(RelSqlLoweringServer, CaseLayoutRuns) {
  auto when = Make<CaseWhenExpression>(Binary(Binary(Id("a"), ">", Int("1")), "and", Binary(Id("rn"), "==", Int("1"))),
                                       Str("'big'"), At(0));
  auto caseExpression = Make<CaseExpression>(NodeList<CaseWhenExpression>({when}), Str("\"small\""), At(0));
  const std::string sql = lowerer.Sql(Query(From("t"), {Select({Proj(caseExpression, "size")}),
                                                        Make<OrderByOperation>(NodeList<Ordering>({Make<Ordering>(Id("a"), false, At(0))}), At(0))}));
  // Rows come by ascending a: 1 fails a > 1, 2 has rn 2, and 3 meets both conditions.
  EXPECT_EQ(server->Query(sql), "small\nsmall\nbig\n");
}

}  // namespace
}  // namespace velkor
