// The real-statement corpus (tests/e2e/sql) end to end, with ClickHouse's own
// parser and analyser (the engine of tests/support/ClickHouseEngine.h) as the
// oracle. Each statement goes through `velkor inspect-sql` with the corpus
// catalog beside it. inspect-sql must parse exactly what ClickHouse parses
// (EXPLAIN AST), and on the queries of statements.sql the check's verdict
// (accepted, or an unknown table, column or routine) must be ClickHouse's
// (EXPLAIN against the tables of schema.sql), except where the corpus marks
// the check as knowingly lenient.
#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <set>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/ClickHouseEngine.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/TestEnvironment.h"

namespace velkor::testing::cli_real_sql_corpus_tests {
namespace {

using PlainJson = nlohmann::json;

struct CorpusStatement {
  std::string File;
  std::string Sql;
  bool Lenient = false;    // "-- lenient: ..."
  bool ParseOnly = false;  // "-- parse only: ..."
};

std::filesystem::path SqlCorpusDir() { return SourceDir() / "tests/e2e/sql"; }

// Blocks separated by empty lines; comment lines are left out of the SQL and
// carry the block's markers. A block made only of comments is no statement.
std::vector<CorpusStatement> ReadSqlCorpus(const std::string& file) {
  std::istringstream in(ReadFile(SqlCorpusDir() / file));
  std::vector<CorpusStatement> statements;
  CorpusStatement current{file, {}};
  std::string line;
  const auto flush = [&] {
    if (!current.Sql.empty()) statements.push_back(current);
    current = CorpusStatement{file, {}};
  };
  while (std::getline(in, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) {
      flush();
    } else if (line.rfind("--", 0) == 0) {
      current.Lenient |= line.rfind("-- lenient:", 0) == 0;
      current.ParseOnly |= line.rfind("-- parse only:", 0) == 0;
    } else {
      current.Sql += (current.Sql.empty() ? "" : "\n") + line;
    }
  }
  flush();
  return statements;
}

// The SQL the engine is sent: one statement, without its final semicolon.
std::string ForEngine(std::string sql) {
  while (!sql.empty() && (sql.back() == ';' || sql.back() == ' ')) sql.pop_back();
  return sql;
}

// Every kCorpusStride-th statement of the files, in order.
std::vector<CorpusStatement> Sample(const std::vector<std::string>& files) {
  std::vector<CorpusStatement> sample;
  std::size_t index = 0;
  for (const std::string& file : files) {
    const std::vector<CorpusStatement> statements = ReadSqlCorpus(file);
    EXPECT_FALSE(statements.empty()) << file;
    for (const CorpusStatement& statement : statements)
      if (index++ % kCorpusStride == 0) sample.push_back(statement);
  }
  return sample;
}

// The part of an engine error that names its kind: "(UNKNOWN_IDENTIFIER)".
std::string ErrorKind(const std::string& error) {
  const std::size_t end = error.find(") (version");
  const std::size_t close = end != std::string::npos ? end : error.rfind(')');
  if (close == std::string::npos) return error;
  const std::size_t open = error.rfind('(', close);
  return open == std::string::npos ? error : error.substr(open + 1, close - open - 1);
}

class CliRealSqlCorpusTest : public ::testing::Test {
 protected:
  CliRealSqlCorpusTest() { root_.Write("schemas.json", ReadFile(SqlCorpusDir() / "schemas.json")); }

  PlainJson Inspect(const std::string& sql) const {
    ProcessOptions options;
    options.Stdin = sql;
    options.WorkingDirectory = root_.Path();
    options.Environment.emplace("VELKOR_CLI_WORKSPACE_ROOT", root_.Path().string());
    options.Timeout = std::chrono::minutes(10);  // the first use may build the SQL grammar
    const ProcessResult r = RunProcess(Program("velkor"), {"inspect-sql", "--stdin", "--catalog", "schemas.json"}, options);
    EXPECT_EQ(r.ExitCode, 0) << sql << "\n" << r.Stderr;
    return PlainJson::parse(r.Stdout);
  }

