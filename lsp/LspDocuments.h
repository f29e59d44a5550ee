#pragma once
// The open editor documents of the server: one state per URI (compared
// exactly as the client sends it) holding the incremental tree of its text
// and the immutable snapshot of its latest version, and the notifications
// that move them (didOpen, didChange, didClose), each ending by publishing
// the snapshot's diagnostics.
//
// A change for a URI that is not open opens it with the empty text first. A
// notification over the document size limit fails (the host logs it) and
// leaves the stored state as it was.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "clickhouse/schema/ClickHouseColumn.h"
#include "clickhouse/schema/OrderedIgnoreCaseMap.h"
#include "compiler/plan/SymbolicRelationTypes.h"
#include "lsp/LspImportedModuleOutline.h"
#include "lsp/LspProtocol.h"
#include "syntax/SourceLocation.h"
#include "syntax/SourceText.h"
#include "syntax/VelkorDiagnostic.h"
#include "lsp/VelkorLspSyntaxIndex.h"
#include "syntax/VelkorDocument.h"

namespace velkor {
class ClickHouseCompiler;
class ClickHouseWorkspaceCatalogCache;
class VelkorIncrementalMapping;
class VelkorTreeSitterLspDocument;
struct VelkorMappingChange;
}  // namespace velkor

namespace velkor::lsp {

class JsonRpcConnection;
class LspProjectSnapshots;
class NativeLspServer;
struct LspOpenText;
struct LspProjectBuild;
struct LspContentChanges;

struct LspDocumentSnapshot {
  std::string Uri;
  std::int32_t Version = 0;
  std::shared_ptr<const SourceText> Text;
  VelkorDocumentPtr Document;
  // Compile diagnostics (and failure warnings), then the catalog's load
  // problems; for a project source, the project's diagnostics of the file.
  std::vector<VelkorDiagnostic> Diagnostics;
  // Made as a non-const object, so that the document may move it in place
  // for the next version once no one else holds it.
  std::shared_ptr<const VelkorLspSyntaxIndex> SyntaxIndex;
  // Equal for two versions whose syntax models differ only in positions.
  std::string SemanticFingerprint;
  // Output columns of every declared relation, names ignoring case; a
  // project source also holds the project's view of the file.
  using RelationShapeMap = OrderedIgnoreCaseMap<ImmutableList<ClickHouseColumn>>;
  std::shared_ptr<const RelationShapeMap> RelationShapes = std::make_shared<const RelationShapeMap>();
  std::vector<LspImportedModuleOutline> ImportedModules;
  std::vector<ExtensionMethodRelationSemantics> ExtensionMethodSemantics;
  std::vector<ExtensionColumnRelationSemantics> ExtensionColumnSemantics;
};
using LspDocumentSnapshotPtr = std::shared_ptr<const LspDocumentSnapshot>;

class LspDocumentState {
 public:
  // What a project source's own compile knew of its relations, before the
  // project's view of the file was merged in.
  struct OwnCompile {
    std::shared_ptr<const LspDocumentSnapshot::RelationShapeMap> RelationShapes;
    std::vector<ExtensionMethodRelationSemantics> ExtensionMethodSemantics;
    std::vector<ExtensionColumnRelationSemantics> ExtensionColumnSemantics;
  };

  LspDocumentState(LspDocumentSnapshotPtr snapshot, std::unique_ptr<VelkorTreeSitterLspDocument> tree);
  ~LspDocumentState();
  LspDocumentState(const LspDocumentState&) = delete;
  LspDocumentState& operator=(const LspDocumentState&) = delete;

  const LspDocumentSnapshotPtr& Snapshot() const { return snapshot_; }
  void Dispose();

 private:
  friend class LspDocuments;
  LspDocumentSnapshotPtr snapshot_;
  std::unique_ptr<VelkorTreeSitterLspDocument> tree_;
  // The mapped records of the tree's top-level nodes, kept for the next edit.
  std::unique_ptr<VelkorIncrementalMapping> mapping_;
  // The snapshot's index was read from the tree's tokens and the mapping of
  // the tree, so an edit that only moves both may move the index as well.
  bool indexMovable_ = false;
  // Set while the snapshot holds the project's view of a project source.
  std::optional<OwnCompile> own_;
};

class LspDocuments {
 public:
  // `targetMajorVersion`: the ClickHouse release compiled against (minor 0).
  explicit LspDocuments(std::int32_t targetMajorVersion);
  ~LspDocuments();
  LspDocuments(const LspDocuments&) = delete;
  LspDocuments& operator=(const LspDocuments&) = delete;

  // Serves the three notifications and "textDocument/semanticTokens/full";
  // from here on snapshots compile against the server's workspace catalog
  // and take the project's view of project sources.
  void Register(NativeLspServer& server);
  // The server's one workspace catalog cache (project settings, catalog and
  // their load diagnostics), made by Register and kept for the life of the
  // process: every feature reads the workspace catalog through it. Null
  // before Register.
  std::shared_ptr<ClickHouseWorkspaceCatalogCache> WorkspaceCatalogCache() const;

  // The params are taken whole: the texts they carry move into the document.
  void DidOpen(JsonRpcConnection& connection, LspDidOpenParams params);
  void DidChange(JsonRpcConnection& connection, LspDidChangeParams params);
  void DidClose(JsonRpcConnection& connection, const LspTextDocumentParams& params);

