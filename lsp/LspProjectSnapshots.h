#pragma once
// The project's view of an open source file. A module of the workspace's
// project is not compiled alone: what it imports, exports and extends comes
// from the other modules. So the last step of every snapshot compile builds
// the whole project again with the editors' texts of the open sources in
// place of their files on disk (writing nothing), and the snapshot takes the
// project's diagnostics, relation shapes and extension semantics for that
// file, plus an outline of every module it imports, all from that one build.
// The same build holds the view of every other open source, so the server
// can bring those up to date when what they import has changed. The
// workspace catalog that every snapshot compiles against lives here too, for
// the life of the server.
//
// Anything that goes wrong with the project (a broken project.json, an
// unreadable file, a resource limit) leaves the single-file view in place.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clickhouse/schema/ClickHouseColumn.h"
#include "clickhouse/schema/ClickHouseVersion.h"
#include "clickhouse/schema/OrderedIgnoreCaseMap.h"
#include "compiler/plan/SymbolicRelationTypes.h"
#include "lsp/LspImportedModuleOutline.h"
#include "syntax/ImmutableList.h"
#include "syntax/VelkorDiagnostic.h"
#include "syntax/VelkorDocument.h"

namespace velkor {
class ClickHouseWorkspaceCatalogCache;
struct ProjectBuildMemory;
struct ClickHouseWorkspaceCatalogSnapshot;
struct ClickHouseProjectCompilationResult;
class ImportStatement;
}  // namespace velkor

namespace velkor::lsp {

class LspDocuments;

// Relation name (ignoring case) -> output columns, in insertion order.
using LspRelationShapeMap = OrderedIgnoreCaseMap<ImmutableList<ClickHouseColumn>>;
using LspRelationShapeMapPtr = std::shared_ptr<const LspRelationShapeMap>;

// What a snapshot compile hands to the snapshot.
struct LspCompilationResult {
  VelkorDocumentPtr Document;
  std::vector<VelkorDiagnostic> Diagnostics;
  std::string SemanticFingerprint;
  LspRelationShapeMapPtr RelationShapes = std::make_shared<const LspRelationShapeMap>();
  std::vector<ExtensionMethodRelationSemantics> ExtensionMethodSemantics;
  std::vector<ExtensionColumnRelationSemantics> ExtensionColumnSemantics;
  std::vector<LspImportedModuleOutline> ImportedModules;
};

// What one project build says of one source.
struct LspProjectView {
  // The file's diagnostics, then the build's positionless ones it lacks.
  std::vector<VelkorDiagnostic> Diagnostics;
  // The relation shapes of the file's own declarations as the project
  // compiled them.
  LspRelationShapeMapPtr RelationShapes = std::make_shared<const LspRelationShapeMap>();
  std::vector<ExtensionMethodRelationSemantics> ExtensionMethodSemantics;
  std::vector<ExtensionColumnRelationSemantics> ExtensionColumnSemantics;
  std::vector<LspImportedModuleOutline> ImportedModules;
};

// One build of the whole project, with the editor texts it read in place of
// files on disk (keyed by the resolved source path).
struct LspProjectBuild {
  std::shared_ptr<const ClickHouseProjectCompilationResult> Result;
  std::string InputFolder;
  std::map<std::string, std::string> Overrides;
};

// An open document: its URI and its current text.
struct LspOpenText {
  std::string_view Uri;
  std::string_view Text;
};

// The parses of imported modules' texts that outlines read, each kept while
// its module's text is the same (a keystroke in an importer parses nothing
// of what it imports).
class LspModuleParses {
 public:
  LspModuleParses();
  ~LspModuleParses();
  LspModuleParses(const LspModuleParses&) = delete;
  LspModuleParses& operator=(const LspModuleParses&) = delete;
  // The document of `text`, the module at `path`; none when the parse
  // gives none.
  VelkorDocumentPtr Parse(const std::string& path, std::string text);

 private:
  struct Entry {
    std::string Text;
    VelkorDocumentPtr Document;
  };
  std::map<std::string, Entry> entries_;
};

class LspProjectSnapshots {
 public:
  // `workspaceRoot` must be an existing folder (the server has checked it);
  // `targetMajorVersion` is the ClickHouse release used when the workspace
  // has no project.json. Reads nothing yet.
  LspProjectSnapshots(std::string_view workspaceRoot, std::int32_t targetMajorVersion);
  ~LspProjectSnapshots();
  LspProjectSnapshots(const LspProjectSnapshots&) = delete;
  LspProjectSnapshots& operator=(const LspProjectSnapshots&) = delete;

