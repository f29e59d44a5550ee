#include "lsp/LspDocuments.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <new>
#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <nlohmann/json.hpp>

#include "clickhouse/schema/ClickHouseCatalog.h"
#include "clickhouse/schema/ClickHouseVersion.h"
#include "compiler/ClickHouseCompiler.h"
#include "frontend/TreeSitterClickHouseSyntaxGate.h"
#include "frontend/TreeSitterVelkorDocumentMapper.h"
#include "frontend/VelkorIncrementalMapping.h"
#include "frontend/VelkorTreeSitterLspDocument.h"
#include "lsp/JsonRpcConnection.h"
#include "lsp/LspKinds.h"
#include "lsp/LspProjectSnapshots.h"
#include "lsp/LspText.h"
#include "lsp/NativeLspServer.h"
#include "lsp/ResourceLimitGuard.h"
#include "lsp/VelkorLspSyntaxIndex.h"
#include "project/ClickHouseWorkspaceCatalogCache.h"
#include "support/ResourceLimitException.h"
#include "syntax/Exceptions.h"
#include "syntax/SyntaxDump.h"
#include "syntax/VelkorParseResult.h"

namespace velkor::lsp {

using Json = nlohmann::ordered_json;

namespace {

constexpr const char* kDiagnosticSource = "velkor-clickhouse-native-prototype";
constexpr const char* kParseErrorCode = "VELKOR_PARSE_ERROR";

// Failures of the tree-sitter runtime and of the incremental document.
bool IsTreeSitterFailure(const std::exception& failure) {
  return dynamic_cast<const IoException*>(&failure) != nullptr ||
         dynamic_cast<const InvalidOperationException*>(&failure) != nullptr ||
         dynamic_cast<const NotSupportedException*>(&failure) != nullptr ||
         dynamic_cast<const LibraryNotFoundException*>(&failure) != nullptr ||
         dynamic_cast<const MissingSymbolException*>(&failure) != nullptr ||
         dynamic_cast<const ArgumentOutOfRangeException*>(&failure) != nullptr;
}

VelkorDiagnostic TreeSitterUnavailableDiagnostic(const std::exception& failure) {
  return VelkorDiagnostic(kParseErrorCode, DiagnosticSeverity::Warning,
                          std::string("Tree-sitter syntax index unavailable: ") + failure.what(), SourceSpan{});
}

VelkorDiagnostic SnapshotUnavailableDiagnostic(const std::exception& failure) {
  if (IsTreeSitterFailure(failure)) return TreeSitterUnavailableDiagnostic(failure);
  return VelkorDiagnostic(kParseErrorCode, DiagnosticSeverity::Warning,
                          std::string("LSP snapshot unavailable for current editor text: ") + failure.what(),
                          SourceSpan{});
}

// The compile's diagnostics followed by the catalog's load problems.
void WithCatalogDiagnostics(ClickHouseCompilationResult& compilation,
                            const std::vector<VelkorDiagnostic>& catalogDiagnostics) {
  compilation.Diagnostics.insert(compilation.Diagnostics.end(), catalogDiagnostics.begin(), catalogDiagnostics.end());
}

std::string DiagnosticKey(const VelkorDiagnostic& diagnostic) {
  return TreeSitterVelkorDocumentMapper::DiagnosticKey(diagnostic);
}

// A lone CR ends a line for the editor but not for the syntax model's line
// numbers; only then are positions taken from offsets instead of lines.
bool HasLoneCarriageReturn(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) return true;
  }
  return false;
}

// The protocol's line starts of a snapshot's text when they differ from the
// line table's (a carriage return that no line feed follows ends a line for
// the client), else none. Remembered for the last text asked about: an
// answer converts every span it holds (an outline, the diagnostics), and
// scanning the whole text for each of them made the answer quadratic. The
// weak reference keeps the text's control block, so a live text that shares
// it is that very text. The lines stay valid until a call for another text.
const std::vector<std::int32_t>* ProtocolLines(const std::shared_ptr<const SourceText>& text) {
  thread_local std::weak_ptr<const SourceText> last;
  thread_local std::optional<std::vector<std::int32_t>> lines;
  if (last.expired() || last.owner_before(text) || text.owner_before(last)) {
    lines.reset();
    if (HasLoneCarriageReturn(text->Text())) lines = LspText::LineStarts(*text);
    last = text;
  }
  return lines ? &*lines : nullptr;
}

struct Point {
  std::int64_t Line;
  std::int64_t Character;
};

Json PointJson(const Point& point) {
  Json position = Json::object();
  position["line"] = point.Line;
  position["character"] = point.Character;
  return position;
}

Point PointOf(const LspDocumentSnapshot& snapshot, const std::vector<std::int32_t>* protocolLines,
              const SourceLocation& location) {
  if (protocolLines != nullptr) {
    const Json position = LspText::LineCharacter(*snapshot.Text, *protocolLines, location.Offset);
    return {position["line"].get<std::int64_t>(), position["character"].get<std::int64_t>()};
  }
  return {std::max<std::int64_t>(0, location.Line - 1), std::max<std::int64_t>(0, location.Column - 1)};
}

}  // namespace

struct LspDocuments::Compiled {
  Compiled(VelkorDocumentPtr document, std::vector<VelkorDiagnostic> diagnostics, std::string fingerprint)
      : Document(std::move(document)), Diagnostics(std::move(diagnostics)), Fingerprint(std::move(fingerprint)) {}

