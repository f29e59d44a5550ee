#pragma once
#include <memory>
#include <string>

#include "clickhouse/schema/ClickHouseCatalog.h"
#include "syntax/ImmutableList.h"
#include "syntax/SyntaxKind.h"
#include "syntax/VelkorDiagnostic.h"

namespace velkor {

// One source of a project after parsing. A ".sql" module has a document
// without statements spanning its whole text, and its views and routines as
// exports; a language module has both export maps empty.
struct ParsedProjectModule {
  std::string RelativeSourcePath;
  std::string ModuleName;
  VelkorDocumentPtr Document;
  // Parse diagnostics (language or SQL); positions refer to the module's own
  // text.
  ImmutableList<VelkorDiagnostic> Diagnostics;
  std::shared_ptr<const ClickHouseCatalog::TableMap> SqlTableExports = EmptyTables();
  std::shared_ptr<const ClickHouseCatalog::CallableMap> SqlCallableExports = EmptyCallables();

  static const std::shared_ptr<const ClickHouseCatalog::TableMap>& EmptyTables();
  static const std::shared_ptr<const ClickHouseCatalog::CallableMap>& EmptyCallables();

  // Document by value, the lists by identity, the export maps entry by entry.
  friend bool operator==(const ParsedProjectModule& a, const ParsedProjectModule& b);
};

}  // namespace velkor
