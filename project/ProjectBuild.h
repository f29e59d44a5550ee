#pragma once
// One run of ClickHouseProjectCompiler::CompileDirectory, stage by stage.
// The driver calls the stages in this order; each reads what the stages
// before it left in the build and adds its own part:
//
//   ProjectBuild(...)       settings, the input and output folders checked,
//                           the project's base catalog, the options
//   DiscoverSources         the sources under the input folder, the output
//                           folder left out
//   DescribeWorkItems       a work item per source with its cache key; the
//                           hash comes from the stamp file while a source's
//                           stamp is unchanged, else from its text
//   TryReuseSealedCache     an incremental build whose every module is
//                           current ends here with the outputs as they are,
//                           when the stamp file's seal vouches for the cache
//                           and the cache is not even read;
//   ReadCompilationCache    else the cache is read (incremental builds),
//   TryReuseCachedOutputs   and the build ends here when the cache finds
//                           every module current
//   LoadSourceTexts         the texts the stamps spared
//   BuildProjectModel       names, parses, imports, exports, the module
//                           checks, the catalogs' shared parts and the
//                           compile-time imported documents
//   StoppedResult           a project diagnostic stops the build here:
//                           nothing is compiled, written or deleted
//   AnalyzeDependencies     the dependency scan (incremental or remembering
//                           builds only)
//   PlanModulesToCompile    the incremental decision
//   CompileModules          each module compiled, or taken from the build
//                           memory or the cache, side by side
//   RememberCompiles        the build memory's compiles for the next build
//   CollectExtensionSemantics  the extension indexes of the source model
//   Finish                  outputs written, stale outputs deleted, the
//                           cache and the stamp file written
//   Result / ReleaseInParallel  the result, then the build's trees freed
//                           side by side
//
// The stages that end a build with what it leaves on disk (the reuse of
// every module, Finish) are in ProjectBuildOutputs.cpp. Failures outside the
// language are exceptions, as CompileDirectory says.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "clickhouse/schema/ClickHouseCatalog.h"
#include "clickhouse/schema/ClickHouseVersion.h"
#include "project/ClickHouseProjectCompilationOptions.h"
#include "project/ClickHouseProjectCompilationResult.h"
#include "project/ClickHouseProjectSettings.h"
#include "project/CompileWorkItem.h"
#include "project/CompileWorkResult.h"
#include "project/ParsedProjectModule.h"
#include "project/ProjectBuildMemory.h"
#include "project/ProjectCompilationCache.h"
#include "project/ProjectCompileTimeImports.h"
#include "project/ProjectExports.h"
#include "project/ProjectModuleCatalogs.h"
#include "project/ProjectSourceDiagnostic.h"
#include "project/ProjectSourceStamps.h"
#include "project/VelkorProjectDependencyGraph.h"

namespace velkor {

class ProjectBuild {
 public:
  ProjectBuild(std::string_view root, const std::optional<std::string>& defaultDialect,
               const std::optional<ClickHouseVersion>& defaultVersion, const std::optional<std::string>& schemaCachePath,
               const ClickHouseProjectCompilationOptions& requested,
               const std::optional<std::string>& projectFileOverride);
  ProjectBuild(const ProjectBuild&) = delete;
  ProjectBuild& operator=(const ProjectBuild&) = delete;

  void DiscoverSources();
  void DescribeWorkItems();
  std::optional<ClickHouseProjectCompilationResult> TryReuseSealedCache();
  void ReadCompilationCache();
  std::optional<ClickHouseProjectCompilationResult> TryReuseCachedOutputs();
  void LoadSourceTexts();
  void BuildProjectModel();
  bool ModelHasDiagnostics() const { return !projectDiagnostics_.empty(); }
  ClickHouseProjectCompilationResult StoppedResult() const;
  void AnalyzeDependencies();
  void PlanModulesToCompile();
  void CompileModules();
  void RememberCompiles();
  void CollectExtensionSemantics();
  void Finish();
  ClickHouseProjectCompilationResult Result();
  void ReleaseInParallel();

 private:
  // The extension semantics a module's compile gave.
  struct ExtensionSemantics {
    std::vector<ExtensionMethodRelationSemantics> Methods;
    std::vector<ExtensionColumnRelationSemantics> Columns;
  };

  using DiagnosticsByPath = ClickHouseProjectCompilationResult::DiagnosticsByPath;

