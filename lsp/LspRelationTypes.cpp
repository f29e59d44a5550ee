/*
 * Turns the relation shapes held in a document snapshot into JSON for two requests: a grouped
 * listing of symbols with their columns, and inlay hints that show a column list after a name.
 * Each handler fetches one snapshot by URI and builds its whole answer from it. The listing walks
 * the parsed statements for the current file and the stored outlines for imports; both end in
 * RelationTypeSymbol, which nests column, type and lineage objects. The hints walk the
 * declarations of the syntax index instead and share the shape lookup. Nothing is kept between
 * requests.
 */
#include "lsp/LspRelationTypes.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include <nlohmann/json.hpp>

#include "clickhouse/schema/ClickHouseColumn.h"
#include "clickhouse/schema/ClickHouseTypeInfo.h"
#include "clickhouse/schema/ClickHouseTypes.h"
#include "lsp/LspDeclarationDetails.h"
#include "lsp/LspDocuments.h"
#include "lsp/LspHover.h"
#include "lsp/LspImportedModuleOutline.h"
#include "lsp/LspLanguageTables.h"
#include "lsp/LspSymbols.h"
#include "lsp/NativeLspServer.h"
#include "lsp/VelkorLspSyntaxIndex.h"
#include "syntax/CommonRecords.h"
#include "syntax/ExtensionDeclarations.h"
#include "syntax/Statements.h"
#include "syntax/TableTypeExpressionRenderer.h"
#include "syntax/Text.h"

