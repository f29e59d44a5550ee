#include "project/ProjectBuild.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <filesystem>
#include <functional>
#include <utility>

#include "compiler/ClickHouseCompiler.h"
#include "project/ClickHouseProjectCompiler.h"
#include "project/ProjectBuildStages.h"
#include "project/ProjectFiles.h"
#include "project/ProjectThreadPool.h"
#include "project/StableHash.h"
#include "support/PathContainmentPolicy.h"
#include "support/ResourceLimitOperation.h"
#include "support/ResourceLimitPolicy.h"
#include "syntax/Exceptions.h"
#include "syntax/SyntaxNodes.h"
#include "syntax/Text.h"

namespace velkor {

namespace fs = std::filesystem;

namespace {

// The file's text, or none when it is missing or unreadable.
std::optional<std::string> TryReadText(const std::string& path) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return std::nullopt;
  try {
    return ProjectFiles::ReadUtf8Text(path);
  } catch (const IoException&) {
    return std::nullopt;
  }
}

std::string NowUtc() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const auto seconds = floor<std::chrono::seconds>(now);
  const auto ticks = duration_cast<nanoseconds>(now - seconds).count() / 100;
  const std::time_t t = system_clock::to_time_t(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char head[96];
  std::snprintf(head, sizeof head, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string text = head;
  if (ticks > 0) {
    char fraction[32];
    std::snprintf(fraction, sizeof fraction, "%07lld", static_cast<long long>(ticks));
    std::string digits = fraction;
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    text += "." + digits;
  }
  return text + "+00:00";
}

using DiagnosticsByPath = ClickHouseProjectCompilationResult::DiagnosticsByPath;

std::string FullPath(const std::string& inputRoot, const std::string& relative) {
  std::string joined = ProjectFiles::Join(inputRoot, relative);
  return ProjectFiles::IsPlainAbsolute(joined) ? joined : fs::path(joined).lexically_normal().generic_string();
}

ClickHouseProjectCompilationResult WithSourceDiagnostics(ClickHouseProjectCompilationResult result,
                                                         const DiagnosticsByPath& byRelativePath,
                                                         const std::string& inputRoot,
                                                         ProjectRelationShapesByPath relationShapes) {
  result.DiagnosticsByRelativeSourcePath = byRelativePath;
  for (const auto& [relative, list] : byRelativePath) result.DiagnosticsBySourcePath[FullPath(inputRoot, relative)] = list;
  ProjectRelationShapesByPath byFullPath;
  for (const auto& [relative, shapes] : relationShapes) byFullPath[FullPath(inputRoot, relative)] = shapes;
  result.RelationShapesByRelativeSourcePath =
      std::make_shared<const ProjectRelationShapesByPath>(std::move(relationShapes));
  result.RelationShapesBySourcePath = std::make_shared<const ProjectRelationShapesByPath>(std::move(byFullPath));
  result.RelationShapeDetailsByRelativeSourcePath = result.RelationShapesByRelativeSourcePath;
  result.RelationShapeDetailsBySourcePath = result.RelationShapesBySourcePath;
  return result;
}

// The compiler's shapes of a module's relations under the names the module
// declares them by. The compiled document is the declared one with physical
// names given to its tables and views, statement for statement.
ProjectRelationShapesPtr DeclaredRelationShapes(const VelkorDocument& declared, const VelkorDocument& compiled,
                                                const ClickHouseCompilationResult::RelationShapeMap& shapes) {
  auto byDeclaredName = std::make_shared<ProjectRelationShapes>();
  const auto& names = declared.Statements();
  const auto& compiledNames = compiled.Statements();
  if (names.size() != compiledNames.size()) return byDeclaredName;
  const auto relationName = [](const VelkorStatementPtr& statement) -> const std::string* {
    if (!statement) return nullptr;
    if (const auto* view = statement->As<ViewStatement>()) return &view->Name();
    if (const auto* materialized = statement->As<MaterializedViewStatement>()) return &materialized->Name();
    if (const auto* table = statement->As<TableDeclarationStatement>()) return &table->Name();
    if (const auto* function = statement->As<TableFunctionDeclarationStatement>()) return &function->Name();
    return nullptr;
  };
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string* name = relationName(names[i]);
    const std::string* compiledName = relationName(compiledNames[i]);
    if (name == nullptr || compiledName == nullptr) continue;
    if (const ImmutableList<ClickHouseColumn>* columns = shapes.Find(*compiledName))
      byDeclaredName->Set(*name, *columns);
  }
  return byDeclaredName;
}

// Runs body(i) for every index on up to `degree` threads of the process's
// build workers (see ProjectThreadPool for the failure and deadline rules).
template <class Body>
void ParallelFor(std::size_t count, std::int32_t degree, const Body& body) {
  ProjectThreadPool::ParallelFor(count, degree, body);
}

std::string Normal(const std::string& path) {
  return ProjectFiles::IsPlainAbsolute(path) ? path : fs::path(path).lexically_normal().generic_string();
}

bool IsUnder(const std::string& folder, const std::string& path) {
  return PathContainmentPolicy::IsContained(folder, path);
}

// The modules in source path order, their texts moved out of slots whose
// modules are done with (their paths and diagnostics stay).
std::vector<ClickHouseCompiledProjectModule> TakeModules(std::vector<CompileWorkResult>& slots) {
  std::vector<ClickHouseCompiledProjectModule> modules;
  for (CompileWorkResult& slot : slots)
    if (slot.Module) modules.push_back(std::move(*slot.Module));
  std::stable_sort(modules.begin(), modules.end(), [](const auto& a, const auto& b) { return a.SourcePath < b.SourcePath; });
  return modules;
}

DiagnosticsByPath DiagnosticsOf(const std::vector<CompileWorkResult>& slots) {
  DiagnosticsByPath byPath;
  for (const CompileWorkResult& slot : slots) byPath.emplace(slot.RelativeSourcePath, slot.Diagnostics);
  return byPath;
}

// Without ReadReusedOutputs every module taken from the cache comes back
// without its text, also one that had to be read to be checked, so that
// the result never depends on which outputs were stamped.
void DropReusedTexts(std::vector<CompileWorkResult>& slots, const ClickHouseProjectCompilationOptions& options) {
  if (options.ReadReusedOutputs) return;
  for (CompileWorkResult& slot : slots)
    if (slot.FromCache && slot.Module) std::string().swap(slot.Module->Sql);
}

void RecordWhatWasCompiled(ClickHouseProjectCompilationResult& result, const std::vector<CompileWorkResult>& slots) {
  for (const CompileWorkResult& slot : slots)
    (slot.FromCache ? result.ReusedRelativeSourcePaths : result.CompiledRelativeSourcePaths)
        .push_back(slot.RelativeSourcePath);
}

// A hash the stamp file can hold (a cache edited by hand may hold others).
bool IsStampableHash(const std::string& hash) {
  return hash.size() == 64 &&
         std::all_of(hash.begin(), hash.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// What a cache that holds exactly an entry per item, with the item's
// keys, output path and the output's hash `hashOf(i)`, is sealed under in
// the stamp file: the fields a build that reuses every module compares,
// in the cache's own (ordinal) order of relative paths, NUL-separated.
template <class HashOf>
std::string CacheDigest(const std::string& fingerprint, const std::vector<CompileWorkItem>& items, const HashOf& hashOf) {
  std::vector<std::size_t> order(items.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return items[a].RelativeSourcePath < items[b].RelativeSourcePath;
  });
  std::string text = std::to_string(ProjectCompilationCache{}.Version);
  ((text += '\0') += fingerprint) += '\0';
  for (const std::size_t i : order) {
    const CompileWorkItem& item = items[i];
    for (const std::string* field : {&item.RelativeSourcePath, &item.SourceHash, &item.CacheKey, &item.OutputPath})
      (text += *field) += '\0';
    (text += hashOf(i)) += '\n';
  }
  return StableHash(text);
}

// What the cache keeps of a module beside its keys: the dependency scan's
// findings, borrowed from this build's scan or from the previous cache.
struct ModuleFacts {
  const std::string* ModuleName;
  const std::vector<VelkorProjectSymbolSummary>* Symbols;
  const std::vector<VelkorProjectDependencyEdge>* Dependencies;
  // The output's hash when it is already known (else the text is hashed).
  const std::string* OutputHash = nullptr;
};
using ModuleFactsOf = std::function<std::optional<ModuleFacts>(const std::string& relativeSourcePath)>;

// The outputs of the modules compiled in this build, written side by side;
// the output paths of every module that has one, normalised.
std::set<std::string> WriteOutputs(const ClickHouseProjectSettings& settings,
                                   const ClickHouseProjectCompilationOptions& options,
                                   const std::vector<CompileWorkResult>& slots) {
  ClickHouseProjectCompiler::EnsureOutputRoot(settings.RootPath, settings.OutputRoot);
  std::set<std::string> kept;
  for (const CompileWorkResult& slot : slots)
    if (slot.Module) kept.insert(Normal(slot.Module->OutputPath));
  // Each output is replaced whole by its own rename, so they are written
  // side by side; after a failure no output after it in work-item order
  // is started, and the failure of the first output in that order leaves.
  // Only the compiled ones go to the threads (none, and no thread, in a
  // build that took every module from the cache).
  std::vector<std::size_t> compiled;
  for (std::size_t i = 0; i < slots.size(); ++i)
    if (slots[i].Module && !slots[i].FromCache) compiled.push_back(i);
  // Files made or renamed in one folder queue on that folder's lock, and
  // neighbouring work items share a folder: the threads take the outputs
  // round-robin over their folders instead (each folder's first output,
  // then each one's second, ...).
  {
    std::map<std::string_view, std::size_t> taken;
    std::vector<std::pair<std::size_t, std::size_t>> order;
    order.reserve(compiled.size());
    for (const std::size_t i : compiled) {
      const std::string_view path = slots[i].Module->OutputPath;
      const std::size_t slash = path.rfind('/');
      order.emplace_back(taken[slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash)]++, i);
    }
    std::sort(order.begin(), order.end());
    for (std::size_t k = 0; k < order.size(); ++k) compiled[k] = order[k].second;
  }
  // The outputs before a failure in work-item order are still tried, so
  // the first failing one is the one that leaves, whatever order the
  // threads took them in.
  std::vector<std::exception_ptr> failures(compiled.size());
  std::atomic<std::size_t> firstFailure{slots.size()};
  ParallelFor(compiled.size(), *options.MaxDegreeOfParallelism, [&](std::size_t k) {
    if (compiled[k] > firstFailure.load()) return;
    const CompileWorkResult& slot = slots[compiled[k]];
    try {
      // An output that already holds this text is left alone, its time
      // stamp too, so that tools watching the folder see no change.
      const std::optional<std::string> existing = TryReadText(slot.Module->OutputPath);
      if (existing && *existing == slot.Module->Sql) return;
      ClickHouseProjectCompiler::WriteFileAtomic(settings.OutputRoot, slot.Module->OutputPath, slot.Module->Sql);
    } catch (...) {
      failures[k] = std::current_exception();
      std::size_t seen = firstFailure.load();
      while (compiled[k] < seen && !firstFailure.compare_exchange_weak(seen, compiled[k])) {
      }
    }
  });
  if (firstFailure.load() < slots.size())
    for (std::size_t k = 0; k < compiled.size(); ++k)
      if (compiled[k] == firstFailure.load()) std::rethrow_exception(failures[k]);
  return kept;
}

void DeleteStaleOutputs(const ClickHouseProjectSettings& settings, const ProjectCompilationCache& cache,
                        const std::vector<CompileWorkItem>& items, const std::set<std::string>& sourcePaths,
                        const std::set<std::string>& kept) {
  const std::string& rootPath = settings.RootPath;
  const std::string inputRoot = Normal(settings.InputRoot);
  const std::string outputRoot = Normal(settings.OutputRoot);
  std::error_code error;
  // Stale: the output of a module that the cache read at the start
  // knows and whose source is gone. Nothing else under the output folder
  // is this build's to delete: not a file the user put there, not the
  // earlier output of a module that now fails to compile. Without
  // --incremental the cache is empty and nothing is stale. A path this
  // build wrote, a source, anything inside the input folder, a link or a
  // folder is never deleted either.
  std::set<std::string> itemPaths;
  for (const CompileWorkItem& item : items) itemPaths.insert(item.RelativeSourcePath);
  for (const auto& [relative, entry] : cache.Entries) {
    if (itemPaths.contains(relative) || text::IsNullOrWhiteSpace(entry.OutputPath)) continue;
    const std::string candidate =
        Normal(entry.OutputPath.front() == '/' ? entry.OutputPath : ProjectFiles::Join(rootPath, entry.OutputPath));
    if (kept.contains(candidate) || sourcePaths.contains(candidate) || !IsUnder(outputRoot, candidate) ||
        (IsUnder(inputRoot, candidate) && !IsUnder(inputRoot, outputRoot)))
      continue;
    const fs::file_status status = fs::symlink_status(candidate, error);
    if (error || !fs::is_regular_file(status)) continue;
    const std::string path =
        PathContainmentPolicy::Resolve(settings.OutputRoot, candidate, PathContainmentTarget::ExistingFile)
            .LexicalPath();
    if (!fs::remove(path, error) && error)
      throw IoException("Could not delete the stale output '" + path + "': " + error.message());
  }
}

// The cache this build leaves: an entry per module that has an output.
void WriteNextCache(const ClickHouseProjectSettings& settings, const ClickHouseProjectCompilationOptions& options,
                    const ProjectCompilationCache& cache, const std::string& cachePath, const std::string& fingerprint,
                    const std::vector<CompileWorkItem>& items, const std::vector<CompileWorkResult>& slots,
                    const ModuleFactsOf& factsOf) {
  const std::string& rootPath = settings.RootPath;
  ProjectCompilationCache next;
  next.CompilerFingerprint = fingerprint;
  next.GeneratedAtUtc = NowUtc();
  // The entries are filled side by side (copying the symbols and hashing
  // the outputs is most of the work) and filed in work-item order.
  std::vector<ProjectCompilationCacheEntry> entries(items.size());
  ParallelFor(items.size(), *options.MaxDegreeOfParallelism, [&](std::size_t i) {
    if (!slots[i].Module) return;
    ProjectCompilationCacheEntry& entry = entries[i];
    const std::optional<ModuleFacts> facts = factsOf(items[i].RelativeSourcePath);
    entry.ModuleName = facts ? *facts->ModuleName : ProjectNaming::ModuleName(items[i].RelativeSourcePath);
    if (facts) {
      entry.Symbols = *facts->Symbols;
      entry.Dependencies = *facts->Dependencies;
    }
    entry.CacheKey = items[i].CacheKey;
    entry.SourceHash = items[i].SourceHash;
    entry.OutputPath = items[i].OutputPath;
    entry.OutputHash = facts && facts->OutputHash ? *facts->OutputHash : StableHash(slots[i].Module->Sql);
  });
  for (std::size_t i = 0; i < items.size(); ++i)
    if (slots[i].Module) next.Entries.emplace(items[i].RelativeSourcePath, std::move(entries[i]));
  // A cache that would differ only in its time field is left as it is,
  // its modification time too: a build that changed nothing writes
  // nothing. The time field then says when the entries last changed.
  if (next.Version != cache.Version || next.CompilerFingerprint != cache.CompilerFingerprint ||
      next.Entries != cache.Entries)
    ClickHouseProjectCompiler::WriteCache(rootPath, cachePath, next);
}

// The end of every build that compiled (or reused) its modules: outputs,
// stale outputs and the cache, on the calling thread in work-item order.
void FinishBuild(const ClickHouseProjectSettings& settings, const ClickHouseProjectCompilationOptions& options,
                 const ProjectCompilationCache& cache, const std::string& cachePath, const std::string& fingerprint,
                 const std::vector<CompileWorkItem>& items, const std::vector<CompileWorkResult>& slots,
                 const std::set<std::string>& sourcePaths, const ModuleFactsOf& factsOf, bool cacheCurrent = false) {
  if (options.EmitOutputs) {
    const std::set<std::string> kept = WriteOutputs(settings, options, slots);
    if (options.DeleteStaleOutputs) DeleteStaleOutputs(settings, cache, items, sourcePaths, kept);
  }
  // A cache known to hold what this build would write is not made again.
  if (options.Incremental && !cacheCurrent)
    WriteNextCache(settings, options, cache, cachePath, fingerprint, items, slots, factsOf);
}

}  // namespace

