// inspect-sql over ClickHouse-only clauses: the command line hands the
// inspection the reverse translation's clause scan, so a text whose clauses
// translate back without loss is reported as it is (result kind "select",
// no row shape), and one that does not goes the ordinary way.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/ProcessRunner.h"
#include "tests/support/TestEnvironment.h"

namespace velkor::testing::cli_inspect_sql_native_clause_tests {
namespace {

using PlainJson = nlohmann::json;

PlainJson Inspect(const TempDirectory& root, const std::string& sql) {
  ProcessOptions options;
  options.Stdin = sql;
  options.WorkingDirectory = root.Path();
  options.Environment.emplace("VELKOR_CLI_WORKSPACE_ROOT", root.Path().string());
  options.Timeout = std::chrono::minutes(10);
  const ProcessResult r = RunProcess(Program("velkor"), {"inspect-sql", "--stdin"}, options);
  EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
  return PlainJson::parse(r.Stdout);
}

TEST(CliInspectSqlNativeClauseTests, LosslessClausesTakeTheShortcut) {
  TempDirectory root;
  const PlainJson payload = Inspect(root, "SELECT id FROM t SAMPLE 0.5 SETTINGS max_threads = 2;\nSELECT id FROM u");
  EXPECT_EQ(payload["status"], "ok");
  ASSERT_EQ(payload["statements"].size(), 2u);
  EXPECT_EQ(payload["statements"][0]["resultKind"], "select");
  EXPECT_EQ(payload["statements"][0]["renderedSql"], "SELECT id FROM t SAMPLE 0.5 SETTINGS max_threads = 2");
  EXPECT_EQ(payload["statements"][1]["renderedSql"], "SELECT id FROM u");
}

TEST(CliInspectSqlNativeClauseTests, TextsWithoutClausesOrWithUnfaithfulOnesTakeTheParseRoad) {
  TempDirectory root;
  for (const std::string sql : {"SELECT id FROM t", "SELECT id FROM t FINAL SETTINGS max_threads = 2",
                                "SELECT id FROM t UNION ALL SELECT id FROM u SETTINGS max_threads = 2"}) {
    SCOPED_TRACE(sql);
    const PlainJson payload = Inspect(root, sql);
    for (const auto& statement : payload["statements"]) EXPECT_NE(statement["resultKind"], "select");
  }
}

}  // namespace
}  // namespace velkor::testing::cli_inspect_sql_native_clause_tests
