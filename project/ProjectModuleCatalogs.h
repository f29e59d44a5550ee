#pragma once
// What modules show each other: the views and routines of ".sql" modules,
// the flat list of every relation export with its declaring place, the
// module sources a document refers to, and the catalog each module is
// compiled against (base catalog plus project-wide, same-schema, imported
// and own exports, later ones winning).
#include <string_view>
#include <vector>

#include "clickhouse/schema/ClickHouseCatalog.h"
#include "clickhouse/schema/ClickHouseTypeRef.h"
#include "project/ParsedProjectModule.h"
#include "project/ProjectExportInference.h"
#include "project/ProjectExports.h"
#include "project/ProjectRelationExport.h"
#include "syntax/SyntaxKind.h"

namespace velkor {

class SqlDialectParseResult;
struct SqlDialectRoutineParameter;

class ProjectModuleCatalogs {
 public:
  ProjectModuleCatalogs() = delete;

  // Views and materialized views under their unqualified names.
  static ClickHouseCatalog::TableMap ExtractSqlTableExports(const SqlDialectParseResult& parse);
  // Functions and procedures under their "schema.name" (or plain) keys.
  static ClickHouseCatalog::CallableMap ExtractSqlCallableExports(const SqlDialectParseResult& parse);
  // Every parameter but OUT ones, as types.
  static std::vector<ClickHouseTypeRef> ParseSqlRoutineParameterTypes(
      const ImmutableList<SqlDialectRoutineParameter>& parameters);

  // Modules in the given order, each module's exports in map order; the
  // modules are listed on up to `degree` of the build's threads.
  static std::vector<ProjectRelationExport> ProjectRelationExports(const std::vector<ParsedProjectModule>& modules,
                                                                   const ProjectExports& exports,
                                                                   std::int32_t degree = 1);
  // The declaring view, materialized view or table, else the document.
  static SourceSpan RelationExportSpan(const ParsedProjectModule& module, std::string_view exportName);
  // Every module source of the document in document order; joins on module
  // sources count as module sources at the join's span.
  static std::vector<ModuleSourcePtr> ModuleSources(const VelkorDocument& document);

  // What every module's catalog shares: the modules by name, the base
  // catalog, and the base catalog with the project-wide tables already in it
  // (made once: adding every project table per module made the catalogs the
  // larger part of a build).
  struct Shared {
    ProjectModulesByName Providers;
    ClickHouseCatalogPtr Base;
    ClickHouseCatalogPtr ProjectBase;
  };
  static Shared PrepareModuleCatalogs(const std::vector<ParsedProjectModule>& modules,
                                      const ClickHouseCatalogPtr& baseCatalog, const ProjectExports& exports);
  // One module's catalog; reads only its arguments, so the workers of a
  // build make their modules' catalogs side by side.
  static ClickHouseCatalogPtr BuildModuleCatalog(const ParsedProjectModule& module,
                                                 const std::vector<ParsedProjectModule>& modules, const Shared& shared,
                                                 const ProjectExports& exports);
  // Relative source path → catalog, one per module.
  static ProjectModuleCatalogMap BuildModuleCatalogs(const std::vector<ParsedProjectModule>& modules,
                                                     const ClickHouseCatalogPtr& baseCatalog,
                                                     const ProjectExports& exports);
  // Every export under its full name, and under schema.name when its table
  // has a schema.
  static ClickHouseCatalog::TableMap BuildProjectWideTables(const std::vector<ParsedProjectModule>& modules,
                                                            const ProjectExports& exports);
  // The module's own exports under their export names, full names and
  // schema.name.
  static ClickHouseCatalog::TableMap BuildLocalTables(const ParsedProjectModule& module, const ProjectExports& exports);
};

}  // namespace velkor
