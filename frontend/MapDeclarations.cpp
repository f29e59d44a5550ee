// Declarations: imports, raw SQL, native routine wrappers, values, type
// aliases, column recipes, extensions and routine parameters.
//
// Default bodies: each reports the node as not mapped yet and returns its
// placeholder, so documents still map around these statements.
#include "frontend/VelkorMapperFamilies.h"
#include "syntax/SyntaxNodes.h"

namespace velkor::mapping {

RawSqlStatementPtr MapRawSql(Context& context, const Node& node) {
  context.UnsupportedNode("statement", node);
  return nullptr;
}

ImportStatementPtr MapImport(Context& context, const Node& node) {
  context.UnsupportedNode("statement", node);
  return nullptr;
}

ImportBindingPtr MapImportBinding(Context& context, const Node& node) {
  context.UnsupportedNode("import binding", node);
  return std::make_shared<const ImportBinding>("", "", node.Span());
}

UnsupportedNativeRoutineWrapperStatementPtr MapNativeRoutineWrapper(Context& context, const Node& node) {
  context.UnsupportedNode("statement", node);
  return nullptr;
}

std::string NativeRoutineWrapperKindOrDiagnostic(Context& context, const OptionalNode& kindNode,
                                                 const SourceSpan& fallbackSpan) {
  if (kindNode)
    context.UnsupportedNode("native routine wrapper kind", *kindNode);
  else
    context.ParseError("Unsupported Tree-sitter native routine wrapper kind node '<missing>'.", fallbackSpan);
  return "routine";
}

ValueDeclarationStatementPtr MapValue(Context& context, const Node& node) {
  context.UnsupportedNode("statement", node);
  return nullptr;
}

TypeAliasStatementPtr MapTypeAlias(Context& context, const Node& node) {
  context.UnsupportedNode("statement", node);
  return nullptr;
}

RemovedSyntaxStatementPtr MapColumnRecipe(Context& context, const Node& node) {
  context.UnsupportedNode("statement", node);
  return nullptr;
}

ExtensionDeclarationStatementPtr MapExtension(Context& context, const Node& node) {
  context.UnsupportedNode("statement", node);
  return nullptr;
}

ExtensionMethodDeclarationPtr MapExtensionMethod(Context& context, const Node& node) {
  context.UnsupportedNode("extension member", node);
  return nullptr;
}

ExtensionColumnDeclarationPtr MapExtensionColumn(Context& context, const Node& node) {
  context.UnsupportedNode("extension member", node);
  return nullptr;
}

NodeList<ExtensionTableParameter> MapExtensionTableParameters(Context& context, const Node& node) {
  context.UnsupportedNode("extension table parameter", node);
  return {};
}

NodeList<RoutineParameter> MapExtensionParameters(Context& context, const Node& node) {
  context.UnsupportedNode("extension parameter", node);
  return {};
}

NodeList<RoutineParameter> MapParameters(Context& context, const Node& node) {
  context.UnsupportedNode("parameter list", node);
  return {};
}

}  // namespace velkor::mapping
