// The reverse command end to end. A golden corpus of SQL and the exact
// Velkor it reverses to (or the exact refusal on standard error, exit code
// 1); and a round trip over real ClickHouse SELECT statements: each one
// either reverses to Velkor that compiles back to SQL returning the same
// rows on the test ClickHouse server, or is refused with a diagnostic.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/ClickHouseTestServer.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/TestEnvironment.h"

namespace velkor::testing {
namespace {

// Corpus format: "=== name", the input lines, then optionally "--- " and a
// section word followed by the expected text. Blank lines at the end of a
// section are not part of it.
struct CorpusCase {
  std::string Name;
  std::string Input;
  std::string Section;
  std::string Expected;
};

std::string TrimTrailingNewlines(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::filesystem::path ReverseCorpusDir() { return SourceDir() / "tests" / "e2e" / "reverse"; }

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<CorpusCase> ReadReverseCorpus(const std::string& name) {
  std::ifstream in(ReverseCorpusDir() / name);
  std::vector<CorpusCase> cases;
  std::string line;
  bool expected = false;
  while (std::getline(in, line)) {
    if (line.starts_with("=== ")) {
      cases.push_back({line.substr(4), "", "", ""});
      expected = false;
    } else if (!cases.empty() && line.starts_with("--- ")) {
      cases.back().Section = line.substr(4);
      expected = true;
    } else if (!cases.empty()) {
      (expected ? cases.back().Expected : cases.back().Input) += line + "\n";
    }
  }
  for (CorpusCase& c : cases) {
    c.Input = TrimTrailingNewlines(c.Input);
    c.Expected = TrimTrailingNewlines(c.Expected);
  }
  return cases;
}

class CliReverse : public ::testing::Test {
 protected:
  CliReverse() { root_.Write("schemas.json", ReadFile(ReverseCorpusDir() / "catalog.json")); }

  ProcessResult Run(const std::vector<std::string>& args, const std::string& input) const {
    ProcessOptions options;
    options.Stdin = input;
    options.WorkingDirectory = root_.Path();
    options.Environment.emplace("VELKOR_CLI_WORKSPACE_ROOT", root_.Path().string());
    options.Timeout = std::chrono::minutes(10);
    return RunProcess(Program("velkor"), args, options);
  }
  ProcessResult Reverse(const std::string& sql) const {
    return Run({"reverse", "--stdin", "--catalog", "schemas.json"}, sql);
  }

  TempDirectory root_;
};

TEST_F(CliReverse, GoldenCorpusReversesToItsExactText) {
  std::size_t index = 0;
  for (const CorpusCase& c : ReadReverseCorpus("golden.txt")) {
    if (index++ % kCorpusStride != 0) continue;
    SCOPED_TRACE(c.Name);
    const ProcessResult r = Reverse(c.Input);
    if (c.Section == "velkor") {
      EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
      EXPECT_EQ(r.Stdout, c.Expected + "\n");
    } else {
      ASSERT_EQ(c.Section, "refused");
      EXPECT_EQ(r.ExitCode, 1);
      EXPECT_EQ(r.Stdout, "");
      EXPECT_EQ(TrimTrailingNewlines(r.Stderr), c.Expected);
    }
  }
}

TEST_F(CliReverse, DropSubscriptionIsRefusedAtOnce) {
  const ProcessResult r = Reverse("  DROP SUBSCRIPTION s");
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Stdout, "");
  EXPECT_EQ(r.Stderr,
            "sql_parse_error: Unsupported ClickHouse publication/replication SQL cannot be reversed by the native "
            "prototype. at 1:3\n");
}

TEST_F(CliReverse, DeepAndLongStatementsEndWithADiagnostic) {
  // Thousands of nested parentheses, and a statement of over a megabyte
  // whose condition nests one level per term: refused, never a crash.
  const std::string deep = "SELECT id FROM shop.orders WHERE " + std::string(5000, '(') + "amount > 1" +
                           std::string(5000, ')');
  std::string longStatement = "SELECT id FROM shop.orders WHERE amount = 0";
  // A quarter of it under the sanitizers, whose build runs it several
  // times slower, against the same deadline.
  const int terms = kSanitizedBuild ? 17500 : 70000;
  for (int i = 0; i < terms; ++i) longStatement += " OR amount = " + std::to_string(i);
  ASSERT_GT(longStatement.size(), kSanitizedBuild ? 250000u : 1000000u);
  const ProcessResult nested = Reverse(deep);
  EXPECT_EQ(nested.ExitCode, 1);
  EXPECT_EQ(nested.Stdout, "");
  EXPECT_NE(nested.Stderr.find("nesting_too_deep"), std::string::npos) << nested.Stderr.substr(0, 500);
  // The long one ends either way, with its text or with a diagnostic (on a
  // machine slow enough, the operation's deadline).
  const ProcessResult chain = Reverse(longStatement);
  const bool deadline = chain.ExitCode == 2 && chain.Stderr.find("VELKOR_LIMIT_OPERATION_TIMEOUT") != std::string::npos;
  EXPECT_TRUE(chain.ExitCode == 0 || (chain.ExitCode == 1 && !chain.Stderr.empty()) || deadline)
      << chain.Stderr.substr(0, 500);
  EXPECT_EQ(chain.ExitCode == 0, !chain.Stdout.empty());
}

// The rows of a query as tab-separated lines; sorted unless the query
// orders them itself.
std::vector<std::string> Rows(const ClickHouseTestServer& server, std::string sql, bool ordered, std::string& failure) {
  while (!sql.empty() && (sql.back() == ';' || sql.back() == '\n' || sql.back() == ' ')) sql.pop_back();
  const HttpResponse response = server.Send(sql + " FORMAT TabSeparated");
  if (response.Status != 200) {
    failure = response.Body;
    return {};
  }
  std::vector<std::string> rows;
  std::istringstream lines(response.Body);
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  if (!ordered) std::sort(rows.begin(), rows.end());
  return rows;
}

TEST_F(CliReverse, RoundTripReturnsTheSameRowsOrIsRefused) {
  ASSERT_TRUE(ClickHouseTestServer::IsAvailable()) << "clickhouse-server is not installed (scripts/setup.sh installs it)";
  ClickHouseTestServer server;
  const auto catalog = nlohmann::json::parse(ReadFile(ReverseCorpusDir() / "catalog.json"));
  for (const auto& [schema, content] : catalog.items()) {
    server.Query("CREATE DATABASE IF NOT EXISTS `" + schema + "`");
    for (const auto& [table, columns] : content["tables"].items()) {
      std::string ddl = "CREATE TABLE `" + schema + "`.`" + table + "` (";
      bool first = true;
      for (const auto& column : columns) {
        ddl += (first ? "" : ", ") + std::string("`") + column["name"].get<std::string>() + "` " +
               column["type"].get<std::string>();
        first = false;
      }
      server.Query(ddl + ") ENGINE = MergeTree() ORDER BY id");
    }
  }
  std::istringstream data(ReadFile(ReverseCorpusDir() / "data.sql"));
  for (std::string line; std::getline(data, line);)
    if (!line.empty()) server.Query(line);

  int reversed = 0;
  int refused = 0;
  std::string report;
  std::size_t index = 0;
  for (const CorpusCase& c : ReadReverseCorpus("roundtrip.txt")) {
    if (index++ % kCorpusStride != 0) continue;
    SCOPED_TRACE(c.Name + ": " + c.Input);
    const bool ordered = c.Input.find("ORDER BY") != std::string::npos;
    std::string failure;
    const std::vector<std::string> expected = Rows(server, c.Input, ordered, failure);
    if (!failure.empty()) {
      ADD_FAILURE() << "the corpus query itself fails on the server: " << failure;
      continue;
    }
    const ProcessResult r = Reverse(c.Input);
    if (r.ExitCode != 0) {
      // A refusal says why, and writes no text.
      EXPECT_EQ(r.ExitCode, 1);
      EXPECT_EQ(r.Stdout, "");
      EXPECT_NE(r.Stderr, "");
      ++refused;
      report += "  refused  " + c.Name + "\n";
      continue;
    }
    ++reversed;
    report += "  reversed " + c.Name + "\n";
    const ProcessResult compiled = Run({"compile", "--stdin", "--catalog", "schemas.json"}, r.Stdout);
    if (compiled.ExitCode != 0) {
      ADD_FAILURE() << "the reversed text does not compile:\n" << r.Stdout << "\n" << compiled.Stderr;
      continue;
    }
    const std::vector<std::string> actual = Rows(server, compiled.Stdout, ordered, failure);
    EXPECT_EQ(failure, "") << r.Stdout << "\n" << compiled.Stdout;
    EXPECT_EQ(actual, expected) << r.Stdout << "\n" << compiled.Stdout;
  }
  std::cout << "round trip: " << reversed << " reversed, " << refused << " refused of " << (reversed + refused)
            << "\n" << report;
  EXPECT_GT(reversed, 0);
}

}  // namespace
}  // namespace velkor::testing
