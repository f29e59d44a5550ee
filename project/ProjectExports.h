#pragma once
// The maps the project build passes between its stages. Module names, export
// names and relation names ignore letter case; relative source paths compare
// ordinally.
#include <map>
#include <memory>
#include <string>

#include "clickhouse/schema/ClickHouseCatalog.h"
#include "clickhouse/schema/OrderedIgnoreCaseMap.h"
#include "syntax/SyntaxKind.h"

namespace velkor {

class ClickHouseColumn;

// Export name → table, in insertion order.
using ProjectExportMap = ClickHouseCatalog::TableMap;
using ProjectExportMapPtr = std::shared_ptr<const ProjectExportMap>;
// Module name → its export map. A module whose shape did not change between
// passes keeps the same map object.
using ProjectExports = OrderedIgnoreCaseMap<ProjectExportMapPtr>;
// Relative source path → the catalog its module is compiled against.
using ProjectModuleCatalogMap = std::map<std::string, ClickHouseCatalogPtr>;
// Relative source path → the document its module is compiled from.
using ProjectCompileTimeDocuments = std::map<std::string, VelkorDocumentPtr>;
// Relation name → columns of one module.
using ProjectRelationShapes = OrderedIgnoreCaseMap<ImmutableList<ClickHouseColumn>>;
using ProjectRelationShapesPtr = std::shared_ptr<const ProjectRelationShapes>;
// Relative (or absolute) source path → relation shapes.
using ProjectRelationShapesByPath = std::map<std::string, ProjectRelationShapesPtr>;

}  // namespace velkor
