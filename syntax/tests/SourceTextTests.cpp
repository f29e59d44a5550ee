/*
 * Checks the mapping between UTF-8 bytes, UTF-16 offsets and line and column positions. Offsets
 * count UTF-16 units from 0, while lines and columns start at 1, and a position is found from the
 * table of line starts. Requests outside the text are clamped to its ends instead of failing. A
 * line of 0 marks an unknown location, which is different from an empty span at a real place.
 */
#include <gtest/gtest.h>

#include "syntax/SourceText.h"

namespace velkor {
namespace {

SourceLocation Loc(int line, int column, int offset) { return SourceLocation{line, column, offset}; }

TEST(SourceText, LineStarts) {
  struct Case {
    std::string text;
    std::vector<std::int32_t> starts;
    const char* why;
  };
  // The last row shows the unit: é and its LF take 2 units, the emoji and its LF 3, giving starts
  // 0, 2 and 5, where byte offsets would be 0, 3 and 8.
  const Case cases[] = {
      {"", {0}, "the empty text has one line"},
      {"a\nb", {0, 2}, "LF ends a line"},
      {"a\r\nb", {0, 3}, "CR is an ordinary column; only LF ends a line"},
      {"a\n", {0, 2}, "a trailing LF opens an empty last line"},
      {"\xC3\xA9\n\xF0\x9F\x98\x80\nx", {0, 2, 5}, "starts count UTF-16 units: é is 1, 😀 is 2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SourceText::BuildLineStarts(c.text), c.starts) << c.why;
    EXPECT_EQ(SourceText(c.text).LineStarts(), c.starts) << c.why;
  }
}

TEST(SourceText, Locations) {
  // Three lines: ASCII, a BMP character and an astral character.
  const SourceText text("ab\nx\xE2\x86\x92y\n\xF0\x9F\x98\x80z");
  struct Case {
    std::int64_t offset;
    SourceLocation expected;
    const char* why;
  };
  // The lines start at offsets 0, 3 and 7, and a column is the offset minus its line start plus 1.
  // Offset 9 therefore gives 9 - 7 + 1 = 3.
  const Case cases[] = {
      {0, Loc(1, 1, 0), "start of text"},
      {2, Loc(1, 3, 2), "the LF belongs to its line"},
      {3, Loc(2, 1, 3), "a line start is column 1"},
      {5, Loc(2, 3, 5), "the arrow is one UTF-16 unit"},
      {7, Loc(3, 1, 7), "third line"},
      {9, Loc(3, 3, 9), "the astral character advances column and offset by 2"},
      {10, Loc(3, 4, 10), "end of text"},
      {-7, Loc(1, 1, 0), "negative offsets clamp to 0"},
      {1000, Loc(3, 4, 10), "offsets past the end clamp to the length"},
      {std::int64_t{1} << 40, Loc(3, 4, 10), "huge offsets do not overflow"},
  };
  for (const auto& c : cases) EXPECT_EQ(text.GetLocation(c.offset), c.expected) << c.why;
  EXPECT_EQ(SourceText("a\r\nb").GetLocation(1), Loc(1, 2, 1)) << "CR stays on line 1";
}

TEST(SourceText, Spans) {
  const SourceText text("ab\ncd");
  EXPECT_EQ(text.GetSpan(2, 0), (SourceSpan{Loc(1, 3, 2), Loc(1, 3, 2)}));
  // A negative length counts as zero, so the end never comes before the start.
  EXPECT_EQ(text.GetSpan(2, -3), text.GetSpan(2, 0));
  EXPECT_FALSE(text.GetSpan(2, 0).IsEmpty()) << "zero length at a valid place is not unknown";
  EXPECT_EQ(text.GetSpan(3, 100).End.Offset, 5);
  EXPECT_EQ(text.GetSpan(9, 2).Start.Offset, 5);
  EXPECT_EQ(text.GetSpan(9, 2).End.Offset, 5);
  EXPECT_EQ(text.GetSpan(1, INT32_MAX).End.Offset, 5) << "start + length is computed in 64 bits";
  EXPECT_EQ(text.GetSpan(INT32_MAX, INT32_MAX).Start.Offset, 5);
  EXPECT_EQ(text.GetSpan(0, 5).ToString(), "1:1-2:3");
}

TEST(SourceText, TextForms) {
  EXPECT_EQ(SourceSpan::None.ToString(), "<unknown>");
  EXPECT_TRUE(SourceSpan::None.IsEmpty());
  EXPECT_EQ(SourceSpan::None, SourceSpan{});
  EXPECT_EQ(Loc(0, 5, 3).ToString(), "<unknown>");
  EXPECT_EQ(Loc(3, 14, 40).ToString(), "3:14");
  EXPECT_EQ((SourceSpan{Loc(3, 14, 40), Loc(0, 0, 0)}).ToString(), "3:14-<unknown>");
  EXPECT_NE((SourceSpan{Loc(1, 1, 0), Loc(1, 2, 1)}), (SourceSpan{Loc(1, 1, 0), Loc(1, 2, 2)}))
      << "spans that differ only in an offset differ";
}

TEST(SourceText, ByteAndUtf16Offsets) {
  // «aé€😀b»: 1 + 2 + 3 + 4 + 1 bytes.
  const SourceText text("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" "b");
  // Bytes inside a character map to its first unit: 3, 4 and 5 all belong to the euro sign at unit
  // 2. The emoji takes two units, so the value jumps from 3 to 5.
  const std::int32_t expected[] = {0, 1, 1, 2, 2, 2, 3, 3, 3, 3, 5, 6};
  for (std::size_t b = 0; b < std::size(expected); ++b) EXPECT_EQ(text.ByteToUtf16(b), expected[b]) << "byte " << b;
  EXPECT_EQ(text.ByteToUtf16(500), 6) << "past the end clamps";
  EXPECT_EQ(text.Length(), 6);
  // Unit 4 is the second half of the emoji's surrogate pair and goes back to the emoji's first
  // byte, 6.
  const std::size_t back[] = {0, 1, 3, 6, 6, 10, 11};
  for (std::size_t u = 0; u < std::size(back); ++u) EXPECT_EQ(text.Utf16ToByte(u), back[u]) << "utf16 " << u;
  EXPECT_EQ(text.Slice(1, 2), "\xC3\xA9\xE2\x82\xAC");
  EXPECT_EQ(text.GetSpanOfBytes(6, 11).ToString(), "1:4-1:7");
}

TEST(SourceText, IllFormedUtf8CountsOneUnitPerMaximalSubpart) {
  // A stray continuation byte, a truncated 3-byte sequence, then 'x'.
  const SourceText text("\x80\xE2\x82x");
  EXPECT_EQ(text.Length(), 3);
  EXPECT_EQ(text.ByteToUtf16(3), 2);
  EXPECT_EQ(text.ByteToUtf16(4), 3);
}

}  // namespace
}  // namespace velkor
