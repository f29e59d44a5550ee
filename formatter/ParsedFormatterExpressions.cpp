// Layout primitives, scalar expressions, projections, orderings and table
// types of the ParsedFormatter.
#include <unicode/uchar.h>

#include <algorithm>

#include "formatter/ParsedFormatter.h"
#include "formatter/RawTokenFormatter.h"
#include "formatter/VelkorSourceFormatter.h"
#include "syntax/SourceText.h"
#include "syntax/SyntaxNodes.h"
#include "syntax/TableTypeExpressionRenderer.h"
#include "syntax/Text.h"

namespace velkor::formatting {

// For ASCII the byte count is already the answer, so decoding is skipped. Other text differs: "é"
// has two bytes but counts 1, and a character outside the basic plane has four bytes and counts 2.
std::int64_t TextLength(std::string_view text) {
  return static_cast<std::int64_t>(text::IsAscii(text) ? text.size() : text::Utf16Length(text));
}

// The words match in any case, the symbols exactly. The block layout breaks a chain only at these
// operators; one such as "+" stays on its line.
bool IsBooleanOperator(std::string_view op) {
  return text::EqualsIgnoreCase(op, "and") || text::EqualsIgnoreCase(op, "or") || op == "&&" || op == "||";
}

// Turns each run of white space into one blank and drops it at both ends: "  a \n b " becomes "a
// b". A blank is only remembered when seen and written before the next visible character, so a
// trailing run leaves nothing behind.
std::string NormalizeWhitespace(std::string_view text) {
  std::string out;
  std::size_t pos = 0;
  bool pendingBlank = false;
  while (pos < text.size()) {
    std::size_t next = pos;
    const char32_t c = text::DecodeUtf8(text, next);
    // Moves on by at least one byte whatever the decoder does with malformed input; otherwise the
    // loop could stand still.
    next = std::max(next, pos + 1);
    if (text::IsWhiteSpace(c)) {
      pendingBlank = !out.empty();
    } else {
      if (pendingBlank) out += ' ';
      pendingBlank = false;
      out.append(text.substr(pos, next - pos));
    }
    pos = next;
  }
  return out;
}

std::string Join(const std::vector<std::string>& pieces, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out += separator;
    out += pieces[i];
  }
  return out;
}

// Finds the first place where the name, in this exact case, is directly followed by "(" and
// returns the call up to its matching ")", with white space normalized. For partitionBy in
// "partitionBy(f(a), b) orderBy(c)" the depth goes 1, 2, 1, and the ")" met at depth 1 ends the
// result "partitionBy(f(a), b)". A call that is not closed gives nullopt.
std::optional<std::string> ExtractNamedCall(std::string_view text, std::string_view name) {
  const std::size_t at = text.find(std::string(name) + "(");
  if (at == std::string_view::npos) return std::nullopt;
  int depth = 0;
  // Starts on the opening parenthesis itself, so the depth is 1 after the first step.
  for (std::size_t i = at + name.size(); i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\'' || c == '"') {
      // A parenthesis inside a literal, as in f(')'), must not change the depth.
      i = VelkorSourceFormatter::SkipQuotedLiteral(text, i, c);
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (depth == 1) return NormalizeWhitespace(text.substr(at, i + 1 - at));
      --depth;
    }
  }
  return std::nullopt;
}

// The counter lives in the formatter and is mutable, so const render methods can count. For the
// same reason one formatter must not render on two threads at once. A depth equal to the limit is
// still allowed.
ParsedFormatter::DepthScope::DepthScope(const ParsedFormatter& owner) : owner_(owner) {
  if (++owner_.depth_ > VelkorSourceFormatter::kMaxNestingDepth) {
    // The destructor does not run for an object whose constructor throws, so the count is taken
    // back here; without this the formatter would stay one level too deep.
    --owner_.depth_;
    throw NestingTooDeep{};
  }
}

// A negative indent becomes 0 and the line length is at least 1, which the width arithmetic relies
// on. Only the two derived fields are clamped: options_ keeps the values as passed, and those are
// what RawLayout hands on.
ParsedFormatter::ParsedFormatter(std::shared_ptr<const SourceText> source, ImmutableList<VelkorDiagnostic> diagnostics,
                                 VelkorFormatOptions options, int depth)
    : source_(std::move(source)),
      diagnostics_(std::move(diagnostics)),
      options_(options),
      indentUnit_(std::max(0, options.IndentSize)),
      maxLineLength_(std::max(1, options.MaxLineLength)),
      depth_(depth) {}

