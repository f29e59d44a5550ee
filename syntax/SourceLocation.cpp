/*
 * Builds the printed form and the hash of source places and spans.
 */
#include "syntax/SourceLocation.h"
#include "syntax/HashCombine.h"

namespace velkor {

namespace {
std::size_t Mix(std::size_t seed, std::int64_t v) {
  HashCombine(seed, std::hash<std::int64_t>{}(v));
  return seed;
}
}  // namespace

std::string SourceLocation::ToString() const {
  if (Line <= 0) return "<unknown>";
  return std::to_string(Line) + ":" + std::to_string(Column);
}

// Mixes the same three fields that equality compares, so equal places hash alike.
std::size_t SourceLocation::Hash() const { return Mix(Mix(Mix(0, Line), Column), Offset); }

std::string SourceSpan::ToString() const {
  if (IsEmpty()) return "<unknown>";
  return Start.ToString() + "-" + End.ToString();
}

std::size_t SourceSpan::Hash() const { return Mix(Start.Hash(), static_cast<std::int64_t>(End.Hash())); }

}  // namespace velkor
