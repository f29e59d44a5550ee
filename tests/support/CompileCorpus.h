#pragma once
// The compile golden corpus (tests/e2e/compile/*.txt), read and written
// back byte for byte. A file holds cases; a case is "=== name", the source
// lines, then sections, each a header line and the lines after it:
//
//   "--- plan"                 the plan of each outermost query level
//   "--- select"               the SQL records before rendering
//   "--- sql" / "--- error"    the compile command's exact output
//   "--- reference", "--- reference ordered", "--- after", "--- not run"
//                              what the engine runs with the case
//
// Any other line (a "--- x" included) belongs to the part it stands in.
// Lines before the first case are the file's preamble.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velkor::testing {

struct CompileCorpusSection {
  // The header line without "--- ", e.g. "sql" or "reference ordered".
  std::string Name;
  // The lines after the header as written, the blank lines that part this
  // case from the next included.
  std::string Body;

  // The body's lines, each ended by a line break, without the blank lines
  // after them.
  std::string Text() const;
  // The body without trailing line breaks and blanks.
  std::string TrimmedText() const;
  // Replaces the text and keeps the blank lines after it.
  void SetText(const std::string& text);
};

struct CompileCorpusCase {
  std::string Name;
  // The source lines as written (blank lines before the first section included).
  std::string RawSource;
  std::vector<CompileCorpusSection> Sections;
  // 1-based line of the "===" line.
  int Line = 0;

  // The source lines, each ended by a line break, without blank lines after them.
  std::string Source() const;
  // The first section of that name, or null.
  const CompileCorpusSection* Find(std::string_view name) const;
  CompileCorpusSection* Find(std::string_view name);
};

struct CompileCorpusFile {
  std::string Preamble;
  std::vector<CompileCorpusCase> Cases;

  // The file's text: what was read, with any changed section texts.
  std::string Text() const;
};

CompileCorpusFile ReadCompileCorpus(const std::filesystem::path& path);
void WriteCompileCorpus(const std::filesystem::path& path, const CompileCorpusFile& file);
// The corpus folder and its *.txt files, sorted so the order never depends
// on the directory listing.
std::filesystem::path CompileCorpusDir();
std::vector<std::filesystem::path> CompileCorpusFiles();

}  // namespace velkor::testing
