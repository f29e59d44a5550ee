/*
 * Answers the definition, references and highlight requests for the name at a cursor position,
 * using a snapshot of the document and its syntax index. References and highlights stay within
 * that one document. A definition takes a longer path: the name becomes a destination of module
 * and export, taken from the import statements first and from module-qualified query sources
 * second. The destination is then resolved to a file below the project's input folder and to a
 * declaration in it. A step that finds nothing returns an empty optional, and the definition
 * request then uses the declaration found in the document itself.
 */
#include "lsp/LspNavigation.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <utility>

#include <nlohmann/json.hpp>

#include "clickhouse/schema/ClickHouseVersion.h"
#include "clickhouse/sql/ClickHouseTreeSitterSqlParser.h"
#include "clickhouse/sql/SqlDialectParseResult.h"
#include "clickhouse/sql/SqlDialectParserRegistry.h"
#include "lsp/JsonRpcConnection.h"
#include "lsp/LspDocuments.h"
#include "lsp/LspFailureAnswers.h"
#include "lsp/LspImportedModuleOutline.h"
#include "lsp/LspLanguageTables.h"
#include "lsp/LspPathPolicy.h"
#include "lsp/LspProjectSnapshots.h"
#include "lsp/NativeLspServer.h"
#include "lsp/VelkorLspSyntaxIndex.h"
#include "project/ClickHouseWorkspaceCatalogCache.h"
#include "project/ProjectFiles.h"
#include "support/PathContainmentPolicy.h"
#include "syntax/Exceptions.h"
#include "syntax/HashCombine.h"
#include "syntax/QueryExpressions.h"
#include "syntax/QueryOperations.h"
#include "syntax/Statements.h"
#include "syntax/Text.h"

