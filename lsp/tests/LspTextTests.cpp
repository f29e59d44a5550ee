// Editor text arithmetic: protocol positions (CR, LF and CRLF end lines; a
// character past a line's end is the line's end), content changes, and a
// seeded replay against the editor's own text library as the oracle.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lsp/LspText.h"
#include "support/ResourceLimitException.h"
#include "support/ResourceLimitPolicy.h"
#include "syntax/SourceText.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TextEditOracle.h"

namespace velkor::lsp {
namespace {

using Json = nlohmann::ordered_json;

// Positions and changes are read as the server reads a notification's.
std::int32_t Offset(const std::string& text, const std::string& position) {
  return LspText::OffsetAtPosition(SourceText(text), LspPosition::FromJson(Json::parse(position)));
}

std::vector<LspContentChange> Changes(const Json& contentChanges) {
  return ReadParams<LspDidChangeParams>(Json{{"contentChanges", contentChanges}}).ContentChanges;
}

TEST(LspTextTest, OffsetsFollowTheProtocolsLineRules) {
  struct Case {
    std::string text;
    std::string position;
    std::int32_t offset;
  };
  const std::vector<Case> cases = {
      {"ab\ncd", R"({"line":1,"character":2})", 5},
      // Past the end of line 0: the line's end, not the next line.
      {"ab\ncd", R"({"line":0,"character":5})", 2},
      {"ab\ncd", R"({"line":0,"character":3})", 2},
      {"ab\ncd", R"({"line":3,"character":0})", 5},
      {"ab\n", R"({"line":1,"character":0})", 3},
      {"ab\n", R"({"line":-1,"character":-4})", 0},
      {"ab\n", R"({})", 0},
      {"ab\n", R"({"line":0,"character":99999999999999})", 2},
      // CR, LF and CRLF each end one line.
      {"a\r\nb", R"({"line":1,"character":0})", 3},
      {"a\r\nb", R"({"line":0,"character":9})", 1},
      {"a\rb\nc", R"({"line":1,"character":0})", 2},
      {"a\rb\nc", R"({"line":2,"character":1})", 5},
      {"a\r\rb", R"({"line":2,"character":0})", 3},
      // Characters count UTF-16 units: the astral character is two.
      {"\xF0\x9F\x98\x80x\ny", R"({"line":0,"character":2})", 2},
      {"\xF0\x9F\x98\x80x\ny", R"({"line":0,"character":3})", 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Offset(c.text, c.position), c.offset) << Json(c.text).dump() << " " << c.position;
  }
}

TEST(LspTextTest, LineCharacterOfOffsets) {
  struct Case {
    std::string text;
    std::int64_t offset;
    std::string position;
  };
  const std::vector<Case> cases = {
      {"ab\ncd", 99, R"({"line":1,"character":2})"},
      {"ab\ncd", -1, R"({"line":0,"character":0})"},
      {"a\r\nb", 3, R"({"line":1,"character":0})"},
      // Inside the CRLF pair: the end of line 0.
      {"a\r\nb", 2, R"({"line":0,"character":1})"},
      {"a\rb", 2, R"({"line":1,"character":0})"},
      {"\xF0\x9F\x98\x80x", 3, R"({"line":0,"character":3})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LspText::LineCharacter(SourceText(c.text), c.offset).dump(), c.position)
        << Json(c.text).dump() << " " << c.offset;
  }
}

LspContentChanges Apply(const std::string& text, const std::string& changes) {
  return LspText::ApplyContentChanges(text, Changes(Json::parse(changes)), ResourceLimitPolicy::Defaults());
}

TEST(LspTextTest, ContentChanges) {
  struct Case {
    std::string text;
    std::string changes;
    std::string result;
  };
  const std::vector<Case> cases = {
      // Start after end replaces the same span as the ordered range.
      {"abcd", R"([{"range":{"start":{"line":0,"character":3},"end":{"line":0,"character":1}},"text":"X"}])", "aXd"},
      {"abcd", R"([{"range":null,"text":"new"}])", "new"},
      {"abcd", R"([{"text":"new"}])", "new"},
      // The second change reads its positions in the text the first made.
      {"ab\ncd",
       R"([{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":0}},"text":"x\n"},
           {"range":{"start":{"line":2,"character":0},"end":{"line":2,"character":1}},"text":"C"}])",
       "x\nab\nCd"},
      {"abc", R"([1, {"range":{"start":{"line":0,"character":1},"end":{"line":0,"character":2}},"text":"Y"}])", "aYc"},
      // A character past a line's end stays on that line.
      {"ab\ncd", R"([{"range":{"start":{"line":0,"character":9},"end":{"line":0,"character":9}},"text":"!"}])",
       "ab!\ncd"},
      {"ab\r\ncd", R"([{"range":{"start":{"line":0,"character":7},"end":{"line":1,"character":0}},"text":""}])",
       "abcd"},
      {"ab\rcd", R"([{"range":{"start":{"line":1,"character":1},"end":{"line":1,"character":1}},"text":"_"}])",
       "ab\rc_d"},
      // A missing text inserts nothing.
      {"abc", R"([{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}}}])", "bc"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Apply(c.text, c.changes).Text, c.result) << c.changes;
  }
  const LspContentChanges full = Apply("abcd", R"([{"range":null,"text":"xy"}])");
  ASSERT_EQ(full.Edits.size(), 1U);
  EXPECT_EQ(full.Edits[0], (LspContentEdit{0, 4, "xy", true}));
  for (const Json& absent : {Json(nullptr), Json::object(), Json::array()}) {
    const LspContentChanges none = LspText::ApplyContentChanges("abc", Changes(absent), std::nullopt);
    EXPECT_EQ(none, (LspContentChanges{"abc", {}})) << absent.dump();
  }
}

