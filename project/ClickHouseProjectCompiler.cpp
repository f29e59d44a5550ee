/*
 * Runs a project build and decides which modules an incremental build has to compile again.
 * CompileDirectory drives one ProjectBuild through its stages in a fixed order and leaves early
 * when cached outputs suffice or the project model reports diagnostics. The other methods keep no
 * state of their own and work on what they are given: hashes tie a cache entry to its inputs,
 * ModulesToRecompile compares cached symbols with current ones and follows dependency edges to
 * their consumers, and TryReadCachedModule checks an output against its recorded hash before
 * reusing it. Cache writes go through WriteFileAtomic, so a reader finds either the old file or
 * the complete new one.
 */
#include "project/ClickHouseProjectCompiler.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "clickhouse/sql/ClickHouseSqlSemanticChecker.h"
#include "compiler/render/ClickHouseSqlRenderer.h"
#include "project/ProjectBuild.h"
#include "project/ProjectCompilationCacheJson.h"
#include "project/ProjectFiles.h"
#include "project/StableHash.h"
#include "project/VelkorProjectDependencyGraph.h"
#include "support/PathContainmentPolicy.h"
#include "support/ResourceLimitOperation.h"
#include "syntax/Exceptions.h"
#include "syntax/Text.h"

namespace velkor {

namespace fs = std::filesystem;

namespace {

// Warnings and other lower severities do not count, so a module that has only those still gets its
// output.
bool HasError(const ImmutableList<VelkorDiagnostic>& diagnostics) {
  for (const VelkorDiagnostic& d : diagnostics)
    if (d.Severity() == DiagnosticSeverity::Error) return true;
  return false;
}

// Two 64-bit words give 16 hex digits each, lowest four bits first: a word of 0x2F starts with
// "f2", followed by fourteen zeros.
std::string RandomHex32() {
  // One engine per thread, so parallel writers need no lock here.
  static thread_local std::mt19937_64 engine{std::random_device{}()};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (int word = 0; word < 2; ++word) {
    std::uint64_t bits = engine();
    for (int i = 0; i < 16; ++i, bits >>= 4) hex += kHex[bits & 0xF];
  }
  return hex;
}

}  // namespace

// Identifies everything outside a module's own text that can change its output. A different value
// makes DetermineModulesToCompile compile every module. Of the server version only the major
// number takes part, here and in CacheKey.
std::string ClickHouseProjectCompiler::CompilerFingerprint(const ClickHouseVersion& version,
                                                           std::string_view projectHash,
                                                           std::string_view catalogHash) {
  return StableHash(std::string(kComponentName) + ":" + kComponentVersion + ":" + std::to_string(version.Major()) +
                    ":" + std::string(projectHash) + ":" + std::string(catalogHash));
}

// Hashes the path, the three hashes, the major version and the fingerprint, joined by line feeds
// in that order. The separator keeps neighbouring parts apart: "ab" then "c" must not hash like
// "a" then "bc". Changing the order or the parts invalidates every stored key.
std::string ClickHouseProjectCompiler::CacheKey(std::string_view relativeSourcePath, std::string_view sourceHash,
                                                std::string_view projectHash, std::string_view catalogHash,
                                                const ClickHouseVersion& version, std::string_view fingerprint) {
  std::string text(relativeSourcePath);
  for (std::string_view part : {sourceHash, projectHash, catalogHash}) (text += '\n') += part;
  text += '\n' + std::to_string(version.Major());
  (text += '\n') += fingerprint;
  return StableHash(text);
}

std::string ClickHouseProjectCompiler::SerializeCache(const ProjectCompilationCache& cache) {
  return ProjectCompilationCacheJson::Serialize(cache);
}

std::optional<ProjectCompilationCache> ClickHouseProjectCompiler::ParseCache(std::string_view text) {
  return ProjectCompilationCacheJson::Parse(text);
}

// A missing, unreadable or unparsable cache counts as an empty one, so the build compiles instead
// of failing. The containment check stands outside the try block: an exception it raises reaches
// the caller.
ProjectCompilationCache ClickHouseProjectCompiler::ReadCache(std::string_view rootPath, std::string_view cachePath) {
  std::error_code error;
  if (!fs::is_regular_file(fs::path(cachePath), error)) return {};
  const std::string path =
      PathContainmentPolicy::Resolve(rootPath, cachePath, PathContainmentTarget::ExistingFile).LexicalPath();
  std::string text;
  try {
    text = ProjectFiles::ReadUtf8Text(path);
  } catch (const IoException&) {
    return {};
  }
  return ParseCache(text).value_or(ProjectCompilationCache{});
}

void ClickHouseProjectCompiler::WriteCache(std::string_view rootPath, std::string_view cachePath,
                                           const ProjectCompilationCache& cache) {
  const std::string path =
      PathContainmentPolicy::Resolve(rootPath, cachePath, PathContainmentTarget::OutputFile).LexicalPath();
  WriteFileAtomic(rootPath, path, SerializeCache(cache));
}

// Resolves the path twice: first as a directory to be written, then, once it has been created, as
// an existing one. The second resolution is what the caller gets. A folder that is already there
// is no error.
PathContainmentResolution ClickHouseProjectCompiler::EnsureOutputRoot(std::string_view rootPath,
                                                                      std::string_view outputRoot) {
  const std::string folder =
      PathContainmentPolicy::Resolve(rootPath, outputRoot, PathContainmentTarget::OutputDirectory).LexicalPath();
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) throw IoException("Could not create the folder '" + folder + "': " + error.message());
  return PathContainmentPolicy::Resolve(rootPath, folder, PathContainmentTarget::ExistingDirectory);
}