  // The parts of a result, shared by the stages that end a build.
  static std::string FullPath(const std::string& inputRoot, const std::string& relative);
  static ClickHouseProjectCompilationResult WithSourceDiagnostics(ClickHouseProjectCompilationResult result,
                                                                  const DiagnosticsByPath& byRelativePath,
                                                                  const std::string& inputRoot,
                                                                  ProjectRelationShapesByPath relationShapes);
  // The modules in source path order, their texts moved out of slots whose
  // modules are done with (their paths and diagnostics stay).
  static std::vector<ClickHouseCompiledProjectModule> TakeModules(std::vector<CompileWorkResult>& slots);
  static DiagnosticsByPath DiagnosticsOf(const std::vector<CompileWorkResult>& slots);
  static void RecordWhatWasCompiled(ClickHouseProjectCompilationResult& result,
                                    const std::vector<CompileWorkResult>& slots);

  std::string CacheKeyOf(const CompileWorkItem& item) const;
  void WriteStamps() const;
  bool MayReuseEveryModule() const;
  template <class HashOf>
  bool TakeBackOutputs(const ProjectCompilationCache* cache, const HashOf& hashOf);
  template <class HashOf>
  ClickHouseProjectCompilationResult FinishReused(const ProjectCompilationCache& cache, bool cacheCurrent,
                                                  const HashOf& hashOf);

  // Set up by the constructor and the work items: what every stage reads.
  ClickHouseProjectSettings settings_;
  std::string inputRoot_;   // normalised
  std::string outputRoot_;  // normalised
  ClickHouseCatalogPtr base_;
  ClickHouseProjectCompilationOptions options_;
  std::int64_t documentLimit_ = 0;
  std::int32_t maxWorkspaceFiles_ = 0;
  std::vector<std::string> sources_;
  std::map<std::string, std::string> overrides_;
  std::string cachePath_;
  std::string projectHash_;
  std::string catalogHash_;
  std::string fingerprint_;
  // Only a build that is not incremental remembers (and reads) a memory.
  ProjectBuildMemory* memory_ = nullptr;

  // Work items, and what the stamps told about them.
  std::string stampPath_;
  ProjectSourceStamps::File stamps_;
  ProjectSourceStamps::File nextStamps_;
  std::int64_t startNs_ = 0;
  std::vector<CompileWorkItem> items_;
  std::vector<std::optional<ProjectSourceStamp>> learnt_;
  std::vector<char> loaded_;
  // What confining each output path found there (a regular file's stamp).
  std::vector<std::optional<ProjectFileStamp>> outputSeen_;
  std::set<std::string> sourcePaths_;

  // The cache the build read (empty unless incremental), with the cache
  // file's stamp before it was read and whether it held still meanwhile.
  ProjectCompilationCache cache_;
  std::optional<ProjectFileStamp> cacheBefore_;
  bool cacheHeldStill_ = false;
  // The outputs' stamps as an attempt to reuse every module found them.
  std::vector<std::optional<ProjectFileStamp>> outputStamps_;

  // The project model.
  std::vector<ProjectSourceDiagnostic> projectDiagnostics_;
  std::vector<ParsedProjectModule> modules_;
  ProjectExports exports_;
  ProjectModuleCatalogs::Shared catalogParts_;
  ProjectCompileTimeDocuments documents_;

  // The dependency scan and the decision.
  VelkorProjectDependencyAnalysis analysis_;
  std::map<std::string, const VelkorProjectModuleDependencyInfo*> dependencyByPath_;
  std::set<std::string> toCompile_;
  std::map<std::string, const ParsedProjectModule*> moduleByPath_;

  // Per work item: what compiling or reusing it gave; the extension
  // semantics of the modules the compile stage compiled (the compile of a
  // module's own document derives them anyway); the relation shapes each
  // compiled language module's own compile gave; whether the compile came
  // from the memory.
  std::vector<CompileWorkResult> slots_;
  std::vector<std::optional<ExtensionSemantics>> semantics_;
  std::vector<ProjectRelationShapesPtr> compiledShapes_;
  std::vector<char> remembered_;

  ClickHouseProjectCompilationResult::MethodSemanticsByPath methodSemantics_;
  ClickHouseProjectCompilationResult::ColumnSemanticsByPath columnSemantics_;
};

}  // namespace velkor
