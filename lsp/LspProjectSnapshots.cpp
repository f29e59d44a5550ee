#include "lsp/LspProjectSnapshots.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <thread>
#include <utility>

#include "clickhouse/schema/ClickHouseTypes.h"
#include "clickhouse/schema/ClickHouseVersion.h"
#include "compiler/RelationSemanticsRenderer.h"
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
  return fs::absolute(fs::path(path)).lexically_normal().generic_string();
}

// The entry of `path` in a map keyed by full source path: the exact key
// first, then the first key that names the same file once made full.
template <class Map>
const typename Map::mapped_type* FindBySourcePath(const Map& map, std::string_view path) {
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
  return AnswerWorkspaceFailures(
      [&] {
        work();
        return true;
      },
      [](const std::string&) { return false; });
}

const ImmutableList<ClickHouseColumn>* ShapeEntry(const LspRelationShapeMap& shapes, std::string_view name) {
  if (const auto* exact = shapes.Find(name); exact != nullptr && !exact->empty()) return exact;
  for (const auto& [key, columns] : shapes) {
    if (!columns.empty() && NamesMatch(key, name)) return &columns;
  }
  return nullptr;
}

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

LspProjectSnapshots::LspProjectSnapshots(std::string_view workspaceRoot, std::int32_t targetMajorVersion)
    : workspaceRoot_(workspaceRoot),
      targetMajorVersion_(targetMajorVersion),
      catalog_(std::make_shared<ClickHouseWorkspaceCatalogCache>(workspaceRoot,
                                                                 ClickHouseVersion(targetMajorVersion, 0))) {}

LspProjectSnapshots::~LspProjectSnapshots() = default;

std::shared_ptr<const ClickHouseWorkspaceCatalogSnapshot> LspProjectSnapshots::CatalogSnapshot() {
  return catalog_->Get();
}

std::shared_ptr<ClickHouseWorkspaceCatalogCache> LspProjectSnapshots::SharedCatalogCache(
    const LspDocuments* documents, std::string_view workspaceRoot, ClickHouseVersion defaultVersion) {
  if (documents != nullptr) {
    if (std::shared_ptr<ClickHouseWorkspaceCatalogCache> shared = documents->WorkspaceCatalogCache()) return shared;
  }
  return std::make_shared<ClickHouseWorkspaceCatalogCache>(workspaceRoot, defaultVersion);
}

LspCompilationResult LspProjectSnapshots::WithProjectDiagnostics(const std::string& uri, const std::string& text,
                                                                 LspCompilationResult result) {
  const auto [inWorkspace, path] = LspPathPolicy::TryResolveDocumentUri(workspaceRoot_, uri);
  if (!inWorkspace || !IsProjectSourceFilePath(path)) return result;
  // A file never saved has no place in the project yet.
  const auto [exists, existing] = LspPathPolicy::TryResolveExistingFile(workspaceRoot_, path);
  if (!exists) return result;

  std::shared_ptr<const ClickHouseWorkspaceCatalogSnapshot> catalog;
  if (!TryProjectWork([&] { catalog = CatalogSnapshot(); })) return result;
  const std::string& inputFolder = catalog->Settings.InputRoot;
  const auto [inProject, source] = LspPathPolicy::TryResolveExistingFile(inputFolder, existing);
  if (!inProject) return result;

  std::optional<LspCompilationResult> withProject;
  TryProjectWork([&] {
    ClickHouseProjectCompilationOptions options;
    options.MaxDegreeOfParallelism = static_cast<std::int32_t>(std::max(1u, std::thread::hardware_concurrency()));
    options.Incremental = false;
    options.Force = false;
    options.DeleteStaleOutputs = false;
    options.EmitOutputs = false;
    options.SourceOverridesByPath = std::map<std::string, std::string>{{source, text}};
    const ClickHouseProjectCompilationResult project = ClickHouseProjectCompiler().CompileDirectory(
        workspaceRoot_, std::string("clickhouse"), ClickHouseVersion(targetMajorVersion_, 0), std::nullopt, options,
        std::nullopt);

    LspCompilationResult merged;
    merged.Document = result.Document;
    merged.SemanticFingerprint = result.SemanticFingerprint;
    merged.Diagnostics = DiagnosticsForProjectSource(project, source);
    merged.RelationShapes = MergeRelationShapes(result.RelationShapes, RelationShapesForProjectSource(project, source));
    std::vector<ExtensionMethodRelationSemantics> methods = MethodSemanticsForProjectSource(project, source);
    merged.ExtensionMethodSemantics = methods.empty() ? result.ExtensionMethodSemantics : std::move(methods);
    std::vector<ExtensionColumnRelationSemantics> columns = ColumnSemanticsForProjectSource(project, source);
    merged.ExtensionColumnSemantics = columns.empty() ? result.ExtensionColumnSemantics : std::move(columns);
    if (result.Document) merged.ImportedModules = ImportedModuleOutlines(*result.Document, inputFolder, project);
    withProject = std::move(merged);
  });
  return withProject ? std::move(*withProject) : std::move(result);
}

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
    if (diagnostic.Span().Start.Line > 0) continue;
    if (keys.count(TreeSitterVelkorDocumentMapper::DiagnosticKey(diagnostic)) != 0) continue;
    diagnostics.push_back(diagnostic);
  }
  return diagnostics;
}

