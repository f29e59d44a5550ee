#pragma once
// The naming and merging rules every stage of the project build shares:
// which files are sources, module and output names, option normalising and
// the later-wins merge of table and callable maps.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clickhouse/schema/ClickHouseCatalog.h"
#include "project/ClickHouseProjectCompilationOptions.h"

namespace velkor {

class ProjectNaming {
 public:
  ProjectNaming() = delete;

  // ".velkor" or ".sql", ASCII case ignored.
  static bool IsProjectSourceFile(std::string_view path);
  // The path relative to the input root with its last extension replaced by
  // ".sql": a/b.velkor gives a/b.sql.
  static std::string RelativeSqlPath(std::string_view inputRoot, std::string_view path);
  // The relative path without its last extension, '/' replaced by '.':
  // sales/orders.velkor gives sales.orders.
  static std::string ModuleName(std::string_view relativePath);
  // A copy whose MaxDegreeOfParallelism is present and at least 1.
  static ClickHouseProjectCompilationOptions NormalizeOptions(const ClickHouseProjectCompilationOptions& options);
  // Keys made absolute (against the current directory) and normalised.
  // Throws ArgumentException when two keys name the same file.
  static std::map<std::string, std::string> NormalizeSourceOverrides(
      const std::optional<std::map<std::string, std::string>>& overrides);
  // The options' CachePath, or ".velkor/clickhouse-native-cache.json", as an
  // output file confined to the project root (absolute and normalised).
  static std::string ResolveCachePath(std::string_view rootPath, const ClickHouseProjectCompilationOptions& options);
  // The part after the last '.', or the whole name.
  static std::string UnqualifiedName(std::string_view name);
  // The first part of a two-part dotted name, else "".
  static std::string CallableSchemaName(std::string_view name);
  // The module name's parts followed by the declared name, joined by '_':
  // sales.orders and daily give sales_orders_daily.
  static std::string PhysicalObjectName(std::string_view moduleName, std::string_view name);

  // Later maps win for keys equal ignoring case.
  static ClickHouseCatalog::TableMap MergeTables(std::initializer_list<const ClickHouseCatalog::TableMap*> maps);
  static ClickHouseCatalog::CallableMap MergeCallables(
      std::initializer_list<const ClickHouseCatalog::CallableMap*> maps);
};

}  // namespace velkor
