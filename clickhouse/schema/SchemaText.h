#pragma once
// Small text helpers shared by the schema model's parsers (the top-level
// split and integer parsing are text::SplitTopLevel and text::TryParseInt32).
#include <string>
#include <string_view>
#include <vector>

namespace velkor {

// Splits at every `separator`; pieces are trimmed and empty ones dropped.
std::vector<std::string_view> SplitTrimmed(std::string_view text, char separator);

}  // namespace velkor
