// The mapper corpus: every case of frontend/tests/corpus/*.txt is parsed with
// the language's grammar and mapped, and must give exactly its expected part.
//
// A file holds cases separated by blank lines; lines before the first case
// say what the file covers. A case is
//
//   === name
//   the source, one or more lines (joined by line feeds, none after the last)
//   ---
//   the expected part: each statement's syntax dump (no spans, lines broken
//   at 100 columns), then one line per diagnostic, "! CODE | message |
//   "covered text"" (see DumpResult)
//
// When the mapper changes on purpose, run this test with
// VELKOR_UPDATE_CORPUS=1: it rewrites the expected parts from what the mapper
// gives now (names and sources stay as written) and passes; review the diff
// of the corpus like code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "frontend/tests/MapDeclarationTestSupport.h"
#include "frontend/tests/MapExpressionTestSupport.h"
#include "tests/support/TestEnvironment.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;

constexpr const char* kUpdateVariable = "VELKOR_UPDATE_CORPUS";

struct CorpusCase {
  std::string Name;
  std::string Source;
  std::string Expected;
  int Line = 0;
};

struct CorpusFile {
  std::string Preamble;
  std::vector<CorpusCase> Cases;
};

std::string WithoutTrailingBlankLines(std::string text) {
  while (text.size() >= 2 && text.ends_with("\n\n")) text.pop_back();
  return text;
}

CorpusFile ReadCorpusFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  CorpusFile file;
  enum class Part { Preamble, Source, Expected } part = Part::Preamble;
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.starts_with("=== ")) {
      if (part == Part::Source) break;
      file.Cases.push_back({line.substr(4), "", "", number});
      part = Part::Source;
    } else if (part == Part::Preamble) {
      file.Preamble += line + "\n";
    } else if (part == Part::Source && line == "---") {
      part = Part::Expected;
    } else if (part == Part::Source) {
      CorpusCase& c = file.Cases.back();
      if (c.Line != number - 1) c.Source += '\n';
      c.Source += line;
    } else {
      file.Cases.back().Expected += line + "\n";
    }
  }
  if (part == Part::Source)
    throw std::runtime_error(path.string() + ":" + std::to_string(file.Cases.back().Line) +
                             ": the case has no \"---\" line");
  for (CorpusCase& c : file.Cases) {
    c.Expected = WithoutTrailingBlankLines(c.Expected);
    if (c.Expected == "\n") c.Expected.clear();
  }
  return file;
}

void WriteCorpusFile(const fs::path& path, const CorpusFile& file) {
  std::string text = file.Preamble;
  for (std::size_t i = 0; i < file.Cases.size(); ++i) {
    const CorpusCase& c = file.Cases[i];
    if (i > 0) text += "\n";
    text += "=== " + c.Name + "\n" + c.Source + "\n---\n" + c.Expected;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Sorted, so the test order never depends on the directory listing.
std::vector<fs::path> CorpusFiles() {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(velkor::testing::SourceDir() / "frontend/tests/corpus"))
    if (entry.path().extension() == ".txt") files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

bool Updating() {
  const char* value = std::getenv(kUpdateVariable);
  return value != nullptr && std::string(value) == "1";
}

class MapCorpus : public ::testing::TestWithParam<fs::path> {};

TEST_P(MapCorpus, EveryCaseMapsToItsExpectedDump) {
  CorpusFile file = ReadCorpusFile(GetParam());
  ASSERT_FALSE(file.Cases.empty()) << GetParam();
  const bool updating = Updating();
  for (CorpusCase& c : file.Cases) {
    const std::string actual = frontendtest::DumpResult(frontendtest::MapSource(c.Source), c.Source);
    if (updating)
      c.Expected = actual;
    else
      EXPECT_EQ(actual, c.Expected) << GetParam().filename().string() << ":" << c.Line << ": " << c.Name
                                    << "\n(" << kUpdateVariable << "=1 rewrites the expected parts)";
  }
  if (updating) WriteCorpusFile(GetParam(), file);
}

INSTANTIATE_TEST_SUITE_P(Files, MapCorpus, ::testing::ValuesIn(CorpusFiles()),
                         [](const auto& info) { return info.param.stem().string(); });

// The reader keeps sources byte for byte and the writer gives back the file
// it read, so an update changes nothing but expected parts.
TEST(MapCorpusFormat, ReadAndWriteRoundTrip) {
  const std::string text =
      "Cases of one kind.\n"
      "\n"
      "=== two lines of source\n"
      "val v = 1\n"
      "  val w = 2\n"
      "---\n"
      "(A)\n"
      "! PARSE | m | c\n"
      "\n"
      "=== empty source, nothing expected\n"
      "\n"
      "---\n"
      "\n"
      "=== last\n"
      "x\n"
      "---\n"
      "(B\n"
      "  C=\"\")\n";
  velkor::testing::TempDirectory folder;
  const fs::path path = folder.Write("cases.txt", text);
  const CorpusFile file = ReadCorpusFile(path);
  ASSERT_EQ(file.Cases.size(), 3u);
  EXPECT_EQ(file.Preamble, "Cases of one kind.\n\n");
  EXPECT_EQ(file.Cases[0].Name, "two lines of source");
  EXPECT_EQ(file.Cases[0].Source, "val v = 1\n  val w = 2");
  EXPECT_EQ(file.Cases[0].Expected, "(A)\n! PARSE | m | c\n");
  EXPECT_EQ(file.Cases[0].Line, 3);
  EXPECT_EQ(file.Cases[1].Source, "");
  EXPECT_EQ(file.Cases[1].Expected, "");
  EXPECT_EQ(file.Cases[2].Expected, "(B\n  C=\"\")\n");
  WriteCorpusFile(path, file);
  EXPECT_EQ(velkor::testing::ReadFile(path), text);

  velkor::testing::TempDirectory broken;
  EXPECT_THROW(ReadCorpusFile(broken.Write("last.txt", "=== no separator\nx\n")), std::runtime_error);
  EXPECT_THROW(ReadCorpusFile(broken.Write("middle.txt", "=== no separator\nx\n=== next\ny\n---\n")),
               std::runtime_error);
}

}  // namespace
}  // namespace velkor
