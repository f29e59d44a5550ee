// The reverse command end to end. A golden corpus of SQL and the exact
// Velkor it reverses to (or the exact refusal on standard error, exit code
// 1); and a round trip on the current ClickHouse engine: each SELECT either
// reverses to Velkor that compiles back to SQL returning the same columns and
// rows, or is refused with a diagnostic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/ClickHouseEngine.h"
#include "tests/e2e/CliTestSupport.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/TestEnvironment.h"

namespace velkor::testing::cli_reverse_tests {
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
    return RunVelkorIn(root_.Path(), args, input);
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

// Nested WITH lists reverse level by level, each list in the `with` of its
// own query. Twenty levels, which once ran into the deadline (every level
// listed the lists inside it again, and the translation doubled with each),
// give each binding once; two hundred levels are refused at once, past the
// depth the translation follows. The sanitized program takes fewer levels.
TEST_F(CliReverse, NestedWithListsReverseLevelByLevel) {
  const auto nested = [](int levels) {
    std::string sql;
    for (int i = 0; i < levels; ++i) sql += "WITH c" + std::to_string(i) + " AS (";
    sql += "SELECT id, amount FROM shop.orders";
    for (int i = levels - 1; i >= 0; --i) sql += ") SELECT id, amount + 1 AS amount FROM c" + std::to_string(i);
    return sql;
  };
  const int levels = kSanitizedBuild ? 12 : 20;
  const ProcessResult reversed = Reverse(nested(levels));
  ASSERT_EQ(reversed.ExitCode, 0) << reversed.Stderr.substr(0, 500);
  for (int i = 0; i < levels; ++i) {
    const std::string binding = " c" + std::to_string(i) + " =\n";
    const std::size_t first = reversed.Stdout.find(binding);
    EXPECT_NE(first, std::string::npos) << binding;
    EXPECT_EQ(reversed.Stdout.find(binding, first + 1), std::string::npos) << binding;
  }
  const ProcessResult deep = Reverse(nested(200));
  EXPECT_EQ(deep.ExitCode, 1);
  EXPECT_EQ(deep.Stdout, "");
  EXPECT_NE(deep.Stderr.find("queries nested deeper than"), std::string::npos) << deep.Stderr.substr(0, 500);
}

// The statements of a corpus input: cut at ";" outside quoted runs and
// parentheses (the corpus holds no comment with a ";").
std::vector<std::string> SqlStatements(const std::string& sql) {
  std::vector<std::string> statements;
  std::string current;
  int depth = 0;
  char quote = 0;
  const auto flush = [&] {
    const std::size_t first = current.find_first_not_of(" \n");
    if (first != std::string::npos) statements.push_back(current.substr(first));
    current.clear();
  };
  for (const char c : sql) {
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"' || c == '`') {
      quote = c;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      depth = std::max(0, depth - 1);
    } else if (c == ';' && depth == 0) {
      flush();
      continue;
    }
    current += c;
  }
  flush();
  return statements;
}

// Whether the statement orders its rows itself: an ORDER BY outside
// parentheses (a window's or a nested query's ORDER BY orders nothing).
bool OrdersItsRows(const std::string& sql) {
  int depth = 0;
  char quote = 0;
  std::string word;
  std::string previous;
  for (const char c : sql + " ") {
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
      word += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      continue;
    }
    if (!word.empty()) {
      if (depth == 0 && previous == "ORDER" && word == "BY") return true;
      previous = word;
      word.clear();
    }
    if (c == '\'' || c == '"' || c == '`') quote = c;
    if (c == '(') ++depth;
    if (c == ')') depth = std::max(0, depth - 1);
  }
  return false;
}

// A result as the comparison sees it: the column names and the rows, in
// their order when the statement orders them, else sorted; or the error.
std::string Result(const EngineOutcome& outcome, bool ordered) {
  if (!outcome.Ok) return "error";
  std::string text = nlohmann::json(outcome.Names).dump() + "\n";
  if (ordered) {
    for (const auto& row : outcome.Rows) text += row.dump() + "\n";
  } else {
    for (const std::string& row : outcome.SortedRows()) text += row + "\n";
  }
  return text;
}

