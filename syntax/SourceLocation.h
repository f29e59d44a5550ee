#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace velkor {

// One place in a source text: 1-based line and column, 0-based offset, the
// column and offset counted in UTF-16 code units. A line of 0 or less means
// the position is unknown.
struct SourceLocation {
  std::int32_t Line = 0;
  std::int32_t Column = 0;
  std::int32_t Offset = 0;

  friend bool operator==(const SourceLocation&, const SourceLocation&) = default;
  std::string ToString() const;
  std::size_t Hash() const;
};

// A start and an end place; the end offset is exclusive. The all-zero span
// (`None`, also the default) stands for a missing position.
struct SourceSpan {
  SourceLocation Start;
  SourceLocation End;

  static const SourceSpan None;

  // True when the start line is 0 or less: the position is unknown (a span of
  // zero length at a valid place is not empty).
  bool IsEmpty() const { return Start.Line <= 0; }
  // Whether the offset lies in the span, either end included.
  bool Contains(std::int64_t offset) const { return Start.Offset <= offset && offset <= End.Offset; }
  friend bool operator==(const SourceSpan&, const SourceSpan&) = default;
  std::string ToString() const;
  std::size_t Hash() const;
};

inline constexpr SourceSpan kNoSpan{};
inline const SourceSpan SourceSpan::None{};

}  // namespace velkor

template <>
struct std::hash<velkor::SourceSpan> {
  std::size_t operator()(const velkor::SourceSpan& s) const noexcept { return s.Hash(); }
};
