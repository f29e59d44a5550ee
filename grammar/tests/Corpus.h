#pragma once
// Fixture files of parse cases: "=== name", the source lines, "---", then the
// expected shape (ParsedText::Shape), which may be broken over lines at blanks.
#include <filesystem>
#include <string>
#include <vector>

namespace velkor::testing {

struct CorpusCase {
  std::string Name;
  std::string Source;
  std::string Expected;
  int Line = 0;
};

std::vector<CorpusCase> ReadCorpus(const std::filesystem::path& path);

}  // namespace velkor::testing
