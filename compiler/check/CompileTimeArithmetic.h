#pragma once
// Checked 64-bit integer arithmetic for folding compile-time values. Signed
// overflow is undefined in C++, so every step says whether it fits; a sum or
// negation that leaves the 64-bit range is simply not folded.
#include <cstdint>
#include <optional>
#include <string_view>

namespace velkor::compile_time {

// Blanks around the number and one leading sign are allowed; nothing else.
std::optional<std::int64_t> TryParseInt64(std::string_view text);
std::optional<std::int64_t> TryAdd(std::int64_t left, std::int64_t right);
std::optional<std::int64_t> TryNegate(std::int64_t value);

}  // namespace velkor::compile_time
