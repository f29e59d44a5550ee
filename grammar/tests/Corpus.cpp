/*
 * Reads a fixture file line by line into parse cases, switching between source and expected part
 * at the marker lines. Source lines are gathered in a list parallel to the cases and joined once
 * the file is read; expected lines are trimmed and joined by single blanks on the way.
 */
#include "grammar/tests/Corpus.h"

#include <fstream>
#include <stdexcept>

namespace velkor::testing {
namespace {

std::string Trim(const std::string& line) {
  const auto first = line.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  const auto last = line.find_last_not_of(" \t\r");
  return line.substr(first, last - first + 1);
}

}  // namespace

std::vector<CorpusCase> ReadCorpus(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::vector<CorpusCase> cases;
  std::vector<std::vector<std::string>> sources;
  enum class Part { None, Source, Expected } part = Part::None;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // Checked first in any part, so a source line can't begin with this marker. Text before the
    // first one is ignored.
    if (line.rfind("=== ", 0) == 0) {
      cases.push_back({line.substr(4), "", "", number});
      sources.emplace_back();
      part = Part::Source;
    } else if (part == Part::Source && line == "---") {
      part = Part::Expected;
    } else if (part == Part::Source) {
      sources.back().push_back(line);
    } else if (part == Part::Expected) {
      const std::string trimmed = Trim(line);
      if (trimmed.empty()) continue;
      auto& expected = cases.back().Expected;
      if (!expected.empty()) expected += ' ';
      expected += trimmed;
    }
  }
  // Lines are joined by line feeds; there is none after the last line.
  for (size_t i = 0; i < cases.size(); ++i) {
    // Blank source lines count: "a" followed by an empty line gives "a\n".
    for (size_t j = 0; j < sources[i].size(); ++j) {
      if (j > 0) cases[i].Source += '\n';
      cases[i].Source += sources[i][j];
    }
  }
  return cases;
}

}  // namespace velkor::testing
