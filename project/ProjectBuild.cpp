#include "project/ProjectBuild.h"

#include <algorithm>
#include <exception>
#include <filesystem>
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

}  // namespace

std::string ProjectBuild::FullPath(const std::string& inputRoot, const std::string& relative) {
  return ProjectFiles::Normal(ProjectFiles::Join(inputRoot, relative));
}

ClickHouseProjectCompilationResult ProjectBuild::WithSourceDiagnostics(ClickHouseProjectCompilationResult result,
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

std::vector<ClickHouseCompiledProjectModule> ProjectBuild::TakeModules(std::vector<CompileWorkResult>& slots) {
  std::vector<ClickHouseCompiledProjectModule> modules;
  for (CompileWorkResult& slot : slots)
    if (slot.Module) modules.push_back(std::move(*slot.Module));
  std::stable_sort(modules.begin(), modules.end(), [](const auto& a, const auto& b) { return a.SourcePath < b.SourcePath; });
  return modules;
}

ProjectBuild::DiagnosticsByPath ProjectBuild::DiagnosticsOf(const std::vector<CompileWorkResult>& slots) {
  DiagnosticsByPath byPath;
  for (const CompileWorkResult& slot : slots) byPath.emplace(slot.RelativeSourcePath, slot.Diagnostics);
  return byPath;
}

void ProjectBuild::RecordWhatWasCompiled(ClickHouseProjectCompilationResult& result,
                                         const std::vector<CompileWorkResult>& slots) {
  for (const CompileWorkResult& slot : slots)
    (slot.FromCache ? result.ReusedRelativeSourcePaths : result.CompiledRelativeSourcePaths)
        .push_back(slot.RelativeSourcePath);
}

ProjectBuild::ProjectBuild(std::string_view root, const std::optional<std::string>& defaultDialect,
                           const std::optional<ClickHouseVersion>& defaultVersion,
                           const std::optional<std::string>& schemaCachePath,
                           const ClickHouseProjectCompilationOptions& requested,
                           const std::optional<std::string>& projectFileOverride)
    : settings_(ClickHouseProjectSettingsResolver::ResolveSettings(root, defaultDialect, defaultVersion,
                                                                   schemaCachePath, projectFileOverride)),
      inputRoot_(ProjectFiles::Normal(settings_.InputRoot)),
      outputRoot_(ProjectFiles::Normal(settings_.OutputRoot)) {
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
  if (PathContainmentPolicy::IsContained(inputRoot_, outputRoot_))
    sources_.erase(std::remove_if(sources_.begin(), sources_.end(),
                                  [&](const std::string& source) { return PathContainmentPolicy::IsContained(outputRoot_, source); }),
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
  ProjectThreadPool::ParallelFor(sources_.size(), *options_.MaxDegreeOfParallelism, [&](std::size_t i) {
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
  for (const CompileWorkItem& item : items_) sourcePaths_.insert(ProjectFiles::Normal(item.SourcePath));
  for (const CompileWorkItem& item : items_)
    if (sourcePaths_.contains(ProjectFiles::Normal(item.OutputPath)))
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
    ProjectThreadPool::ParallelFor(prepareAlongside ? 4 : 2, *options_.MaxDegreeOfParallelism, [&](std::size_t k) {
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
    ProjectThreadPool::ParallelFor(items_.size(), *options_.MaxDegreeOfParallelism, [&](std::size_t i) {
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
  ProjectThreadPool::ParallelFor(items_.size(), *options_.MaxDegreeOfParallelism, [&](std::size_t i) {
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
    ProjectThreadPool::ParallelFor(count + 1 + exportEntries.size(), *options_.MaxDegreeOfParallelism, [&](std::size_t k) {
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
