// Column types of table declarations through the real programs: a type is
// a ClickHouse type or the document fails; no text of a declaration reaches
// the SQL unchecked, and no statement after or around a malformed
// declaration is dropped, swallowed or formatted away. The single-file
// commands and a folder build report the same diagnostics.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/ClickHouseEngine.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/TestEnvironment.h"
#include "tests/e2e/ShopProject.h"

namespace velkor::testing::table_column_type_tests {
namespace {

namespace fs = std::filesystem;

class CliTableTypes : public ::testing::Test {
 protected:
  ProcessResult Run(const std::vector<std::string>& args) const {
    ProcessOptions options;
    options.WorkingDirectory = root_.Path();
    options.Environment.emplace("VELKOR_CLI_WORKSPACE_ROOT", root_.Path().string());
    if (!std::getenv("VELKOR_TREE_SITTER_PARSER_LIBRARY") && !std::getenv("VELKOR_TREE_SITTER_GRAMMAR_ROOT")) {
      const auto library = BinaryDir() / "bin" / "libtree-sitter-velkor-current-clickhouse-docs.so";
      if (fs::exists(library))
        options.Environment.emplace("VELKOR_TREE_SITTER_PARSER_LIBRARY", library.string());
      else
        options.Environment.emplace("VELKOR_TREE_SITTER_GRAMMAR_ROOT", SourceDir().string());
    }
    return RunProcess(Program("velkor"), args, options);
  }

  TempDirectory root_;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The inputs that mutation fuzzing found compiling with exit code 0: a
// malformed type dropped the query after it (F1), swallowed the tables after
// it (F1b), or carried a CRLF-broken declaration into the next lines (F1c);
// a type holding ")", ";" and more SQL went into the CREATE TABLE (F2).
struct Finding {
  const char* Name;
  const char* Text;
  // Top-level statements the parse must still see.
  int Statements;
};

const Finding kFindings[] = {
    {"F1", "table t [k: Int32, p: Da te]\nshop.orders.select(id)\n", 2},
    {"F1b", "table t [p: Date]\ntable u [q: Da te]\ntable v [r: Int32]\n", 3},
    {"F1c",
     "table t [k: Int32, p: Da\r\nte] constraints { withoutOverlashop\r\ntype Keyed = [id: UInt64]\r\n"
     "extension Keyed {\r\n  method ids => Keyed = self.select(id)\r\n  column twice = id\r\n}\r\n"
     "orders.ids()\r\norders.select(twice)\r\n",
     6},
    {"F2", "table t [p: String) ENGINE = Log; DROP TABLE shop.orders; SELECT (1]\n", 1},
};

TEST_F(CliTableTypes, AMalformedColumnTypeFailsTheDocumentAndLosesNothing) {
  root_.Write("schemas.json", kShopCatalog);
  for (const Finding& f : kFindings) {
    SCOPED_TRACE(f.Name);
    const fs::path file = root_.Write(std::string(f.Name) + ".velkor", f.Text);

    const auto parse = Run({"parse", file.filename().string()});
    EXPECT_EQ(parse.ExitCode, 1) << parse.Stdout;
    const nlohmann::json envelope = nlohmann::json::parse(parse.Stdout);
    EXPECT_EQ(envelope["statementCount"], f.Statements);
    ASSERT_FALSE(envelope["diagnostics"].empty());
    EXPECT_EQ(envelope["diagnostics"][0]["code"], "VELKOR_PARSE_ERROR");

    const auto compile = Run({"compile", file.filename().string()});
    EXPECT_EQ(compile.ExitCode, 2);
    EXPECT_EQ(compile.Stdout, "");
    EXPECT_EQ(compile.Stderr.rfind("VELKOR_PARSE_ERROR: ", 0), 0u) << compile.Stderr;
    EXPECT_EQ(compile.Stderr.find("DROP"), std::string::npos) << compile.Stderr;

    // The formatter refuses the text instead of printing a part of it, and
    // --write leaves the file as it was.
    const auto format = Run({"format", "--write", file.filename().string()});
    EXPECT_EQ(format.ExitCode, 1);
    EXPECT_EQ(ReadFile(file), f.Text);
  }
}

TEST_F(CliTableTypes, AFolderBuildReportsWhatTheSingleFileCommandsReport) {
  // Once alone in its module, and once in a module that imports another:
  // the import makes the build parse the module a second time, with the
  // provider's definitions in front.
  for (const bool imports : {false, true}) {
    SCOPED_TRACE(imports ? "importing module" : "plain module");
    for (const Finding& f : kFindings) {
      SCOPED_TRACE(f.Name);
      const std::string project = std::string(imports ? "i" : "p") + f.Name;
      const std::string own = (imports ? std::string("import base\n") : std::string()) + f.Text;
      root_.Write(project + "/project.json", R"({"input-folder": "src"})");
      root_.Write(project + "/schemas.json", kShopCatalog);
      root_.Write(project + "/src/m.velkor", own);
      if (imports) root_.Write(project + "/src/base.velkor", "macro one() = <{1}>\nview b = shop.orders.select(id)\n");

      const auto single = Run({"compile", project + "/src/m.velkor", "--catalog", project + "/schemas.json"});
      const auto folder = Run({"compile", project});
      EXPECT_EQ(folder.ExitCode, 2);
      EXPECT_EQ(single.ExitCode, 2);
      // The folder build places each line in its file.
      std::vector<std::string> expected;
      for (const std::string& line : Lines(single.Stderr)) expected.push_back("src/m.velkor: " + line);
      std::vector<std::string> got;
      for (const std::string& line : Lines(folder.Stderr))
        if (line.rfind("src/m.velkor: ", 0) == 0) got.push_back(line);
      EXPECT_EQ(got, expected) << folder.Stderr;
      EXPECT_FALSE(fs::exists(root_.Path() / project / "generated" / "m.sql"));
    }
  }
}

TEST_F(CliTableTypes, ClickHouseTypesTheGrammarCannotReadStillCompileAndRun) {
  // The grammar reads no enum members or named tuple elements; the bare
  // table reader takes them, checked, and the server accepts what it writes.
  const fs::path file = root_.Write(
      "t.velkor",
      "table t [d: DateTime64(3, 'UTC'), e: Enum8('a' = 1, 'b' = -2), n: Tuple(a String, b Nullable(Int32)), "
      "m: Map(String, Array(UInt8)), x: DOUBLE PRECISION] // the reader's own\n");
  const auto r = Run({"compile", file.filename().string()});
  ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_EQ(r.Stdout,
            "CREATE TABLE t (d DateTime64(3, 'UTC'), e Enum8('a' = 1, 'b' = -2), n Tuple(a String,b Nullable(Int32)), "
            "m Map(String,Array(UInt8)), x Float64) ENGINE = MergeTree() ORDER BY tuple();\n");
  ASSERT_TRUE(ClickHouseEngine::IsAvailable()) << ClickHouseEngine::MissingReason();
  const std::vector<EngineOutcome> outcomes = ClickHouseEngine::Run(EngineScript{ClickHouseEngine::SplitStatements(r.Stdout)});
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_TRUE(outcomes[0].Ok) << outcomes[0].Error;
}

}  // namespace
}  // namespace velkor::testing::table_column_type_tests
