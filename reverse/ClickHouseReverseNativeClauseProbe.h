#pragma once
// The reverse translation's side of SQL inspection's shortcut over
// ClickHouse-only clauses: the statement splitter, the clause scan and the
// fidelity of the reverse IR, behind the probe interface the inspector reads.
#include "clickhouse/sql/ClickHouseSqlNativeClauseProbe.h"

namespace velkor {

class ClickHouseReverseNativeClauseProbe final : public ClickHouseSqlNativeClauseProbe {
 public:
  std::vector<std::string> SplitStatements(std::string_view sql) const override;
  bool HasNativeClauses(std::string_view piece) const override;
  bool IsLossless(std::string_view piece) const override;
};

}  // namespace velkor