  VelkorDocumentPtr Document;
  std::vector<VelkorDiagnostic> Diagnostics;
  std::string Fingerprint;
  std::shared_ptr<const LspDocumentSnapshot::RelationShapeMap> RelationShapes =
      std::make_shared<const LspDocumentSnapshot::RelationShapeMap>();
  std::vector<LspImportedModuleOutline> ImportedModules;
  std::vector<ExtensionMethodRelationSemantics> ExtensionMethodSemantics;
  std::vector<ExtensionColumnRelationSemantics> ExtensionColumnSemantics;
  // The document is the mapping of the incremental tree (not a parse of the
  // text), so its positions are the tree's.
  bool Mapped = false;
  // For a project source: the relation information the file's own compile
  // gave, which the project's view of it is merged into.
  std::optional<LspDocumentState::OwnCompile> Own;

  static Compiled From(ClickHouseCompilationResult&& result, std::string fingerprint) {
    Compiled compiled(std::move(result.Document), std::move(result.Diagnostics), std::move(fingerprint));
    if (result.RelationShapes) compiled.RelationShapes = std::move(result.RelationShapes);
    compiled.ExtensionMethodSemantics = std::move(result.ExtensionMethodSemantics);
    compiled.ExtensionColumnSemantics = std::move(result.ExtensionColumnSemantics);
    return compiled;
  }
};

LspDocumentState::LspDocumentState(LspDocumentSnapshotPtr snapshot, std::unique_ptr<VelkorTreeSitterLspDocument> tree)
    : snapshot_(std::move(snapshot)), tree_(std::move(tree)) {}

LspDocumentState::~LspDocumentState() { Dispose(); }

void LspDocumentState::Dispose() {
  if (tree_) {
    tree_->Dispose();
    tree_.reset();
  }
}

LspDocuments::LspDocuments(std::int32_t targetMajorVersion) : targetMajorVersion_(targetMajorVersion) {
#ifdef __GLIBC__
  // Every version of a document allocates and frees a few megabytes of
  // syntax model and index. With the allocator's adaptive thresholds the
  // large blocks move between mapped pages and the heap and the heap is
  // trimmed and grown again, which both costs page faults on each edit and
  // fragments the heap (the resident size crept up by a sixth over a long
  // edit session). Fixed thresholds keep the blocks in the heap for reuse.
  mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
#endif
}

LspDocuments::~LspDocuments() = default;

void LspDocuments::Register(NativeLspServer& server) {
  project_ = std::make_unique<LspProjectSnapshots>(server.WorkspaceRoot(), targetMajorVersion_);
  server.AddNotification<LspDidOpenParams>(
      "textDocument/didOpen",
      [this](JsonRpcConnection& connection, LspDidOpenParams params) { DidOpen(connection, std::move(params)); });
  server.AddNotification<LspDidChangeParams>(
      "textDocument/didChange",
      [this](JsonRpcConnection& connection, LspDidChangeParams params) { DidChange(connection, std::move(params)); });
  server.AddNotification<LspTextDocumentParams>(
      "textDocument/didClose",
      [this](JsonRpcConnection& connection, const LspTextDocumentParams& params) { DidClose(connection, params); });
  server.AddRequest<LspTextDocumentParams>(
      "textDocument/semanticTokens/full",
      [this](const LspTextDocumentParams& params) { return SemanticTokens(*SnapshotForUri(params.Uri)); });
}

std::shared_ptr<ClickHouseWorkspaceCatalogCache> LspDocuments::WorkspaceCatalogCache() const {
  return project_ ? project_->CatalogCache() : nullptr;
}

bool LspDocuments::IsOpen(std::string_view uri) const { return open_.find(uri) != open_.end(); }

const VelkorTreeSitterLspDocument* LspDocuments::OpenTree(std::string_view uri) const {
  const auto found = open_.find(uri);
  return found == open_.end() ? nullptr : found->second->tree_.get();
}

void LspDocuments::DidOpen(JsonRpcConnection& connection, LspDidOpenParams params) {
  const std::string& uri = params.Uri;
  std::string text = std::move(params.Text);
  const std::int32_t version = params.Version;
  // A text over the limit fails the notification (the host reports it) and
  // leaves whatever is stored under the URI as it was.
  ResourceLimitGuard::RequireDocument(text, connection.Policy());
  // The old state goes before the new one is built.
  if (const auto found = open_.find(uri); found != open_.end()) open_.erase(found);
  lastBuild_.reset();
  std::unique_ptr<LspDocumentState> state = CreateDocumentState(uri, std::move(text), version);
  LspDocumentState& stored = *open_.emplace(uri, std::move(state)).first->second;
  Publish(connection, *stored.Snapshot());
  if (std::shared_ptr<const LspProjectBuild> build = std::exchange(lastBuild_, nullptr))
    RefreshProjectDocuments(connection, uri, *build);
}

