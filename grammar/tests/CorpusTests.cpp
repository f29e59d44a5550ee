// Every case of the corpus files parses to exactly the expected tree: node
// types, fields, token texts, ERROR and MISSING nodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "grammar/tests/Corpus.h"
#include "grammar/tests/GrammarRuntime.h"
#include "tests/support/TestEnvironment.h"

namespace velkor::testing {
namespace {

std::vector<std::filesystem::path> CorpusFiles() {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(SourceDir() / "grammar/tests/corpus")) {
    if (entry.path().extension() == ".txt") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

class GrammarCorpus : public ::testing::TestWithParam<std::filesystem::path> {};

TEST_P(GrammarCorpus, EveryCaseParsesToItsExpectedTree) {
  const auto cases = ReadCorpus(GetParam());
  ASSERT_FALSE(cases.empty()) << GetParam();
  for (const auto& c : cases) {
    ParsedText parsed(c.Source);
    EXPECT_EQ(parsed.Shape(), c.Expected) << GetParam().filename().string() << ":" << c.Line << " " << c.Name;
    // Error cases are named so; everything else must parse cleanly.
    const bool errorCase = c.Name.find("error") != std::string::npos || c.Name.find("missing") != std::string::npos;
    EXPECT_EQ(parsed.HasError(), errorCase) << c.Name;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, GrammarCorpus, ::testing::ValuesIn(CorpusFiles()),
                         [](const auto& info) { return info.param.stem().string(); });

}  // namespace
}  // namespace velkor::testing
