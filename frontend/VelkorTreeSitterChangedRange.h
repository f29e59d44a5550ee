#pragma once
// Public position records of the concrete tree: a tree-sitter row and byte
// column, and one range whose syntax changed between two parses together
// with the same range in the system's UTF-16 terms.
#include <cstdint>
#include <string>

#include "syntax/SourceLocation.h"

namespace velkor {

struct VelkorTreeSitterPoint {
  std::uint32_t Row = 0;
  std::uint32_t Column = 0;

  friend bool operator==(const VelkorTreeSitterPoint&, const VelkorTreeSitterPoint&) = default;
  std::size_t Hash() const;
  std::string ToString() const;
};

struct VelkorTreeSitterChangedRange {
  std::uint32_t StartByte = 0;
  std::uint32_t EndByte = 0;
  VelkorTreeSitterPoint StartPoint;
  VelkorTreeSitterPoint EndPoint;
  SourceSpan Span;

  friend bool operator==(const VelkorTreeSitterChangedRange&, const VelkorTreeSitterChangedRange&) = default;
  std::size_t Hash() const;
  std::string ToString() const;
};

}  // namespace velkor