ProjectBuild::ProjectBuild(std::string_view root, const std::optional<std::string>& defaultDialect,
                           const std::optional<ClickHouseVersion>& defaultVersion,
                           const std::optional<std::string>& schemaCachePath,
                           const ClickHouseProjectCompilationOptions& requested,
                           const std::optional<std::string>& projectFileOverride)
    : settings_(ClickHouseProjectSettingsResolver::ResolveSettings(root, defaultDialect, defaultVersion,
                                                                   schemaCachePath, projectFileOverride)),
      inputRoot_(Normal(settings_.InputRoot)),
      outputRoot_(Normal(settings_.OutputRoot)) {
  std::error_code error;
  if (!fs::is_directory(inputRoot_, error))
    throw DirectoryNotFoundException("Project input folder '" + settings_.InputRoot + "' does not exist.");
  // Outputs written into the input folder itself would replace the project's
  // own .sql sources.
  if (inputRoot_ == outputRoot_)
    throw InvalidOperationException("The output folder '" + settings_.OutputRoot +
                                    "' is the input folder; choose another output folder so that the build cannot "
                                    "overwrite the project's sources.");
  base_ = settings_.CatalogJson
              ? ClickHouseCatalog::FromJson(*settings_.CatalogJson, settings_.CatalogPath.value_or(""))
              : ClickHouseCatalog::Empty();
  options_ = ProjectNaming::NormalizeOptions(requested);
  memory_ = options_.Incremental ? nullptr : options_.Memory.get();
  const ResourceLimitPolicy limits = ResourceLimitPolicy::FromEnvironment();
  // Every source obeys the document limit of a single source.
  documentLimit_ = limits.MaxDocumentBytes();
  maxWorkspaceFiles_ = limits.MaxWorkspaceFiles();
}