// Levels of 0 and below give no indentation. With a unit of 4, level 2 gives 8 blanks.
std::string ParsedFormatter::Indent(int level) const {
  if (level <= 0) return std::string();
  return std::string(static_cast<std::size_t>(level) * static_cast<std::size_t>(indentUnit_), ' ');
}

// With a maximum of 100 and a unit of 4, level 2 leaves 92. The floor of 1 keeps the width
// positive when the indentation alone fills the line, so deep levels break wherever they can.
std::int64_t ParsedFormatter::AvailableWidth(int level) const {
  const std::int64_t indent = level <= 0 ? 0 : static_cast<std::int64_t>(level) * indentUnit_;
  return std::max<std::int64_t>(1, maxLineLength_ - indent);
}

// Has no floor, unlike AvailableWidth. With a maximum of 10 and a unit of 4, level 3 already uses
// 12 columns: AvailableWidth says 1, but even a single character does not fit.
bool ParsedFormatter::Fits(int level, std::string_view text) const {
  const std::int64_t indent = level <= 0 ? 0 : static_cast<std::int64_t>(level) * indentUnit_;
  return indent + TextLength(text) <= maxLineLength_;
}

// Returns the written text of a node. Offsets count UTF-16 units and not bytes, so they must go
// through Slice and cannot index the text directly.
std::string ParsedFormatter::SourceFor(const VelkorNode& node) const {
  const SourceSpan& span = node.Span();
  // Lines count from 1, so a smaller number means the node has no place in the source.
  if (span.Start.Line < 1) return std::string();
  const std::int64_t start = std::clamp<std::int64_t>(span.Start.Offset, 0, source_->Length());
  // Using start as the lower bound keeps the length from going negative when a span ends before it
  // begins.
  const std::int64_t end = std::clamp<std::int64_t>(span.End.Offset, start, source_->Length());
  return std::string(source_->Slice(start, end - start));
}

std::string ParsedFormatter::RawLayout(std::string_view text) const { return RawTokenFormatter::Render(text, options_); }

// ---------------------------------------------------------------------------
// Inline expressions
// ---------------------------------------------------------------------------