  // One inspect-sql run per statement, a few at a time: each run is a
  // process that mostly waits for its start.
  std::vector<PlainJson> InspectEach(const std::vector<CorpusStatement>& statements) const {
    std::vector<PlainJson> payloads(statements.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
      for (std::size_t i = next++; i < statements.size(); i = next++) payloads[i] = Inspect(statements[i].Sql);
    };
    std::vector<std::thread> workers;
    for (int k = 0; k < 4; ++k) workers.emplace_back(work);
    for (std::thread& worker : workers) worker.join();
    return payloads;
  }

  TempDirectory root_;
};

// Syntax errors of a payload, as "code: message" lines; inspect-sql
// describes only queries, so DDL is refused after it parsed, which is no
// syntax error.
std::string SyntaxErrors(const PlainJson& payload) {
  std::string problems;
  for (const PlainJson& d : payload["diagnostics"]) {
    if (d["phase"] != "parse" || d["code"] == "sql_parse_error") continue;
    problems += d["code"].get<std::string>() + ": " + d["message"].get<std::string>() + "\n";
  }
  return problems;
}

// The check's verdict: the codes of its diagnostics, none when it accepts.
std::set<std::string> CheckCodes(const PlainJson& payload) {
  std::set<std::string> codes;
  for (const PlainJson& d : payload["diagnostics"]) codes.insert(d["code"].get<std::string>());
  return codes;
}

// The check's codes that answer a kind of ClickHouse refusal.
std::set<std::string> CodesFor(const std::string& engineKind) {
  if (engineKind == "UNKNOWN_TABLE" || engineKind == "UNKNOWN_DATABASE") return {"VELKOR_CLICKHOUSE_UNKNOWN_SOURCE"};
  if (engineKind == "UNKNOWN_IDENTIFIER")
    return {"VELKOR_CLICKHOUSE_UNKNOWN_COLUMN", "VELKOR_CLICKHOUSE_UNKNOWN_SOURCE"};
  if (engineKind == "UNKNOWN_FUNCTION") return {"VELKOR_UNKNOWN_ROUTINE"};
  return {};
}

TEST_F(CliRealSqlCorpusTest, VerdictsAgreeWithClickHouse) {
  ASSERT_TRUE(ClickHouseEngine::IsAvailable()) << ClickHouseEngine::MissingReason();
  const std::vector<CorpusStatement> statements =
      Sample({"statements.sql", "ddl.sql", "schema.sql", "malformed.sql"});
  std::vector<std::string> setup;
  for (const CorpusStatement& statement : ReadSqlCorpus("schema.sql")) setup.push_back(ForEngine(statement.Sql));

  // One engine run: every statement parsed; the queries analysed against
  // the corpus tables; the DDL run on them in order.
  EngineScript parse;
  EngineScript analyse{setup};
  EngineScript ddl{setup};
  std::vector<std::size_t> analysed;  // index into statements of each EXPLAIN
  for (std::size_t i = 0; i < statements.size(); ++i) {
    const CorpusStatement& statement = statements[i];
    parse.Statements.push_back("EXPLAIN AST " + ForEngine(statement.Sql));
    if (statement.File == "statements.sql" && !statement.ParseOnly) {
      analyse.Statements.push_back("EXPLAIN " + ForEngine(statement.Sql));
      analysed.push_back(i);
    }
  }
  const std::vector<CorpusStatement> ddlStatements = ReadSqlCorpus("ddl.sql");
  for (const CorpusStatement& statement : ddlStatements)
    if (!statement.ParseOnly) ddl.Statements.push_back(ForEngine(statement.Sql));
  const std::vector<std::vector<EngineOutcome>> outcomes = ClickHouseEngine::Run({parse, analyse, ddl});

  for (std::size_t i = 0; i < setup.size(); ++i)
    ASSERT_TRUE(outcomes[1][i].Ok) << setup[i] << "\n" << outcomes[1][i].Error;
  for (std::size_t i = setup.size(); i < outcomes[2].size(); ++i)
    EXPECT_TRUE(outcomes[2][i].Ok) << "DDL the engine refuses: " << ddl.Statements[i] << "\n" << outcomes[2][i].Error;

  const std::vector<PlainJson> payloads = InspectEach(statements);
  std::size_t parsed = 0;
  for (std::size_t i = 0; i < statements.size(); ++i) {
    const CorpusStatement& statement = statements[i];
    const bool engineParses = outcomes[0][i].Ok;
    const std::string syntaxErrors = SyntaxErrors(payloads[i]);
    EXPECT_EQ(syntaxErrors.empty(), engineParses)
        << statement.File << ": " << statement.Sql << "\n"
        << (engineParses ? "ClickHouse parses it; inspect-sql reports\n" + syntaxErrors
                         : "inspect-sql parses what ClickHouse refuses: " + outcomes[0][i].Error);
    parsed += engineParses ? 1 : 0;
  }

  int accepted = 0;
  int refused = 0;
  int lenient = 0;
  for (std::size_t k = 0; k < analysed.size(); ++k) {
    const CorpusStatement& statement = statements[analysed[k]];
    const EngineOutcome& outcome = outcomes[1][setup.size() + k];
    const std::set<std::string> codes = CheckCodes(payloads[analysed[k]]);
    if (!outcomes[0][analysed[k]].Ok) {
      ADD_FAILURE() << "statements.sql holds only queries ClickHouse parses (malformed.sql takes the others): "
                    << statement.Sql;
      continue;
    }
    if (statement.Lenient) {
      ++lenient;
      EXPECT_TRUE(codes.empty() && !outcome.Ok)
          << "a known leniency no longer shows; drop its marker: " << statement.Sql << "\n" << outcome.Error;
      continue;
    }
    if (outcome.Ok) {
      ++accepted;
      EXPECT_TRUE(codes.empty()) << "ClickHouse accepts it; the check reports " << *codes.begin() << ": "
                                 << statement.Sql;
      continue;
    }
    ++refused;
    const std::set<std::string> expected = CodesFor(ErrorKind(outcome.Error));
    EXPECT_FALSE(expected.empty()) << "ClickHouse refuses it for a reason the check does not judge: "
                                   << statement.Sql << "\n" << outcome.Error;
    EXPECT_FALSE(codes.empty()) << "ClickHouse refuses it; the check accepts: " << statement.Sql << "\n"
                                << outcome.Error;
    for (const std::string& code : codes)
      EXPECT_TRUE(expected.count(code) != 0)
          << "the check reports " << code << " where ClickHouse says " << ErrorKind(outcome.Error) << ": "
          << statement.Sql;
  }
  std::cout << "corpus: " << statements.size() << " statements, " << parsed << " parsed; verdicts: " << accepted
            << " accepted, " << refused << " refused, " << lenient << " known lenient\n";
  EXPECT_GT(accepted, 150 / static_cast<int>(kCorpusStride));
  EXPECT_GT(refused, 10 / static_cast<int>(kCorpusStride));
}

// The names-only function list is the engine's own: the script that writes
// it gives the committed file back.
TEST_F(CliRealSqlCorpusTest, TheFunctionNamesAreTheEnginesOwn) {
  ASSERT_TRUE(ClickHouseEngine::IsAvailable()) << ClickHouseEngine::MissingReason();
  const std::filesystem::path committed = SourceDir() / "clickhouse/schema/data/clickhouse-function-names.txt";
  const std::filesystem::path generated = root_.Path() / "clickhouse-function-names.txt";
  ProcessOptions options;
  options.Environment.emplace("LD_PRELOAD", kUnsetVariable);
  const ProcessResult r =
      RunProcess("/bin/bash", {(SourceDir() / "scripts/generate-function-names.sh").string(), generated.string()},
                 options);
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_TRUE(ReadFile(generated) == ReadFile(committed))
      << "the engine lists other names: run scripts/generate-function-names.sh and commit the result";
}

// ClickHouse compares a date or a time with a string literal; the Velkor the
// reverse translation writes for it compiles.
TEST_F(CliRealSqlCorpusTest, ADateComparedWithAStringLiteralReverses) {
  ProcessOptions options;
  options.Stdin = "SELECT url FROM web.hits WHERE event_date >= '2024-01-02' AND event_time < '2024-02-01 00:00:00'";
  options.WorkingDirectory = root_.Path();
  options.Environment.emplace("VELKOR_CLI_WORKSPACE_ROOT", root_.Path().string());
  const ProcessResult r = RunProcess(Program("velkor"), {"reverse", "--stdin", "--catalog", "schemas.json"}, options);
  EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_NE(r.Stdout.find(".where(event_date >= '2024-01-02' and event_time < '2024-02-01 00:00:00')"),
            std::string::npos)
      << r.Stdout;
}

}  // namespace
}  // namespace velkor::testing::cli_real_sql_corpus_tests
