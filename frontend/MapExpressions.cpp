// Scalar expressions: operators, literals, identifiers, collections,
// lambdas, orderings, JSON accessors and JSON_TABLE descriptors, calls, CASE
// and window expressions.
#include <unicode/uchar.h>

#include <string_view>
#include <utility>

#include "treesitter/TreeSitterNativeLanguage.h"
#include "frontend/VelkorMapperFamilies.h"
#include "frontend/VelkorNodeKinds.h"
#include "syntax/ExpressionRules.h"
#include "syntax/SyntaxNodes.h"
#include "syntax/Text.h"

namespace velkor::mapping {

namespace {

using text::Trimmed;

// Builds the placeholder without reporting anything. The helpers further down report first and
// then call this, so a new caller must make sure a diagnostic exists before it uses the
// placeholder on its own.
MissingExpressionPtr Missing(const SourceSpan& span) { return std::make_shared<const MissingExpression>(span); }

// The node type and the text must agree, and the text is compared exactly. «+» passes under
// additive_operator but not under comparison_operator, and «AND» is refused because only
// lower-case spellings are listed. The caller trims the text first; surrounding blanks would make
// every comparison fail.
bool IsAcceptedBinaryOperator(std::string_view type, std::string_view text) {
  if (type == "logical_or_operator") return text == "or" || text == "xor";
  if (type == "logical_and_operator") return text == "and";
  if (type == "comparison_operator")
    return text == "<" || text == ">" || text == "!=" || text == "<=" || text == "==" || text == ">=" ||
           text == "like";
  if (type == "additive_operator") return text == "+" || text == "-" || text == "&";
  if (type == "multiplicative_operator") return text == "*" || text == "/" || text == "%" || text == "^";
  return false;
}

// One level of a binary chain: the node with its three parts.
struct BinaryLevel {
  Node node;
  std::string_view type;
  // An empty optional here means the field was absent from the tree. MapBinaryChain turns each
  // such gap into its own diagnostic and still builds the expression.
  OptionalNode left;
  OptionalNode op;
  OptionalNode right;
};

// Tells a real operator level from a pass-through one. A single field out of the three is enough
// to return true, so a half-parsed «a +» still counts as a binary level and its gap is reported
// later. On false, level is left untouched and the caller goes on to the body instead.
bool ReadBinaryLevel(const VelkorNodeKinds& kinds, const Node& node, std::optional<BinaryLevel>& level) {
  using Field = VelkorNodeKinds::Field;
  OptionalNode left = kinds.Child(node, Field::Left);
  OptionalNode op = kinds.Child(node, Field::Operator);
  OptionalNode right = kinds.Child(node, Field::Right);
  if (!left && !op && !right) return false;
  level = BinaryLevel{node, node.Type(), std::move(left), std::move(op), std::move(right)};
  return true;
}

// The left spine of a binary chain is walked iteratively: «a + b + ... + z»
// nests to the left as deep as it is long, and recursing on it would spend
// one nesting level per operand.
VelkorExpressionPtr MapBinaryChain(Context& context, BinaryLevel top) {
  // The spine runs from the outermost level to the innermost. For «a + b + c», read as «(a + b) +
  // c», it holds the whole expression first and «a + b» second.
  std::vector<BinaryLevel> spine;
  spine.push_back(std::move(top));
  const VelkorNodeKinds& kinds = context.Kinds(spine.back().node);
  // The walk stops at a left operand that is absent, is not a binary level, or is a pass-through
  // level without operands. Whatever stopped it is handled once, by the deepest level in the loop
  // below.
  while (spine.back().left) {
    const Node& left = *spine.back().left;
    if (kinds.LevelOf(left) != VelkorNodeKinds::Level::Binary) break;
    std::optional<BinaryLevel> next;
    if (!ReadBinaryLevel(kinds, left, next)) break;
    // The push can reallocate the vector, and the reference named left points into it, so it must
    // not be used after this line. The loop condition fetches the next one through spine.back().
    spine.push_back(std::move(*next));
  }
  VelkorExpressionPtr result;
  // Runs from the innermost level outwards, because each level needs the finished expression of
  // the level inside it. For «a + b + c» the first pass builds «a + b» and the second uses that as
  // the left side of «+ c».
  for (auto level = spine.rbegin(); level != spine.rend(); ++level) {
    VelkorExpressionPtr left;
    // Only the deepest level still has an unmapped left operand. For the others that operand is
    // the spine entry just handled, so mapping it here again would repeat work and diagnostics.
    if (level == spine.rbegin()) {
      left = level->left ? MapExpression(context, *level->left)
                         : MissingMappedExpression(context, level->node, std::string(level->type) + " left operand");
    } else {
      left = std::move(result);
    }
    // Left, operator and right are handled in this order, which keeps the diagnostics of one level
    // in source order. A refused or missing operator gives an empty string, and the expression is
    // built all the same.
    std::string op = level->op ? BinaryOperatorTextOrDiagnostic(context, *level->op, level->type)
                               : MissingBinaryOperator(context, level->node);
    VelkorExpressionPtr right = level->right
                                    ? MapExpression(context, *level->right)
                                    : MissingMappedExpression(context, level->node, std::string(level->type) + " right operand");
    // Each level keeps the span of its own node, so in «a + b + c» the inner expression covers «a
    // + b» and the outer one covers the whole text.
    result = std::make_shared<const BinaryExpression>(std::move(left), std::move(op), std::move(right),
                                                      level->node.Span());
  }
  return result;
}

// A minus before an unsigned integer literal is folded into the literal: «-5» becomes the integer
// «-5», not a negation of «5». Other operands get a UnaryExpression. «-1.5» is one of them, since
// MapLiteralExpression classes «1.5» as Raw, and so is «-(5)», whose operand is a parenthesized
// expression.
VelkorExpressionPtr MapUnaryMinus(Context& context, const Node& node) {
  const OptionalNode operandNode = node.ChildByFieldName("operand");
  VelkorExpressionPtr operand = operandNode ? MapExpression(context, *operandNode)
                                            : MissingMappedExpression(context, node, "unary minus operand");
  // Checked before the folding test even though a folded literal does not use op, so that a wrong
  // operator node is reported in both cases.
  std::string op = UnaryOperatorTextOrDiagnostic(context, node.ChildByFieldName("operator"), node.Span());
  // An operand that already carries its own minus («- -5») stays a negation
  // of that literal: folding it would drop one of the two signs.
  if (const LiteralExpression* literal = operand->As<LiteralExpression>();
      literal != nullptr && literal->Kind() == LiteralKind::Integer && !literal->Text().starts_with('-')) {
    // The span is that of the whole node, so it covers the sign as well as the digits.
    return std::make_shared<const LiteralExpression>("-" + literal->Text(), LiteralKind::Integer, node.Span());
  }
  return std::make_shared<const UnaryExpression>(std::move(op), std::move(operand), node.Span());
}

// Parameters may hang directly on the lambda node or sit inside a lambda_parameter_list child;
// both are gathered into one list, direct ones first. The final names come from
// NormalizeLambdaParameters, while the nodes are kept for the spans of the warnings.
VelkorExpressionPtr MapLambda(Context& context, const Node& node) {
  std::vector<Node> parameterNodes = node.ChildrenByFieldName("parameter");
  for (const Node& child : node.NamedChildren()) {
    if (child.Type() != "lambda_parameter_list") continue;
    for (Node& parameter : child.ChildrenByFieldName("parameter")) parameterNodes.push_back(std::move(parameter));
  }
  // Runs parallel to parameterNodes: written[k] is the text of parameterNodes[k]. The warning loop
  // relies on that to find the span, so nothing may be filtered out of one list alone.
  std::vector<std::string> written;
  written.reserve(parameterNodes.size());
  for (const Node& parameter : parameterNodes) written.push_back(parameter.Text());
  LambdaParameterNames names = ExpressionRules::NormalizeLambdaParameters(written);
  if (!names.DroppedDuplicates.empty()) {
    // Warn at each dropped parameter: the later of two spellings that agree
    // ignoring letter case.
    std::vector<std::string> kept;
    // The normalized result is not used for positions here, so the repeats are found again from
    // the written names. With «x, y, X» the list kept grows to x and y, then X matches x and is
    // warned about at the third node.
    for (std::size_t k = 0; k < written.size(); ++k) {
      // Blank names are neither kept nor reported as repeats, so two blank parameters do not
      // produce a duplicate warning.
      if (text::IsNullOrWhiteSpace(written[k])) continue;
      bool repeated = false;
      for (const std::string& earlier : kept) repeated = repeated || text::EqualsIgnoreCase(earlier, written[k]);
      if (!repeated) {
        kept.push_back(written[k]);
        continue;
      }
      context.Bag().Diagnostics.push_back(
          ExpressionRules::DroppedLambdaParameterWarning(written[k], parameterNodes[k].Span()));
    }
  }
  const OptionalNode bodyNode = node.ChildByFieldName("body");
  VelkorExpressionPtr body =
      bodyNode ? MapExpression(context, *bodyNode) : MissingMappedExpression(context, node, "lambda body");
  return std::make_shared<const LambdaExpression>(std::move(names.Parameters), std::move(body), node.Span());
}

// An absent list gives an empty result with no diagnostic, so «f()» needs no special case in the
// callers. Children that are present are mapped in the order in which they are visited, and one
// that cannot be mapped still takes its place as a placeholder, which keeps argument positions
// stable.
NodeList<VelkorExpression> MapExpressionChildren(Context& context, const OptionalNode& list,
                                                 std::string_view fieldName) {
  if (!list) return {};
  std::vector<VelkorExpressionPtr> items;
  list->ForEachChildByFieldName(fieldName, [&](const Node& child) { items.push_back(MapExpression(context, child)); });
  return NodeList<VelkorExpression>(std::move(items));
}

// One part gives a plain identifier, more give a qualified one: «a» becomes IdentifierExpression
// and «a.b» becomes QualifiedIdentifierExpression with the parts a and b. Code that reads names,
// such as JsonTableIdentifierOrLiteralArgumentText, therefore has to handle both types.
VelkorExpressionPtr MapDottedName(const Node& node) {
  std::vector<std::string> parts = VelkorNameTexts::DottedNameParts(node);
  if (parts.size() == 1) return std::make_shared<const IdentifierExpression>(std::move(parts[0]), node.Span());
  return std::make_shared<const QualifiedIdentifierExpression>(StringList(std::move(parts)), node.Span());
}

// Everything below the operator and wrapper levels.
VelkorExpressionPtr MapLeafExpression(Context& context, const Node& node, std::string_view type) {
  // The parentheses are kept as a node of their own instead of being dropped. That is also what
  // keeps MapUnaryMinus from folding a sign into a parenthesized number.
  if (type == "parenthesized_expr") {
    const OptionalNode inner = node.ChildByFieldName("expression");
    VelkorExpressionPtr mapped =
        inner ? MapExpression(context, *inner) : MissingMappedExpression(context, node, "parenthesized expression");
    return std::make_shared<const ParenthesizedExpression>(std::move(mapped), node.Span());
  }
  if (type == "unary_minus_expr") return MapUnaryMinus(context, node);
  if (type == "named_argument_expr") {
    const OptionalNode name = node.ChildByFieldName("name");
    const OptionalNode value = node.ChildByFieldName("value");
    VelkorExpressionPtr mapped =
        value ? MapExpression(context, *value) : MissingMappedExpression(context, node, "named argument value");
    // An absent name becomes an empty string without a diagnostic here, whereas an absent value
    // has already been reported above.
    return std::make_shared<const NamedArgumentExpression>(name ? name->Text() : std::string(), std::move(mapped),
                                                           node.Span());
  }
  if (type == "array_literal")
    return std::make_shared<const ArrayLiteralExpression>(
        MapExpressionChildren(context, node.ChildByFieldName("elements"), "expression"), node.Span());
  // The elements of a tuple are fields of the tuple node itself. An array holds its items one
  // level deeper, in an elements node, hence the different arguments to the same helper.
  if (type == "tuple_literal")
    return std::make_shared<const TupleLiteralExpression>(MapExpressionChildren(context, node, "element"),
                                                          node.Span());
  if (type == "lambda_expr") return MapLambda(context, node);
  if (type == "star_expr") return std::make_shared<const StarExpression>(node.Span());
  // Trimming matters because MapLiteralExpression compares the entire text; a trailing blank would
  // turn an integer into a Raw literal.
  if (type == "literal" || type == "number" || type == "string")
    return MapLiteralExpression(Trimmed(node.Text()), node.Span());
  if (type == "dotted_name" || type == "qualified_directed_sort_target") return MapDottedName(node);
  if (type == "identifier") return std::make_shared<const IdentifierExpression>(node.Text(), node.Span());
  if (type == "window_expr") return MapWindowExpression(context, node);
  if (type == "case_expr") return MapCaseExpression(context, node);
  // The node is itself the path, so it goes in directly and its segments become text such as
  // «$.a.b». If the path cannot be read, the expression holds «$» and a diagnostic is reported.
  if (type == "relative_json_path")
    return std::make_shared<const RelativeJsonPathExpression>(
        JsonTablePathTextOrDiagnostic(context, node, "relative JSON path expression", node.Span()), node.Span());
  if (type == "json_table_descriptor") return MapJsonTableDescriptorExpression(context, node);
  if (type == "scalar_call" || type == "aggregation_expr") return MapCallExpression(context, node);
  // The end of the dispatch: a node type not listed above becomes a reported placeholder. An
  // expression type added to the grammar needs its own branch before this line.
  return MissingMappedExpression(context, node, "expression node '" + std::string(type) + "'");
}

// The ASCII range is answered without a table lookup. Beyond it the Unicode category decides, so
// digits of other scripts, such as Arabic-Indic ones, count as decimal digits too.
bool IsDecimalDigit(char32_t codePoint) {
  if (codePoint < 0x80) return codePoint >= '0' && codePoint <= '9';
  return u_charType(static_cast<UChar32>(codePoint)) == U_DECIMAL_DIGIT_NUMBER;
}

}  // namespace

// The entry point to which the other mappers return for each subexpression. It descends from the
// outermost precedence level until it meets real operands, which go to MapBinaryChain, or a node
// that is no wrapper, which goes to MapLeafExpression. However many wrapper levels surround a
// plain «x», they cost one depth entry, because the loop handles them within one call. The result
// is never null: failures return a placeholder.
VelkorExpressionPtr MapExpression(Context& context, const Node& input) {
  // Expressions nest without bound in the source; the guard turns hostile
  // nesting into one diagnostic instead of a stack overflow.
  const Context::DepthScope scope = context.Enter(input);
  // The scope object has to stay alive until this function returns, because nested calls are made
  // while it is held. When entry is refused, nothing below this node is mapped.
  if (!scope) return Missing(input.Span());
  Node node = input;
  const VelkorNodeKinds& kinds = context.Kinds(input);
  // The grammar wraps every expression in one node per precedence level;
  // those pass-through levels are walked in a loop rather than by recursion,
  // asking each level's kind by symbol.
  using Level = VelkorNodeKinds::Level;
  for (;;) {
    Level level = kinds.LevelOf(node);
    // Unwrap is tried once per turn. If the result is still a statement wrapper, the descent ends
    // with a diagnostic rather than trying again, so this branch cannot loop on a node it makes no
    // progress with.
    if (level == Level::StatementWrapper) {
      node = context.Unwrap(node);
      level = kinds.LevelOf(node);
      if (level == Level::StatementWrapper)
        return MissingMappedExpression(context, node, "expression node '" + std::string(node.Type()) + "'");
    }
    OptionalNode body;
    if (level == Level::Binary) {
      // Nearly every binary level is a pass-through holding its body alone;
      // that one child cannot also be an operand, so the operand lookups
      // are skipped.
      body = kinds.Child(node, VelkorNodeKinds::Field::Body);
      std::optional<BinaryLevel> binary;
      // The cheap test comes first: with a body and exactly one child the level must be a
      // pass-through, and ReadBinaryLevel is not called. For «a + b» there is more than one child,
      // so the operands are read and the chain is mapped. If the read finds no operand field,
      // control falls through to the body as for a plain wrapper.
      if ((!body || node.Language().NodeChildCount(node.Handle()) != 1) && ReadBinaryLevel(kinds, node, binary))
        return MapBinaryChain(context, std::move(*binary));
    } else if (level != Level::Wrapper) {
      // Anything that is neither binary, wrapper nor statement wrapper counts as a leaf here, even
      // if it has children of its own, as calls and CASE do.
      return MapLeafExpression(context, node, node.Type());
    } else {
      body = kinds.Child(node, VelkorNodeKinds::Field::Body);
    }
    // A wrapper without a body has nowhere to descend to. Returning here also protects the
    // dereference on the next line.
    if (!body) return MissingMappedExpression(context, node, std::string(node.Type()) + " body");
    node = std::move(*body);
  }
}

// Reports and returns a placeholder with the node's span, so the caller can finish its own node
// and later errors in the same source are still found. MissingRequiredExpression does the same
// with wording for a part that was expected but is absent.
MissingExpressionPtr MissingMappedExpression(Context& context, const Node& node, std::string_view what) {
  context.ParseError("Could not map Tree-sitter " + std::string(what) + " to the semantic AST.", node.Span());
  return Missing(node.Span());
}

MissingExpressionPtr MissingRequiredExpression(Context& context, const Node& node, std::string_view what) {
  context.ParseError("Expected Tree-sitter " + std::string(what) + " node while mapping the semantic AST.",
                     node.Span());
  return Missing(node.Span());
}

// On refusal the returned operator is empty, not a guess. Consumers of BinaryExpression can
// therefore meet an empty operator, though only after a diagnostic has been reported at the
// operator's own span.
std::string BinaryOperatorTextOrDiagnostic(Context& context, const Node& operatorNode, std::string_view ownerType) {
  const std::string_view type = operatorNode.Type();
  std::string text = Trimmed(operatorNode.Text());
  if (IsAcceptedBinaryOperator(type, text)) return text;
  context.ParseError("Expected Tree-sitter binary operator node while mapping " + std::string(ownerType) + "; got '" +
                         std::string(type) + "'.",
                     operatorNode.Span());
  return "";
}

// There is no operator node to point at in this case, so the diagnostic takes the span of the
// whole binary level.
std::string MissingBinaryOperator(Context& context, const Node& node) {
  context.ParseError("Expected Tree-sitter binary operator field while mapping " + std::string(node.Type()) + ".", node.Span());
  return "";
}

// Minus is the sole unary operator accepted. Unlike the binary counterpart, this returns «-» even
// after reporting, so the result stays a well-formed negation. An absent operator node is reported
// at fallbackSpan.
std::string UnaryOperatorTextOrDiagnostic(Context& context, const OptionalNode& operatorNode,
                                          const SourceSpan& fallbackSpan) {
  if (operatorNode && operatorNode->Type() == "unary_operator" && Trimmed(operatorNode->Text()) == "-") return "-";
  context.ParseError("Expected Tree-sitter unary operator node while mapping unary expression; got '" +
                         Context::FoundText(operatorNode) + "'.",
                     operatorNode ? operatorNode->Span() : fallbackSpan);
  return "-";
}

// Three shapes are accepted: a sort_expr around a directed_sort_expr, a bare directed_sort_expr,
// and a sort_expr with only an expression. Anything else ends at the last return, which reports
// and yields an ascending ordering over a placeholder, so the caller never gets null.
OrderingPtr MapOrdering(Context& context, const Node& input) {
  Node node = input;
  std::string_view type = node.Type();
  if (type == "sort_expr") {
    // From here on, node and type describe the inner directed node, so the spans of the ordering
    // and of any diagnostic are the inner node's as well.
    if (OptionalNode directed = node.ChildByFieldName("directed")) {
      node = std::move(*directed);
      type = node.Type();
    }
  }
  if (type == "directed_sort_expr") {
    const OptionalNode expression = node.ChildByFieldName("expression");
    const OptionalNode direction = node.ChildByFieldName("direction");
    // Both parts are required. If either is absent, nothing is mapped here and the final return
    // reports the ordering as a whole.
    if (expression && direction) {
      VelkorExpressionPtr mapped = MapExpression(context, *expression);
      // The flag is set by the exact text «desc» alone; other direction texts leave the ordering
      // ascending.
      const bool descending = Trimmed(direction->Text()) == "desc";
      return std::make_shared<const Ordering>(std::move(mapped), descending, node.Span());
    }
  } else if (type == "sort_expr") {
    // No direction was written, so the ordering is ascending.
    if (const OptionalNode expression = node.ChildByFieldName("expression"))
      return std::make_shared<const Ordering>(MapExpression(context, *expression), false, node.Span());
  }
  return std::make_shared<const Ordering>(MissingMappedExpression(context, node, "ordering"), false, node.Span());
}

// The tests run from the most specific to the most general, and Raw takes what is left, so no text
// is rejected. Keywords are stored in one upper-case spelling: «True» becomes «TRUE». Other texts
// are stored as written, so «1.5» stays «1.5» with the kind Raw. The text should arrive trimmed.
LiteralExpressionPtr MapLiteralExpression(std::string_view text, const SourceSpan& span) {
  // The IsAscii test limits the keyword to plain ASCII letters, whatever letters the
  // case-insensitive comparison may treat as equal. The same holds for the two keywords below.
  if (text::EqualsIgnoreCase(text, "true") && text::IsAscii(text))
    return std::make_shared<const LiteralExpression>("TRUE", LiteralKind::Boolean, span);
  if (text::EqualsIgnoreCase(text, "false") && text::IsAscii(text))
    return std::make_shared<const LiteralExpression>("FALSE", LiteralKind::Boolean, span);
  if (text::EqualsIgnoreCase(text, "null") && text::IsAscii(text))
    return std::make_shared<const LiteralExpression>("NULL", LiteralKind::Null, span);
  if (IsIntegerLiteral(text)) return std::make_shared<const LiteralExpression>(std::string(text), LiteralKind::Integer, span);
  // The quotes stay in the stored text. Code that wants the bare content has to strip them, as
  // JsonTableIdentifierOrLiteralArgumentText does with UnquoteLiteralText.
  if (!text.empty() && text.front() == '\'' && text.back() == '\'')
    return std::make_shared<const LiteralExpression>(std::string(text), LiteralKind::String, span);
  return std::make_shared<const LiteralExpression>(std::string(text), LiteralKind::Raw, span);
}

// Accepts one optional minus followed by at least one digit, and digits only. «-12» passes, while
// «-», «--1», «1.5» and the empty text fail. Length is not limited, so a true result does not mean
// that the value fits a machine integer.
bool IsIntegerLiteral(std::string_view text) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  if (text.empty()) return false;
  std::size_t position = 0;
  // DecodeUtf8 moves position on, so the loop advances by code points and not by bytes. A digit of
  // several bytes is tested as one character.
  while (position < text.size())
    if (!IsDecimalDigit(text::DecodeUtf8(text, position))) return false;
  return true;
}