// A position outside the text is clamped to it, never refused; a range
// that is not an object replaces the whole text.
TEST(LspTextTest, ChangesOutsideTheTextAreClamped) {
  struct Case {
    std::string changes;
    std::string result;
  };
  const std::vector<Case> cases = {
      // A line past the last one is the end of the text.
      {R"([{"range":{"start":{"line":2,"character":0},"end":{"line":9,"character":3}},"text":"x"}])", "ab\ncdx"},
      // Negative and non-integer members, and a missing end, count as 0.
      {R"([{"range":{"start":{"line":-1,"character":0},"end":{"line":0,"character":0}},"text":"x"}])", "xab\ncd"},
      {R"([{"range":{"start":{"line":0,"character":-1},"end":{"line":0,"character":1}},"text":"x"}])", "xb\ncd"},
      {R"([{"range":{"start":{"line":"1","character":1}},"text":"x"}])", "xb\ncd"},
      {R"([{"range":7,"text":"x"}])", "x"},
      // The second change is read against the (empty) text the first left.
      {R"([{"range":{"start":{"line":0,"character":0},"end":{"line":1,"character":2}},"text":""},
          {"range":{"start":{"line":1,"character":0},"end":{"line":1,"character":0}},"text":"x"}])",
       "x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Apply("ab\ncd", c.changes).Text, c.result) << c.changes;
  }
  const LspContentChanges whole = Apply("abcd", R"([{"range":"0:0","text":"xy"}])");
  ASSERT_EQ(whole.Edits.size(), 1U);
  EXPECT_EQ(whole.Edits[0], (LspContentEdit{0, 4, "xy", true}));
}

TEST(LspTextTest, DocumentLimitAppliesToEveryIntermediateText) {
  const ResourceLimitPolicy policy = ResourceLimitPolicy::FromEnvironment(
      [](std::string_view name) -> std::optional<std::string> {
        if (name == "VELKOR_LIMIT_DOCUMENT_BYTES") return "8";
        return std::nullopt;
      });
  const Json grow = Json::parse(
      R"([{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":0}},"text":"123456"},
          {"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":6}},"text":""}])");
  EXPECT_THROW(LspText::ApplyContentChanges("abcd", Changes(grow), policy), ResourceLimitException);
  const Json full = Json::parse(R"([{"text":"123456789"}])");
  EXPECT_THROW(LspText::ApplyContentChanges("abcd", Changes(full), policy), ResourceLimitException);
  EXPECT_THROW(LspText::ApplyContentChanges("123456789", {}, policy), ResourceLimitException);
}

// Random edits (astral characters, CR, LF and CRLF, ranges that split
// surrogate pairs or run past line ends, reversed ranges, whole-text
// replacements) applied by the editors' own text library, from an empty
// text: every step must give the library's text.
TEST(LspTextTest, SeededEditsMatchTheEditorsTextLibrary) {
  if (const auto missing = velkor::testing::TextEditOracleMissing()) {
    if (std::getenv("CI") != nullptr) FAIL() << *missing;
    GTEST_SKIP() << *missing << "; run scripts/setup.sh";
  }
  velkor::testing::TextEditOracleSettings settings;
  settings.Pieces = {"a", "bc", "\xF0\x9F\x98\x80", "\xC3\xA9", "\n", "\r\n", "\r", " ", "xyz", "\xF0\x90\x8D\x88q"};
  settings.InitialPieces = 12;
  settings.WholeTextOneIn = 20;
  settings.WholeTextPieces = 10;
  settings.MaxCharacter = 8;
  settings.EditPieces = 3;
  for (const std::uint32_t fixedSeed : {7U, 1234U, 98765U}) {
    const std::uint32_t seed = velkor::testing::TestSeed(fixedSeed);
    SCOPED_TRACE(velkor::testing::SeedTrace(seed));
    std::string text;
    int step = 0;
    for (const velkor::testing::TextEditStep& edit : velkor::testing::RunTextEditOracle(settings, seed, 400)) {
      text = LspText::ApplyContentChanges(text, Changes(Json::array({edit.Change})), std::nullopt).Text;
      ASSERT_EQ(text, edit.Text) << "step " << step << ": " << edit.Change.dump();
      ++step;
    }
    EXPECT_EQ(step, 401);
  }
}

}  // namespace
}  // namespace velkor::lsp