void LspDocuments::DidChange(JsonRpcConnection& connection, LspDidChangeParams params) {
  const std::string& uri = params.Uri;
  const std::int32_t version = params.Version;

  // A change for a document never opened (or closed since) opens it with
  // the empty text first; the changes then apply to that.
  auto found = open_.find(uri);
  if (found == open_.end()) found = open_.emplace(uri, CreateDocumentState(uri, std::string(), 0)).first;
  LspDocumentState& state = *found->second;
  // A change over the document limit fails the notification (the host
  // reports it) and leaves the state with its text, snapshot and tree.
  const LspContentChanges changes = LspText::ApplyContentChanges(state.Snapshot()->Text->Text(),
                                                                 std::move(params.ContentChanges), connection.Policy());
  lastBuild_.reset();
  UpdateDocumentState(state, changes, version);
  Publish(connection, *state.Snapshot());
  // The other open sources of the project were compiled with this text:
  // what they import may have changed with it.
  if (std::shared_ptr<const LspProjectBuild> build = std::exchange(lastBuild_, nullptr))
    RefreshProjectDocuments(connection, uri, *build);
}

void LspDocuments::DidClose(JsonRpcConnection& connection, const LspTextDocumentParams& params) {
  const std::string& uri = params.Uri;
  // A project source closed with unsaved changes leaves the file on disk in
  // its place: the other open sources are compiled against that again.
  bool unsavedSource = false;
  if (const auto found = open_.find(uri); found != open_.end()) {
    if (project_ && found->second->own_)
      unsavedSource = project_->DiffersFromDisk(uri, found->second->Snapshot()->Text->Text());
    open_.erase(found);
  }
  Json clear = Json::object();
  clear["uri"] = uri;
  clear["diagnostics"] = Json::array();
  connection.Notify("textDocument/publishDiagnostics", &clear);
  if (!unsavedSource) return;
  const bool othersInProject =
      std::any_of(open_.begin(), open_.end(), [](const auto& entry) { return entry.second->own_.has_value(); });
  if (!othersInProject) return;
  if (std::shared_ptr<const LspProjectBuild> build = project_->Build(OpenTexts(std::string_view())))
    RefreshProjectDocuments(connection, uri, *build);
}

LspDocumentSnapshotPtr LspDocuments::SnapshotForUri(const std::string& uri) {
  const auto found = open_.find(uri);
  if (found != open_.end()) return found->second->Snapshot();
  return CreateStandaloneSnapshot(uri, std::string(), 0);
}

LspDocumentSnapshotPtr LspDocuments::CreateStandaloneSnapshot(const std::string& uri, std::string text,
                                                              std::int32_t version) {
  Compiled compiled = CompileForSnapshot(uri, text, nullptr, nullptr);
  // A text no editor holds brings no open document up to date.
  lastBuild_.reset();
  std::vector<VelkorDiagnostic> syntax;
  try {
    syntax = TreeSitterClickHouseSyntaxGate::Parse(text);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& failure) {
    if (!IsTreeSitterFailure(failure)) throw;
    syntax = {TreeSitterUnavailableDiagnostic(failure)};
  }
  return CreateSnapshot(uri, version, SourceText::From(std::move(text)), std::move(compiled), std::move(syntax),
                        nullptr);
}

std::unique_ptr<LspDocumentState> LspDocuments::CreateDocumentState(const std::string& uri, std::string text,
                                                                    std::int32_t version) {
  std::unique_ptr<VelkorTreeSitterLspDocument> tree;
  std::vector<VelkorDiagnostic> syntax;
  try {
    tree = VelkorTreeSitterLspDocument::Create(text);
    syntax = tree->SyntaxDiagnostics();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& failure) {
    if (!IsTreeSitterFailure(failure)) throw;
    tree.reset();
    syntax = {TreeSitterUnavailableDiagnostic(failure)};
  }
  auto mapping = std::make_unique<VelkorIncrementalMapping>();
  Compiled compiled = CompileForSnapshot(uri, text, tree.get(), nullptr, mapping.get());
  const bool mapped = compiled.Mapped;
  std::optional<LspDocumentState::OwnCompile> own = std::move(compiled.Own);
  LspDocumentSnapshotPtr snapshot =
      CreateSnapshot(uri, version, SnapshotText(text, tree.get()), std::move(compiled), std::move(syntax),
                     tree.get());
  auto state = std::make_unique<LspDocumentState>(std::move(snapshot), std::move(tree));
  state->mapping_ = std::move(mapping);
  state->indexMovable_ = mapped && IndexReadTree(*state->snapshot_, state->tree_.get());
  state->own_ = std::move(own);
  return state;
}

