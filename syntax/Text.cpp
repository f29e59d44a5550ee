/*
 * Decodes, encodes, compares, trims and splits UTF-8 text. Code point work rests on DecodeAt,
 * which consumes at least one byte whatever it finds, so loops that advance by its length end even
 * on ill-formed text. The case-insensitive functions fold code points through SimpleUpper, which
 * keeps equality, ordering and hashing in agreement. Positions are byte offsets, and the decoders
 * read the byte at the position unchecked, so callers compare it with the size first.
 */
#include "syntax/Text.h"

#include <unicode/uchar.h>

#include <limits>

namespace velkor::text {

namespace {

bool InRange(unsigned char c, unsigned char lo, unsigned char hi) { return c >= lo && c <= hi; }

// Decodes one sequence; `length` receives the bytes consumed, `valid` whether
// the sequence was well-formed.
char32_t DecodeAt(std::string_view s, std::size_t pos, std::size_t& length) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    length = 1;
    return b0;
  }
  int need = 0;
  // These bounds apply to the second byte only; later bytes take the full 80..BF range. Lead E0
  // raises lo to A0 and F0 raises it to 90 to exclude overlong forms, ED lowers hi to 9F to
  // exclude surrogates, and F4 lowers it to 8F to stay within U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t cp = 0;
  if (InRange(b0, 0xC2, 0xDF)) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 == 0xE0) {
    need = 2, lo = 0xA0, cp = b0 & 0x0F;
  } else if (InRange(b0, 0xE1, 0xEC) || InRange(b0, 0xEE, 0xEF)) {
    need = 2, cp = b0 & 0x0F;
  } else if (b0 == 0xED) {
    need = 2, hi = 0x9F, cp = b0 & 0x0F;
  } else if (b0 == 0xF0) {
    need = 3, lo = 0x90, cp = b0 & 0x07;
  } else if (InRange(b0, 0xF1, 0xF3)) {
    need = 3, cp = b0 & 0x07;
  } else if (b0 == 0xF4) {
    need = 3, hi = 0x8F, cp = b0 & 0x07;
  } else {
    // Stray continuation bytes, C0 and C1 (which could only begin overlong forms) and F5..FF can't
    // start a sequence, so each is consumed alone.
    length = 1;
    return kReplacementCharacter;
  }
  std::size_t i = 1;
  for (int k = 0; k < need; ++k, ++i) {
    if (pos + i >= s.size()) {
      length = i;
      return kReplacementCharacter;
    }
    const auto b = static_cast<unsigned char>(s[pos + i]);
    const unsigned char l = k == 0 ? lo : 0x80, h = k == 0 ? hi : 0xBF;
    if (!InRange(b, l, h)) {
      // The offending byte is left unread because it may start the next character: E2 82 41 yields
      // U+FFFD with length 2, and the next call reads 41 as "A".
      length = i;
      return kReplacementCharacter;
    }
    // Each continuation byte adds six bits: E2 82 AC goes from 2 to 82 to 20AC (hexadecimal).
    cp = (cp << 6) | (b & 0x3F);
  }
  length = i;
  return cp;
}

// ASCII skips the ICU call. The simple mapping turns one code point into exactly one, so a sharp s
// is not expanded to "SS".
char32_t SimpleUpper(char32_t cp) {
  if (cp < 0x80) return (cp >= 'a' && cp <= 'z') ? cp - 32 : cp;
  return static_cast<char32_t>(u_toupper(static_cast<UChar32>(cp)));
}

}  // namespace

char32_t DecodeUtf8(std::string_view text, std::size_t& pos) {
  std::size_t length = 0;
  const char32_t cp = DecodeAt(text, pos, length);
  pos += length;
  return cp;
}

std::size_t Utf8SequenceLength(std::string_view text, std::size_t pos) {
  std::size_t length = 0;
  DecodeAt(text, pos, length);
  return length;
}

void AppendUtf8(std::string& out, char32_t cp) {
  // Surrogates and values past U+10FFFF have no UTF-8 form; replacing them here means each call
  // appends a well-formed sequence.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = kReplacementCharacter;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  // The byte count is enough room: a four-byte sequence becomes two units, and anything shorter
  // becomes one.
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t cp = DecodeUtf8(text, pos);
    if (cp >= 0x10000) {
      // U+1F600 less 0x10000 is 0xF600; its upper ten bits, 0x3D, give D83D and its lower ten,
      // 0x200, give DE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    // A high surrogate pairs only with a low one right behind it; the bounds test comes first so
    // that a high surrogate at the end of the text reads nothing past it.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else {
      AppendUtf8(out, u);  // a lone surrogate becomes U+FFFD
    }
  }
  return out;
}

