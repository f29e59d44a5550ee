#pragma once
// Two views of the relation types the compile inferred for a document:
// "velkor/relationTypes" lists the relation-typed symbols of the file and of
// each imported module with their columns, type metadata and lineage;
// "textDocument/inlayHint" puts the column list after the name of each
// declaration that has an inferred shape. Neither compiles anything: both
// read the current snapshot.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "lsp/LspKinds.h"
#include "syntax/SourceLocation.h"

namespace velkor {
class ClickHouseColumn;
class ClickHouseTypeInfo;
}  // namespace velkor

namespace velkor::lsp {

class LspDocuments;
class NativeLspServer;
struct LspDocumentSnapshot;
struct LspImportedSymbolOutline;
struct LspInlayHintParams;

// Serves "velkor/relationTypes" and "textDocument/inlayHint".
void RegisterRelationTypes(NativeLspServer& server, LspDocuments& documents);

// {"ok", "uri", "groups"}: the current file first, then one group per
// imported module in the order the imports are written.
nlohmann::ordered_json RelationTypes(const LspDocumentSnapshot& snapshot);
nlohmann::ordered_json LocalRelationTypeSymbols(const LspDocumentSnapshot& snapshot);
nlohmann::ordered_json ImportedRelationTypeSymbol(const LspDocumentSnapshot& snapshot,
                                                  const LspImportedSymbolOutline& symbol);
// `snapshot` places the span; name and detail are null when absent.
nlohmann::ordered_json RelationTypeSymbol(const LspDocumentSnapshot& snapshot, const std::optional<std::string>& name,
                                          VelkorSyntaxKind kind, const std::optional<std::string>& detail,
                                          const SourceSpan& span, const std::vector<ClickHouseColumn>& columns);
nlohmann::ordered_json ColumnsJson(const LspDocumentSnapshot& snapshot, const std::vector<ClickHouseColumn>& columns);
nlohmann::ordered_json ColumnJson(const LspDocumentSnapshot& snapshot, const ClickHouseColumn& column);
// The type object of a column type: names, family, nullability, then the
// size members and wrappers that the type has.
nlohmann::ordered_json TypeInfoJson(const ClickHouseTypeInfo& info);
// "relation.column" when the lineage names both, else its source
// expression; "" without lineage.
std::string ColumnSource(const ClickHouseColumn& column);
// "[a: Int32, b: String]", markdown-escaped; "[]" for no columns.
std::string RelationTypePreview(const std::vector<ClickHouseColumn>& columns);
// The inferred columns of a relation of the snapshot, or none.
std::vector<ClickHouseColumn> RelationTypeColumns(const LspDocumentSnapshot& snapshot, const std::string& relationName);

// One hint per document-symbol declaration whose name starts inside the
// requested lines (end line inclusive; a missing bound is no limit) and
// whose relation shape has columns.
nlohmann::ordered_json InlayHints(const LspDocumentSnapshot& snapshot, const LspInlayHintParams& params);

}  // namespace velkor::lsp
