#pragma once
// The fixed table of ClickHouse functions the system knows without a
// catalog. Built once on first use, then only read (safe from any thread).
#include <string>
#include <string_view>
#include <vector>

#include "clickhouse/schema/ClickHouseFunctionSpec.h"
#include "clickhouse/schema/OrderedIgnoreCaseMap.h"

namespace velkor {

class ClickHouseFunctionInventory {
 public:
  ClickHouseFunctionInventory() = delete;

  // The 59 functions in table order (completion lists walk this order).
  static const std::vector<ClickHouseFunctionSpec>& Functions();
  // Name to spec, ignoring case.
  static const OrderedIgnoreCaseMap<const ClickHouseFunctionSpec*>& FunctionsByName();
  // The function entry for the short name of `name`, or nullptr.
  static const ClickHouseFunctionSpec* Find(std::string_view name);

  // The last dot-separated piece ("db . lower" gives "lower"); the name
  // itself when no piece remains.
  static std::string ShortName(std::string_view name);
  static bool IsAggregate(std::string_view name);
};

}  // namespace velkor
