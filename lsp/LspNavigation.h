#pragma once
// Navigation over the name under the cursor: "textDocument/definition",
// "textDocument/references" and "textDocument/documentHighlight".
//
// Definition first looks across modules: a name that an import binding or a
// module-qualified source brings in from another module of the project is
// answered by the exported declaration in that module's file, read from disk
// and analysed on its own (nothing of it is kept). Everything else, and every
// cross-module lookup that cannot be completed, falls back to the document's
// own syntax index.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "syntax/SourceLocation.h"

namespace velkor {
class ClickHouseWorkspaceCatalogCache;
class QueryExpression;
class SourceText;
class VelkorDocument;
}  // namespace velkor

namespace velkor::lsp {

class JsonRpcConnection;
class LspDocuments;
class NativeLspServer;
struct LspDocumentSnapshot;
struct LspImportedModuleOutline;
struct LspTextDocumentPositionParams;
struct VelkorSyntaxDeclaration;
struct VelkorSyntaxIdentifier;

// Where a cross-module definition leads: a dotted module name as written and
// the exported name looked for there ("" for the module's first export).
struct ProjectDefinitionDestination {
  std::string ModuleName;
  std::string ExportName;

  friend bool operator==(const ProjectDefinitionDestination&, const ProjectDefinitionDestination&) = default;
  std::string ToString() const;
  std::size_t Hash() const;
};

// A module-qualified name used as a query source, and where it is written.
struct ProjectModuleSource {
  std::string FullName;
  SourceSpan Span;

  friend bool operator==(const ProjectModuleSource&, const ProjectModuleSource&) = default;
  std::string ToString() const;
  std::size_t Hash() const;
};

class LspNavigation {
 public:
  LspNavigation(NativeLspServer& server, LspDocuments& documents);
  ~LspNavigation();
  LspNavigation(const LspNavigation&) = delete;
  LspNavigation& operator=(const LspNavigation&) = delete;

  // Serves the three requests; the navigation object lives as long as the
  // handlers, which share it.
  static void Register(NativeLspServer& server, LspDocuments& documents);

  // The answers: a location or null; arrays of locations or highlights.
  nlohmann::ordered_json Definition(const LspTextDocumentPositionParams& params);
  nlohmann::ordered_json References(const LspTextDocumentPositionParams& params);
  nlohmann::ordered_json DocumentHighlights(const LspTextDocumentPositionParams& params);

  // The definition in another module of the project, or none.
  std::optional<nlohmann::ordered_json> ProjectDefinitionLocation(const LspDocumentSnapshot& snapshot,
                                                                  const VelkorSyntaxIdentifier& identifier,
                                                                  const VelkorSyntaxDeclaration* definition);
  std::optional<nlohmann::ordered_json> ProjectExportLocation(const std::string& inputRoot,
                                                              const std::string& moduleName,
                                                              const std::string& exportName);

  // `outlines` (the snapshot's imported modules) name the module a name
  // that nothing declares comes from: the first import without bindings
  // whose outline exports it, else the first import without bindings.
  static std::optional<ProjectDefinitionDestination> ImportedDefinitionTarget(
      const VelkorDocument& document, const VelkorSyntaxIdentifier& identifier,
      const VelkorSyntaxDeclaration* definition, const std::vector<LspImportedModuleOutline>* outlines = nullptr);
  // Where a ".sql" module's text creates the view or materialized view
  // `exportName` (the first one for an empty name): the span of its name.
  static std::optional<SourceSpan> SqlExportNameSpan(const SourceText& text, std::string_view exportName);
  static std::optional<ProjectDefinitionDestination> ModuleSourceDefinitionTarget(
      const VelkorDocument& document, const VelkorSyntaxIdentifier& identifier);
  // The module's ".velkor" file, else its ".sql" file, inside the input root.
  static std::optional<std::string> ResolveProjectModulePath(const std::string& inputRoot, std::string_view moduleName);
  // Splits at the last "."; false (and two empty parts) without an inner one.
  static bool TrySplitModuleExport(std::string_view fullName, std::string& modulePart, std::string& exportPart);

  // The queries of query and view statements, in order (not nested ones).
  static std::vector<std::shared_ptr<const QueryExpression>> DocumentQueries(const VelkorDocument& document);
  // Module sources of a query: its bindings' queries, its source, then its
  // operations (module joins, cross-applied subqueries, set operations).
  static std::vector<ProjectModuleSource> ModuleSources(const QueryExpression& query);

  static constexpr std::size_t kMaxReferences = 200;

 private:
  NativeLspServer& server_;
  LspDocuments& documents_;
  // The server's, shared through `documents`.
  std::shared_ptr<ClickHouseWorkspaceCatalogCache> catalogCache_;
};

}  // namespace velkor::lsp