// Writes a temporary file beside the target and renames it over the target, so a failed write
// leaves the previous content in place. Throws IoException when a folder, the write or the rename
// fails.
void ClickHouseProjectCompiler::WriteFileAtomic(std::string_view containmentRoot, std::string_view path,
                                                std::string_view text) {
  const std::string target =
      PathContainmentPolicy::Resolve(containmentRoot, path, PathContainmentTarget::OutputFile).LexicalPath();
  std::error_code error;
  fs::create_directories(fs::path(target).parent_path(), error);
  if (error) throw IoException("Could not create the folder of '" + target + "': " + error.message());
  // The result is dropped; the call repeats the containment check now that the parent folders
  // exist.
  PathContainmentPolicy::Resolve(containmentRoot, target, PathContainmentTarget::OutputFile);
  // The random suffix keeps two writers of one target from sharing a temporary file. Staying in
  // the target's own folder keeps the rename within one file system in the usual case.
  const std::string temporary =
      PathContainmentPolicy::Resolve(containmentRoot, target + ".tmp." + RandomHex32(), PathContainmentTarget::OutputFile)
          .LexicalPath();
  // The temporary file never outlives a failure: a half-written file beside
  // the target would be found as a source or an output later.
  const auto removeTemporary = [&temporary] {
    // A failed removal is ignored so that the exception already under way is the one the caller
    // sees.
    std::error_code ignored;
    fs::remove(temporary, ignored);
  };
  try {
    {
      // The inner block closes the stream before the rename; Windows can refuse to rename a file
      // that is still open.
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      if (!out) throw IoException("Could not write file '" + temporary + "'.");
      out.write(text.data(), static_cast<std::streamsize>(text.size()));
      // Flushing before the test brings out errors of buffered data, which would otherwise surface
      // only in the destructor, where they are lost.
      out.flush();
      if (!out) throw IoException("Could not write file '" + temporary + "'.");
    }
    // Checked once more just before the replacement, since the folders could have changed while
    // the text was being written.
    PathContainmentPolicy::Resolve(containmentRoot, target, PathContainmentTarget::OutputFile);
    fs::rename(temporary, target, error);
    if (error) throw IoException("Could not replace file '" + target + "': " + error.message());
  } catch (...) {
    removeTemporary();
    throw;
  }
}

// The output is rendered from the parsed document, not copied from the source text. With an error
// among the diagnostics the result carries no module, but the diagnostics are passed on either
// way. A null catalog is checked as an empty one.
CompileWorkResult ClickHouseProjectCompiler::CompileSqlWorkItem(const CompileWorkItem& item,
                                                                const ClickHouseVersion& version,
                                                                const ClickHouseCatalogPtr& catalog) {
  const ClickHouseSqlSemanticCheckResult check =
      ClickHouseSqlSemanticChecker::Check(item.SourceText, catalog ? *catalog : *ClickHouseCatalog::Empty(), version);
  std::optional<ClickHouseCompiledProjectModule> module;
  if (!HasError(check.DiagnosticList()))
    module = ClickHouseCompiledProjectModule{item.SourcePath, item.OutputPath,
                                             ClickHouseSqlRenderer().Render(check.Parse().Document())};
  return CompileWorkResult::Compiled(item, std::move(module), check.DiagnosticList());
}

