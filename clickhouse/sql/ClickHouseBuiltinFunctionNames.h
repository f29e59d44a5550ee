#pragma once
// The names of ClickHouse's built-in functions, aggregate functions, their
// combinators and table functions, without types or arities. The typed
// function table (ClickHouseFunctionInventory) holds only what the system
// types; this list tells a real ClickHouse function from an unknown routine.
// Read once from data/clickhouse-function-names.txt, which the build embeds.
#include <string_view>

namespace velkor {

class ClickHouseBuiltinFunctionNames {
 public:
  ClickHouseBuiltinFunctionNames() = delete;

  // Whether ClickHouse has a function (or table function) of this name,
  // ignoring case; an aggregate function followed by any chain of
  // combinators counts (sumIf, uniqState, avgMergeState).
  static bool Contains(std::string_view name);

  // The embedded list's text, one "kind name" entry a line.
  static std::string_view DataText();
};

}  // namespace velkor
