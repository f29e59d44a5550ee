#pragma once
// "textDocument/hover": one markdown text for the identifier under the
// cursor, the first that applies of: the column table of a relation with an
// inferred shape, the built-in documentation of a language or ClickHouse
// name, the kind and detail of a declaration, the type of a column.
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "lsp/LspKinds.h"
#include "lsp/LspProtocol.h"

namespace velkor {
class ClickHouseColumn;
}

namespace velkor::lsp {

class LspDocuments;
class NativeLspServer;
struct LspDocumentSnapshot;

class LspHover {
 public:
  LspHover() = delete;

  static void Register(NativeLspServer& server, LspDocuments& documents);

  // {"contents", "range"} for the position in the snapshot, or null.
  static nlohmann::ordered_json HoverResult(const LspDocumentSnapshot& snapshot, const LspPosition& position);

  // How a declaration or symbol kind reads in a hover (TableFunction reads
  // "table function"); other kinds as answers spell them.
  static std::string HoverKindLabel(VelkorSyntaxKind kind);
  // EscapeMarkdown, then "|" escaped and line breaks as blanks: safe inside a
  // table cell.
  static std::string EscapeMarkdownTable(std::string_view text);
  // The bold label, the column count and the table of columns: the hover of
  // a relation, also the tooltip of its inlay hint.
  static std::string RelationHoverMarkdown(std::string_view label, const std::vector<ClickHouseColumn>& columns);
};

}  // namespace velkor::lsp