void LspDocuments::UpdateDocumentState(LspDocumentState& state, const LspContentChanges& changes,
                                       std::int32_t version) {
  // A single ranged edit of the tree that indexed the previous version lets
  // the index take over the tokens of the statements the edit left alone.
  std::optional<VelkorSyntaxTokenReuse> reuse;
  const LspDocumentSnapshot& before = *state.Snapshot();
  if (state.tree_ && changes.Edits.size() == 1 && !changes.Edits.front().IsFullDocument && before.SyntaxIndex &&
      before.SyntaxIndex->SyntaxTokens && state.tree_->CurrentSourceText() == before.Text) {
    reuse.emplace();
    reuse->PreviousTokens = before.SyntaxIndex->SyntaxTokens;
    reuse->OldText = before.Text;
    reuse->EditStart = changes.Edits.front().StartOffset;
    reuse->OldEditEnd = changes.Edits.front().OldEndOffset;
  }
  // Blanks added or removed between tokens, and text typed into a comment,
  // move the tree instead of parsing it again; when the syntax model then
  // only moved as well, so does the index, which is held until the new model
  // is known.
  std::shared_ptr<const VelkorLspSyntaxIndex> movableIndex;
  VelkorLayoutEdit layoutEdit;
  if (state.tree_ && state.indexMovable_ && changes.Edits.size() == 1 && !changes.Edits.front().IsFullDocument &&
      before.SyntaxIndex && state.tree_->CurrentSourceText() == before.Text) {
    const LspContentEdit& edit = changes.Edits.front();
    const VelkorTextEdit textEdit{edit.StartOffset, edit.OldEndOffset, edit.ReplacementText, false};
    if (state.tree_->IsLayoutEdit(textEdit)) {
      movableIndex = before.SyntaxIndex;
      layoutEdit = VelkorLayoutEdit::For(*before.Text, edit.StartOffset, edit.OldEndOffset, edit.ReplacementText);
    }
  }
  state.indexMovable_ = false;
  // The previous version's syntax model and index are released before the
  // new ones are built, so each version reuses the heap the last one left
  // instead of growing it; what the compile and the snapshot still read of
  // the previous version stays, and a reader in between sees its text with
  // an empty model. `before` must not be used past this point.
  LspDocumentSnapshotPtr previous = LightSnapshot(before);
  state.snapshot_ = previous;
  std::vector<VelkorDiagnostic> syntax;
  try {
    if (state.tree_) {
      for (const LspContentEdit& edit : changes.Edits)
        state.tree_->ApplyEdit(VelkorTextEdit{edit.StartOffset, edit.OldEndOffset, edit.ReplacementText,
                                              edit.IsFullDocument});
      // The edits rebuild the text the same way the tree does; should the
      // two ever disagree, the tree takes the server's text.
      if (state.tree_->Text() != changes.Text) state.tree_->ReplaceSource(changes.Text);
    } else {
      state.tree_ = VelkorTreeSitterLspDocument::Create(changes.Text);
    }
    syntax = state.tree_->SyntaxDiagnostics();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& failure) {
    if (!IsTreeSitterFailure(failure)) throw;
    state.Dispose();
    syntax = {TreeSitterUnavailableDiagnostic(failure)};
  }
  // A single ranged edit re-parsed incrementally lets the mapping take over
  // the records of the statements it left alone.
  if (!state.mapping_) state.mapping_ = std::make_unique<VelkorIncrementalMapping>();
  std::optional<VelkorMappingChange> mappingChange;
  if (state.tree_ && state.tree_->LastEditWasIncremental() && changes.Edits.size() == 1 &&
      !changes.Edits.front().IsFullDocument) {
    const LspContentEdit& edit = changes.Edits.front();
    mappingChange.emplace();
    mappingChange->PreviousText = previous->Text;
    mappingChange->Edit = VelkorTextEdit{edit.StartOffset, edit.OldEndOffset, edit.ReplacementText, false};
    mappingChange->ChangedRanges = &state.tree_->ChangedRanges();
  }
  Compiled compiled = CompileForSnapshot(previous->Uri, changes.Text, state.tree_.get(), previous.get(),
                                         state.mapping_.get(), mappingChange ? &*mappingChange : nullptr);
  const bool mapped = compiled.Mapped;
  state.own_ = std::move(compiled.Own);
  std::shared_ptr<VelkorLspSyntaxIndex> moved;
  if (movableIndex && mapped && state.tree_ && state.tree_->LastEditMovedTokens() &&
      compiled.Fingerprint == previous->SemanticFingerprint &&
      VelkorLspSyntaxIndex::CanMove(*movableIndex, layoutEdit)) {
    reuse.reset();
    // Every snapshot's index is made as a non-const object (CreateSnapshot):
    // when nothing else holds the previous one any more, it is moved in place.
    moved = movableIndex.use_count() == 1 ? std::const_pointer_cast<VelkorLspSyntaxIndex>(movableIndex)
                                          : std::make_shared<VelkorLspSyntaxIndex>(*movableIndex);
    VelkorLspSyntaxIndex::Move(*moved, layoutEdit);
    ++movedIndexes_;
  }
  movableIndex.reset();
  std::shared_ptr<const SourceText> text = SnapshotText(changes.Text, state.tree_.get());
  if (reuse && state.tree_ && state.tree_->LastEditWasIncremental() && state.tree_->CurrentSourceText() == text) {
    reuse->NewText = text;
    for (const VelkorTreeSitterChangedRange& changed : state.tree_->ChangedRanges())
      reuse->ChangedSpans.push_back(changed.Span);
  } else {
    reuse.reset();
  }
  state.snapshot_ = CreateSnapshot(previous->Uri, version, std::move(text), std::move(compiled), std::move(syntax),
                                   state.tree_.get(), reuse ? &*reuse : nullptr, std::move(moved));
  state.indexMovable_ = mapped && IndexReadTree(*state.snapshot_, state.tree_.get());
}

bool LspDocuments::IndexReadTree(const LspDocumentSnapshot& snapshot, const VelkorTreeSitterLspDocument* tree) {
  return tree != nullptr && snapshot.SyntaxIndex && snapshot.SyntaxIndex->SyntaxTokens &&
         tree->Text() == snapshot.Text->Text();
}

