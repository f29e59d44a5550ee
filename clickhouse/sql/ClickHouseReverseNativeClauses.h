#pragma once
// The ClickHouse-only clauses of one SQL statement (SAMPLE, ARRAY JOIN and
// LEFT ARRAY JOIN, PREWHERE, QUALIFY, LIMIT n BY, SETTINGS, FORMAT, FINAL) as the
// clause scanner cut them out, and the text that is left for the SQL grammar.
#include <cstdint>
#include <optional>
#include <string>

#include "syntax/ImmutableList.h"

namespace velkor {

struct ClickHouseReverseArrayJoinClause {
  bool Left = false;
  // The text before the first top-level AS, or the whole clause without one.
  std::string Expression;
  // The text after that AS, trimmed and unquoted.
  std::optional<std::string> Alias;
  // Offset (UTF-16 code units) of the clause's first word in the input.
  std::int32_t Position = 0;

  friend bool operator==(const ClickHouseReverseArrayJoinClause&, const ClickHouseReverseArrayJoinClause&) = default;
};

struct ClickHouseReverseSettingClause {
  std::string Name;
  // Trimmed, quotes kept.
  std::string Value;

  friend bool operator==(const ClickHouseReverseSettingClause&, const ClickHouseReverseSettingClause&) = default;
};

struct ClickHouseReverseNativeClauses {
  // The input with every extracted clause replaced by one blank.
  std::string CommonSql;
  std::optional<std::string> Sample;
  ImmutableList<ClickHouseReverseArrayJoinClause> ArrayJoins = ImmutableList<ClickHouseReverseArrayJoinClause>();
  std::optional<std::string> Prewhere;
  std::optional<std::string> Qualify;
  std::optional<std::string> LimitByCount;
  ImmutableList<std::string> LimitByKeys = ImmutableList<std::string>();
  ImmutableList<ClickHouseReverseSettingClause> Settings = ImmutableList<ClickHouseReverseSettingClause>();
  std::optional<std::string> Format;
  // A FINAL modifier stood after the table; the reverse IR has no form for it,
  // so it is cut out only to be refused, never dropped.
  bool Final = false;
  // Clause text the scanner could not read faithfully (a SETTINGS item that
  // is not name = value, a clause written twice, a blank clause): the
  // statement that holds it is refused rather than translated without it.
  ImmutableList<std::string> Problems = ImmutableList<std::string>();

  // No clause at all (`CommonSql` and `LimitByKeys` are not looked at).
  bool IsEmpty() const noexcept {
    return !Sample && !Prewhere && !Qualify && !LimitByCount && !Format && !Final && ArrayJoins.empty() &&
           Settings.empty() && Problems.empty();
  }

  friend bool operator==(const ClickHouseReverseNativeClauses&, const ClickHouseReverseNativeClauses&) = default;
};

}  // namespace velkor
