/*
 * Walks a UTF-8 text once, noting where lines begin and where each non-ASCII character sits, then
 * answers offset questions from those two tables. Byte offsets pass through ByteToUtf16 before
 * GetSpan and GetLocation turn them into lines and columns; Slice goes the other way, through
 * Utf16ToByte, to cut out bytes. The constructor fills both tables in ascending order, which the
 * binary searches rely on. Lookups clamp offsets outside the text instead of rejecting them.
 */
#include "syntax/SourceText.h"

#include <algorithm>
#include <limits>

#include "syntax/Exceptions.h"
#include "syntax/Text.h"

namespace velkor {

namespace {

template <typename OnWide, typename OnLineFeed>
std::int64_t Scan(std::string_view text, OnWide onWide, OnLineFeed onLineFeed) {
  // Line feeds are reported as the offset just after them, so a text that ends in LF has a last
  // line start equal to its length.
  std::int64_t utf16 = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c < 0x80) {
      if (c == '\n') onLineFeed(utf16 + 1);
      ++pos, ++utf16;
      continue;
    }
    const std::size_t start = pos;
    // Moves pos past the character; the loop ends only because of this, and pos - start below is
    // the character's byte length.
    const char32_t cp = text::DecodeUtf8(text, pos);
    // Code points from U+10000 up need a surrogate pair, so a 4-byte emoji counts as 2 units.
    const int width = cp >= 0x10000 ? 2 : 1;
    onWide(start, utf16, pos - start, width);
    utf16 += width;
  }
  return utf16;
}

std::int32_t Clamp32(std::int64_t v, std::int64_t lo, std::int64_t hi) {
  return static_cast<std::int32_t>(std::clamp(v, lo, hi));
}

}  // namespace

SourceText::SourceText(std::string text) : text_(std::move(text)) {
  // A character has at least as many bytes as UTF-16 units, so bounding the byte count also keeps
  // the 32-bit casts below from losing digits.
  if (text_.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    throw ArgumentOutOfRangeException("Source text is too large to measure.");
  lineStarts_.push_back(0);
  const std::int64_t length = Scan(
      text_,
      [&](std::size_t byte, std::int64_t utf16, std::size_t byteLength, int width) {
        wide_.push_back({static_cast<std::uint32_t>(byte), static_cast<std::uint32_t>(utf16),
                         static_cast<std::uint8_t>(byteLength), static_cast<std::uint8_t>(width)});
      },
      [&](std::int64_t start) { lineStarts_.push_back(static_cast<std::int32_t>(start)); });
  length_ = static_cast<std::int32_t>(length);
}

std::shared_ptr<const SourceText> SourceText::From(std::string text) {
  return std::make_shared<const SourceText>(std::move(text));
}

std::vector<std::int32_t> SourceText::BuildLineStarts(std::string_view text) {
  std::vector<std::int32_t> starts{0};
  Scan(text, [](std::size_t, std::int64_t, std::size_t, int) {},
       [&](std::int64_t start) { starts.push_back(static_cast<std::int32_t>(start)); });
  return starts;
}

SourceLocation SourceText::GetLocation(std::int64_t offset) const {
  const std::int32_t clamped = Clamp32(offset, 0, length_);
  // Last line start that is <= the offset.
  auto it = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), clamped);
  const auto line = std::max<std::ptrdiff_t>(0, (it - lineStarts_.begin()) - 1);
  return SourceLocation{static_cast<std::int32_t>(line + 1), clamped - lineStarts_[line] + 1, clamped};
}

SourceSpan SourceText::GetSpan(std::int64_t start, std::int64_t length) const {
  const std::int64_t s = std::clamp<std::int64_t>(start, 0, length_);
  // A negative length gives a span of zero length at s.
  const std::int64_t e = std::clamp<std::int64_t>(s + std::max<std::int64_t>(0, length), s, length_);
  return SourceSpan{GetLocation(s), GetLocation(e)};
}

std::int32_t SourceText::ByteToUtf16(std::size_t byteOffset) const {
  if (byteOffset >= text_.size()) return length_;
  if (wide_.empty()) return static_cast<std::int32_t>(byteOffset);
  auto it = std::upper_bound(wide_.begin(), wide_.end(), byteOffset,
                             [](std::size_t b, const Wide& w) { return b < w.Byte; });
  if (it == wide_.begin()) return static_cast<std::int32_t>(byteOffset);
  const Wide& w = *(it - 1);
  if (byteOffset < w.Byte + w.ByteLength) return static_cast<std::int32_t>(w.Utf16);
  // Bytes after the nearest wide character are ASCII, one unit each. In "aéb" the entry has Byte
  // 1, Utf16 1 and lengths 2 and 1, so byte 3 gives 1 + 1 + (3 - 1 - 2) = 2.
  return static_cast<std::int32_t>(w.Utf16 + w.Utf16Length + (byteOffset - w.Byte - w.ByteLength));
}

std::size_t SourceText::Utf16ToByte(std::int64_t utf16Offset) const {
  if (utf16Offset <= 0) return 0;
  if (utf16Offset >= length_) return text_.size();
  if (wide_.empty()) return static_cast<std::size_t>(utf16Offset);
  auto it = std::upper_bound(wide_.begin(), wide_.end(), utf16Offset,
                             [](std::int64_t u, const Wide& w) { return u < static_cast<std::int64_t>(w.Utf16); });
  if (it == wide_.begin()) return static_cast<std::size_t>(utf16Offset);
  const Wide& w = *(it - 1);
  // The second half of a surrogate pair maps to the character's first byte, so Slice does not cut
  // a UTF-8 sequence in two.
  if (utf16Offset < static_cast<std::int64_t>(w.Utf16) + w.Utf16Length) return w.Byte;
  return w.Byte + w.ByteLength + static_cast<std::size_t>(utf16Offset - w.Utf16 - w.Utf16Length);
}

SourceSpan SourceText::GetSpanOfBytes(std::size_t startByte, std::size_t endByte) const {
  const std::int64_t s = ByteToUtf16(startByte);
  const std::int64_t e = ByteToUtf16(std::max(startByte, endByte));
  return GetSpan(s, e - s);
}

std::string_view SourceText::Slice(std::int64_t start, std::int64_t length) const {
  const std::int64_t s = std::clamp<std::int64_t>(start, 0, length_);
  const std::int64_t e = std::clamp<std::int64_t>(s + std::max<std::int64_t>(0, length), s, length_);
  // The returned view points into text_, so it must not outlive this SourceText.
  const std::size_t b = Utf16ToByte(s);
  return std::string_view(text_).substr(b, Utf16ToByte(e) - b);
}

}  // namespace velkor
