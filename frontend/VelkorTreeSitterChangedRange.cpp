#include "frontend/VelkorTreeSitterChangedRange.h"

#include <functional>

namespace velkor {

namespace {

std::size_t Combine(std::size_t seed, std::size_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

}  // namespace

std::size_t VelkorTreeSitterPoint::Hash() const {
  return Combine(std::hash<std::uint32_t>{}(Row), std::hash<std::uint32_t>{}(Column));
}

std::string VelkorTreeSitterPoint::ToString() const {
  return "VelkorTreeSitterPoint { Row = " + std::to_string(Row) + ", Column = " + std::to_string(Column) + " }";
}

std::size_t VelkorTreeSitterChangedRange::Hash() const {
  std::size_t h = std::hash<std::uint32_t>{}(StartByte);
  h = Combine(h, EndByte);
  h = Combine(h, StartPoint.Hash());
  h = Combine(h, EndPoint.Hash());
  return Combine(h, Span.Hash());
}

std::string VelkorTreeSitterChangedRange::ToString() const {
  return "VelkorTreeSitterChangedRange { StartByte = " + std::to_string(StartByte) +
         ", EndByte = " + std::to_string(EndByte) + ", StartPoint = " + StartPoint.ToString() +
         ", EndPoint = " + EndPoint.ToString() + ", Span = " + Span.ToString() + " }";
}

}  // namespace velkor