std::vector<Node> ScalarExpressions(const Node& node) { return node.ChildrenByFieldName("expression"); }

// Lets a column name or type be written bare, dotted or quoted: «text» and «'text'» both give
// text. Arguments of other expression types leave the text empty and end in the diagnostic at the
// bottom.
std::string JsonTableIdentifierOrLiteralArgumentText(Context& context, const NodeList<VelkorExpression>& arguments,
                                                     int index, std::string_view label,
                                                     const SourceSpan& fallbackSpan) {
  // With three arguments, index 3 is already outside. There is no argument to point at, so the
  // diagnostic uses fallbackSpan. The check also has to come before the element access below.
  if (index < 0 || static_cast<std::size_t>(index) >= arguments.size()) {
    context.ParseError("Expected " + std::string(label) + ".", fallbackSpan);
    return "";
  }
  const VelkorExpressionPtr& argument = arguments[static_cast<std::size_t>(index)];
  std::string text;
  if (const auto* identifier = argument->As<IdentifierExpression>()) {
    text = identifier->Name();
  } else if (const auto* qualified = argument->As<QualifiedIdentifierExpression>()) {
    // Puts the dots back that MapDottedName split away, so the parts a and b give «a.b».
    for (const std::string& part : qualified->Parts()) {
      if (!text.empty()) text += '.';
      text += part;
    }
  } else if (const auto* literal = argument->As<LiteralExpression>()) {
    text = VelkorNameTexts::UnquoteLiteralText(literal->Text());
  }
  // An empty text covers two cases at once: an argument of an unsuitable type, and one of a
  // suitable type with nothing in it, such as an empty quoted literal.
  if (!text.empty()) return text;
  context.ParseError("Expected " + std::string(label) + " to be an identifier or literal.", argument->Span());
  return "";
}

