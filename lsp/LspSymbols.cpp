/*
 * Builds the symbol outline of a document and searches such outlines across the workspace. An
 * outline is a JSON array: imported modules as a tree made from their dotted names, then the
 * document's own declarations as flat entries. The workspace search takes open documents first and
 * then the *.velkor files under "src", flattens each outline and copies the entries whose name
 * contains the query until the item limit is reached. Outlines of files that are not open are kept
 * between requests in one shared LspWorkspaceOutlines, which is emptied when the catalog or
 * another input has changed.
 */
#include "lsp/LspSymbols.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "lsp/LspDeclarationDetails.h"
#include "lsp/LspDocuments.h"
#include "lsp/LspKinds.h"
#include "lsp/LspImportedModuleOutline.h"
#include "lsp/LspPathPolicy.h"
#include "lsp/NativeLspServer.h"
#include "lsp/VelkorLspSyntaxIndex.h"
#include "project/ClickHouseWorkspaceCatalogCache.h"
#include "project/ProjectSourceDiscovery.h"
#include "project/ProjectSourceStamps.h"
#include "project/StableHash.h"
#include "support/PathContainmentPolicy.h"
#include "support/ResourceLimitException.h"
#include "support/ResourceLimitOperation.h"
#include "support/ResourceLimitPolicy.h"
#include "syntax/Text.h"

