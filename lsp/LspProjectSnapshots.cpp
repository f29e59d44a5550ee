/*
 * Builds the whole project in memory, with the editor's open texts in place of the files on disk,
 * and reduces the result to what one source needs: diagnostics, relation shapes, extension
 * semantics and outlines of imported modules. WithProjectDiagnostics runs the full path: BuildFor
 * finds the source and compiles, ViewOf picks that source's share, and WithView lays it over the
 * single-file result. Build and TryViewOf offer the same steps apart, so one build can serve
 * several views. The catalog cache and build memory are shared by successive builds. A project
 * failure caught on the way leaves the single-file result unchanged.
 */
#include "lsp/LspProjectSnapshots.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <thread>
#include <utility>

#include "clickhouse/schema/ClickHouseTypes.h"
#include "clickhouse/schema/ClickHouseVersion.h"
#include "compiler/render/RelationSemanticsRenderer.h"
#include "frontend/TreeSitterVelkorDocumentMapper.h"
#include "frontend/VelkorParser.h"
#include "lsp/LspDocuments.h"
#include "lsp/LspFailureAnswers.h"
#include "lsp/LspLanguageTables.h"
#include "lsp/LspPathPolicy.h"
#include "project/ClickHouseProjectCompilationOptions.h"
#include "project/ClickHouseProjectCompilationResult.h"
#include "project/ClickHouseProjectCompiler.h"
#include "project/ClickHouseWorkspaceCatalogCache.h"
#include "project/ProjectBuildMemory.h"
#include "project/ProjectFiles.h"
#include "support/PathContainmentPolicy.h"
#include "syntax/CommonRecords.h"
#include "syntax/ExtensionDeclarations.h"
#include "syntax/Exceptions.h"
#include "syntax/Statements.h"
#include "syntax/TableTypeExpressionRenderer.h"
#include "syntax/Text.h"