void ProjectBuild::DiscoverSources() {
  // The output folder is never searched for sources: its SQL files are the
  // last build's outputs, and taking them as modules would nest them deeper
  // with every build.
  sources_ =
      ProjectSourceDiscovery::Discover(settings_.InputRoot, maxWorkspaceFiles_, *options_.MaxDegreeOfParallelism);
  if (IsUnder(inputRoot_, outputRoot_))
    sources_.erase(std::remove_if(sources_.begin(), sources_.end(),
                                  [&](const std::string& source) { return IsUnder(outputRoot_, source); }),
                   sources_.end());
  if (sources_.empty())
    throw InvalidOperationException("No .velkor or .sql source files found under '" + settings_.InputRoot + "'.");
}

std::string ProjectBuild::CacheKeyOf(const CompileWorkItem& item) const {
  return ClickHouseProjectCompiler::CacheKey(item.RelativeSourcePath, item.SourceHash, projectHash_, catalogHash_,
                                             settings_.Version, fingerprint_);
}

// An incremental build takes a source's hash from the stamp file while the
// file's stamp is unchanged, so that an untouched project is judged without
// reading its sources; their texts are read only when the build turns out
// to need them.
void ProjectBuild::DescribeWorkItems() {
  overrides_ = ProjectNaming::NormalizeSourceOverrides(options_.SourceOverridesByPath);
  cachePath_ = ProjectNaming::ResolveCachePath(settings_.RootPath, options_);
  projectHash_ = StableHash(settings_.ProjectJson);
  catalogHash_ = StableHash(settings_.CatalogJson.value_or(""));
  fingerprint_ = ClickHouseProjectCompiler::CompilerFingerprint(settings_.Version, projectHash_, catalogHash_);

  stampPath_ = ProjectSourceStamps::PathBesideCache(cachePath_);
  if (options_.Incremental && !options_.Force) stamps_ = ProjectSourceStamps::Read(stampPath_);
  const ProjectOutputPaths outputPaths(settings_.RootPath, settings_.OutputRoot);
  items_.resize(sources_.size());
  learnt_.resize(sources_.size());
  loaded_.assign(sources_.size(), 0);
  outputSeen_.resize(sources_.size());
  startNs_ = ProjectSourceStamps::NowNs();
  // Each item's key is made where its hash is known, side by side.
  ParallelFor(sources_.size(), *options_.MaxDegreeOfParallelism, [&](std::size_t i) {
    CompileWorkItem& item = items_[i] =
        ProjectWorkItems::Describe(settings_, sources_[i], outputPaths, &outputSeen_[i]);
    const bool overridden = ProjectWorkItems::FindOverride(item, overrides_) != nullptr;
    const std::optional<ProjectFileStamp> before =
        options_.Incremental && !overridden ? ProjectSourceStamps::Stat(item.SourcePath) : std::nullopt;
    if (before && ProjectSourceStamps::IsSettled(*before, startNs_)) {
      if (const auto known = stamps_.Files.find(item.SourcePath);
          known != stamps_.Files.end() && known->second.Stamp == *before) {
        item.SourceHash = known->second.SourceHash;
        item.CacheKey = CacheKeyOf(item);
        learnt_[i] = known->second;
        return;
      }
    }
    ProjectWorkItems::Load(settings_, item, overrides_, documentLimit_);
    loaded_[i] = 1;
    // Remembered only when the file held still while it was read.
    if (before && ProjectSourceStamps::IsSettled(*before, startNs_) &&
        ProjectSourceStamps::Stat(item.SourcePath) == before)
      learnt_[i] = ProjectSourceStamp{*before, item.SourceHash};
    item.CacheKey = CacheKeyOf(item);
  });
  for (const CompileWorkItem& item : items_) sourcePaths_.insert(Normal(item.SourcePath));
  for (const CompileWorkItem& item : items_)
    if (sourcePaths_.contains(Normal(item.OutputPath)))
      throw InvalidOperationException("The output path '" + item.OutputPath + "' of '" + item.RelativeSourcePath +
                                      "' is a source of the project; choose another output folder.");
  // The stamps are written with the cache, and only when they changed. The
  // cache's seal stays while nothing replaces it: it speaks of the cache
  // file only, and a cache written anew no longer has its stamp.
  nextStamps_.Cache = stamps_.Cache;
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (learnt_[i]) nextStamps_.Files.emplace_hint(nextStamps_.Files.end(), items_[i].SourcePath, *learnt_[i]);
  ResourceLimitOperation::Checkpoint();
}