std::string ParsedFormatter::RenderExpression(const VelkorExpression* expression) const {
  // A missing child prints as nothing, so callers hand over optional children without checking
  // them first.
  if (expression == nullptr) return std::string();
  // Lives until the return, so the recursive calls in the cases below are counted on top of this
  // level.
  DepthScope scope(*this);
  switch (expression->NodeKind()) {
    case SyntaxKind::IdentifierExpression:
      return expression->As<IdentifierExpression>()->Name();
    case SyntaxKind::QualifiedIdentifierExpression:
      return Join(expression->As<QualifiedIdentifierExpression>()->Parts().ToVector(), ".");
    case SyntaxKind::LiteralExpression:
      return expression->As<LiteralExpression>()->Text();
    case SyntaxKind::StarExpression:
      return "*";
    case SyntaxKind::MissingExpression:
      return std::string();
    case SyntaxKind::BinaryExpression: {
      // A long chain "a + b + c ..." nests to the left: walk that spine
      // without recursion, so only real nesting counts against the limit.
      std::vector<const BinaryExpression*> spine;
      const VelkorExpression* left = expression;
      while (left != nullptr && left->Is<BinaryExpression>()) {
        spine.push_back(left->As<BinaryExpression>());
        left = spine.back()->Left().get();
      }
      // For a + b + c the spine holds the outer node, then the inner one, and left is now a.
      // Walking the spine backwards then adds " + b" and " + c" in written order.
      std::string text = RenderExpression(left);
      for (auto it = spine.rbegin(); it != spine.rend(); ++it)
        text += " " + (*it)->Operator() + " " + RenderExpression((*it)->Right().get());
      return text;
    }
    case SyntaxKind::UnaryExpression: {
      const auto* unary = expression->As<UnaryExpression>();
      const std::string& op = unary->Operator();
      // A word operator ("not") needs a blank before its operand.
      const bool word = !op.empty() && u_isalpha(static_cast<UChar32>(text::CodePointBefore(op, op.size()))) != 0;
      // The last character of the operator decides: "not" gives "not x", while "-" gives "-x".
      return op + (word ? " " : "") + RenderExpression(unary->Operand().get());
    }
    case SyntaxKind::ParenthesizedExpression:
      // Parentheses are nodes of their own. The binary case adds none, so dropping them here would
      // change how the printed expression groups.
      return "(" + RenderExpression(expression->As<ParenthesizedExpression>()->Inner().get()) + ")";
    case SyntaxKind::NamedArgumentExpression: {
      const auto* named = expression->As<NamedArgumentExpression>();
      return named->Name() + " = " + RenderExpression(named->Value().get());
    }
    case SyntaxKind::ArrayLiteralExpression: {
      std::vector<std::string> items;
      for (const auto& element : expression->As<ArrayLiteralExpression>()->Elements())
        items.push_back(RenderExpression(element.get()));
      return "[" + Join(items, ", ") + "]";
    }
    case SyntaxKind::TupleLiteralExpression: {
      std::vector<std::string> items;
      for (const auto& element : expression->As<TupleLiteralExpression>()->Elements())
        items.push_back(RenderExpression(element.get()));
      return "(" + Join(items, ", ") + ")";
    }
    case SyntaxKind::LambdaExpression: {
      const auto* lambda = expression->As<LambdaExpression>();
      const std::vector<std::string> parameters = lambda->Parameters().ToVector();
      // A single parameter stands bare, as in x -> ...; none or several are enclosed, as in () ->
      // ... and (x, y) -> ....
      const std::string head = parameters.size() == 1 ? parameters.front() : "(" + Join(parameters, ", ") + ")";
      return head + " -> " + RenderExpression(lambda->Body().get());
    }
    case SyntaxKind::FunctionCallExpression:
      return RenderFunctionCallInline(*expression->As<FunctionCallExpression>());
    case SyntaxKind::FilteredAggregateExpression: {
      const auto* filtered = expression->As<FilteredAggregateExpression>();
      return RenderExpression(filtered->Aggregate().get()) + ".filter(" +
             RenderExpression(filtered->Predicate().get()) + ")";
    }
    case SyntaxKind::CaseExpression:
      return RenderCaseExpression(*expression->As<CaseExpression>());
    case SyntaxKind::RelativeJsonPathExpression:
      return expression->As<RelativeJsonPathExpression>()->Path();
    case SyntaxKind::JsonAccessorExpression: {
      const auto* accessor = expression->As<JsonAccessorExpression>();
      std::string text = RenderExpression(accessor->Receiver().get()) + "." + accessor->Accessor();
      // Without a fallback the accessor is printed without parentheses.
      if (accessor->Fallback()) text += "(" + RenderExpression(accessor->Fallback().get()) + ")";
      return text;
    }
    case SyntaxKind::WindowExpression:
      return RenderWindow(*expression->As<WindowExpression>());
    // A kind that has no case above is printed from its own span, so its written tokens survive.
    default:
      // The JSON table descriptor among them: its written form is the only
      // one that reads back.
      return std::string(text::Trim(RawLayout(SourceFor(*expression))));
  }
}

// The written form of the grammar: "case when c then v ... else e end".
std::string ParsedFormatter::RenderCaseExpression(const CaseExpression& expression) const {
  std::vector<std::string> parts;
  for (const auto& clause : expression.WhenClauses())
    parts.push_back("when " + RenderExpression(clause->Condition().get()) + " then " +
                    RenderExpression(clause->Value().get()));
  if (expression.ElseExpression()) parts.push_back("else " + RenderExpression(expression.ElseExpression().get()));
  return "case " + Join(parts, " ") + " end";
}

std::string ParsedFormatter::RenderOrdering(const Ordering& ordering) const {
  const std::string text = RenderExpression(ordering.Expression().get());
  // Only a name takes a written direction; an ascending ordering of any
  // other expression is the expression alone.
  const bool named = ordering.Expression() && (ordering.Expression()->Is<IdentifierExpression>() ||
                                               ordering.Expression()->Is<QualifiedIdentifierExpression>());
  // A descending order gets its suffix on every expression: count(x) prints as count(x).desc or
  // plain count(x), while a prints as a.desc or a.asc.
  if (!named && !ordering.Descending()) return text;
  return text + (ordering.Descending() ? ".desc" : ".asc");
}

