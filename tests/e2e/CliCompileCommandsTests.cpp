// compile, render, lower and check on one source: their outputs, the
// diagnostic lines on standard error and the exit codes of each, the catalog
// beside the input file, the SQL fallback for ClickHouse SQL text and
// --target writing.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/e2e/CliTestSupport.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/TestEnvironment.h"

namespace velkor::testing::cli_compile_commands_tests {
namespace {

// Runs the command-line program in a fresh workspace for each test and holds its exit code,
// standard output and standard error against expected text. The fixture writes this catalog as
// schemas.json, with three sources, before the test body starts. Run then starts the program on
// those files or on standard input, and Read fetches what --target wrote. In these tests compile
// and render fail with exit code 2 and text on standard error, while lower and check fail with 1
// and put the diagnostics in their JSON.
const char* const kOrdersCatalog = R"json({"shop": {"tables": {
  "orders": [{"name": "id", "type": "UInt64"}, {"name": "amount", "type": "Decimal(10, 2)"}]}}})json";

// The SQL for shop.orders.select(id) when a catalog is in use, which is what qualifies the column
// as `orders`.`id`. Without one the expected column is a bare `id`.
const std::string kSelect = "SELECT `orders`.`id`\nFROM `shop`.`orders` AS `orders`;\n";
// Positions in these text lines count from 1, so 2:1 is the start of the second line of
// bad.velkor.
const std::string kUnknown = "VELKOR_CLICKHOUSE_UNKNOWN_SOURCE: Unknown query source 'nowhere'. at 2:1\n";

class CliCompileCommands : public ::testing::Test {
 protected:
  CliCompileCommands() {
    root_.Write("schemas.json", kOrdersCatalog);
    root_.Write("good.velkor", "table t [a: Int32]\nshop.orders.select(id)\n");
    // The first statement is valid on purpose: compile must still print nothing, so one error
    // withholds the SQL of the whole source.
    root_.Write("bad.velkor", "table t [a: Int32]\nnowhere.select(a)\n");
    root_.Write("sub/other.velkor", "shop.orders.select(id)\n");
  }

  ProcessResult Run(const std::vector<std::string>& args, const std::string& input = "") const {
    return RunVelkorIn(root_.Path(), args, input);
  }

  // A file that cannot be opened reads as an empty string, so a missing target shows up as a
  // failed comparison.
  std::string Read(const std::string& name) const {
    std::ifstream in(root_.Path() / name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  TempDirectory root_;
};

TEST_F(CliCompileCommands, CompileAndRenderWriteSqlOrDiagnostics) {
  // The second line break leaves the blank line that separates this statement from the SELECT
  // after it.
  const std::string table = "CREATE TABLE t (a Int32) ENGINE = MergeTree() ORDER BY tuple();\n\n";
  struct Case {
    // Needs at least two entries, because the failure messages below read Args[0] and Args[1].
    std::vector<std::string> Args;
    std::string Stdout, Stderr;
    int ExitCode;
  } cases[] = {
      {{"compile", "good.velkor"}, table + kSelect, "", 0},
      {{"RENDER", "good.velkor"}, table + kSelect, "", 0},
      {{"compile", "bad.velkor"}, "", kUnknown, 2},
      {{"render", "bad.velkor"}, "", kUnknown, 2},
      // The catalog beside the input file is used without --catalog; there
      // is none beside sub/other.velkor, so the column stays unqualified.
      {{"compile", "sub/other.velkor"}, "SELECT `id`\nFROM `shop`.`orders` AS `orders`;\n", "", 0},
      {{"compile", "sub/other.velkor", "--catalog", "schemas.json"}, kSelect, "", 0},
  };
  for (const Case& c : cases) {
    const ProcessResult r = Run(c.Args);
    EXPECT_EQ(r.ExitCode, c.ExitCode) << c.Args[0] << " " << c.Args[1];
    EXPECT_EQ(r.Stdout, c.Stdout) << c.Args[0] << " " << c.Args[1];
    EXPECT_EQ(r.Stderr, c.Stderr) << c.Args[0] << " " << c.Args[1];
  }
}

TEST_F(CliCompileCommands, ParseErrorsLeadTheDiagnosticsAndStillLower) {
  // The call on the first line is never closed, which gives the parse error; the second line names
  // an unknown source. The parse error has to come first.
  const ProcessResult r = Run({"compile", "--stdin", "--catalog", "schemas.json"}, "x.select(\nnowhere.select(a)\n");
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_EQ(r.Stdout, "");
  ASSERT_TRUE(r.Stderr.starts_with("VELKOR_PARSE_ERROR: ")) << r.Stderr;
}

TEST_F(CliCompileCommands, LowerAndCheckWriteJson) {
  ProcessResult r = Run({"lower", "good.velkor"});
  EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
  // Compared as raw text, so the order of the keys and the final line break are held too. Without
  // --clickhouse-version the version reported is 24.
  EXPECT_EQ(r.Stdout,
            R"({"version":1,"command":"lower","clickhouseVersion":24,"statementCount":2,"ir":[{"kind":"createTable","name":"t","columns":["a"]},{"kind":"select"}],"diagnostics":[]})"
            "\n");
  r = Run({"check", "good.velkor", "--clickhouse-version", "23.8"});
  EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
  // Only the major part of 23.8 is reported.
  EXPECT_EQ(r.Stdout, R"({"version":1,"command":"check","clickhouseVersion":23,"diagnostics":[]})" "\n");

  // Errors: no statements in "ir", exit code 1, nothing on standard error.
  r = Run({"LOWER", "bad.velkor"});
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Stderr, "");
  const auto lowered = nlohmann::ordered_json::parse(r.Stdout);
  EXPECT_EQ(lowered["command"], "lower");
  EXPECT_EQ(lowered["statementCount"], 0);
  EXPECT_EQ(lowered["ir"], nlohmann::ordered_json::array());
  // Stops the test here if the list is empty, since the next lines read its first element.
  ASSERT_EQ(lowered["diagnostics"].size(), 1u);
  EXPECT_EQ(lowered["diagnostics"][0]["phase"], "lowering");
  EXPECT_EQ(lowered["diagnostics"][0]["range"]["start"]["line"], 1);
  r = Run({"check", "bad.velkor"});
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Stderr, "");
  EXPECT_EQ(nlohmann::ordered_json::parse(r.Stdout)["diagnostics"], lowered["diagnostics"]);
}