// The round trip on the current ClickHouse engine: every statement of the
// golden corpus and of the round-trip corpus of analyst queries runs as it
// is and as its translation compiled back (`velkor reverse`, then `velkor
// compile`); the two results, column names and rows, must be equal. A
// refusal says why and writes no text. A statement the engine itself
// rejects (the golden corpus reads tables it does not have) proves nothing:
// its translation must then be rejected as well, by the compiler or by the
// engine.
TEST_F(CliReverse, RoundTripOnTheEngineKeepsRowsAndColumnNamesOrIsRefused) {
  ASSERT_TRUE(ClickHouseEngine::IsAvailable()) << ClickHouseEngine::MissingReason();
  struct Trip {
    std::string Name;
    std::vector<std::string> Original;
    std::vector<std::string> Translated;  // empty when the translation did not compile
    std::string CompileErrors;
    bool Ordered = false;
  };
  std::vector<Trip> trips;
  int refused = 0;
  std::string report;
  std::size_t index = 0;
  std::vector<CorpusCase> cases = ReadReverseCorpus("golden.txt");
  for (CorpusCase& c : ReadReverseCorpus("roundtrip.txt")) cases.push_back(std::move(c));
  // The translations and their compiles, four cases at a time; their
  // results are read in corpus order below.
  std::vector<const CorpusCase*> chosen;
  for (const CorpusCase& c : cases)
    if (index++ % kCorpusStride == 0) chosen.push_back(&c);
  std::vector<std::pair<ProcessResult, ProcessResult>> runs(chosen.size());
  {
    std::vector<std::thread> workers;
    for (std::size_t worker = 0; worker < 4; ++worker)
      workers.emplace_back([&, worker] {
        for (std::size_t i = worker; i < chosen.size(); i += 4) {
          runs[i].first = Reverse(chosen[i]->Input);
          if (runs[i].first.ExitCode == 0)
            runs[i].second = Run({"compile", "--stdin", "--catalog", "schemas.json"}, runs[i].first.Stdout);
        }
      });
    for (std::thread& worker : workers) worker.join();
  }
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    const CorpusCase& c = *chosen[i];
    const ProcessResult& r = runs[i].first;
    if (r.ExitCode != 0) {
      EXPECT_EQ(r.ExitCode, 1) << c.Name << "\n" << r.Stderr;
      EXPECT_EQ(r.Stdout, "") << c.Name;
      EXPECT_NE(r.Stderr, "") << c.Name;
      ++refused;
      report += "  refused  " + c.Name + "\n";
      continue;
    }
    Trip trip{c.Name, SqlStatements(c.Input), {}, "", OrdersItsRows(c.Input)};
    const ProcessResult& compiled = runs[i].second;
    if (compiled.ExitCode == 0) {
      trip.Translated = ClickHouseEngine::SplitStatements(compiled.Stdout);
      if (trip.Original.size() != trip.Translated.size()) {
        ADD_FAILURE() << c.Name << ": " << trip.Original.size() << " statements became " << trip.Translated.size()
                      << ":\n" << compiled.Stdout;
        continue;
      }
    } else {
      trip.CompileErrors = r.Stdout + "\n" + compiled.Stderr;
    }
    trips.push_back(std::move(trip));
  }

  // One engine run: the tables and their rows, then every original and
  // every translated statement.
  EngineScript script;
  script.Statements = ClickHouseEngine::SplitStatements(ReadFile(ReverseCorpusDir() / "setup.sql"));
  const std::size_t setup = script.Statements.size();
  for (const Trip& trip : trips) {
    script.Statements.insert(script.Statements.end(), trip.Original.begin(), trip.Original.end());
    script.Statements.insert(script.Statements.end(), trip.Translated.begin(), trip.Translated.end());
  }
  const std::vector<EngineOutcome> outcomes = ClickHouseEngine::Run(script);
  ASSERT_EQ(outcomes.size(), script.Statements.size());
  for (std::size_t i = 0; i < setup; ++i)
    ASSERT_TRUE(outcomes[i].Ok) << script.Statements[i] << "\n" << outcomes[i].Error;
  int equal = 0;
  int compared = 0;
  std::size_t at = setup;
  for (const Trip& trip : trips) {
    const std::size_t count = trip.Original.size();
    const bool runs = std::all_of(outcomes.begin() + at, outcomes.begin() + at + count,
                                  [](const EngineOutcome& outcome) { return outcome.Ok; });
    if (trip.Translated.empty()) {
      EXPECT_FALSE(runs) << trip.Name << ": the translation does not compile:\n" << trip.CompileErrors;
      report += "  not run  " + trip.Name + " (the engine rejects the SQL itself)\n";
      at += count;
      continue;
    }
    bool same = true;
    for (std::size_t k = 0; k < count; ++k) {
      const EngineOutcome& original = outcomes[at + k];
      const EngineOutcome& translated = outcomes[at + count + k];
      EXPECT_EQ(Result(translated, trip.Ordered), Result(original, trip.Ordered))
          << trip.Name << "\n" << trip.Original[k] << "\n" << translated.Error << "\n" << trip.Translated[k];
      same = same && Result(translated, trip.Ordered) == Result(original, trip.Ordered);
    }
    at += 2 * count;
    if (!runs) {
      report += "  not run  " + trip.Name + " (the engine rejects the SQL itself)\n";
      continue;
    }
    ++compared;
    if (same) ++equal;
    report += std::string(same ? "  equal    " : "  DIFFERS  ") + trip.Name + "\n";
  }
  std::cout << "round trip on ClickHouse " << ClickHouseEngine::Version() << ": " << trips.size() << " reversed, "
            << refused << " refused, " << equal << " equal of " << compared << " run\n"
            << report;
  EXPECT_EQ(equal, compared);
  EXPECT_GT(equal, 0);
}

