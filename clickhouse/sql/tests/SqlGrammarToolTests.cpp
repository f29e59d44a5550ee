// Process-wide behaviour, seen through the small grammar program: each run
// is a fresh process with its own environment.
#include <gtest/gtest.h>

#include "tests/support/ProcessRunner.h"
#include "tests/support/TestEnvironment.h"

namespace velkor {
namespace {

using testing::Program;
using testing::ProcessOptions;
using testing::RunProcess;

// The environment is taken by value so it can be moved into the options. The long timeout covers a
// run that has to build the grammar first, not a normal run.
ProcessOptions InSourceTree(std::map<std::string, std::string> environment) {
  ProcessOptions options;
  options.WorkingDirectory = testing::SourceDir();
  options.Environment = std::move(environment);
  options.Timeout = std::chrono::minutes(20);  // a cold cache builds the grammar
  return options;
}

TEST(SqlGrammarToolTests, AMissingConfiguredLibraryFailsEveryParseButNotTheSqlQuestion) {
  testing::TempDirectory dir;
  // The "absent" directory is never created inside the fresh temporary one, so this path cannot
  // exist on the machine that runs the test.
  const std::string missing = (dir.Path() / "absent" / "libsql.so").string();
  const auto result = RunProcess(Program("velkor-sql-grammar"), {"SELECT 1", "SELECT 2"},
                                 InSourceTree({{"VELKOR_TREE_SITTER_SQL_PARSER_LIBRARY", missing}}));
  EXPECT_EQ(result.ExitCode, 1);
  // Each text gives two lines, the parse and the looks-like-sql answer. The missing library turns
  // the first into an error and the second into a plain false, and the second text repeats both.
  EXPECT_EQ(result.Stdout,
            "error Configured Tree-sitter SQL parser library does not exist.\n"
            "looks-like-sql false\n"
            "error Configured Tree-sitter SQL parser library does not exist.\n"
            "looks-like-sql false\n");
}

TEST(SqlGrammarToolTests, BlankTextsNeverRequestTheGrammar) {
  // The library path does not exist, so exit code 0 shows that blank input is answered before the
  // library is looked at. Three texts give three lines, and the last line reports on the run as a
  // whole.
  const auto result =
      RunProcess(Program("velkor-sql-grammar"), {"--looks-like", "", "   ", "\n\t"},
                 InSourceTree({{"VELKOR_TREE_SITTER_SQL_PARSER_LIBRARY", "/nonexistent/libsql.so"}}));
  EXPECT_EQ(result.ExitCode, 0) << result.Stderr;
  EXPECT_EQ(result.Stdout,
            "looks-like-sql false\nlooks-like-sql false\nlooks-like-sql false\ngrammar-requested false\n");
}

TEST(SqlGrammarToolTests, ABlankConfiguredLibraryCountsAsUnset) {
  const auto result = RunProcess(Program("velkor-sql-grammar"), {"SELECT 1; SELECT 2;"},
                                 InSourceTree({{"VELKOR_TREE_SITTER_SQL_PARSER_LIBRARY", "   "},
                                               {"VELKOR_TREE_SITTER_SQL_GRAMMAR_ROOT", testing::kUnsetVariable}}));
  EXPECT_EQ(result.ExitCode, 0) << result.Stdout << result.Stderr;
  // The 2 counts the statements, whose kinds follow in source order.
  EXPECT_EQ(result.Stdout, "ok 2 0 select_statement select_statement\nlooks-like-sql true\n");
}

TEST(SqlGrammarToolTests, AnUnlocatableGrammarIsNotSqlButFailsTheParse) {
  testing::TempDirectory dir;
  ProcessOptions options = InSourceTree({{"VELKOR_TREE_SITTER_SQL_PARSER_LIBRARY", testing::kUnsetVariable},
                                         {"VELKOR_TREE_SITTER_SQL_GRAMMAR_ROOT", (dir.Path() / "none").string()}});
  const auto result = RunProcess(Program("velkor-sql-grammar"), {"SELECT 1"}, options);
  EXPECT_EQ(result.ExitCode, 1);
  // Only fragments are compared, so the rest of the error text may vary.
  EXPECT_NE(result.Stdout.find("error Could not find file"), std::string::npos) << result.Stdout;
  EXPECT_NE(result.Stdout.find("looks-like-sql false"), std::string::npos);
}

}  // namespace
}  // namespace velkor
