/*
 * Classifies the completion cursor by letting a fixed chain of tests each claim it, and the first
 * that matches wins. A request wraps its snapshot in a document object holding UTF-16 text and a
 * list of queries, then the classifier walks the concrete tree down to the cursor and hands that
 * node path to the tests. Tests that mix sources fall back from tree or syntax model to plain text
 * before the cursor, because code being typed often doesn't parse. Nothing is cached here, so each
 * call works from the document and offset it is given.
 */
#include "lsp/LspCompletionContext.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>

#include "frontend/VelkorTreeSitterLspDocument.h"
#include "lsp/LspDocuments.h"
#include "lsp/LspLanguageTables.h"
#include "syntax/SyntaxNodes.h"
#include "syntax/Text.h"

namespace velkor::lsp {

namespace completion_text {

namespace {
// Upper-cases one code unit. A lone surrogate isn't a character and stays as it is, and a mapping
// that leaves the 16-bit range is dropped because the result has to fit one code unit.
char16_t Fold(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
  if (c >= 0xD800 && c <= 0xDFFF) return c;
  const UChar32 upper = u_toupper(static_cast<UChar32>(c));
  return upper <= 0xFFFF ? static_cast<char16_t>(upper) : c;
}
}  // namespace

bool EqualsIgnoreCase(char16_t a, char16_t b) { return a == b || Fold(a) == Fold(b); }

// Tries start positions from right to left, so the first match is the last occurrence. An empty
// needle matches at the clamped end.
std::size_t FindLastIgnoreCase(std::u16string_view text, std::u16string_view needle, std::size_t end) {
  end = std::min(end, text.size());
  if (needle.size() > end) return std::u16string_view::npos;
  // The +1 pairs with the decrement in the condition: with end 5 and a needle of 2, the first
  // position tried is 3 and the last is 0, without the unsigned index wrapping inside the body.
  for (std::size_t at = end - needle.size() + 1; at-- > 0;) {
    bool match = true;
    for (std::size_t i = 0; i < needle.size() && match; ++i) match = EqualsIgnoreCase(text[at + i], needle[i]);
    if (match) return at;
  }
  return std::u16string_view::npos;
}

bool ContainsIgnoreCase(std::u16string_view text, std::u16string_view needle) {
  return FindLastIgnoreCase(text, needle, text.size()) != std::u16string_view::npos;
}

// Surrogate halves are excluded before the shared test, which therefore sees only complete
// characters.
bool IsWhiteSpace(char16_t c) { return !(c >= 0xD800 && c <= 0xDFFF) && text::IsWhiteSpace(c); }

std::u16string_view TrimStart(std::u16string_view text) {
  std::size_t start = 0;
  while (start < text.size() && IsWhiteSpace(text[start])) ++start;
  return text.substr(start);
}

std::u16string_view TrimEnd(std::u16string_view text) {
  std::size_t end = text.size();
  while (end > 0 && IsWhiteSpace(text[end - 1])) --end;
  return text.substr(0, end);
}

std::u16string_view Trim(std::u16string_view text) { return TrimEnd(TrimStart(text)); }

std::string Utf8(std::u16string_view text) { return text::Utf16ToUtf8(text); }
std::u16string Utf16(std::string_view text) { return text::Utf8ToUtf16(text); }

}  // namespace completion_text

namespace {

using namespace completion_text;
using Kind = StrictCompletionContextKind;

// True when a node anywhere on the path has one of the types, not just the innermost one, so an
// ancestor is enough to place the cursor.
bool PathHas(const StrictNodePath& path, std::initializer_list<std::string_view> types) {
  for (const auto& node : path) {
    const std::string_view type = node.Type();
    for (const std::string_view wanted : types)
      if (type == wanted) return true;
  }
  return false;
}

bool IsOneOf(const std::optional<std::u16string>& word, std::initializer_list<std::u16string_view> names) {
  if (!word) return false;
  for (const std::u16string_view name : names)
    if (*word == name) return true;
  return false;
}

// Any expression node around the cursor counts. The classifier uses this both after a dot and,
// later, for a bare word.
bool StrictScalarNodePath(const StrictNodePath& path) {
  return PathHas(path, {"scalar_argument_expr", "multiplicative_expr", "settings_assignment", "named_column_expr",
                        "aggregation_expr", "logical_and_expr", "comparison_expr", "logical_or_expr",
                        "additive_expr", "primary_expr", "column_expr", "dotted_name", "scalar_expr", "scalar_call",
                        "sort_expr", "literal"});
}

// The tree answers first. Otherwise the cursor must lie in an import statement's span with a '{'
// between the statement's start and the cursor, which still works while the alias list is too
// incomplete to have its own node.
bool StrictImportSelectionContext(const LspCompletionDocument& document, std::int64_t offset,
                                  const StrictNodePath& path) {
  if (PathHas(path, {"alias_block", "import_alias"})) return true;
  const auto& snapshotDocument = document.Snapshot.Document;
  if (!snapshotDocument) return false;
  for (const auto& statement : snapshotDocument->Statements()) {
    if (!statement || !statement->Is<ImportStatement>() || !statement->Span().Contains(offset)) continue;
    const std::size_t start = static_cast<std::size_t>(std::max(0, statement->Span().Start.Offset));
    const std::size_t end = static_cast<std::size_t>(offset);
    if (start < end && std::u16string_view(document.Text).substr(start, end - start).find(u'{') !=
                           std::u16string_view::npos)
      return true;
  }
  return false;
}

// Decides whether a new extension member could start here. Being inside the body comes from the
// tree or, failing that, from a '{' between the extension's start and the cursor.
bool StrictExtensionMemberBoundary(const LspCompletionDocument& document, std::int64_t offset,
                                   const StrictNodePath& path) {
  const ExtensionDeclarationStatement* extension = nullptr;
  if (const auto& snapshotDocument = document.Snapshot.Document) {
    for (const auto& statement : snapshotDocument->Statements()) {
      const auto* candidate = statement ? statement->As<ExtensionDeclarationStatement>() : nullptr;
      if (candidate && candidate->Span().Contains(offset)) {
        extension = candidate;
        break;
      }
    }
  }
  bool inside = PathHas(path, {"extension_body"});
  if (!inside && extension) {
    const std::size_t brace =
        document.Text.find(u'{', static_cast<std::size_t>(std::max(0, extension->Span().Start.Offset)));
    inside = brace != std::u16string::npos && static_cast<std::int64_t>(brace) < offset;
  }
  if (!inside) return false;
  // A line that is blank up to the cursor counts as a boundary even if a member's span covers it,
  // so this has to precede the member check.
  if (Trim(StrictLinePrefix(document.Text, offset)).empty()) return true;
  if (extension) {
    for (const auto& member : extension->Members())
      if (member && member->Span().Contains(offset)) return false;
    return true;
  }
  // Without an extension statement in the model, the tree's member nodes stand in for the spans.
  return !PathHas(path, {"extension_method", "extension_column"});
}

// Decides from text alone whether a dot belongs to an expression, by naming the call whose '(' is
// still open before it. Method names are compared with exact case.
bool StrictScalarDotContext(std::u16string_view text, std::int64_t dot) {
  const std::int64_t open = StrictLastUnclosed(text, dot, u'(', u')');
  if (open < 0) return false;
  const auto method = IdentifierBefore(text, open);
  if (IsOneOf(method, {u"where", u"select", u"limitBy", u"orderBy", u"qualify", u"prewhere", u"arrayJoin",
                       u"addColumn", u"leftArrayJoin"}))
    return true;
  // A join's argument begins with a relation and turns into an expression after " on ": in
  // innerJoin(orders o on o. the dot is scalar, in innerJoin(orders. it is not.
  if (IsOneOf(method, {u"innerJoin", u"leftJoin", u"rightJoin", u"fullJoin", u"crossJoin"}))
    return ContainsIgnoreCase(text.substr(open, dot - open), u" on ");
  return false;
}

// The cursor is in the type part when the line's last ':' has no '=' after it. For "n: Int" this
// holds, while in "n: Int = 1" the '=' follows the colon and the cursor is already in the value.
bool StrictScalarTypeContext(std::u16string_view text, std::int64_t offset, const StrictNodePath& path) {
  if (!PathHas(path, {"column_def", "scalar_param", "extension_column", "variable_def"})) return false;
  const std::u16string_view prefix = StrictLinePrefix(text, offset);
  const std::size_t colon = prefix.rfind(u':');
  if (colon == std::u16string_view::npos) return false;
  const std::size_t equals = prefix.rfind(u'=');
  return equals == std::u16string_view::npos || equals < colon;
}

// A table type node inside a column definition doesn't count by itself. The text tests accept a
// line containing "extension " or starting with "type ", whether or not the tree has a node for it
// yet.
bool StrictRelationTypeContext(std::u16string_view text, std::int64_t offset, const StrictNodePath& path) {
  if (PathHas(path, {"table_type_expr"}) && !PathHas(path, {"column_def"})) return true;
  const std::u16string_view prefix = StrictLinePrefix(text, offset);
  if (ContainsIgnoreCase(prefix, u"extension ")) return true;
  const std::u16string_view start = TrimStart(prefix);
  if (start.size() >= 5 && EqualsIgnoreCase(start[0], u't') && EqualsIgnoreCase(start[1], u'y') &&
      EqualsIgnoreCase(start[2], u'p') && EqualsIgnoreCase(start[3], u'e') && start[4] == u' ')
    return true;
  return PathHas(path, {"table_param"});
}

// Complements the join rule of StrictScalarDotContext: the same " on " test is negated, so the
// join argument is a relation until the condition begins. Set operations take relations
// throughout.
bool StrictRelationOperandContext(std::u16string_view text, std::int64_t offset, const StrictNodePath& path) {
  if (PathHas(path, {"query_source", "schema_qualified_query_source_prefix"})) return true;
  const std::int64_t open = StrictLastUnclosed(text, offset, u'(', u')');
  if (open < 0) return false;
  const auto method = IdentifierBefore(text, open);
  if (IsOneOf(method, {u"innerJoin", u"leftJoin", u"rightJoin", u"fullJoin", u"crossJoin"}))
    return !ContainsIgnoreCase(text.substr(open, offset - open), u" on ");
  return IsOneOf(method, {u"union", u"unionAll", u"intersect", u"except"});
}

bool StrictTopLevelContext(std::u16string_view text, std::int64_t offset, const StrictNodePath& path) {
  if (PathHas(path, {"extension_body", "procedure_block", "query_expr", "scalar_expr"})) return false;
  return Trim(StrictLinePrefix(text, offset)).empty();
}

// Both neighbours must be non-identifier characters or the text's edge, so "method" inside
// "methods" is rejected.
bool IsWholeWordAt(std::u16string_view text, std::size_t at, std::size_t length) {
  if (at > 0 && IsIdentifierChar(text[at - 1])) return false;
  return at + length >= text.size() || !IsIdentifierChar(text[at + length]);
}

}  // namespace

std::string_view ToString(StrictCompletionContextKind kind) {
  // Indexed by the enum's numeric value, so the names must keep the enum's order. A value outside
  // the table prints "?"; a negative one becomes a huge index and ends there too.
  static constexpr std::array<std::string_view, 11> kNames = {
      "None",         "ResultAnnotation", "ImportSelection",  "ExtensionMemberBoundary",
      "RelationOperation", "RelationOperand", "ScalarExpression", "ScalarSuffix",
      "ScalarType",   "RelationType",     "TopLevel"};
  const auto index = static_cast<std::size_t>(kind);
  return index < kNames.size() ? kNames[index] : std::string_view("?");
}

std::string StrictCompletionContext::ToString() const {
  return "StrictCompletionContext { Kind = " + std::string(velkor::lsp::ToString(Kind)) +
         ", Qualifier = " + (Qualifier ? *Qualifier : std::string()) + " }";
}

// The snapshot is held by reference and must outlive this object. A snapshot without text or
// without a syntax model gives an empty string or an empty query list, so readers of those two
// need no null check.
LspCompletionDocument::LspCompletionDocument(const LspDocumentSnapshot& snapshot,
                                             const VelkorTreeSitterLspDocument* tree)
    : Snapshot(snapshot),
      Tree(tree),
      Text(snapshot.Text ? completion_text::Utf16(snapshot.Text->Text()) : std::u16string()),
      Queries(snapshot.Document ? AllQueries(*snapshot.Document) : std::vector<QueryExpressionPtr>()) {}

std::int64_t LspCompletionDocument::Clamp(std::int64_t offset) const {
  return std::clamp<std::int64_t>(offset, 0, static_cast<std::int64_t>(Text.size()));
}

// Walks from the root to the deepest node at the offset, choosing one child per level. The offset
// is clamped to the tree's own text length, and the path ends when no child contains it.
StrictNodePath StrictCompletionNodePath(const VelkorTreeSitterLspDocument* tree, std::int64_t offset) {
  StrictNodePath path;
  if (!tree) return path;
  offset = std::clamp<std::int64_t>(offset, 0, tree->CurrentSourceText()->Length());
  std::optional<VelkorTreeSitterNode> node = tree->RootNode();
  while (node) {
    const SourceSpan span = node->Span();
    if (span.Start.Offset > offset || offset > span.End.Offset) break;
    path.push_back(*node);
    std::optional<VelkorTreeSitterNode> best;
    std::int64_t bestLength = 0;
    bool bestNamed = false;
    for (const auto& child : node->Children()) {
      const SourceSpan childSpan = child.Span();
      if (childSpan.Start.Offset > offset || offset > childSpan.End.Offset) continue;
      const std::int64_t length = childSpan.End.Offset - childSpan.Start.Offset;
      const bool named = child.IsNamed();
      // Since both span ends are inclusive, two siblings can contain a boundary offset. The
      // shorter wins, then a named one, then the earlier: at offset 4 between a name at 0-4 and a
      // '.' at 4-5, the '.' is taken.
      if (!best || length < bestLength || (length == bestLength && named && !bestNamed)) {
        best = child;
        bestLength = length;
        bestNamed = named;
      }
    }
    node = std::move(best);
  }
  return path;
}

std::u16string_view StrictLinePrefix(std::u16string_view text, std::int64_t offset) {
  const auto end = static_cast<std::size_t>(std::clamp<std::int64_t>(offset, 0, text.size()));
  // The search starts at end - 1, so a newline right before the cursor gives an empty prefix.
  // Offset 0 is handled apart because end - 1 would wrap. In "ab\ncd" at offset 5 the feed is 2
  // and the prefix is "cd".
  const std::size_t feed = end == 0 ? std::u16string_view::npos : text.rfind(u'\n', end - 1);
  const std::size_t start = feed == std::u16string_view::npos ? 0 : feed + 1;
  return text.substr(start, end - start);
}

// Scans backwards and counts closers still waiting for their opener. In "f(a, g(b), " the ')'
// raises the depth to 1, g's '(' brings it back to 0, and the '(' at index 1 is returned.
std::int64_t StrictLastUnclosed(std::u16string_view text, std::int64_t offset, char16_t open, char16_t close) {
  const auto end = std::clamp<std::int64_t>(offset, 0, text.size());
  int depth = 0;
  for (std::int64_t i = end - 1; i >= 0; --i) {
    const char16_t c = text[static_cast<std::size_t>(i)];
    if (c == close) {
      ++depth;
    } else if (c == open) {
      if (depth > 0)
        --depth;
      else
        return i;
    }
  }
  return -1;
}

std::optional<std::int64_t> StrictDotOffset(std::u16string_view text, std::int64_t offset) {
  std::int64_t at = std::clamp<std::int64_t>(offset, 0, text.size());
  while (at > 0 && IsIdentifierChar(text[static_cast<std::size_t>(at - 1)])) --at;
  const std::int64_t dot = at - 1;
  if (dot >= 0 && text[static_cast<std::size_t>(dot)] == u'.') return dot;
  return std::nullopt;
}

// Steps back over the word being typed, requires a dot, then reads the identifier before it: "x
// o.am" gives "o" and "a.b.c" gives "b". After ")." there is no identifier and so no qualifier.
std::optional<std::u16string> CompletionQualifier(std::u16string_view textBefore) {
  std::size_t at = textBefore.size();
  while (at > 0 && IsIdentifierChar(textBefore[at - 1])) --at;
  if (at < 2 || textBefore[at - 1] != u'.') return std::nullopt;
  const std::size_t end = at - 1;
  std::size_t start = end;
  while (start > 0 && IsIdentifierChar(textBefore[start - 1])) --start;
  if (start == end) return std::nullopt;
  return std::u16string(textBefore.substr(start, end - start));
}

// Picks the shortest matching span, which for nested queries is the inner one; equal lengths keep
// the first in walk order.
QueryExpressionPtr StrictQuery(const LspCompletionDocument& document, std::int64_t offset) {
  QueryExpressionPtr best;
  std::int64_t bestLength = 0;
  for (const auto& query : document.Queries) {
    const SourceSpan& span = query->Span();
    if (span.Start.Offset > offset || offset > static_cast<std::int64_t>(span.End.Offset) + 2) continue;
    const std::int64_t length = span.End.Offset - span.Start.Offset;
    if (!best || length < bestLength) {
      best = query;
      bestLength = length;
    }
  }
  return best;
}

// Works on text alone. In "extension E { method m() => T = x }" the region starts at 27 and the
// '=' is at 30, so offsets 27 to 30 are accepted. Both outputs are -1 whenever the result is
// false.
bool TryFindExtensionResultAnnotationRegion(std::u16string_view text, std::int64_t offset, std::int64_t& start,
                                            std::int64_t& equals) {
  start = -1;
  equals = -1;
  const auto end = static_cast<std::size_t>(std::clamp<std::int64_t>(offset, 0, text.size()));
  if (end < 2) return false;
  const std::size_t arrow = text.substr(0, end).rfind(u"=>");
  if (arrow == std::u16string_view::npos) return false;
  const std::size_t regionStart = arrow + 2;
  std::size_t body = std::u16string_view::npos;
  // Finds the '=' that opens the body, skipping "==", "!=", "<=" and ">=". The scan runs to the
  // end of the text, so the annotation may span lines.
  for (std::size_t i = regionStart; i < text.size(); ++i) {
    if (text[i] != u'=') continue;
    if (i + 1 < text.size() && text[i + 1] == u'=') continue;
    const char16_t before = i > 0 ? text[i - 1] : u'\0';
    if (before == u'!' || before == u'<' || before == u'=' || before == u'>') continue;
    body = i;
    break;
  }
  // A body '=' before the cursor means the cursor is already in the body.
  if (body == std::u16string_view::npos || body < end) return false;
  const std::size_t method = FindLastIgnoreCase(text, u"method", arrow);
  if (method == std::u16string_view::npos || !IsWholeWordAt(text, method, 6)) return false;
  const std::size_t brace = text.substr(0, arrow + 1).rfind(u'}');
  // The end of method + 9 leaves room for the nine letters of "extension", so an occurrence may
  // start no later than the word "method".
  const std::size_t extension = FindLastIgnoreCase(text, u"extension", method + 9);
  if (extension == std::u16string_view::npos) return false;
  // A '}' between "extension" and the arrow is taken as the end of that extension, so the method
  // would not belong to it.
  if (brace != std::u16string_view::npos && extension < brace) return false;
  start = static_cast<std::int64_t>(regionStart);
  equals = static_cast<std::int64_t>(body);
  return true;
}

// The order of the tests carries meaning, as several can hold at one offset. Moving one changes
// which provider answers.
StrictCompletionContext ClassifyStrictCompletionContext(const LspCompletionDocument& document, std::int64_t offset) {
  const std::u16string_view text = document.Text;
  offset = document.Clamp(offset);
  const StrictNodePath path = StrictCompletionNodePath(document.Tree, offset);
  // Strings and line comments come first because the text scans below don't recognise them and
  // could match on their contents.
  if (PathHas(path, {"string", "line_comment"})) return {Kind::None, std::nullopt};
  std::int64_t regionStart = 0;
  std::int64_t regionEquals = 0;
  if (TryFindExtensionResultAnnotationRegion(text, offset, regionStart, regionEquals))
    return {Kind::ResultAnnotation, std::nullopt};
  if (StrictImportSelectionContext(document, offset, path)) return {Kind::ImportSelection, std::nullopt};
  if (StrictExtensionMemberBoundary(document, offset, path)) return {Kind::ExtensionMemberBoundary, std::nullopt};

  const std::u16string_view prefix = StrictLinePrefix(text, offset);
  const std::u16string_view trimmed = Trim(prefix);
  // Accepts only a partial word starting in column 0 with no blank after it. If a declaration
  // keyword begins with it, ignoring case, the cursor is top level even when the tree has attached
  // the word to a neighbouring statement.
  if (!trimmed.empty() && prefix.size() == trimmed.size() && !PathHas(path, {"extension_body", "procedure_block"})) {
    const std::string word = Utf8(trimmed);
    for (const std::string& keyword : LspLanguageTables::DeclarationKeywords())
      if (text::StartsWithIgnoreCase(keyword, word)) return {Kind::TopLevel, std::nullopt};
  }

  const auto qualifier = CompletionQualifier(text.substr(0, static_cast<std::size_t>(offset)));
  // This block returns in every case, so the tests after it only see a word without a dot in
  // front.
  if (const auto dot = StrictDotOffset(text, offset)) {
    if (StrictScalarNodePath(path) || StrictScalarDotContext(text, *dot)) {
      // With "o." the name before the dot narrows the columns; with "sum(x)." there is no name,
      // and the suffix kind is returned instead.
      if (qualifier) return {Kind::ScalarExpression, Utf8(*qualifier)};
      return {Kind::ScalarSuffix, std::nullopt};
    }
    return {Kind::RelationOperation, std::nullopt};
  }
  if (StrictScalarTypeContext(text, offset, path)) return {Kind::ScalarType, std::nullopt};
  if (StrictRelationTypeContext(text, offset, path)) return {Kind::RelationType, std::nullopt};
  if (StrictRelationOperandContext(text, offset, path)) return {Kind::RelationOperand, std::nullopt};
  // The second half covers a call argument the tree has no expression node for: an open '(' at a
  // query is enough. It comes after the relation operand test, which would otherwise lose join and
  // union arguments to it.
  if (StrictScalarNodePath(path) ||
      (StrictQuery(document, offset) && StrictLastUnclosed(text, offset, u'(', u')') != -1))
    return {Kind::ScalarExpression, std::nullopt};
  if (StrictTopLevelContext(text, offset, path)) return {Kind::TopLevel, std::nullopt};
  return {Kind::None, std::nullopt};
}

}  // namespace velkor::lsp
