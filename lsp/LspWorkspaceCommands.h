#pragma once
// The requests that act on the workspace or on text the editor sends rather
// than on one document's analysis: "velkor/buildProject" (the whole project,
// outputs written), "velkor/inspectSql" and "velkor/reversePreview" (SQL the
// editor sends, against a catalog it names or the workspace's), and
// "textDocument/formatting" (the source formatter over an open document).
// "velkor/schemaComparison" is registered here too, since it reads the same
// workspace catalog cache (see LspSchemaComparison.h).
//
// Nothing a client sends ends the server: a member of the wrong kind is a
// JSON-RPC error (invalid params); a catalog that cannot be found, read or
// parsed, or a path that leaves the workspace, is the command's own failure
// result. Answers never carry the workspace's database URL or credentials.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "clickhouse/schema/ClickHouseVersion.h"
#include "lsp/LspProtocol.h"
#include "syntax/VelkorDiagnostic.h"

namespace velkor {
class ClickHouseCatalog;
class ClickHouseWorkspaceCatalogCache;
}  // namespace velkor

namespace velkor::lsp {

class LspDocuments;
class NativeLspServer;

// The catalog an inspection runs against and what went wrong loading it
// (each an Error "VELKOR_CLICKHOUSE_CATALOG_LOAD" without position).
struct LspInspectionCatalog {
  std::shared_ptr<const ClickHouseCatalog> Catalog;
  std::vector<VelkorDiagnostic> Diagnostics;
};

class LspWorkspaceCommands {
 public:
  static constexpr const char* kCatalogLoadCode = "VELKOR_CLICKHOUSE_CATALOG_LOAD";
  static constexpr const char* kBuildFailureCode = "VELKOR_BUILD_PROJECT";

  // `workspaceRoot`: the server's resolved root; `targetMajorVersion`: the
  // version compiled against where the workspace has no project.json.
  LspWorkspaceCommands(std::string workspaceRoot, std::int32_t targetMajorVersion, LspDocuments* documents);
  ~LspWorkspaceCommands();
  LspWorkspaceCommands(const LspWorkspaceCommands&) = delete;
  LspWorkspaceCommands& operator=(const LspWorkspaceCommands&) = delete;

  // Serves the four workspace requests and "velkor/schemaComparison" on the
  // server, sharing one workspace catalog cache for the server's lifetime.
  static void Register(NativeLspServer& server, LspDocuments& documents);

  // The answers, as the handlers write them.
  nlohmann::ordered_json BuildProject();
  nlohmann::ordered_json InspectSql(const LspInspectSqlParams& params);
  nlohmann::ordered_json ReversePreview(const LspReversePreviewParams& params);
  nlohmann::ordered_json Formatting(const LspTextDocumentParams& params);
  nlohmann::ordered_json SchemaComparison();

  // The inline catalog when it is not blank, else the workspace's, or the
  // file the catalog path names inside the workspace.
  LspInspectionCatalog CatalogForInspection(const LspInspectionCatalogParams& params);
  // The version the request names, else the server's major version with
  // minor 0.
  ClickHouseVersion VersionForInspection(const std::optional<ClickHouseVersion>& requested) const;

  // The inspection payload of status "error" with one diagnostic.
  static nlohmann::ordered_json ProtocolError(const std::string& message, const std::string& code,
                                              const std::string& phase);
  static nlohmann::ordered_json ReversePreviewError(const std::string& dialect, const std::string& message);
  static nlohmann::ordered_json ReversePreviewDiagnostic(const VelkorDiagnostic& diagnostic);
  // {"code", "severity" ("info", "warning" or "error"), "message"}.
  static nlohmann::ordered_json DiagnosticJson(const VelkorDiagnostic& diagnostic);
  // "Built 2 modules into <root>." or "Build failed with 1 diagnostic.".
  static std::string BuildMessage(bool ok, std::size_t moduleCount, std::size_t errorCount,
                                  std::string_view outputRoot);

 private:
  std::string workspaceRoot_;
  std::int32_t targetMajorVersion_;
  LspDocuments* documents_;
  // The server's, shared through `documents`.
  std::shared_ptr<ClickHouseWorkspaceCatalogCache> catalogCache_;
};

}  // namespace velkor::lsp
