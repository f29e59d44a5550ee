#pragma once
// SQL inspection: describes a ClickHouse SQL text without compiling it. Per
// top-level statement the result kind, the statement text and its hash, the
// row shape and the type of every projected expression; for the whole text
// the diagnostics of the parse, version and semantic phases. User errors
// never throw; grammar and resource-limit failures do.
#include <functional>
#include <string_view>

#include "clickhouse/schema/ClickHouseCatalog.h"
#include "clickhouse/schema/ClickHouseVersion.h"
#include "clickhouse/sql/ClickHouseSqlInspectionPayload.h"

namespace velkor {

class ClickHouseSqlInspector {
 public:
  ClickHouseSqlInspector() = delete;

  // Whether one statement's text translates back to the language without
  // loss. The reverse translation answers it and sits above this library,
  // so callers hand it in.
  using LosslessTest = std::function<bool(std::string_view statement)>;

  // The lossless test enables the shortcut for texts with ClickHouse-only
  // clauses; without one that shortcut is never taken.
  static ClickHouseSqlInspectionResult Inspect(std::string_view sql, ClickHouseCatalogPtr catalog,
                                               const ClickHouseVersion& version,
                                               const LosslessTest& isLossless = {});
};

}  // namespace velkor
