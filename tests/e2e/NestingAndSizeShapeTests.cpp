// Shapes of input whose cost once grew far faster than their size, through
// the real `velkor`: deep nesting (subqueries, parenthesised sources,
// parentheses inside an extension's interpolation) and long runs (views,
// joins, garbage, nested SQL). The nesting shapes finish well inside a
// deadline that the old code missed many times over; every command given
// an input it cannot finish in time stops within a few seconds of its
// deadline, with the deadline's own failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/ProcessRunner.h"
#include "tests/support/TestEnvironment.h"

namespace velkor::testing::nesting_and_size_shape_tests {
namespace {

namespace fs = std::filesystem;

const char* const kShapeCatalog = R"json({"shop": {"tables": {
  "items": [{"name": "id", "type": "UInt64"}, {"name": "label", "type": "String"}],
  "orders": [{"name": "id", "type": "UInt64"}, {"name": "customer_id", "type": "UInt64"},
             {"name": "amount", "type": "Decimal(10, 2)"}],
  "customers": [{"name": "id", "type": "UInt64"}, {"name": "name", "type": "String"},
                {"name": "country", "type": "String"}]}}})json";

std::string Repeat(const std::string& piece, int times) {
  std::string text;
  text.reserve(piece.size() * static_cast<std::size_t>(times));
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// A query nested `depth` times as a subquery source, each level with a step.
std::string NestedSubqueries(int depth) {
  return Repeat("(", depth) + "shop.orders.limit(1)" + Repeat(").limit(1)", depth) + "\n";
}

// A chain of views, each reading the one before.
std::string ViewChain(int views) {
  std::string text = "using shop\nview v0 = orders\n";
  for (int i = 1; i < views; ++i)
    text += "view v" + std::to_string(i) + " = v" + std::to_string(i - 1) + ".where(amount > " + std::to_string(i) + ")\n";
  return text;
}

std::string ChainedJoins(int joins) {
  std::string text = "shop.orders";
  for (int i = 0; i < joins; ++i) {
    const std::string alias = "c" + std::to_string(i);
    text += ".innerJoin(shop.customers.as(" + alias + ") on customer_id == " + alias + ".id)";
  }
  return text + "\n";
}

// SELECT nested `depth` times as the FROM of the one around it.
std::string NestedSelects(int depth) {
  return Repeat("SELECT 1 FROM (", depth) + "SELECT 1 FROM shop.orders" + Repeat(")", depth);
}

// WITH lists nested `depth` times, each in the body of the one around it.
std::string NestedWithLists(int depth) {
  return Repeat("WITH a AS (", depth) + "SELECT 1" + Repeat(") SELECT 1", depth);
}

class NestingAndSizeShapes : public ::testing::Test {
 protected:
  NestingAndSizeShapes() { root_.Write("schemas.json", kShapeCatalog); }

  struct Outcome {
    ProcessResult Result;
    double Seconds = 0;
  };

  Outcome RunShape(const std::vector<std::string>& args, int deadlineMs) const {
    ProcessOptions options;
    options.WorkingDirectory = root_.Path();
    options.Timeout = std::chrono::minutes(5);
    options.Environment.emplace("VELKOR_CLI_WORKSPACE_ROOT", root_.Path().string());
    options.Environment.emplace("VELKOR_LIMIT_OPERATION_TIMEOUT_MS", std::to_string(deadlineMs));
    if (!std::getenv("VELKOR_TREE_SITTER_PARSER_LIBRARY") && !std::getenv("VELKOR_TREE_SITTER_GRAMMAR_ROOT")) {
      const auto library = BinaryDir() / "bin" / "libtree-sitter-velkor-current-clickhouse-docs.so";
      if (fs::exists(library))
        options.Environment.emplace("VELKOR_TREE_SITTER_PARSER_LIBRARY", library.string());
      else
        options.Environment.emplace("VELKOR_TREE_SITTER_GRAMMAR_ROOT", SourceDir().string());
    }
    const auto start = std::chrono::steady_clock::now();
    Outcome outcome{RunProcess(Program("velkor"), args, options)};
    outcome.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return outcome;
  }

  TempDirectory root_;
};

// Each of these took from ten seconds to over two minutes (or ran into the
// 30-second deadline) at these sizes; now each command ends by itself, with
// its result or its diagnostics, far inside a deadline of 20 seconds. The
// sanitized programs (built without optimisation) run some twenty times
// slower: they take the same shapes at about a third of the depth.
TEST_F(NestingAndSizeShapes, NestingShapesFinishWellInsideTheDeadline) {
  const int deadline = kSanitizedBuild ? 60000 : 20000;
  const auto scaled = [](int full) { return kSanitizedBuild ? full / 3 : full; };
  const std::map<std::string, std::string> shapes = {
      {"nested-subqueries.velkor", NestedSubqueries(scaled(70))},
      {"parenthesised-source.velkor",
       Repeat("(", scaled(100)) + "shop.items" + Repeat(")", scaled(100)) + ".where(label == 1)\n"},
      {"interpolated-parentheses.velkor",
       "extension orders { method tag () (x: String) = self.select(id) not ${" + Repeat("(", scaled(100)) + " " +
           Repeat(")", scaled(100)) + " }\norders.tag(1)\n"},
      {"interpolated-negations.velkor",
       "extension orders { method tag () (x: String) = self.select(id) not ${" + Repeat("not ", 21) + "not" +
           Repeat("(", scaled(200)) + " " + Repeat(")", scaled(200)) + Repeat("not ", 27) + "}\norders.tag(1)"},
      {"parenthesised-type.velkor",
       "type A" + Repeat("(", scaled(300)) + Repeat(")", scaled(300)) + " = B\ntype B = A\nshop.orders.Bselect[A]\n"},
      {"view-chain.velkor", ViewChain(scaled(3000))},
  };
  // Under the sanitizers the compile alone, which lowers and renders.
  const std::vector<std::string> commands =
      kSanitizedBuild ? std::vector<std::string>{"compile"} : std::vector<std::string>{"compile", "lower"};
  for (const auto& [name, text] : shapes) {
    root_.Write(name, text);
    for (const std::string& command : commands) {
      SCOPED_TRACE(command + " " + name);
      const Outcome outcome = RunShape({command, name}, deadline);
      ASSERT_FALSE(outcome.Result.TimedOut);
      EXPECT_EQ(outcome.Result.Stderr.find("VELKOR_LIMIT"), std::string::npos) << outcome.Result.Stderr.substr(0, 300);
      EXPECT_NE(outcome.Result.ExitCode, -1);
    }
  }
  // The view chain and the nested subqueries are valid programs.
  EXPECT_EQ(RunShape({"check", "view-chain.velkor"}, deadline).Result.ExitCode, 0);
  const Outcome nested = RunShape({"compile", "nested-subqueries.velkor"}, deadline);
  EXPECT_EQ(nested.Result.ExitCode, 0) << nested.Result.Stderr.substr(0, 300);
  EXPECT_EQ(nested.Result.Stdout.rfind("SELECT *\nFROM (SELECT *\n", 0), 0u);
}

// The SQL shapes among the findings, through every command that reads SQL:
// 128 KB of nested subselects took 22 to 25 seconds in the SQL analysis,
// which searched the subtree of every query for the parts of that query
// alone; with the garbage, the nested calls after a broken CREATE, the
// broken CREATE FUNCTION and 6 KB of nested WITH lists (which ran into the
// deadline with gigabytes), each run now ends by itself, with the verdict
// it always had (alone and as a module of a folder build), far inside a
// deadline of 10 seconds, and with a peak memory of some tens of
// megabytes. The sanitized programs take the
// larger shapes at a third of their size, and their memory is not weighed
// (the sanitizers' own bookkeeping dwarfs it). One test a shape, so that
// they run side by side.
struct SqlShape {
  std::string Name;
  std::string (*Text)(int scale);
};

void PrintTo(const SqlShape& shape, std::ostream* out) { *out << shape.Name; }

class SqlShapes : public NestingAndSizeShapes, public ::testing::WithParamInterface<SqlShape> {};

TEST_P(SqlShapes, FinishWellInsideTheDeadline) {
  const int deadline = kSanitizedBuild ? 60000 : 10000;
  const std::string& name = GetParam().Name;
  const std::string text = GetParam().Text(kSanitizedBuild ? 3 : 1);
  root_.Write(name, text);
  // A generous bound: 100 MB for the process with its grammars, and a
  // kilobyte a byte of input for the parse trees and what is read from them
  // (a few hundred bytes are used).
  const long memoryBoundKb = 100 * 1024 + static_cast<long>(text.size());
  // None of them is SQL that the check accepts or that can be reversed.
  const std::map<std::string, int> exitCodes = {{"inspect-sql", 0}, {"reverse", 1}, {"compile", 2}, {"check", 1}};
  for (const auto& [command, exitCode] : exitCodes) {
    SCOPED_TRACE(command + " " + name);
    const Outcome outcome = RunShape({command, name}, deadline);
    ASSERT_FALSE(outcome.Result.TimedOut);
    EXPECT_EQ(outcome.Result.Stderr.find("VELKOR_LIMIT"), std::string::npos) << outcome.Result.Stderr.substr(0, 300);
    EXPECT_EQ(outcome.Result.ExitCode, exitCode) << outcome.Result.Stderr.substr(0, 300);
    if (!kSanitizedBuild) {
      EXPECT_LE(outcome.Result.PeakResidentKb, memoryBoundKb);
    }
    // The check follows 128 levels of the nesting and says so, once.
    if ((name == "nested-selects.sql" || name == "nested-with.sql") && (command == "check" || command == "inspect-sql")) {
      const std::string gap = "SQL queries nested deeper than 128 levels are not checked.";
      const std::string& out = outcome.Result.Stdout;
      int reports = 0;
      for (std::size_t at = out.find(gap); at != std::string::npos; at = out.find(gap, at + 1)) ++reports;
      EXPECT_EQ(reports, 1);
    }
  }
  // As a module of a folder build, which checks SQL modules too.
  root_.Write("project/schemas.json", kShapeCatalog);
  root_.Write("project/" + name, text);
  const Outcome build = RunShape({"compile", "project"}, deadline);
  ASSERT_FALSE(build.Result.TimedOut);
  EXPECT_EQ(build.Result.Stderr.find("VELKOR_LIMIT"), std::string::npos) << build.Result.Stderr.substr(0, 300);
  EXPECT_EQ(build.Result.ExitCode, 2) << build.Result.Stderr.substr(0, 300);
  EXPECT_EQ(build.Result.Stderr.rfind(name + ": ", 0), 0u) << build.Result.Stderr.substr(0, 300);
  if (!kSanitizedBuild) {
    EXPECT_LE(build.Result.PeakResidentKb, memoryBoundKb);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Findings, SqlShapes,
    ::testing::Values(
        SqlShape{"nested-selects.sql", [](int scale) { return NestedSelects(8192 / scale); }},
        SqlShape{"nested-calls.sql",
                 [](int scale) { return "CREATESELECT " + Repeat("f(", 33329 / scale) + Repeat(")", 33329 / scale); }},
        SqlShape{"garbage.velkor", [](int scale) { return Repeat("(.{[", 25000 / scale); }},
        // Nested WITH lists, once listed again by every level around them:
        // each level cost twice as much as the one inside it.
        SqlShape{"nested-with.sql", [](int) { return NestedWithLists(300); }},
        SqlShape{"broken-create-function.sql",
                 [](int) { return ReadFile(SourceDir() / "tests/e2e/shapes/broken-create-function.sql"); }}),
    [](const ::testing::TestParamInfo<SqlShape>& info) {
      std::string name;
      for (const char c : info.param.Name.substr(0, info.param.Name.find('.')))
        if (c != '-') name += c;
      return name;
    });

// A long chain of joins (100 KB of them, 1,650 joins, once took half a
// minute and 1.4 GB: every join copied the columns of all the joins before
// it, and so did the context its condition was read in) ends, well inside
// the deadline and with a few tens of megabytes, in its one diagnostic: the
// duplicate column names of the joins, naming every join's alias; the
// compile writes no SQL and fails, the check reports it, and so does a
// folder build of it as a module. The sanitized programs take a third of
// the chain, and their memory is not weighed.
TEST_F(NestingAndSizeShapes, ChainedJoinsEndInTheirCollisionDiagnostic) {
  const int joins = kSanitizedBuild ? 550 : 1650;
  const int deadline = kSanitizedBuild ? 60000 : 10000;
  const std::string text = ChainedJoins(joins);
  // 100 MB for the process with its grammars, and a kilobyte a byte of
  // input (a few hundred bytes are used).
  const long memoryBoundKb = 100 * 1024 + static_cast<long>(text.size());
  root_.Write("joins.velkor", text);
  const std::string message =
      "Join output has unresolved duplicate column name(s): id, name, country. Select or alias each colliding output "
      "explicitly. Relation aliases: c0, c1, ";
  const std::string last = ", c" + std::to_string(joins - 1) + ".";

  const Outcome compile = RunShape({"compile", "joins.velkor"}, deadline);
  ASSERT_FALSE(compile.Result.TimedOut);
  EXPECT_EQ(compile.Result.ExitCode, 2);
  EXPECT_TRUE(compile.Result.Stdout.empty());
  EXPECT_EQ(compile.Result.Stderr.rfind("VELKOR_TYPE_CHECK: " + message, 0), 0u) << compile.Result.Stderr.substr(0, 300);
  EXPECT_NE(compile.Result.Stderr.find(last + " at 1:"), std::string::npos);
  EXPECT_EQ(std::count(compile.Result.Stderr.begin(), compile.Result.Stderr.end(), '\n'), 1);

  const Outcome check = RunShape({"check", "joins.velkor"}, deadline);
  ASSERT_FALSE(check.Result.TimedOut);
  EXPECT_EQ(check.Result.ExitCode, 1) << check.Result.Stderr.substr(0, 300);
  EXPECT_NE(check.Result.Stdout.find("\"message\":\"" + message), std::string::npos);
  EXPECT_NE(check.Result.Stdout.find(last + "\""), std::string::npos);

  root_.Write("project/schemas.json", kShapeCatalog);
  root_.Write("project/joins.velkor", text);
  const Outcome build = RunShape({"compile", "project"}, deadline);
  ASSERT_FALSE(build.Result.TimedOut);
  EXPECT_EQ(build.Result.ExitCode, 2) << build.Result.Stderr.substr(0, 300);
  EXPECT_EQ(build.Result.Stderr.rfind("joins.velkor: VELKOR_TYPE_CHECK: " + message, 0), 0u)
      << build.Result.Stderr.substr(0, 300);

  if (!kSanitizedBuild) {
    for (const Outcome* outcome : {&compile, &check, &build}) EXPECT_LE(outcome->Result.PeakResidentKb, memoryBoundKb);
  }
}

// Inputs whose work outlasts a short deadline, in every command that takes
// them and in a folder build: the run ends with the deadline's failure
// alone, a few seconds after the deadline at most, however deep in the
// lowering, the rendering or the SQL analysis the work was.
TEST_F(NestingAndSizeShapes, TheDeadlineStopsEveryCommandNearItsBound) {
  constexpr int kDeadlineMs = 300;
  const double allowed = kDeadlineMs / 1000.0 + (kSanitizedBuild ? 6.0 : 3.0);
  const std::string timeout = "VELKOR_LIMIT_OPERATION_TIMEOUT: The operation exceeded its configured deadline.\n";
  struct Shape {
    std::string Name;
    std::string Text;
    std::vector<std::string> Commands;
  };
  const std::vector<Shape> shapes = {
      // 2.6 MB of joins: linear in its length, and still seconds of work.
      {"joins.velkor", ChainedJoins(40000), {"compile", "lower", "check"}},
      {"garbage.velkor", Repeat("(.{[", 25000), {"compile", "inspect-sql", "check", "reverse"}},
      {"nested-calls.sql", "CREATESELECT " + Repeat("f(", 33329) + Repeat(")", 33329),
       {"reverse", "inspect-sql", "check", "compile"}},
      {"nested-selects.sql", NestedSelects(8192), {"check", "inspect-sql", "reverse", "compile"}},
      {"nested-with.sql", NestedWithLists(1200), {"check", "inspect-sql", "reverse", "compile"}},
      {"broken-create-function.sql", ReadFile(SourceDir() / "tests/e2e/shapes/broken-create-function.sql"),
       {"reverse", "inspect-sql"}},
  };
  for (const Shape& shape : shapes) {
    root_.Write(shape.Name, shape.Text);
    for (const std::string& command : shape.Commands) {
      SCOPED_TRACE(command + " " + shape.Name);
      const Outcome outcome = RunShape({command, shape.Name}, kDeadlineMs);
      ASSERT_FALSE(outcome.Result.TimedOut);
      EXPECT_LE(outcome.Seconds, allowed);
      // A command that finished in time is no failure; one that did not
      // ends with the deadline. Work stopped at a checkpoint writes nothing
      // before it; work that finished just past the bound (a busy machine)
      // has written its output, and the deadline still fails the run.
      if (outcome.Result.Stderr.find("VELKOR_LIMIT") != std::string::npos) {
        EXPECT_EQ(outcome.Result.ExitCode, 2);
        const std::string& stderrText = outcome.Result.Stderr;
        EXPECT_TRUE(stderrText.size() >= timeout.size() &&
                    stderrText.compare(stderrText.size() - timeout.size(), timeout.size(), timeout) == 0)
            << stderrText.substr(0, 300);
        EXPECT_EQ(stderrText.find("VELKOR_LIMIT"), stderrText.size() - timeout.size());
      }
    }
  }

  // The chained joins as a module of a folder build.
  root_.Write("project/schemas.json", kShapeCatalog);
  root_.Write("project/joins.velkor", ChainedJoins(40000));
  const Outcome build = RunShape({"compile", "project"}, kDeadlineMs);
  EXPECT_LE(build.Seconds, allowed);
  EXPECT_EQ(build.Result.ExitCode, 2);
  EXPECT_EQ(build.Result.Stderr, timeout);
  EXPECT_FALSE(fs::exists(root_.Path() / "project/generated"));
}

}  // namespace
}  // namespace velkor::testing::nesting_and_size_shape_tests