LspRelationShapeMapPtr LspProjectSnapshots::RelationShapesForProjectSource(
    const ClickHouseProjectCompilationResult& project, std::string_view path) {
  if (project.RelationShapesBySourcePath) {
    const auto* shapes = FindBySourcePath(*project.RelationShapesBySourcePath, path);
    if (shapes != nullptr && *shapes) return *shapes;
  }
  return std::make_shared<const LspRelationShapeMap>();
}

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

std::vector<LspImportedModuleOutline> LspProjectSnapshots::ImportedModuleOutlines(
    const VelkorDocument& document, const std::string& inputFolder, const ClickHouseProjectCompilationResult& project) {
  std::vector<LspImportedModuleOutline> outlines;
  const VelkorParser parser;
  for (const auto& statement : document.Statements()) {
    const auto* import = statement ? statement->As<ImportStatement>() : nullptr;
    if (import == nullptr || text::IsNullOrWhiteSpace(import->ModuleName())) continue;
    std::string relative = import->ModuleName();
    std::replace(relative.begin(), relative.end(), '.', '/');
    std::optional<std::string> modulePath;
    for (const char* extension : {".velkor", ".sql"}) {
      const auto [exists, resolved] =
          LspPathPolicy::TryResolveExistingFile(inputFolder, ProjectFiles::Join(inputFolder, relative + extension));
      if (exists) {
        modulePath = resolved;
        break;
      }
    }
    if (!modulePath) continue;
    // The module as saved: an open editor's unsaved text of it is not seen.
    TryProjectWork([&] {
      const std::string path =
          PathContainmentPolicy::Resolve(inputFolder, *modulePath, PathContainmentTarget::ExistingFile).LexicalPath();
      const VelkorParseResult parsed = parser.Parse(ProjectFiles::ReadUtf8Text(path));
      if (!parsed.Document()) return;
      const LspRelationShapeMapPtr shapes = RelationShapesForProjectSource(project, *modulePath);
      std::vector<LspImportedSymbolOutline> symbols =
          ImportedModuleSymbols(*parsed.Document(), *import, *shapes, MethodSemanticsForProjectSource(project, *modulePath),
                                ColumnSemanticsForProjectSource(project, *modulePath));
      if (symbols.empty()) return;
      outlines.push_back(LspImportedModuleOutline{import->ModuleName(), import->Span(), std::move(symbols)});
    });
  }
  return outlines;
}

std::vector<LspImportedSymbolOutline> LspProjectSnapshots::ImportedModuleSymbols(
    const VelkorDocument& module, const ImportStatement& import, const LspRelationShapeMap& shapes,
    const std::vector<ExtensionMethodRelationSemantics>& methods,
    const std::vector<ExtensionColumnRelationSemantics>& columns) {
  std::vector<LspImportedSymbolOutline> all = ExportedModuleSymbols(module, shapes, methods, columns, import.Span());
  if (import.Bindings().empty()) return all;
  std::vector<LspImportedSymbolOutline> selected;
  for (const auto& binding : import.Bindings()) {
    if (!binding) continue;
    for (const LspImportedSymbolOutline& symbol : all) {
      if (!NamesMatch(symbol.Name, binding->ExportedName())) continue;
      LspImportedSymbolOutline renamed = symbol;
      renamed.Name = binding->LocalName();
      renamed.Span = binding->Span();
      selected.push_back(std::move(renamed));
    }
  }
  return selected;
}