void ProjectBuild::WriteStamps() const {
  if (nextStamps_ != stamps_)
    ClickHouseProjectCompiler::WriteFileAtomic(settings_.RootPath, stampPath_,
                                               ProjectSourceStamps::Serialize(nextStamps_));
}

// Every module current: the same fingerprint, an entry for every source
// and no other, the same source hashes and keys, and every output still
// as recorded. A clean build would then compile nothing, so nothing is
// read, parsed or inferred: the outputs come back from the cache.
bool ProjectBuild::MayReuseEveryModule() const {
  return options_.Incremental && !options_.Force && !options_.BuildSourceModel;
}

// Takes back every output; `hashOf(i)` is the hash item i's output must
// have. An output stamped with this hash that still has its settled stamp
// is taken without hashing it, and without resolving its path again: the
// stamp (inode and change time included) is that of the file a build
// checked, and the path's folders were checked when the work item was
// made. Its text is read (opened without following a link, and stated
// again once read) unless ReadReusedOutputs is off. Any other output is
// checked in full against `cache`, or, without one, ends the attempt
// (false).
template <class HashOf>
bool ProjectBuild::TakeBackOutputs(const ProjectCompilationCache* cache, const HashOf& hashOf) {
  slots_.assign(items_.size(), CompileWorkResult{});
  outputStamps_.assign(items_.size(), std::nullopt);
  const auto takeStamped = [&](std::size_t i) {
    const CompileWorkItem& item = items_[i];
    const auto known = stamps_.Files.find(item.OutputPath);
    if (known == stamps_.Files.end() || known->second.SourceHash != hashOf(i) ||
        !ProjectSourceStamps::IsOutputSettled(known->second.Stamp, startNs_))
      return false;
    std::string sql;
    if (!options_.ReadReusedOutputs) {
      // The `lstat` that confined the path in this build tells.
      if (outputSeen_[i] != known->second.Stamp) return false;
    } else if (std::optional<std::string> text =
                   ProjectSourceStamps::ReadStamped(item.OutputPath, known->second.Stamp)) {
      sql = std::move(*text);
    } else {
      return false;
    }
    slots_[i] = CompileWorkResult::Cached(
        item, ClickHouseCompiledProjectModule{item.SourcePath, item.OutputPath, std::move(sql)});
    outputStamps_[i] = known->second.Stamp;
    return true;
  };
  // Without reading, a stamped output costs no system call: those are
  // taken here, and only the others go to the threads.
  std::vector<std::size_t> pending;
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (options_.ReadReusedOutputs || !takeStamped(i)) pending.push_back(i);
  std::atomic<bool> stale{false};
  ParallelFor(pending.size(), *options_.MaxDegreeOfParallelism, [&](std::size_t k) {
    if (stale.load(std::memory_order_relaxed)) return;
    const std::size_t i = pending[k];
    if (options_.ReadReusedOutputs && takeStamped(i)) return;
    if (!cache) {
      stale = true;
      return;
    }
    const CompileWorkItem& item = items_[i];
    const std::optional<ProjectFileStamp> before = ProjectSourceStamps::StatOutput(item.OutputPath);
    const bool settled = before && ProjectSourceStamps::IsOutputSettled(*before, startNs_);
    if (std::optional<ClickHouseCompiledProjectModule> cached =
            ClickHouseProjectCompiler::TryReadCachedModule(item, settings_.OutputRoot, *cache, options_, {})) {
      // Remembered only when the file held still while it was checked.
      if (settled && ProjectSourceStamps::StatOutput(item.OutputPath) == before) outputStamps_[i] = before;
      slots_[i] = CompileWorkResult::Cached(item, std::move(*cached));
    } else {
      stale = true;
    }
  });
  return !stale;
}

