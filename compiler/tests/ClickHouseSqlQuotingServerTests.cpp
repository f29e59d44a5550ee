// Quoted names and strings read back by a real ClickHouse server exactly as
// they were written, including a trailing backslash that would otherwise
// escape the closing quote.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "compiler/render/ClickHouseSqlQuoting.h"
#include "tests/support/ClickHouseTestServer.h"

namespace velkor {
namespace {

// Writes two upper-case digits per byte, the form of ClickHouse's hex(). The loop takes unsigned
// char because a negative char would be widened and print as FF digits; the third place in the
// buffer holds the terminating zero.
std::string Hex(const std::string& bytes) {
  std::string out;
  char digits[3];
  for (const unsigned char c : bytes) {
    std::snprintf(digits, sizeof digits, "%02X", c);
    out += digits;
  }
  return out;
}

TEST(ClickHouseSqlQuotingServer, NamesAndStringsRoundTrip) {
  ASSERT_TRUE(testing::ClickHouseTestServer::IsAvailable()) << "clickhouse-server is not installed (run scripts/setup.sh)";
  testing::ClickHouseTestServer server;
  // Holds a backtick, a single quote and a final backslash, so it strains both the name form and
  // the string form.
  const std::string table = "t`'\\";
  const std::string column = "c\\";
  const std::string value = "it's a \\path\\ ending in \\";
  const std::string tableSql = ClickHouseSqlQuoting::QuoteIdent(table);
  const std::string columnSql = ClickHouseSqlQuoting::QuoteIdent(column);
  server.Query("CREATE TABLE " + tableSql + " (" + columnSql + " String) ENGINE = Memory");
  server.Query("INSERT INTO " + tableSql + " SELECT " + ClickHouseSqlQuoting::SqlStringLiteral(value));
  // Comparing hex keeps the server's own output escaping of backslashes out of the result; the
  // line break ends the single row.
  EXPECT_EQ(server.Query("SELECT hex(" + columnSql + ") FROM " + tableSql), Hex(value) + "\n");
  // Expects exactly one row, so this table must be the only one in the current database.
  EXPECT_EQ(server.Query("SELECT hex(name) FROM system.tables WHERE database = currentDatabase()"), Hex(table) + "\n");
  EXPECT_EQ(server.Query("SELECT hex(name) FROM system.columns WHERE database = currentDatabase() AND table = " +
                         ClickHouseSqlQuoting::SqlStringLiteral(table)),
            Hex(column) + "\n");
}

}  // namespace
}  // namespace velkor
