#pragma once
// Hands out the SQL parser of a dialect by name (any letter case). Filled
// once, on first use, and never changed afterwards.
#include <string_view>

#include "clickhouse/sql/ISqlDialectParser.h"

namespace velkor {

class SqlDialectParserRegistry {
 public:
  SqlDialectParserRegistry() = delete;

  // The registered parser; every call for a dialect returns the same object.
  // Throws NotSupportedException for an unknown name.
  static const ISqlDialectParser& Resolve(std::string_view dialectName);
};

}  // namespace velkor
