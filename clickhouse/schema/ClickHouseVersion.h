#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace velkor {

// The ClickHouse server release generated SQL is meant for.
class ClickHouseVersion {
 public:
  constexpr ClickHouseVersion(std::int32_t major, std::int32_t minor = 0) : major_(major), minor_(minor) {}

  // "24", "24.8", "v23.3"; never fails: text that is not a version gives 24.8.
  static ClickHouseVersion Parse(std::string_view text);
  static constexpr ClickHouseVersion Default() { return ClickHouseVersion(24, 8); }

  constexpr std::int32_t Major() const { return major_; }
  constexpr std::int32_t Minor() const { return minor_; }

  // "24.8"; a minor of 0 is left out ("24").
  std::string ToString() const;
  friend constexpr bool operator==(const ClickHouseVersion&, const ClickHouseVersion&) = default;
  std::size_t Hash() const;

 private:
  std::int32_t major_;
  std::int32_t minor_;
};

}  // namespace velkor

template <>
struct std::hash<velkor::ClickHouseVersion> {
  std::size_t operator()(const velkor::ClickHouseVersion& v) const noexcept { return v.Hash(); }
};