namespace velkor::lsp {

using Json = nlohmann::ordered_json;

namespace {

// A null list (no shape known) and an empty one both come back as an empty vector, so callers test
// only for emptiness. The columns are copied, so the result does not depend on the list staying
// alive.
std::vector<ClickHouseColumn> ToVector(const ImmutableList<ClickHouseColumn>* columns) {
  if (columns == nullptr) return {};
  return std::vector<ClickHouseColumn>(columns->begin(), columns->end());
}

// Only an absent text becomes null; an empty one stays "", so a client can tell the two apart.
Json NullableString(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

}  // namespace

// The handlers keep a reference to `documents`, so it must live as long as the server can still
// call them.
void RegisterRelationTypes(NativeLspServer& server, LspDocuments& documents) {
  server.AddRequest<LspTextDocumentParams>("velkor/relationTypes", [&documents](const LspTextDocumentParams& params) {
    return RelationTypes(*documents.SnapshotForUri(params.Uri));
  });
  // The whole params struct is passed on because the requested line bounds decide which
  // declarations get a hint.
  server.AddRequest<LspInlayHintParams>("textDocument/inlayHint", [&documents](const LspInlayHintParams& params) {
    return InlayHints(*documents.SnapshotForUri(params.Uri), params);
  });
}

// The JSON type keeps members in the order they are assigned, so the order of the assignments here
// is the order the client receives.
Json RelationTypes(const LspDocumentSnapshot& snapshot) {
  Json groups = Json::array();
  Json current = Json::object();
  current["name"] = "Current file";
  current["kind"] = "current";
  current["uri"] = snapshot.Uri;
  current["symbols"] = LocalRelationTypeSymbols(snapshot);
  groups.push_back(std::move(current));

  // Pointers are sorted rather than the outlines, which leaves the const snapshot untouched and
  // copies no symbols. The sort is stable: imports at offsets 40, 0 and 40 come out as the second,
  // the first, then the third.
  std::vector<const LspImportedModuleOutline*> modules;
  for (const LspImportedModuleOutline& module : snapshot.ImportedModules) modules.push_back(&module);
  std::stable_sort(modules.begin(), modules.end(),
                   [](const auto* a, const auto* b) { return a->Span.Start.Offset < b->Span.Start.Offset; });
  for (const LspImportedModuleOutline* module : modules) {
    Json group = Json::object();
    // An import without a module name is sent as null rather than "". Import groups carry the
    // range of the import in place of the "uri" that the current file's group has.
    group["name"] = module->ModuleName.empty() ? Json(nullptr) : Json(module->ModuleName);
    group["kind"] = "import";
    group["range"] = LspDocuments::RangeForSpan(snapshot, module->Span);
    Json symbols = Json::array();
    for (const LspImportedSymbolOutline& symbol : module->Symbols)
      symbols.push_back(ImportedRelationTypeSymbol(snapshot, symbol));
    group["symbols"] = std::move(symbols);
    groups.push_back(std::move(group));
  }

  // "ok" is true even when the snapshot has no parsed document; the current group then has an
  // empty symbol list, and the import groups are still listed.
  Json result = Json::object();
  result["ok"] = true;
  result["uri"] = snapshot.Uri;
  result["groups"] = std::move(groups);
  return result;
}

Json LocalRelationTypeSymbols(const LspDocumentSnapshot& snapshot) {
  Json symbols = Json::array();
  if (!snapshot.Document) return symbols;
  for (const auto& statement : snapshot.Document->Statements()) {
    // Statements other than the kinds tested here add nothing. An alias shows its rendered
    // definition as the detail and has no columns.
    if (const auto* alias = statement->As<TypeAliasStatement>()) {
      symbols.push_back(RelationTypeSymbol(snapshot, alias->Name(), VelkorSyntaxKind::Type,
                                           "=> " + TableTypeExpressionRenderer::Render(alias->Definition()),
                                           statement->Span(), {}));
    } else if (const auto* view = statement->As<ViewStatement>()) {
      // A view has no declared columns to fall back on, so without an inferred shape it is listed
      // with an empty column list.
      symbols.push_back(RelationTypeSymbol(snapshot, view->Name(), VelkorSyntaxKind::View, "", statement->Span(),
                                           ToVector(TryGetRelationShape(snapshot, view->Name()))));
    } else if (const auto* table = statement->As<TableDeclarationStatement>()) {
      std::vector<ClickHouseColumn> columns = ToVector(TryGetRelationShape(snapshot, table->Name()));
      if (columns.empty()) {
        // Not inferred (the compile failed, say): the declared columns still
        // tell the reader what the table holds.
        for (const auto& declared : table->Columns())
          columns.emplace_back(declared->Name(), ClickHouseTypes::Parse(declared->TypeName()));
      }
      symbols.push_back(
          RelationTypeSymbol(snapshot, table->Name(), VelkorSyntaxKind::Table, "", statement->Span(), columns));
    } else if (const auto* extension = statement->As<ExtensionDeclarationStatement>()) {
      // The extension itself is not listed: each member becomes a symbol with its own span, so an
      // extension without members leaves no trace. Any member that is not a column is labelled a
      // method.
      for (const auto& member : extension->Members()) {
        const VelkorSyntaxKind kind = member->Is<ExtensionColumnDeclaration>() ? VelkorSyntaxKind::ExtensionColumn
                                                                               : VelkorSyntaxKind::ExtensionMethod;
        symbols.push_back(RelationTypeSymbol(snapshot, ExtensionMemberName(*member), kind,
                                             ExtensionMemberDetail(snapshot, *extension, *member), member->Span(), {}));
      }
    }
  }
  return symbols;
}

// Unset columns become an empty list, so "columns" is an array here just as it is for local
// symbols.
Json ImportedRelationTypeSymbol(const LspDocumentSnapshot& snapshot, const LspImportedSymbolOutline& symbol) {
  return RelationTypeSymbol(snapshot, symbol.Name, symbol.Kind,
                            LspSymbols::OutlineRelationDetail(symbol.Kind, symbol.Detail), symbol.Span,
                            symbol.Columns.value_or(std::vector<ClickHouseColumn>{}));
}

// Local and imported symbols both pass through here, which keeps their members identical. No
// separate span for the name is passed in, so "range" and "selectionRange" are the same.
Json RelationTypeSymbol(const LspDocumentSnapshot& snapshot, const std::optional<std::string>& name,
                        VelkorSyntaxKind kind, const std::optional<std::string>& detail, const SourceSpan& span,
                        const std::vector<ClickHouseColumn>& columns) {
  Json symbol = Json::object();
  symbol["name"] = NullableString(name);
  symbol["kind"] = ToString(kind);
  symbol["detail"] = NullableString(detail);
  symbol["range"] = LspDocuments::RangeForSpan(snapshot, span);
  symbol["selectionRange"] = LspDocuments::RangeForSpan(snapshot, span);
  symbol["columns"] = ColumnsJson(snapshot, columns);
  return symbol;
}

Json ColumnsJson(const LspDocumentSnapshot& snapshot, const std::vector<ClickHouseColumn>& columns) {
  Json array = Json::array();
  for (const ClickHouseColumn& column : columns) array.push_back(ColumnJson(snapshot, column));
  return array;
}

// The lineage pointer is borrowed from the column and may be null. The text members are written
// either way, so a client can read them without checking: they are "" without lineage, except for
// the summary, which says that lineage is unavailable.
Json ColumnJson(const LspDocumentSnapshot& snapshot, const ClickHouseColumn& column) {
  const ClickHouseColumnLineage* lineage = column.Lineage().get();
  Json json = Json::object();
  json["name"] = column.Name();
  json["typeInfo"] = TypeInfoJson(column.Type().Metadata());
  json["lastChangeKind"] = lineage != nullptr ? lineage->LastChangeKind() : "";
  json["lastChangeSummary"] = lineage != nullptr ? lineage->LastChangeSummary() : "lineage unavailable";
  json["sourceExpression"] = lineage != nullptr ? lineage->SourceExpression() : "";
  json["sourceRelation"] = lineage != nullptr ? lineage->SourceRelation().value_or("") : "";
  json["sourceColumn"] = lineage != nullptr ? lineage->SourceColumn().value_or("") : "";
  json["source"] = ColumnSource(column);
  if (lineage != nullptr && lineage->SourceRange() && lineage->SourceRange()->Start.Line > 0)
    json["sourceRange"] = LspDocuments::RangeForSpan(snapshot, *lineage->SourceRange());
  if (lineage != nullptr && lineage->OutputRange() && lineage->OutputRange()->Start.Line > 0)
    json["range"] = LspDocuments::RangeForSpan(snapshot, *lineage->OutputRange());
  return json;
}

Json TypeInfoJson(const ClickHouseTypeInfo& info) {
  Json json = Json::object();
  json["displayName"] = info.DisplayName();
  json["sourceName"] = info.SourceName();
  json["sqlTypeName"] = info.SqlTypeName();
  json["family"] = info.Family();
  // Any value other than the two named ones is reported as "unknown".
  json["nullability"] = info.Nullability() == ClickHouseTypeNullability::Nullable  ? "nullable"
                        : info.Nullability() == ClickHouseTypeNullability::NotNull ? "notNull"
                                                                                   : "unknown";
  // Size members that the type lacks are omitted, not sent as null, so a reader has to check for
  // their presence. Wrappers follow the same rule: there is no empty array.
  if (info.Length()) json["length"] = *info.Length();
  if (info.Precision()) json["precision"] = *info.Precision();
  if (info.Scale()) json["scale"] = *info.Scale();
  if (info.DatetimePrecision()) json["datetimePrecision"] = *info.DatetimePrecision();
  if (info.Wrappers().size() > 0) {
    Json wrappers = Json::array();
    for (const std::string& wrapper : info.Wrappers()) wrappers.push_back(wrapper);
    json["wrappers"] = std::move(wrappers);
  }
  return json;
}

// Both names must be present and not blank: "orders" and "id" give "orders.id", while "orders"
// with a blank column gives the source expression instead of "orders.".
std::string ColumnSource(const ClickHouseColumn& column) {
  const ClickHouseColumnLineage* lineage = column.Lineage().get();
  if (lineage == nullptr) return "";
  const auto& relation = lineage->SourceRelation();
  const auto& sourceColumn = lineage->SourceColumn();
  if (relation && sourceColumn && !text::IsNullOrWhiteSpace(*relation) && !text::IsNullOrWhiteSpace(*sourceColumn))
    return *relation + "." + *sourceColumn;
  return lineage->SourceExpression();
}

// Names and types are escaped one by one; the brackets, colons and commas around them are added as
// they are.
std::string RelationTypePreview(const std::vector<ClickHouseColumn>& columns) {
  std::string preview = "[";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) preview += ", ";
    preview += EscapeMarkdown(columns[i].Name()) + ": " + EscapeMarkdown(columns[i].Type().DisplayName());
  }
  return preview + "]";
}

