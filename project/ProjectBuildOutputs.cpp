// The stages of a project build that end it with what it leaves on disk:
// the attempts to take every module from the last build's outputs, and the
// writing of the outputs, the removal of stale ones, the cache and the stamp
// file.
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

#include "project/ClickHouseProjectCompiler.h"
#include "project/ProjectFiles.h"
#include "project/ProjectNaming.h"
#include "project/ProjectThreadPool.h"
#include "project/StableHash.h"
#include "support/PathContainmentPolicy.h"
#include "support/ResourceLimitOperation.h"
#include "syntax/Exceptions.h"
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

// Without ReadReusedOutputs every module taken from the cache comes back
// without its text, also one that had to be read to be checked, so that
// the result never depends on which outputs were stamped.
void DropReusedTexts(std::vector<CompileWorkResult>& slots, const ClickHouseProjectCompilationOptions& options) {
  if (options.ReadReusedOutputs) return;
  for (CompileWorkResult& slot : slots)
    if (slot.FromCache && slot.Module) std::string().swap(slot.Module->Sql);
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
    if (slot.Module) kept.insert(ProjectFiles::Normal(slot.Module->OutputPath));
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
  ProjectThreadPool::ParallelFor(compiled.size(), *options.MaxDegreeOfParallelism, [&](std::size_t k) {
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
  const std::string inputRoot = ProjectFiles::Normal(settings.InputRoot);
  const std::string outputRoot = ProjectFiles::Normal(settings.OutputRoot);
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
        ProjectFiles::Normal(entry.OutputPath.front() == '/' ? entry.OutputPath : ProjectFiles::Join(rootPath, entry.OutputPath));
    if (kept.contains(candidate) || sourcePaths.contains(candidate) || !PathContainmentPolicy::IsContained(outputRoot, candidate) ||
        (PathContainmentPolicy::IsContained(inputRoot, candidate) && !PathContainmentPolicy::IsContained(inputRoot, outputRoot)))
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
  ProjectThreadPool::ParallelFor(items.size(), *options.MaxDegreeOfParallelism, [&](std::size_t i) {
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
  ProjectThreadPool::ParallelFor(pending.size(), *options_.MaxDegreeOfParallelism, [&](std::size_t k) {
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

}  // namespace velkor
