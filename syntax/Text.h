#pragma once
// Shared text helpers. Text is UTF-8 everywhere inside the system; positions
// the system exposes count UTF-16 code units. Names of database objects and
// language symbols compare ordinally ignoring case through the helpers here.
#include <cstddef>
#include <cstdint>
#include <string>
#include <optional>
#include <string_view>
#include <vector>

namespace velkor::text {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// Decodes the code point at `pos` and advances `pos` past it. An ill-formed
// sequence yields U+FFFD and advances past its maximal valid prefix (at least
// one byte), as the Unicode "maximal subpart" practice prescribes.
char32_t DecodeUtf8(std::string_view text, std::size_t& pos);

// Number of UTF-8 bytes the ill-formed-or-not sequence at `pos` occupies.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t pos);

void AppendUtf8(std::string& out, char32_t codePoint);
std::u16string Utf8ToUtf16(std::string_view text);
// Lone surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);
// Replaces every ill-formed sequence by U+FFFD; returns the input unchanged
// (same bytes) when it is already well-formed.
std::string SanitizeUtf8(std::string_view text);
bool IsValidUtf8(std::string_view text);
// Length of the text in UTF-16 code units.
std::size_t Utf16Length(std::string_view text);
bool IsAscii(std::string_view text);

// Ordinal comparison ignoring case: each code point is compared by its simple
// upper-case mapping.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
int CompareIgnoreCase(std::string_view a, std::string_view b);
std::size_t HashIgnoreCase(std::string_view text);
bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix);
// Whether `part` occurs in `text` once both are upper-cased invariantly.
bool ContainsIgnoreCase(std::string_view text, std::string_view part);
bool EndsWithIgnoreCase(std::string_view text, std::string_view suffix);
std::string ToUpperInvariant(std::string_view text);
std::string ToLowerInvariant(std::string_view text);

struct IgnoreCaseHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return HashIgnoreCase(s); }
};
struct IgnoreCaseEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return EqualsIgnoreCase(a, b); }
};
struct IgnoreCaseLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return CompareIgnoreCase(a, b) < 0; }
};

// White space as the system trims it: the Unicode white-space characters
// (ASCII TAB..CR and SPACE, NEL, NBSP and the Zs, Zl, Zp categories).
bool IsWhiteSpace(char32_t codePoint);
std::string_view Trim(std::string_view text);
std::string_view TrimStart(std::string_view text);
std::string_view TrimEnd(std::string_view text);
bool IsNullOrWhiteSpace(std::string_view text);
// No text, or only white space.
bool IsAbsentOrBlank(const std::optional<std::string>& text);
// Trim as an owned string.
std::string Trimmed(std::string_view text);
// The values with the separator between each two, counted from the first
// value that is not empty: leading empty values leave no separator behind.
std::string Join(const std::vector<std::string>& values, std::string_view separator);

// White space of protocol text (HTTP headers and bodies, URLs, SQL lines
// read byte by byte): ASCII SPACE and TAB..CR only.
constexpr bool IsAsciiWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
std::string_view TrimAsciiWhiteSpace(std::string_view text);
bool IsAsciiBlank(std::string_view text);

// The value of an ASCII hexadecimal digit, -1 for any other character.
constexpr int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The one word-character rule of every scanner: letters of any script,
// decimal digits of any script and "_"; SQL text also counts "$" when
// `dollarIsWord` is set.
bool IsWordCharacter(char32_t codePoint, bool dollarIsWord = false);
// The code point that ends just before byte `pos` (U+FFFD when the bytes
// there are not a whole well-formed sequence); `pos` must be above 0.
char32_t CodePointBefore(std::string_view text, std::size_t pos);
// Whether `word` occurs in `text` (exact bytes) with no word character
// right before or after it.
bool ContainsWholeWord(std::string_view text, std::string_view word, bool dollarIsWord = false);

// Pieces of `text` between the `separator`s that stand outside single- or
// double-quoted runs and outside parentheses; each piece trimmed, empty ones
// dropped. The pieces view `text`.
std::vector<std::string_view> SplitTopLevel(std::string_view text, char separator);

// The parts of a dotted name: `name` cut at every '.', each part trimmed,
// empty parts dropped (no quoting is read).
std::vector<std::string> SplitDottedName(std::string_view name);

// A decimal 32-bit signed integer with optional surrounding ASCII white
// space and one leading sign; nullopt for anything else or on overflow.
std::optional<std::int32_t> TryParseInt32(std::string_view text);

}  // namespace velkor::text
