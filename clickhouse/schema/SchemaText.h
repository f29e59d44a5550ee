#pragma once
// Small text helpers shared by the schema model's parsers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkor {

// Splits at `separator` where it stands outside parentheses and outside
// single- or double-quoted text; pieces are trimmed and empty ones dropped.
std::vector<std::string_view> SplitTopLevel(std::string_view text, char separator);

// Splits at every `separator`; pieces are trimmed and empty ones dropped.
std::vector<std::string_view> SplitTrimmed(std::string_view text, char separator);

// A decimal 32-bit signed integer with optional surrounding white space and
// one leading sign; nullopt for anything else or on overflow.
std::optional<std::int32_t> TryParseInt32(std::string_view text);

}  // namespace velkor
