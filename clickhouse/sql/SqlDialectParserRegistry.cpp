#include "clickhouse/sql/SqlDialectParserRegistry.h"

#include <map>
#include <memory>
#include <string>

#include "clickhouse/sql/ClickHouseSqlDialectParser.h"
#include "syntax/Exceptions.h"
#include "syntax/Text.h"

namespace velkor {

namespace {

using RegistryMap = std::map<std::string, std::unique_ptr<const ISqlDialectParser>, text::IgnoreCaseLess>;

const RegistryMap& Registry() {
  // Built once even when first used from several threads; never destroyed,
  // so no caller can outlive it during static destruction.
  static const RegistryMap* registry = [] {
    auto* map = new RegistryMap();
    map->emplace(ClickHouseSqlDialectParser::kDialectName, std::make_unique<const ClickHouseSqlDialectParser>());
    return map;
  }();
  return *registry;
}

}  // namespace

const ISqlDialectParser& SqlDialectParserRegistry::Resolve(std::string_view dialectName) {
  const RegistryMap& registry = Registry();
  const auto found = registry.find(dialectName);
  if (found == registry.end())
    throw NotSupportedException("SQL dialect '" + std::string(dialectName) +
                                "' is not supported by the native ClickHouse prototype.");
  return *found->second;
}

}  // namespace velkor
