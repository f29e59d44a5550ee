// The real-statement corpus (tests/e2e/sql) end to end: each statement goes
// through `velkor inspect-sql` with the corpus catalog beside it, and runs on
// the test server (Debian's clickhouse-server 18.16) where that server's
// dialect allows. Every statement must inspect without a parse diagnostic,
// and the check's verdict (accepted, or an unknown table or column) must be
// the server's, except where the corpus marks the check as knowingly lenient.
#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/ClickHouseTestServer.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/TestEnvironment.h"

namespace velkor::testing {
namespace {

using PlainJson = nlohmann::json;

struct CorpusStatement {
  std::string Sql;
  bool NewerThanServer = false;  // "-- server: newer ..."
  bool Lenient = false;          // "-- lenient: ..."
};

std::filesystem::path SqlCorpusDir() { return SourceDir() / "tests/e2e/sql"; }

// Blocks separated by empty lines; comment lines are left out of the SQL and
// carry the block's markers. A block made only of comments is no statement.
std::vector<CorpusStatement> ReadSqlCorpus(const std::string& file) {
  std::istringstream in(ReadFile(SqlCorpusDir() / file));
  std::vector<CorpusStatement> statements;
  CorpusStatement current;
  std::string line;
  const auto flush = [&] {
    if (!current.Sql.empty()) statements.push_back(current);
    current = CorpusStatement{};
  };
  while (std::getline(in, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) {
      flush();
    } else if (line.rfind("--", 0) == 0) {
      current.NewerThanServer |= line.rfind("-- server: newer", 0) == 0;
      current.Lenient |= line.rfind("-- lenient:", 0) == 0;
    } else {
      current.Sql += (current.Sql.empty() ? "" : "\n") + line;
    }
  }
  flush();
  return statements;
}

// The SQL the server is sent: one statement, without its final semicolon.
std::string ForServer(std::string sql) {
  while (!sql.empty() && (sql.back() == ';' || sql.back() == ' ')) sql.pop_back();
  return sql;
}

class CliRealSqlCorpusTest : public ::testing::Test {
 protected:
  CliRealSqlCorpusTest() { root_.Write("schemas.json", ReadFile(SqlCorpusDir() / "schemas.json")); }

  PlainJson Inspect(const std::string& sql) const {
    root_.Write("query.sql", sql);
    ProcessOptions options;
    options.WorkingDirectory = root_.Path();
    options.Environment.emplace("VELKOR_CLI_WORKSPACE_ROOT", root_.Path().string());
    options.Timeout = std::chrono::minutes(10);  // the first use may build the SQL grammar
    const ProcessResult r = RunProcess(Program("velkor"), {"inspect-sql", "-i", "query.sql"}, options);
    EXPECT_EQ(r.ExitCode, 0) << sql << "\n" << r.Stderr;
    return PlainJson::parse(r.Stdout);
  }

  TempDirectory root_;
};

// Parse-phase diagnostics of a payload, as "code: message" lines.
std::string ParseProblems(const PlainJson& payload, bool selectsOnly) {
  std::string problems;
  for (const PlainJson& d : payload["diagnostics"]) {
    if (d["phase"] != "parse") continue;
    // inspect-sql describes only queries; DDL is refused after it parsed.
    if (!selectsOnly && d["code"] == "sql_parse_error") continue;
    problems += d["code"].get<std::string>() + ": " + d["message"].get<std::string>() + "\n";
  }
  return problems;
}

TEST_F(CliRealSqlCorpusTest, EveryStatementParsesWithoutErrors) {
  std::size_t count = 0;
  for (const auto& [file, selectsOnly] : std::vector<std::pair<std::string, bool>>{{"statements.sql", true},
                                                                                    {"ddl.sql", false},
                                                                                    {"schema.sql", false}}) {
    const std::vector<CorpusStatement> statements = ReadSqlCorpus(file);
    ASSERT_FALSE(statements.empty()) << file;
    for (const CorpusStatement& statement : statements) {
      if (count++ % kCorpusStride != 0) continue;
      const PlainJson payload = Inspect(statement.Sql);
      EXPECT_EQ(ParseProblems(payload, selectsOnly), "") << file << ": " << statement.Sql;
      // "select" is the shortcut over ClickHouse-only clauses, taken when
      // the reverse translation reads them back without loss.
      if (selectsOnly) {
        for (const PlainJson& s : payload["statements"])
          EXPECT_TRUE(s["resultKind"] == "result_set" || s["resultKind"] == "select") << statement.Sql;
      }
    }
  }
  std::cout << "corpus: " << count << " statements inspected\n";
}

// The check's verdict: accepted (no diagnostic), or refused for an unknown
// table or column. Any other diagnostic fails the test.
bool CheckAccepts(const PlainJson& payload, const std::string& sql) {
  for (const PlainJson& d : payload["diagnostics"]) {
    const std::string code = d["code"];
    EXPECT_TRUE(code == "VELKOR_CLICKHOUSE_UNKNOWN_SOURCE" || code == "VELKOR_CLICKHOUSE_UNKNOWN_COLUMN")
        << sql << ": " << code << " " << d["message"];
  }
  return payload["diagnostics"].empty();
}

TEST_F(CliRealSqlCorpusTest, VerdictsAgreeWithTheServer) {
  ASSERT_TRUE(ClickHouseTestServer::IsAvailable()) << "clickhouse-server is not installed (run scripts/setup.sh)";
  ClickHouseTestServer server;
  for (const CorpusStatement& statement : ReadSqlCorpus("schema.sql")) server.Query(ForServer(statement.Sql));
  // The DDL the server's dialect allows runs there as written.
  for (const CorpusStatement& statement : ReadSqlCorpus("ddl.sql")) {
    if (statement.NewerThanServer) continue;
    const HttpResponse answer = server.Send(ForServer(statement.Sql));
    EXPECT_EQ(answer.Status, 200) << statement.Sql << "\n" << answer.Body;
  }

  int accepted = 0;
  int refused = 0;
  int lenient = 0;
  std::size_t index = 0;
  for (const CorpusStatement& statement : ReadSqlCorpus("statements.sql")) {
    if (statement.NewerThanServer || index++ % kCorpusStride != 0) continue;
    const bool check = CheckAccepts(Inspect(statement.Sql), statement.Sql);
    const HttpResponse answer = server.Send(ForServer(statement.Sql));
    const bool runs = answer.Status == 200;
    if (statement.Lenient) {
      ++lenient;
      EXPECT_TRUE(check && !runs) << "a known leniency no longer shows; drop its marker: " << statement.Sql;
      continue;
    }
    EXPECT_EQ(check, runs) << (check ? "accepted by the check, refused by the server: "
                                     : "refused by the check, run by the server: ")
                           << statement.Sql << "\n" << answer.Body;
    (runs ? accepted : refused) += 1;
  }
  std::cout << "corpus verdicts: " << accepted << " run, " << refused << " refused, " << lenient
            << " known lenient\n";
  EXPECT_GT(accepted, 40 / static_cast<int>(kCorpusStride));
  EXPECT_GT(refused, 4 / static_cast<int>(kCorpusStride));
}

}  // namespace
}  // namespace velkor::testing
