// The compile command over a corpus of sources: each case's exact SQL on
// standard output, or its exact diagnostic lines on standard error with exit
// code 2. Every case that compiles is then run on the current ClickHouse
// engine, every statement in order against the corpus catalog's tables and
// rows, and its result held against a hand-written reference query: the
// compiled SQL is not only the expected text but valid SQL that means what
// the source means.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/ClickHouseEngine.h"
#include "tests/support/CompileCorpus.h"
#include "tests/e2e/CliTestSupport.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/TestEnvironment.h"

namespace velkor::testing::cli_compile_golden_tests {
namespace {

// Corpus format (tests/support/CompileCorpus.h): "=== name", the source
// lines, then "--- sql" followed by the exact standard output, or "--- error"
// followed by the exact standard error (exit code 2). Blank lines at the end
// of a section are not part of it. A case that compiles may go on with:
// - "--- reference" (or "--- reference ordered"): one query over the corpus
//   rows whose result the case's result must equal, as a multiset of rows
//   (in order with "ordered"), with the same column names where the
//   compiled SQL names its columns;
// - "--- after": a query run after the case's statements whose result is
//   the case's result (for inserts and views);
// - "--- not run": why the case's SQL is not run on the engine.
// The "--- plan" and "--- select" sections of some cases are the compiler
// tests' (CompileStageGoldenTests).
struct GoldenCase {
  std::string Name;
  std::string Source;
  bool ExpectSql = true;
  std::string Expected;
  std::optional<std::string> Reference;
  bool ReferenceOrdered = false;
  std::optional<std::string> After;
  std::optional<std::string> NotRun;
};

std::vector<GoldenCase> ReadGoldenCorpus(const std::filesystem::path& path) {
  std::vector<GoldenCase> cases;
  for (const CompileCorpusCase& read : ReadCompileCorpus(path).Cases) {
    GoldenCase& c = cases.emplace_back();
    c.Name = read.Name;
    c.Source = read.Source();
    for (const CompileCorpusSection& section : read.Sections) {
      if (section.Name == "sql" || section.Name == "error") {
        c.ExpectSql = section.Name == "sql";
        c.Expected = section.Text();
      } else if (section.Name == "reference" || section.Name == "reference ordered") {
        c.Reference = section.TrimmedText();
        c.ReferenceOrdered = section.Name == "reference ordered";
      } else if (section.Name == "after") {
        c.After = section.TrimmedText();
      } else if (section.Name == "not run") {
        c.NotRun = section.TrimmedText();
      }
    }
  }
  return cases;
}

std::filesystem::path GoldenCorpusDir() { return CompileCorpusDir(); }

class CompileGolden : public ::testing::Test {
 protected:
  CompileGolden() {
    std::ifstream in(GoldenCorpusDir() / "catalog.json");
    std::stringstream text;
    text << in.rdbuf();
    root_.Write("schemas.json", text.str());
  }

  ProcessResult Run(const std::vector<std::string>& args, const std::string& input = "") const {
    return RunVelkorIn(root_.Path(), args, input);
  }

  TempDirectory root_;
};

std::vector<std::string> CorpusFiles() {
  std::vector<std::string> files;
  for (const std::filesystem::path& file : CompileCorpusFiles()) files.push_back(file.string());
  return files;
}

// The corpus catalog as MergeTree tables (so indexes can be made on them),
// the database that declared tables of the corpus name, and the rows of
// data.sql.
std::vector<std::string> CorpusSetupStatements() {
  std::vector<std::string> statements;
  std::ifstream in(GoldenCorpusDir() / "catalog.json");
  const auto catalog = nlohmann::json::parse(in);
  for (const auto& [schema, content] : catalog.items()) {
    statements.push_back("CREATE DATABASE `" + schema + "`");
    for (const auto& [table, columns] : content["tables"].items()) {
      std::string ddl = "CREATE TABLE `" + schema + "`.`" + table + "` (";
      bool first = true;
      for (const auto& column : columns) {
        ddl += (first ? "" : ", ") + std::string("`") + column["name"].get<std::string>() + "` " +
               column["type"].get<std::string>();
        first = false;
      }
      statements.push_back(ddl + ") ENGINE = MergeTree ORDER BY tuple()");
    }
  }
  statements.push_back("CREATE DATABASE db");
  std::string data;
  std::istringstream lines(ReadFile(GoldenCorpusDir() / "data.sql"));
  for (std::string line; std::getline(lines, line);)
    if (!line.starts_with("--")) data += line + "\n";
  for (const std::string& statement : ClickHouseEngine::SplitStatements(data)) statements.push_back(statement);
  return statements;
}

bool IsPlainName(const std::string& name) {
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name.front()))) return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; });
}

