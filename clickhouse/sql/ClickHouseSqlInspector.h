#pragma once
// SQL inspection: describes a ClickHouse SQL text without compiling it. Per
// top-level statement the result kind, the statement text and its hash, the
// row shape and the type of every projected expression; for the whole text
// the diagnostics of the parse, version and semantic phases. User errors
// never throw; grammar and resource-limit failures do.
#include <string_view>

#include "clickhouse/schema/ClickHouseCatalog.h"
#include "clickhouse/schema/ClickHouseVersion.h"
#include "clickhouse/sql/ClickHouseSqlInspectionPayload.h"

namespace velkor {

class ClickHouseSqlNativeClauseProbe;

class ClickHouseSqlInspector {
 public:
  ClickHouseSqlInspector() = delete;

  // The probe (from the reverse translation) enables the shortcut for texts
  // with ClickHouse-only clauses; without it that shortcut is never taken.
  static ClickHouseSqlInspectionResult Inspect(std::string_view sql, ClickHouseCatalogPtr catalog,
                                               const ClickHouseVersion& version,
                                               const ClickHouseSqlNativeClauseProbe* probe = nullptr);
};

}  // namespace velkor
