#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

#include "clickhouse/schema/ClickHouseColumn.h"
#include "syntax/ImmutableList.h"
#include "syntax/Text.h"

namespace velkor {

// A table of one schema with its columns in declaration order.
class ClickHouseTable {
 public:
  // A null column list counts as the shared empty list.
  ClickHouseTable(std::string schemaName, std::string name, ImmutableList<ClickHouseColumn> columns);

  const std::string& SchemaName() const { return schemaName_; }
  const std::string& Name() const { return name_; }
  const ImmutableList<ClickHouseColumn>& Columns() const { return columns_; }

  // The first column whose name equals `name` ignoring case, or nullptr.
  // O(1) on average: wide tables carry a name index built once.
  const ClickHouseColumn* FindColumn(std::string_view name) const;

  // Columns compare by identity (the same list object).
  friend bool operator==(const ClickHouseTable& a, const ClickHouseTable& b) {
    return a.schemaName_ == b.schemaName_ && a.name_ == b.name_ && a.columns_ == b.columns_;
  }
  std::size_t Hash() const;
  std::string ToString() const;

 private:
  std::string schemaName_;
  std::string name_;
  ImmutableList<ClickHouseColumn> columns_;
  // Keys view the names inside `columns_`, which the table keeps alive.
  std::shared_ptr<const std::unordered_map<std::string_view, std::size_t, text::IgnoreCaseHash, text::IgnoreCaseEqual>>
      index_;
};

}  // namespace velkor
