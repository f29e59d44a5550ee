/*
 * Parses, compares, prints and hashes backend versions of up to three numeric parts. TryParse does
 * the parsing and reports failure by its return value, while Parse wraps it and throws.
 */
#include "contracts/BackendVersion.h"

#include <limits>
#include <vector>

#include "contracts/ContractErrors.h"
#include "syntax/Text.h"

namespace velkor {

BackendVersion::BackendVersion(std::int32_t major, std::int32_t minor, std::int32_t patch)
    : major_(major), minor_(minor), patch_(patch) {
  if (major < 0 || minor < 0 || patch < 0)
    throw ContractArgumentOutOfRangeException("major", "Backend version components must be non-negative.");
}

namespace {

// ASCII digits only, no sign, no separators, within 32 bits.
bool ParsePart(std::string_view part, std::int32_t& value) {
  // Refuses the empty part left by "1." or "1..2".
  if (part.empty()) return false;
  std::int64_t result = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return false;
    result = result * 10 + (c - '0');
    // Checked after each digit, so the 64-bit sum cannot overflow however long the part is:
    // 2147483647 passes and 2147483648 fails.
    if (result > std::numeric_limits<std::int32_t>::max()) return false;
  }
  value = static_cast<std::int32_t>(result);
  return true;
}

}  // namespace

bool BackendVersion::TryParse(std::optional<std::string_view> text, BackendVersion& result) {
  // Reset first, so each failing return below leaves the default version.
  result = BackendVersion();
  if (!text || text::IsNullOrWhiteSpace(*text)) return false;
  std::string_view rest = text::Trim(*text);
  while (!rest.empty() && (rest.front() == 'v' || rest.front() == 'V')) rest.remove_prefix(1);

  std::vector<std::string_view> parts;
  while (true) {
    const auto dot = rest.find('.');
    // At the last part dot is npos, and substr then takes all that remains.
    parts.push_back(text::Trim(rest.substr(0, dot)));
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
    // Stops a long text early: the list holds at most four parts, and a fourth without a dot after
    // it is refused below.
    if (parts.size() > 3) return false;
  }
  if (parts.empty() || parts.size() > 3) return false;

  // Missing parts keep their 0, so "v24.8" gives 24, 8, 0.
  std::int32_t numbers[3] = {0, 0, 0};
  for (std::size_t i = 0; i < parts.size(); ++i)
    if (!ParsePart(parts[i], numbers[i])) return false;
  result = BackendVersion(numbers[0], numbers[1], numbers[2]);
  return true;
}

BackendVersion BackendVersion::Parse(std::string_view text) {
  BackendVersion result;
  if (!TryParse(text, result)) throw ContractFormatException("Invalid backend version: " + std::string(text));
  return result;
}

int BackendVersion::CompareTo(const BackendVersion& other) const noexcept {
  // Compares major, then minor, then patch, so 2.0.0 is above 1.9.9.
  const auto order = *this <=> other;
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

std::string BackendVersion::ToString() const {
  std::string s = std::to_string(major_);
  // A zero minor is still printed when patch is set, or 1.0.2 would read as 1.2.
  if (minor_ != 0 || patch_ != 0) s += "." + std::to_string(minor_);
  if (patch_ != 0) s += "." + std::to_string(patch_);
  return s;
}

std::size_t BackendVersion::Hash() const noexcept {
  std::size_t h = static_cast<std::uint32_t>(major_);
  // Multiplication binds tighter than ^, so the old hash is scaled before the next part is mixed
  // in.
  h = h * 1000003u ^ static_cast<std::uint32_t>(minor_);
  h = h * 1000003u ^ static_cast<std::uint32_t>(patch_);
  return h;
}

}  // namespace velkor