// ---------------------------------------------------------------------------
// JSON accessors and JSON_TABLE descriptors
// ---------------------------------------------------------------------------

namespace {

// A null result means that the type is not an accessor. JsonAccessorNodeOrDiagnostic uses it as a
// membership test and JsonAccessorNameOrDiagnostic as a lookup, so one new line here serves both.
const char* JsonAccessorName(std::string_view type) {
  if (type == "json_as_text_accessor") return "asText";
  if (type == "json_as_int_accessor") return "asInt";
  if (type == "json_as_bool_accessor") return "asBool";
  if (type == "json_as_text_or_accessor") return "asTextOr";
  return nullptr;
}

// JSON_TABLE columns use node types of their own, separate from those in JsonAccessorName. Neither
// check accepts the other's types. A type added here also needs a case in JsonTableColumnType, or
// its column becomes TEXT.
bool IsJsonTableAccessor(std::string_view type) {
  return type == "json_table_as_text_accessor" || type == "json_table_as_int_accessor" ||
         type == "json_table_as_bool_accessor";
}

}  // namespace

// Wraps the receiver in one accessor. MapCallExpression calls this once per suffix and passes the
// previous result as the next receiver. An unknown accessor is reported and gets an empty name,
// but the node is still built around the receiver.
JsonAccessorExpressionPtr MapJsonAccessor(Context& context, const VelkorExpressionPtr& receiver,
                                          const Node& suffixNode) {
  const OptionalNode accessor = JsonAccessorNodeOrDiagnostic(context, suffixNode);
  std::string name = JsonAccessorNameOrDiagnostic(context, accessor ? *accessor : suffixNode);
  VelkorExpressionPtr fallback;
  // Only asTextOr carries a fallback. For the other accessors the pointer stays null, and readers
  // of the node must expect that.
  if (name == "asTextOr") {
    const OptionalNode fallbackNode = accessor ? accessor->ChildByFieldName("fallback") : std::nullopt;
    fallback = fallbackNode ? MapExpression(context, *fallbackNode)
                            : MissingRequiredExpression(context, suffixNode, "asTextOr fallback expression");
  }
  // The span runs from the receiver's start to the suffix's end: a receiver starting at 10 and a
  // suffix ending at 23 give start 10 and length 13. The receiver's own end is not used, because
  // the call it comes from already carries the span of the entire call node.
  const std::int64_t start = receiver->Span().Start.Offset;
  const std::int64_t end = suffixNode.Span().End.Offset;
  return std::make_shared<const JsonAccessorExpression>(receiver, std::move(name), std::move(fallback),
                                                        context.Text().GetSpan(start, end - start));
}