// Returns copies, so a caller may keep the columns after letting go of the snapshot.
std::vector<ClickHouseColumn> RelationTypeColumns(const LspDocumentSnapshot& snapshot,
                                                  const std::string& relationName) {
  return ToVector(TryGetRelationShape(snapshot, relationName));
}

Json InlayHints(const LspDocumentSnapshot& snapshot, const LspInlayHintParams& params) {
  // A missing first line becomes 0, which excludes nothing because the lines compared below are at
  // least 0 by then.
  const std::int64_t firstLine = params.FirstLine.value_or(0);
  const std::optional<std::int64_t>& lastLine = params.LastLine;
  Json hints = Json::array();
  // Without a syntax index the answer is an empty array, not null or an error.
  if (!snapshot.SyntaxIndex) return hints;
  for (const VelkorSyntaxDeclaration& declaration : snapshot.SyntaxIndex->Declarations) {
    if (!declaration.IsDocumentSymbol) continue;
    const std::int64_t line = declaration.NameSpan.Start.Line;
    if (line <= 0 || line - 1 < firstLine || (lastLine && line - 1 > *lastLine)) continue;
    // Looked up only after the cheaper line test. There is no fallback to declared columns as in
    // the listing, so a table without an inferred shape gets no hint.
    const std::vector<ClickHouseColumn> columns = ToVector(TryGetRelationShape(snapshot, declaration.Name));
    if (columns.empty()) continue;
    Json position = Json::object();
    position["line"] = std::max<std::int64_t>(0, declaration.NameSpan.End.Line - 1);
    position["character"] = std::max<std::int64_t>(0, declaration.NameSpan.End.Column - 1);
    Json hint = Json::object();
    hint["position"] = std::move(position);
    hint["label"] = ": " + RelationTypePreview(columns);
    hint["kind"] = ProtocolNumber(LspInlayHintKind::Type);
    hint["tooltip"] =
        MarkdownContent(LspHover::RelationHoverMarkdown(LspHover::HoverKindLabel(declaration.Kind), columns));
    hint["paddingLeft"] = true;
    hints.push_back(std::move(hint));
  }
  return hints;
}

}  // namespace velkor::lsp
