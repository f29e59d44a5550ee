#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace velkor {

// A normalised capability name: 1 to 64 characters from a-z, 0-9, "-" and
// ".". The default value holds no name (the empty capability).
class BackendCapability {
 public:
  BackendCapability() = default;

  // Trims and lower-cases. Throws ContractFormatException "Backend capability
  // cannot be empty." for a blank text and "Invalid backend capability:
  // <text>" for any other text that is not a capability.
  static BackendCapability Parse(std::string_view text);

  const std::string& Value() const noexcept { return value_; }
  bool IsEmpty() const noexcept { return value_.empty(); }
  std::string ToString() const { return value_; }
  std::size_t Hash() const noexcept;

  friend bool operator==(const BackendCapability&, const BackendCapability&) = default;

 private:
  explicit BackendCapability(std::string value) : value_(std::move(value)) {}
  std::string value_;
};

}  // namespace velkor

template <>
struct std::hash<velkor::BackendCapability> {
  std::size_t operator()(const velkor::BackendCapability& c) const noexcept { return c.Hash(); }
};