namespace velkor::lsp {

using Json = nlohmann::ordered_json;

std::string ProjectDefinitionDestination::ToString() const {
  return "ProjectDefinitionDestination { ModuleName = " + ModuleName + ", ExportName = " + ExportName + " }";
}

// Mixes in both fields that operator== compares, so equal destinations get equal hashes. A field
// added to the struct belongs here as well if its values should be told apart by hash.
std::size_t ProjectDefinitionDestination::Hash() const {
  std::size_t seed = std::hash<std::string>{}(ModuleName);
  HashCombine(seed, std::hash<std::string>{}(ExportName));
  return seed;
}

std::string ProjectModuleSource::ToString() const {
  return "ProjectModuleSource { FullName = " + FullName + ", Span = " + Span.ToString() + " }";
}

// The span takes part in equality and hash, so the same module name written at two places counts
// as two sources.
std::size_t ProjectModuleSource::Hash() const {
  std::size_t seed = std::hash<std::string>{}(FullName);
  HashCombine(seed, std::hash<SourceSpan>{}(Span));
  return seed;
}

namespace {

// The failures a cross-module lookup may meet on the way to another file:
// each means "no project location", never a failed request.
template <class Action>
auto CatchProjectFailures(Action&& action) -> decltype(action()) {
  // The failure text is dropped. The lambda spells out its return type because returning
  // std::nullopt would otherwise make it std::nullopt_t instead of the optional that the action
  // returns.
  return AnswerWorkspaceFailures(action, [](const std::string&) -> decltype(action()) { return std::nullopt; });
}

}  // namespace

// The server and the documents are kept by reference, so both must outlive this object and the
// handlers that share it.
LspNavigation::LspNavigation(NativeLspServer& server, LspDocuments& documents)
    : server_(server),
      documents_(documents),
      catalogCache_(LspProjectSnapshots::SharedCatalogCache(
          &documents, server.WorkspaceRoot(), ClickHouseVersion(server.Options().TargetDialectVersion()))) {}

LspNavigation::~LspNavigation() = default;

void LspNavigation::Register(NativeLspServer& server, LspDocuments& documents) {
  auto navigation = std::make_shared<LspNavigation>(server, documents);
  // Turns a member function into a request handler. The three methods have one signature, so a
  // member pointer is enough to tell them apart, and each handler holds its own copy of the shared
  // pointer.
  const auto answer = [navigation](Json (LspNavigation::*method)(const LspTextDocumentPositionParams&)) {
    return [navigation, method](JsonRpcConnection& connection, const Json* id,
                                const LspTextDocumentPositionParams& params) {
      const Json result = ((*navigation).*method)(params);
      connection.Response(id, &result);
    };
  };
  using Params = LspTextDocumentPositionParams;
  server.AddRequestAnsweredByHandler<Params>("textDocument/definition", answer(&LspNavigation::Definition));
  server.AddRequestAnsweredByHandler<Params>("textDocument/references", answer(&LspNavigation::References));
  server.AddRequestAnsweredByHandler<Params>("textDocument/documentHighlight",
                                             answer(&LspNavigation::DocumentHighlights));
}

Json LspNavigation::Definition(const LspTextDocumentPositionParams& params) {
  const LspDocumentSnapshotPtr snapshot = documents_.SnapshotForUri(params.Uri);
  const std::optional<VelkorSyntaxIdentifier> identifier =
      LspDocuments::IdentifierAtPosition(*snapshot, params.Position);
  if (!identifier) return nullptr;
  // The document's own declaration is looked up before the project is asked, because the project
  // lookup needs it to tell an import alias and an undeclared name from an ordinary local one.
  const std::optional<VelkorSyntaxDeclaration> definition = snapshot->SyntaxIndex->DefinitionFor(*identifier);
  // The project answer goes first: for an import alias the index finds the alias in this document,
  // while the user wants the exported declaration behind it. The declaration is passed as a
  // pointer, null when the name has none.
  if (std::optional<Json> project =
          ProjectDefinitionLocation(*snapshot, *identifier, definition ? &*definition : nullptr))
    return std::move(*project);
  if (definition) return LspDocuments::Location(*snapshot, definition->NameSpan);
  return nullptr;
}

Json LspNavigation::References(const LspTextDocumentPositionParams& params) {
  const LspDocumentSnapshotPtr snapshot = documents_.SnapshotForUri(params.Uri);
  Json locations = Json::array();
  const std::optional<VelkorSyntaxIdentifier> identifier =
      LspDocuments::IdentifierAtPosition(*snapshot, params.Position);
  if (!identifier) return locations;
  const std::vector<VelkorSyntaxIdentifier> references = snapshot->SyntaxIndex->ReferencesFor(*identifier);
  // Keeps the first kMaxReferences entries in the order the index gives them: of 350 references,
  // 200 are answered and the other 150 are dropped without notice.
  for (std::size_t i = 0; i < references.size() && i < kMaxReferences; ++i)
    locations.push_back(LspDocuments::Location(*snapshot, references[i].Span));
  return locations;
}

Json LspNavigation::DocumentHighlights(const LspTextDocumentPositionParams& params) {
  const LspDocumentSnapshotPtr snapshot = documents_.SnapshotForUri(params.Uri);
  Json highlights = Json::array();
  const std::optional<VelkorSyntaxIdentifier> identifier =
      LspDocuments::IdentifierAtPosition(*snapshot, params.Position);
  if (!identifier) return highlights;
  const std::vector<VelkorSyntaxIdentifier> references = snapshot->SyntaxIndex->ReferencesFor(*identifier);
  // Same source and same limit as References, but the entries carry a range without a URI, since a
  // highlight belongs to the document that was asked about.
  for (std::size_t i = 0; i < references.size() && i < kMaxReferences; ++i) {
    Json highlight = Json::object();
    highlight["range"] = LspDocuments::RangeForSpan(*snapshot, references[i].Span);
    highlight["kind"] = ProtocolNumber(LspDocumentHighlightKind::Text);
    highlights.push_back(std::move(highlight));
  }
  return highlights;
}

// Runs from the cheap checks to the costly ones: the URI must map to a path, the path must be an
// existing file of the input folder, and the snapshot must have a parsed document before the
// syntax tree is searched.
std::optional<Json> LspNavigation::ProjectDefinitionLocation(const LspDocumentSnapshot& snapshot,
                                                             const VelkorSyntaxIdentifier& identifier,
                                                             const VelkorSyntaxDeclaration* definition) {
  return CatchProjectFailures([&]() -> std::optional<Json> {
    const auto [mapped, documentPath] = LspPathPolicy::TryResolveDocumentUri(server_.WorkspaceRoot(), snapshot.Uri);
    if (!mapped) return std::nullopt;
    // Copied into a string of its own, so the path stays valid once the pointer returned by Get()
    // is gone.
    const std::string inputRoot = catalogCache_->Get()->Settings.InputRoot;
    // Only a saved file of the project's input folder navigates across
    // modules: anything else has no module name of its own to import from.
    if (!LspPathPolicy::TryResolveExistingFile(inputRoot, documentPath).first) return std::nullopt;
    if (!snapshot.Document) return std::nullopt;
    std::optional<ProjectDefinitionDestination> destination =
        ImportedDefinitionTarget(*snapshot.Document, identifier, definition, &snapshot.ImportedModules);
    // Module-qualified sources are tried when no import statement explains the name, so an import
    // takes precedence if both would match.
    if (!destination) destination = ModuleSourceDefinitionTarget(*snapshot.Document, identifier);
    if (!destination) return std::nullopt;
    return ProjectExportLocation(inputRoot, destination->ModuleName, destination->ExportName);
  });
}

// Has its own failure guard although ProjectDefinitionLocation has one too, because it is public
// and can be called directly. A module that cannot be resolved or does not export the name gives
// an empty result.
std::optional<Json> LspNavigation::ProjectExportLocation(const std::string& inputRoot, const std::string& moduleName,
                                                         const std::string& exportName) {
  return CatchProjectFailures([&]() -> std::optional<Json> {
    const std::optional<std::string> modulePath = ResolveProjectModulePath(inputRoot, moduleName);
    if (!modulePath) return std::nullopt;
    const std::string path =
        PathContainmentPolicy::Resolve(inputRoot, *modulePath, PathContainmentTarget::ExistingFile).LexicalPath();
    // The module as the project build compiled it: the editor's text when
    // it is open, else the file (resolved again right before the read: it
    // may have moved since).
    LspDocumentSnapshotPtr open;
    // Open documents are matched by comparing path strings, so both sides must spell the path
    // alike. The first match ends the search.
    for (const std::string& uri : documents_.OpenUris()) {
      const auto [mapped, openPath] = LspPathPolicy::TryResolveDocumentUri(server_.WorkspaceRoot(), uri);
      if (mapped && openPath == path) {
        open = documents_.SnapshotForUri(uri);
        break;
      }
    }
    // An open module keeps the URI it was opened under, so the location points at the document the
    // editor already shows. A URI is built from the path for a module that is not open.
    const std::string uri = open ? open->Uri : LspPathPolicy::FileUri(path);
    const LspDocumentSnapshotPtr module =
        open ? open
             : documents_.CreateStandaloneSnapshot(
                   uri,
                   ProjectFiles::ReadUtf8Text(
                       PathContainmentPolicy::Resolve(inputRoot, *modulePath, PathContainmentTarget::ExistingFile)
                           .LexicalPath()),
                   0);
    // A blank export name comes from a cursor on the module name of an import and accepts
    // whichever document symbol starts first.
    const bool anyExport = text::IsNullOrWhiteSpace(exportName);
    const VelkorSyntaxDeclaration* first = nullptr;
    if (module->SyntaxIndex) {
      for (const VelkorSyntaxDeclaration& declaration : module->SyntaxIndex->Declarations) {
        if (!declaration.IsDocumentSymbol) continue;
        if (!anyExport && !NamesMatch(declaration.Name, exportName)) continue;
        // Picks the smallest start offset, so the answer does not depend on the order of
        // Declarations: matches at offsets 120 and 40 give the one at 40. The pointer stays valid
        // because `module` holds the snapshot.
        if (first == nullptr || declaration.Span.Start.Offset < first->Span.Start.Offset) first = &declaration;
      }
    }
    if (first != nullptr) return LspDocuments::Location(*module, first->NameSpan);
    // A ".sql" module in ClickHouse SQL declares nothing of the language:
    // its views are where the SQL creates them.
    if (!text::EqualsIgnoreCase(std::filesystem::path(path).extension().string(), ".sql")) return std::nullopt;
    const std::optional<SourceSpan> name = SqlExportNameSpan(*module->Text, exportName);
    if (!name) return std::nullopt;
    return LspDocuments::Location(*module, *name);
  });
}

// Statement spans count UTF-16 units while the search runs over UTF-8 bytes, so offsets are
// converted on the way in and the found byte range is converted back at the end. Mixing the two
// would shift the result after any non-ASCII character.
std::optional<SourceSpan> LspNavigation::SqlExportNameSpan(const SourceText& text, std::string_view exportName) {
  const SqlDialectParseResult parse = SqlDialectParserRegistry::Resolve("clickhouse").SqlParser().Parse(text.Text());
  const bool anyExport = text::IsNullOrWhiteSpace(exportName);
  const std::string& bytes = text.Text();
  // Bytes from 0x80 up belong to multi-byte UTF-8 characters and count as part of a word, so a
  // name is not found inside a longer non-ASCII one. The cast is needed because isalnum is
  // undefined for negative char values.
  const auto isWordByte = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || static_cast<unsigned char>(c) >= 0x80;
  };
  // The first whole word equal to `word` (ignoring case) in [from, to).
  const auto findWord = [&](std::string_view word, std::size_t from, std::size_t to) -> std::size_t {
    for (std::size_t at = from; at + word.size() <= to; ++at) {
      // The byte before `from` is not examined, so a word may begin right at the start of the
      // range.
      if (at > from && isWordByte(bytes[at - 1])) continue;
      // Looks at the whole text and not just up to `to`, so a word that continues past the end of
      // the range is not accepted as complete.
      if (at + word.size() < bytes.size() && isWordByte(bytes[at + word.size()])) continue;
      if (text::EqualsIgnoreCase(std::string_view(bytes).substr(at, word.size()), word)) return at;
    }
    return std::string::npos;
  };
  for (const SqlDialectParsedStatement& statement : parse.Statements()) {
    if (statement.NodeKind() != "create_view_statement" && statement.NodeKind() != "create_materialized_view_statement")
      continue;
    const std::optional<SqlDialectObjectName>& object = statement.Metadata().DeclaredObject;
    // Statements without a usable name are passed over, which also keeps an empty word out of
    // findWord, where it could match at a place that spells nothing.
    if (!object || text::IsNullOrWhiteSpace(object->Name())) continue;
    if (!anyExport && !NamesMatch(object->Name(), exportName)) continue;
    // The name is the first word after VIEW that spells it (quoted or not).
    const std::size_t start = text.Utf16ToByte(statement.Span().Start.Offset);
    // The end is clamped to the text because findWord indexes bytes up to it without a further
    // check.
    const std::size_t end = std::min(bytes.size(), text.Utf16ToByte(statement.Span().End.Offset));
    // In "CREATE VIEW v" VIEW is found at byte 7, the name search starts at 7 + 4 = 11, and v is
    // found at 12. MATERIALIZED is passed over as a different word, so both kinds of view take the
    // same path.
    const std::size_t view = findWord("view", start, end);
    const std::size_t name = view == std::string::npos ? std::string::npos : findWord(object->Name(), view + 4, end);
    // If the name cannot be found as written, for example because its quoted spelling differs from
    // the parsed name, the whole statement is the answer instead of nothing.
    if (name == std::string::npos) return statement.Span();
    return text.GetSpanOfBytes(name, name + object->Name().size());
  }
  return std::nullopt;
}