// The suffix may hold the accessor in a field or be the accessor itself, so the node is its own
// candidate when the field is absent. An empty result means that the diagnostic has been reported.
OptionalNode JsonAccessorNodeOrDiagnostic(Context& context, const Node& suffixNode) {
  OptionalNode candidate = suffixNode.ChildByFieldName("accessor");
  if (!candidate) candidate = suffixNode;
  const std::string_view type = candidate->Type();
  if (JsonAccessorName(type) != nullptr) return candidate;
  context.ParseError("Expected Tree-sitter JSON accessor field while mapping the semantic AST; got '" + std::string(type) + "'.",
                     candidate->Span());
  return std::nullopt;
}

std::string JsonAccessorNameOrDiagnostic(Context& context, const Node& node) {
  if (const char* name = JsonAccessorName(node.Type())) return name;
  return UnknownJsonAccessorName(context, node);
}

std::string UnknownJsonAccessorName(Context& context, const Node& node) {
  context.ParseError("Unsupported Tree-sitter JSON accessor node '" + std::string(node.Type()) + "' while mapping the semantic AST.",
                     node.Span());
  return "";
}

JsonTableDescriptorExpressionPtr MapJsonTableDescriptorExpression(Context& context, const Node& node) {
  std::vector<JsonTableDescriptorColumnExpressionPtr> columns;
  for (const Node& field : node.ChildrenByFieldName("field"))
    columns.push_back(MapJsonTableDescriptorColumnExpression(context, field));
  return std::make_shared<const JsonTableDescriptorExpression>(
      NodeList<JsonTableDescriptorColumnExpression>(std::move(columns)), node.Span());
}