namespace velkor::lsp {

namespace fs = std::filesystem;

namespace {

// The project build's key for a source: absolute and lexically normal.
std::string FullPath(std::string_view path) {
  // A relative path is taken from the process's working directory, not the workspace root. Links
  // are not followed, so two link spellings of one file remain different keys.
  return fs::absolute(fs::path(path)).lexically_normal().generic_string();
}

// The entry of `path` in a map keyed by full source path: the exact key
// first, then the first key that names the same file once made full.
template <class Map>
const typename Map::mapped_type* FindBySourcePath(const Map& map, std::string_view path) {
  // The scan normalises each key until one matches, so it costs time in proportion to the map; it
  // runs only when the exact lookup misses. The pointer returned leads into the map and must not
  // outlive it.
  const std::string full = FullPath(path);
  if (const auto found = map.find(full); found != map.end()) return &found->second;
  for (const auto& [key, value] : map) {
    if (FullPath(key) == full) return &value;
  }
  return nullptr;
}

// Failures that leave the single-file view (or skip one import): input and
// output, access, JSON, and invalid operations, which take in containment
// and resource limits.
template <class Work>
bool TryProjectWork(Work work) {
  // Returns true when the work ran to its end or returned early, false when a failure was
  // answered. What the work wrote before failing is not undone, so callers assign or append their
  // result as the last step.
  return AnswerWorkspaceFailures(
      [&] {
        work();
        return true;
      },
      [](const std::string&) { return false; });
}

// An entry without columns counts as no entry, even under the exact name; the scan then takes the
// first non-empty shape whose name matches. Callers can therefore rely on a non-null result having
// at least one column.
const ImmutableList<ClickHouseColumn>* ShapeEntry(const LspRelationShapeMap& shapes, std::string_view name) {
  if (const auto* exact = shapes.Find(name); exact != nullptr && !exact->empty()) return exact;
  for (const auto& [key, columns] : shapes) {
    if (!columns.empty() && NamesMatch(key, name)) return &columns;
  }
  return nullptr;
}

// Gives, for example, "[id: UInt64, name: String]". The separator depends on a flag instead of the
// index, so a null column at the front leaves no stray comma.
std::string DeclaredColumnsDetail(const TableDeclarationStatement& table) {
  if (table.Columns().empty()) return "relation";
  std::string detail = "[";
  bool first = true;
  for (const auto& column : table.Columns()) {
    if (!column) continue;
    if (!first) detail += ", ";
    first = false;
    detail += column->Name() + ": " + column->TypeName();
  }
  return detail + "]";
}

}  // namespace

LspModuleParses::LspModuleParses() = default;
LspModuleParses::~LspModuleParses() = default;

// Keeps one parse per path and reuses it while the text is identical, so an unchanged import is
// not parsed again on each view. A changed text replaces the entry, so old versions do not pile
// up. Entries are never removed here, even when a path is no longer imported.
VelkorDocumentPtr LspModuleParses::Parse(const std::string& path, std::string text) {
  if (const auto found = entries_.find(path); found != entries_.end() && found->second.Text == text)
    return found->second.Document;
  VelkorDocumentPtr document = VelkorParser().Parse(text).Document();
  // The text may be moved only now: the comparison and the parser above both still needed it.
  entries_.insert_or_assign(path, Entry{std::move(text), document});
  return document;
}

// The catalog and the memory are created once and kept for the life of this object, which is what
// lets one build profit from the last. The target is given as a major version alone, with 0 as the
// minor one, here and in Compile.
LspProjectSnapshots::LspProjectSnapshots(std::string_view workspaceRoot, std::int32_t targetMajorVersion)
    : workspaceRoot_(workspaceRoot),
      targetMajorVersion_(targetMajorVersion),
      catalog_(std::make_shared<ClickHouseWorkspaceCatalogCache>(workspaceRoot,
                                                                 ClickHouseVersion(targetMajorVersion, 0))),
      memory_(std::make_shared<ProjectBuildMemory>()) {}

LspProjectSnapshots::~LspProjectSnapshots() = default;

std::shared_ptr<const ClickHouseWorkspaceCatalogSnapshot> LspProjectSnapshots::CatalogSnapshot() {
  return catalog_->Get();
}

// Prefers the cache that the open documents already hold. Without documents, or when they hold
// none, the caller gets a fresh cache that is not stored here, so a second call makes another one.
std::shared_ptr<ClickHouseWorkspaceCatalogCache> LspProjectSnapshots::SharedCatalogCache(
    const LspDocuments* documents, std::string_view workspaceRoot, ClickHouseVersion defaultVersion) {
  if (documents != nullptr) {
    if (std::shared_ptr<ClickHouseWorkspaceCatalogCache> shared = documents->WorkspaceCatalogCache()) return shared;
  }
  return std::make_shared<ClickHouseWorkspaceCatalogCache>(workspaceRoot, defaultVersion);
}

// Three gates in turn: the URI must lead into the workspace and have a source extension, the file
// must exist, and it must lie inside the input folder. The path returned is the one resolved
// against the input folder, and it serves as the key for overrides and for lookups in the build
// result.
std::optional<std::string> LspProjectSnapshots::ProjectSourcePath(std::string_view uri,
                                                                   const std::string& inputFolder) const {
  const auto [inWorkspace, path] = LspPathPolicy::TryResolveDocumentUri(workspaceRoot_, std::string(uri));
  if (!inWorkspace || !IsProjectSourceFilePath(path)) return std::nullopt;
  // A file never saved has no place in the project yet.
  const auto [exists, existing] = LspPathPolicy::TryResolveExistingFile(workspaceRoot_, path);
  if (!exists) return std::nullopt;
  const auto [inProject, source] = LspPathPolicy::TryResolveExistingFile(inputFolder, existing);
  if (!inProject) return std::nullopt;
  return source;
}

// A document that is not a saved project source answers false, since there is no project file to
// compare it with. A file that is one but cannot be read answers true, because `same` is set only
// after a successful read.
bool LspProjectSnapshots::DiffersFromDisk(std::string_view uri, std::string_view text) {
  const std::optional<std::string> inputFolder = InputFolder();
  if (!inputFolder) return false;
  const std::optional<std::string> source = ProjectSourcePath(uri, *inputFolder);
  if (!source) return false;
  bool same = false;
  TryProjectWork([&] {
    const std::string path =
        PathContainmentPolicy::Resolve(*inputFolder, *source, PathContainmentTarget::ExistingFile).LexicalPath();
    same = ProjectFiles::ReadUtf8Text(path) == text;
  });
  return !same;
}

// A catalog failure becomes nullopt, which callers treat as having no project: no build is made
// and DiffersFromDisk answers false.
std::optional<std::string> LspProjectSnapshots::InputFolder() {
  std::shared_ptr<const ClickHouseWorkspaceCatalogSnapshot> catalog;
  if (!TryProjectWork([&] { catalog = CatalogSnapshot(); })) return std::nullopt;
  return catalog->Settings.InputRoot;
}

// emplace leaves an existing key alone. BuildFor depends on this: it enters the requested document
// first, so an older text of the same file among the others cannot replace it. Documents outside
// the project are passed over.
void LspProjectSnapshots::AddOpenSources(const std::vector<LspOpenText>& open, const std::string& inputFolder,
                                         std::map<std::string, std::string>& overrides) const {
  for (const LspOpenText& document : open) {
    if (const std::optional<std::string> path = ProjectSourcePath(document.Uri, inputFolder))
      overrides.emplace(*path, std::string(document.Text));
  }
}

// Returns null when the build fails with one of the workspace failures. Errors in the sources are
// a different matter: they come back as diagnostics within the result.
std::shared_ptr<const LspProjectBuild> LspProjectSnapshots::Compile(const std::string& inputFolder,
                                                                    std::map<std::string, std::string> overrides) {
  std::shared_ptr<const LspProjectBuild> build;
  TryProjectWork([&] {
    ClickHouseProjectCompilationOptions options;
    // hardware_concurrency may return 0 when the count is unknown; the lower bound of 1 keeps the
    // compiler from being given no workers.
    options.MaxDegreeOfParallelism = static_cast<std::int32_t>(std::max(1u, std::thread::hardware_concurrency()));
    options.Incremental = false;
    options.Force = false;
    // Outputs are neither written nor deleted, because this build runs while the user is typing
    // and must leave the project's files as they are.
    options.DeleteStaleOutputs = false;
    options.EmitOutputs = false;
    // Copied, not moved, because the same texts are moved into the build record below. ViewOf
    // later reads them from there, so that imports are outlined from the text that was compiled
    // and not from a newer one.
    options.SourceOverridesByPath = overrides;
    options.Memory = memory_;
    auto result = std::make_shared<const ClickHouseProjectCompilationResult>(ClickHouseProjectCompiler().CompileDirectory(
        workspaceRoot_, std::string("clickhouse"), ClickHouseVersion(targetMajorVersion_, 0), std::nullopt, options,
        std::nullopt));
    build = std::make_shared<const LspProjectBuild>(LspProjectBuild{std::move(result), inputFolder, std::move(overrides)});
  });
  return build;
}

// Null means that the document has no place in a project or that the build failed. `path` is
// written just before compiling, so callers must use it only when a build is returned.
std::shared_ptr<const LspProjectBuild> LspProjectSnapshots::BuildFor(const std::string& uri, const std::string& text,
                                                                     const std::vector<LspOpenText>& others,
                                                                     std::string& path) {
  // The workspace and extension checks come before the catalog is asked for, so a document of
  // another kind costs no catalog access.
  const auto [inWorkspace, documentPath] = LspPathPolicy::TryResolveDocumentUri(workspaceRoot_, uri);
  if (!inWorkspace || !IsProjectSourceFilePath(documentPath)) return nullptr;
  const std::optional<std::string> inputFolder = InputFolder();
  if (!inputFolder) return nullptr;
  const std::optional<std::string> source = ProjectSourcePath(uri, *inputFolder);
  if (!source) return nullptr;
  // Every open source of the project is compiled from its editor text, so
  // that no diagnostic describes a module text the editor no longer holds.
  std::map<std::string, std::string> overrides{{*source, text}};
  AddOpenSources(others, *inputFolder, overrides);
  path = *source;
  return Compile(*inputFolder, std::move(overrides));
}

// Gives nullopt instead of a half-filled view when picking the data fails, so a caller never
// merges an incomplete one.
std::optional<LspProjectView> LspProjectSnapshots::TryViewOf(const LspProjectBuild& build, const std::string& path,
                                                             const VelkorDocument* document, LspModuleParses* parses) {
  std::optional<LspProjectView> view;
  TryProjectWork([&] { view = ViewOf(build, path, document, parses); });
  return view;
}

LspCompilationResult LspProjectSnapshots::WithProjectDiagnostics(const std::string& uri, const std::string& text,
                                                                 LspCompilationResult result,
                                                                 const std::vector<LspOpenText>& others) {
  std::string source;
  const std::shared_ptr<const LspProjectBuild> build = BuildFor(uri, text, others, source);
  if (!build) return result;
  // The view borrows the document through a plain pointer, so it must be finished before `result`
  // is moved into WithView on the last line.
  std::optional<LspProjectView> view = TryViewOf(*build, source, result.Document.get(), &parses_);
  if (!view) return result;
  return WithView(std::move(result), std::move(*view));
}

// Compiles the project without a particular document in focus. Open sources still replace their
// files on disk; when none is open, the overrides are empty and the build reads the files alone.
std::shared_ptr<const LspProjectBuild> LspProjectSnapshots::Build(const std::vector<LspOpenText>& open) {
  const std::optional<std::string> inputFolder = InputFolder();
  if (!inputFolder) return nullptr;
  std::map<std::string, std::string> overrides;
  AddOpenSources(open, *inputFolder, overrides);
  return Compile(*inputFolder, std::move(overrides));
}

// The parts of the view are picked by the source's path, so `path` should be the one
// ProjectSourcePath gave for this build. Without a document there are no import statements to
// follow, and the imported modules stay empty.
LspProjectView LspProjectSnapshots::ViewOf(const LspProjectBuild& build, const std::string& path,
                                           const VelkorDocument* document, LspModuleParses* parses) {
  const ClickHouseProjectCompilationResult& project = *build.Result;
  LspProjectView view;
  view.Diagnostics = DiagnosticsForProjectSource(project, path);
  view.RelationShapes = RelationShapesForProjectSource(project, path);
  view.ExtensionMethodSemantics = MethodSemanticsForProjectSource(project, path);
  view.ExtensionColumnSemantics = ColumnSemanticsForProjectSource(project, path);
  if (document != nullptr)
    view.ImportedModules = ImportedModuleOutlines(*document, build.InputFolder, project, build.Overrides, parses);
  return view;
}

// The parts are merged by different rules. Diagnostics and imported modules come from the project
// view alone, replacing the single-file ones even when the view's list is empty. Shapes are
// combined by name, and each kind of extension semantics keeps the single-file list only when the
// project has none. The document and the fingerprint stay those of the single file.
LspCompilationResult LspProjectSnapshots::WithView(LspCompilationResult result, LspProjectView view) {
  LspCompilationResult merged;
  merged.Document = std::move(result.Document);
  merged.SemanticFingerprint = std::move(result.SemanticFingerprint);
  merged.Diagnostics = std::move(view.Diagnostics);
  merged.RelationShapes = MergeRelationShapes(result.RelationShapes, view.RelationShapes);
  merged.ExtensionMethodSemantics = view.ExtensionMethodSemantics.empty() ? std::move(result.ExtensionMethodSemantics)
                                                                          : std::move(view.ExtensionMethodSemantics);
  merged.ExtensionColumnSemantics = view.ExtensionColumnSemantics.empty() ? std::move(result.ExtensionColumnSemantics)
                                                                          : std::move(view.ExtensionColumnSemantics);
  merged.ImportedModules = std::move(view.ImportedModules);
  return merged;
}

// Looks at the last extension without regard to case: "Report.SQL" counts, while "a.velkor.bak"
// does not.
bool LspProjectSnapshots::IsProjectSourceFilePath(std::string_view path) {
  const std::string extension = fs::path(path).extension().string();
  return text::EqualsIgnoreCase(extension, ".velkor") || text::EqualsIgnoreCase(extension, ".sql");
}

std::vector<VelkorDiagnostic> LspProjectSnapshots::DiagnosticsForProjectSource(
    const ClickHouseProjectCompilationResult& project, std::string_view path) {
  std::vector<VelkorDiagnostic> diagnostics;
  if (const auto* own = FindBySourcePath(project.DiagnosticsBySourcePath, path))
    diagnostics.assign(own->begin(), own->end());
  // A build diagnostic without a position (a missing module, a cycle, a
  // catalog failure) belongs to every source, so every open one shows it.
  std::set<std::string> keys;
  for (const VelkorDiagnostic& diagnostic : diagnostics)
    keys.insert(TreeSitterVelkorDocumentMapper::DiagnosticKey(diagnostic));
  for (const VelkorDiagnostic& diagnostic : project.Diagnostics) {
    // A start line above 0 means the diagnostic has a position in some source; such diagnostics
    // are taken only from the by-path entry above, so that another file's errors do not appear
    // here.
    if (diagnostic.Span().Start.Line > 0) continue;
    // A diagnostic without a position may already be in this source's own list; the key comparison
    // keeps it from being shown twice.
    if (keys.count(TreeSitterVelkorDocumentMapper::DiagnosticKey(diagnostic)) != 0) continue;
    diagnostics.push_back(diagnostic);
  }
  return diagnostics;
}

LspRelationShapeMapPtr LspProjectSnapshots::RelationShapesForProjectSource(
    const ClickHouseProjectCompilationResult& project, std::string_view path) {
  LspRelationShapeMapPtr inferred;
  if (project.RelationShapesBySourcePath) {
    const auto* shapes = FindBySourcePath(*project.RelationShapesBySourcePath, path);
    if (shapes != nullptr && *shapes) inferred = *shapes;
  }
  if (!inferred) inferred = std::make_shared<const LspRelationShapeMap>();
  // The export inference follows only the steps other modules need to be
  // compiled against (a group leaves its input's columns, a join appends
  // the joined ones); the module's own compile knows the relation's type.
  const auto* compiled = FindBySourcePath(project.CompiledRelationShapesBySourcePath, path);
  // With nothing compiled to add, the inferred map is handed out as it is, without a copy. It may
  // be the project's own shared map, which is why the path below changes a copy.
  if (compiled == nullptr || !*compiled || (*compiled)->Empty()) return inferred;
  auto shapes = std::make_shared<LspRelationShapeMap>(*inferred);
  for (const auto& [name, columns] : **compiled) {
    // An empty compiled shape does not hide an inferred one. If inference gives "orders" 5 columns
    // and "users" 2, and the compile gives "orders" 3 and "users" none, the result has 3 and 2.
    if (!columns.empty()) shapes->Set(name, columns);
  }
  return shapes;
}

// A source without an entry gives an empty list, which WithView takes as the sign to keep the
// single-file semantics; the column version below works the same way.
std::vector<ExtensionMethodRelationSemantics> LspProjectSnapshots::MethodSemanticsForProjectSource(
    const ClickHouseProjectCompilationResult& project, std::string_view path) {
  const auto* methods = FindBySourcePath(project.ExtensionMethodSemanticsBySourcePath, path);
  return methods != nullptr ? *methods : std::vector<ExtensionMethodRelationSemantics>{};
}

std::vector<ExtensionColumnRelationSemantics> LspProjectSnapshots::ColumnSemanticsForProjectSource(
    const ClickHouseProjectCompilationResult& project, std::string_view path) {
  const auto* columns = FindBySourcePath(project.ExtensionColumnSemanticsBySourcePath, path);
  return columns != nullptr ? *columns : std::vector<ExtensionColumnRelationSemantics>{};
}

// Outlines follow the order of the import statements. An import that cannot be found, cannot be
// read or offers no matching symbol gets no outline and no error here.
std::vector<LspImportedModuleOutline> LspProjectSnapshots::ImportedModuleOutlines(
    const VelkorDocument& document, const std::string& inputFolder, const ClickHouseProjectCompilationResult& project,
    const std::map<std::string, std::string>& texts, LspModuleParses* parses) {
  std::vector<LspImportedModuleOutline> outlines;
  const VelkorParser parser;
  for (const auto& statement : document.Statements()) {
    const auto* import = statement ? statement->As<ImportStatement>() : nullptr;
    if (import == nullptr || text::IsNullOrWhiteSpace(import->ModuleName())) continue;
    std::string relative = import->ModuleName();
    // Dots in a module name separate folders: "sales.orders" is looked up as "sales/orders.velkor"
    // and then as "sales/orders.sql" below the input folder.
    std::replace(relative.begin(), relative.end(), '.', '/');
    std::optional<std::string> modulePath;
    bool sqlModule = false;
    // The order decides which file wins when both exist: the search stops at the first hit, so
    // ".velkor" hides ".sql".
    for (const char* extension : {".velkor", ".sql"}) {
      const auto [exists, resolved] =
          LspPathPolicy::TryResolveExistingFile(inputFolder, ProjectFiles::Join(inputFolder, relative + extension));
      if (exists) {
        modulePath = resolved;
        sqlModule = std::string_view(extension) == ".sql";
        break;
      }
    }
    if (!modulePath) continue;
    // Each import has its own guard, so one unreadable module loses its own outline and the loop
    // goes on with the next. A `return` inside leaves this lambda, not the method.
    TryProjectWork([&] {
      const std::string path =
          PathContainmentPolicy::Resolve(inputFolder, *modulePath, PathContainmentTarget::ExistingFile).LexicalPath();
      const LspRelationShapeMapPtr shapes = RelationShapesForProjectSource(project, *modulePath);
      std::vector<LspImportedSymbolOutline> symbols;
      // A ".sql" module exports what the build found its SQL to create; it
      // has no declarations of the language to read.
      if (sqlModule) symbols = SelectImportedSymbols(SqlModuleSymbols(*shapes, import->Span()), *import);
      // Reached by every ".velkor" module, and also by an SQL module for which the build found no
      // symbol that the import asks for.
      if (symbols.empty()) {
        // The text the build compiled: the editor's when the module is open.
        const auto open = texts.find(*modulePath);
        // The texts are keyed by the path ProjectSourcePath gave; the path as first found is tried
        // before the one resolved again. Reading the disk is the last resort, for a module that is
        // not open.
        const auto openByPath = open != texts.end() ? open : texts.find(path);
        std::string text = openByPath != texts.end() ? openByPath->second : ProjectFiles::ReadUtf8Text(path);
        // With a parse cache the text is moved into it; without one the module is parsed afresh
        // for this view.
        const VelkorDocumentPtr parsed =
            parses != nullptr ? parses->Parse(path, std::move(text)) : parser.Parse(text).Document();
        if (!parsed) return;
        symbols = ImportedModuleSymbols(*parsed, *import, *shapes,
                                        MethodSemanticsForProjectSource(project, *modulePath),
                                        ColumnSemanticsForProjectSource(project, *modulePath));
      }
      if (symbols.empty()) return;
      outlines.push_back(LspImportedModuleOutline{import->ModuleName(), import->Span(), std::move(symbols)});
    });
  }
  return outlines;
}

// Collects everything the module exports first and narrows it to the import's bindings afterwards,
// so names and renames are handled in one place for SQL modules as well.
std::vector<LspImportedSymbolOutline> LspProjectSnapshots::ImportedModuleSymbols(
    const VelkorDocument& module, const ImportStatement& import, const LspRelationShapeMap& shapes,
    const std::vector<ExtensionMethodRelationSemantics>& methods,
    const std::vector<ExtensionColumnRelationSemantics>& columns) {
  return SelectImportedSymbols(ExportedModuleSymbols(module, shapes, methods, columns, import.Span()), import);
}

// An import without bindings brings in the whole module. Otherwise the result follows the order of
// the bindings, and a binding that matches nothing adds nothing. If several symbols match one
// binding, all of them are kept.
std::vector<LspImportedSymbolOutline> LspProjectSnapshots::SelectImportedSymbols(
    std::vector<LspImportedSymbolOutline> all, const ImportStatement& import) {
  if (import.Bindings().empty()) return all;
  std::vector<LspImportedSymbolOutline> selected;
  for (const auto& binding : import.Bindings()) {
    if (!binding) continue;
    for (const LspImportedSymbolOutline& symbol : all) {
      if (!NamesMatch(symbol.Name, binding->ExportedName())) continue;
      // A copy, because another binding may import the same symbol under a second name. Exported
      // "Orders" bound to the local name "o" is listed as "o", with the span of its binding
      // instead of the whole import.
      LspImportedSymbolOutline renamed = symbol;
      renamed.Name = binding->LocalName();
      renamed.Span = binding->Span();
      selected.push_back(std::move(renamed));
    }
  }
  return selected;
}

// Each named relation is presented as a view, since the shapes carry only names and columns and do
// not tell tables from views. The span is that of the import statement, because the symbols are
// shown in the importing document.
std::vector<LspImportedSymbolOutline> LspProjectSnapshots::SqlModuleSymbols(const LspRelationShapeMap& shapes,
                                                                            const SourceSpan& span) {
  std::vector<LspImportedSymbolOutline> symbols;
  for (const auto& [name, columns] : shapes) {
    if (name.empty()) continue;
    symbols.push_back(
        {name, VelkorSyntaxKind::View, RelationShapeDetail(shapes, name), span, RelationShapeColumns(shapes, name)});
  }
  return symbols;
}

// Handles type aliases, views, tables and extension members; other statements export nothing here.
// Each symbol gets the span passed in, a place in the importing document, as offsets of the
// module's own text would mean nothing there.
std::vector<LspImportedSymbolOutline> LspProjectSnapshots::ExportedModuleSymbols(
    const VelkorDocument& module, const LspRelationShapeMap& shapes,
    const std::vector<ExtensionMethodRelationSemantics>& methods,
    const std::vector<ExtensionColumnRelationSemantics>& columns, const SourceSpan& span) {
  std::vector<LspImportedSymbolOutline> symbols;
  for (const auto& statement : module.Statements()) {
    if (!statement) continue;
    if (const auto* alias = statement->As<TypeAliasStatement>()) {
      symbols.push_back({alias->Name(), VelkorSyntaxKind::Type,
                         "=> " + TableTypeExpressionRenderer::Render(alias->Definition()), span, std::nullopt});
    } else if (const auto* view = statement->As<ViewStatement>()) {
      symbols.push_back({view->Name(), VelkorSyntaxKind::View, RelationShapeDetail(shapes, view->Name()), span,
                         RelationShapeColumns(shapes, view->Name())});
    } else if (const auto* table = statement->As<TableDeclarationStatement>()) {
      std::optional<std::string> detail = RelationShapeDetail(shapes, table->Name());
      // The build's shape has priority, as a column count; the declared columns are spelled out
      // only when the build knows none for this table.
      if (!detail) detail = DeclaredColumnsDetail(*table);
      std::vector<ClickHouseColumn> shapeColumns = RelationShapeColumns(shapes, table->Name());
      // The same fallback for the columns themselves: the declared type names are parsed, so a
      // table has usable columns even when the build gave it no shape.
      if (shapeColumns.empty()) {
        for (const auto& column : table->Columns()) {
          if (column) shapeColumns.emplace_back(column->Name(), ClickHouseTypes::Parse(column->TypeName()));
        }
      }
      symbols.push_back({table->Name(), VelkorSyntaxKind::Table, std::move(detail), span, std::move(shapeColumns)});
    } else if (const auto* extension = statement->As<ExtensionDeclarationStatement>()) {
      for (const auto& member : extension->Members()) {
        if (!member) continue;
        // Semantics are tied to a declaration by its start offset and its name together, so two
        // members with the same name are told apart. The offsets agree only if the module is
        // parsed from the same text the build compiled, which is why the caller prefers the
        // build's overrides.
        const std::int64_t start = member->Span().Start.Offset;
        if (const auto* column = member->As<ExtensionColumnDeclaration>()) {
          std::optional<std::string> detail;
          for (const ExtensionColumnRelationSemantics& semantics : columns) {
            if (semantics.Id.DeclarationStartOffset == start && NamesMatch(semantics.Id.Name, column->Name())) {
              detail = RelationSemanticsRenderer::ColumnDetail(semantics);
              break;
            }
          }
          // The symbol is listed even when no semantics matched; it then simply has no detail.
          symbols.push_back({column->Name(), VelkorSyntaxKind::ExtensionColumn, std::move(detail), span, std::nullopt});
          continue;
        }
        const auto* method = member->As<ExtensionMethodDeclaration>();
        const std::string name = method != nullptr ? method->Name() : std::string();
        std::optional<std::string> detail;
        if (method != nullptr) {
          // Same pairing as for columns: the first entry with this offset and name supplies the
          // detail, and without one the method is still listed.
          for (const ExtensionMethodRelationSemantics& semantics : methods) {
            if (semantics.Id.DeclarationStartOffset == start && NamesMatch(semantics.Id.Name, name)) {
              detail = RelationSemanticsRenderer::MethodDetail(semantics);
              break;
            }
          }
        }
        symbols.push_back({name, VelkorSyntaxKind::ExtensionMethod, std::move(detail), span, std::nullopt});
      }
    }
  }
  return symbols;
}

// Writes "1 column" or "3 columns". A relation without a known shape gives nullopt instead of "0
// columns", which is what lets a table fall back to its declaration.
std::optional<std::string> LspProjectSnapshots::RelationShapeDetail(const LspRelationShapeMap& shapes,
                                                                    std::string_view name) {
  const auto* columns = ShapeEntry(shapes, name);
  if (columns == nullptr) return std::nullopt;
  return std::to_string(columns->size()) + (columns->size() == 1 ? " column" : " columns");
}

// Returns a copy, so the symbols can outlive the build's shape map. An unknown relation gives an
// empty list, never an error.
std::vector<ClickHouseColumn> LspProjectSnapshots::RelationShapeColumns(const LspRelationShapeMap& shapes,
                                                                        std::string_view name) {
  const auto* columns = ShapeEntry(shapes, name);
  if (columns == nullptr) return {};
  return std::vector<ClickHouseColumn>(columns->begin(), columns->end());
}

// Combines both maps in a new one, as the inputs are shared and must stay unchanged. An absent or
// empty project map returns `own` itself, which may be null.
LspRelationShapeMapPtr LspProjectSnapshots::MergeRelationShapes(const LspRelationShapeMapPtr& own,
                                                                const LspRelationShapeMapPtr& project) {
  if (!project || project->Empty()) return own;
  auto merged = std::make_shared<LspRelationShapeMap>();
  if (own) {
    for (const auto& [name, columns] : *own) merged->Set(name, columns);
  }
  // Written after the single-file shapes so that the project's shape takes precedence for a name
  // in both; names known only to the single file are kept.
  for (const auto& [name, columns] : *project) merged->Set(name, columns);
  return merged;
}

}  // namespace velkor::lsp
