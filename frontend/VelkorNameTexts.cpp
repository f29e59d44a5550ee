/*
 * Rebuilds the text of type names, type arguments and dotted names from tree-sitter nodes, and
 * strips the quotes from literals. Type names and their arguments call each other recursively,
 * with a depth count that stops deep nesting. Nothing here reports a diagnostic: a failed read
 * shows only in the returned value, kUnknownType for a type name and an empty string or list for
 * the node readers below it.
 */
#include "frontend/VelkorNameTexts.h"

#include "syntax/Text.h"

namespace velkor {

namespace {

using text::Trimmed;

}  // namespace

std::string VelkorNameTexts::TypeNameText(const VelkorTreeSitterNode& node) { return TypeNameText(node, 0); }

std::string VelkorNameTexts::TypeArgumentText(const VelkorTreeSitterNode& node) { return TypeArgumentText(node, 0); }

// Joins segments and qualifiers, then appends the arguments without spaces: segment Decimal with
// arguments 10 and 2 gives "Decimal(10,2)". One unreadable piece makes the whole name
// kUnknownType, not a partial name.
std::string VelkorNameTexts::TypeNameText(const VelkorTreeSitterNode& node, int depth) {
  if (depth > kMaxTypeNesting || node.Type() != "type_name") return kUnknownType;
  const std::vector<VelkorTreeSitterNode> segments = node.ChildrenByFieldName("segment");
  if (segments.empty()) return kUnknownType;
  std::string text = NameSegmentText(segments[0]);
  if (text.empty()) return kUnknownType;
  const std::vector<VelkorTreeSitterNode> qualifiers = node.ChildrenByFieldName("qualifier");
  // Three segments need exactly two qualifiers; the loop relies on this when it reads qualifiers[k
  // - 1].
  if (qualifiers.size() != segments.size() - 1) return kUnknownType;
  for (std::size_t k = 1; k < segments.size(); ++k) {
    const std::string qualifier = TypeNameQualifierText(qualifiers[k - 1]);
    const std::string segment = NameSegmentText(segments[k]);
    if (qualifier.empty() || segment.empty()) return kUnknownType;
    text += qualifier;
    text += segment;
  }
  const std::optional<VelkorTreeSitterNode> arguments = node.ChildByFieldName("arguments");
  if (!arguments) return text;
  std::string joined;
  bool first = true;
  for (const VelkorTreeSitterNode& argument : arguments->ChildrenByFieldName("argument")) {
    const std::string argumentText = TypeArgumentText(argument, depth + 1);
    if (argumentText.empty()) return kUnknownType;
    if (!first) joined += ',';
    joined += argumentText;
    first = false;
  }
  // Empty parentheses add nothing to the name.
  if (first) return text;
  return text + "(" + joined + ")";
}

// Depth is passed on unchanged because TypeNameText already added one for this level. A string
// argument keeps its quotes, since its text is only trimmed.
std::string VelkorNameTexts::TypeArgumentText(const VelkorTreeSitterNode& node, int depth) {
  if (node.Type() != "type_arg") return "";
  if (const std::optional<VelkorTreeSitterNode> type = node.ChildByFieldName("type"))
    return TypeNameText(*type, depth);
  std::optional<VelkorTreeSitterNode> literal = node.ChildByFieldName("number");
  if (!literal) literal = node.ChildByFieldName("string");
  return literal ? Trimmed(literal->Text()) : std::string();
}

std::string VelkorNameTexts::NameSegmentText(const VelkorTreeSitterNode& node) {
  const std::string_view type = node.Type();
  if (type == "identifier") return Trimmed(node.Text());
  if (type != "name_segment") return "";
  const std::optional<VelkorTreeSitterNode> identifier = node.ChildByFieldName("identifier");
  if (!identifier || identifier->Type() != "identifier") return "";
  return Trimmed(identifier->Text());
}

std::string VelkorNameTexts::TypeNameQualifierText(const VelkorTreeSitterNode& node) {
  if (node.Type() != "type_name_qualifier") return "";
  std::string text = Trimmed(node.Text());
  return text == "." || text == "<" || text == ">" || text == "?" ? text : std::string();
}

// Segments without readable text are skipped, so the list can be shorter than the node's segment
// count.
std::vector<std::string> VelkorNameTexts::DottedNameParts(const VelkorTreeSitterNode& node) {
  std::vector<std::string> parts;
  node.ForEachChildByFieldName("segment", [&](const VelkorTreeSitterNode& segment) {
    std::string text = NameSegmentText(segment);
    if (!text.empty()) parts.push_back(std::move(text));
  });
  return parts;
}

std::string VelkorNameTexts::DottedNameText(const std::optional<VelkorTreeSitterNode>& node) {
  if (!node) return "";
  std::string text;
  for (const std::string& part : DottedNameParts(*node)) {
    if (!text.empty()) text += '.';
    text += part;
  }
  return text;
}

// Removes one matching outer pair and leaves the inside untouched, so 'a''b' becomes a''b. The
// size check keeps a lone quote from counting as both ends.
std::string VelkorNameTexts::UnquoteLiteralText(std::string_view text) {
  const std::string_view trimmed = text::Trim(text);
  if (trimmed.size() >= 2 && (trimmed.front() == '\'' || trimmed.front() == '"') && trimmed.back() == trimmed.front())
    return std::string(trimmed.substr(1, trimmed.size() - 2));
  return std::string(trimmed);
}

}  // namespace velkor
