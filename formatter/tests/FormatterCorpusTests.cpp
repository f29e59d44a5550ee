// The formatter over every source of the compile golden corpus
// (tests/e2e/compile/*.txt, whatever files it holds): a source that parses
// formats, formatting the result again changes nothing, and the formatted
// source compiles to the same SQL and the same diagnostic codes as the
// original. Narrow widths force the block layouts through the same checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "clickhouse/schema/ClickHouseCatalog.h"
#include "compiler/ClickHouseCompiler.h"
#include "formatter/VelkorSourceFormatter.h"
#include "frontend/VelkorParser.h"
#include "tests/support/TestEnvironment.h"

namespace velkor::testing {
namespace {

// File is the bare file name and Name the rest of the header line; both serve the failure trace.
// Source is what gets formatted and compiled.
struct CorpusCase {
  std::string File;
  std::string Name;
  std::string Source;
};

// Reads a simple sectioned format: a line starting with "=== " opens a case and its source, and a
// line starting with "--- " closes the source. What follows is ignored until the next "=== ".
std::vector<CorpusCase> ReadAllCases() {
  const std::filesystem::path dir = SourceDir() / "tests" / "e2e" / "compile";
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.path().extension() == ".txt") files.push_back(entry.path());
  // Directory iteration has no fixed order. Sorting keeps the case order stable, which the seeded
  // test below needs because it picks cases by index.
  std::sort(files.begin(), files.end());
  std::vector<CorpusCase> cases;
  for (const auto& path : files) {
    std::ifstream in(path);
    std::string line;
    bool inSource = false;
    while (std::getline(in, line)) {
      if (line.starts_with("=== ")) {
        cases.push_back({path.filename().string(), line.substr(4), ""});
        inSource = true;
      } else if (line.starts_with("--- ")) {
        inSource = false;
      } else if (inSource && !cases.empty()) {
        // getline removes the line end, so it is put back.
        cases.back().Source += line + "\n";
      }
    }
  }
  // Blank lines before the next marker belong to the file, not to the case, so "a\n\n\n" shrinks
  // to "a\n". Blank lines inside the source stay.
  for (CorpusCase& c : cases)
    while (c.Source.ends_with("\n\n")) c.Source.pop_back();
  return cases;
}

// Leaves the spans out, because formatting moves the code and the two compilations would otherwise
// differ in positions alone.
std::vector<std::string> Codes(const std::vector<VelkorDiagnostic>& diagnostics) {
  std::vector<std::string> codes;
  for (const auto& d : diagnostics) codes.push_back(d.Code() + ": " + d.Message());
  return codes;
}

// Applies the same two conditions as the formatter's own gate, so a test can tell an expected
// refusal from one caused by the layout.
bool ParsesWithoutFatalError(const std::string& text) {
  const VelkorParseResult parsed = VelkorParser().Parse(text);
  return std::none_of(parsed.Diagnostics().begin(), parsed.Diagnostics().end(), [](const VelkorDiagnostic& d) {
    return d.Severity() == DiagnosticSeverity::Error && VelkorSourceFormatter::IsFatalFormatterDiagnostic(d);
  });
}

class FormatterCorpus : public ::testing::Test {
 protected:
  // Reads the file at each call, so a test calls it once and keeps the pointer for its whole loop.
  static ClickHouseCatalogPtr Catalog() {
    std::ifstream in(SourceDir() / "tests" / "e2e" / "compile" / "catalog.json");
    std::stringstream text;
    text << in.rdbuf();
    return ClickHouseCatalog::FromJson(text.str(), "catalog.json");
  }
};

TEST_F(FormatterCorpus, EverySourceFormatsIdempotentlyToTheSameSql) {
  const std::vector<CorpusCase> cases = ReadAllCases();
  // Guards against a moved or empty corpus directory, with which the loop would pass without
  // checking anything.
  ASSERT_GE(cases.size(), 20u);
  const ClickHouseCatalogPtr catalog = Catalog();
  const ClickHouseCompiler compiler;
  const VelkorSourceFormatter formatter;
  std::size_t formatted = 0;
  for (const CorpusCase& c : cases) {
    // Macro-defining texts are refused on purpose (the parse sees the
    // expanded text); texts that do not parse are refused as written.
    const bool definesMacro = c.Source.find("macro ") != std::string::npos;
    for (const int width : {80, 40, 20}) {
      SCOPED_TRACE(c.File + ": " + c.Name + " (width " + std::to_string(width) + ")\n" + c.Source);
      const VelkorFormatOptions options{2, width};
      const VelkorFormatResult first = formatter.Format(c.Source, options);
      if (!first.Ok()) {
        // Holds for sources whose lines end in LF alone, since a refusal returns the text with its
        // line ends normalised.
        EXPECT_EQ(first.Text(), c.Source);
        EXPECT_TRUE(definesMacro || !ParsesWithoutFatalError(c.Source))
            << "refused: " << first.Diagnostics()[0].Code() << ": " << first.Diagnostics()[0].Message();
        continue;
      }
      ++formatted;
      // Formats the output under the same options; with another width a different layout would be
      // correct.
      const VelkorFormatResult second = formatter.Format(first.Text(), options);
      ASSERT_TRUE(second.Ok());
      EXPECT_EQ(second.Text(), first.Text()) << "formatted once:\n" << first.Text();

      // Both texts are compiled with the same catalog and arguments, so a difference in the SQL
      // can only come from the layout.
      const ClickHouseCompilationResult original = compiler.Compile(c.Source, catalog, std::nullopt, true);
      const ClickHouseCompilationResult again = compiler.Compile(first.Text(), catalog, std::nullopt, true);
      EXPECT_EQ(again.Sql, original.Sql) << "formatted:\n" << first.Text();
      EXPECT_EQ(Codes(again.Diagnostics), Codes(original.Diagnostics)) << "formatted:\n" << first.Text();
    }
  }
  // Each case can count up to three times, once per width. With 20 cases, more than 20 of the 60
  // runs must be accepted, which keeps mass refusals from passing unnoticed.
  EXPECT_GT(formatted, cases.size());
}

// Corpus sources cut, doubled and sprinkled with tokens: whatever the
// formatter accepts, it formats to a fixed point (the read-back check turns
// every layout that would change the program into a refusal).
TEST_F(FormatterCorpus, EditedSourcesFormatToAFixedPointOrAreRefused) {
  const std::uint32_t seed = TestSeed(20261217);
  SCOPED_TRACE(SeedTrace(seed));
  // This one generator makes every choice below, so the seed together with the corpus order
  // determines the run.
  std::mt19937 random(seed);
  const std::vector<CorpusCase> cases = ReadAllCases();
  // Mixes unbalanced brackets and quotes, which mostly lead to refusals, with whole steps and
  // expressions, which tend to leave a text that still parses.
  const std::vector<std::string> tokens = {"(", ")", "{", "}", "[", "]", ",", ".", " on ", " -> ", "'", "\"",
                                           ".where(a > 1)", ".select(x)", ".as(t)", "case when a then b end",
                                           " and ", "\n", "  ", "-", "val v = ", ".over { orderBy(a) }"};
  const VelkorSourceFormatter formatter;
  std::size_t accepted = 0;
  for (int round = 0; round < 400; ++round) {
    std::string text = cases[random() % cases.size()].Source;
    const int edits = 1 + static_cast<int>(random() % 3);
    // An erase can empty the text. The loop must stop then, because the edits below compute size()
    // - 1 and a remainder by size().
    for (int e = 0; e < edits && !text.empty(); ++e) {
      const std::size_t at = random() % (text.size() + 1);
      switch (random() % 3) {
        case 0: text.insert(at, tokens[random() % tokens.size()]); break;
        // The position may equal the size, where an erase removes nothing; the min pulls it back
        // so that at least one byte goes.
        case 1: text.erase(std::min(at, text.size() - 1), 1 + random() % 6); break;
        // Copies 0 to 11 bytes from somewhere in the text. The two random() calls are arguments of
        // one call, whose evaluation order C++ leaves open, so another compiler may build other
        // texts from the same seed.
        default: text.insert(at, text.substr(random() % text.size(), random() % 12)); break;
      }
    }
    SCOPED_TRACE(text);
    for (const int width : {80, 16}) {
      const VelkorFormatOptions options{2, width};
      const VelkorFormatResult first = formatter.Format(text, options);
      // A refusal is a valid outcome here and is not examined further.
      if (!first.Ok()) continue;
      ++accepted;
      const VelkorFormatResult second = formatter.Format(first.Text(), options);
      ASSERT_TRUE(second.Ok()) << first.Text();
      EXPECT_EQ(second.Text(), first.Text());
    }
  }
  // 400 rounds at two widths give 800 attempts; more than 100 must be accepted, or the fixed-point
  // check would have been run on too little.
  EXPECT_GT(accepted, 100u);
}

}  // namespace
}  // namespace velkor::testing