std::string Rows(const EngineOutcome& outcome) { return outcome.Rows.dump(); }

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

TEST_F(CompileGolden, CorpusRunsOnTheEngineAndMeansItsReference) {
  ASSERT_TRUE(ClickHouseEngine::IsAvailable()) << ClickHouseEngine::MissingReason();
  const std::vector<std::string> setup = CorpusSetupStatements();
  struct Planned {
    std::string Where;
    GoldenCase Case;
    std::size_t Statements = 0;
  };
  std::vector<Planned> planned;
  std::vector<EngineScript> scripts;
  std::size_t index = 0;
  for (const std::string& file : CorpusFiles())
    for (const GoldenCase& c : ReadGoldenCorpus(file)) {
      if (index++ % kCorpusStride != 0 || !c.ExpectSql || c.NotRun) continue;
      EngineScript script{setup};
      const std::vector<std::string> statements = ClickHouseEngine::SplitStatements(c.Expected);
      script.Statements.insert(script.Statements.end(), statements.begin(), statements.end());
      if (c.After) script.Statements.push_back(*c.After);
      if (c.Reference) script.Statements.push_back(*c.Reference);
      planned.push_back({std::filesystem::path(file).filename().string() + ": " + c.Name, c, statements.size()});
      scripts.push_back(std::move(script));
    }
  ASSERT_FALSE(scripts.empty());
  const std::vector<std::vector<EngineOutcome>> outcomes = ClickHouseEngine::Run(scripts);
  for (std::size_t i = 0; i < planned.size(); ++i) {
    const Planned& p = planned[i];
    const std::vector<EngineOutcome>& results = outcomes[i];
    for (std::size_t s = 0; s < setup.size(); ++s) ASSERT_TRUE(results[s].Ok) << setup[s] << "\n" << results[s].Error;
    bool ran = true;
    for (std::size_t s = setup.size(); s < results.size(); ++s) {
      const bool reference = p.Case.Reference && s + 1 == results.size();
      EXPECT_TRUE(results[s].Ok) << p.Where << (reference ? " (its reference)" : "") << "\n"
                                 << scripts[i].Statements[s] << "\n" << results[s].Error;
      ran = ran && results[s].Ok;
    }
    if (!ran) continue;
    // The case's result: that of the query after its statements, else that
    // of its last statement.
    const std::size_t resultAt = setup.size() + p.Statements + (p.Case.After ? 1 : 0) - 1;
    const EngineOutcome& result = results[resultAt];
    if (!p.Case.Reference) {
      EXPECT_TRUE(result.Names.empty()) << p.Where << ": a case whose SQL returns rows needs a reference query";
      continue;
    }
    const EngineOutcome& expected = results.back();
    if (p.Case.ReferenceOrdered) {
      EXPECT_EQ(Rows(result), Rows(expected)) << p.Where;
    } else {
      EXPECT_EQ(result.SortedRows(), expected.SortedRows()) << p.Where << "\n" << Rows(result) << "\n" << Rows(expected);
    }
    if (std::all_of(result.Names.begin(), result.Names.end(), IsPlainName)) {
      EXPECT_EQ(result.Names, expected.Names) << p.Where;
    }
  }
}

}  // namespace
}  // namespace velkor::testing::cli_compile_golden_tests
