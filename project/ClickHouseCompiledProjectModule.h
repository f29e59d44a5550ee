#pragma once
#include <string>

namespace velkor {

// The SQL of one compiled module and where it goes.
struct ClickHouseCompiledProjectModule {
  std::string SourcePath;  // absolute
  std::string OutputPath;  // absolute
  std::string Sql;

  friend bool operator==(const ClickHouseCompiledProjectModule&, const ClickHouseCompiledProjectModule&) = default;
};

}  // namespace velkor