// The stages in the order a build runs them (ProjectBuild.h says what each
// one reads and leaves).
ClickHouseProjectCompilationResult ClickHouseProjectCompiler::CompileDirectory(
    std::string_view root, const std::optional<std::string>& defaultDialect,
    const std::optional<ClickHouseVersion>& defaultVersion, const std::optional<std::string>& schemaCachePath,
    const ClickHouseProjectCompilationOptions& requested,
    const std::optional<std::string>& projectFileOverride) const {
  ResourceLimitOperation::Checkpoint();
  ProjectBuild build(root, defaultDialect, defaultVersion, schemaCachePath, requested, projectFileOverride);
  build.DiscoverSources();
  build.DescribeWorkItems();
  // Tried before the compilation cache is read; a hit skips every later stage.
  if (std::optional<ClickHouseProjectCompilationResult> reused = build.TryReuseSealedCache()) return std::move(*reused);
  build.ReadCompilationCache();
  if (std::optional<ClickHouseProjectCompilationResult> reused = build.TryReuseCachedOutputs())
    return std::move(*reused);
  build.LoadSourceTexts();
  build.BuildProjectModel();
  // Stops before dependency analysis: nothing is compiled, and neither RememberCompiles nor Finish
  // runs.
  if (build.ModelHasDiagnostics()) return build.StoppedResult();
  build.AnalyzeDependencies();
  build.PlanModulesToCompile();
  build.CompileModules();
  build.RememberCompiles();
  build.CollectExtensionSemantics();
  build.Finish();
  ClickHouseProjectCompilationResult result = build.Result();
  build.ReleaseInParallel();
  return result;
}

namespace {

using KindByKey = std::vector<std::pair<std::string, VelkorProjectDependencyKind>>;

// Any class other than CompileTimeExpansion counts as a runtime contract.
VelkorProjectDependencyKind KindOf(VelkorProjectSymbolInvalidationClass c) {
  return c == VelkorProjectSymbolInvalidationClass::CompileTimeExpansion ? VelkorProjectDependencyKind::CompileTimeExpansion
                                                                        : VelkorProjectDependencyKind::RuntimeContract;
}

// Insertion-ordered provider changes, keys ignoring case.
struct ProviderChanges {
  // Folded key to the strongest kind seen so far.
  std::map<std::string, VelkorProjectDependencyKind> Kinds;
  KindByKey Order;
  // Returns true when the key is new or its kind rises from RuntimeContract to
  // CompileTimeExpansion; a kind never falls back. One key can therefore return true at most
  // twice, which is what bounds the queue in ModulesToRecompile.
  bool Add(const std::string& key, VelkorProjectDependencyKind kind) {
    const std::string folded = text::ToLowerInvariant(key);
    const auto found = Kinds.find(folded);
    if (found == Kinds.end()) {
      Kinds.emplace(folded, kind);
      Order.emplace_back(key, kind);
      return true;
    }
    if (found->second == VelkorProjectDependencyKind::CompileTimeExpansion ||
        kind == VelkorProjectDependencyKind::RuntimeContract)
      return false;
    found->second = kind;
    return true;
  }
};

}  // namespace

// Folds only the name: "a/B" and "Orders" give "a/B", the separator, "orders". ModulesToRecompile
// folds the whole key before a lookup, so there the path ignores case too.
std::string ClickHouseProjectCompiler::ProviderKey(std::string_view relativeSourcePath, std::string_view name) {
  return std::string(relativeSourcePath) + '\x1f' + text::ToLowerInvariant(name);
}

// Leaves out the hashes on purpose of matching: a symbol whose contract changed must still be
// paired with its former self.
std::string ClickHouseProjectCompiler::SymbolIdentityKey(const VelkorProjectSymbolSummary& symbol) {
  return symbol.Name + '\x1f' + symbol.Kind;
}

