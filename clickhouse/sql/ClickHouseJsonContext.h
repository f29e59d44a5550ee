#pragma once
// The JSON form of the SQL inspection payload: every record an object with
// exactly its fields, in declaration order, under fixed camelCase names;
// missing values written as null, never left out.
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "clickhouse/sql/ClickHouseSqlInspectionPayload.h"

namespace velkor {

class ClickHouseJsonContext {
 public:
  ClickHouseJsonContext() = delete;

  static nlohmann::ordered_json ToJson(const ClickHouseSqlInspectionPayload& payload);
  static nlohmann::ordered_json ToJson(const ClickHouseSqlInspectionStatement& statement);
  static nlohmann::ordered_json ToJson(const ClickHouseSqlInspectionDiagnostic& diagnostic);
  // The payload as indented text: two spaces per level, one member a line.
  static std::string Serialize(const ClickHouseSqlInspectionPayload& payload);
};

}  // namespace velkor