// Gives the one-line form whatever its length, as in sum(x).over { partitionBy(a) orderBy(b.desc)
// }. The partition comes first, and an empty list drops its clause.
std::string ParsedFormatter::RenderWindow(const WindowExpression& expression) const {
  std::vector<std::string> parts;
  if (!expression.PartitionBy().empty()) {
    std::vector<std::string> items;
    for (const auto& item : expression.PartitionBy()) items.push_back(RenderExpression(item.get()));
    parts.push_back("partitionBy(" + Join(items, ", ") + ")");
  }
  if (!expression.OrderBy().empty()) {
    std::vector<std::string> items;
    for (const auto& item : expression.OrderBy()) items.push_back(RenderOrdering(*item));
    parts.push_back("orderBy(" + Join(items, ", ") + ")");
  }
  return RenderExpression(expression.Function().get()) + ".over { " + Join(parts, " ") + " }";
}

// Prints the arguments from the tree if at least one of them shows any text. Otherwise the parser
// may have left arguments out, so the call is looked up in the source and laid out from its
// tokens.
std::string ParsedFormatter::RenderFunctionCallInline(const FunctionCallExpression& call) const {
  std::vector<std::string> arguments;
  bool anyShown = false;
  for (const auto& argument : call.Arguments()) {
    arguments.push_back(RenderExpression(argument.get()));
    if (!text::IsNullOrWhiteSpace(arguments.back())) anyShown = true;
  }
  if (!call.Arguments().empty() && anyShown) return call.Name() + "(" + Join(arguments, ", ") + ")";
  std::optional<std::string> found = SourceFunctionCallText(call.Name(), call.Span().Start.Offset);
  const std::string text = found ? *found : text::Trimmed(SourceFor(call));
  // Nothing can be recovered from text without a parenthesis or from a plain empty call, so both
  // are printed from the tree.
  if (text.find('(') == std::string::npos || text == call.Name() + "()")
    return call.Name() + "(" + Join(arguments, ", ") + ")";
  return text::Trimmed(RawLayout(text));
}

// Returns the call as written, from its name to the matching ")". Spacing is left alone, unlike in
// ExtractNamedCall, because the callers pass the result through RawLayout.
std::optional<std::string> ParsedFormatter::SourceFunctionCallText(std::string_view name, std::int64_t startOffset) const {
  const std::int64_t clamped = std::clamp<std::int64_t>(startOffset, 0, source_->Length());
  // Covers an empty source as well, where the clamped offset and the length are both 0.
  if (clamped >= source_->Length()) return std::nullopt;
  const std::string& text = source_->Text();
  std::size_t start = 0;
  // The node offset is in UTF-16 units and the search works on bytes, hence the conversion. The
  // search from the start of the text runs only when nothing matches from the node onward.
  if (!TryFindFunctionStart(name, source_->Utf16ToByte(clamped), start) && !TryFindFunctionStart(name, 0, start))
    return std::nullopt;
  // Blanks between name and parenthesis were accepted by the search, so they are skipped here too
  // and the scan below begins on the "(".
  std::size_t i = start + name.size();
  while (i < text.size() && text::IsWhiteSpace(static_cast<unsigned char>(text[i]))) ++i;
  int depth = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\'' || c == '"') {
      i = VelkorSourceFormatter::SkipQuotedLiteral(text, i, c);
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (depth == 1) return text.substr(start, i + 1 - start);
      --depth;
    }
  }
  return std::nullopt;
}

// Looks for the name in any case, followed by optional blanks and "(". The character before it
// must not belong to a word, so count is not found inside discount(x). When nothing matches, start
// holds the largest value and must not be used as an index.
bool ParsedFormatter::TryFindFunctionStart(std::string_view name, std::size_t from, std::size_t& start) const {
  const std::string& text = source_->Text();
  start = static_cast<std::size_t>(-1);
  // An empty name would match at every position, and the skip at the end of the loop would then
  // wrap around and undo the step forward.
  if (name.empty()) return false;
  for (std::size_t at = from; at + name.size() <= text.size(); ++at) {
    if (!text::EqualsIgnoreCase(std::string_view(text).substr(at, name.size()), name)) continue;
    const bool boundary = at == 0 || !text::IsWordCharacter(text::CodePointBefore(text, at));
    std::size_t after = at + name.size();
    while (after < text.size() && text::IsWhiteSpace(static_cast<unsigned char>(text[after]))) ++after;
    if (boundary && after < text.size() && text[after] == '(') {
      start = at;
      return true;
    }
    // Together with the increment of the loop this continues right after the rejected match: a
    // name of 5 bytes found at 10 resumes at 15.
    at += name.size() - 1;
  }
  return false;
}

