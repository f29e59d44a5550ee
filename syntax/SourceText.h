#pragma once
// A text together with its table of line starts. It is the only place where
// UTF-8 byte offsets (what tree-sitter and the file system see) turn into the
// UTF-16 offsets, lines and columns that the system reports. Build it once per
// text and share it: every lookup is a binary search.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "syntax/SourceLocation.h"

namespace velkor {

class SourceText {
 public:
  explicit SourceText(std::string text);
  static std::shared_ptr<const SourceText> From(std::string text);

  // Offsets (in UTF-16 code units) at which each line begins; only LF ends a
  // line. Always holds at least 0.
  static std::vector<std::int32_t> BuildLineStarts(std::string_view text);

  const std::string& Text() const { return text_; }
  const std::vector<std::int32_t>& LineStarts() const { return lineStarts_; }
  // Length in UTF-16 code units.
  std::int32_t Length() const { return length_; }
  bool IsAscii() const { return wide_.empty(); }

  // Location of a UTF-16 offset, clamped to the text.
  SourceLocation GetLocation(std::int64_t offset) const;
  // Span that begins at `start` and covers `length` code units, clamped.
  SourceSpan GetSpan(std::int64_t start, std::int64_t length) const;

  // Conversions between UTF-8 byte offsets and UTF-16 offsets. A byte offset
  // inside a character maps to the character's start; offsets past the end
  // clamp to the end.
  std::int32_t ByteToUtf16(std::size_t byteOffset) const;
  std::size_t Utf16ToByte(std::int64_t utf16Offset) const;
  SourceLocation GetLocationOfByte(std::size_t byteOffset) const { return GetLocation(ByteToUtf16(byteOffset)); }
  SourceSpan GetSpanOfBytes(std::size_t startByte, std::size_t endByte) const;
  // The UTF-8 text between two UTF-16 offsets (clamped).
  std::string_view Slice(std::int64_t start, std::int64_t length) const;

 private:
  // One entry per character that is not a single ASCII byte (including each
  // ill-formed sequence, which counts as one U+FFFD): where it starts in both
  // units and how long it is. ASCII-only texts keep this empty.
  struct Wide {
    std::uint32_t Byte;
    std::uint32_t Utf16;
    std::uint8_t ByteLength;
    std::uint8_t Utf16Length;
  };

  std::string text_;
  std::vector<std::int32_t> lineStarts_;
  std::vector<Wide> wide_;
  std::int32_t length_ = 0;
};

}  // namespace velkor
