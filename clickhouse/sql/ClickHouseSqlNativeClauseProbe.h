#pragma once
// What SQL inspection needs of the reverse translation for its shortcut over
// ClickHouse-only clauses (SAMPLE, ARRAY JOIN, PREWHERE, QUALIFY, LIMIT BY,
// SETTINGS, FORMAT). The reverse translation builds on this library, so it
// implements the probe and callers hand it to the inspector; without one the
// inspector always takes the parse road.
#include <string>
#include <string_view>
#include <vector>

namespace velkor {

class ClickHouseSqlNativeClauseProbe {
 public:
  virtual ~ClickHouseSqlNativeClauseProbe() = default;
  // The statement pieces of the text: cut at top-level ";" outside quotes
  // and comments, trimmed, empty pieces dropped.
  virtual std::vector<std::string> SplitStatements(std::string_view sql) const = 0;
  // Whether the piece holds at least one ClickHouse-only clause.
  virtual bool HasNativeClauses(std::string_view piece) const = 0;
  // Whether the reverse IR of the piece is lossless.
  virtual bool IsLossless(std::string_view piece) const = 0;
};

}  // namespace velkor
