#pragma once
// The resolved settings of one project directory: where its sources and
// outputs live, the target version, the catalog and the connection settings
// of the language server's live features. Built afresh for every build.
#include <optional>
#include <string>

#include "clickhouse/schema/ClickHouseVersion.h"

namespace velkor {

struct ClickHouseProjectSettings {
  // Absolute, normalised project root.
  std::string RootPath;
  // The text of project.json (or of the override); "" without either. It may
  // hold the password, so the text form never shows it.
  std::string ProjectJson;
  ClickHouseVersion Version = ClickHouseVersion::Default();
  // Absolute input and output folders; neither need exist yet.
  std::string InputRoot;
  std::string OutputRoot;
  std::optional<std::string> CatalogPath;
  std::optional<std::string> CatalogJson;
  std::optional<std::string> DbUrl;
  std::optional<std::string> Username;
  std::optional<std::string> Password;

  friend bool operator==(const ClickHouseProjectSettings&, const ClickHouseProjectSettings&) = default;
  // "ClickHouseProjectSettings { RootPath = ..., ... }" with the project
  // text and the catalog text given by length only and the password as
  // "***": the text form ends up in logs and test output.
  std::string ToString() const;
};

}  // namespace velkor
