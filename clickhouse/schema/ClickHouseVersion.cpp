#include "clickhouse/schema/ClickHouseVersion.h"

#include <optional>

#include "clickhouse/schema/RecordText.h"
#include "syntax/HashCombine.h"
#include "syntax/Text.h"

namespace velkor {

ClickHouseVersion ClickHouseVersion::Parse(std::string_view text) {
  text = text::Trim(text);
  while (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);

  // At most two pieces: the first non-empty piece that ends at a dot (or the
  // whole text), then everything after that dot, skipping empty pieces but
  // keeping later dots inside ("24.3.1" gives "24" and "3.1").
  std::optional<std::string_view> first, second;
  bool firstEndsAtDot = false;
  std::size_t pos = 0;
  while (true) {
    const std::size_t dot = text.find('.', pos);
    if (dot == std::string_view::npos) {
      const auto piece = text::Trim(text.substr(pos));
      if (!piece.empty()) first = piece;
      break;
    }
    const auto piece = text::Trim(text.substr(pos, dot - pos));
    pos = dot + 1;
    if (!piece.empty()) {
      first = piece;
      firstEndsAtDot = true;
      break;
    }
  }
  if (firstEndsAtDot) {
    std::string_view rest = text.substr(pos);
    // Empty pieces directly behind the first dot are skipped.
    for (auto trimmed = text::TrimStart(rest); !trimmed.empty() && trimmed.front() == '.';
         trimmed = text::TrimStart(rest)) {
      rest = trimmed.substr(1);
    }
    const auto piece = text::Trim(rest);
    if (!piece.empty()) second = piece;
  }
  if (!first) return Default();
  const auto major = text::TryParseInt32(*first);
  if (!major) return Default();
  const auto minor = second ? text::TryParseInt32(*second) : std::nullopt;
  return ClickHouseVersion(*major, minor.value_or(0));
}

std::string ClickHouseVersion::ToString() const {
  if (minor_ != 0) return std::to_string(major_) + "." + std::to_string(minor_);
  return std::to_string(major_);
}

std::size_t ClickHouseVersion::Hash() const {
  std::size_t seed = 0;
  HashCombine(seed, std::hash<std::int32_t>()(major_));
  HashCombine(seed, std::hash<std::int32_t>()(minor_));
  return seed;
}

}  // namespace velkor