// Lists vanished and altered symbols in old order, then new ones in new order. With old A and B,
// and new B (other contract hash) and C, the result is A, B, C. An empty old list reports every
// new symbol.
std::vector<std::pair<std::string, VelkorProjectDependencyKind>> ClickHouseProjectCompiler::ChangedProviderKeys(
    const std::vector<VelkorProjectSymbolSummary>& oldSymbols, const std::vector<VelkorProjectSymbolSummary>& newSymbols) {
  // Keeps the first symbol of each identity, ignoring case, and drops later duplicates. The
  // pointers refer into the argument vectors.
  const auto firsts = [](const std::vector<VelkorProjectSymbolSummary>& symbols) {
    std::vector<const VelkorProjectSymbolSummary*> kept;
    std::map<std::string, const VelkorProjectSymbolSummary*> byKey;
    for (const VelkorProjectSymbolSummary& symbol : symbols)
      if (byKey.emplace(text::ToLowerInvariant(SymbolIdentityKey(symbol)), &symbol).second) kept.push_back(&symbol);
    return std::pair{kept, byKey};
  };
  const auto [oldKept, oldByKey] = firsts(oldSymbols);
  const auto [newKept, newByKey] = firsts(newSymbols);
  std::vector<std::pair<std::string, VelkorProjectDependencyKind>> changes;
  for (const VelkorProjectSymbolSummary* o : oldKept) {
    const auto found = newByKey.find(text::ToLowerInvariant(SymbolIdentityKey(*o)));
    if (found == newByKey.end()) {
      changes.emplace_back(ProviderKey(o->RelativeSourcePath, o->Name), KindOf(o->InvalidationClass));
      continue;
    }
    const VelkorProjectSymbolSummary& n = *found->second;
    const std::string key = ProviderKey(n.RelativeSourcePath, n.Name);
    // A switch of class in either direction is reported as the stronger kind. Otherwise one hash
    // decides: ExpansionHash for compile-time symbols, ContractHash for the rest.
    if (o->InvalidationClass != n.InvalidationClass) {
      changes.emplace_back(key, VelkorProjectDependencyKind::CompileTimeExpansion);
    } else if (n.InvalidationClass == VelkorProjectSymbolInvalidationClass::CompileTimeExpansion) {
      if (o->ExpansionHash != n.ExpansionHash) changes.emplace_back(key, VelkorProjectDependencyKind::CompileTimeExpansion);
    } else if (o->ContractHash != n.ContractHash) {
      changes.emplace_back(key, VelkorProjectDependencyKind::RuntimeContract);
    }
  }
  for (const VelkorProjectSymbolSummary* n : newKept)
    if (!oldByKey.contains(text::ToLowerInvariant(SymbolIdentityKey(*n))))
      changes.emplace_back(ProviderKey(n->RelativeSourcePath, n->Name), KindOf(n->InvalidationClass));
  return changes;
}

std::set<std::string> ClickHouseProjectCompiler::DetermineModulesToCompile(
    const std::vector<CompileWorkItem>& items, const ProjectCompilationCache& cache,
    const ClickHouseProjectCompilationOptions& options, std::string_view fingerprint,
    const VelkorProjectDependencyAnalysis& analysis) {
  if (!options.Incremental || options.Force || cache.CompilerFingerprint != fingerprint) {
    std::set<std::string> all;
    for (const CompileWorkItem& item : items) all.insert(item.RelativeSourcePath);
    return all;
  }
  // Only the existence of the output is tested here; TryReadCachedModule compares its content
  // later. An error while testing counts as no output, so the module is compiled.
  return ModulesToRecompile(items, cache, analysis, [](const CompileWorkItem& item) {
    std::error_code error;
    return fs::exists(item.OutputPath, error);
  });
}