// A view made from its SQL and one made from the SQL its translation
// compiles to, each on an engine of its own after `setup` and read back by
// `readBack`: two scripts, the original first.
void AddViewScriptPair(std::vector<EngineScript>& scripts, const std::vector<std::string>& setup,
                       const std::string& sql, const std::string& compiledSql, const std::string& readBack) {
  EngineScript original{setup};
  original.Statements.push_back(sql);
  original.Statements.push_back(readBack);
  EngineScript translated{setup};
  for (const std::string& statement : ClickHouseEngine::SplitStatements(compiledSql))
    translated.Statements.push_back(statement);
  translated.Statements.push_back(readBack);
  scripts.push_back(std::move(original));
  scripts.push_back(std::move(translated));
}

// A view reads the table its SQL names, in the schema the SQL names, with a
// catalog that holds a table of that name in two schemas; a view declared
// in a schema is refused, since the language creates its views in the
// current database. Each view is created from the SQL and from its
// translation on an engine of its own, and read back.
TEST_F(CliReverse, ViewsReadTheTableOfTheSchemaTheSqlNames) {
  ASSERT_TRUE(ClickHouseEngine::IsAvailable()) << ClickHouseEngine::MissingReason();
  root_.Write("views.json", R"({"default": {"tables": {"orders": [{"name": "id", "type": "UInt64"}]}},
                               "other": {"tables": {"orders": [{"name": "id", "type": "UInt64"}]}}})");
  const std::vector<std::string> setup{
      "CREATE DATABASE other", "CREATE TABLE default.orders (id UInt64) ENGINE = MergeTree ORDER BY id",
      "CREATE TABLE other.orders (id UInt64) ENGINE = MergeTree ORDER BY id", "INSERT INTO default.orders VALUES (1), (2)",
      "INSERT INTO other.orders VALUES (7), (8), (9)"};
  const std::string readBack = "SELECT * FROM v ORDER BY id";
  std::vector<EngineScript> scripts;
  for (const std::string sql : {"CREATE VIEW v AS SELECT id FROM other.orders WHERE id > 7",
                                "CREATE VIEW v AS SELECT id FROM default.orders"}) {
    SCOPED_TRACE(sql);
    const ProcessResult r = Run({"reverse", "--stdin", "--catalog", "views.json"}, sql);
    ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
    const ProcessResult compiled = Run({"compile", "--stdin", "--catalog", "views.json"}, r.Stdout);
    ASSERT_EQ(compiled.ExitCode, 0) << r.Stdout << compiled.Stderr;
    AddViewScriptPair(scripts, setup, sql, compiled.Stdout, readBack);
  }
  const auto outcomes = ClickHouseEngine::Run(scripts);
  for (std::size_t i = 0; i < outcomes.size(); i += 2) {
    ASSERT_TRUE(outcomes[i].back().Ok) << outcomes[i].back().Error;
    EXPECT_EQ(Result(outcomes[i + 1].back(), true), Result(outcomes[i].back(), true)) << scripts[i + 1].Statements[5];
  }
  const ProcessResult inSchema =
      Run({"reverse", "--stdin", "--catalog", "views.json"}, "CREATE VIEW other.v AS SELECT id FROM other.orders");
  EXPECT_EQ(inSchema.ExitCode, 1);
  EXPECT_NE(inSchema.Stderr.find("is declared in a schema"), std::string::npos) << inSchema.Stderr;
}

