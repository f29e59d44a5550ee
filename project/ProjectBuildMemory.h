#pragma once
// What one build of a project keeps in memory for the next build of the same
// project, so that a caller who builds again and again (the language server,
// once per keystroke, writing nothing) pays only for what changed:
//
//   parses     each module's own parse, while its text is the same (a module
//              that imports macros is still parsed again with them);
//   scans      each module's dependency scan, while its text, its export
//              shapes and the symbols known project-wide are the same;
//   compiles   each module's compile (diagnostics, SQL, relation shapes,
//              extension semantics), with the facts of the compilation
//              cache (keys, symbols, edges) that the incremental decision
//              reads: a module is compiled again when its source changed or
//              a symbol it may depend on changed its contract or expansion,
//              exactly as an incremental build on disk decides.
//
// A build reads the memory on its threads and replaces it on the driver's
// thread once it has finished; a build that fails or stops early leaves the
// compiles as they were. One build at a time: the owner serialises them.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compiler/plan/SymbolicRelationTypes.h"
#include "project/CompileWorkItem.h"
#include "project/CompileWorkResult.h"
#include "project/ParsedProjectModule.h"
#include "project/ProjectCompilationCache.h"
#include "project/ProjectExports.h"
#include "project/VelkorProjectDependencyGraph.h"

namespace velkor {

struct ProjectBuildMemory {
  // A module's own parse (before imported macros are applied).
  struct Parse {
    CompileWorkItemKind Kind = CompileWorkItemKind::Velkor;
    std::string SourceHash;
    ParsedProjectModule Module;
  };
  // What a build's compile (or its extension pass) made of one module.
  struct Compile {
    CompileWorkResult Slot;
    std::optional<std::vector<ExtensionMethodRelationSemantics>> Methods;
    std::optional<std::vector<ExtensionColumnRelationSemantics>> Columns;
    ProjectRelationShapesPtr Shapes;
  };

  // Relative source path → the module's last parse.
  std::map<std::string, Parse> Parses;
  // The dependency scans of the last build.
  VelkorProjectDependencyScanMemo Scans;
  // The compilation-cache facts of the modules the last build compiled (or
  // took from here), under its fingerprint; empty before the first build.
  ProjectCompilationCache Facts;
  // Relative source path → what its compile gave, for every entry of Facts.
  std::map<std::string, Compile> Compiles;
};

using ProjectBuildMemoryPtr = std::shared_ptr<ProjectBuildMemory>;

}  // namespace velkor
