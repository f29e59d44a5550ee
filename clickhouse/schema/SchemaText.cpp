/*
 * Cuts at each separator without regard to quotes or brackets, so "a, (b,c)" split at commas gives
 * three pieces, and the views returned need the caller's text kept alive.
 */
#include "clickhouse/schema/SchemaText.h"

#include "syntax/Text.h"

namespace velkor {

std::vector<std::string_view> SplitTrimmed(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    auto piece = text::Trim(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (!piece.empty()) pieces.push_back(piece);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return pieces;
}

}  // namespace velkor