  // The workspace's settings, catalog and catalog load diagnostics: the same
  // object while neither project.json nor the catalog file changed on disk.
  // A containment failure of the project's own folders propagates.
  std::shared_ptr<const ClickHouseWorkspaceCatalogSnapshot> CatalogSnapshot();
  // The cache behind `CatalogSnapshot`: the server's only one, which every
  // feature reads through its LspDocuments.
  const std::shared_ptr<ClickHouseWorkspaceCatalogCache>& CatalogCache() const { return catalog_; }

  // The workspace catalog cache a feature reads: the server's own when
  // `documents` is registered on one; otherwise (a feature used on its own,
  // without a registered LspDocuments or with none) a new cache of the
  // workspace. Fails like the cache's constructor.
  static std::shared_ptr<ClickHouseWorkspaceCatalogCache> SharedCatalogCache(const LspDocuments* documents,
                                                                             std::string_view workspaceRoot,
                                                                             ClickHouseVersion defaultVersion);

  // `result` itself unless the URI names an existing project source inside
  // the project's input folder; otherwise the result with the project's
  // diagnostics for the file (its own and the catalog's are dropped), its
  // relation shapes merged with the project's, the project's extension
  // semantics when it has any for the file, and the imported-module
  // outlines. `others` are the other open documents: those that are sources
  // of the project are compiled from their editor texts too. Input/output,
  // access, JSON and invalid-operation failures (containment and resource
  // limits among them) return `result` unchanged.
  LspCompilationResult WithProjectDiagnostics(const std::string& uri, const std::string& text,
                                              LspCompilationResult result,
                                              const std::vector<LspOpenText>& others = {});
  // The project build for the source the URI names, with `text` in its
  // place and the open project sources among `others` from their editor
  // texts; none when the URI names no source of the project or the build
  // fails as `WithProjectDiagnostics` tolerates. Also gives the source's
  // path.
  std::shared_ptr<const LspProjectBuild> BuildFor(const std::string& uri, const std::string& text,
                                                  const std::vector<LspOpenText>& others, std::string& path);
  // A build of the project with the open documents' texts, for when none of
  // them changed but what stands in for the files did (a document closed
  // with unsaved changes). None when the workspace has no usable project or
  // the build fails as `WithProjectDiagnostics` tolerates.
  std::shared_ptr<const LspProjectBuild> Build(const std::vector<LspOpenText>& open);
  // Whether the URI names a source of the project whose file on disk holds
  // another text than `text` (or cannot be read).
  bool DiffersFromDisk(std::string_view uri, std::string_view text);
  // The source path of the project the URI names: an existing ".velkor" or
  // ".sql" file inside the input folder, resolved; none otherwise.
  std::optional<std::string> ProjectSourcePath(std::string_view uri, const std::string& inputFolder) const;
  // The build's view of one of its sources; `document` is the source's own
  // syntax model (its imports give the outlines), none for no outlines.
  // `parses`, when given, keeps the imported modules' parses.
  static LspProjectView ViewOf(const LspProjectBuild& build, const std::string& path, const VelkorDocument* document,
                               LspModuleParses* parses = nullptr);
  // `ViewOf`, or none on a failure `WithProjectDiagnostics` tolerates.
  static std::optional<LspProjectView> TryViewOf(const LspProjectBuild& build, const std::string& path,
                                                 const VelkorDocument* document, LspModuleParses* parses = nullptr);
  // The parses this server's outlines keep.
  LspModuleParses& ModuleParses() { return parses_; }
  // `result` with the view taken over (see `WithProjectDiagnostics`).
  static LspCompilationResult WithView(LspCompilationResult result, LspProjectView view);

  // ".velkor" or ".sql", ignoring case.
  static bool IsProjectSourceFilePath(std::string_view path);

