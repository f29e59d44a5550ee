/*
 * Builds capabilities from text and hashes them; equality and hash both use the normalised name,
 * so " Abc " and "abc" parse to the same key.
 */
#include "contracts/BackendCapability.h"

#include <functional>

#include "contracts/ContractErrors.h"
#include "syntax/Text.h"

namespace velkor {

BackendCapability BackendCapability::Parse(std::string_view text) {
  if (text::IsNullOrWhiteSpace(text)) throw ContractFormatException("Backend capability cannot be empty.");
  std::string normalized = text::ToLowerInvariant(text::Trim(text));
  // Measured after trimming, so surrounding blanks do not count towards the limit.
  bool valid = normalized.size() <= 64;
  for (char c : normalized) valid = valid && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.');
  if (!valid) throw ContractFormatException("Invalid backend capability: " + std::string(text));
  return BackendCapability(std::move(normalized));
}

std::size_t BackendCapability::Hash() const noexcept { return value_.empty() ? 0 : std::hash<std::string>{}(value_); }

}  // namespace velkor
