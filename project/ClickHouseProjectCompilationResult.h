#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "compiler/plan/SymbolicRelationTypes.h"
#include "project/ClickHouseCompiledProjectModule.h"
#include "project/ProjectExports.h"
#include "syntax/ImmutableList.h"
#include "syntax/VelkorDiagnostic.h"

namespace velkor {

// The outcome of one project build. Every map compares keys ordinally; the
// "by source path" maps are keyed by the absolute normalised source path.
// The relation-shape "details" members share the very map object of the
// plain ones. The extension semantics maps hold, per module, the members the
// module itself declares, each Id's SourcePath the module's full source
// path; with BuildSourceModel every module has a key, without it (as with
// the relation shapes) none has.
struct ClickHouseProjectCompilationResult {
  using DiagnosticsByPath = std::map<std::string, ImmutableList<VelkorDiagnostic>>;
  using MethodSemanticsByPath = std::map<std::string, std::vector<ExtensionMethodRelationSemantics>>;
  using ColumnSemanticsByPath = std::map<std::string, std::vector<ExtensionColumnRelationSemantics>>;

  ClickHouseProjectCompilationResult(std::vector<ClickHouseCompiledProjectModule> modules,
                                     std::vector<VelkorDiagnostic> diagnostics, std::string outputRoot)
      : Modules(std::move(modules)), Diagnostics(std::move(diagnostics)), OutputRoot(std::move(outputRoot)) {}

  std::vector<ClickHouseCompiledProjectModule> Modules;
  std::vector<VelkorDiagnostic> Diagnostics;
  // The absolute normalised path of the source each entry of Diagnostics
  // belongs to, entry for entry, so that a caller can say where each one is.
  std::vector<std::string> DiagnosticSourcePaths;
  std::string OutputRoot;
  DiagnosticsByPath DiagnosticsBySourcePath;
  DiagnosticsByPath DiagnosticsByRelativeSourcePath;
  std::shared_ptr<const ProjectRelationShapesByPath> RelationShapesBySourcePath =
      std::make_shared<const ProjectRelationShapesByPath>();
  std::shared_ptr<const ProjectRelationShapesByPath> RelationShapesByRelativeSourcePath =
      std::make_shared<const ProjectRelationShapesByPath>();
  std::shared_ptr<const ProjectRelationShapesByPath> RelationShapeDetailsBySourcePath = RelationShapesBySourcePath;
  std::shared_ptr<const ProjectRelationShapesByPath> RelationShapeDetailsByRelativeSourcePath =
      RelationShapesByRelativeSourcePath;
  // The relation shapes the compiler gave each language module it compiled
  // in this build, under the names the module declares. The shapes above
  // are the export inference's, what other modules are compiled against;
  // these are what the module's own compile made of its relations, joins
  // and groups included. Only with BuildSourceModel; a module taken from
  // the cache, and a ".sql" module, has none.
  std::map<std::string, ProjectRelationShapesPtr> CompiledRelationShapesBySourcePath;
  MethodSemanticsByPath ExtensionMethodSemanticsBySourcePath;
  MethodSemanticsByPath ExtensionMethodSemanticsByRelativeSourcePath;
  ColumnSemanticsByPath ExtensionColumnSemanticsBySourcePath;
  ColumnSemanticsByPath ExtensionColumnSemanticsByRelativeSourcePath;
  // Relative source paths in work-item order: the modules this build
  // compiled, and those whose previous output it took from the cache (or,
  // with a build memory, whose previous compile it took from there).
  std::vector<std::string> CompiledRelativeSourcePaths;
  std::vector<std::string> ReusedRelativeSourcePaths;
  // True when an incremental build found every module current before
  // parsing (only without BuildSourceModel, which leaves the relation
  // shapes and extension semantics maps empty in any case).
  bool SourceModelSkipped = false;
};

}  // namespace velkor