  // Lookups of one source's entries in the project result by its full path
  // (absolute, normalised), falling back to the first key that names the
  // same full path; none gives an empty value.
  // The file's diagnostics, then the build's diagnostics without position
  // that the file does not already have.
  static std::vector<VelkorDiagnostic> DiagnosticsForProjectSource(const ClickHouseProjectCompilationResult& project,
                                                                   std::string_view path);
  // The export inference's shapes of the source, with the shapes its own
  // compile gave written over them where that compile knows columns.
  static LspRelationShapeMapPtr RelationShapesForProjectSource(const ClickHouseProjectCompilationResult& project,
                                                               std::string_view path);
  static std::vector<ExtensionMethodRelationSemantics> MethodSemanticsForProjectSource(
      const ClickHouseProjectCompilationResult& project, std::string_view path);
  static std::vector<ExtensionColumnRelationSemantics> ColumnSemanticsForProjectSource(
      const ClickHouseProjectCompilationResult& project, std::string_view path);

  // One outline per import of the document whose module file exists under
  // the input folder and exports something the outline knows. A language
  // module is read from `texts` (the editor texts the build used, by source
  // path) or else from disk, and parsed afresh; a ".sql" module exports the
  // relations the build found in it.
  static std::vector<LspImportedModuleOutline> ImportedModuleOutlines(
      const VelkorDocument& document, const std::string& inputFolder,
      const ClickHouseProjectCompilationResult& project, const std::map<std::string, std::string>& texts = {},
      LspModuleParses* parses = nullptr);
  // The module's exported symbols as the import makes them visible: all of
  // them without bindings, else those each binding selects, renamed.
  static std::vector<LspImportedSymbolOutline> ImportedModuleSymbols(
      const VelkorDocument& module, const ImportStatement& import, const LspRelationShapeMap& shapes,
      const std::vector<ExtensionMethodRelationSemantics>& methods,
      const std::vector<ExtensionColumnRelationSemantics>& columns);
  // The symbols the import selects from `all` (every one without bindings),
  // renamed and placed on their bindings.
  static std::vector<LspImportedSymbolOutline> SelectImportedSymbols(std::vector<LspImportedSymbolOutline> all,
                                                                     const ImportStatement& import);
  // The relations a ".sql" module exports: a view per shape of the module.
  static std::vector<LspImportedSymbolOutline> SqlModuleSymbols(const LspRelationShapeMap& shapes,
                                                                const SourceSpan& span);
  // Type aliases, views, tables and extension members, in statement order,
  // each with `span`.
  static std::vector<LspImportedSymbolOutline> ExportedModuleSymbols(
      const VelkorDocument& module, const LspRelationShapeMap& shapes,
      const std::vector<ExtensionMethodRelationSemantics>& methods,
      const std::vector<ExtensionColumnRelationSemantics>& columns, const SourceSpan& span);

  // "3 columns" (or "1 column") for the relation's shape: the exact entry
  // when it has columns, else the first matching entry that has some.
  static std::optional<std::string> RelationShapeDetail(const LspRelationShapeMap& shapes, std::string_view name);
  // The columns of the entry `RelationShapeDetail` describes; empty for none.
  static std::vector<ClickHouseColumn> RelationShapeColumns(const LspRelationShapeMap& shapes, std::string_view name);
  // The file's own shapes with the project's written over them; `own`
  // itself when the project has none.
  static LspRelationShapeMapPtr MergeRelationShapes(const LspRelationShapeMapPtr& own,
                                                    const LspRelationShapeMapPtr& project);

 private:
  // The project's input folder, or none when the workspace has no usable
  // project.
  std::optional<std::string> InputFolder();
  // The whole project compiled with `overrides`; none on a tolerated failure.
  std::shared_ptr<const LspProjectBuild> Compile(const std::string& inputFolder,
                                                 std::map<std::string, std::string> overrides);
  // Adds the open documents that are sources of the project to `overrides`.
  void AddOpenSources(const std::vector<LspOpenText>& open, const std::string& inputFolder,
                      std::map<std::string, std::string>& overrides) const;

  std::string workspaceRoot_;
  std::int32_t targetMajorVersion_;
  std::shared_ptr<ClickHouseWorkspaceCatalogCache> catalog_;
  // What each project build keeps for the next: a keystroke compiles the
  // module typed into and those whose imported contracts changed.
  std::shared_ptr<ProjectBuildMemory> memory_;
  LspModuleParses parses_;
};

}  // namespace velkor::lsp
