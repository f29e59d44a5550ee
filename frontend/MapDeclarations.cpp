// Declarations: imports, raw SQL, native routine wrappers, values, type
// aliases, column recipes, extensions and routine parameters.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/VelkorMapperFamilies.h"
#include "syntax/SyntaxNodes.h"
#include "syntax/Text.h"

namespace velkor::mapping {

namespace {

// Value of one character of the standard alphabet, or -1.
int Base64Digit(char c) {
  // The three ranges map to 0 to 25, 26 to 51 and 52 to 61; 'c' gives 2 + 26 = 28. The padding
  // sign has no digit and returns -1, so the decoder must handle it before calling here.
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Standard padded Base64: whole quartets, "=" only as the last one or two
// characters. Bits left over by the padding are not checked.
std::optional<std::string> DecodeBase64(std::string_view text) {
  // Empty text passes this check, skips the loop and comes back as an empty string, which is a
  // success and differs from nullopt.
  if (text.size() % 4 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    std::array<int, 4> digits{};
    int padding = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      if (c == '=') {
        // Padding may only close the last quartet, and only its tail.
        if (!last || k < 2) return std::nullopt;
        ++padding;
        digits[k] = 0;
        continue;
      }
      // A digit after padding is refused, so a last quartet such as "AB=C" fails while "ABC="
      // passes.
      if (padding > 0) return std::nullopt;
      digits[k] = Base64Digit(c);
      // This must come before the digits are joined: -1 cast to an unsigned value would set every
      // bit of the group. Spaces and line breaks are refused here too, as nothing strips them.
      if (digits[k] < 0) return std::nullopt;
    }
    // Joins four 6-bit digits into 24 bits, first digit highest. Digits 1, 2, 3, 4 give 262144 +
    // 8192 + 192 + 4 = 270532, which splits into the bytes 4, 32 and 196.
    const std::uint32_t group = (static_cast<std::uint32_t>(digits[0]) << 18) |
                                (static_cast<std::uint32_t>(digits[1]) << 12) |
                                (static_cast<std::uint32_t>(digits[2]) << 6) | static_cast<std::uint32_t>(digits[3]);
    bytes.push_back(static_cast<char>((group >> 16) & 0xFF));
    // Each padding sign drops one byte from the end: none leaves three bytes, one leaves two, two
    // leave one.
    if (padding < 2) bytes.push_back(static_cast<char>((group >> 8) & 0xFF));
    if (padding < 1) bytes.push_back(static_cast<char>(group & 0xFF));
  }
  return bytes;
}

}  // namespace

// Returns a statement even when decoding fails; its SQL is then empty, and the diagnostic is what
// tells that case from a payload that really decodes to nothing.
RawSqlStatementPtr MapRawSql(Context& context, const Node& node) {
  const std::string payload = context.RawPayloadFieldTextOrDiagnostic(node, "payload", "rawSql64 payload");
  std::string sql;
  if (std::optional<std::string> bytes = DecodeBase64(payload)) {
    // Decoded bytes can have any value, so they pass through the UTF-8 clean-up before they are
    // stored as text.
    sql = text::SanitizeUtf8(*bytes);
  } else {
    context.ParseError("Invalid rawSql64 payload.", node.Span());
  }
  return std::make_shared<const RawSqlStatement>(std::move(sql), node.Span());
}

// The alias list is optional: without it the bindings stay empty and no diagnostic is raised for
// that. Bindings keep the order in which the aliases are written.
ImportStatementPtr MapImport(Context& context, const Node& node) {
  std::vector<ImportBindingPtr> bindings;
  if (const OptionalNode aliases = node.ChildByFieldName("aliases")) {
    for (const Node& alias : aliases->ChildrenByFieldName("alias")) bindings.push_back(MapImportBinding(context, alias));
  }
  std::string moduleName = context.DottedNameFieldTextOrDiagnostic(node, "module", "import module");
  return std::make_shared<const ImportStatement>(std::move(moduleName), NodeList<ImportBinding>(std::move(bindings)),
                                                 node.Span());
}

ImportBindingPtr MapImportBinding(Context& context, const Node& node) {
  std::string exported = context.IdentifierFieldTextOrDiagnostic(node, "exported", "import alias exported name");
  std::string local = context.IdentifierFieldTextOrDiagnostic(node, "local", "import alias local name");
  // An empty local name takes the exported one, so exported "a" with no local name binds "a" as
  // "a". The copy has to happen before exported is moved into the node below.
  if (local.empty()) local = exported;
  return std::make_shared<const ImportBinding>(std::move(exported), std::move(local), node.Span());
}

// Only the kind and the source span are kept; the rest of the wrapper is not read into the tree.
UnsupportedNativeRoutineWrapperStatementPtr MapNativeRoutineWrapper(Context& context, const Node& node) {
  std::string kind = NativeRoutineWrapperKindOrDiagnostic(context, node.ChildByFieldName("kind"), node.Span());
  return std::make_shared<const UnsupportedNativeRoutineWrapperStatement>(std::move(kind), node.Span());
}

// Accepts either the kind node itself or a wrapper node that holds it in its own "kind" field, and
// turns the node type into the wording stored in the statement.
std::string NativeRoutineWrapperKindOrDiagnostic(Context& context, const OptionalNode& kindNode,
                                                 const SourceSpan& fallbackSpan) {
  OptionalNode inner = kindNode;
  // If the wrapper lacks its inner field, inner becomes empty here and control drops to the error
  // path, which then describes the wrapper instead.
  if (kindNode && kindNode->Type() == "native_routine_wrapper_kind") inner = kindNode->ChildByFieldName("kind");
  if (inner) {
    const std::string_view type = inner->Type();
    if (type == "native_clickhouse_routine_kind") return "clickhouse routine";
    if (type == "native_function_kind") return "function";
    if (type == "native_procedure_kind") return "procedure";
    if (type == "native_routine_kind") return "routine";
  }
  // Text and span use the closest node available: the inner one, else the outer one, else
  // "<missing>" with the span of the whole statement. Both chains must test in the same order so
  // that the message and its position describe the same node.
  const std::string got(inner ? inner->Type() : kindNode ? kindNode->Type() : std::string_view("<missing>"));
  const SourceSpan span = inner ? inner->Span() : kindNode ? kindNode->Span() : fallbackSpan;
  context.ParseError("Expected Tree-sitter native routine wrapper kind field while mapping the semantic AST; got '" +
                         got + "'.",
                     span);
  // The fallback equals the answer for a plain native routine, so callers can't tell the two apart
  // by the value; only the diagnostic shows the difference.
  return "routine";
}

ValueDeclarationStatementPtr MapValue(Context& context, const Node& node) {
  std::string name = context.IdentifierFieldTextOrDiagnostic(node, "name", "value definition name");
  const OptionalNode body = node.ChildByFieldName("body");
  // With no body, the result of MissingRequiredExpression takes its place, so the declaration is
  // still built with its name and span.
  VelkorExpressionPtr value =
      body ? MapExpression(context, *body) : MissingRequiredExpression(context, node, "value definition body");
  return std::make_shared<const ValueDeclarationStatement>(std::move(name), std::move(value), node.Span());
}

TypeAliasStatementPtr MapTypeAlias(Context& context, const Node& node) {
  std::string name = context.IdentifierFieldTextOrDiagnostic(node, "name", "relation type name");
  const OptionalNode body = node.ChildByFieldName("body");
  TableTypeExpressionPtr definition = body ? MapTableTypeExpression(context, *body)
                                           : MissingTableTypeExpression(context, node, "relation type body");
  return std::make_shared<const TypeAliasStatement>(std::move(name), std::move(definition), node.Span());
}

RemovedSyntaxStatementPtr MapColumnRecipe(Context& context, const Node& node) {
  // Recipes are no longer part of the language: only the name is read, so
  // the compiler can name the statement it rejects.
  const std::string name = context.IdentifierFieldTextOrDiagnostic(node, "name", "column recipe name");
  // The first text is the fixed kind, the second adds the name, so a recipe called r gives "column
  // recipe r".
  return std::make_shared<const RemovedSyntaxStatement>("column recipe", "column recipe " + name, node.Span());
}

// Collects methods and columns in one list in written order, then reads the receiver type. Other
// named children are passed over without a diagnostic, so a new kind of member needs its own
// branch here.
ExtensionDeclarationStatementPtr MapExtension(Context& context, const Node& node) {
  std::vector<ExtensionMemberDeclarationPtr> members;
  if (const OptionalNode body = node.ChildByFieldName("body")) {
    for (const Node& child : body->NamedChildren()) {
      const std::string_view type = child.Type();
      if (type == "extension_method")
        members.push_back(MapExtensionMethod(context, child));
      else if (type == "extension_column")
        members.push_back(MapExtensionColumn(context, child));
    }
  }
  const OptionalNode receiver = node.ChildByFieldName("receiver");
  TableTypeExpressionPtr receiverType = receiver ? MapTableTypeExpression(context, *receiver)
                                                 : MissingTableTypeExpression(context, node, "extension receiver type");
  return std::make_shared<const ExtensionDeclarationStatement>(
      std::move(receiverType), NodeList<ExtensionMemberDeclaration>(std::move(members)), std::nullopt, node.Span());
}

// Table and scalar parameters come from the same "parameters" field. Each of the two helpers picks
// out its own group and ignores the other, so both must be called.
ExtensionMethodDeclarationPtr MapExtensionMethod(Context& context, const Node& node) {
  std::string name = context.IdentifierFieldTextOrDiagnostic(node, "name", "extension method name");
  NodeList<ExtensionTableParameter> tableParameters = MapExtensionTableParameters(context, node);
  NodeList<RoutineParameter> parameters = MapExtensionParameters(context, node);
  TableTypeExpressionPtr returnType;
  // The return type is optional: when it is not written, the pointer stays unset and no diagnostic
  // is raised, unlike a missing receiver type.
  if (const OptionalNode written = node.ChildByFieldName("return_type"))
    returnType = MapTableTypeExpression(context, *written);
  QueryExpressionPtr body = MapQueryFieldOrEmpty(context, node, "body", "extension method body");
  return std::make_shared<const ExtensionMethodDeclaration>(std::move(name), std::move(tableParameters),
                                                            std::move(parameters), std::move(returnType),
                                                            std::move(body), node.Span());
}

ExtensionColumnDeclarationPtr MapExtensionColumn(Context& context, const Node& node) {
  std::string name = context.IdentifierFieldTextOrDiagnostic(node, "name", "extension column name");
  // Kept exactly as written, unlike column and parameter type names.
  std::optional<std::string> typeName;
  // Without a written type the optional stays empty, which keeps "no type" distinct from any
  // written text.
  if (const OptionalNode type = node.ChildByFieldName("type")) typeName = type->Text();
  const OptionalNode body = node.ChildByFieldName("body");
  VelkorExpressionPtr expression =
      body ? MapExpression(context, *body) : MissingRequiredExpression(context, node, "extension column expression");
  return std::make_shared<const ExtensionColumnDeclaration>(std::move(name), std::move(typeName),
                                                            std::move(expression), node.Span());
}

// Table parameters exist only in the combined form that can hold both groups. A lone scalar group,
// an empty group or no parameters at all gives an empty list without a diagnostic.
NodeList<ExtensionTableParameter> MapExtensionTableParameters(Context& context, const Node& node) {
  const OptionalNode groups = node.ChildByFieldName("parameters");
  if (!groups || groups->Type() != "extension_param_groups") return {};
  const OptionalNode tableGroup = groups->ChildByFieldName("table_parameters");
  if (!tableGroup) return {};
  std::vector<ExtensionTableParameterPtr> parameters;
  for (const Node& parameter : tableGroup->ChildrenByFieldName("parameter")) {
    std::string name = context.IdentifierFieldTextOrDiagnostic(parameter, "name", "extension table parameter name");
    const OptionalNode type = parameter.ChildByFieldName("type");
    // A missing type is tied to this one parameter rather than the whole method, and the parameter
    // stays in the list, so later ones keep their positions.
    TableTypeExpressionPtr tableType =
        type ? MapTableTypeExpression(context, *type)
             : MissingTableTypeExpression(context, parameter, "extension table parameter type");
    parameters.push_back(
        std::make_shared<const ExtensionTableParameter>(std::move(name), std::move(tableType), parameter.Span()));
  }
  return NodeList<ExtensionTableParameter>(std::move(parameters));
}

namespace {

// Shared by extension methods and plain routines, which differ only in the labels passed on for
// diagnostics. The group node must carry the "parameter" fields directly.
NodeList<RoutineParameter> MapParameterGroup(Context& context, const Node& group, std::string_view nameLabel,
                                             std::string_view typeLabel) {
  std::vector<RoutineParameterPtr> parameters;
  for (const Node& parameter : group.ChildrenByFieldName("parameter")) {
    std::string name = context.IdentifierFieldTextOrDiagnostic(parameter, "name", nameLabel);
    std::string typeName = context.TypeNameFieldTextOrDiagnostic(parameter, "type", typeLabel);
    parameters.push_back(
        std::make_shared<const RoutineParameter>(std::move(name), std::move(typeName), parameter.Span()));
  }
  return NodeList<RoutineParameter>(std::move(parameters));
}

}  // namespace

// Handles three shapes: no parameters, a scalar group on its own, and the combined form, where the
// scalar group sits in the "scalar_parameters" field.
NodeList<RoutineParameter> MapExtensionParameters(Context& context, const Node& node) {
  const OptionalNode groups = node.ChildByFieldName("parameters");
  if (!groups || groups->Type() == "empty_param_group") return {};
  // A lone scalar group is used as it is. Any other type is searched for the inner field, and
  // finding none means there are no scalar parameters, which is not an error.
  const OptionalNode group =
      groups->Type() == "scalar_param_group" ? groups : groups->ChildByFieldName("scalar_parameters");
  if (!group) return {};
  // Only a node taken from the inner field can fail this test, since the other path has already
  // checked the type. The method then goes on with no scalar parameters, plus the diagnostic.
  if (group->Type() != "scalar_param_group") {
    context.ParseError("Expected Tree-sitter extension scalar parameter group while mapping the semantic AST; got '" +
                           std::string(group->Type()) + "'.",
                       group->Span());
    return {};
  }
  return MapParameterGroup(context, *group, "extension scalar parameter name", "extension scalar parameter type");
}

// Here the node is itself the group, so unlike the extension variant there is no "parameters"
// field to look up first.
NodeList<RoutineParameter> MapParameters(Context& context, const Node& node) {
  return MapParameterGroup(context, node, "scalar parameter name", "scalar parameter type");
}

}  // namespace velkor::mapping
