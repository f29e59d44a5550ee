// The format command through the real program: output, --check, --write,
// --width, refusals and their exit codes.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/ProcessRunner.h"
#include "tests/support/TestEnvironment.h"

namespace velkor::testing::cli_format_tests {
namespace {

// Runs the format command of the real program in a temporary folder of its own for each test, then
// checks the exit code, both output streams and what is left on disk. Tests that take a file write
// q.velkor first, call Run, and read the file back to see whether it was replaced or kept. Exit
// code 1 stands for text that differs under --check or that the formatter refuses, and 2 for a
// usage error or a failed write.
class CliFormat : public ::testing::Test {
 protected:
  ProcessResult Run(const std::vector<std::string>& args, const std::string& input = "") const {
    ProcessOptions options;
    options.Stdin = input;
    options.WorkingDirectory = root_.Path();
    // The workspace root is the same folder as the working directory, so relative names such as
    // q.velkor and out/q.velkor lie inside it.
    options.Environment.emplace("VELKOR_CLI_WORKSPACE_ROOT", root_.Path().string());
    return RunProcess(Program("velkor"), args, options);
  }

  // The names in the workspace, to show that no temporary file stayed.
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(root_.Path()))
      names.push_back(entry.path().filename().string());
    // A directory iterator gives entries in no specified order; sorting makes the list comparable.
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDirectory root_;
};

const std::string kMessy = "shop.orders.where(amount>100)   .select(id,status)\n";
// What kMessy becomes at the default width. The tests use the two as a pair, so a change to one
// needs the matching change to the other.
const std::string kFormatted = "shop.orders\n  .where(amount > 100)\n  .select(id, status)\n";

TEST_F(CliFormat, PrintsTheFormattedTextUnchanged) {
  const auto r = Run({"format", "--stdin"}, kMessy);
  EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_EQ(r.Stdout, kFormatted);
  EXPECT_EQ(r.Stderr, "");
  // No final line break in the input, none in the output.
  const auto bare = Run({"format", "--stdin"}, "val  a=1");
  EXPECT_EQ(bare.Stdout, "val a = 1");
}

TEST_F(CliFormat, WidthBreaksThePipeline) {
  // Both spellings of the option must give the same result.
  for (const std::string option : {"--width", "--max-line-length"}) {
    const auto r = Run({"format", "--stdin", option, "20"}, kMessy);
    EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
    EXPECT_EQ(r.Stdout, "shop.orders\n  .where(\n    amount > 100\n  )\n  .select(\n    id,\n    status\n  )\n")
        << option;
  }
}

TEST_F(CliFormat, CheckComparesWithLineEndsNormalised) {
  struct Case {
    const char* Reason;
    std::string Input;
    int Exit;
  };
  // One missing final line break and CR LF line ends still count as formatted; an extra line break
  // at the end does not.
  const std::vector<Case> cases = {
      {"formatted, one final line break", kFormatted, 0},
      {"formatted, no final line break", kFormatted.substr(0, kFormatted.size() - 1), 0},
      {"formatted with CR LF line ends", "shop.orders\r\n  .where(amount > 100)\r\n  .select(id, status)\r\n", 0},
      {"not formatted", kMessy, 1},
      {"two final line breaks", kFormatted + "\n", 1},
  };
  for (const Case& c : cases) {
    root_.Write("q.velkor", c.Input);
    const auto r = Run({"format", "--check", "q.velkor"});
    EXPECT_EQ(r.ExitCode, c.Exit) << c.Reason << "\n" << r.Stderr;
    EXPECT_EQ(r.Stdout, "") << c.Reason;
    // The file must keep its exact bytes, CR LF included: --check only compares.
    EXPECT_EQ(ReadFile(root_.Path() / "q.velkor"), c.Input) << c.Reason;
  }
}

TEST_F(CliFormat, WriteReplacesTheFile) {
  root_.Write("q.velkor", kMessy);
  const auto r = Run({"format", "--write", "q.velkor"});
  EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_EQ(r.Stdout, "");
  EXPECT_EQ(ReadFile(root_.Path() / "q.velkor"), kFormatted);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"q.velkor"}));
  // Output of --write must itself pass --check, or formatting would not be stable.
  EXPECT_EQ(Run({"format", "--check", "q.velkor"}).ExitCode, 0);

  // Formatted already: the file is not written again.
  const auto before = std::filesystem::last_write_time(root_.Path() / "q.velkor");
  // Sets the time back an hour so that a rewrite would show. Without this, a write within the
  // clock's resolution could leave the same time and go unnoticed.
  std::filesystem::last_write_time(root_.Path() / "q.velkor", before - std::chrono::hours(1));
  EXPECT_EQ(Run({"format", "--write", "q.velkor"}).ExitCode, 0);
  EXPECT_EQ(std::filesystem::last_write_time(root_.Path() / "q.velkor"), before - std::chrono::hours(1));
}

