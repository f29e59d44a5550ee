/*
 * Gives the point and edit records their hashes and printable text. An edit uses the Hash and
 * ToString of its three points, so a change to a point's form carries over to the edit.
 */
#include "frontend/TreeSitterNativeRecords.h"

#include <functional>

namespace velkor {

namespace {

// Seed and value are mixed differently, so the order of the calls matters and swapped fields
// generally hash differently. Unsigned overflow simply wraps.
std::size_t Combine(std::size_t seed, std::size_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

}  // namespace

std::size_t TreeSitterPoint::Hash() const {
  return Combine(std::hash<std::uint32_t>{}(Row), std::hash<std::uint32_t>{}(Column));
}

std::string TreeSitterPoint::ToString() const {
  return "TreeSitterPoint { Row = " + std::to_string(Row) + ", Column = " + std::to_string(Column) + " }";
}

std::size_t TreeSitterInputEdit::Hash() const {
  std::size_t h = std::hash<std::uint32_t>{}(StartByte);
  h = Combine(h, OldEndByte);
  h = Combine(h, NewEndByte);
  h = Combine(h, StartPoint.Hash());
  h = Combine(h, OldEndPoint.Hash());
  return Combine(h, NewEndPoint.Hash());
}

std::string TreeSitterInputEdit::ToString() const {
  return "TreeSitterInputEdit { StartByte = " + std::to_string(StartByte) +
         ", OldEndByte = " + std::to_string(OldEndByte) + ", NewEndByte = " + std::to_string(NewEndByte) +
         ", StartPoint = " + StartPoint.ToString() + ", OldEndPoint = " + OldEndPoint.ToString() +
         ", NewEndPoint = " + NewEndPoint.ToString() + " }";
}

}  // namespace velkor
