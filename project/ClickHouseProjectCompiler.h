#pragma once
// Builds a whole project directory in one call: settings, discovery, the
// model's stages (ProjectBuildStages.h), the incremental decision, a
// parallel compile, the output files and the compilation cache, run as the
// stages of ProjectBuild (ProjectBuild.h). No state survives a call except
// what it writes to disk (and the build memory a caller passes in).
#include <functional>
#include <optional>
#include <set>
#include <utility>
#include <vector>
#include <string>
#include <string_view>

#include "clickhouse/schema/ClickHouseCatalog.h"
#include "clickhouse/schema/ClickHouseVersion.h"
#include "project/ClickHouseProjectCompilationOptions.h"
#include "project/ClickHouseProjectCompilationResult.h"
#include "project/CompileWorkItem.h"
#include "project/CompileWorkResult.h"
#include "project/ProjectCompilationCache.h"
#include "project/VelkorProjectDependencyGraph.h"
#include "support/PathContainmentResolution.h"

namespace velkor {

class ClickHouseProjectCompiler {
 public:
  // The compiler component and its version, part of every fingerprint.
  static constexpr const char* kComponentName = "Velkor.ClickHouseNative";
  static constexpr const char* kComponentVersion = "1.0.0.0";

  // Problems in the sources are diagnostics in the result. Failures outside
  // the language (settings, containment, I/O, a missing input folder, no
  // source, an output folder that would overwrite sources, resource limits)
  // are exceptions. Outputs are written only with EmitOutputs; the cache is
  // read and written only with Incremental; nothing is written or deleted
  // when a project diagnostic stops the build.
  ClickHouseProjectCompilationResult CompileDirectory(std::string_view root, const std::optional<std::string>& defaultDialect,
                                                      const std::optional<ClickHouseVersion>& defaultVersion,
                                                      const std::optional<std::string>& schemaCachePath,
                                                      const ClickHouseProjectCompilationOptions& options,
                                                      const std::optional<std::string>& projectFileOverride) const;

  static std::string CompilerFingerprint(const ClickHouseVersion& version, std::string_view projectHash,
                                         std::string_view catalogHash);
  static std::string CacheKey(std::string_view relativeSourcePath, std::string_view sourceHash,
                              std::string_view projectHash, std::string_view catalogHash,
                              const ClickHouseVersion& version, std::string_view fingerprint);

  // A missing, unreadable or malformed file gives a new cache; a path that
  // fails containment throws.
  static ProjectCompilationCache ReadCache(std::string_view rootPath, std::string_view cachePath);
  static void WriteCache(std::string_view rootPath, std::string_view cachePath, const ProjectCompilationCache& cache);
  // The cache file's exact text: two-space indentation, LF, final LF.
  static std::string SerializeCache(const ProjectCompilationCache& cache);
  static std::optional<ProjectCompilationCache> ParseCache(std::string_view text);

  static PathContainmentResolution EnsureOutputRoot(std::string_view rootPath, std::string_view outputRoot);
  // Writes beside the target under a unique temporary name, then renames it
  // over the target: a reader sees the old or the new content. A failed
  // write or rename removes the temporary file before the failure goes on.
  static void WriteFileAtomic(std::string_view containmentRoot, std::string_view path, std::string_view text);

  // The relative source paths that must be compiled: all of them unless an
  // incremental build finds a cache of this fingerprint; else the changed
  // modules and the consumers of every symbol whose contract or expansion
  // changed, appeared or vanished (expansions travel on through consumers).
  static std::set<std::string> DetermineModulesToCompile(const std::vector<CompileWorkItem>& items,
                                                         const ProjectCompilationCache& cache,
                                                         const ClickHouseProjectCompilationOptions& options,
                                                         std::string_view fingerprint,
                                                         const VelkorProjectDependencyAnalysis& analysis);
  // The decision itself, for a previous build whose facts are `cache`:
  // the modules whose source or key changed or that have no output
  // (`hasOutput`), and the consumers of every symbol whose contract or
  // expansion changed, appeared or vanished, whether or not its module's
  // text changed.
  static std::set<std::string> ModulesToRecompile(const std::vector<CompileWorkItem>& items,
                                                  const ProjectCompilationCache& cache,
                                                  const VelkorProjectDependencyAnalysis& analysis,
                                                  const std::function<bool(const CompileWorkItem&)>& hasOutput);
  // The module's previous output, when it is outside the compile set, its
  // cache key still matches and its file still hashes as recorded.
  static std::optional<ClickHouseCompiledProjectModule> TryReadCachedModule(
      const CompileWorkItem& item, std::string_view outputRoot, const ProjectCompilationCache& cache,
      const ClickHouseProjectCompilationOptions& options, const std::set<std::string>& toCompile);
  static std::vector<std::pair<std::string, VelkorProjectDependencyKind>> ChangedProviderKeys(
      const std::vector<VelkorProjectSymbolSummary>& oldSymbols,
      const std::vector<VelkorProjectSymbolSummary>& newSymbols);
  // Relative path, U+001F, the name lower-cased.
  static std::string ProviderKey(std::string_view relativeSourcePath, std::string_view name);
  // Name, U+001F, kind.
  static std::string SymbolIdentityKey(const VelkorProjectSymbolSummary& symbol);

  static CompileWorkResult CompileSqlWorkItem(const CompileWorkItem& item, const ClickHouseVersion& version,
                                              const ClickHouseCatalogPtr& catalog);
};

}  // namespace velkor
