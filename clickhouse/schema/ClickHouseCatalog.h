#pragma once
// The immutable catalog of the target database: per schema its tables and
// its callables. Names compare ordinally ignoring case; schemas, tables and
// callables iterate in the order their keys were first inserted, and that
// order decides every first match.
//
// The unnamed schema may be held in two layers: a shared map below (a
// project's thousands of tables, never copied) and a catalog's own few
// transient tables above it, so that extending a large catalog costs only
// what it adds. Lookups and iteration give what one merged map would.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "clickhouse/schema/ClickHouseCallableSignature.h"
#include "clickhouse/schema/ClickHouseTable.h"
#include "clickhouse/schema/OrderedIgnoreCaseMap.h"

namespace velkor {

class ClickHouseCatalog;
using ClickHouseCatalogPtr = std::shared_ptr<const ClickHouseCatalog>;

class ClickHouseCatalog : public std::enable_shared_from_this<ClickHouseCatalog> {
 public:
  using TablePtr = std::shared_ptr<const ClickHouseTable>;
  using CallablePtr = std::shared_ptr<const ClickHouseCallableSignature>;
  using TableMap = OrderedIgnoreCaseMap<TablePtr>;
  using CallableMap = OrderedIgnoreCaseMap<CallablePtr>;
  // Inner maps are shared between catalogs: a catalog never changes them.
  using SchemaTableMap = OrderedIgnoreCaseMap<std::shared_ptr<const TableMap>>;
  using SchemaCallableMap = OrderedIgnoreCaseMap<std::shared_ptr<const CallableMap>>;
  using CallableMatch = std::pair<std::string, CallablePtr>;

  static ClickHouseCatalogPtr Create(SchemaTableMap tables, SchemaCallableMap callables);
  // The shared catalog without schemas.
  static const ClickHouseCatalogPtr& Empty();

  // Reads a catalog file's text ("schemas.json"). A blank text gives
  // `Empty()`. `sourceName` (usually the file's path) prefixes every error
  // message. Nesting deeper than `maxJsonDepth` levels raises
  // ResourceLimitException (JsonDepthExceeded); malformed JSON raises
  // ClickHouseCatalogJsonException; a value of the wrong kind raises
  // InvalidOperationException. Nothing half-read is returned.
  static ClickHouseCatalogPtr FromJson(std::string_view text, std::string_view sourceName, std::int32_t maxJsonDepth);
  // As above with the depth limit of `ResourceLimitPolicy::FromEnvironment()`.
  static ClickHouseCatalogPtr FromJson(std::string_view text, std::string_view sourceName = {});
  // Reads the file (FileNotFoundException when it does not exist, IoException
  // when it cannot be read) and parses it, naming the path in errors.
  static ClickHouseCatalogPtr FromJsonFile(const std::filesystem::path& path);

  bool HasTables() const;
  bool HasCallables() const;
  // Every table, schema by schema, in map order.
  std::vector<TablePtr> Tables() const;

  // The table in `schema` when given and present there, else the first
  // schema's table of that name; nullptr when none has it.
  TablePtr FindTable(const std::optional<std::string_view>& schema, std::string_view name) const;
  // Tables a reference resolves to: the unnamed schema's table of that exact
  // name, a "schema.table" pair, the listed schemas in order, or every schema.
  std::vector<TablePtr> FindTables(const std::vector<std::string>& lookupSchemas, std::string_view name) const;
  CallablePtr FindCallable(const std::optional<std::string_view>& schema, std::string_view name) const;
  std::vector<CallableMatch> FindCallables(const std::vector<std::string>& lookupSchemas, std::string_view name) const;

  // Every column under its name, the first one met (schemas, tables and
  // columns in order) winning.
  OrderedIgnoreCaseMap<ClickHouseColumn> ColumnIndexByLookupPriority() const;

  // A new catalog with the given tables in the unnamed schema (under their
  // map keys) and the given callables under their keys ("schema.name" keys
  // go to that schema); this catalog itself when both maps are empty.
  ClickHouseCatalogPtr WithTransientTables(const TableMap& tables) const;
  // The same; the map becomes the new layer itself when nothing lies below
  // it (no unnamed tables yet), instead of being copied.
  ClickHouseCatalogPtr WithTransientTables(TableMap&& tables) const;
  ClickHouseCatalogPtr WithTransientObjects(const TableMap& tables, const CallableMap& callables) const;
  // A new catalog whose unnamed schema has a layer on top that `layer` is
  // set to and that its owner goes on filling after the catalog is made:
  // lookups and iteration see each table as soon as it is added, as if a
  // new catalog had been made with it. A compile registers its views this
  // way, one after another, each inferred against those before it, without
  // a copy of every earlier view per view. Only the catalog's maker may
  // add, and only while nothing else reads the catalog.
  ClickHouseCatalogPtr WithGrowingTableLayer(std::shared_ptr<TableMap>& layer) const;

  // The schemas' tables as one map each (a layered unnamed schema is
  // merged into a new map: for inspection and tests, not for lookups).
  SchemaTableMap SchemaTables() const;
  const SchemaCallableMap& SchemaCallables() const { return callables_; }

  ClickHouseCatalog(SchemaTableMap tables, SchemaCallableMap callables);
  ClickHouseCatalog(const ClickHouseCatalog&) = delete;
  ClickHouseCatalog& operator=(const ClickHouseCatalog&) = delete;

 private:
  ClickHouseCatalog(SchemaTableMap tables, SchemaCallableMap callables, std::shared_ptr<const TableMap> unnamedBase);
  ClickHouseCatalogPtr WithTransientTableLayer(const TableMap& tables, SchemaCallableMap callables) const;

  // With `unnamedBase_` set, `tables_` holds the unnamed schema (at its
  // place) with only the tables above the base; they win over the base's.
  SchemaTableMap tables_;
  SchemaCallableMap callables_;
  std::shared_ptr<const TableMap> unnamedBase_;
};

}  // namespace velkor
