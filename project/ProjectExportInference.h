#pragma once
// What every module exports, worked out without compiling anything: tables
// as declared, views with the columns their pipelines give (repeated passes,
// at most one per module, so that views over views of later modules settle
// and view cycles still end), each under its physical name
// schema.module_parts_name when the module has a schema header. Also the
// rewrite of a module's declarations to those physical names, the tables and
// callables a module sees from its schema and its imports, and the relation
// shapes a build reports.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "clickhouse/schema/ClickHouseCatalog.h"
#include "project/ParsedProjectModule.h"
#include "project/ProjectExports.h"
#include "syntax/SyntaxKind.h"

namespace velkor {

// Module name → module, ignoring case; the first of equal names is kept.
using ProjectModulesByName = OrderedIgnoreCaseMap<const ParsedProjectModule*>;

class ProjectExportInference {
 public:
  ProjectExportInference() = delete;

  // `passes`, when given, receives the number of passes run. Modules that
  // read nothing of each other are inferred side by side on up to
  // `maxDegreeOfParallelism` threads; the exports are the same for every
  // degree.
  static ProjectExports InferProjectExports(const std::vector<ParsedProjectModule>& modules,
                                            const ClickHouseCatalogPtr& catalog, std::int32_t* passes = nullptr,
                                            std::int32_t maxDegreeOfParallelism = 1);

  static ProjectModulesByName ModulesByName(const std::vector<ParsedProjectModule>& modules);
  // The module's physical schema, "" when it has none or a blank one.
  static std::string PhysicalSchema(const ParsedProjectModule& module);
  static ClickHouseCatalog::TablePtr VelkorRelationTable(const ParsedProjectModule& module, std::string_view name,
                                                         ImmutableList<ClickHouseColumn> columns);
  // "schema.physical" for an export with a schema, else the name unchanged.
  static std::string PhysicalRelationName(std::string_view name, const ProjectExportMap& exports);

  // Declarations (tables, views, materialized views, index targets, also
  // inside procedures) renamed to their physical names; the document itself
  // when the module has no exports entry. Safe to call from many threads.
  static VelkorDocumentPtr ApplyPhysicalRelationNames(const VelkorDocumentPtr& document, std::string_view moduleName,
                                                      const ProjectExports& exports);
  static VelkorStatementPtr ApplyPhysicalRelationNames(const VelkorStatementPtr& statement,
                                                       const ProjectExportMap& exports);
  static ExecutableStatementPtr ApplyPhysicalRelationNames(const ExecutableStatementPtr& statement,
                                                           const ProjectExportMap& exports);

  static ClickHouseCatalog::TableMap BuildSameSchemaTables(const ParsedProjectModule& module,
                                                           const std::vector<ParsedProjectModule>& modules,
                                                           const ProjectExports& exports);
  static ClickHouseCatalog::TableMap BuildImportedTables(const ParsedProjectModule& module,
                                                         const ProjectModulesByName& modulesByName,
                                                         const ProjectExports& exports);
  static ClickHouseCatalog::CallableMap BuildSameSchemaCallables(const ParsedProjectModule& module,
                                                                 const std::vector<ParsedProjectModule>& modules);
  static ClickHouseCatalog::CallableMap BuildImportedCallables(const ParsedProjectModule& module,
                                                               const ProjectModulesByName& modulesByName);

  // Same entry count, every key of `next` in `previous` with the same
  // columns; names and type display names compare ignoring case, so a
  // change of physical name or lineage alone is no change.
  static bool SameExportShape(const ProjectExportMap& previous, const ProjectExportMap& next);
  static bool SameColumns(const ImmutableList<ClickHouseColumn>& a, const ImmutableList<ClickHouseColumn>& b);

  // Relative source path → export name → columns, with table functions'
  // declared return columns over exports of the same name; the modules'
  // maps are made side by side on up to `maxDegreeOfParallelism` threads.
  static ProjectRelationShapesByPath BuildRelationShapesByRelativeSourcePath(
      const std::vector<ParsedProjectModule>& modules, const ProjectExports& exports,
      std::int32_t maxDegreeOfParallelism = 1);
};

}  // namespace velkor