LspDocuments::Compiled LspDocuments::CompileForSnapshot(const std::string& uri, const std::string& text,
                                                       const VelkorTreeSitterLspDocument* tree,
                                                       const LspDocumentSnapshot* previous,
                                                       VelkorIncrementalMapping* mapping,
                                                       const VelkorMappingChange* change) {
  // The catalog's own load problems are diagnostics of every snapshot. A
  // workspace the cache cannot even look at (a folder or a link leading out
  // where project.json should be) is one such problem, never a failed
  // notification or request.
  std::shared_ptr<const ClickHouseWorkspaceCatalogSnapshot> workspace;
  std::vector<VelkorDiagnostic> unusableWorkspace;
  if (project_) {
    const auto unusable = [&](const char* message) {
      unusableWorkspace.emplace_back(ClickHouseWorkspaceCatalogCache::kLoadCode, DiagnosticSeverity::Error,
                                     std::string("Could not load the workspace catalog: ") + message,
                                     SourceSpan::None);
    };
    try {
      workspace = project_->CatalogSnapshot();
    } catch (const ResourceLimitException&) {
      throw;
    } catch (const IoException& failure) {
      unusable(failure.what());
    } catch (const JsonReadException& failure) {
      unusable(failure.what());
    } catch (const InvalidOperationException& failure) {
      unusable(failure.what());
    }
  }
  const ClickHouseCatalogPtr& catalog = workspace ? workspace->Catalog : ClickHouseCatalog::Empty();
  const std::vector<VelkorDiagnostic>& catalogDiagnostics = workspace ? workspace->Diagnostics : unusableWorkspace;
  try {
    if (!compiler_) compiler_ = std::make_unique<ClickHouseCompiler>();
    const ClickHouseVersion version = workspace ? workspace->Settings.Version : ClickHouseVersion(targetMajorVersion_, 0);
    // The incremental tree is mapped directly when it holds exactly this
    // text and no macro needs expanding; a mapped Error falls back to the
    // text path, which also knows the SQL and table fallbacks.
    const bool mapTree = tree != nullptr && tree->Text() == text && !ContainsMacroDefinition(text);
    if (mapping != nullptr && !mapTree) mapping->Clear();
    if (mapTree) {
      std::optional<VelkorParseResult> mappedResult;
      if (mapping != nullptr) {
        mappedResult.emplace(mapping->Map(tree->RootNode(), &tree->SyntaxDiagnostics(), change));
      } else {
        TreeSitterVelkorDocumentMapper mapper;
        mappedResult.emplace(mapper.Map(text, tree->RootNode(), &tree->SyntaxDiagnostics()));
      }
      const VelkorParseResult& mapped = *mappedResult;
      const std::vector<VelkorDiagnostic>& mappedDiagnostics = mapped.Diagnostics().Items();
      const bool mappedError =
          std::any_of(mappedDiagnostics.begin(), mappedDiagnostics.end(),
                      [](const VelkorDiagnostic& d) { return d.Severity() == DiagnosticSeverity::Error; });
      if (!mappedError) {
        // The mapping keeps each statement's part of the fingerprint.
        std::string fingerprint = mapping == nullptr || mapped.Document()->Statements().empty()
                                      ? SemanticFingerprint(*mapped.Document())
                                      : mapping->DocumentDump();
        // Nothing but positions changed and nothing reported anything: the
        // previous compile stands. The fingerprint covers every member, so a
        // change it does not see cannot change the compile's outcome.
        if (previous != nullptr && previous->SemanticFingerprint == fingerprint && previous->Diagnostics.empty() &&
            mappedDiagnostics.empty() && tree->SyntaxDiagnostics().empty() && catalogDiagnostics.empty()) {
          // The previous snapshot's relation information stands with it.
          Compiled reused(mapped.Document(), {}, std::move(fingerprint));
          reused.RelationShapes = previous->RelationShapes;
          reused.ImportedModules = previous->ImportedModules;
          reused.ExtensionMethodSemantics = previous->ExtensionMethodSemantics;
          reused.ExtensionColumnSemantics = previous->ExtensionColumnSemantics;
          reused.Mapped = true;
          // Other modules may have changed on disk: the project step runs anyway.
          return WithProjectDiagnostics(uri, text, std::move(reused));
        }
        ClickHouseCompilationResult result =
            compiler_->Compile(mapped.Document(), catalog, version, false, &mappedDiagnostics);
        WithCatalogDiagnostics(result, catalogDiagnostics);
        Compiled compiled = Compiled::From(std::move(result), std::move(fingerprint));
        compiled.Mapped = compiled.Document == mapped.Document();
        return WithProjectDiagnostics(uri, text, std::move(compiled));
      }
    }
    ClickHouseCompilationResult result = compiler_->Compile(text, catalog, version, false);
    WithCatalogDiagnostics(result, catalogDiagnostics);
    std::string fingerprint = SemanticFingerprint(*result.Document);
    return WithProjectDiagnostics(uri, text, Compiled::From(std::move(result), std::move(fingerprint)));
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& failure) {
    const auto source = SourceText::From(text);
    auto empty = std::make_shared<const VelkorDocument>(NodeList<VelkorStatement>(), source->GetSpan(0, source->Length()));
    std::vector<VelkorDiagnostic> diagnostics = catalogDiagnostics;
    diagnostics.push_back(SnapshotUnavailableDiagnostic(failure));
    return Compiled(std::move(empty), std::move(diagnostics), std::string());
  }
}