// The end of a build that reused every module: the cache is as this build
// would write it (`cache` is only needed otherwise).
template <class HashOf>
ClickHouseProjectCompilationResult ProjectBuild::FinishReused(const ProjectCompilationCache& cache, bool cacheCurrent,
                                                              const HashOf& hashOf) {
  ResourceLimitOperation::Checkpoint();
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (outputStamps_[i] && IsStampableHash(hashOf(i)))
      nextStamps_.Files.insert_or_assign(items_[i].OutputPath, ProjectSourceStamp{*outputStamps_[i], hashOf(i)});
  FinishBuild(settings_, options_, cache, cachePath_, fingerprint_, items_, slots_, sourcePaths_,
              [&](const std::string& path) -> std::optional<ModuleFacts> {
                const ProjectCompilationCacheEntry& entry = cache.Entries.at(path);
                return ModuleFacts{&entry.ModuleName, &entry.Symbols, &entry.Dependencies, &entry.OutputHash};
              },
              cacheCurrent);
  DropReusedTexts(slots_, options_);
  WriteStamps();
  ClickHouseProjectCompilationResult result = WithSourceDiagnostics(
      ClickHouseProjectCompilationResult(TakeModules(slots_), {}, settings_.OutputRoot), DiagnosticsOf(slots_),
      settings_.InputRoot, {});
  RecordWhatWasCompiled(result, slots_);
  result.SourceModelSkipped = true;
  return result;
}

// The cache sealed as current, its file unchanged since (the same stamp,
// settled when it was taken), and this build's keys and the outputs'
// stamped hashes digest as the sealed cache did: the cache holds what the
// check of the cache itself would find current, so it is not even read.
std::optional<ClickHouseProjectCompilationResult> ProjectBuild::TryReuseSealedCache() {
  if (!MayReuseEveryModule() || !stamps_.Cache ||
      !ProjectSourceStamps::IsOutputSettled(stamps_.Cache->Stamp, startNs_) ||
      ProjectSourceStamps::StatOutput(cachePath_) != stamps_.Cache->Stamp)
    return std::nullopt;
  std::vector<const std::string*> stampedHashes(items_.size(), nullptr);
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (const auto known = stamps_.Files.find(items_[i].OutputPath); known != stamps_.Files.end())
      stampedHashes[i] = &known->second.SourceHash;
  const auto hashOf = [&](std::size_t i) -> const std::string& { return *stampedHashes[i]; };
  if (std::all_of(stampedHashes.begin(), stampedHashes.end(), [](const std::string* hash) { return hash; }) &&
      CacheDigest(fingerprint_, items_, hashOf) == stamps_.Cache->Digest && TakeBackOutputs(nullptr, hashOf))
    return FinishReused(ProjectCompilationCache{}, true, hashOf);
  return std::nullopt;
}

// Stamped around its reading: a cache found current and settled, which held
// still while it was read, is sealed.
void ProjectBuild::ReadCompilationCache() {
  if (MayReuseEveryModule()) cacheBefore_ = ProjectSourceStamps::StatOutput(cachePath_);
  if (options_.Incremental) cache_ = ClickHouseProjectCompiler::ReadCache(settings_.RootPath, cachePath_);
  cacheHeldStill_ = cacheBefore_ && ProjectSourceStamps::IsOutputSettled(*cacheBefore_, startNs_) &&
                    ProjectSourceStamps::StatOutput(cachePath_) == cacheBefore_;
}

std::optional<ClickHouseProjectCompilationResult> ProjectBuild::TryReuseCachedOutputs() {
  if (!MayReuseEveryModule() || cache_.CompilerFingerprint != fingerprint_ || cache_.Entries.size() != items_.size() ||
      !std::all_of(items_.begin(), items_.end(), [&](const CompileWorkItem& item) {
        const auto entry = cache_.Entries.find(item.RelativeSourcePath);
        return entry != cache_.Entries.end() && entry->second.SourceHash == item.SourceHash &&
               entry->second.CacheKey == item.CacheKey;
      }))
    return std::nullopt;
  const auto hashOf = [&](std::size_t i) -> const std::string& {
    return cache_.Entries.at(items_[i].RelativeSourcePath).OutputHash;
  };
  if (!TakeBackOutputs(&cache_, hashOf)) return std::nullopt;
  // The entries this build would write are the cache's own (its facts,
  // keys and hashes) with this build's output paths.
  const bool cacheCurrent = cache_.Version == ProjectCompilationCache{}.Version &&
                            std::all_of(items_.begin(), items_.end(), [&](const CompileWorkItem& item) {
                              return cache_.Entries.at(item.RelativeSourcePath).OutputPath == item.OutputPath;
                            });
  if (cacheCurrent && cacheHeldStill_)
    nextStamps_.Cache = ProjectCacheSeal{*cacheBefore_, CacheDigest(fingerprint_, items_, hashOf)};
  return FinishReused(cache_, cacheCurrent, hashOf);
}

void ProjectBuild::LoadSourceTexts() {
  // From here on every source's text is needed.
  bool reloaded = false;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (loaded_[i]) continue;
    ProjectWorkItems::Load(settings_, items_[i], overrides_, documentLimit_);
    reloaded = true;
    // A file that no longer hashes as its stamp said is not remembered.
    if (learnt_[i] && learnt_[i]->SourceHash != items_[i].SourceHash) nextStamps_.Files.erase(items_[i].SourcePath);
  }
  if (reloaded)
    for (CompileWorkItem& item : items_) item.CacheKey = CacheKeyOf(item);
  ResourceLimitOperation::Checkpoint();
}

