// The compile command over a corpus of sources: each case's exact SQL on
// standard output, or its exact diagnostic lines on standard error with exit
// code 2. Every SELECT the local ClickHouse test server understands is then
// run there against the corpus catalog's tables, so generated SQL is not only
// the expected text but also valid SQL.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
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

// Corpus format: "=== name", the source lines, then "--- sql" followed by
// the exact standard output, or "--- error" followed by the exact standard
// error (exit code 2). Blank lines at the end of a section are not part of it.
struct GoldenCase {
  std::string Name;
  std::string Source;
  bool ExpectSql = true;
  std::string Expected;
};

std::string KeepOneTrailingNewline(std::string text) {
  while (text.size() >= 2 && text.ends_with("\n\n")) text.pop_back();
  return text;
}

std::vector<GoldenCase> ReadGoldenCorpus(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::vector<GoldenCase> cases;
  std::string line;
  int section = 0;  // 0 none, 1 source, 2 expected
  while (std::getline(in, line)) {
    if (line.starts_with("=== ")) {
      cases.push_back({line.substr(4), "", true, ""});
      section = 1;
    } else if (!cases.empty() && (line == "--- sql" || line == "--- error")) {
      cases.back().ExpectSql = line == "--- sql";
      section = 2;
    } else if (section == 1) {
      cases.back().Source += line + "\n";
    } else if (section == 2) {
      cases.back().Expected += line + "\n";
    }
  }
  for (GoldenCase& c : cases) {
    c.Source = KeepOneTrailingNewline(c.Source);
    c.Expected = KeepOneTrailingNewline(c.Expected);
  }
  return cases;
}

std::filesystem::path GoldenCorpusDir() { return SourceDir() / "tests" / "e2e" / "compile"; }

class CompileGolden : public ::testing::Test {
 protected:
  CompileGolden() {
    std::ifstream in(GoldenCorpusDir() / "catalog.json");
    std::stringstream text;
    text << in.rdbuf();
    root_.Write("schemas.json", text.str());
  }

  ProcessResult Run(const std::vector<std::string>& args, const std::string& input = "") const {
    ProcessOptions options;
    options.Stdin = input;
    options.WorkingDirectory = root_.Path();
    options.Environment.emplace("VELKOR_CLI_WORKSPACE_ROOT", root_.Path().string());
    options.Timeout = std::chrono::minutes(10);
    return RunProcess(Program("velkor"), args, options);
  }

  TempDirectory root_;
};

// Cases the old test server cannot run, and why.
const std::map<std::string, std::string> kNotRunOnTestServer = {
    {"binding", "WITH name AS (subquery) needs ClickHouse 20.1 or later"},
    {"recursive binding", "WITH RECURSIVE needs ClickHouse 24.4 or later"},
    {"index", "CREATE INDEX is not ClickHouse syntax before 24.x"},
    {"unique index with method and predicate", "CREATE INDEX is not ClickHouse syntax"},
    {"index on an unknown table", "CREATE INDEX is not ClickHouse syntax"},
    {"extension method starting from a table parameter", "WITH name AS (subquery) needs ClickHouse 20.1 or later"},
    {"select over a binding with its columns unchanged", "WITH name AS (subquery) needs ClickHouse 20.1 or later"},
    {"rows from with ordinality", "ROWS FROM ... WITH ORDINALITY is not ClickHouse syntax"},
    {"json table source", "JSON_TABLE is not ClickHouse syntax"},
};

// The statements of a compile's output, in order, without their ";".
std::vector<std::string> SplitStatements(const std::string& sql) {
  std::vector<std::string> statements;
  std::size_t start = 0;
  while (start < sql.size()) {
    std::size_t end = sql.find(";\n", start);
    if (end == std::string::npos) end = sql.size();
    std::string statement = sql.substr(start, end - start);
    while (!statement.empty() && statement.front() == '\n') statement.erase(0, 1);
    if (!statement.empty()) statements.push_back(statement);
    start = end + 2;
  }
  return statements;
}

// The object a CREATE TABLE or CREATE VIEW statement makes, to drop it again.
std::string CreatedObject(const std::string& statement) {
  for (const std::string prefix : {"CREATE TABLE ", "CREATE VIEW ", "CREATE MATERIALIZED VIEW "})
    if (statement.starts_with(prefix)) {
      const std::size_t end = statement.find(' ', prefix.size());
      return statement.substr(prefix.size(), end - prefix.size());
    }
  return {};
}

std::vector<std::string> CorpusFiles() {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(GoldenCorpusDir()))
    if (entry.path().extension() == ".txt") files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

TEST_F(CompileGolden, CorpusCompilesToItsExactOutput) {
  std::size_t index = 0;
  for (const std::string& file : CorpusFiles()) {
    for (const GoldenCase& c : ReadGoldenCorpus(file)) {
      if (index++ % kCorpusStride != 0) continue;
      const ProcessResult r = Run({"compile", "--stdin", "--catalog", "schemas.json"}, c.Source);
      const std::string where = std::filesystem::path(file).filename().string() + ": " + c.Name;
      if (c.ExpectSql) {
        EXPECT_EQ(r.ExitCode, 0) << where << "\n" << r.Stderr;
        EXPECT_EQ(r.Stdout, c.Expected) << where;
        EXPECT_EQ(r.Stderr, "") << where;
      } else {
        EXPECT_EQ(r.ExitCode, 2) << where;
        EXPECT_EQ(r.Stdout, "") << where;
        EXPECT_EQ(r.Stderr, c.Expected) << where;
      }
    }
  }
}

TEST_F(CompileGolden, GeneratedSelectsRunOnTheTestServer) {
  if (!ClickHouseTestServer::IsAvailable()) GTEST_SKIP() << "clickhouse-server is not installed";
  ClickHouseTestServer server;
  // The corpus catalog as real tables.
  std::ifstream in(GoldenCorpusDir() / "catalog.json");
  const auto catalog = nlohmann::json::parse(in);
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
      server.Query(ddl + ") ENGINE = Memory");
    }
  }
  server.Query("CREATE DATABASE IF NOT EXISTS db");  // declared tables of the corpus name it
  int ran = 0;
  for (const std::string& file : CorpusFiles()) {
    for (const GoldenCase& c : ReadGoldenCorpus(file)) {
      if (!c.ExpectSql || kNotRunOnTestServer.contains(c.Name)) continue;
      // Every statement of the case in order (its tables and views first),
      // then whatever it created is dropped again.
      std::vector<std::string> created;
      for (const std::string& statement : SplitStatements(c.Expected)) {
        const HttpResponse response = server.Send(statement);
        EXPECT_EQ(response.Status, 200) << c.Name << "\n" << statement << "\n" << response.Body;
        if (const std::string object = CreatedObject(statement); !object.empty()) created.push_back(object);
        ++ran;
      }
      for (auto it = created.rbegin(); it != created.rend(); ++it) server.Send("DROP TABLE IF EXISTS " + *it);
    }
  }
  EXPECT_GT(ran, 0);
}

}  // namespace
}  // namespace velkor::testing
