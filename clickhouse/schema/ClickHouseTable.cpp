/*
 * Stores a table's columns and finds one by name without regard to case. The constructor builds a
 * name index for wide tables, and FindColumn uses it when present and scans otherwise.
 */
#include "clickhouse/schema/ClickHouseTable.h"

#include <functional>
#include <utility>

#include "clickhouse/schema/RecordText.h"
#include "syntax/HashCombine.h"

namespace velkor {
namespace {

// Below this width a scan is as quick as hashing the name.
constexpr std::size_t kIndexedColumnCount = 8;

}  // namespace

ClickHouseTable::ClickHouseTable(std::string schemaName, std::string name, ImmutableList<ClickHouseColumn> columns)
    : schemaName_(std::move(schemaName)),
      name_(std::move(name)),
      columns_(std::move(columns).OrEmpty()) {
  // Eight columns are still scanned; the ninth brings the index.
  if (columns_.size() > kIndexedColumnCount) {
    auto index = std::make_shared<
        std::unordered_map<std::string_view, std::size_t, text::IgnoreCaseHash, text::IgnoreCaseEqual>>();
    index->reserve(columns_.size());
    // emplace keeps the first column of a name.
    for (std::size_t i = 0; i < columns_.size(); ++i) index->emplace(columns_[i].Name(), i);
    index_ = std::move(index);
  }
}

// Both paths agree on duplicates: with columns "Id" and "ID", either one returns the column
// declared first. The pointer leads into the column list and is valid as long as that list lives.
const ClickHouseColumn* ClickHouseTable::FindColumn(std::string_view name) const {
  if (index_) {
    auto it = index_->find(name);
    return it == index_->end() ? nullptr : &columns_[it->second];
  }
  for (const auto& column : columns_) {
    if (text::EqualsIgnoreCase(column.Name(), name)) return &column;
  }
  return nullptr;
}

// Names are hashed with their letter case, as operator== compares them, although FindColumn
// ignores case. The index is derived from the columns and stays out of both.
std::size_t ClickHouseTable::Hash() const {
  std::size_t seed = 0;
  HashCombine(seed, std::hash<std::string>()(schemaName_));
  HashCombine(seed, std::hash<std::string>()(name_));
  HashCombine(seed, columns_.IdentityHash());
  return seed;
}

std::string ClickHouseTable::ToString() const {
  return RecordText("ClickHouseTable")
      .Add("SchemaName", schemaName_)
      .Add("Name", name_)
      .AddList("Columns", columns_, "ClickHouseColumn")
      .Finish();
}

}  // namespace velkor
