/*
 * Checks conversion, repair, case-insensitive comparison, trimming and name splitting of text
 * against exact bytes. The tests share no state, so their order does not matter. A literal is
 * split in two where the next letter, such as "e", would be read as another hex digit of the
 * escape.
 */
#include <gtest/gtest.h>

#include "syntax/Text.h"

namespace velkor::text {
namespace {

TEST(Text, Utf16Conversions) {
  // The last character, U+1F600, lies above U+FFFF: 0x1F600 - 0x10000 = 0xF600, whose top ten bits
  // give 0xD83D and low ten bits 0xDE00.
  EXPECT_EQ(Utf8ToUtf16("a\xC3\xA9\xF0\x9F\x98\x80"), (std::u16string{u'a', 0xE9, 0xD83D, 0xDE00}));
  EXPECT_EQ(Utf16ToUtf8(std::u16string{u'a', 0xE9, 0xD83D, 0xDE00}), "a\xC3\xA9\xF0\x9F\x98\x80");
  // Lone surrogates (either half, at the end or before another character) become U+FFFD.
  EXPECT_EQ(Utf16ToUtf8(std::u16string{0xD83D}), "\xEF\xBF\xBD");
  EXPECT_EQ(Utf16ToUtf8(std::u16string{0xDE00, u'a'}), "\xEF\xBF\xBD" "a");
  EXPECT_EQ(Utf16ToUtf8(std::u16string{0xD83D, u'a'}), "\xEF\xBF\xBD" "a");
  // Ill-formed UTF-8: one U+FFFD per maximal subpart.
  EXPECT_EQ(SanitizeUtf8("\xE2\x82x\xFF"), "\xEF\xBF\xBDx\xEF\xBF\xBD");
  // After ED only 80 to 9F may follow, so A0 ends the subpart and each byte is replaced
  // separately.
  EXPECT_EQ(SanitizeUtf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD") << "encoded surrogate";
  EXPECT_EQ(SanitizeUtf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD") << "overlong form";
  EXPECT_TRUE(IsValidUtf8("plain \xEF\xBF\xBD text"));
  // These bytes would decode to U+110000, one past the last code point.
  EXPECT_FALSE(IsValidUtf8("\xF4\x90\x80\x80"));
  EXPECT_EQ(Utf16Length("a\xF0\x9F\x98\x80"), 3u);
}

TEST(Text, IgnoreCase) {
  EXPECT_TRUE(EqualsIgnoreCase("Orders", "oRDERS"));
  EXPECT_TRUE(EqualsIgnoreCase("stra\xC3\x9F" "e", "STRA\xC3\x9F" "E")) << "ß has no simple upper case";
  EXPECT_TRUE(EqualsIgnoreCase("\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89"));
  EXPECT_FALSE(EqualsIgnoreCase("a", "ab"));
  // Strings that compare equal must hash equal, or hashed lookups would miss them.
  EXPECT_EQ(HashIgnoreCase("\xC3\xA9vent"), HashIgnoreCase("\xC3\x89VENT"));
  // A plain byte comparison would put "B" (0x42) before "a" (0x61).
  EXPECT_LT(CompareIgnoreCase("apple", "Banana"), 0);
  EXPECT_TRUE(EndsWithIgnoreCase("m.VELKOR", ".velkor"));
  EXPECT_TRUE(StartsWithIgnoreCase("SELECT 1", "select"));
  EXPECT_EQ(ToUpperInvariant("ab\xC3\xA9"), "AB\xC3\x89");
  EXPECT_EQ(ToLowerInvariant("AB\xC3\x89"), "ab\xC3\xA9");
}

TEST(Text, Trim) {
  EXPECT_EQ(Trim(" \t\r\n x y \n"), "x y");
  EXPECT_EQ(Trim("\xC2\xA0x\xE2\x80\xA8"), "x") << "NBSP and LINE SEPARATOR are white space";
  EXPECT_EQ(Trim("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx") << "ZERO WIDTH SPACE is not";
  EXPECT_EQ(TrimEnd("x\xC2"), "x\xC2") << "an ill-formed tail stays";
  EXPECT_TRUE(IsNullOrWhiteSpace(" \t"));
  EXPECT_FALSE(IsNullOrWhiteSpace(" a"));
}

TEST(Text, SplitDottedName) {
  using Parts = std::vector<std::string>;
  EXPECT_EQ(SplitDottedName("sales.orders"), (Parts{"sales", "orders"}));
  EXPECT_EQ(SplitDottedName(" sales . orders .daily "), (Parts{"sales", "orders", "daily"}));
  EXPECT_EQ(SplitDottedName("a..b."), (Parts{"a", "b"})) << "empty parts are dropped";
  // The dot inside the backticks still splits the name.
  EXPECT_EQ(SplitDottedName("`a.b`"), (Parts{"`a", "b`"})) << "quotes are not read";
  EXPECT_TRUE(SplitDottedName("").empty());
  EXPECT_TRUE(SplitDottedName(" . ").empty());
}

}  // namespace
}  // namespace velkor::text