// Applies the source lookup of RenderFunctionCallInline to the block layout. It answers only for a
// call whose arguments all print blank and whose source holds more than an empty call; nullopt
// tells RenderExpressionBlock to go on with its other forms.
std::optional<std::string> ParsedFormatter::TryRenderRecoveredFunctionCall(const VelkorExpression& expression) const {
  const auto* call = expression.As<FunctionCallExpression>();
  if (call == nullptr) return std::nullopt;
  for (const auto& argument : call->Arguments())
    if (!text::IsNullOrWhiteSpace(RenderExpression(argument.get()))) return std::nullopt;
  const std::optional<std::string> found = SourceFunctionCallText(call->Name(), call->Span().Start.Offset);
  if (!found || *found == call->Name() + "()") return std::nullopt;
  return text::Trimmed(RawLayout(*found));
}

// ---------------------------------------------------------------------------
// Expression blocks
// ---------------------------------------------------------------------------

Block ParsedFormatter::RenderExpressionBlock(const VelkorExpression* expression, std::int64_t width) const {
  // Even a null expression yields one empty line, because callers such as RenderProjectionBlock
  // append to the last line of the block.
  if (expression == nullptr) return Block::Single(std::string());
  DepthScope scope(*this);
  // Windows and, below, cases take their block form even when they would fit on one line. The
  // width test applies to what remains after them.
  if (const auto* window = expression->As<WindowExpression>()) return RenderWindowBlock(*window);
  if (std::optional<std::string> recovered = TryRenderRecoveredFunctionCall(*expression))
    return Block::Single(std::move(*recovered));
  if (const auto* caseExpression = expression->As<CaseExpression>())
    return RenderCaseExpressionBlock(*caseExpression, width);
  std::string inlineText = RenderExpression(expression);
  // A text exactly as long as the width still fits.
  if (TextLength(inlineText) <= width) return Block::Single(std::move(inlineText));
  // A call without arguments has nothing to break at.
  if (const auto* call = expression->As<FunctionCallExpression>(); call && !call->Arguments().empty())
    return RenderFunctionCallBlock(*call, width);
  if (const auto* binary = expression->As<BinaryExpression>(); binary && IsBooleanOperator(binary->Operator()))
    return RenderBooleanBlock(*expression);
  if (const auto* parenthesized = expression->As<ParenthesizedExpression>()) {
    // The two columns are those of the parentheses, which share the line if the inner block has
    // only one.
    const Block inner = RenderExpressionBlock(parenthesized->Inner().get(), std::max<std::int64_t>(1, width - 2));
    if (inner.SingleLine()) return Block::Single("(" + inner.SingleLineText() + ")");
    Block block{{"("}};
    // An inner block of several lines moves one level in, between parentheses on lines of their
    // own.
    for (const std::string& line : inner.Items) block.Items.push_back(Indent(1) + line);
    block.Items.push_back(")");
    return block;
  }
  // What is left has no place to break, for example a long sum or a name, so the line may exceed
  // the width.
  return Block::Single(std::move(inlineText));
}

Block ParsedFormatter::RenderBooleanBlock(const VelkorExpression& expression) const {
  Block block;
  AppendBoolean(expression, block.Items);
  return block;
}

// Writes each operand after the first behind its operator: "a and b or c" gives the lines "a",
// "and b", "or c". A parenthesized right operand is opened up even when it is short: "a and (b or
// c)" gives "a", "and (", an indented "b or c", and ")".
void ParsedFormatter::AppendBoolean(const VelkorExpression& expression, Lines& lines) const {
  DepthScope scope(*this);
  // The left-nested chain of boolean operators, walked without recursion:
  // one line per operand.
  std::vector<const BinaryExpression*> spine;
  const VelkorExpression* left = &expression;
  while (left != nullptr) {
    const auto* binary = left->As<BinaryExpression>();
    // The chain ends at the first left operand that is not boolean, so a = 1 in "a = 1 and b"
    // stays whole on the first line.
    if (binary == nullptr || !IsBooleanOperator(binary->Operator())) break;
    spine.push_back(binary);
    left = binary->Left().get();
  }
  if (left != nullptr) lines.push_back(RenderExpression(left));
  for (auto it = spine.rbegin(); it != spine.rend(); ++it) {
    const BinaryExpression* binary = *it;
    // The right operand may be null; it then takes the plain path, where RenderExpression prints
    // nothing for it.
    const auto* parenthesized = binary->Right() ? binary->Right()->As<ParenthesizedExpression>() : nullptr;
    if (parenthesized == nullptr) {
      lines.push_back(binary->Operator() + " " + RenderExpression(binary->Right().get()));
      continue;
    }
    lines.push_back(binary->Operator() + " (");
    // No width is passed into this method, so the inner block is measured as if it stood two
    // levels deep.
    for (const std::string& line : RenderExpressionBlock(parenthesized->Inner().get(), AvailableWidth(2)).Items)
      lines.push_back(Indent(1) + line);
    lines.push_back(")");
  }
}

