#pragma once
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velkor {

// A one- to three-part backend version. Missing parts are 0, and the text
// form drops trailing zero parts (24.8.0 prints as 24.8, the default as 0).
class BackendVersion {
 public:
  BackendVersion() = default;
  // Throws ContractArgumentOutOfRangeException naming "major" when any part
  // is negative.
  BackendVersion(std::int32_t major, std::int32_t minor, std::int32_t patch);

  // Lenient: surrounding blanks, any number of leading v/V, blanks around
  // each part. A failure gives false and the default version.
  static bool TryParse(std::optional<std::string_view> text, BackendVersion& result);
  // Throws ContractFormatException "Invalid backend version: <text>".
  static BackendVersion Parse(std::string_view text);

  std::int32_t Major() const noexcept { return major_; }
  std::int32_t Minor() const noexcept { return minor_; }
  std::int32_t Patch() const noexcept { return patch_; }

  // -1, 0 or 1.
  int CompareTo(const BackendVersion& other) const noexcept;
  std::string ToString() const;
  std::size_t Hash() const noexcept;

  friend bool operator==(const BackendVersion&, const BackendVersion&) = default;
  friend auto operator<=>(const BackendVersion&, const BackendVersion&) = default;

 private:
  std::int32_t major_ = 0;
  std::int32_t minor_ = 0;
  std::int32_t patch_ = 0;
};

}  // namespace velkor

template <>
struct std::hash<velkor::BackendVersion> {
  std::size_t operator()(const velkor::BackendVersion& v) const noexcept { return v.Hash(); }
};
