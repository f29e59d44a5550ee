#pragma once
// "textDocument/documentSymbol" (the outline of one document: the imported
// modules as nested module entries, then the document's own declarations)
// and "workspace/symbol" (a name search over the open documents and the
// language files under the workspace's "src" folder).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lsp/LspKinds.h"

namespace velkor {
class ResourceLimitPolicy;
struct ClickHouseWorkspaceCatalogSnapshot;
}

namespace velkor::lsp {

class LspDocuments;
class NativeLspServer;
struct LspDocumentSnapshot;
struct LspImportedSymbolOutline;
struct VelkorSyntaxDeclaration;

// The outlines of the language files under "src" that are not open, kept
// between "workspace/symbol" requests. An outline is taken again while its
// file has the same stamp (size, times, inode) and nothing it can read
// changed since: the workspace catalog, the texts of the open documents
// and the stamps of every source of the project (a project source's outline
// holds what its imports export and the project's semantics of its own
// extensions). A file changed within the file system's time-stamp
// granularity is never kept, so that its stamp always tells.
struct LspWorkspaceOutlines {
  struct Entry {
    std::string Stamp;
    nlohmann::ordered_json Outline;
  };
  std::shared_ptr<const ClickHouseWorkspaceCatalogSnapshot> Catalog;
  std::string Inputs;
  // Resolved path → its outline.
  std::map<std::string, Entry> Entries;
};

class LspSymbols {
 public:
  LspSymbols() = delete;

  static void Register(NativeLspServer& server, LspDocuments& documents);

  static nlohmann::ordered_json DocumentSymbols(const LspDocumentSnapshot& snapshot);
  // Open documents first (the open text wins over the disk), then the "src"
  // files in walk order; at most `policy.MaxResultItems()` symbols. More
  // files under "src" than the workspace file limit fail the request with a
  // ResourceLimitException; files over the document limit, files that cannot
  // be read and a "src" that leads outside the workspace are passed over.
  // `outlines`, when given, keeps the not-open files' outlines between
  // requests.
  static nlohmann::ordered_json WorkspaceSymbols(const NativeLspServer& server, LspDocuments& documents,
                                                 std::string_view query, const ResourceLimitPolicy& policy,
                                                 LspWorkspaceOutlines* outlines = nullptr);

  // Each symbol object of an outline, followed by its descendants.
  static void FlattenDocumentSymbols(const nlohmann::ordered_json& symbols,
                                     const std::function<void(const nlohmann::ordered_json&)>& visit);
  static void AddImportedModuleSymbols(nlohmann::ordered_json& symbols, const LspDocumentSnapshot& snapshot);
  static nlohmann::ordered_json DocumentSymbolForDeclaration(const LspDocumentSnapshot& snapshot,
                                                             const VelkorSyntaxDeclaration& declaration);

  static bool IsRelationOutlineKind(VelkorSyntaxKind kind);
  // "" for relations (their columns, not a line, describe them), else the detail.
  static std::string OutlineRelationDetail(VelkorSyntaxKind kind, const std::optional<std::string>& detail);

  // LspPathPolicy::FileUri.
  static std::string FileUri(std::string_view path);
};

}  // namespace velkor::lsp