std::vector<LspImportedSymbolOutline> LspProjectSnapshots::ExportedModuleSymbols(
    const VelkorDocument& module, const LspRelationShapeMap& shapes,
    const std::vector<ExtensionMethodRelationSemantics>& methods,
    const std::vector<ExtensionColumnRelationSemantics>& columns, const SourceSpan& span) {
  std::vector<LspImportedSymbolOutline> symbols;
  for (const auto& statement : module.Statements()) {
    if (!statement) continue;
    if (const auto* alias = statement->As<TypeAliasStatement>()) {
      symbols.push_back({alias->Name(), "type", "=> " + TableTypeExpressionRenderer::Render(alias->Definition()), span,
                         std::nullopt});
    } else if (const auto* view = statement->As<ViewStatement>()) {
      symbols.push_back({view->Name(), "view", RelationShapeDetail(shapes, view->Name()), span,
                         RelationShapeColumns(shapes, view->Name())});
    } else if (const auto* table = statement->As<TableDeclarationStatement>()) {
      std::optional<std::string> detail = RelationShapeDetail(shapes, table->Name());
      if (!detail) detail = DeclaredColumnsDetail(*table);
      std::vector<ClickHouseColumn> shapeColumns = RelationShapeColumns(shapes, table->Name());
      if (shapeColumns.empty()) {
        for (const auto& column : table->Columns()) {
          if (column) shapeColumns.emplace_back(column->Name(), ClickHouseTypes::Parse(column->TypeName()));
        }
      }
      symbols.push_back({table->Name(), "table", std::move(detail), span, std::move(shapeColumns)});
    } else if (const auto* extension = statement->As<ExtensionDeclarationStatement>()) {
      for (const auto& member : extension->Members()) {
        if (!member) continue;
        const std::int64_t start = member->Span().Start.Offset;
        if (const auto* column = member->As<ExtensionColumnDeclaration>()) {
          std::optional<std::string> detail;
          for (const ExtensionColumnRelationSemantics& semantics : columns) {
            if (semantics.Id.DeclarationStartOffset == start && NamesMatch(semantics.Id.Name, column->Name())) {
              detail = RelationSemanticsRenderer::ColumnDetail(semantics);
              break;
            }
          }
          symbols.push_back({column->Name(), "extensionColumn", std::move(detail), span, std::nullopt});
          continue;
        }
        const auto* method = member->As<ExtensionMethodDeclaration>();
        const std::string name = method != nullptr ? method->Name() : std::string();
        std::optional<std::string> detail;
        if (method != nullptr) {
          for (const ExtensionMethodRelationSemantics& semantics : methods) {
            if (semantics.Id.DeclarationStartOffset == start && NamesMatch(semantics.Id.Name, name)) {
              detail = RelationSemanticsRenderer::MethodDetail(semantics);
              break;
            }
          }
        }
        symbols.push_back({name, "extensionMethod", std::move(detail), span, std::nullopt});
      }
    }
  }
  return symbols;
}

std::optional<std::string> LspProjectSnapshots::RelationShapeDetail(const LspRelationShapeMap& shapes,
                                                                    std::string_view name) {
  const auto* columns = ShapeEntry(shapes, name);
  if (columns == nullptr) return std::nullopt;
  return std::to_string(columns->size()) + (columns->size() == 1 ? " column" : " columns");
}

std::vector<ClickHouseColumn> LspProjectSnapshots::RelationShapeColumns(const LspRelationShapeMap& shapes,
                                                                        std::string_view name) {
  const auto* columns = ShapeEntry(shapes, name);
  if (columns == nullptr) return {};
  return std::vector<ClickHouseColumn>(columns->begin(), columns->end());
}

LspRelationShapeMapPtr LspProjectSnapshots::MergeRelationShapes(const LspRelationShapeMapPtr& own,
                                                                const LspRelationShapeMapPtr& project) {
  if (!project || project->Empty()) return own;
  auto merged = std::make_shared<LspRelationShapeMap>();
  if (own) {
    for (const auto& [name, columns] : *own) merged->Set(name, columns);
  }
  for (const auto& [name, columns] : *project) merged->Set(name, columns);
  return merged;
}

}  // namespace velkor::lsp
