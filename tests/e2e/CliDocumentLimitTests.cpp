// The document-size limit end to end: the command-line input obeys it, and
// so does the text that macros expand into.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/ProcessRunner.h"
#include "tests/support/TestEnvironment.h"

namespace velkor::testing::cli_document_limit_tests {
namespace {

using PlainJson = nlohmann::json;

class CliDocumentLimitTest : public ::testing::Test {
 protected:
  ProcessResult Run(const std::vector<std::string>& args, const std::string& input,
                    const std::map<std::string, std::string>& environment) const {
    ProcessOptions options;
    options.Stdin = input;
    options.WorkingDirectory = root_.Path();
    options.Environment = environment;
    options.Environment.emplace("VELKOR_CLI_WORKSPACE_ROOT", root_.Path().string());
    return RunProcess(Program("velkor"), args, options);
  }

  TempDirectory root_;
};

// A text of exactly `bytes` bytes that parses (or inspects) cleanly.
std::string PaddedText(const std::string& statement, std::size_t bytes) {
  std::string text = statement;
  text.resize(bytes, ' ');
  return text;
}

TEST_F(CliDocumentLimitTest, TheInputMayReachTheLimitButNotPassIt) {
  const std::map<std::string, std::string> limit{{"VELKOR_LIMIT_DOCUMENT_BYTES", "100"}};
  const std::string refused = "VELKOR_LIMIT_DOCUMENT_BYTES: The input is larger than the document limit of 100 bytes.\n";
  struct Case {
    std::string Command;
    std::string Statement;
  };
  for (const Case& c : {Case{"parse", "view v = t.select(a)"}, Case{"inspect-sql", "SELECT 1"}}) {
    for (const bool fromFile : {true, false}) {
      SCOPED_TRACE(c.Command + (fromFile ? " from a file" : " from standard input"));
      for (const std::size_t size : {100u, 101u, 100000u}) {
        const std::string text = PaddedText(c.Statement, size);
        root_.Write("input.txt", text);
        const ProcessResult r = fromFile ? Run({c.Command, "input.txt"}, "", limit)
                                         : Run({c.Command, "--stdin"}, text, limit);
        if (size <= 100) {
          EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
          EXPECT_EQ(r.Stderr, "");
        } else {
          EXPECT_EQ(r.ExitCode, 2) << size;
          EXPECT_EQ(r.Stdout, "") << size;
          EXPECT_EQ(r.Stderr, refused) << size;
        }
      }
    }
  }
}

// A module of a folder build obeys the same limit: a source one byte over it
// fails the whole build with the limit's failure, before anything is
// parsed or written, and it is refused unread (a module far larger than the
// limit costs no time and no memory).
TEST_F(CliDocumentLimitTest, AProjectModuleObeysTheLimit) {
  root_.Write("p/a.velkor", PaddedText("view v = t.select(a)", 100));
  root_.Write("p/b.velkor", PaddedText("view w = t.select(a)", 100));
  const std::map<std::string, std::string> limit{{"VELKOR_LIMIT_DOCUMENT_BYTES", "100"}};
  const ProcessResult fits = Run({"check", "p"}, "", limit);
  EXPECT_EQ(fits.Stderr.find("VELKOR_LIMIT"), std::string::npos) << fits.Stderr;

  for (const std::size_t size : {101u, 8u << 20}) {
    SCOPED_TRACE(size);
    root_.Write("p/b.velkor", PaddedText("view w = t.select(a)", size));
    for (const char* command : {"compile", "check"}) {
      const ProcessResult r = Run({command, "p"}, "", size > 100000 ? std::map<std::string, std::string>{} : limit);
      EXPECT_EQ(r.ExitCode, 2);
      EXPECT_EQ(r.Stdout, "");
      const std::string limitText = size > 100000 ? "4194304" : "100";
      EXPECT_EQ(r.Stderr, "VELKOR_LIMIT_DOCUMENT_BYTES: The source '" + (root_.Path() / "p/b.velkor").string() +
                              "' is larger than the document limit of " + limitText + " bytes.\n");
      EXPECT_FALSE(std::filesystem::exists(root_.Path() / "p/generated"));
    }
  }
}

// 14 KB of text whose one macro repeats its argument 2000 times: 16 MB once
// expanded.
std::string AmplifyingMacroText() {
  std::string text = "macro grow(a: T) = <{";
  for (int i = 0; i < 2000; ++i) text += "$a ";
  text += "}>\n";
  for (int i = 0; i < 2; ++i) text += "grow(" + std::string(4000, 'x') + ")\n";
  return text;
}

TEST_F(CliDocumentLimitTest, AMacroCannotExpandPastTheLimit) {
  const ProcessResult r =
      Run({"parse", "--stdin"}, AmplifyingMacroText(), {{"VELKOR_LIMIT_DOCUMENT_BYTES", kUnsetVariable}});
  EXPECT_EQ(r.ExitCode, 1) << r.Stderr;
  EXPECT_EQ(r.Stderr, "");
  const PlainJson output = PlainJson::parse(r.Stdout);
  EXPECT_EQ(output["statementCount"], 0);
  ASSERT_EQ(output["diagnostics"].size(), 1u) << r.Stdout;
  EXPECT_EQ(output["diagnostics"][0]["code"], "VELKOR_LIMIT_DOCUMENT_BYTES");
  EXPECT_EQ(output["diagnostics"][0]["message"],
            "Expanding macro 'grow' makes the text larger than the document limit of 4194304 bytes.");
}

TEST_F(CliDocumentLimitTest, TheDeadlineStopsAnExpansionTheLimitAllows) {
  // With the largest document limit the expansion fits, and parsing 16 MB
  // would take many seconds and gigabytes: the deadline ends the run, with
  // its own failure.
  const ProcessResult r = Run({"parse", "--stdin"}, AmplifyingMacroText(),
                              {{"VELKOR_LIMIT_DOCUMENT_BYTES", "33554432"},
                               {"VELKOR_LIMIT_PROTOCOL_MESSAGE_BYTES", "33554432"},
                               {"VELKOR_LIMIT_OPERATION_TIMEOUT_MS", "1"}});
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_EQ(r.Stdout, "");
  EXPECT_EQ(r.Stderr, "VELKOR_LIMIT_OPERATION_TIMEOUT: The operation exceeded its configured deadline.\n");
}

}  // namespace
}  // namespace velkor::testing::cli_document_limit_tests