bool IsAscii(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

bool IsValidUtf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    std::size_t length = 0;
    // DecodeAt signals an error with the same value that a genuine U+FFFD decodes to, so that
    // result passes only when the three bytes are the character's own encoding.
    if (DecodeAt(text, pos, length) == kReplacementCharacter &&
        !(length == 3 && text.substr(pos, 3) == "\xEF\xBF\xBD"))
      return false;
    pos += length;
  }
  return true;
}

std::string SanitizeUtf8(std::string_view text) {
  if (IsValidUtf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t pos = 0; pos < text.size();) AppendUtf8(out, DecodeUtf8(text, pos));
  return out;
}

std::size_t Utf16Length(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos, ++n;
      continue;
    }
    // An ill-formed sequence counts as one unit, which matches the single U+FFFD that Utf8ToUtf16
    // writes for it.
    n += DecodeUtf8(text, pos) >= 0x10000 ? 2 : 1;
  }
  return n;
}

int CompareIgnoreCase(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    // Folding upwards decides how letters sort against the punctuation between the two ASCII
    // cases: "ab" comes before "a_", since B is 42 and "_" is 5F.
    const char32_t x = SimpleUpper(DecodeUtf8(a, i));
    const char32_t y = SimpleUpper(DecodeUtf8(b, j));
    if (x != y) return x < y ? -1 : 1;
  }
  // When one text is a prefix of the other, the shorter sorts first.
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  // Unequal sizes don't settle the answer, because folding can change the byte length: U+017F
  // takes two bytes but folds to the one-byte "S". Such pairs go to the full comparison.
  if (a.size() == b.size()) {
    // Fast path: identical or ASCII-only texts.
    bool ascii = true;
    std::size_t k = 0;
    for (; k < a.size(); ++k) {
      const auto x = static_cast<unsigned char>(a[k]), y = static_cast<unsigned char>(b[k]);
      if ((x | y) >= 0x80) {
        ascii = false;
        break;
      }
      // Only ASCII has been seen up to here, so both texts are still aligned character by
      // character and a mismatch is final.
      if (x != y && SimpleUpper(x) != SimpleUpper(y)) return false;
    }
    if (ascii) return true;
  }
  return CompareIgnoreCase(a, b) == 0;
}

std::size_t HashIgnoreCase(std::string_view text) {
  std::uint64_t h = 14695981039346656037ull;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t cp = SimpleUpper(DecodeUtf8(text, pos));
    // Mixes in folded code points rather than raw bytes, so texts equal under EqualsIgnoreCase
    // hash alike, as IgnoreCaseHash and IgnoreCaseEqual need when used together in a map.
    h = (h ^ cp) * 1099511628211ull;
  }
  return static_cast<std::size_t>(h);
}

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  std::size_t i = 0, j = 0;
  while (j < prefix.size()) {
    if (i >= text.size()) return false;
    // The two positions advance separately because matching characters may differ in byte length.
    // An empty prefix matches any text.
    if (SimpleUpper(DecodeUtf8(text, i)) != SimpleUpper(DecodeUtf8(prefix, j))) return false;
  }
  return true;
}

bool EndsWithIgnoreCase(std::string_view text, std::string_view suffix) {
  // Case mapping keeps the byte length of the characters used in suffixes
  // (extensions, keywords); compare the tail of matching length.
  if (suffix.size() > text.size()) return false;
  return EqualsIgnoreCase(text.substr(text.size() - suffix.size()), suffix);
}

std::string ToUpperInvariant(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) AppendUtf8(out, SimpleUpper(DecodeUtf8(text, pos)));
  return out;
}

std::string ToLowerInvariant(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t cp = DecodeUtf8(text, pos);
    AppendUtf8(out, cp < 0x80 ? ((cp >= 'A' && cp <= 'Z') ? cp + 32 : cp)
                              : static_cast<char32_t>(u_tolower(static_cast<UChar32>(cp))));
  }
  return out;
}

bool IsWhiteSpace(char32_t cp) {
  if (cp < 0x80) return cp == ' ' || (cp >= 0x09 && cp <= 0x0D);
  // U+0085 is a control character by category, so the separator test below would miss it.
  if (cp == 0x85 || cp == 0xA0) return true;
  const auto type = u_charType(static_cast<UChar32>(cp));
  return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

std::string_view TrimStart(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Decodes on a copy of the position, so the first character that is not white space stays in
    // the result.
    std::size_t next = pos;
    if (!IsWhiteSpace(DecodeUtf8(text, next))) break;
    pos = next;
  }
  return text.substr(pos);
}

// Works backwards a character at a time, stepping over at most three continuation bytes
// (10xxxxxx), since a sequence has no more than four bytes.
std::string_view TrimEnd(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    // Step back to the start of the last character.
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t pos = start;
    const char32_t cp = DecodeUtf8(text, pos);
    // An ill-formed tail is not white space.
    if (pos != end || !IsWhiteSpace(cp)) break;
    end = start;
  }
  return text.substr(0, end);
}