// Module catalogs are made by the worker that compiles the module: each
// holds the project-wide tables, so making them all up front would cost
// time proportional to the square of the project, also for modules the
// cache answers. Only the parts they share are made here.
void ProjectBuild::BuildProjectModel() {
  // Project diagnostics stop the build before anything is compiled, written
  // or deleted.
  projectDiagnostics_ = ProjectModuleValidator::ValidateModuleNames(items_);
  // Module catalogs are made by the worker that compiles the module: each
  // holds the project-wide tables, so making them all up front would cost
  // time proportional to the square of the project, also for modules the
  // cache answers. Only the parts they share are made here.
  if (projectDiagnostics_.empty()) {
    if (memory_ != nullptr) {
      // Own parses of unchanged texts come from the last build; this
      // build's own parses are what the next one finds.
      std::vector<const ParsedProjectModule*> known(items_.size(), nullptr);
      for (std::size_t i = 0; i < items_.size(); ++i) {
        const auto found = memory_->Parses.find(items_[i].RelativeSourcePath);
        if (found != memory_->Parses.end() && found->second.Kind == items_[i].Kind &&
            found->second.SourceHash == items_[i].SourceHash)
          known[i] = &found->second.Module;
      }
      std::vector<ParsedProjectModule> own;
      modules_ = ProjectModuleParser::ParseProjectModules(items_, *options_.MaxDegreeOfParallelism, known, &own);
      std::map<std::string, ProjectBuildMemory::Parse> parses;
      for (std::size_t i = 0; i < items_.size(); ++i)
        parses.insert_or_assign(items_[i].RelativeSourcePath,
                                ProjectBuildMemory::Parse{items_[i].Kind, items_[i].SourceHash, std::move(own[i])});
      memory_->Parses = std::move(parses);
    } else {
      modules_ = ProjectModuleParser::ParseProjectModules(items_, *options_.MaxDegreeOfParallelism);
    }
    projectDiagnostics_ = ProjectModuleValidator::ValidateProjectImports(modules_);
    exports_ = ProjectExportInference::InferProjectExports(modules_, base_, nullptr, *options_.MaxDegreeOfParallelism);
    // The two checks read the same finished modules and the relation
    // exports, listed once for both: side by side, filed in this order.
    // With the imports sound (no cycle to follow), the catalogs' shared
    // parts and the compile-time imported documents are made beside them;
    // they and any failure making them count only when the checks find
    // nothing, as when they were made after the checks.
    const std::vector<ProjectRelationExport> relations =
        ProjectModuleCatalogs::ProjectRelationExports(modules_, exports_, *options_.MaxDegreeOfParallelism);
    const bool prepareAlongside = projectDiagnostics_.empty();
    std::vector<ProjectSourceDiagnostic> lists[2];
    std::exception_ptr preparing[2];
    ParallelFor(prepareAlongside ? 4 : 2, *options_.MaxDegreeOfParallelism, [&](std::size_t k) {
      if (k < 2) {
        lists[k] = k == 0 ? ProjectModuleValidator::ValidateProjectModules(modules_, relations)
                          : ProjectModuleValidator::ValidateProjectModuleSources(modules_, relations);
        return;
      }
      try {
        if (k == 2)
          catalogParts_ = ProjectModuleCatalogs::PrepareModuleCatalogs(modules_, base_, exports_);
        else
          documents_ = ProjectCompileTimeImports::BuildCompileTimeImportedDocuments(modules_);
      } catch (...) {
        preparing[k - 2] = std::current_exception();
      }
    });
    for (const std::vector<ProjectSourceDiagnostic>& list : lists)
      projectDiagnostics_.insert(projectDiagnostics_.end(), list.begin(), list.end());
    if (projectDiagnostics_.empty())
      for (const std::exception_ptr& failure : preparing)
        if (failure) std::rethrow_exception(failure);
  }
}

// Project diagnostics stop the build before anything is compiled, written
// or deleted.
ClickHouseProjectCompilationResult ProjectBuild::StoppedResult() const {
  std::map<std::string, std::vector<VelkorDiagnostic>> lists;
  std::vector<std::string> order;
  const auto listOf = [&](const std::string& path) -> std::vector<VelkorDiagnostic>& {
    if (!lists.contains(path)) order.push_back(path);
    return lists[path];
  };
  for (const ParsedProjectModule& module : modules_) {
    std::vector<VelkorDiagnostic>& list = listOf(module.RelativeSourcePath);
    for (const VelkorDiagnostic& d : module.Diagnostics) list.push_back(d);
  }
  for (const CompileWorkItem& item : items_) listOf(item.RelativeSourcePath);
  for (const ProjectSourceDiagnostic& d : projectDiagnostics_) listOf(d.RelativeSourcePath).push_back(d.Diagnostic);
  std::vector<VelkorDiagnostic> all;
  std::vector<std::string> allPaths;
  DiagnosticsByPath byPath;
  for (const auto& [path, list] : lists) {
    all.insert(all.end(), list.begin(), list.end());
    allPaths.insert(allPaths.end(), list.size(), FullPath(inputRoot_, path));
    byPath.emplace(path, ImmutableList<VelkorDiagnostic>(list));
  }
  ClickHouseProjectCompilationResult early({}, std::move(all), settings_.OutputRoot);
  early.DiagnosticSourcePaths = std::move(allPaths);
  return WithSourceDiagnostics(std::move(early), byPath, settings_.InputRoot,
                               options_.BuildSourceModel
                                   ? ProjectExportInference::BuildRelationShapesByRelativeSourcePath(modules_, exports_)
                                   : ProjectRelationShapesByPath{});
}

void ProjectBuild::AnalyzeDependencies() {
  // Dependency analysis over the raw texts, each module's inferred export
  // shapes folded into its contracts. Only an incremental build reads it
  // (to decide what to compile and to keep it in the cache); a full build
  // compiles everything and keeps no cache, so it does without.
  if (options_.Incremental || memory_ != nullptr) {
    // Made side by side: the export shapes print every column's type.
    std::vector<VelkorProjectSourceSnapshot> snapshots(items_.size());
    ParallelFor(items_.size(), *options_.MaxDegreeOfParallelism, [&](std::size_t i) {
      const CompileWorkItem& item = items_[i];
      VelkorProjectSourceSnapshot& snapshot = snapshots[i];
      snapshot = VelkorProjectSourceSnapshot{ProjectNaming::ModuleName(item.RelativeSourcePath),
                                             item.RelativeSourcePath, item.SourceText, {}};
      if (const ProjectExportMapPtr* own = exports_.Find(snapshot.ModuleName); own && *own) {
        for (const auto& [name, table] : **own) {
          if (!table) continue;
          std::string shape = table->SchemaName() + "." + table->Name() + "(";
          for (const ClickHouseColumn& column : table->Columns())
            shape += column.Name() + ":" + column.Type().ToString() + ",";
          snapshot.ExportShapes[text::ToLowerInvariant(name)] = shape + ")";
        }
      }
    });
    analysis_ = VelkorProjectDependencyGraph::Analyze(std::move(snapshots), *options_.MaxDegreeOfParallelism,
                                                      memory_ != nullptr ? &memory_->Scans : nullptr);
  }
  for (const VelkorProjectModuleDependencyInfo& info : analysis_.Modules)
    dependencyByPath_.emplace(info.RelativeSourcePath, &info);
}

