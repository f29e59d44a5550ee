/*
 * Looks dialects up by name and compares the addresses of what comes back, so a registry that
 * built a new parser per call would fail even if the parsers behaved alike. Names it does not know
 * must raise NotSupportedException, and blank text must be turned down before the grammar is
 * requested.
 */
#include <gtest/gtest.h>

#include "clickhouse/sql/ClickHouseTreeSitterSqlParser.h"
#include "clickhouse/sql/SqlDialectParserRegistry.h"
#include "syntax/Exceptions.h"

namespace velkor {
namespace {

TEST(SqlDialectParserRegistryTests, ResolvesClickHouseInAnyLetterCaseToTheSameObject) {
  const ISqlDialectParser& lower = SqlDialectParserRegistry::Resolve("clickhouse");
  EXPECT_EQ(&lower, &SqlDialectParserRegistry::Resolve("CLICKHOUSE"));
  EXPECT_EQ(&lower, &SqlDialectParserRegistry::Resolve("ClickHouse"));
  EXPECT_EQ(lower.Name(), "clickhouse");
  EXPECT_EQ(&lower.SqlParser(), &SqlDialectParserRegistry::Resolve("clickHOUSE").SqlParser());
}

TEST(SqlDialectParserRegistryTests, UnknownDialectNamesFailWithTheNameAsPassed) {
  // "Postgres " keeps its capital and trailing blank in the message, so the text must quote the
  // caller's name, not a folded or trimmed form.
  for (const std::string name : {"postgres", "Postgres ", "", "click house"}) {
    try {
      SqlDialectParserRegistry::Resolve(name);
      FAIL() << "no failure for '" << name << "'";
    } catch (const NotSupportedException& e) {
      EXPECT_EQ(std::string(e.what()),
                "SQL dialect '" + name + "' is not supported by the native ClickHouse prototype.");
    }
  }
}

TEST(SqlDialectParserRegistryTests, BlankTextIsNotSqlWithoutTouchingTheGrammar) {
  // This suite never builds the grammar before this point in the process,
  // so the request flag shows whether the blank texts reached it.
  const bool before = ClickHouseTreeSitterSqlParser::LanguageRequested();
  const ClickHouseTreeSitterSqlParser parser;
  // The last text is a no-break space and an em space in UTF-8, so blank means more than ASCII
  // whitespace.
  for (const char* text : {"", " ", "\t\n  \r\n", "\xC2\xA0\xE2\x80\x83"}) EXPECT_FALSE(parser.LooksLikeNativeSql(text));
  EXPECT_EQ(ClickHouseTreeSitterSqlParser::LanguageRequested(), before);
}

}  // namespace
}  // namespace velkor