std::optional<ProjectDefinitionDestination> LspNavigation::ImportedDefinitionTarget(
    const VelkorDocument& document, const VelkorSyntaxIdentifier& identifier,
    const VelkorSyntaxDeclaration* definition, const std::vector<LspImportedModuleOutline>* outlines) {
  // A name that resolves to an import alias may stand anywhere in the document. Other names count
  // for a binding when the cursor is inside that binding, so a local name that happens to be
  // spelled the same is not sent to another module.
  const bool alias = definition != nullptr && definition->Kind == VelkorSyntaxKind::ImportAlias;
  for (const auto& statement : document.Statements()) {
    const auto* import = statement->As<ImportStatement>();
    if (import == nullptr) continue;
    for (const auto& binding : import->Bindings()) {
      const bool contained = SpanContains(binding->Span(), identifier.Span);
      if (NamesMatch(binding->LocalName(), identifier.Text) && (alias || contained))
        return ProjectDefinitionDestination{import->ModuleName(), binding->ExportedName()};
      // Covers the cursor on the exported name of a binding that gives it a different local name.
      // Outside the binding that exported name means nothing here, hence the containment test.
      if (NamesMatch(binding->ExportedName(), identifier.Text) && contained)
        return ProjectDefinitionDestination{import->ModuleName(), binding->ExportedName()};
    }
    if (import->Bindings().size() == 0) {
      // The cursor is on the module name itself, so no export is named and the empty string asks
      // for the first one.
      if (NamesMatch(identifier.Text, import->ModuleName()) && SpanContains(import->Span(), identifier.Span))
        return ProjectDefinitionDestination{import->ModuleName(), ""};
      // A name nothing here declares comes from the first import of a whole
      // module that exports it, as far as the outlines know; failing that
      // it is looked for in the first import of a whole module.
      if (definition == nullptr) {
        if (outlines != nullptr) {
          for (const auto& later : document.Statements()) {
            const auto* whole = later ? later->As<ImportStatement>() : nullptr;
            // Considers whole-module imports from the current one onwards, itself included. With
            // imports a.x and b.y, and just the outline of b.y listing "totals", the result is b.y
            // and "totals"; if neither outline lists it, the fallback below gives a.x and
            // "totals".
            if (whole == nullptr || !whole->Bindings().empty() || whole->Span().Start.Offset < import->Span().Start.Offset)
              continue;
            for (const LspImportedModuleOutline& outline : *outlines) {
              if (!NamesMatch(outline.ModuleName, whole->ModuleName())) continue;
              for (const LspImportedSymbolOutline& symbol : outline.Symbols) {
                if (NamesMatch(symbol.Name, identifier.Text))
                  return ProjectDefinitionDestination{whole->ModuleName(), identifier.Text};
              }
            }
          }
        }
        // This is a guess that ProjectExportLocation checks: if the module does not export the
        // name, that lookup comes back empty.
        return ProjectDefinitionDestination{import->ModuleName(), identifier.Text};
      }
    }
  }
  return std::nullopt;
}