LspDocuments::Compiled LspDocuments::WithProjectDiagnostics(const std::string& uri, const std::string& text,
                                                           Compiled compiled) {
  if (!project_) return compiled;
  std::string path;
  std::shared_ptr<const LspProjectBuild> build = project_->BuildFor(uri, text, OpenTexts(uri), path);
  if (!build) return compiled;
  std::optional<LspProjectView> view =
      LspProjectSnapshots::TryViewOf(*build, path, compiled.Document.get(), &project_->ModuleParses());
  if (!view) return compiled;
  lastBuild_ = std::move(build);
  const VelkorDocumentPtr ownDocument = compiled.Document;
  const bool mapped = compiled.Mapped;
  LspDocumentState::OwnCompile own{compiled.RelationShapes, compiled.ExtensionMethodSemantics,
                                   compiled.ExtensionColumnSemantics};
  LspCompilationResult result{std::move(compiled.Document),
                              std::move(compiled.Diagnostics),
                              std::move(compiled.Fingerprint),
                              std::move(compiled.RelationShapes),
                              std::move(compiled.ExtensionMethodSemantics),
                              std::move(compiled.ExtensionColumnSemantics),
                              std::move(compiled.ImportedModules)};
  result = LspProjectSnapshots::WithView(std::move(result), std::move(*view));
  Compiled merged(std::move(result.Document), std::move(result.Diagnostics), std::move(result.SemanticFingerprint));
  merged.RelationShapes = std::move(result.RelationShapes);
  merged.ExtensionMethodSemantics = std::move(result.ExtensionMethodSemantics);
  merged.ExtensionColumnSemantics = std::move(result.ExtensionColumnSemantics);
  merged.ImportedModules = std::move(result.ImportedModules);
  merged.Own = std::move(own);
  // The project's view of a project source is another model.
  merged.Mapped = mapped && merged.Document == ownDocument;
  return merged;
}

std::vector<LspOpenText> LspDocuments::OpenTexts(std::string_view exceptUri) const {
  std::vector<LspOpenText> texts;
  for (const auto& [uri, state] : open_) {
    if (uri == exceptUri || !state->snapshot_ || !state->snapshot_->Text) continue;
    texts.push_back({uri, state->snapshot_->Text->Text()});
  }
  return texts;
}

void LspDocuments::RefreshProjectDocuments(JsonRpcConnection& connection, std::string_view changedUri,
                                           const LspProjectBuild& build) {
  for (auto& [uri, stored] : open_) {
    LspDocumentState& state = *stored;
    if (uri == changedUri || !state.own_ || !state.snapshot_) continue;
    const LspDocumentSnapshotPtr current = state.snapshot_;
    const std::optional<std::string> path = project_->ProjectSourcePath(uri, build.InputFolder);
    if (!path) continue;
    // Only a build that compiled this very text describes the document.
    const auto compiledText = build.Overrides.find(*path);
    if (compiledText == build.Overrides.end() || compiledText->second != current->Text->Text()) continue;
    std::optional<LspProjectView> view =
        LspProjectSnapshots::TryViewOf(build, *path, current->Document.get(), &project_->ModuleParses());
    if (!view) continue;
    LspCompilationResult own;
    own.Document = current->Document;
    own.SemanticFingerprint = current->SemanticFingerprint;
    own.RelationShapes = state.own_->RelationShapes;
    own.ExtensionMethodSemantics = state.own_->ExtensionMethodSemantics;
    own.ExtensionColumnSemantics = state.own_->ExtensionColumnSemantics;
    LspCompilationResult merged = LspProjectSnapshots::WithView(std::move(own), std::move(*view));

    auto snapshot = std::make_shared<LspDocumentSnapshot>(*current);
    snapshot->Diagnostics = std::move(merged.Diagnostics);
    snapshot->RelationShapes = std::move(merged.RelationShapes);
    snapshot->ImportedModules = std::move(merged.ImportedModules);
    snapshot->ExtensionMethodSemantics = std::move(merged.ExtensionMethodSemantics);
    snapshot->ExtensionColumnSemantics = std::move(merged.ExtensionColumnSemantics);
    // The tree's syntax diagnostics belong in the index exactly while the
    // compile reports an error.
    const auto hasError = [](const std::vector<VelkorDiagnostic>& diagnostics) {
      return std::any_of(diagnostics.begin(), diagnostics.end(),
                         [](const VelkorDiagnostic& d) { return d.Severity() == DiagnosticSeverity::Error; });
    };
    const VelkorTreeSitterLspDocument* tree = state.tree_.get();
    if (snapshot->SyntaxIndex && tree != nullptr && tree->Text() == snapshot->Text->Text() &&
        hasError(snapshot->Diagnostics) != hasError(current->Diagnostics)) {
      auto index = std::make_shared<VelkorLspSyntaxIndex>(*snapshot->SyntaxIndex);
      index->SyntaxDiagnostics =
          hasError(snapshot->Diagnostics) ? tree->SyntaxDiagnostics() : std::vector<VelkorDiagnostic>{};
      snapshot->SyntaxIndex = std::move(index);
      state.indexMovable_ = false;
    }
    state.snapshot_ = snapshot;
    if (DiagnosticsFor(*snapshot) != DiagnosticsFor(*current)) Publish(connection, *snapshot);
  }
}

std::string LspDocuments::SemanticFingerprint(const VelkorDocument& document) {
  if (document.Statements().empty()) return std::string();
  return SyntaxDump::Render(&document);
}

