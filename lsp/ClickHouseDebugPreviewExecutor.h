#pragma once
// Read-only previews for the debugger: the result columns of a SELECT, as
// the server describes them without running it, and a bounded number of
// its rows. The statement only ever runs wrapped in an outer SELECT with a
// LIMIT or in DESCRIBE TABLE, under "readonly=1", inside a database-operation
// scope whose deadline and cancellation bound every exchange.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "clickhouse/schema/ClickHouseTypeRef.h"
#include "lsp/ClickHouseHttpEndpoint.h"
#include "support/CancellationToken.h"
#include "support/ResourceLimitPolicy.h"

namespace velkor {
struct ClickHouseProjectSettings;
}

namespace velkor::lsp {

struct ClickHouseDebugPreviewColumn {
  std::string Name;
  ClickHouseTypeRef Type;
};

struct ClickHouseDebugPreviewResult {
  std::vector<ClickHouseDebugPreviewColumn> Schema;
  // One JSON object per row, as the server sent it.
  nlohmann::ordered_json Rows = nlohmann::ordered_json::array();
  bool RolledBack = false;
  std::int32_t RowLimit = 0;
  bool Capped = false;
};

class ClickHouseDebugPreviewExecutor {
 public:
  explicit ClickHouseDebugPreviewExecutor(ResourceLimitPolicy policy) : policy_(std::move(policy)) {}

  // Throws InvalidOperationException for a blank statement, a missing or bad
  // db-url, a server error ("ClickHouse describe failed (500): ...", likewise
  // "preview") or an answer line that is not JSON; HttpRequestException when
  // the server cannot be reached; ResourceLimitException for the deadline,
  // a cancellation or too many described columns.
  ClickHouseDebugPreviewResult ExecuteReadOnlyPreview(const ClickHouseProjectSettings& settings, const std::string& sql,
                                                      std::int32_t rowLimit,
                                                      CancellationToken cancellationToken = {}) const;

  std::vector<ClickHouseDebugPreviewColumn> DescribeSchema(const ClickHouseEndpoint& endpoint, const std::string& sql,
                                                           const CancellationToken& token) const;
  static std::string PostSql(const ClickHouseEndpoint& endpoint, const std::string& sql, const std::string& operation,
                             const CancellationToken& token);

  // The statement as the preview wraps it: trimmed, then every trailing ";"
  // removed.
  static std::string PreviewBody(const std::string& sql);

 private:
  ResourceLimitPolicy policy_;
};

}  // namespace velkor::lsp
