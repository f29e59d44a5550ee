#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velkor {

// The canonical name of a backend's SQL dialect. The default value holds no
// name (the empty identity): it is what a failed parse yields and counts as
// missing wherever an identity is required.
class DialectIdentity {
 public:
  DialectIdentity() = default;

  static const DialectIdentity ClickHouse;
  static const DialectIdentity PostgreSql;

  // Lenient: surrounding blanks, letter case and the known aliases. A missing
  // or unknown text gives false and the empty identity.
  static bool TryParse(std::optional<std::string_view> text, DialectIdentity& result);
  // Throws ContractFormatException "Unsupported dialect identity: <text>".
  static DialectIdentity Parse(std::string_view text);

  const std::string& Value() const noexcept { return value_; }
  bool IsEmpty() const noexcept { return value_.empty(); }
  std::string ToString() const { return value_; }
  std::size_t Hash() const noexcept;

  friend bool operator==(const DialectIdentity&, const DialectIdentity&) = default;

 private:
  explicit DialectIdentity(std::string value) : value_(std::move(value)) {}
  std::string value_;
};

}  // namespace velkor

template <>
struct std::hash<velkor::DialectIdentity> {
  std::size_t operator()(const velkor::DialectIdentity& d) const noexcept { return d.Hash(); }
};
