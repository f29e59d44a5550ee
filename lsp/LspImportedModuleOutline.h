#pragma once
// What a snapshot knows of each project module its document imports: the
// symbols the import makes visible, with a one-line detail and, for views
// and tables, their columns. Completion, hover, definition, relation types
// and document symbols show these for imported names.
#include <optional>
#include <string>
#include <vector>

#include "clickhouse/schema/ClickHouseColumn.h"
#include "lsp/LspKinds.h"
#include "syntax/SourceLocation.h"

namespace velkor::lsp {

struct LspImportedSymbolOutline {
  // The name under which the symbol is visible in the importing document.
  std::string Name;
  // Type, View, Table, ExtensionMethod or ExtensionColumn.
  VelkorSyntaxKind Kind = VelkorSyntaxKind::Type;
  std::optional<std::string> Detail;
  // The import statement, or the import binding that selected the symbol.
  SourceSpan Span;
  // Views and tables only.
  std::optional<std::vector<ClickHouseColumn>> Columns;

  bool operator==(const LspImportedSymbolOutline&) const = default;
};

struct LspImportedModuleOutline {
  // Dotted, as written in the import statement.
  std::string ModuleName;
  // The import statement in the importing document.
  SourceSpan Span;
  // Never empty.
  std::vector<LspImportedSymbolOutline> Symbols;

  bool operator==(const LspImportedModuleOutline&) const = default;
};

}  // namespace velkor::lsp
