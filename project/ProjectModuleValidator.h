#pragma once
// The checks of a project's modules as a set, each problem a project
// diagnostic (severity Error) filed under its module: module names that
// collide, imports of missing modules and import cycles, module path and
// schema header rules, physical relation names produced twice, and module
// sources that name no export of a module with a schema.
#include <string>
#include <vector>

#include "project/CompileWorkItem.h"
#include "project/ParsedProjectModule.h"
#include "project/ProjectExports.h"
#include "project/ProjectRelationExport.h"
#include "project/ProjectSourceDiagnostic.h"
#include "syntax/SourceLocation.h"

namespace velkor {

// One import of an existing module, as the cycle search follows it.
struct ModuleImportEdge {
  std::string ConsumerRelativeSourcePath;
  std::string ConsumerModuleName;
  std::string ProviderModuleName;  // as written in the import
  SourceSpan Span;

  friend bool operator==(const ModuleImportEdge&, const ModuleImportEdge&) = default;
};

enum class ModuleVisitState : std::int32_t { Visiting = 0, Visited = 1 };

class ProjectModuleValidator {
 public:
  ProjectModuleValidator() = delete;

  // Work items (in ordinal path order) whose module names are equal ignoring
  // case (Orders.velkor and orders.velkor, x.velkor and x.sql, a.b.velkor and
  // a/b.velkor): one diagnostic for each later source, naming both files and
  // spanning the later source's whole text. A build stops on them before any
  // module map is keyed by name.
  static std::vector<ProjectSourceDiagnostic> ValidateModuleNames(const std::vector<CompileWorkItem>& items);
  // Missing imports, then import cycles.
  static std::vector<ProjectSourceDiagnostic> ValidateProjectImports(const std::vector<ParsedProjectModule>& modules);
  // Path segments, schema headers and redundant using statements, then
  // duplicate physical relation names.
  static std::vector<ProjectSourceDiagnostic> ValidateProjectModules(const std::vector<ParsedProjectModule>& modules,
                                                                     const ProjectExports& exports);
  // Module sources that name no export, or an export of a module without a
  // schema header.
  static std::vector<ProjectSourceDiagnostic> ValidateProjectModuleSources(
      const std::vector<ParsedProjectModule>& modules, const ProjectExports& exports);
  // The same two, given the modules' relation exports as
  // ProjectModuleCatalogs::ProjectRelationExports lists them (a build lists
  // them once for both).
  static std::vector<ProjectSourceDiagnostic> ValidateProjectModules(
      const std::vector<ParsedProjectModule>& modules, const std::vector<ProjectRelationExport>& relations);
  static std::vector<ProjectSourceDiagnostic> ValidateProjectModuleSources(
      const std::vector<ParsedProjectModule>& modules, const std::vector<ProjectRelationExport>& relations);
};

}  // namespace velkor