LspDocumentSnapshotPtr LspDocuments::LightSnapshot(const LspDocumentSnapshot& snapshot) {
  auto light = std::make_shared<LspDocumentSnapshot>();
  light->Uri = snapshot.Uri;
  light->Version = snapshot.Version;
  light->Text = snapshot.Text;
  light->Document = std::make_shared<const VelkorDocument>(NodeList<VelkorStatement>(),
                                                           snapshot.Text->GetSpan(0, snapshot.Text->Length()));
  light->Diagnostics = snapshot.Diagnostics;
  light->SyntaxIndex = std::make_shared<VelkorLspSyntaxIndex>();
  light->SemanticFingerprint = snapshot.SemanticFingerprint;
  light->RelationShapes = snapshot.RelationShapes;
  light->ImportedModules = snapshot.ImportedModules;
  light->ExtensionMethodSemantics = snapshot.ExtensionMethodSemantics;
  light->ExtensionColumnSemantics = snapshot.ExtensionColumnSemantics;
  return light;
}

std::shared_ptr<const SourceText> LspDocuments::SnapshotText(const std::string& text,
                                                             const VelkorTreeSitterLspDocument* tree) {
  // The incremental tree already holds this text with its line table.
  if (tree != nullptr && tree->Text() == text) return tree->CurrentSourceText();
  return SourceText::From(text);
}

LspDocumentSnapshotPtr LspDocuments::CreateSnapshot(const std::string& uri, std::int32_t version,
                                                    std::shared_ptr<const SourceText> text,
                                                    Compiled compiled, std::vector<VelkorDiagnostic> syntaxDiagnostics,
                                                    const VelkorTreeSitterLspDocument* tree,
                                                    const VelkorSyntaxTokenReuse* reuse,
                                                    std::shared_ptr<VelkorLspSyntaxIndex> moved) {
  auto snapshot = std::make_shared<LspDocumentSnapshot>();
  snapshot->Uri = uri;
  snapshot->Version = version;
  snapshot->Text = std::move(text);
  snapshot->Document = std::move(compiled.Document);
  snapshot->Diagnostics = std::move(compiled.Diagnostics);
  snapshot->SemanticFingerprint = std::move(compiled.Fingerprint);
  snapshot->RelationShapes = std::move(compiled.RelationShapes);
  snapshot->ImportedModules = std::move(compiled.ImportedModules);
  snapshot->ExtensionMethodSemantics = std::move(compiled.ExtensionMethodSemantics);
  snapshot->ExtensionColumnSemantics = std::move(compiled.ExtensionColumnSemantics);

  // Syntax diagnostics only join while the compile reports an error.
  const bool compileFailed =
      std::any_of(snapshot->Diagnostics.begin(), snapshot->Diagnostics.end(),
                  [](const VelkorDiagnostic& d) { return d.Severity() == DiagnosticSeverity::Error; });
  std::vector<VelkorDiagnostic> indexDiagnostics = compileFailed ? std::move(syntaxDiagnostics)
                                                                 : std::vector<VelkorDiagnostic>{};
  const bool treeMatches = tree != nullptr && tree->Text() == snapshot->Text->Text();
  if (moved) {
    moved->SyntaxDiagnostics = std::move(indexDiagnostics);
    snapshot->SyntaxIndex = std::move(moved);
    return snapshot;
  }
  try {
    std::optional<VelkorTreeSitterNode> root;
    if (treeMatches) root = tree->RootNode();
    snapshot->SyntaxIndex = std::make_shared<VelkorLspSyntaxIndex>(VelkorLspSyntaxIndex::BuildFull(
        snapshot->Text->Text(), *snapshot->Document, indexDiagnostics, root ? &*root : nullptr,
        root ? reuse : nullptr));
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& failure) {
    VelkorLspSyntaxIndex empty;
    empty.SyntaxDiagnostics = std::move(indexDiagnostics);
    empty.SyntaxDiagnostics.push_back(SnapshotUnavailableDiagnostic(failure));
    snapshot->SyntaxIndex = std::make_shared<VelkorLspSyntaxIndex>(std::move(empty));
  }
  return snapshot;
}

bool LspDocuments::ContainsMacroDefinition(std::string_view text) {
  std::size_t lineStart = 0;
  while (lineStart <= text.size()) {
    std::size_t at = lineStart;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    if (text.compare(at, 5, "macro") == 0) {
      const std::size_t after = at + 5;
      if (after >= text.size()) return true;
      const unsigned char next = static_cast<unsigned char>(text[after]);
      // Non-ASCII letters continue the word as well; only ASCII punctuation,
      // blanks and line ends end it.
      const bool continues = next >= 0x80 || std::isalnum(next) != 0 || next == '_';
      if (!continues) return true;
    }
    const std::size_t lineEnd = text.find('\n', lineStart);
    if (lineEnd == std::string_view::npos) break;
    lineStart = lineEnd + 1;
  }
  return false;
}

