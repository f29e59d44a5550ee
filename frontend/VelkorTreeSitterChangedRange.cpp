/*
 * Hashes and prints tree points and changed ranges; a range delegates to its points and span, so a
 * field added to either struct must be added here by hand, unlike in the defaulted equality.
 */
#include "frontend/VelkorTreeSitterChangedRange.h"

#include <functional>

#include "syntax/HashCombine.h"

namespace velkor {

// Reads only fields that operator== compares, so equal points hash alike.
std::size_t VelkorTreeSitterPoint::Hash() const {
  std::size_t h = std::hash<std::uint32_t>{}(Row);
  HashCombine(h, std::hash<std::uint32_t>{}(Column));
  return h;
}

// Row 2, column 5 gives "VelkorTreeSitterPoint { Row = 2, Column = 5 }".
std::string VelkorTreeSitterPoint::ToString() const {
  return "VelkorTreeSitterPoint { Row = " + std::to_string(Row) + ", Column = " + std::to_string(Column) + " }";
}

std::size_t VelkorTreeSitterChangedRange::Hash() const {
  std::size_t h = std::hash<std::uint32_t>{}(StartByte);
  HashCombine(h, EndByte);
  HashCombine(h, StartPoint.Hash());
  HashCombine(h, EndPoint.Hash());
  HashCombine(h, Span.Hash());
  return h;
}

std::string VelkorTreeSitterChangedRange::ToString() const {
  return "VelkorTreeSitterChangedRange { StartByte = " + std::to_string(StartByte) +
         ", EndByte = " + std::to_string(EndByte) + ", StartPoint = " + StartPoint.ToString() +
         ", EndPoint = " + EndPoint.ToString() + ", Span = " + Span.ToString() + " }";
}

}  // namespace velkor
