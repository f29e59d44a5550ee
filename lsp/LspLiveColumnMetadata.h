#pragma once
// "velkor/liveColumnMetadata": the type of one column, either of a database
// table (asked from the workspace's ClickHouse server through a probe of
// system.columns when a db-url is configured, else from the schema file) or
// an output column of a relation declared in an open document. Answers are
// cached for 45 s when the column was found and 10 s otherwise, in a cache
// that drops expired entries and never holds more than kMaxCacheEntries.
// Its keys name the server without credentials.
//
// The JSON shapes of columns, types and datasets are shared with the
// debugger's evaluation answers.
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "clickhouse/schema/ClickHouseVersion.h"
#include "lsp/LspProtocol.h"

namespace velkor {
class ClickHouseTypeRef;
class ClickHouseWorkspaceCatalogCache;
struct ClickHouseProjectSettings;
}  // namespace velkor

namespace velkor::lsp {

class LspDocuments;
class NativeLspServer;
struct ClickHouseLiveMetadataEndpoint;

class LspLiveColumnMetadata {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;
  static constexpr std::size_t kMaxCacheEntries = 512;

  LspLiveColumnMetadata(const std::string& workspaceRoot, ClickHouseVersion defaultVersion, LspDocuments& documents,
                        Clock clock = {});
  ~LspLiveColumnMetadata();
  LspLiveColumnMetadata(const LspLiveColumnMetadata&) = delete;
  LspLiveColumnMetadata& operator=(const LspLiveColumnMetadata&) = delete;

  // Serves "velkor/liveColumnMetadata" for the life of the server.
  static void Register(NativeLspServer& server, LspDocuments& documents);

  nlohmann::ordered_json LiveColumnMetadata(const LspLiveColumnMetadataParams& params);
  std::size_t CacheSize() const { return cache_.size(); }

  // The body of one metadata probe, posted inside its own database-operation
  // scope. Throws InvalidOperationException "ClickHouse metadata probe failed
  // (<status>): <answer>" for a server error, HttpRequestException when the
  // server cannot be reached, ResourceLimitException for the deadline.
  static std::string PostClickHouseSql(const ClickHouseLiveMetadataEndpoint& endpoint, const std::string& sql);
  // The probe of one column of system.columns.
  static std::string ProbeSql(const std::string& database, const std::string& relation, const std::string& column);
  // "'" + text with every "'" and every "\" doubled + "'": ClickHouse reads
  // backslash escapes inside string literals, so a backslash must be escaped
  // as well as the quote.
  static std::string SqlStringLiteral(const std::string& text);
  // "clickhouse|<db-url without credentials>|<kind>|<target>|<digest>", the
  // digest (SHA-256) telling apart credentials without holding them.
  static std::string CacheKey(const ClickHouseProjectSettings& settings,
                              const LspLiveColumnMetadataParams::Target& target);

  // {"name", "typeInfo"}, the type object being the one relation types show.
  static nlohmann::ordered_json ColumnMetadataJson(const std::string& name, const ClickHouseTypeRef& type);
  static nlohmann::ordered_json DatasetJson(const std::vector<std::pair<std::string, ClickHouseTypeRef>>& columns,
                                            const nlohmann::ordered_json& rows);

 private:
  struct CacheEntry;
  nlohmann::ordered_json CatalogColumnMetadata(const LspLiveColumnMetadataParams::Target& target);
  nlohmann::ordered_json RelationOutputMetadata(const LspLiveColumnMetadataParams& params);
  void Store(const std::string& key, const nlohmann::ordered_json& answer, std::chrono::system_clock::time_point now);

  // The server's, shared through `documents`.
  std::shared_ptr<ClickHouseWorkspaceCatalogCache> catalogs_;
  LspDocuments& documents_;
  Clock clock_;
  std::map<std::string, CacheEntry> cache_;
};

}  // namespace velkor::lsp
