#pragma once
// Turns a project directory into its settings: project.json (a flat JSON
// object of strings, member names ignoring case, values trimmed, blank
// values absent) over the defaults, every named path confined to the root.
#include <optional>
#include <string>
#include <string_view>

#include "clickhouse/schema/ClickHouseVersion.h"
#include "clickhouse/schema/OrderedIgnoreCaseMap.h"
#include "project/ClickHouseProjectSettings.h"

namespace velkor {

class ClickHouseProjectSettingsResolver {
 public:
  ClickHouseProjectSettingsResolver() = delete;

  // The nesting project.json may have.
  static constexpr int kMaxJsonDepth = 64;

  // `schemaCachePath` wins over the project's catalog; `projectFileOverride`
  // counts as the content of project.json whether or not the file exists.
  // Throws the containment failure for a path outside the root, a
  // JsonReadException for text that is not JSON, and an
  // InvalidOperationException for a root that is not an object or a dialect
  // other than clickhouse.
  static ClickHouseProjectSettings ResolveSettings(std::string_view root,
                                                   const std::optional<std::string>& defaultDialect,
                                                   const std::optional<ClickHouseVersion>& defaultVersion,
                                                   const std::optional<std::string>& schemaCachePath,
                                                   const std::optional<std::string>& projectFileOverride);

  // The string members of the root object, later members replacing earlier
  // ones of an equal name. `path` only names the file in errors; an error
  // never quotes the text, which may hold the password.
  static OrderedIgnoreCaseMap<std::string> ReadProject(std::string_view path, std::string_view text);
  // The trimmed "db-url", else the trimmed "jdbc-url", else none.
  static std::optional<std::string> DbUrl(const OrderedIgnoreCaseMap<std::string>& values);
  // "clickhouse" for a URL that begins with "jdbc:clickhouse:" or
  // "clickhouse:" (ASCII case ignored), else none.
  static std::optional<std::string> InferDialectFromDbUrl(std::string_view url);
};

}  // namespace velkor