// The block form the grammar reads: "case", the when/then lines, "else",
// "end".
Block ParsedFormatter::RenderCaseExpressionBlock(const CaseExpression& expression, std::int64_t width) const {
  Block block{{"case"}};
  // With a width of 80 and a unit of 4, a condition gets 76 columns and a value 71. The further 5
  // match the length of "then " and "else ".
  const std::int64_t conditionWidth = std::max<std::int64_t>(1, width - indentUnit_);
  const std::int64_t valueWidth = std::max<std::int64_t>(1, width - indentUnit_ - 5);
  // A part of one line stays beside its keyword. A longer one starts on the line below, at
  // Indent(2), so its lines keep their alignment with each other. The keyword is set in by two
  // blanks whatever the indent unit is.
  const auto append = [&](std::string_view keyword, const Block& part) {
    if (part.SingleLine()) {
      block.Items.push_back("  " + std::string(keyword) + " " + part.SingleLineText());
      return;
    }
    block.Items.push_back("  " + std::string(keyword));
    for (const std::string& line : part.Items) block.Items.push_back(Indent(2) + line);
  };
  for (const auto& clause : expression.WhenClauses()) {
    // A boolean condition is split by operand without a width test: "a and b" puts "when" on its
    // own line, with "a" and "and b" under it.
    const auto* binary = clause->Condition() ? clause->Condition()->As<BinaryExpression>() : nullptr;
    const Block condition = binary && IsBooleanOperator(binary->Operator())
                                ? RenderBooleanBlock(*clause->Condition())
                                : RenderExpressionBlock(clause->Condition().get(), conditionWidth);
    append("when", condition);
    append("then", RenderExpressionBlock(clause->Value().get(), valueWidth));
  }
  if (expression.ElseExpression()) append("else", RenderExpressionBlock(expression.ElseExpression().get(), valueWidth));
  block.Items.push_back("end");
  return block;
}

Block ParsedFormatter::RenderWindowBlock(const WindowExpression& expression) const {
  // The written text is tried first; the tree is used only if no clause can be read from it.
  if (std::optional<Block> raw = TryRenderRawWindowBlock(text::Trimmed(SourceFor(expression)))) return *raw;
  Block block{{RenderExpression(expression.Function().get()) + ".over {"}};
  if (!expression.PartitionBy().empty()) {
    std::vector<std::string> items;
    for (const auto& item : expression.PartitionBy()) items.push_back(RenderExpression(item.get()));
    block.Items.push_back(Indent(1) + "partitionBy(" + Join(items, ", ") + ")");
  }
  if (!expression.OrderBy().empty()) {
    std::vector<std::string> items;
    for (const auto& item : expression.OrderBy()) items.push_back(RenderOrdering(*item));
    block.Items.push_back(Indent(1) + "orderBy(" + Join(items, ", ") + ")");
  }
  block.Items.push_back("}");
  return block;
}

// Rebuilds the window from its text, with the clauses in a fixed order: "sum(x).over { orderBy(b)
// partitionBy(a) }" gives "sum(x).over {", "partitionBy(a)", "orderBy(b)" and "}" as four lines,
// the clauses indented.
std::optional<Block> ParsedFormatter::TryRenderRawWindowBlock(std::string_view text) const {
  const std::size_t over = text.find(".over");
  const std::size_t open = text.find('{', over == std::string_view::npos ? 0 : over);
  // Taking the last brace keeps braces nested in the body inside it.
  const std::size_t close = text.rfind('}');
  // An ".over" at position 0 has no function in front of it, and an opening brace at or after the
  // closing one encloses nothing. The check must come before the substr calls, whose lengths would
  // otherwise wrap.
  if (over == std::string_view::npos || over == 0 || open == std::string_view::npos ||
      close == std::string_view::npos || open >= close)
    return std::nullopt;
  const std::string head = text::Trimmed(RawLayout(text.substr(0, over)));
  const std::string_view body = text.substr(open + 1, close - open - 1);
  Block block{{head + ".over {"}};
  for (std::string_view name : {"partitionBy", "orderBy"})
    if (std::optional<std::string> call = ExtractNamedCall(body, name)) block.Items.push_back(Indent(1) + *call);
  // Only the head was written, so no clause was found and the caller should build the block from
  // the tree.
  if (block.Items.size() == 1) return std::nullopt;
  block.Items.push_back("}");
  return block;
}