// A view's translation reads what the view's SQL reads, rows and column
// names, its nested queries included; a view head the language has no form
// for (a column list, TEMPORARY) is refused.
TEST_F(CliReverse, ViewsReadWhatTheirSqlReads) {
  ASSERT_TRUE(ClickHouseEngine::IsAvailable()) << ClickHouseEngine::MissingReason();
  const std::vector<std::string> setup = ClickHouseEngine::SplitStatements(ReadFile(ReverseCorpusDir() / "setup.sql"));
  const std::string readBack = "SELECT * FROM v";
  std::vector<EngineScript> scripts;
  const std::vector<std::string> views{
      "CREATE VIEW v AS SELECT event_id FROM analytics.events WHERE user_id IN (SELECT user_id FROM analytics.users "
      "WHERE country = 'FR')",
      "CREATE VIEW v AS WITH big AS (SELECT event_id, user_id FROM analytics.events WHERE revenue > 100) SELECT "
      "event_id FROM big",
      "CREATE VIEW v AS SELECT e.event_id, u.name FROM analytics.events AS e LEFT JOIN analytics.users AS u ON "
      "e.user_id = u.user_id",
      "CREATE VIEW v AS SELECT user_id, count() AS n FROM analytics.events GROUP BY user_id HAVING n > 1"};
  for (const std::string& sql : views) {
    SCOPED_TRACE(sql);
    const ProcessResult r = Reverse(sql);
    ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
    const ProcessResult compiled = Run({"compile", "--stdin", "--catalog", "schemas.json"}, r.Stdout);
    ASSERT_EQ(compiled.ExitCode, 0) << r.Stdout << compiled.Stderr;
    AddViewScriptPair(scripts, setup, sql, compiled.Stdout, readBack);
  }
  const auto outcomes = ClickHouseEngine::Run(scripts);
  for (std::size_t i = 0; i < outcomes.size(); i += 2) {
    SCOPED_TRACE(views[i / 2]);
    ASSERT_TRUE(outcomes[i].back().Ok) << outcomes[i].back().Error;
    EXPECT_EQ(Result(outcomes[i + 1].back(), false), Result(outcomes[i].back(), false))
        << scripts[i + 1].Statements[scripts[i + 1].Statements.size() - 2];
  }
  for (const std::string sql : {"CREATE VIEW v (event_id) AS SELECT event_id, user_id FROM analytics.events",
                                "CREATE TEMPORARY VIEW v AS SELECT event_id FROM analytics.events"}) {
    SCOPED_TRACE(sql);
    const ProcessResult r = Reverse(sql);
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Stdout, "");
    EXPECT_NE(r.Stderr.find("cannot be reversed faithfully: a"), std::string::npos) << r.Stderr;
  }
}

}  // namespace
}  // namespace velkor::testing::cli_reverse_tests