// Name, type and path are read in this order, and so are their diagnostics. Each has a substitute
// when it fails (an empty name, TEXT and «$»), so a faulty field still yields a column and the
// column count matches the source.
JsonTableDescriptorColumnExpressionPtr MapJsonTableDescriptorColumnExpression(Context& context, const Node& node) {
  std::string name = JsonTableFieldNameOrDiagnostic(context, node, "JSON_TABLE descriptor expression column name");
  const OptionalNode path = node.ChildByFieldName("path");
  // The accessor hangs on the path node, not on the column. Without a path there is no accessor
  // either, and the type falls back to TEXT.
  const OptionalNode suffix = path ? path->ChildByFieldName("accessor") : std::nullopt;
  std::string columnType = JsonTableColumnType(context, suffix);
  std::string pathText =
      JsonTablePathTextOrDiagnostic(context, path, "JSON_TABLE descriptor expression path", node.Span());
  return std::make_shared<const JsonTableDescriptorColumnExpression>(std::move(name), std::move(pathText),
                                                                     std::move(columnType), node.Span());
}

// An absent name, a node of another type and a blank identifier all end in the same diagnostic. It
// points at the name node if there is one and at the whole column otherwise.
std::string JsonTableFieldNameOrDiagnostic(Context& context, const Node& columnNode, std::string_view label) {
  const OptionalNode name = columnNode.ChildByFieldName("name");
  if (name && name->Type() == "identifier") {
    std::string text = Trimmed(name->Text());
    if (!text.empty()) return text;
  }
  context.ParseError("Expected Tree-sitter " + std::string(label) + " identifier field while mapping the semantic AST.",
                     name ? name->Span() : columnNode.Span());
  return "";
}