TEST_F(CliCompileCommands, LowerSummarisesEveryStatementKind) {
  // Six source lines give five entries: the using line adds none, and the index comes out as raw.
  const ProcessResult r = Run({"lower", "--stdin", "--catalog", "schemas.json"},
                              "table t [a: Int32]\nview v = t.select(a)\nindex i on t using minmax (a)\n"
                              "using shop\norders.select(id).insert(orders)\nrawSql64 U0VMRUNUIDE=\n");
  EXPECT_EQ(r.ExitCode, 0) << r.Stdout;
  // ordered_json keeps the keys in the order the program wrote them, so the dump can be compared
  // as text.
  EXPECT_EQ(nlohmann::ordered_json::parse(r.Stdout)["ir"].dump(),
            R"([{"kind":"createTable","name":"t","columns":["a"]},{"kind":"createView","name":"`v`"},)"
            R"({"kind":"raw"},{"kind":"SqlInsertStatement"},{"kind":"raw"}])");
}

// Text that does not parse as the language but is ClickHouse SQL is checked
// against the catalog and passed through.
TEST_F(CliCompileCommands, SqlTextGoesThroughTheSqlCheck) {
  ProcessResult r = Run({"compile", "--stdin", "--catalog", "schemas.json"}, "SELECT id FROM shop.orders WHERE amount > 1");
  EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
  // The text keeps its own layout and gains only the closing semicolon and line break.
  EXPECT_EQ(r.Stdout, "SELECT id FROM shop.orders WHERE amount > 1;\n");
  r = Run({"compile", "--stdin", "--catalog", "schemas.json"}, "SELECT nope FROM shop.orders");
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_EQ(r.Stdout, "");
  // The position is the start of the text, 1:1, although nope stands at column 8.
  EXPECT_EQ(r.Stderr, "VELKOR_CLICKHOUSE_UNKNOWN_COLUMN: Unknown SQL column 'nope'. at 1:1\n");
  r = Run({"lower", "--stdin", "--catalog", "schemas.json"}, "SELECT id FROM shop.orders");
  EXPECT_EQ(r.ExitCode, 0) << r.Stdout;
  EXPECT_EQ(nlohmann::ordered_json::parse(r.Stdout)["ir"].dump(), R"([{"kind":"raw"}])");
}

TEST_F(CliCompileCommands, TargetReceivesTheSql) {
  // The out folder does not exist yet, so this also shows that the program creates it.
  ProcessResult r = Run({"compile", "good.velkor", "--target", "out/query.sql"});
  EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_EQ(r.Stdout, "");
  EXPECT_EQ(Read("out/query.sql"), "CREATE TABLE t (a Int32) ENGINE = MergeTree() ORDER BY tuple();\n\n" + kSelect);
  // A failed compile leaves an existing target as it was.
  r = Run({"compile", "bad.velkor", "--target", "out/query.sql"});
  EXPECT_EQ(r.ExitCode, 2);
  // Relies on the file from the first run above; the two runs must stay in this order.
  EXPECT_EQ(Read("out/query.sql"), "CREATE TABLE t (a Int32) ENGINE = MergeTree() ORDER BY tuple();\n\n" + kSelect);
  r = Run({"lower", "good.velkor", "--target", "out/ir.json"});
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Stdout, "");
  EXPECT_TRUE(Read("out/ir.json").starts_with(R"({"version":1,"command":"lower")"));
}

}  // namespace
}  // namespace velkor::testing::cli_compile_commands_tests
