#pragma once
// The language server's view of a workspace's project settings and catalog:
// the last snapshot, reloaded only when project.json or the catalog file in
// use changes on disk (size, last-write time, appearing or vanishing). It
// never fails because of what those files hold: every load problem is an
// Error diagnostic "VELKOR_CLICKHOUSE_CATALOG_LOAD" in the snapshot, over
// defaults and the empty catalog. One thread at a time.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clickhouse/schema/ClickHouseCatalog.h"
#include "clickhouse/schema/ClickHouseVersion.h"
#include "project/ClickHouseProjectSettings.h"
#include "syntax/VelkorDiagnostic.h"

namespace velkor {

struct FileStamp {
  std::optional<std::string> Path;
  bool Exists = false;
  std::int64_t Length = 0;
  // 100-nanosecond intervals since 0001-01-01 00:00 UTC.
  std::int64_t LastWriteTicks = 0;

  friend bool operator==(const FileStamp&, const FileStamp&) = default;
  // Containment failures of the path propagate.
  static FileStamp For(std::string_view root, const std::optional<std::string>& path);
};

struct ClickHouseWorkspaceCatalogSnapshot {
  ClickHouseProjectSettings Settings;
  ClickHouseCatalogPtr Catalog;
  std::vector<VelkorDiagnostic> Diagnostics;
};

class ClickHouseWorkspaceCatalogCache {
 public:
  static constexpr const char* kLoadCode = "VELKOR_CLICKHOUSE_CATALOG_LOAD";

  // Fails with the containment failure when the root is not an existing
  // directory; reads nothing yet.
  ClickHouseWorkspaceCatalogCache(std::string_view workspaceRoot, ClickHouseVersion defaultVersion);

  // The same object as last time while neither file changed.
  std::shared_ptr<const ClickHouseWorkspaceCatalogSnapshot> Get();

 private:
  struct Entry {
    FileStamp ProjectStamp;
    FileStamp CatalogStamp;
    std::shared_ptr<const ClickHouseWorkspaceCatalogSnapshot> Snapshot;
  };

  std::shared_ptr<const ClickHouseWorkspaceCatalogSnapshot> Load(const std::string& projectFile,
                                                                 const FileStamp& projectStamp) const;
  FileStamp CatalogStampOf(const ClickHouseWorkspaceCatalogSnapshot& snapshot) const;

  std::string root_;
  ClickHouseVersion defaultVersion_;
  std::optional<Entry> last_;
};

}  // namespace velkor
