/*
 * Swaps a null catalog for the empty one, then indexes its columns; member order matters.
 */
#include "clickhouse/sql/ClickHouseSqlInspectionCatalog.h"

namespace velkor {

ClickHouseSqlInspectionCatalog::ClickHouseSqlInspectionCatalog(ClickHouseCatalogPtr catalog)
    : catalog_(catalog ? std::move(catalog) : ClickHouseCatalog::Empty()),
      columnIndex_(catalog_->ColumnIndexByLookupPriority()) {}

}  // namespace velkor