// After a failure the result is «$», the path with no members, so callers can go on building a
// path literal from it without a test for empty text.
std::string JsonTablePathTextOrDiagnostic(Context& context, const OptionalNode& pathNode, std::string_view label,
                                          const SourceSpan& fallbackSpan) {
  std::string path;
  if (TryJsonTablePathText(pathNode, path)) return path;
  context.ParseError("Expected Tree-sitter " + std::string(label) + " node while mapping the semantic AST; got '" +
                         Context::FoundText(pathNode) + "'.",
                     pathNode ? pathNode->Span() : fallbackSpan);
  return "$";
}

// Segments are joined behind the root: the members a and b give «$.a.b», and a path without
// segments gives «$» and counts as success. The output is cleared first and set only at the end,
// so on false it is empty and never holds half a path.
bool TryJsonTablePathText(const OptionalNode& pathNode, std::string& path) {
  path.clear();
  if (!pathNode) return false;
  const std::string_view type = pathNode->Type();
  if (type != "relative_json_path" && type != "json_table_relative_path") return false;
  std::string text = "$";
  for (const Node& segment : pathNode->ChildrenByFieldName("segment")) {
    const OptionalNode member = segment.ChildByFieldName("member");
    // One segment that is not a plain member rejects the whole path. Skipping it would produce a
    // shorter path that addresses a different place in the JSON value.
    if (!member || member->Type() != "json_table_path_member") return false;
    const std::string memberText = Trimmed(member->Text());
    if (memberText.empty()) return false;
    text += '.';
    text += memberText;
  }
  path = std::move(text);
  return true;
}