// For the source "shop.sales.orders" the module is "shop.sales" and the export "orders". A cursor
// on "orders", or an identifier covering the full name, leads there; one on "shop" does not.
std::optional<ProjectDefinitionDestination> LspNavigation::ModuleSourceDefinitionTarget(
    const VelkorDocument& document, const VelkorSyntaxIdentifier& identifier) {
  for (const auto& query : DocumentQueries(document)) {
    for (const ProjectModuleSource& source : ModuleSources(*query)) {
      if (!SpanContains(source.Span, identifier.Span)) continue;
      std::string modulePart;
      std::string exportPart;
      // A name without an inner dot has no module part to look up, so the search goes on with the
      // next source.
      if (!TrySplitModuleExport(source.FullName, modulePart, exportPart)) continue;
      // The span alone is not enough: for a join it covers the whole operation, including
      // identifiers other than the source name, so the text has to match too.
      if (NamesMatch(identifier.Text, exportPart) || NamesMatch(identifier.Text, source.FullName))
        return ProjectDefinitionDestination{std::move(modulePart), std::move(exportPart)};
    }
  }
  return std::nullopt;
}

// Dots become folder separators: "shop.sales" is looked for as "shop/sales.velkor" and then as
// "shop/sales.sql", so the ".velkor" file wins when both exist.
std::optional<std::string> LspNavigation::ResolveProjectModulePath(const std::string& inputRoot,
                                                                   std::string_view moduleName) {
  if (text::IsNullOrWhiteSpace(moduleName)) return std::nullopt;
  std::string relative(moduleName);
  std::replace(relative.begin(), relative.end(), '.', '/');
  for (const char* extension : {".velkor", ".sql"}) {
    auto [exists, path] = LspPathPolicy::TryResolveExistingFile(inputRoot, relative + extension);
    // `path` is a structured binding, which a return statement does not move from by itself, so
    // the move is explicit.
    if (exists) return std::move(path);
  }
  return std::nullopt;
}