// The result is a view into the argument's bytes and must not outlive them; Trimmed gives an owned
// copy.
std::string_view Trim(std::string_view text) { return TrimEnd(TrimStart(text)); }

bool IsNullOrWhiteSpace(std::string_view text) { return TrimStart(text).empty(); }

bool IsAbsentOrBlank(const std::optional<std::string>& text) { return !text || IsNullOrWhiteSpace(*text); }

std::string Trimmed(std::string_view text) { return std::string(Trim(text)); }

std::string Join(const std::vector<std::string>& values, std::string_view separator) {
  std::string joined;
  for (const std::string& value : values) {
    // Tests the text built so far, not the index: "", "a", "", "b" joined with "," gives "a,,b".
    if (!joined.empty()) joined += separator;
    joined += value;
  }
  return joined;
}

std::string_view TrimAsciiWhiteSpace(std::string_view text) {
  while (!text.empty() && IsAsciiWhiteSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsAsciiWhiteSpace(text.back())) text.remove_suffix(1);
  return text;
}

bool IsAsciiBlank(std::string_view text) { return TrimAsciiWhiteSpace(text).empty(); }

bool ContainsIgnoreCase(std::string_view text, std::string_view part) {
  // Upper-cases both texts into new strings on each call. An empty part is found in any text.
  return ToUpperInvariant(text).find(ToUpperInvariant(part)) != std::string::npos;
}

bool IsWordCharacter(char32_t c, bool dollarIsWord) {
  if (c == U'_') return true;
  if (c == U'$') return dollarIsWord;
  if (c < 0x80) return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
  const auto cp = static_cast<UChar32>(c);
  return u_isalpha(cp) || u_charType(cp) == U_DECIMAL_DIGIT_NUMBER;
}

char32_t CodePointBefore(std::string_view text, std::size_t pos) {
  std::size_t start = pos - 1;
  while (start > 0 && pos - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  std::size_t cursor = start;
  const char32_t c = DecodeUtf8(text, cursor);
  // If decoding stops anywhere but at pos, the bytes before pos are not one whole sequence.
  return cursor == pos ? c : kReplacementCharacter;
}

bool ContainsWholeWord(std::string_view text, std::string_view word, bool dollarIsWord) {
  if (word.empty()) return false;
  // Resumes one byte after a hit so overlapping occurrences count: in "xa.a.a" the word "a.a"
  // fails at 1, after the "x", but succeeds at 3.
  for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    const bool wordBefore = at > 0 && IsWordCharacter(CodePointBefore(text, at), dollarIsWord);
    std::size_t after = at + word.size();
    const bool wordAfter = after < text.size() && IsWordCharacter(DecodeUtf8(text, after), dollarIsWord);
    if (!wordBefore && !wordAfter) return true;
  }
  return false;
}

std::vector<std::string_view> SplitTopLevel(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  bool single = false, dbl = false;
  int depth = 0;
  std::size_t start = 0;
  const auto flush = [&](std::size_t end) {
    const std::string_view piece = Trim(text.substr(start, end - start));
    if (!piece.empty()) pieces.push_back(piece);
  };
  // Quotes, parentheses and the separator are ASCII, so a byte walk never
  // stops inside a multi-byte character.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A quote of one kind is plain text inside the other. A doubled quote closes and reopens the
    // run, so the text after it is still quoted.
    if (c == '\'' && !dbl) {
      single = !single;
    } else if (c == '"' && !single) {
      dbl = !dbl;
    } else if (!single && !dbl) {
      if (c == '(') {
        ++depth;
      } else if (c == ')') {
        // An unmatched ")" is ignored; a negative depth would stop later separators from
        // splitting.
        if (depth > 0) --depth;
      } else if (c == separator && depth == 0) {
        flush(i);
        start = i + 1;
      }
    }
  }
  // The last piece has no separator behind it. After an unclosed quote or parenthesis, the whole
  // remainder ends up here as one piece.
  flush(text.size());
  return pieces;
}

std::vector<std::string> SplitDottedName(std::string_view name) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t dot = name.find('.', start);
    const std::size_t end = dot == std::string_view::npos ? name.size() : dot;
    std::string part = Trimmed(name.substr(start, end - start));
    if (!part.empty()) parts.push_back(std::move(part));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

std::optional<std::int32_t> TryParseInt32(std::string_view text) {
  const auto isSpace = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Blank text and a lone sign end here.
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // Checked at each digit so the 64-bit value can't overflow. The limit is one above the maximum
    // to let the digits of -2147483648 through; a positive 2147483648 is refused after the sign is
    // applied.
    if (value > static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<std::int32_t>::max() || value < std::numeric_limits<std::int32_t>::min()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

}  // namespace velkor::text