// Starts from modules that changed themselves, then adds consumers of changed symbols. If B
// expands a compile-time symbol of A and C uses a compile-time symbol of B, a change of A's
// expansion recompiles B and C. A change of a runtime contract in A reaches B and stops there.
std::set<std::string> ClickHouseProjectCompiler::ModulesToRecompile(
    const std::vector<CompileWorkItem>& items, const ProjectCompilationCache& cache,
    const VelkorProjectDependencyAnalysis& analysis, const std::function<bool(const CompileWorkItem&)>& hasOutput) {
  std::set<std::string> all;
  for (const CompileWorkItem& item : items) all.insert(item.RelativeSourcePath);
  std::map<std::string, const std::vector<VelkorProjectSymbolSummary>*> newSymbols;
  for (const VelkorProjectModuleDependencyInfo& info : analysis.Modules)
    newSymbols.emplace(info.RelativeSourcePath, &info.Symbols);
  // Stands in for the missing side of a comparison: a new module has no cached symbols.
  static const std::vector<VelkorProjectSymbolSummary> kNone;

  std::set<std::string> compile;
  ProviderChanges changes;
  for (const CompileWorkItem& item : items) {
    const auto entry = cache.Entries.find(item.RelativeSourcePath);
    const auto current = newSymbols.find(item.RelativeSourcePath);
    // A new source has no entry and so counts as changed.
    const bool unchanged = entry != cache.Entries.end() && entry->second.SourceHash == item.SourceHash &&
                           entry->second.CacheKey == item.CacheKey && hasOutput(item);
    if (!unchanged) compile.insert(item.RelativeSourcePath);
    // A module whose text is the same can still export another shape: a
    // view over another module's view takes that view's columns, and the
    // scan folds the inferred shapes into the contracts. Such a change
    // reaches this module's consumers like one of its own text.
    for (const auto& [key, kind] : ChangedProviderKeys(entry != cache.Entries.end() ? entry->second.Symbols : kNone,
                                                       current != newSymbols.end() ? *current->second : kNone))
      changes.Add(key, kind);
  }
  // Symbols of modules that are gone count as changed, so whatever used them is compiled again.
  for (const auto& [path, entry] : cache.Entries)
    if (!all.contains(path))
      for (const VelkorProjectSymbolSummary& symbol : entry.Symbols)
        changes.Add(ProviderKey(symbol.RelativeSourcePath, symbol.Name), KindOf(symbol.InvalidationClass));

  // Provider key (case folded) → its consumers' edges, first of each kind.
  std::map<std::string, std::vector<const VelkorProjectDependencyEdge*>> consumers;
  // The dependency kind is part of the key, so one consumer can keep an edge of each kind to the
  // same provider.
  std::set<std::string> seenEdges;
  const auto addEdge = [&](const VelkorProjectDependencyEdge& edge) {
    const std::string edgeKey = text::ToLowerInvariant(
        edge.ConsumerRelativeSourcePath + '\x1f' + edge.ProviderRelativeSourcePath + '\x1f' + edge.ProviderName +
        '\x1f' + std::to_string(static_cast<int>(edge.DependencyKind)));
    if (!seenEdges.insert(edgeKey).second) return;
    consumers[text::ToLowerInvariant(ProviderKey(edge.ProviderRelativeSourcePath, edge.ProviderName))].push_back(&edge);
  };
  // Cached edges are needed beside the current ones: a consumer of a removed provider may no
  // longer have an edge to it in the new analysis.
  for (const auto& [path, entry] : cache.Entries)
    for (const VelkorProjectDependencyEdge& edge : entry.Dependencies) addEdge(edge);
  for (const VelkorProjectDependencyEdge& edge : analysis.Dependencies) addEdge(edge);

  std::vector<std::pair<std::string, VelkorProjectDependencyKind>> queue = changes.Order;
  for (std::size_t head = 0; head < queue.size(); ++head) {
    // Copied, not referenced: emplace_back below can reallocate the queue while kind is still in
    // use.
    const auto [key, kind] = queue[head];
    const auto found = consumers.find(text::ToLowerInvariant(key));
    if (found == consumers.end()) continue;
    for (const VelkorProjectDependencyEdge* edge : found->second) {
      // A cached edge can name a consumer that is no longer in the project.
      if (!all.contains(edge->ConsumerRelativeSourcePath)) continue;
      compile.insert(edge->ConsumerRelativeSourcePath);
      if (kind != VelkorProjectDependencyKind::CompileTimeExpansion) continue;
      const auto symbols = newSymbols.find(edge->ConsumerRelativeSourcePath);
      if (symbols == newSymbols.end()) continue;
      for (const VelkorProjectSymbolSummary& symbol : *symbols->second) {
        if (symbol.InvalidationClass != VelkorProjectSymbolInvalidationClass::CompileTimeExpansion) continue;
        const std::string next = ProviderKey(symbol.RelativeSourcePath, symbol.Name);
        // Add refuses a key already recorded as compile-time, so modules that expand each other do
        // not loop forever.
        if (changes.Add(next, VelkorProjectDependencyKind::CompileTimeExpansion))
          queue.emplace_back(next, VelkorProjectDependencyKind::CompileTimeExpansion);
      }
    }
  }
  return compile;
}

// An empty result means the module cannot be taken from the cache. The key must match, the output
// must exist and its text must hash as recorded.
std::optional<ClickHouseCompiledProjectModule> ClickHouseProjectCompiler::TryReadCachedModule(
    const CompileWorkItem& item, std::string_view outputRoot, const ProjectCompilationCache& cache,
    const ClickHouseProjectCompilationOptions& options, const std::set<std::string>& toCompile) {
  if (!options.Incremental || options.Force || toCompile.contains(item.RelativeSourcePath)) return std::nullopt;
  const auto entry = cache.Entries.find(item.RelativeSourcePath);
  std::error_code error;
  if (entry == cache.Entries.end() || entry->second.CacheKey != item.CacheKey || !fs::exists(item.OutputPath, error))
    return std::nullopt;
  const std::string path =
      PathContainmentPolicy::Resolve(outputRoot, item.OutputPath, PathContainmentTarget::ExistingFile).LexicalPath();
  std::string sql = ProjectFiles::ReadUtf8Text(path);
  // An output edited by hand no longer hashes as recorded: compile it again.
  if (StableHash(sql) != entry->second.OutputHash) return std::nullopt;
  return ClickHouseCompiledProjectModule{item.SourcePath, item.OutputPath, std::move(sql)};
}

}  // namespace velkor
