/*
 * Parses the corpus files into cases and sections and joins them back into text. Reading keeps the
 * raw lines of each part, blank lines included, so that writing can restore them; the trimmed
 * views are computed on request and leave the stored text alone. A test can therefore replace one
 * section with SetText and write the file without disturbing its other parts.
 */
#include "tests/support/CompileCorpus.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/TestEnvironment.h"

namespace velkor::testing {

namespace {

constexpr std::array<std::string_view, 8> kSectionNames = {"plan",      "select", "sql",   "error",
                                                           "reference", "reference ordered", "after", "not run"};

// The whole rest of the line must match, so "--- sql" followed by a blank is ordinary text.
bool IsSectionHeader(std::string_view line) {
  return line.starts_with("--- ") &&
         std::find(kSectionNames.begin(), kSectionNames.end(), line.substr(4)) != kSectionNames.end();
}

// The lines of a part, each ended by a line break, without the blank lines
// after them.
std::string Lines(std::string text) {
  while (text.size() >= 2 && text.ends_with("\n\n")) text.pop_back();
  // By now "a\n\n\n" has become "a\n"; an unended "a" gets its break here, and an empty text stays
  // empty.
  if (!text.empty() && text.back() != '\n') text += '\n';
  return text;
}

}  // namespace

std::string CompileCorpusSection::Text() const { return Lines(Body); }

std::string CompileCorpusSection::TrimmedText() const {
  std::string text = Body;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

void CompileCorpusSection::SetText(const std::string& text) {
  // For a body "old\n\n" content ends at 3 and the text after it is "\n", so setting "new\n" gives
  // "new\n\n". For an unended body "old" the same call gives "new".
  std::size_t content = Body.size();
  while (content > 0 && Body[content - 1] == '\n') --content;
  // The blank lines after the text stay; so does a missing line break at
  // the end of the file.
  const std::string after = Body.substr(std::min(content + 1, Body.size()));
  const bool lastLineUnended = !Body.empty() && !Body.ends_with('\n');
  Body = lastLineUnended && text.ends_with('\n') ? text.substr(0, text.size() - 1) : text + after;
}

std::string CompileCorpusCase::Source() const { return Lines(RawSource); }

const CompileCorpusSection* CompileCorpusCase::Find(std::string_view name) const {
  for (const CompileCorpusSection& section : Sections)
    if (section.Name == name) return &section;
  return nullptr;
}

CompileCorpusSection* CompileCorpusCase::Find(std::string_view name) {
  // Casting const away is allowed because this object is not const. The pointer goes stale when
  // Sections grows.
  return const_cast<CompileCorpusSection*>(std::as_const(*this).Find(name));
}

std::string CompileCorpusFile::Text() const {
  std::string text = Preamble;
  for (const CompileCorpusCase& c : Cases) {
    text += "=== " + c.Name + "\n" + c.RawSource;
    for (const CompileCorpusSection& section : c.Sections) text += "--- " + section.Name + "\n" + section.Body;
  }
  return text;
}

CompileCorpusFile ReadCompileCorpus(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::stringstream content;
  content << in.rdbuf();
  const std::string text = content.str();
  CompileCorpusFile file;
  // Points at the string that receives the current lines. Adding a case or section can move the
  // vector's elements, so part is set again right after each push_back.
  std::string* part = &file.Preamble;
  int number = 0;
  // Each line is taken with its line break, so a last line without one
  // is written back without one.
  for (std::size_t at = 0; at < text.size();) {
    // On a last line without a break, find returns npos and the clamp makes the line end with the
    // text.
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line(text.data() + at, end - at);
    const std::string_view withBreak(text.data() + at, std::min(end + 1, text.size()) - at);
    at = end + 1;
    ++number;
    if (line.starts_with("=== ")) {
      file.Cases.push_back({std::string(line.substr(4)), "", {}, number});
      part = &file.Cases.back().RawSource;
    } else if (!file.Cases.empty() && IsSectionHeader(line)) {
      // Reached only after a first case, so a section header before it stays in the preamble.
      file.Cases.back().Sections.push_back({std::string(line.substr(4)), ""});
      part = &file.Cases.back().Sections.back().Body;
    } else {
      *part += withBreak;
    }
  }
  return file;
}

void WriteCompileCorpus(const std::filesystem::path& path, const CompileCorpusFile& file) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << file.Text();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::filesystem::path CompileCorpusDir() { return SourceDir() / "tests" / "e2e" / "compile"; }

std::vector<std::filesystem::path> CompileCorpusFiles() {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(CompileCorpusDir()))
    if (entry.path().extension() == ".txt") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace velkor::testing