std::vector<VelkorDiagnostic> LspDocuments::MergedDiagnostics(const LspDocumentSnapshot& snapshot) {
  std::vector<VelkorDiagnostic> merged = snapshot.Diagnostics;
  if (ContainsMacroDefinition(snapshot.Text->Text()) || !snapshot.SyntaxIndex) return merged;
  std::set<std::int32_t> lines;
  std::set<std::string> keys;
  for (const VelkorDiagnostic& diagnostic : snapshot.Diagnostics) {
    if (diagnostic.Span().Start.Line > 0) lines.insert(diagnostic.Span().Start.Line);
    keys.insert(DiagnosticKey(diagnostic));
  }
  for (const VelkorDiagnostic& diagnostic : snapshot.SyntaxIndex->SyntaxDiagnostics) {
    if (keys.count(DiagnosticKey(diagnostic)) != 0) continue;
    const std::int32_t line = diagnostic.Span().Start.Line;
    if (line > 0 && lines.count(line) != 0) continue;
    merged.push_back(diagnostic);
  }
  return merged;
}

Json LspDocuments::RangeForSpan(const LspDocumentSnapshot& snapshot, const SourceSpan& span) {
  Json range = Json::object();
  if (span.Start.Line <= 0) {
    range["start"] = PointJson({0, 0});
    range["end"] = PointJson({0, 0});
    return range;
  }
  const std::vector<std::int32_t>* lines = ProtocolLines(snapshot.Text);
  range["start"] = PointJson(PointOf(snapshot, lines, span.Start));
  range["end"] = PointJson(PointOf(snapshot, lines, span.End));
  return range;
}

Json LspDocuments::DiagnosticJsonRpc(const LspDocumentSnapshot& snapshot, const VelkorDiagnostic& diagnostic) {
  Json result = Json::object();
  result["range"] = RangeForSpan(snapshot, diagnostic.Span());
  const LspDiagnosticSeverity severity =
      diagnostic.Severity() == DiagnosticSeverity::Error     ? LspDiagnosticSeverity::Error
      : diagnostic.Severity() == DiagnosticSeverity::Warning ? LspDiagnosticSeverity::Warning
                                                             : LspDiagnosticSeverity::Information;
  result["severity"] = ProtocolNumber(severity);
  result["code"] = diagnostic.Code();
  result["source"] = kDiagnosticSource;
  result["message"] = diagnostic.Message();
  return result;
}

Json LspDocuments::DiagnosticsFor(const LspDocumentSnapshot& snapshot) {
  Json diagnostics = Json::array();
  for (const VelkorDiagnostic& diagnostic : MergedDiagnostics(snapshot))
    diagnostics.push_back(DiagnosticJsonRpc(snapshot, diagnostic));
  return diagnostics;
}

void LspDocuments::Publish(JsonRpcConnection& connection, const LspDocumentSnapshot& snapshot) {
  Json params = Json::object();
  params["uri"] = snapshot.Uri;
  params["version"] = snapshot.Version;
  params["diagnostics"] = DiagnosticsFor(snapshot);
  connection.Notify("textDocument/publishDiagnostics", &params);
}

Json LspDocuments::RangeForOffset(const LspDocumentSnapshot& snapshot, std::int64_t offset, std::int64_t length) {
  const std::vector<std::int32_t> lines = LspText::LineStarts(*snapshot.Text);
  Json range = Json::object();
  range["start"] = LspText::LineCharacter(*snapshot.Text, lines, offset);
  range["end"] = LspText::LineCharacter(*snapshot.Text, lines, offset + length);
  return range;
}

Json LspDocuments::Location(const LspDocumentSnapshot& snapshot, const SourceSpan& span) {
  Json location = Json::object();
  location["uri"] = snapshot.Uri;
  location["range"] = RangeForSpan(snapshot, span);
  return location;
}

std::optional<VelkorSyntaxIdentifier> LspDocuments::IdentifierAtPosition(const LspDocumentSnapshot& snapshot,
                                                                         const LspPosition& position) {
  if (!snapshot.SyntaxIndex) return std::nullopt;
  return snapshot.SyntaxIndex->TokenAtOffset(LspText::OffsetAtPosition(*snapshot.Text, position));
}

Json LspDocuments::SemanticTokens(const LspDocumentSnapshot& snapshot) {
  std::vector<VelkorSemanticToken> tokens;
  if (snapshot.SyntaxIndex) tokens = snapshot.SyntaxIndex->SemanticTokens;
  std::stable_sort(tokens.begin(), tokens.end(), [](const VelkorSemanticToken& a, const VelkorSemanticToken& b) {
    return a.Span.Start.Offset < b.Span.Start.Offset;
  });
  const std::vector<std::int32_t>* lines = ProtocolLines(snapshot.Text);

  Json data = Json::array();
  std::int64_t previousLine = 0;
  std::int64_t previousCharacter = 0;
  for (const VelkorSemanticToken& token : tokens) {
    if (token.Span.Start.Line <= 0) continue;
    const Point start = PointOf(snapshot, lines, token.Span.Start);
    const Point end = PointOf(snapshot, lines, token.Span.End);
    if (start.Line != end.Line) continue;
    const std::int64_t length = std::max<std::int64_t>(1, end.Character - start.Character);
    data.push_back(start.Line - previousLine);
    data.push_back(start.Line == previousLine ? start.Character - previousCharacter : start.Character);
    data.push_back(length);
    data.push_back(ProtocolNumber(token.Kind));
    data.push_back(0);
    previousLine = start.Line;
    previousCharacter = start.Character;
  }
  Json result = Json::object();
  result["data"] = std::move(data);
  return result;
}

}  // namespace velkor::lsp