TEST_F(CliFormat, RefusalsLeaveTheFileUntouched) {
  struct Case {
    const char* Reason;
    std::string Input;
    std::string Stderr;
  };
  // Each position is where the refused construct starts: in the first case the comment opens at
  // column 11, after the ten characters of the statement and its space.
  const std::vector<Case> cases = {
      {"line comment", "val x = 1 // note\n",
       "unsupported_comments: Line comments are not supported by the formatter yet. at 1:11\n"},
      {"macro definition", "macro m(a: T) = <{$a.limit(1)}>\nm(shop.orders)\n",
       "VELKOR_FORMAT_MACRO_DEFINITIONS: Macro definitions are not supported by the formatter yet. at 1:1\n"},
      {"syntax error", "shop.orders.where(\r\n", "VELKOR_PARSE_ERROR: Unexpected Velkor syntax. at 1:1\n"},
  };
  for (const Case& c : cases) {
    for (const std::string mode : {"--write", "--check"}) {
      // Written anew for each mode, so the second run does not depend on what the first one left.
      root_.Write("q.velkor", c.Input);
      const auto r = Run({"format", mode, "q.velkor"});
      EXPECT_EQ(r.ExitCode, 1) << c.Reason;
      EXPECT_EQ(r.Stdout, "") << c.Reason;
      EXPECT_EQ(r.Stderr, c.Stderr) << c.Reason;
      EXPECT_EQ(ReadFile(root_.Path() / "q.velkor"), c.Input) << c.Reason;
      EXPECT_EQ(Listing(), (std::vector<std::string>{"q.velkor"})) << c.Reason;
    }
  }
}

TEST_F(CliFormat, WriteOfStandardInputIsAUsageError) {
  // The text itself can be formatted, so only the pairing of the two options can cause the
  // failure.
  const auto r = Run({"format", "--write", "--stdin"}, kMessy);
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_EQ(r.Stdout, "");
  EXPECT_EQ(r.Stderr, "--write requires a file input.\n");
}

TEST_F(CliFormat, FailedWriteLeavesTheFileAndNoTemporary) {
  root_.Write("q.velkor", kMessy);
  const auto count = [&] {
    return std::distance(std::filesystem::directory_iterator(root_.Path()), std::filesystem::directory_iterator());
  };
  const auto before = count();
  // The program runs with a file-size limit of one byte (inherited, as is
  // the ignored SIGXFSZ), so writing the formatted text fails even for root.
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Passing the limit raises SIGXFSZ, which by default ends the process. With the signal ignored
  // the write returns an error instead, and the program can report it and clean up.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit tiny = saved;
  // Only the soft limit drops. The hard limit stays, so the test can raise the soft one again
  // without privileges.
  tiny.rlim_cur = 1;
  // From here until the limit is restored this process is bound by it too, so q.velkor has to be
  // written beforehand.
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
  const auto r = Run({"format", "--write", "q.velkor"});
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(r.ExitCode, 2) << r.Stderr;
  EXPECT_EQ(ReadFile(root_.Path() / "q.velkor"), kMessy);
  // An unchanged number of entries shows that no temporary file stayed behind.
  EXPECT_EQ(count(), before);
}

TEST_F(CliFormat, TargetReceivesTheText) {
  // Unlike --write, --target works with standard input, and the missing out folder is created.
  const auto r = Run({"format", "--stdin", "--target", "out/q.velkor"}, kMessy);
  EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
  EXPECT_EQ(r.Stdout, "");
  EXPECT_EQ(ReadFile(root_.Path() / "out" / "q.velkor"), kFormatted);
}

}  // namespace
}  // namespace velkor::testing::cli_format_tests
