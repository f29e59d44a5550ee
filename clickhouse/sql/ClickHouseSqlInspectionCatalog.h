#pragma once
// The catalog one SQL inspection works against, with the whole-catalog
// column index that types a column when the statement's own table cannot.
#include <string_view>

#include "clickhouse/schema/ClickHouseCatalog.h"

namespace velkor {

class ClickHouseSqlInspectionCatalog {
 public:
  explicit ClickHouseSqlInspectionCatalog(ClickHouseCatalogPtr catalog);

  const ClickHouseCatalog& Catalog() const { return *catalog_; }
  // Column name to the first column of that name over all tables.
  const OrderedIgnoreCaseMap<ClickHouseColumn>& ColumnIndex() const { return columnIndex_; }
  // The indexed column of that name (ignoring case), or nullptr.
  const ClickHouseColumn* FindColumn(std::string_view name) const { return columnIndex_.Find(name); }

 private:
  ClickHouseCatalogPtr catalog_;
  OrderedIgnoreCaseMap<ClickHouseColumn> columnIndex_;
};

}  // namespace velkor
