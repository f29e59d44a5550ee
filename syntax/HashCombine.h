#pragma once
// The one way records fold member hashes together, in member order.
#include <cstddef>

namespace velkor {

inline void HashCombine(std::size_t& seed, std::size_t value) noexcept {
  seed ^= value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
}

}  // namespace velkor
