#pragma once
// The ClickHouse dialect: one instance per process, held by the registry.
#include <memory>
#include <string>

#include "clickhouse/sql/ClickHouseTreeSitterSqlParser.h"
#include "clickhouse/sql/ISqlDialectParser.h"

namespace velkor {

class ClickHouseSqlDialectParser final : public ISqlDialectParser {
 public:
  static constexpr const char* kDialectName = "clickhouse";

  ClickHouseSqlDialectParser();

  const std::string& Name() const override { return name_; }
  const ClickHouseTreeSitterSqlParser& SqlParser() const override { return sqlParser_; }

 private:
  std::string name_;
  ClickHouseTreeSitterSqlParser sqlParser_;
};

}  // namespace velkor
