// A large broken file through the real `velkor parse`: it must end with its
// syntax diagnostics, well inside the default operation deadline (30 s),
// rather than with the deadline failure or not at all.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/support/ProcessRunner.h"
#include "tests/support/TestEnvironment.h"

namespace velkor::testing::cli_broken_input_tests {
namespace {

// Sanitized builds run the same program several times slower; they check the
// same shape on a quarter of the text.
constexpr int kLines = kSanitizedBuild ? 5000 : 20000;

// 20,000 lines of queries, bindings and grouping, with one token in a
// hundred deleted by a seeded generator (the same text on every run).
std::string BrokenLines(int lines) {
  static const char* const kTemplates[] = {
      "view v# = t.where(x > # and y != 'k').innerJoin(u.as(o) on t.id == o.id).select(id, f(d, e -> e + 1))",
      "val w# = case when a < b then row_number().over { partitionBy(a) orderBy(b) } else 0 end",
      "x#.group { by(a -> k) aggregate(sum(b) -> total) having(total > 1) }.orderBy(k.desc).limit(10)",
  };
  std::mt19937 random(20000);
  std::string text;
  for (int i = 0; i < lines; ++i) {
    const std::string line = kTemplates[i % 3];
    std::size_t at = 0;
    while (at < line.size()) {
      const auto isWord = [](char c) { return c == '_' || std::isalnum(static_cast<unsigned char>(c)) != 0; };
      std::size_t end = at + 1;
      if (line[at] == '#') {
        if (random() % 100 != 0) text += std::to_string(i);
        at = end;
        continue;
      }
      if (isWord(line[at]))
        while (end < line.size() && isWord(line[end])) ++end;
      if (line[at] == ' ' || random() % 100 != 0) text.append(line, at, end - at);
      at = end;
    }
    text += '\n';
  }
  return text;
}

TEST(CliBrokenInput, TwentyThousandBrokenLinesEndWithTheirDiagnostics) {
  const TempDirectory root;
  root.Write("broken.velkor", BrokenLines(kLines));
  ProcessOptions options;
  options.WorkingDirectory = root.Path();
  options.Timeout = std::chrono::milliseconds(120000);
  options.Environment.emplace("VELKOR_CLI_WORKSPACE_ROOT", root.Path().string());
  if (!std::getenv("VELKOR_TREE_SITTER_PARSER_LIBRARY") && !std::getenv("VELKOR_TREE_SITTER_GRAMMAR_ROOT")) {
    const auto library = BinaryDir() / "bin" / "libtree-sitter-velkor-current-clickhouse-docs.so";
    if (std::filesystem::exists(library))
      options.Environment.emplace("VELKOR_TREE_SITTER_PARSER_LIBRARY", library.string());
    else
      options.Environment.emplace("VELKOR_TREE_SITTER_GRAMMAR_ROOT", SourceDir().string());
  }

  const auto start = std::chrono::steady_clock::now();
  const ProcessResult result = RunProcess(Program("velkor"), {"parse", "broken.velkor"}, options);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

  ASSERT_FALSE(result.TimedOut);
  EXPECT_EQ(result.ExitCode, 1) << result.Stderr.substr(0, 2000);
  EXPECT_EQ(result.Stderr.find("VELKOR_LIMIT"), std::string::npos) << result.Stderr.substr(0, 2000);
  const nlohmann::json output = nlohmann::json::parse(result.Stdout);
  ASSERT_TRUE(output.contains("diagnostics"));
  EXPECT_GT(output["diagnostics"].size(), 100u);
  for (const nlohmann::json& diagnostic : output["diagnostics"]) {
    const std::string code = diagnostic["code"].get<std::string>();
    EXPECT_TRUE(code == "VELKOR_PARSE_ERROR" || code == "VELKOR_CLICKHOUSE_UNSUPPORTED_FEATURE") << code;
  }
  // A walk that is quadratic in the broken lines takes minutes and runs into
  // the default deadline (the VELKOR_LIMIT check above). The bound is that
  // deadline rather than a fraction of it: the linear walk takes a few seconds
  // alone but several times that on a machine busy with the rest of the suite.
  EXPECT_LT(elapsed.count(), 30.0);
}

}  // namespace
}  // namespace velkor::testing::cli_broken_input_tests