// TEXT serves three cases: no accessor written, an accessor already reported as wrong, and the
// explicit text accessor. Only the int and bool accessors change the type.
std::string JsonTableColumnType(Context& context, const OptionalNode& suffixNode) {
  const OptionalNode accessor = JsonTableAccessorNodeOrDiagnostic(context, suffixNode);
  if (!accessor) return "TEXT";
  const std::string_view type = accessor->Type();
  if (type == "json_table_as_int_accessor") return "INTEGER";
  if (type == "json_table_as_bool_accessor") return "BOOLEAN";
  return "TEXT";
}

// An absent node returns quietly, because a column type is optional. Only a node that is present
// but of the wrong type is reported.
OptionalNode JsonTableAccessorNodeOrDiagnostic(Context& context, const OptionalNode& node) {
  if (!node) return std::nullopt;
  const Node unwrapped = context.Unwrap(*node);
  OptionalNode candidate = unwrapped.ChildByFieldName("accessor");
  if (!candidate) candidate = unwrapped;
  const std::string_view type = candidate->Type();
  if (IsJsonTableAccessor(type)) return candidate;
  context.ParseError("Expected Tree-sitter JSON_TABLE accessor field while mapping the semantic AST; got '" + std::string(type) +
                         "'.",
                     candidate->Span());
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// Calls, CASE and window expressions
// ---------------------------------------------------------------------------

VelkorExpressionPtr MapCallExpression(Context& context, const Node& node) {
  std::string name = context.DottedNameFieldTextOrDiagnostic(node, "function", "scalar call function");
  NodeList<VelkorExpression> arguments =
      MapExpressionChildren(context, node.ChildByFieldName("arguments"), "expression");
  // The variable call keeps its concrete type next to the general result, because
  // FilteredAggregateExpression below is built from the function call itself.
  auto call = std::make_shared<const FunctionCallExpression>(std::move(name), std::move(arguments), node.Span());
  VelkorExpressionPtr result = call;
  // The filter is applied before the accessors, so an accessor reads the result of the filtered
  // aggregate. A scalar_call is not searched for a filter.
  if (node.Type() == "aggregation_expr") {
    if (const OptionalNode filter = node.ChildByFieldName("filter"))
      result = std::make_shared<const FilteredAggregateExpression>(call, MapExpression(context, *filter), node.Span());
  }
  // Suffixes wrap from left to right: the first encloses the call, the second encloses the first.
  // The last one written is therefore the outermost node.
  for (const Node& accessor : node.ChildrenByFieldName("accessor")) result = MapJsonAccessor(context, result, accessor);
  return result;
}

CaseExpressionPtr MapCaseExpression(Context& context, const Node& node) {
  std::vector<CaseWhenExpressionPtr> whens;
  for (const Node& when : node.ChildrenByFieldName("when_clause")) {
    const OptionalNode condition = when.ChildByFieldName("condition");
    const OptionalNode value = when.ChildByFieldName("value");
    // The span of a branch runs from its condition to its value, leaving out the text around them.
    // A condition starting at 20 and a value ending at 35 give length 15. If one of them is
    // absent, that edge comes from the whole clause.
    const std::int64_t start = (condition ? condition->Span() : when.Span()).Start.Offset;
    const std::int64_t end = (value ? value->Span() : when.Span()).End.Offset;
    VelkorExpressionPtr mappedCondition = condition ? MapExpression(context, *condition)
                                                    : MissingMappedExpression(context, when, "case when condition");
    VelkorExpressionPtr mappedValue =
        value ? MapExpression(context, *value) : MissingMappedExpression(context, when, "case when value");
    // The length is clamped to zero when the end does not lie after the start, so GetSpan never
    // receives a negative length.
    whens.push_back(std::make_shared<const CaseWhenExpression>(
        std::move(mappedCondition), std::move(mappedValue),
        context.Text().GetSpan(start, end > start ? end - start : 0)));
  }
  // Reported, yet a CaseExpression with an empty list is still returned, so consumers cannot count
  // on a first branch.
  if (whens.empty())
    context.ParseError("Expected Tree-sitter case_when_expr node while mapping the semantic AST.", node.Span());
  const OptionalNode elseNode = node.ChildByFieldName("else_expression");
  // Null stands for an ELSE that was not written. That is legal and reported nowhere, unlike an
  // absent condition or value.
  VelkorExpressionPtr elseExpression = elseNode ? MapExpression(context, *elseNode) : nullptr;
  return std::make_shared<const CaseExpression>(NodeList<CaseWhenExpression>(std::move(whens)),
                                                std::move(elseExpression), node.Span());
}

WindowExpressionPtr MapWindowExpression(Context& context, const Node& node) {
  std::string name = context.DottedNameFieldTextOrDiagnostic(node, "function", "window function");
  NodeList<VelkorExpression> arguments =
      MapExpressionChildren(context, node.ChildByFieldName("arguments"), "expression");
  // Stays empty when there is no partition clause, so the result does not distinguish an absent
  // clause from one without expressions. The ordering list below behaves the same way.
  NodeList<VelkorExpression> partitionBy;
  if (const OptionalNode partition = node.ChildByFieldName("partition_clause"))
    partitionBy = MapExpressionChildren(context, partition->ChildByFieldName("expressions"), "expression");
  std::vector<OrderingPtr> orderBy;
  if (const OptionalNode order = node.ChildByFieldName("order_clause")) {
    if (const OptionalNode orderings = order->ChildByFieldName("orderings"))
      for (const Node& ordering : orderings->ChildrenByFieldName("ordering"))
        orderBy.push_back(MapOrdering(context, ordering));
  }
  // The inner call gets the span of the whole window expression, since only the node is at hand,
  // and so both objects point at the same text.
  auto function = std::make_shared<const FunctionCallExpression>(std::move(name), std::move(arguments), node.Span());
  return std::make_shared<const WindowExpression>(std::move(function), std::move(partitionBy),
                                                  NodeList<Ordering>(std::move(orderBy)), node.Span());
}

}  // namespace velkor::mapping
