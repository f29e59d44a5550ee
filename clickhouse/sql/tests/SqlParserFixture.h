#pragma once
// The ClickHouse dialect's SQL parser, as the registry hands it out.
#include "clickhouse/sql/ClickHouseTreeSitterSqlParser.h"
#include "clickhouse/sql/SqlDialectParserRegistry.h"

namespace velkor::sqlfixtures {

inline const ClickHouseTreeSitterSqlParser& SqlParser() {
  return SqlDialectParserRegistry::Resolve("clickhouse").SqlParser();
}

}  // namespace velkor::sqlfixtures
