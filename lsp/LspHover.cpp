/*
 * HoverResult finds the identifier at a position and its definition, then asks one function per
 * kind of answer. Each returns nullopt when it has nothing to show, which passes the turn to the
 * next, and Answer joins the first text found with the identifier's range. For imported names the
 * document's import statements are matched against the module outlines kept in the snapshot. The
 * snapshot is only read, and the symbol pointers handed around point into it, so they must not
 * outlive it.
 */
#include "lsp/LspHover.h"

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "clickhouse/schema/ClickHouseColumn.h"
#include "lsp/JsonRpcConnection.h"
#include "lsp/LspDeclarationDetails.h"
#include "lsp/LspDocuments.h"
#include "lsp/LspImportedModuleOutline.h"
#include "lsp/LspLanguageTables.h"
#include "lsp/NativeLspServer.h"
#include "lsp/VelkorLspSyntaxIndex.h"
#include "syntax/Statements.h"
#include "syntax/Text.h"
#include "syntax/VelkorDocument.h"

namespace velkor::lsp {

using Json = nlohmann::ordered_json;

namespace {

// Continues after the inserted text, so a replacement that contains the searched text is not
// searched again; turning "|" into "\|" would otherwise never end. The searched text must not be
// empty, since an empty string is found at every position.
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

// An absent column list and an empty one count alike: neither is worth a table.
bool HasColumns(const LspImportedSymbolOutline& symbol) { return symbol.Columns && !symbol.Columns->empty(); }

// A template because imported symbols hold their columns in a std::vector and the document's own
// relation shapes in an ImmutableList.
template <class Columns>
std::string RelationMarkdownTable(const Columns& columns) {
  if (columns.empty()) return "_No inferred columns._";
  std::string table = "| Column | Type |\n| --- | --- |\n";
  for (const ClickHouseColumn& column : columns) {
    table += "| `" + LspHover::EscapeMarkdownTable(column.Name()) + "` | `" +
             LspHover::EscapeMarkdownTable(column.Type().DisplayName()) + "` |\n";
  }
  // Drops the line break that the last row leaves behind.
  return std::string(text::TrimEnd(table));
}

template <class Columns>
std::string RelationHoverMarkdown(std::string_view label, const Columns& columns) {
  // The two escaped bytes are the UTF-8 form of the middle dot, U+00B7.
  return "**" + EscapeMarkdown(label) + "** \xC2\xB7 " + ColumnPreview(columns.size()) + "\n\n" +
         RelationMarkdownTable(columns);
}

std::string ColumnMarkdown(const ClickHouseColumn& column) {
  return "Type: `" + EscapeMarkdown(column.Type().DisplayName()) + "`";
}

// The first symbol of the modules of that name whose name matches `name`.
const LspImportedSymbolOutline* ImportedSymbolForName(const LspDocumentSnapshot& snapshot,
                                                      std::string_view moduleName, std::string_view name) {
  for (const LspImportedModuleOutline& module : snapshot.ImportedModules) {
    if (!NamesMatch(module.ModuleName, moduleName)) continue;
    for (const LspImportedSymbolOutline& symbol : module.Symbols)
      if (NamesMatch(symbol.Name, name)) return &symbol;
  }
  return nullptr;
}

// The symbol a binding makes visible: by the local name it is known under,
// else by the name the module exports it as.
const LspImportedSymbolOutline* ImportedSymbolForBinding(const LspDocumentSnapshot& snapshot,
                                                         std::string_view moduleName, const ImportBinding& binding) {
  if (const auto* symbol = ImportedSymbolForName(snapshot, moduleName, binding.LocalName())) return symbol;
  return ImportedSymbolForName(snapshot, moduleName, binding.ExportedName());
}

// Finds the outline symbol behind an identifier in two settings: inside an import binding, or
// elsewhere when its definition is an import alias. Take a binding that exports "orders" under the
// local name "o". Within the binding both words lead to the symbol; elsewhere "o" does through its
// alias definition, while "orders" does not match this binding.
const LspImportedSymbolOutline* ImportedSymbolForIdentifier(const LspDocumentSnapshot& snapshot,
                                                            const VelkorSyntaxIdentifier& identifier,
                                                            const std::optional<VelkorSyntaxDeclaration>& definition) {
  if (!snapshot.Document) return nullptr;
  const bool alias = definition && definition->Kind == VelkorSyntaxKind::ImportAlias;
  for (const VelkorStatementPtr& statement : snapshot.Document->Statements()) {
    const auto* import = statement ? statement->As<ImportStatement>() : nullptr;
    if (import == nullptr) continue;
    for (const ImportBindingPtr& binding : import->Bindings()) {
      const bool contained = SpanContains(binding->Span(), identifier.Span);
      const bool localMatch = NamesMatch(identifier.Text, binding->LocalName()) ||
                              (alias && NamesMatch(definition->Name, binding->LocalName()));
      // The exported name counts only inside the binding, because elsewhere in the document the
      // same word may mean something else.
      const bool exportedMatch = contained && NamesMatch(identifier.Text, binding->ExportedName());
      // The first binding that matches decides, even if the outlines hold no symbol for it and the
      // result is null; later imports are not tried.
      if ((contained && (localMatch || exportedMatch)) || (alias && localMatch))
        return ImportedSymbolForBinding(snapshot, import->ModuleName(), *binding);
    }
    // An import without bindings is searched by the identifier's own name, but only when the
    // document has no definition for it, so a local declaration wins. A symbol without columns
    // does not stop the search through the remaining imports.
    if (import->Bindings().empty() && !definition) {
      const LspImportedSymbolOutline* symbol = ImportedSymbolForName(snapshot, import->ModuleName(), identifier.Text);
      if (symbol != nullptr && HasColumns(*symbol)) return symbol;
    }
  }
  return nullptr;
}

// An imported symbol with columns comes first and is labelled with its own kind, so an alias of a
// view reads "view" and not "import alias". Failing that, the shape recorded under the
// definition's name is used.
std::optional<std::string> RelationHoverMarkdownForIdentifier(const LspDocumentSnapshot& snapshot,
                                                              const VelkorSyntaxIdentifier& identifier,
                                                              const std::optional<VelkorSyntaxDeclaration>& definition) {
  const LspImportedSymbolOutline* imported = ImportedSymbolForIdentifier(snapshot, identifier, definition);
  if (imported != nullptr && HasColumns(*imported))
    return RelationHoverMarkdown(LspHover::HoverKindLabel(imported->Kind), *imported->Columns);
  if (definition) {
    if (const ImmutableList<ClickHouseColumn>* columns = TryGetRelationShape(snapshot, definition->Name))
      return RelationHoverMarkdown(LspHover::HoverKindLabel(definition->Kind), *columns);
  }
  return std::nullopt;
}

// Gives a text for every definition, at least the bare label. HoverResult therefore reaches the
// column lookup only for identifiers without a definition.
std::optional<std::string> DeclarationHoverMarkdown(const LspDocumentSnapshot& snapshot,
                                                    const VelkorSyntaxIdentifier& identifier,
                                                    const VelkorSyntaxDeclaration& definition) {
  std::optional<std::string> detail;
  const LspImportedSymbolOutline* imported = ImportedSymbolForIdentifier(snapshot, identifier, definition);
  if (imported != nullptr && imported->Detail)
    detail = imported->Detail;
  else
    detail = DeclarationDetail(snapshot, definition);
  const std::string label = LspHover::HoverKindLabel(definition.Kind);
  if (!detail || text::IsNullOrWhiteSpace(*detail)) return label;
  return "**" + EscapeMarkdown(label) + "**\n\n`" + EscapeMarkdown(*detail) + "`";
}

// The last column of the name: a shape that lists a name twice shows the
// later one.
const ClickHouseColumn* TryFindColumn(const ImmutableList<ClickHouseColumn>& columns, std::string_view name) {
  const ClickHouseColumn* found = nullptr;
  for (const ClickHouseColumn& column : columns)
    if (NamesMatch(column.Name(), name)) found = &column;
  return found;
}

// Looks first in the relation around the identifier, then across all shapes in the snapshot. A
// relation that has a shape but lacks the name does not end the lookup; the wider search still
// runs.
std::optional<std::string> ColumnHoverMarkdown(const LspDocumentSnapshot& snapshot,
                                               const VelkorSyntaxIdentifier& identifier) {
  const VelkorSyntaxDeclaration* enclosing = nullptr;
  if (snapshot.SyntaxIndex) {
    for (const VelkorSyntaxDeclaration& declaration : snapshot.SyntaxIndex->Declarations) {
      if (!declaration.IsDocumentSymbol || !SpanContains(declaration.Span, identifier.Span)) continue;
      // Among the declarations around the identifier, the one that starts last is the innermost
      // when they nest. With spans 10 to 200 and 50 to 90 and the identifier at 60, the second is
      // chosen. On equal starts the earlier entry stays.
      if (enclosing == nullptr || declaration.Span.Start.Offset > enclosing->Span.Start.Offset) enclosing = &declaration;
    }
  }
  if (enclosing != nullptr) {
    if (const ImmutableList<ClickHouseColumn>* columns = TryGetRelationShape(snapshot, enclosing->Name)) {
      if (const ClickHouseColumn* column = TryFindColumn(*columns, identifier.Text)) return ColumnMarkdown(*column);
    }
  }
  // Outside a relation with a shape: a name every shape agrees on the type of.
  const ClickHouseColumn* first = nullptr;
  std::string firstKey;
  if (snapshot.RelationShapes) {
    for (const auto& [relation, columns] : *snapshot.RelationShapes) {
      for (const ClickHouseColumn& column : columns) {
        if (!NamesMatch(column.Name(), identifier.Text)) continue;
        // Name and type are compared together, ignoring case. If two relations both have "id" as
        // UInt64, that type is shown; if one has it as String, the name is ambiguous and there is
        // no hover.
        const std::string key = column.Name() + " " + column.Type().DisplayName();
        if (first == nullptr) {
          first = &column;
          firstKey = key;
        } else if (!text::EqualsIgnoreCase(key, firstKey)) {
          return std::nullopt;
        }
      }
    }
  }
  if (first == nullptr) return std::nullopt;
  return ColumnMarkdown(*first);
}

Json Answer(const LspDocumentSnapshot& snapshot, const VelkorSyntaxIdentifier& identifier, std::string markdown) {
  Json result = Json::object();
  result["contents"] = MarkdownContent(std::move(markdown));
  result["range"] = LspDocuments::RangeForSpan(snapshot, identifier.Span);
  return result;
}

}  // namespace

// The handler keeps a reference to the documents, so they must outlive its registration. It writes
// the response itself, and a hover without a result is still answered, with a JSON null.
void LspHover::Register(NativeLspServer& server, LspDocuments& documents) {
  server.AddRequestAnsweredByHandler<LspTextDocumentPositionParams>(
      "textDocument/hover",
      [&documents](JsonRpcConnection& connection, const Json* id, const LspTextDocumentPositionParams& params) {
        const Json result = HoverResult(*documents.SnapshotForUri(params.Uri), params.Position);
        connection.Response(id, &result);
      });
}

Json LspHover::HoverResult(const LspDocumentSnapshot& snapshot, const LspPosition& position) {
  const std::optional<VelkorSyntaxIdentifier> identifier = LspDocuments::IdentifierAtPosition(snapshot, position);
  if (!identifier) return nullptr;
  const std::optional<VelkorSyntaxDeclaration> definition = snapshot.SyntaxIndex->DefinitionFor(*identifier);

  // Runs before the built-in documentation, so a relation with known columns shows its table even
  // when its name is also a documented one.
  if (std::optional<std::string> relation = RelationHoverMarkdownForIdentifier(snapshot, *identifier, definition))
    return Answer(snapshot, *identifier, std::move(*relation));
  // Comes before the declaration text: a declaration without columns that shares its name with a
  // documented built-in shows the built-in's text.
  if (std::optional<std::string> builtIn = HoverDocumentation(identifier->Text))
    return Answer(snapshot, *identifier, std::move(*builtIn));
  if (definition) {
    if (std::optional<std::string> declared = DeclarationHoverMarkdown(snapshot, *identifier, *definition))
      return Answer(snapshot, *identifier, std::move(*declared));
  }
  if (std::optional<std::string> column = ColumnHoverMarkdown(snapshot, *identifier))
    return Answer(snapshot, *identifier, std::move(*column));
  return nullptr;
}

// Lists kinds whose answer spelling runs words together: without its case, MaterializedView would
// read "materializedView". A new kind of several words needs a case here to read as separate
// words.
std::string LspHover::HoverKindLabel(VelkorSyntaxKind kind) {
  switch (kind) {
    case VelkorSyntaxKind::ImportAlias:
      return "import alias";
    case VelkorSyntaxKind::MaterializedView:
      return "materialized view";
    case VelkorSyntaxKind::TableFunction:
      return "table function";
    case VelkorSyntaxKind::ExtensionMethod:
      return "extension method";
    case VelkorSyntaxKind::ExtensionColumn:
      return "extension column";
    default:
      return std::string(ToString(kind));
  }
}

std::string LspHover::RelationHoverMarkdown(std::string_view label, const std::vector<ClickHouseColumn>& columns) {
  // The qualification is needed: the bare name would find this member first and call itself
  // without end. With it, the template in the unnamed namespace is chosen.
  return velkor::lsp::RelationHoverMarkdown(label, columns);
}

// Pipes are escaped after EscapeMarkdown, so the backslash added here does not pass through it. A
// bare pipe would start a new cell and a line break would end the row. Each break character is
// replaced by itself, so "\r\n" becomes two blanks.
std::string LspHover::EscapeMarkdownTable(std::string_view text) {
  std::string escaped = ReplaceAll(EscapeMarkdown(text), "|", "\\|");
  escaped = ReplaceAll(std::move(escaped), "\r", " ");
  return ReplaceAll(std::move(escaped), "\n", " ");
}

}  // namespace velkor::lsp