namespace velkor::lsp {

using Json = nlohmann::ordered_json;

namespace {

Json ModuleDocumentSymbol(const LspDocumentSnapshot& snapshot, const std::string& name, const SourceSpan& span) {
  const Json range = LspDocuments::RangeForSpan(snapshot, span);
  Json symbol = Json::object();
  symbol["name"] = name;
  symbol["kind"] = ProtocolNumber(LspSymbolKind::Module);
  symbol["range"] = range;
  symbol["selectionRange"] = range;
  // Must be present even when empty: FindModuleChild recognises a module entry by this array, and
  // nested modules and symbols are added to it.
  symbol["children"] = Json::array();
  return symbol;
}

// Leaves out "children", which is what keeps FindModuleChild from taking the symbol for a module.
// The range is worked out in the importing document's snapshot.
Json ImportedDocumentSymbol(const LspDocumentSnapshot& snapshot, const LspImportedSymbolOutline& imported) {
  const Json range = LspDocuments::RangeForSpan(snapshot, imported.Span);
  Json symbol = Json::object();
  symbol["name"] = imported.Name;
  symbol["kind"] = ProtocolNumber(DocumentSymbolKind(imported.Kind));
  symbol["range"] = range;
  symbol["selectionRange"] = range;
  const std::string detail = LspSymbols::OutlineRelationDetail(imported.Kind, imported.Detail);
  if (!text::IsNullOrWhiteSpace(detail)) symbol["detail"] = detail;
  return symbol;
}

// Only module entries count: a module part that shares its name with an
// imported symbol of the same level gets a module entry of its own rather
// than descending into the symbol.
Json* FindModuleChild(Json& container, const std::string& name) {
  // The pointer returned leads into the container's own storage and is valid only until something
  // is added to that container.
  for (Json& child : container) {
    if (!child.is_object()) continue;
    const auto found = child.find("name");
    const auto children = child.find("children");
    if (found != child.end() && found->is_string() && children != child.end() && children->is_array() &&
        text::EqualsIgnoreCase(found->get_ref<const std::string&>(), name))
      return &child;
  }
  return nullptr;
}

// Cuts at dots, trims the parts and drops blank ones, so "a..b" and " a . b " both give "a" and
// "b". A blank name gives no parts.
std::vector<std::string> ModuleNameParts(const std::string& moduleName) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = moduleName.find('.', start);
    // For the last part `dot` is npos, which makes the count larger than what is left; substr then
    // takes the rest.
    const std::string part = text::Trimmed(std::string_view(moduleName).substr(start, dot - start));
    if (!part.empty()) parts.push_back(part);
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return parts;
}

// The text of a regular file of at most `maxBytes` bytes, or none when it is
// larger, not a regular file (a pipe would block the server) or unreadable.
std::optional<std::string> ReadSourceFile(const std::string& path, std::int32_t maxBytes) {
  std::error_code error;
  // The overloads with an error code are used so that a file vanishing during the search counts as
  // unreadable instead of throwing.
  if (!std::filesystem::is_regular_file(path, error) || error) return std::nullopt;
  // Checked before reading so that an oversized file is not loaded into memory first.
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error || size > static_cast<std::uintmax_t>(maxBytes)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  // The file may have grown since its size was taken.
  if (content.size() > static_cast<std::size_t>(maxBytes)) return std::nullopt;
  // Names from this text end up in the JSON answer, and nlohmann's dump throws by default on
  // invalid UTF-8.
  return text::SanitizeUtf8(content);
}

// The "src" folder as the walk starts it, or none when there is none or it
// leads outside the workspace.
std::optional<std::string> SourceFolder(const std::string& workspaceRoot) {
  const std::string src = (std::filesystem::path(workspaceRoot) / "src").string();
  std::error_code error;
  if (!std::filesystem::is_directory(src, error) || error) return std::nullopt;
  try {
    // A folder refused by the containment check is treated like a missing one, so the search then
    // answers from the open documents alone.
    return PathContainmentPolicy::Resolve(workspaceRoot, src, PathContainmentTarget::ExistingDirectory).LexicalPath();
  } catch (const PathContainmentException&) {
    return std::nullopt;
  }
}

// A file's stamp as text; none when it cannot be taken or is too recent to
// tell a later change (see LspWorkspaceOutlines).
std::optional<std::string> SettledStamp(const std::string& path, std::int64_t nowNs) {
  const std::optional<ProjectFileStamp> stamp = ProjectSourceStamps::Stat(path);
  if (!stamp || !ProjectSourceStamps::IsOutputSettled(*stamp, nowNs)) return std::nullopt;
  // The separators keep different stamps from joining to the same text, such as 1 and 23 against
  // 12 and 3.
  return std::to_string(stamp->Size) + ':' + std::to_string(stamp->ModifiedNs) + ':' +
         std::to_string(stamp->ChangedNs) + ':' + std::to_string(stamp->Inode);
}

// What every not-open file's outline may read besides its own text: the
// open documents' texts and the stamps of the project's sources. None when
// some of it cannot be told (a source too recent, a walk that fails).
std::optional<std::string> OutlineInputs(LspDocuments& documents,
                                         const std::shared_ptr<const ClickHouseWorkspaceCatalogSnapshot>& catalog,
                                         std::int64_t nowNs) {
  // The string is only compared for equality with the one from an earlier request. It lists each
  // open document's URI and text hash, then each source path and its stamp.
  std::string inputs;
  for (const std::string& uri : documents.OpenUris()) {
    const LspDocumentSnapshotPtr snapshot = documents.SnapshotForUri(uri);
    if (!snapshot || !snapshot->Text) return std::nullopt;
    ((inputs += uri) += '\n') += StableHash(snapshot->Text->Text());
    inputs += '\n';
  }
  // Marks where the open documents end and the sources begin, so the two lists cannot run
  // together.
  inputs += '\x1e';
  std::vector<std::string> sources;
  try {
    // The catalog must not be null; WorkspaceSymbols calls this only when it has one.
    sources = ProjectSourceDiscovery::Discover(catalog->Settings.InputRoot);
  } catch (const ResourceLimitException& failure) {
    // A project too large to walk only goes without kept outlines; a
    // deadline or a cancellation ends the request.
    if (failure.Failure() != ResourceLimitFailure::WorkspaceFileCountExceeded) throw;
    return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  for (const std::string& source : sources) {
    const std::optional<std::string> stamp = SettledStamp(source, nowNs);
    // One source without a settled stamp is enough to give up on all inputs, since an outline may
    // depend on any of them.
    if (!stamp) return std::nullopt;
    (((inputs += source) += '\n') += *stamp) += '\n';
  }
  return inputs;
}

}  // namespace

// Both handlers refer to `documents`, and the second also to `server`, so these must outlive the
// registered handlers.
void LspSymbols::Register(NativeLspServer& server, LspDocuments& documents) {
  server.AddRequest<LspTextDocumentParams>("textDocument/documentSymbol",
                                           [&documents](const LspTextDocumentParams& params) {
                                             return DocumentSymbols(*documents.SnapshotForUri(params.Uri));
                                           });
  // Shared with the handler that captures it, so the kept outlines last from one workspace search
  // to the next.
  auto outlines = std::make_shared<LspWorkspaceOutlines>();
  server.AddRequest<LspWorkspaceSymbolParams>("workspace/symbol", [&server, &documents,
                                                                   outlines](const LspWorkspaceSymbolParams& params) {
    // The limits are read from the environment anew for each request.
    return WorkspaceSymbols(server, documents, params.Query, ResourceLimitPolicy::FromEnvironment(), outlines.get());
  });
}

Json LspSymbols::DocumentSymbols(const LspDocumentSnapshot& snapshot) {
  Json result = Json::array();
  // Runs before the index check, so a document without a syntax index still shows its imported
  // modules.
  AddImportedModuleSymbols(result, snapshot);
  if (!snapshot.SyntaxIndex) return result;
  for (const VelkorSyntaxDeclaration& declaration : snapshot.SyntaxIndex->Declarations) {
    // Import declarations are left out because the imports already stand in the outline as module
    // entries.
    if (!declaration.IsDocumentSymbol || declaration.Kind == VelkorSyntaxKind::Import) continue;
    result.push_back(DocumentSymbolForDeclaration(snapshot, declaration));
  }
  return result;
}

// Merges the dotted module names into a tree: "a.b" and "a.c" give one "a" holding "b" and "c". A
// shared part keeps the spelling and range of the first import that made it.
void LspSymbols::AddImportedModuleSymbols(Json& symbols, const LspDocumentSnapshot& snapshot) {
  // Pointers are sorted, not the outlines, so the snapshot stays unchanged. The stable sort keeps
  // modules at the same offset in their given order.
  std::vector<const LspImportedModuleOutline*> modules;
  for (const LspImportedModuleOutline& module : snapshot.ImportedModules) modules.push_back(&module);
  std::stable_sort(modules.begin(), modules.end(), [](const auto* a, const auto* b) {
    return a->Span.Start.Offset < b->Span.Start.Offset;
  });
  for (const LspImportedModuleOutline* module : modules) {
    const std::vector<std::string> parts = ModuleNameParts(module->ModuleName);
    // A module with a blank name is skipped together with its symbols.
    if (parts.empty()) continue;
    // Each module starts again from the top, so no pointer into the tree is carried over from one
    // module to the next while arrays grow.
    Json* container = &symbols;
    for (const std::string& part : parts) {
      Json* child = FindModuleChild(*container, part);
      if (child == nullptr) {
        container->push_back(ModuleDocumentSymbol(snapshot, part, module->Span));
        // Taken only after the push, which may move the array's elements.
        child = &container->back();
      }
      container = &(*child)["children"];
    }
    std::vector<const LspImportedSymbolOutline*> imported;
    for (const LspImportedSymbolOutline& symbol : module->Symbols) imported.push_back(&symbol);
    std::stable_sort(imported.begin(), imported.end(), [](const auto* a, const auto* b) {
      if (a->Span.Start.Offset != b->Span.Start.Offset) return a->Span.Start.Offset < b->Span.Start.Offset;
      return text::CompareIgnoreCase(a->Name, b->Name) < 0;
    });
    // The container is now the entry of the last name part, so the symbols hang under the full
    // module name.
    for (const LspImportedSymbolOutline* symbol : imported) container->push_back(ImportedDocumentSymbol(snapshot, *symbol));
  }
}

// The range covers the whole declaration and the selection range just its name. A blank detail
// leaves the key out.
Json LspSymbols::DocumentSymbolForDeclaration(const LspDocumentSnapshot& snapshot,
                                              const VelkorSyntaxDeclaration& declaration) {
  Json symbol = Json::object();
  symbol["name"] = declaration.Name;
  symbol["kind"] = ProtocolNumber(DocumentSymbolKind(declaration.Kind));
  symbol["range"] = LspDocuments::RangeForSpan(snapshot, declaration.Span);
  symbol["selectionRange"] = LspDocuments::RangeForSpan(snapshot, declaration.NameSpan);
  const std::optional<std::string> detail = DeclarationDetail(snapshot, declaration);
  if (detail && !text::IsNullOrWhiteSpace(*detail)) symbol["detail"] = *detail;
  return symbol;
}

// Visits each object before its children, in document order. The visitor must not change the tree,
// since the stack points into it, and it has no way to end the walk, so a caller that is done has
// to ignore further calls.
void LspSymbols::FlattenDocumentSymbols(const Json& symbols, const std::function<void(const Json&)>& visit) {
  if (!symbols.is_array()) return;
  // Outlines nest only as deep as module names, but the walk keeps its own
  // stack all the same.
  std::vector<std::pair<const Json*, std::size_t>> stack{{&symbols, 0}};
  while (!stack.empty()) {
    // These refer to the top of the stack and become invalid when children are pushed. That is why
    // `next` is advanced before the push and neither is used after it.
    auto& [array, next] = stack.back();
    if (next >= array->size()) {
      stack.pop_back();
      continue;
    }
    const Json& element = (*array)[next++];
    if (!element.is_object()) continue;
    visit(element);
    const auto children = element.find("children");
    if (children != element.end() && children->is_array()) stack.emplace_back(&*children, 0);
  }
}

// `outlines` may be null, in which case nothing is kept and each file that is not open is read
// afresh. The result can be cut short by the item limit, while too many source files end the
// request with an exception.
Json LspSymbols::WorkspaceSymbols(const NativeLspServer& server, LspDocuments& documents, std::string_view query,
                                  const ResourceLimitPolicy& policy, LspWorkspaceOutlines* outlines) {
  std::vector<std::pair<std::string, LspDocumentSnapshotPtr>> searched;
  // Holds the URIs already searched, so a file that is open is taken from its current text and not
  // again from disk.
  std::set<std::string, LspPathPolicy::PathComparer> seen;
  for (const std::string& uri : documents.OpenUris()) {
    searched.emplace_back(uri, documents.SnapshotForUri(uri));
    seen.insert(uri);
  }

  // Both sides are upper-cased and compared as substrings, so "ord" finds "Orders". An empty query
  // matches every symbol.
  const std::string needle = text::ToUpperInvariant(query);
  const std::size_t maxItems = static_cast<std::size_t>(policy.MaxResultItems());
  Json result = Json::array();
  // Returns false once the result is full.
  const auto collectOutline = [&](const std::string& uri, const Json& outline) {
    // Set from the start so that a limit of zero, or a result already full, adds nothing.
    bool full = result.size() >= maxItems;
    FlattenDocumentSymbols(outline, [&](const Json& symbol) {
      if (full) return;
      const auto name = symbol.find("name");
      const std::string nameText = name != symbol.end() && name->is_string() ? name->get<std::string>() : "";
      if (!needle.empty() && text::ToUpperInvariant(nameText).find(needle) == std::string::npos) return;
      // The location goes into a copy, as the outline itself may be kept for later requests.
      Json copy = symbol;
      Json location = Json::object();
      location["uri"] = uri;
      // The key is tested first because operator[] on a const JSON object must not be used with a
      // missing key.
      location["range"] = symbol.contains("range") ? symbol["range"] : Json(nullptr);
      copy["location"] = std::move(location);
      result.push_back(std::move(copy));
      full = result.size() >= maxItems;
    });
    return !full;
  };
  const auto collect = [&](const std::string& uri, const LspDocumentSnapshot& snapshot) {
    return collectOutline(uri, DocumentSymbols(snapshot));
  };

  for (const auto& [uri, snapshot] : searched) {
    // A result filled by open documents returns before the disk is touched.
    if (!collect(uri, *snapshot)) return result;
  }

  const std::optional<std::string> src = SourceFolder(server.WorkspaceRoot());
  if (!src) return result;
  // The kept outlines hold while the catalog and every other input is the
  // same; otherwise they are all made again (and kept only when the inputs
  // can be told).
  bool keep = false;
  if (outlines != nullptr) {
    const std::int64_t nowNs = ProjectSourceStamps::NowNs();
    std::shared_ptr<const ClickHouseWorkspaceCatalogSnapshot> catalog;
    // A resource limit ends the request. Other failures only leave the catalog null, which turns
    // off keeping while the search goes on.
    try {
      if (const auto cache = documents.WorkspaceCatalogCache()) catalog = cache->Get();
    } catch (const ResourceLimitException&) {
      throw;
    } catch (const std::exception&) {
      catalog.reset();
    }
    std::optional<std::string> inputs;
    if (catalog) inputs = OutlineInputs(documents, catalog, nowNs);
    keep = inputs.has_value();
    // Catalogs are compared by identity. Holding the shared pointer keeps the old snapshot alive,
    // so a new one cannot turn up at the same address and pass for it.
    if (!keep || outlines->Catalog != catalog || outlines->Inputs != *inputs) {
      outlines->Entries.clear();
      outlines->Catalog = keep ? catalog : nullptr;
      // `inputs` is moved from here, so from now on only `keep` tells whether the inputs were
      // known.
      outlines->Inputs = keep ? std::move(*inputs) : std::string();
    }
  }
  LspFileEnumerator files = LspPathPolicy::EnumerateExistingFiles(server.WorkspaceRoot(), *src, "*.velkor");
  std::int64_t fileCount = 0;
  while (const std::optional<std::string> file = files.Next()) {
    // Counts each file the walk yields, including those skipped below. With a limit of 100 the
    // 101st file throws, unless the result was full before it was reached.
    if (++fileCount > policy.MaxWorkspaceFiles())
      throw ResourceLimitException(ResourceLimitFailure::WorkspaceFileCountExceeded,
                                   "The workspace source folder '" + *src + "' holds more than " +
                                       std::to_string(policy.MaxWorkspaceFiles()) + " language files.");
    ResourceLimitOperation::Checkpoint();
    const auto [resolved, path] = LspPathPolicy::TryResolveExistingFile(*src, *file);
    // A file that cannot be resolved within the source folder is passed over without ending the
    // search.
    if (!resolved) continue;
    const std::string uri = LspPathPolicy::FileUri(path);
    // Fails for open documents and for a second path that resolves to a file already searched.
    if (!seen.insert(uri).second) continue;
    // Stamped before it is read: a change after this is seen next time.
    const std::optional<std::string> stamp = keep ? SettledStamp(path, ProjectSourceStamps::NowNs()) : std::nullopt;
    if (stamp) {
      const auto kept = outlines->Entries.find(path);
      // With the same stamp the file is neither read nor parsed again; the query is simply applied
      // to the kept outline.
      if (kept != outlines->Entries.end() && kept->second.Stamp == *stamp) {
        if (!collectOutline(uri, kept->second.Outline)) break;
        continue;
      }
    }
    std::optional<std::string> content = ReadSourceFile(path, policy.MaxDocumentBytes());
    // Unreadable and oversized files are left out of the result without an error.
    if (!content) continue;
    const LspDocumentSnapshotPtr snapshot = documents.CreateStandaloneSnapshot(uri, std::move(*content), 0);
    Json outline = DocumentSymbols(*snapshot);
    if (stamp) {
      // The outline is stored whole, before the query is applied, so it can serve any later query.
      outlines->Entries.insert_or_assign(path, LspWorkspaceOutlines::Entry{*stamp, outline});
    } else if (outlines != nullptr) {
      // Without a settled stamp nothing could show that an entry is still current, so an older one
      // is dropped.
      outlines->Entries.erase(path);
    }
    // Comes after the storing, so the file that fills the result is kept as well.
    if (!collectOutline(uri, outline)) break;
  }
  return result;
}

bool LspSymbols::IsRelationOutlineKind(VelkorSyntaxKind kind) {
  return kind == VelkorSyntaxKind::View || kind == VelkorSyntaxKind::MaterializedView ||
         kind == VelkorSyntaxKind::Table;
}

// A view, materialized view or table gets an empty detail even when one is given, and
// ImportedDocumentSymbol then omits the key. Other kinds keep theirs, with a missing one becoming
// empty.
std::string LspSymbols::OutlineRelationDetail(VelkorSyntaxKind kind, const std::optional<std::string>& detail) {
  if (IsRelationOutlineKind(kind)) return "";
  return detail.value_or("");
}

std::string LspSymbols::FileUri(std::string_view path) { return LspPathPolicy::FileUri(path); }

}  // namespace velkor::lsp