  bool IsOpen(std::string_view uri) const;
  // How many snapshots so far took the previous version's index moved by a
  // layout edit instead of building their own.
  std::size_t MovedIndexes() const { return movedIndexes_; }
  // The URIs of the open documents, in ordinal order.
  std::vector<std::string> OpenUris() const {
    std::vector<std::string> uris;
    for (const auto& entry : open_) uris.push_back(entry.first);
    return uris;
  }
  // The incremental tree of an open document's current text, or nullptr;
  // valid until the document next changes.
  const VelkorTreeSitterLspDocument* OpenTree(std::string_view uri) const;
  // The open document's snapshot, or a new one of the empty text (version 0)
  // that is not stored.
  LspDocumentSnapshotPtr SnapshotForUri(const std::string& uri);
  LspDocumentSnapshotPtr CreateStandaloneSnapshot(const std::string& uri, std::string text, std::int32_t version);

  // What is published for a snapshot: its diagnostics, then the syntax
  // diagnostics on lines no compile diagnostic holds.
  static std::vector<VelkorDiagnostic> MergedDiagnostics(const LspDocumentSnapshot& snapshot);
  static nlohmann::ordered_json DiagnosticsFor(const LspDocumentSnapshot& snapshot);
  static nlohmann::ordered_json DiagnosticJsonRpc(const LspDocumentSnapshot& snapshot,
                                                  const VelkorDiagnostic& diagnostic);
  // The protocol range of a span of the snapshot's text; a span without
  // position is 0:0-0:0.
  static nlohmann::ordered_json RangeForSpan(const LspDocumentSnapshot& snapshot, const SourceSpan& span);
  // {"start", "end"} of [offset, offset + length) in the snapshot's text,
  // clamped to it.
  static nlohmann::ordered_json RangeForOffset(const LspDocumentSnapshot& snapshot, std::int64_t offset,
                                               std::int64_t length);
  static nlohmann::ordered_json Location(const LspDocumentSnapshot& snapshot, const SourceSpan& span);
  // The syntax identifier at a protocol position of the snapshot's text.
  static std::optional<VelkorSyntaxIdentifier> IdentifierAtPosition(const LspDocumentSnapshot& snapshot,
                                                                    const LspPosition& position);
  static nlohmann::ordered_json SemanticTokens(const LspDocumentSnapshot& snapshot);
  static bool ContainsMacroDefinition(std::string_view text);
  // The whole syntax model without positions: every member of every node
  // takes part, so an edit anywhere but in layout and comments changes it.
  static std::string SemanticFingerprint(const VelkorDocument& document);

 private:
  struct Compiled;
  std::unique_ptr<LspDocumentState> CreateDocumentState(const std::string& uri, std::string text,
                                                        std::int32_t version);
  void UpdateDocumentState(LspDocumentState& state, const LspContentChanges& changes, std::int32_t version);
  // `mapping` (with the edit that led here, when there is one) maps the tree
  // taking over the records of the statements the edit left alone.
  Compiled CompileForSnapshot(const std::string& uri, const std::string& text,
                              const VelkorTreeSitterLspDocument* tree, const LspDocumentSnapshot* previous,
                              VelkorIncrementalMapping* mapping = nullptr,
                              const VelkorMappingChange* change = nullptr);
  Compiled WithProjectDiagnostics(const std::string& uri, const std::string& text, Compiled compiled);
  // The open documents other than `exceptUri`, with their texts.
  std::vector<LspOpenText> OpenTexts(std::string_view exceptUri) const;
  // Gives every other open source of the project the build's view of it
  // (diagnostics, relation shapes, extension semantics, imported outlines),
  // publishing those whose diagnostics changed.
  void RefreshProjectDocuments(JsonRpcConnection& connection, std::string_view changedUri,
                               const LspProjectBuild& build);
  // The snapshot's text, diagnostics, fingerprint and relation information
  // with an empty syntax model and index.
  static LspDocumentSnapshotPtr LightSnapshot(const LspDocumentSnapshot& snapshot);
  static std::shared_ptr<const SourceText> SnapshotText(const std::string& text,
                                                        const VelkorTreeSitterLspDocument* tree);
  LspDocumentSnapshotPtr CreateSnapshot(const std::string& uri, std::int32_t version,
                                        std::shared_ptr<const SourceText> text, Compiled compiled,
                                        std::vector<VelkorDiagnostic> syntaxDiagnostics,
                                        const VelkorTreeSitterLspDocument* tree,
                                        const VelkorSyntaxTokenReuse* reuse = nullptr,
                                        std::shared_ptr<VelkorLspSyntaxIndex> moved = nullptr);
  // Whether the snapshot's index holds the tokens of `tree`, which holds its text.
  static bool IndexReadTree(const LspDocumentSnapshot& snapshot, const VelkorTreeSitterLspDocument* tree);
  static void Publish(JsonRpcConnection& connection, const LspDocumentSnapshot& snapshot);

  std::int32_t targetMajorVersion_;
  std::unique_ptr<ClickHouseCompiler> compiler_;
  // The workspace catalog and the project step; none until registered on a
  // server, when snapshots compile against the empty catalog alone.
  std::unique_ptr<LspProjectSnapshots> project_;
  std::map<std::string, std::unique_ptr<LspDocumentState>, std::less<>> open_;
  // The project build the notification being handled made, if any.
  std::shared_ptr<const LspProjectBuild> lastBuild_;
  std::size_t movedIndexes_ = 0;
};

}  // namespace velkor::lsp
