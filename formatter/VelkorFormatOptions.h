#pragma once
// The formatter's settings. The record accepts any values; the layout clamps
// them where it uses them (an indentation below 0 counts as 0, a width below
// 1 as 1).
#include <cstdint>
#include <string>

namespace velkor {

struct VelkorFormatOptions {
  std::int32_t IndentSize = 2;
  std::int32_t MaxLineLength = 80;

  // The shared default instance (IndentSize 2, MaxLineLength 80).
  static const VelkorFormatOptions& Default();

  friend bool operator==(const VelkorFormatOptions&, const VelkorFormatOptions&) = default;
  std::string ToString() const;
};

}  // namespace velkor
