/*
 * Stateless switches that turn the server's own kinds into text and into the protocol's token and
 * symbol kinds. The two that produce text list their enumerators without a default, so a compiler
 * can warn when a new one is forgotten. The two that map between enums have a default instead, so
 * a new kind becomes Variable there without any warning. Hover labels fall back on the text for a
 * syntax kind, so a changed spelling here also shows up in hovers.
 */
#include "lsp/LspKinds.h"

namespace velkor::lsp {

// The views refer to string literals and stay valid for the whole run, so callers may keep them
// without copying.
std::string_view ToString(VelkorSyntaxKind kind) {
  switch (kind) {
    case VelkorSyntaxKind::Identifier:
      return "identifier";
    case VelkorSyntaxKind::Keyword:
      return "keyword";
    case VelkorSyntaxKind::Schema:
      return "schema";
    case VelkorSyntaxKind::Using:
      return "using";
    case VelkorSyntaxKind::Import:
      return "import";
    case VelkorSyntaxKind::ImportAlias:
      return "importAlias";
    case VelkorSyntaxKind::Value:
      return "value";
    case VelkorSyntaxKind::Type:
      return "type";
    case VelkorSyntaxKind::ExtensionColumn:
      return "extensionColumn";
    case VelkorSyntaxKind::ExtensionMethod:
      return "extensionMethod";
    case VelkorSyntaxKind::Parameter:
      return "parameter";
    case VelkorSyntaxKind::View:
      return "view";
    case VelkorSyntaxKind::MaterializedView:
      return "materializedView";
    case VelkorSyntaxKind::Table:
      return "table";
    case VelkorSyntaxKind::Column:
      return "column";
    case VelkorSyntaxKind::Index:
      return "index";
    case VelkorSyntaxKind::UniqueIndex:
      return "uniqueIndex";
    case VelkorSyntaxKind::Function:
      return "function";
    case VelkorSyntaxKind::TableFunction:
      return "tableFunction";
    case VelkorSyntaxKind::Procedure:
      return "procedure";
    case VelkorSyntaxKind::Alias:
      return "alias";
    case VelkorSyntaxKind::Binding:
      return "binding";
    case VelkorSyntaxKind::Variable:
      return "variable";
    case VelkorSyntaxKind::Source:
      return "source";
    case VelkorSyntaxKind::Callable:
      return "callable";
    case VelkorSyntaxKind::TypeReference:
      return "typeReference";
  }
  // Reached only by a value that no case names, such as one cast from an integer. Without it such
  // a value would run off the end of the function, which is undefined behaviour.
  return "identifier";
}

std::string_view ToString(LspSemanticTokenType type) {
  switch (type) {
    case LspSemanticTokenType::Keyword:
      return "keyword";
    case LspSemanticTokenType::Namespace:
      return "namespace";
    case LspSemanticTokenType::Type:
      return "type";
    case LspSemanticTokenType::Class:
      return "class";
    case LspSemanticTokenType::Function:
      return "function";
    case LspSemanticTokenType::Method:
      return "method";
    case LspSemanticTokenType::Variable:
      return "variable";
    case LspSemanticTokenType::Parameter:
      return "parameter";
    case LspSemanticTokenType::Property:
      return "property";
    // Unlike the other names here, this is not one of the protocol's predefined token types, so a
    // client colours it only if it has a rule for it.
    case LspSemanticTokenType::Extension:
      return "extension";
    case LspSemanticTokenType::Operator:
      return "operator";
  }
  return "keyword";
}

// Several kinds share one token type, so the syntax kind cannot be recovered from the result.
// Extension and Operator are never returned here.
LspSemanticTokenType SemanticTokenTypeOf(VelkorSyntaxKind kind) {
  switch (kind) {
    case VelkorSyntaxKind::Keyword:
      return LspSemanticTokenType::Keyword;
    case VelkorSyntaxKind::Using:
    case VelkorSyntaxKind::Import:
      return LspSemanticTokenType::Namespace;
    case VelkorSyntaxKind::Type:
    case VelkorSyntaxKind::TypeReference:
      return LspSemanticTokenType::Type;
    case VelkorSyntaxKind::Table:
    case VelkorSyntaxKind::View:
    case VelkorSyntaxKind::MaterializedView:
    case VelkorSyntaxKind::Source:
      return LspSemanticTokenType::Class;
    case VelkorSyntaxKind::Function:
    case VelkorSyntaxKind::Procedure:
    case VelkorSyntaxKind::TableFunction:
    case VelkorSyntaxKind::Callable:
      return LspSemanticTokenType::Function;
    case VelkorSyntaxKind::ExtensionMethod:
      return LspSemanticTokenType::Method;
    case VelkorSyntaxKind::Parameter:
      return LspSemanticTokenType::Parameter;
    case VelkorSyntaxKind::Column:
      return LspSemanticTokenType::Property;
    // Takes names such as aliases, bindings, import aliases and schemas, along with plain
    // identifiers.
    default:
      return LspSemanticTokenType::Variable;
  }
}

// Groups kinds differently from the token types, so the two mappings cannot replace each other: a
// Procedure is a Method here but a Function token, and a Type shares Class with tables and views
// here but has a token type of its own.
LspSymbolKind DocumentSymbolKind(VelkorSyntaxKind kind) {
  switch (kind) {
    case VelkorSyntaxKind::Type:
    case VelkorSyntaxKind::View:
    case VelkorSyntaxKind::Table:
    case VelkorSyntaxKind::MaterializedView:
      return LspSymbolKind::Class;
    case VelkorSyntaxKind::Function:
    case VelkorSyntaxKind::TableFunction:
      return LspSymbolKind::Function;
    case VelkorSyntaxKind::Procedure:
    case VelkorSyntaxKind::ExtensionMethod:
      return LspSymbolKind::Method;
    case VelkorSyntaxKind::ExtensionColumn:
      return LspSymbolKind::Property;
    // Also covers kinds such as Column, Index and Parameter, which have no case of their own here.
    default:
      return LspSymbolKind::Variable;
  }
}

}  // namespace velkor::lsp
