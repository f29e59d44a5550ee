#pragma once
// What a SQL dialect offers the rest of the system. ClickHouse is the only
// dialect; the interface keeps callers independent of its parser type.
#include <string>

namespace velkor {

class ClickHouseTreeSitterSqlParser;

class ISqlDialectParser {
 public:
  virtual ~ISqlDialectParser() = default;
  virtual const std::string& Name() const = 0;
  virtual const ClickHouseTreeSitterSqlParser& SqlParser() const = 0;
};

}  // namespace velkor