// Puts each argument on lines of its own: a call f with a and b becomes "f(", "a,", "b" and ")",
// the arguments indented by one level.
Block ParsedFormatter::RenderFunctionCallBlock(const FunctionCallExpression& call, std::int64_t width) const {
  // Arguments stand one level deeper and so have that much less room, but at least 1.
  const std::int64_t inner = std::max<std::int64_t>(1, width - indentUnit_);
  Block block{{call.Name() + "("}};
  const auto& arguments = call.Arguments();
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const Block argument = RenderExpressionBlock(arguments[i].get(), inner);
    for (std::size_t j = 0; j < argument.Items.size(); ++j) {
      std::string line = Indent(1) + argument.Items[j];
      // The comma belongs on the last line of an argument that spans several, and the final
      // argument gets none.
      if (j + 1 == argument.Items.size() && i + 1 < arguments.size()) line += ",";
      block.Items.push_back(std::move(line));
    }
  }
  block.Items.push_back(")");
  return block;
}

// ---------------------------------------------------------------------------
// Projections, orderings, assignments, table types
// ---------------------------------------------------------------------------

Block ParsedFormatter::RenderProjectionBlock(const Projection& projection) const {
  const auto* call = projection.Expression() ? projection.Expression()->As<FunctionCallExpression>() : nullptr;
  if (call != nullptr && call->Arguments().empty()) {
    // For a call without arguments in the tree, the text of the whole projection is used. That
    // text already includes a written alias, which is why this path returns before one is
    // appended.
    const std::string written = text::Trimmed(SourceFor(projection));
    if (written.find('(') != std::string::npos) return Block::Single(text::Trimmed(RawLayout(written)));
  }
  // Projections are measured two levels deep, and the width does not include the alias.
  Block block = RenderExpressionBlock(projection.Expression().get(), AvailableWidth(2));
  // The alias follows the last line, so a case that ends in "end" becomes "end -> kind". This
  // needs a block with at least one line, which RenderExpressionBlock provides.
  if (projection.Alias()) block.Items.back() += " -> " + *projection.Alias();
  return block;
}

std::string ParsedFormatter::RenderProjection(const Projection& projection) const {
  std::string text = RenderExpression(projection.Expression().get());
  if (projection.Alias()) text += " -> " + *projection.Alias();
  return text;
}

// The value comes first and the target after the arrow, as with a projection alias: x + 1 ->
// total.
std::string ParsedFormatter::RenderAssignment(const Assignment& assignment) const {
  return RenderExpression(assignment.Value().get()) + " -> " + assignment.TargetName();
}

std::string ParsedFormatter::RenderColumns(const NodeList<ColumnDeclaration>& columns) const {
  std::vector<std::string> items;
  for (const auto& column : columns) items.push_back(column->Name() + ": " + column->TypeName());
  return Join(items, ", ");
}

// Both sides of a composite recurse, so a long chain of table types counts against the nesting
// limit, unlike the binary chain in RenderExpression.
std::string ParsedFormatter::RenderTableType(const TableTypeExpression* type) const {
  if (type == nullptr) return std::string();
  DepthScope scope(*this);
  if (const auto* named = type->As<NamedTableTypeExpression>()) return named->Name();
  if (const auto* inlineType = type->As<InlineTableTypeExpression>()) return "[" + RenderColumns(inlineType->Columns()) + "]";
  if (const auto* composite = type->As<CompositeTableTypeExpression>())
    return RenderTableType(composite->Left().get()) + " " + composite->Operator() + " " +
           RenderTableType(composite->Right().get());
  // Any other kind keeps its written text, trimmed but not passed through RawLayout.
  return text::Trimmed(SourceFor(*type));
}

}  // namespace velkor::formatting