void ProjectBuild::PlanModulesToCompile() {
  // With a memory of the last build, a module is compiled again when the
  // incremental decision says so, or when the memory has nothing for it.
  if (memory_ != nullptr) {
    if (memory_->Facts.CompilerFingerprint == fingerprint_) {
      toCompile_ = ClickHouseProjectCompiler::ModulesToRecompile(
          items_, memory_->Facts, analysis_,
          [&](const CompileWorkItem& item) { return memory_->Compiles.contains(item.RelativeSourcePath); });
    } else {
      for (const CompileWorkItem& item : items_) toCompile_.insert(item.RelativeSourcePath);
    }
  } else {
    toCompile_ =
        ClickHouseProjectCompiler::DetermineModulesToCompile(items_, cache_, options_, fingerprint_, analysis_);
  }
}

void ProjectBuild::CompileModules() {
  slots_.assign(items_.size(), CompileWorkResult{});
  semantics_.assign(items_.size(), std::nullopt);
  compiledShapes_.assign(items_.size(), nullptr);
  remembered_.assign(items_.size(), 0);
  for (const ParsedProjectModule& module : modules_) moduleByPath_.emplace(module.RelativeSourcePath, &module);
  ParallelFor(items_.size(), *options_.MaxDegreeOfParallelism, [&](std::size_t i) {
    const CompileWorkItem& item = items_[i];
    if (memory_ != nullptr && !toCompile_.contains(item.RelativeSourcePath)) {
      const ProjectBuildMemory::Compile& kept = memory_->Compiles.at(item.RelativeSourcePath);
      slots_[i] = kept.Slot;
      remembered_[i] = 1;
      if (kept.Methods && kept.Columns) semantics_[i] = ExtensionSemantics{*kept.Methods, *kept.Columns};
      compiledShapes_[i] = kept.Shapes;
      return;
    }
    if (std::optional<ClickHouseCompiledProjectModule> cached =
            ClickHouseProjectCompiler::TryReadCachedModule(item, settings_.OutputRoot, cache_, options_, toCompile_)) {
      slots_[i] = CompileWorkResult::Cached(item, std::move(*cached));
      return;
    }
    const ParsedProjectModule& module = *moduleByPath_.at(item.RelativeSourcePath);
    const ClickHouseCatalogPtr catalog =
        ProjectModuleCatalogs::BuildModuleCatalog(module, modules_, catalogParts_, exports_);
    if (item.Kind == CompileWorkItemKind::Sql) {
      slots_[i] = ClickHouseProjectCompiler::CompileSqlWorkItem(item, settings_.Version, catalog);
      return;
    }
    const auto document = documents_.find(item.RelativeSourcePath);
    const VelkorDocumentPtr declared =
        document != documents_.end() && document->second ? document->second : module.Document;
    const VelkorDocumentPtr source =
        ProjectExportInference::ApplyPhysicalRelationNames(declared, module.ModuleName, exports_);
    const std::vector<VelkorDiagnostic> parseDiagnostics = module.Diagnostics.ToVector();
    ClickHouseCompilationResult compiled =
        ClickHouseCompiler().Compile(source, catalog, settings_.Version, true, &parseDiagnostics);
    if (options_.BuildSourceModel && declared && source && compiled.RelationShapes)
      compiledShapes_[i] = DeclaredRelationShapes(*declared, *source, *compiled.RelationShapes);
    semantics_[i] =
        ExtensionSemantics{std::move(compiled.ExtensionMethodSemantics), std::move(compiled.ExtensionColumnSemantics)};
    std::optional<ClickHouseCompiledProjectModule> output;
    if (compiled.Sql) output = ClickHouseCompiledProjectModule{item.SourcePath, item.OutputPath, *compiled.Sql};
    slots_[i] = CompileWorkResult::Compiled(item, std::move(output),
                                            ImmutableList<VelkorDiagnostic>(std::move(compiled.Diagnostics)));
  });
}

void ProjectBuild::RememberCompiles() {
  if (memory_ != nullptr) {
    // Every module's compile under this build's facts, for the next build.
    ProjectCompilationCache facts;
    facts.CompilerFingerprint = fingerprint_;
    std::map<std::string, ProjectBuildMemory::Compile> compiles;
    for (std::size_t i = 0; i < items_.size(); ++i) {
      const CompileWorkItem& item = items_[i];
      ProjectCompilationCacheEntry entry;
      entry.ModuleName = ProjectNaming::ModuleName(item.RelativeSourcePath);
      entry.CacheKey = item.CacheKey;
      entry.SourceHash = item.SourceHash;
      if (const auto info = dependencyByPath_.find(item.RelativeSourcePath); info != dependencyByPath_.end()) {
        entry.ModuleName = info->second->ModuleName;
        entry.Symbols = info->second->Symbols;
        entry.Dependencies = info->second->Dependencies;
      }
      facts.Entries.insert_or_assign(item.RelativeSourcePath, std::move(entry));
      ProjectBuildMemory::Compile kept{slots_[i], std::nullopt, std::nullopt, compiledShapes_[i]};
      if (semantics_[i]) {
        kept.Methods = semantics_[i]->Methods;
        kept.Columns = semantics_[i]->Columns;
      }
      compiles.insert_or_assign(item.RelativeSourcePath, std::move(kept));
    }
    memory_->Facts = std::move(facts);
    memory_->Compiles = std::move(compiles);
  }

}

void ProjectBuild::CollectExtensionSemantics() {
  // Extension semantic indexes: members a module declares itself, under
  // its full source path. A module reused from the cache is compiled again
  // for them only when it declares extensions at all. Without the source
  // model they are not made.
  for (std::size_t i = 0; i < (options_.BuildSourceModel ? items_.size() : 0); ++i) {
    const CompileWorkItem& item = items_[i];
    auto& methods = methodSemantics_[item.RelativeSourcePath];
    auto& columns = columnSemantics_[item.RelativeSourcePath];
    const ParsedProjectModule& module = *moduleByPath_.at(item.RelativeSourcePath);
    if (!semantics_[i] && item.Kind == CompileWorkItemKind::Velkor && module.Document &&
        std::any_of(module.Document->Statements().begin(), module.Document->Statements().end(),
                    [](const VelkorStatementPtr& s) { return s && s->Is<ExtensionDeclarationStatement>(); })) {
      const auto document = documents_.find(item.RelativeSourcePath);
      const std::vector<VelkorDiagnostic> parseDiagnostics = module.Diagnostics.ToVector();
      ClickHouseCompilationResult compiled = ClickHouseCompiler().Compile(
          ProjectExportInference::ApplyPhysicalRelationNames(
              document != documents_.end() && document->second ? document->second : module.Document, module.ModuleName,
              exports_),
          ProjectModuleCatalogs::BuildModuleCatalog(module, modules_, catalogParts_, exports_), settings_.Version, false,
          &parseDiagnostics);
      semantics_[i] = ExtensionSemantics{std::move(compiled.ExtensionMethodSemantics),
                                         std::move(compiled.ExtensionColumnSemantics)};
    }
    if (!semantics_[i]) continue;
    const std::string fullPath = FullPath(inputRoot_, item.RelativeSourcePath);
    for (ExtensionMethodRelationSemantics& method : semantics_[i]->Methods) {
      if (method.ModuleOrigin) continue;
      method.Id.SourcePath = fullPath;
      methods.push_back(std::move(method));
    }
    for (ExtensionColumnRelationSemantics& column : semantics_[i]->Columns) {
      if (column.ModuleOrigin) continue;
      column.Id.SourcePath = fullPath;
      columns.push_back(std::move(column));
    }
  }
  ResourceLimitOperation::Checkpoint();
}

