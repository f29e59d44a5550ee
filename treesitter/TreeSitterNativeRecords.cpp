/*
 * Hashes and prints the point and edit records, the edit building on its three points' own
 * results.
 */
#include "treesitter/TreeSitterNativeRecords.h"

#include <functional>

#include "syntax/HashCombine.h"

namespace velkor {

std::size_t TreeSitterPoint::Hash() const {
  std::size_t h = std::hash<std::uint32_t>{}(Row);
  HashCombine(h, std::hash<std::uint32_t>{}(Column));
  return h;
}

// Row 2 and column 5 give "TreeSitterPoint { Row = 2, Column = 5 }".
std::string TreeSitterPoint::ToString() const {
  return "TreeSitterPoint { Row = " + std::to_string(Row) + ", Column = " + std::to_string(Column) + " }";
}

// Covers the same six fields that the defaulted equality compares, so equal edits hash alike;
// mixing in anything equality ignores would break lookups in hashed containers.
std::size_t TreeSitterInputEdit::Hash() const {
  std::size_t h = std::hash<std::uint32_t>{}(StartByte);
  HashCombine(h, OldEndByte);
  HashCombine(h, NewEndByte);
  HashCombine(h, StartPoint.Hash());
  HashCombine(h, OldEndPoint.Hash());
  HashCombine(h, NewEndPoint.Hash());
  return h;
}

std::string TreeSitterInputEdit::ToString() const {
  return "TreeSitterInputEdit { StartByte = " + std::to_string(StartByte) +
         ", OldEndByte = " + std::to_string(OldEndByte) + ", NewEndByte = " + std::to_string(NewEndByte) +
         ", StartPoint = " + StartPoint.ToString() + ", OldEndPoint = " + OldEndPoint.ToString() +
         ", NewEndPoint = " + NewEndPoint.ToString() + " }";
}

}  // namespace velkor
