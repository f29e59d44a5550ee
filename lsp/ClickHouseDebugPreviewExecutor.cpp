/*
 * Previews a query on a ClickHouse server over HTTP: first it asks for the column names and types,
 * then for a limited number of rows. ExecuteReadOnlyPreview opens a resource-limit scope and
 * passes its token to both requests, so they share one cancellation. Each request wraps the
 * caller's SQL as a subquery and reads the answer as one JSON object per row.
 */
#include "lsp/ClickHouseDebugPreviewExecutor.h"

#include <algorithm>
#include <string_view>

#include "clickhouse/schema/ClickHouseTypes.h"
#include "lsp/ClickHouseHttpClient.h"
#include "project/ClickHouseProjectSettings.h"
#include "support/ResourceLimitDatabaseOperation.h"
#include "support/ResourceLimitException.h"
#include "syntax/Exceptions.h"
#include "syntax/Text.h"

namespace velkor::lsp {

namespace {

using Json = nlohmann::ordered_json;

}  // namespace

// The SQL is placed inside parentheses, where a closing semicolon would be a syntax error: "SELECT
// 1;;" becomes "SELECT 1".
std::string ClickHouseDebugPreviewExecutor::PreviewBody(const std::string& sql) {
  std::string_view body = text::TrimAsciiWhiteSpace(sql);
  while (!body.empty() && body.back() == ';') body.remove_suffix(1);
  return std::string(body);
}

std::string ClickHouseDebugPreviewExecutor::PostSql(const ClickHouseEndpoint& endpoint, const std::string& sql,
                                                    const std::string& operation, const CancellationToken& token) {
  return PostReadOnlySql(ClickHouseHttpClient::Preview(), endpoint.Uri, endpoint.Username, endpoint.Password, sql,
                         "ClickHouse " + operation + " failed", token);
}

std::vector<ClickHouseDebugPreviewColumn> ClickHouseDebugPreviewExecutor::DescribeSchema(
    const ClickHouseEndpoint& endpoint, const std::string& sql, const CancellationToken& token) const {
  // The line breaks around the body matter: without the last one, a query ending in a "--" comment
  // would comment out the closing parentheses.
  const std::string answer = PostSql(
      endpoint, "DESCRIBE TABLE (SELECT * FROM (\n" + PreviewBody(sql) + "\n)) FORMAT JSONEachRow", "describe", token);
  std::vector<ClickHouseDebugPreviewColumn> columns;
  ForEachJsonEachRowObject(answer, "describe", endpoint.Username, endpoint.Password, [&](Json& row) {
    const auto name = row.find("name");
    const std::string nameText = name != row.end() && name->is_string() ? name->get<std::string>() : std::string();
    // A row without a usable name is skipped, and the walk goes on.
    if (text::IsAsciiBlank(nameText)) return true;
    const auto type = row.find("type");
    const std::string typeText = type != row.end() && type->is_string() ? type->get<std::string>() : "UNKNOWN";
    columns.push_back(ClickHouseDebugPreviewColumn{nameText, ClickHouseTypes::Parse(typeText)});
    // Checked after the push, so with a maximum of 3 the fourth column throws. The caller gets an
    // error rather than a shortened schema.
    if (columns.size() > static_cast<std::size_t>(policy_.MaxSchemaObjects())) {
      throw ResourceLimitException(ResourceLimitFailure::SchemaObjectCountExceeded,
                                   "Preview schema contains more than the configured maximum of " +
                                       std::to_string(policy_.MaxSchemaObjects()) + " objects.");
    }
    return true;
  });
  return columns;
}

ClickHouseDebugPreviewResult ClickHouseDebugPreviewExecutor::ExecuteReadOnlyPreview(
    const ClickHouseProjectSettings& settings, const std::string& sql, std::int32_t rowLimit,
    CancellationToken cancellationToken) const {
  if (text::IsAsciiBlank(sql)) throw InvalidOperationException("Debug preview SQL is empty.");
  ResourceLimitDatabaseOperation scope = ResourceLimitDatabaseOperation::Enter(policy_, std::move(cancellationToken));
  const CancellationToken token = scope.Token();
  const ClickHouseEndpoint endpoint = ClickHouseEndpoint::Parse(settings);
  ClickHouseDebugPreviewResult result;
  // The inner max keeps the upper bound at 1 or more, as std::clamp needs bounds in order. With a
  // maximum of 100, a request for 500 gives 100 and one for -5 gives 1.
  result.RowLimit = std::clamp(rowLimit, 1, std::max(1, policy_.MaxPreviewRows()));
  try {
    result.Schema = DescribeSchema(endpoint, sql, token);
    // Asks for one row beyond the limit, which tells a full result from a cut one.
    const std::string answer = PostSql(endpoint,
                                       "SELECT * FROM (\n" + PreviewBody(sql) + "\n) LIMIT " +
                                           std::to_string(result.RowLimit + 1) + " FORMAT JSONEachRow",
                                       "preview", token);
    const auto limit = static_cast<std::size_t>(result.RowLimit);
    ForEachJsonEachRowObject(answer, "preview", endpoint.Username, endpoint.Password, [&](Json& row) {
      result.Rows.push_back(std::move(row));
      // With a limit of 2, the third row makes this false and ends the walk; Capped becomes true
      // and that extra row is dropped again.
      return result.Rows.size() <= limit;
    });
    result.Capped = result.Rows.size() > limit;
    if (result.Capped) result.Rows.erase(result.Rows.end() - 1);
    // A cancellation that arrives after the last answer still ends in an exception, not in a
    // result.
    scope.ThrowIfCancellationRequested();
  } catch (const HttpRequestCanceledException&) {
    // A deadline or a cancellation is reported as what it is.
    scope.ThrowIfCancellationRequested();
    // Reached only when the scope itself reports no cancellation; the HTTP exception then goes on
    // unchanged.
    throw;
  }
  result.RolledBack = false;
  return result;
}

}  // namespace velkor::lsp