void ProjectBuild::Finish() {
  FinishBuild(settings_, options_, cache_, cachePath_, fingerprint_, items_, slots_, sourcePaths_,
              [&](const std::string& path) -> std::optional<ModuleFacts> {
                const auto info = dependencyByPath_.find(path);
                if (info == dependencyByPath_.end()) return std::nullopt;
                return ModuleFacts{&info->second->ModuleName, &info->second->Symbols, &info->second->Dependencies};
              });
  if (options_.Incremental) WriteStamps();
  DropReusedTexts(slots_, options_);
}

ClickHouseProjectCompilationResult ProjectBuild::Result() {
  std::vector<VelkorDiagnostic> diagnostics;
  std::vector<std::string> diagnosticPaths;
  for (const CompileWorkResult& slot : slots_) {
    for (const VelkorDiagnostic& d : slot.Diagnostics) diagnostics.push_back(d);
    diagnosticPaths.insert(diagnosticPaths.end(), slot.Diagnostics.size(),
                           FullPath(inputRoot_, slot.RelativeSourcePath));
  }
  ClickHouseProjectCompilationResult compiled(TakeModules(slots_), std::move(diagnostics), settings_.OutputRoot);
  compiled.DiagnosticSourcePaths = std::move(diagnosticPaths);
  ClickHouseProjectCompilationResult result = WithSourceDiagnostics(
      std::move(compiled), DiagnosticsOf(slots_), settings_.InputRoot,
      options_.BuildSourceModel ? ProjectExportInference::BuildRelationShapesByRelativeSourcePath(
                                     modules_, exports_, *options_.MaxDegreeOfParallelism)
                               : ProjectRelationShapesByPath{});
  RecordWhatWasCompiled(result, slots_);
  if (memory_ != nullptr) {
    result.CompiledRelativeSourcePaths.clear();
    result.ReusedRelativeSourcePaths.clear();
    for (std::size_t i = 0; i < slots_.size(); ++i)
      (slots_[i].FromCache || remembered_[i] ? result.ReusedRelativeSourcePaths : result.CompiledRelativeSourcePaths)
          .push_back(slots_[i].RelativeSourcePath);
  }
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (compiledShapes_[i])
      result.CompiledRelationShapesBySourcePath[FullPath(inputRoot_, items_[i].RelativeSourcePath)] =
          std::move(compiledShapes_[i]);
  }
  for (const auto& [relative, list] : methodSemantics_)
    result.ExtensionMethodSemanticsBySourcePath[FullPath(inputRoot_, relative)] = list;
  for (const auto& [relative, list] : columnSemantics_)
    result.ExtensionColumnSemanticsBySourcePath[FullPath(inputRoot_, relative)] = list;
  result.ExtensionMethodSemanticsByRelativeSourcePath = std::move(methodSemantics_);
  result.ExtensionColumnSemanticsByRelativeSourcePath = std::move(columnSemantics_);
  return result;
}

void ProjectBuild::ReleaseInParallel() {
  // What the build leaves behind (every module's trees, text, scan and
  // exports, the project-wide tables) is freed side by side: freed on the
  // calling thread as the locals go, it was a serial tail of every build.
  // The build is done: a deadline or cancellation met here only leaves the
  // rest to the destructors.
  const std::size_t count = items_.size();
  const std::vector<ProjectExports::Entry>& exportEntries = exports_.Entries();
  // The scan's flat lists hold each module's symbols and edges one module
  // after another: each module's part is cleared with the module.
  std::vector<std::pair<std::size_t, std::size_t>> scanParts(analysis_.Modules.size() + 1, {0, 0});
  for (std::size_t i = 0; i < analysis_.Modules.size(); ++i)
    scanParts[i + 1] = {scanParts[i].first + analysis_.Modules[i].Symbols.size(),
                        scanParts[i].second + analysis_.Modules[i].Dependencies.size()};
  const bool scanPartsFit = scanParts.back().first == analysis_.Symbols.size() &&
                            scanParts.back().second == analysis_.Dependencies.size();
  try {
    // Each module's part at the module's own index, as the stages that
    // made it ran (so mostly on the thread that made it); the shared parts
    // after them.
    ParallelFor(count + 1 + exportEntries.size(), *options_.MaxDegreeOfParallelism, [&](std::size_t k) {
      const auto drop = [](auto& value) { [[maybe_unused]] const auto dropped = std::move(value); };
      if (k < count) {
        const std::size_t i = k;
        // A module's tree and the one its compile-time imports were applied
        // to share nodes: both go in the same index.
        if (const auto document = documents_.find(items_[i].RelativeSourcePath); document != documents_.end())
          drop(document->second);
        if (i < modules_.size()) drop(modules_[i].Document);
        if (i < analysis_.Modules.size()) {
          drop(analysis_.Modules[i]);
          if (scanPartsFit) {
            for (std::size_t s = scanParts[i].first; s < scanParts[i + 1].first; ++s) drop(analysis_.Symbols[s]);
            for (std::size_t d = scanParts[i].second; d < scanParts[i + 1].second; ++d) drop(analysis_.Dependencies[d]);
          }
        }
        drop(items_[i]);
        drop(slots_[i]);
        drop(semantics_[i]);
      } else if (k == count) {
        drop(catalogParts_);
        if (!scanPartsFit) {
          drop(analysis_.Symbols);
          drop(analysis_.Dependencies);
        }
      } else {
        drop(*exports_.FindMutable(exportEntries[k - count - 1].first));
      }
    });
  } catch (...) {
  }
}

}  // namespace velkor