bool LspNavigation::TrySplitModuleExport(std::string_view fullName, std::string& modulePart, std::string& exportPart) {
  modulePart.clear();
  exportPart.clear();
  const std::size_t dot = fullName.rfind('.');
  // "a.b.c" splits at index 3 into "a.b" and "c". "abc" has no dot, ".c" has it at index 0 and
  // "a." has it as the last character, so these three are refused.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == fullName.size()) return false;
  modulePart = std::string(fullName.substr(0, dot));
  exportPart = std::string(fullName.substr(dot + 1));
  return true;
}

std::vector<std::shared_ptr<const QueryExpression>> LspNavigation::DocumentQueries(const VelkorDocument& document) {
  std::vector<std::shared_ptr<const QueryExpression>> queries;
  for (const auto& statement : document.Statements()) {
    if (const auto* query = statement->As<QueryStatement>()) {
      // Statements without a query are left out because ModuleSourceDefinitionTarget dereferences
      // each entry.
      if (query->Query()) queries.push_back(query->Query());
    } else if (const auto* view = statement->As<ViewStatement>()) {
      if (view->Query()) queries.push_back(view->Query());
    }
  }
  return queries;
}

std::vector<ProjectModuleSource> LspNavigation::ModuleSources(const QueryExpression& root) {
  // A work list instead of recursion: queries nest as deep as the user
  // writes them. Each query pushes its parts in reverse, so they come off
  // in reading order.
  struct Work {
    // An item carries either a query still to be walked or a finished source, with the query
    // pointer null in the second case. The pointers borrow from the tree under `root`, which must
    // stay alive during the walk.
    const QueryExpression* query = nullptr;
    std::optional<ProjectModuleSource> source;
  };
  std::vector<ProjectModuleSource> sources;
  std::vector<Work> pending{Work{&root, std::nullopt}};
  while (!pending.empty()) {
    Work work = std::move(pending.back());
    pending.pop_back();
    // Finished sources must be handled before `query` is dereferenced, since it is null for them.
    // They wait on the stack with the queries so that the output keeps reading order.
    if (work.source) {
      sources.push_back(std::move(*work.source));
      continue;
    }
    const QueryExpression& query = *work.query;
    // With a binding B, a source S and a join J the parts are B, S, J and are pushed as J, S, B. B
    // comes off first and its nested parts land above S, so all sources inside B are listed before
    // S.
    std::vector<Work> parts;
    if (query.Bindings()) {
      for (const auto& binding : *query.Bindings())
        if (binding->Query()) parts.push_back(Work{binding->Query().get(), std::nullopt});
    }
    if (const auto* module = query.Source() ? query.Source()->As<ModuleSource>() : nullptr) {
      parts.push_back(Work{nullptr, ProjectModuleSource{module->FullName(), module->Span()}});
    } else if (const auto* subquery = query.Source() ? query.Source()->As<SubquerySource>() : nullptr) {
      if (subquery->Query()) parts.push_back(Work{subquery->Query().get(), std::nullopt});
    }
    for (const auto& operation : query.Operations()) {
      if (const auto* join = operation->As<JoinOperation>()) {
        // Joins on something other than a module add nothing. The recorded span is that of the
        // whole join, wider than the name alone.
        if (join->IsModuleSource())
          parts.push_back(Work{nullptr, ProjectModuleSource{join->SourceName(), join->Span()}});
      } else if (const auto* apply = operation->As<CrossApplySubqueryOperation>()) {
        if (apply->Query()) parts.push_back(Work{apply->Query().get(), std::nullopt});
      } else if (const auto* set = operation->As<SetOperation>()) {
        if (set->Query()) parts.push_back(Work{set->Query().get(), std::nullopt});
      }
    }
    for (auto part = parts.rbegin(); part != parts.rend(); ++part) pending.push_back(std::move(*part));
  }
  return sources;
}

}  // namespace velkor::lsp
