#pragma once
// "velkor/schemaComparison": the workspace's local catalog (the project's
// schema baseline) against the ClickHouse server's schema, table by table and
// column by column. The server does not import a live schema, so the answer
// compares against none and says why; `CompareCatalogs` is nevertheless the
// whole comparison of two catalogs, ready for an imported one.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "syntax/Text.h"

namespace velkor {
class ClickHouseCatalog;
class ClickHouseColumn;
class ClickHouseTable;
class ClickHouseWorkspaceCatalogCache;
}  // namespace velkor

namespace velkor::lsp {

struct SchemaComparisonCounts {
  std::int32_t ServerChanged = 0;
  std::int32_t LocalChanged = 0;
  std::int32_t BothChanged = 0;

  // The counts with one more entry of these statuses (compared ordinally).
  SchemaComparisonCounts Add(std::string_view serverStatus, std::string_view localStatus) const;

  friend bool operator==(const SchemaComparisonCounts&, const SchemaComparisonCounts&) = default;
  // "SchemaComparisonCounts { ServerChanged = 1, LocalChanged = 1, BothChanged = 0 }".
  std::string ToString() const;
};

// Per entry kind ("table", "column"), kinds ignoring case and ordered so.
using SchemaComparisonCountsByKind = std::map<std::string, SchemaComparisonCounts, text::IgnoreCaseLess>;

struct SchemaComparisonPayload {
  std::shared_ptr<const nlohmann::ordered_json> Entries;
  std::shared_ptr<const nlohmann::ordered_json> Summary;

  // The same two JSON nodes, not equal contents.
  friend bool operator==(const SchemaComparisonPayload& a, const SchemaComparisonPayload& b) {
    return a.Entries == b.Entries && a.Summary == b.Summary;
  }
  std::string ToString() const;
};

class LspSchemaComparison {
 public:
  LspSchemaComparison() = delete;

  static constexpr const char* kNoProjectMessage = "Schema comparison requires a loaded `project.json` workspace.";
  static constexpr const char* kNoDbUrlMessage = "No ClickHouse db-url is configured for this workspace.";
  static constexpr const char* kNoImportMessage =
      "ClickHouse live schema import is not implemented in the native prototype.";

  // The request's answer for the workspace: {"ok": false, "message"} when it
  // has no project.json or the catalog cannot be had; never throws for what
  // the workspace's files hold.
  static nlohmann::ordered_json Answer(const std::string& workspaceRoot, ClickHouseWorkspaceCatalogCache& cache);

  // Without a server catalog every local table is reported as not available
  // on the server.
  static SchemaComparisonPayload CompareCatalogs(const ClickHouseCatalog& local, const ClickHouseCatalog* server);
  // The column entries of one table present on both sides.
  static void CompareColumns(nlohmann::ordered_json& entries, SchemaComparisonCountsByKind& counts,
                             const ClickHouseTable& local, const ClickHouseTable& server);
  // Only the type families are compared; an Unknown family on either side
  // matches anything.
  static bool TypesMatch(const ClickHouseColumn& local, const ClickHouseColumn& server);
  static void AddEntry(nlohmann::ordered_json& entries, SchemaComparisonCountsByKind& counts, const std::string& kind,
                       const std::string& name, const std::string& serverStatus, const std::string& localStatus,
                       const std::string& baselineStatus, const std::string& message);
  static nlohmann::ordered_json Summary(const SchemaComparisonCountsByKind& counts);
  // Schema + "." + name, also for the unnamed schema.
  static std::string CatalogTableKey(const ClickHouseTable& table);
  // The name alone in the unnamed schema.
  static std::string CatalogTableName(const ClickHouseTable& table);
};

}  // namespace velkor::lsp
