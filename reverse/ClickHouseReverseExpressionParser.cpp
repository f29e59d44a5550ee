/*
 * Turns the text of one ClickHouse expression into a reverse IR tree. ParseExpression strips
 * comments, tries the window form, and otherwise hands the text to Tokenize and a
 * recursive-descent parser that climbs operator precedence. The window form is matched on the raw
 * text, and its function and keys then go through the same token parser piece by piece. A syntax
 * error travels as an internal exception that is turned into an unsupported expression, so callers
 * look at a node's state instead of catching. That state is worked out bottom-up: a parent is no
 * more faithful than its worst child.
 */
#include "reverse/ClickHouseReverseExpressionParser.h"

#include <algorithm>
#include <map>
#include <optional>

#include "clickhouse/sql/ClickHouseReverseNativeClauseParser.h"
#include "syntax/Text.h"

namespace velkor {

namespace {

using TokenKind = ClickHouseReverseExpressionParser::TokenKind;
using Token = ClickHouseReverseExpressionParser::Token;

// The first code marks the expression that could not be read; the other two mark a node above it
// whose state only follows from a child.
constexpr char kUnsupportedExpression[] = "VELKOR_REVERSE_IR_UNSUPPORTED_EXPRESSION";
constexpr char kUnsupportedChild[] = "VELKOR_REVERSE_IR_UNSUPPORTED_CHILD";
constexpr char kLossyChild[] = "VELKOR_REVERSE_IR_LOSSY_CHILD";

// Precedence of the binary operators; higher binds tighter.
int PrecedenceOf(std::string_view text) {
  // Operators of equal number group from the left. The lookup ignores case and covers words as
  // well as symbols, so "or" is found like "OR". A token missing here, such as "::" or BETWEEN,
  // ends the operand before it and is left for the caller to accept or refuse.
  static const std::map<std::string, int, text::IgnoreCaseLess> table{
      {"OR", 1}, {"AND", 2}, {"=", 3},   {"!=", 3},  {"<>", 3}, {"<", 3},   {"<=", 3}, {">", 3},  {">=", 3},
      {"IS", 3}, {"LIKE", 3}, {"IN", 3}, {"->", 4},  {"->>", 4}, {"#>", 4}, {"#>>", 4}, {"||", 5}, {"+", 6},
      {"-", 6},  {"*", 7},   {"/", 7},  {"%", 7}};
  const auto found = table.find(text);
  return found == table.end() ? -1 : found->second;
}

// The level whose operators a NOT takes as its operand: SQL's NOT binds
// looser than a comparison, so "NOT a = b" is "NOT (a = b)".
constexpr int kComparisonPrecedence = 3;

// Only the ASCII digits are kept from starting a name; other word characters, accented letters
// included, may start one.
bool IsLetter(char32_t c) { return c == U'_' || (text::IsWordCharacter(c) && !(c >= U'0' && c <= U'9')); }
bool IsDigit(char32_t c) { return c >= U'0' && c <= U'9'; }

// A quoted run as ClickHouse reads it (backslash escapes, doubled quotes).
std::size_t SkipQuotedRun(std::string_view text, std::size_t index) {
  // text[index] must be the opening quote, because it is also passed on as the quote to look for.
  // The callers test the character before they call.
  return ClickHouseReverseNativeClauseParser::SkipQuoted(text, index, text[index]);
}

// The comma-separated pieces of a window's PARTITION BY or ORDER BY list.
std::vector<std::string> SplitPieces(std::string_view text) {
  return ClickHouseReverseNativeClauseParser::SplitTopLevel(text, ',', false);
}

// Thrown from any depth of ExpressionParser and caught in its Parse, where Kind becomes the kind
// of the unsupported expression.
struct ParseFailure {
  std::string Kind;
};

// Reads one token list once: neither the position nor the depth is reset, so each text needs a new
// object. The token list must end with End, which Current relies on.
class ExpressionParser {
 public:
  ExpressionParser(std::vector<Token> tokens, BackendSourceSpan span) : tokens_(std::move(tokens)), span_(span) {}

  // The whole list has to be consumed, or the tree read so far is dropped for a single unsupported
  // expression. For "quantile(0.5)(x)" the call ends at the first ")", the next "(" is no
  // operator, and the result is "unexpected_leftparenthesis".
  ReverseIrExpressionPtr Parse() {
    try {
      ReverseIrExpressionPtr result = ParseBinary(0);
      if (Current().Kind == TokenKind::End) return result;
      return ClickHouseReverseExpressionParser::Unsupported(
          "unexpected_" + text::ToLowerInvariant(ClickHouseReverseExpressionParser::TokenKindName(Current().Kind)),
          span_);
    } catch (const ParseFailure& failure) {
      return ClickHouseReverseExpressionParser::Unsupported(failure.Kind, span_);
    }
  }

 private:
  // One level of nesting for the guard's lifetime.
  class Nesting {
   public:
    explicit Nesting(int& depth) : depth_(depth) {
      // Levels 1 to 64 pass and the 65th throws. The count is taken back by hand first, because a
      // destructor does not run for an object whose constructor throws.
      if (++depth_ > ClickHouseReverseExpressionParser::kMaxNestingDepth) {
        --depth_;
        throw ParseFailure{"nesting_too_deep"};
      }
    }
    ~Nesting() { --depth_; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;

   private:
    int& depth_;
  };

  // The index is held at the last token, so reading at or past the end keeps giving End. The list
  // must not be empty, or size() - 1 would wrap around.
  const Token& Current() const { return tokens_[std::min(position_, tokens_.size() - 1)]; }
  const Token& Advance() {
    const Token& token = Current();
    ++position_;
    return token;
  }
  // Being noreturn, it can end a branch of a function that must return a value, as in
  // ParsePrimary's default case.
  [[noreturn]] static void Fail() { throw ParseFailure{"invalid_expression"}; }
  void Expect(TokenKind kind) {
    if (Current().Kind != kind) Fail();
    ++position_;
  }
  // Only unquoted words count as keywords; a quoted `case` or "end" stays a name.
  static bool IsKeyword(const Token& token, std::string_view word) {
    return token.Kind == TokenKind::Identifier && text::EqualsIgnoreCase(token.Text, word);
  }
  void ExpectKeyword(std::string_view word) {
    if (!IsKeyword(Current(), word)) Fail();
    ++position_;
  }
  ReverseIrNodeState Lossless() const { return ReverseIrNodeState::Lossless(); }

  // Reads an operand, then takes operators of at least the minimum level. For "a + b * c = d", "+"
  // (6) reads its right side with minimum 7, which takes "b * c" and stops at "="; the loop then
  // makes that sum the left side of "=" (3).
  ReverseIrExpressionPtr ParseBinary(int minimum) {
    ReverseIrExpressionPtr left = ParseUnary();
    for (;;) {
      // The lookup goes by text and not by kind, so a Star token that follows an operand is a
      // multiplication. The same token where an operand is expected is read by ParsePrimary as the
      // column star.
      const int precedence = PrecedenceOf(Current().Text);
      if (Current().Kind == TokenKind::End || Current().Kind == TokenKind::String ||
          Current().Kind == TokenKind::QuotedIdentifier || precedence < 0 || precedence < minimum)
        return left;
      const std::string op = text::ToUpperInvariant(Advance().Text);
      ReverseIrExpressionPtr right;
      {
        // The level is held only while the right operand is read, so a long chain such as "a + b +
        // c" does not add up. In "a + (b + (c" each step costs two levels, one for the right
        // operand and one for the parenthesis.
        const Nesting nesting(depth_);
        // One above the operator's own level makes equal operators group from the left: in "a - b
        // - c" the right side of the first "-" stops before the second, giving (a - b) - c.
        right = ParseBinary(precedence + 1);
      }
      ReverseIrNodeState state =
          ClickHouseReverseExpressionParser::AggregateOf(std::vector{left, right}, "binaryExpression");
      left = std::make_shared<const ReverseIrBinaryExpression>(left, op, right, span_, std::move(state));
    }
  }

  ReverseIrExpressionPtr ParseUnary() {
    const Token& token = Current();
    const bool sign = token.Kind == TokenKind::Operator && (token.Text == "+" || token.Text == "-" || token.Text == "~");
    const bool negation = IsKeyword(token, "NOT");
    if (!sign && !negation) return ParsePrimary();
    const std::string op = text::ToUpperInvariant(Advance().Text);
    const Nesting nesting(depth_);
    // A sign takes just the next operand, so "-a * b" is (-a) * b. NOT takes everything down to
    // the comparisons: "NOT a = b AND c" negates "a = b" and leaves the AND to the caller.
    ReverseIrExpressionPtr operand = negation ? ParseBinary(kComparisonPrecedence) : ParseUnary();
    // Taken before the operand is moved: inside the call below, the order in which arguments are
    // evaluated is not fixed, and the pointer could already be empty.
    ReverseIrNodeState state = operand->State();
    return std::make_shared<const ReverseIrUnaryExpression>(op, std::move(operand), span_, std::move(state));
  }

  // Keeps the token's text as written, so a string literal still has its quotes and escapes in the
  // IR.
  ReverseIrExpressionPtr Literal(ReverseIrLiteralKind kind) {
    return std::make_shared<const ReverseIrLiteralExpression>(Advance().Text, kind, span_, Lossless());
  }

  ReverseIrExpressionPtr ParsePrimary() {
    const Token& token = Current();
    switch (token.Kind) {
      case TokenKind::LeftBracket: {
        const Nesting nesting(depth_);
        Advance();
        std::vector<ReverseIrExpressionPtr> items;
        // The closing bracket is tested before each item, so "[]" gives an empty array and "[1,
        // 2,]" reads as two items. Argument lists differ: a comma there must be followed by an
        // argument.
        while (Current().Kind != TokenKind::RightBracket) {
          items.push_back(ParseBinary(0));
          if (Current().Kind != TokenKind::Comma) break;
          Advance();
        }
        Expect(TokenKind::RightBracket);
        ReverseIrNodeState state = ClickHouseReverseExpressionParser::AggregateOf(items, "arrayExpression");
        return std::make_shared<const ReverseIrArrayExpression>(ImmutableList(std::move(items)), span_,
                                                                std::move(state));
      }
      case TokenKind::LeftParenthesis: {
        const Nesting nesting(depth_);
        Advance();
        // One expression is read, so a tuple or list such as "(1, 2)" stops at the comma and makes
        // the whole text unsupported. In "((a + b))" the outer pair finds a parenthesized node
        // inside and adds none of its own.
        ReverseIrExpressionPtr inner = ParseBinary(0);
        Expect(TokenKind::RightParenthesis);
        // The grouping of operators is kept as a node of its own, so that the
        // emitter writes it back; parentheses around a single operand say
        // nothing and leave no node.
        if (!inner->Is<ReverseIrBinaryExpression>() && !inner->Is<ReverseIrUnaryExpression>()) return inner;
        ReverseIrNodeState state = inner->State();
        return std::make_shared<const ReverseIrParenthesizedExpression>(std::move(inner), span_, std::move(state));
      }
      case TokenKind::String:
        return Literal(ReverseIrLiteralKind::String);
      case TokenKind::Number:
        return Literal(ReverseIrLiteralKind::Number);
      case TokenKind::Parameter:
        return std::make_shared<const ReverseIrParameterExpression>(Advance().Text, span_, Lossless());
      case TokenKind::Star:
        Advance();
        return std::make_shared<const ReverseIrStarExpression>(ImmutableList<std::string>(), span_, Lossless());
      case TokenKind::Identifier:
        // The keywords are tested before names, so an unquoted CASE, TRUE, FALSE or NULL in
        // operand position is not read as a column.
        if (IsKeyword(token, "CASE")) {
          const Nesting nesting(depth_);
          Advance();
          return ParseCase();
        }
        if (IsKeyword(token, "TRUE") || IsKeyword(token, "FALSE")) return Literal(ReverseIrLiteralKind::Boolean);
        if (IsKeyword(token, "NULL")) return Literal(ReverseIrLiteralKind::Null);
        return ParseIdentifierOrFunction();
      case TokenKind::QuotedIdentifier:
        return ParseIdentifierOrFunction();
      default:
        Fail();
    }
  }

  // Expects CASE to be consumed already and the caller to hold its nesting level. Operand and
  // branch texts need no explicit end: WHEN, THEN, ELSE and END are not in the precedence table,
  // so ParseBinary stops in front of them.
  ReverseIrExpressionPtr ParseCase() {
    ReverseIrExpressionPtr operand;
    if (!IsKeyword(Current(), "WHEN")) operand = ParseBinary(0);
    std::vector<ReverseIrCaseBranchPtr> branches;
    while (IsKeyword(Current(), "WHEN")) {
      Advance();
      ReverseIrExpressionPtr when = ParseBinary(0);
      ExpectKeyword("THEN");
      ReverseIrExpressionPtr then = ParseBinary(0);
      ReverseIrNodeState state = ClickHouseReverseExpressionParser::AggregateOf(std::vector{when, then}, "caseBranch");
      branches.push_back(
          std::make_shared<const ReverseIrCaseBranch>(std::move(when), std::move(then), span_, std::move(state)));
    }
    ReverseIrExpressionPtr otherwise;
    if (IsKeyword(Current(), "ELSE")) {
      Advance();
      otherwise = ParseBinary(0);
    }
    ExpectKeyword("END");
    // Borrowed pointers, gathered before the branches and operands are moved into the node below.
    // The absent parts of a CASE stay null in the node and are left out here.
    std::vector<const ReverseIrNode*> children;
    for (const auto& branch : branches) children.push_back(branch.get());
    if (operand) children.push_back(operand.get());
    if (otherwise) children.push_back(otherwise.get());
    ReverseIrNodeState state = ClickHouseReverseExpressionParser::AggregateState(children, "caseExpression");
    return std::make_shared<const ReverseIrCaseExpression>(std::move(operand), ImmutableList(std::move(branches)),
                                                           std::move(otherwise), span_, std::move(state));
  }

  // Gives the bare name of an identifier token. For a quoted one the outer quotes go and a doubled
  // quote becomes one: "a""b" gives a"b.
  static std::string IdentifierValue(const Token& token) {
    if (token.Kind != TokenKind::QuotedIdentifier) return token.Text;
    const std::string& raw = token.Text;
    const char quote = raw.front();
    // A run that is not closed has no name to read.
    if (raw.size() < 2 || raw.back() != quote) Fail();
    std::string out;
    for (std::size_t i = 1; i + 1 < raw.size(); ++i) {
      out.push_back(raw[i]);
      // The bound i + 2 < size keeps the closing quote from being taken as the second half of a
      // pair.
      if (raw[i] == quote && i + 2 < raw.size() && raw[i + 1] == quote) ++i;
    }
    return out;
  }

  // Reads a dotted name first and lets the next token decide what it is: "t.*" becomes a star
  // qualified by t, "(" makes the parts the name of a call, and anything else leaves a column
  // reference.
  ReverseIrExpressionPtr ParseIdentifierOrFunction() {
    std::vector<std::string> parts{IdentifierValue(Advance())};
    while (Current().Kind == TokenKind::Dot) {
      Advance();
      if (Current().Kind == TokenKind::Star) {
        Advance();
        return std::make_shared<const ReverseIrStarExpression>(ImmutableList(std::move(parts)), span_, Lossless());
      }
      if (Current().Kind != TokenKind::Identifier && Current().Kind != TokenKind::QuotedIdentifier) Fail();
      parts.push_back(IdentifierValue(Advance()));
    }
    if (Current().Kind != TokenKind::LeftParenthesis)
      return std::make_shared<const ReverseIrIdentifierExpression>(ImmutableList(std::move(parts)), span_, Lossless());
    const Nesting nesting(depth_);
    Advance();
    bool distinct = false;
    if (IsKeyword(Current(), "DISTINCT")) {
      Advance();
      distinct = true;
    }
    std::vector<ReverseIrExpressionPtr> arguments;
    // Tested up front because the loop below needs at least one argument; without it "f()" would
    // fail on the closing parenthesis.
    if (Current().Kind != TokenKind::RightParenthesis) {
      for (;;) {
        arguments.push_back(ParseBinary(0));
        if (Current().Kind != TokenKind::Comma) break;
        Advance();
      }
    }
    Expect(TokenKind::RightParenthesis);
    ReverseIrNodeState state = ClickHouseReverseExpressionParser::AggregateOf(arguments, "functionExpression");
    return std::make_shared<const ReverseIrFunctionExpression>(ImmutableList(std::move(parts)),
                                                               ImmutableList(std::move(arguments)), distinct, span_,
                                                               std::move(state));
  }

  std::vector<Token> tokens_;
  std::size_t position_ = 0;
  // Given to every node of the tree, since tokens carry no positions: a diagnostic on an inner
  // node points at the whole span.
  BackendSourceSpan span_;
  int depth_ = 0;
};

// The depth count starts again for each text parsed here, so the function and every key of a
// window get the full limit of their own.
ReverseIrExpressionPtr ParseTokens(std::string_view text, const BackendSourceSpan& span) {
  return ExpressionParser(ClickHouseReverseExpressionParser::Tokenize(text), span).Parse();
}

// The byte offset of the first top-level word OVER (outside quoted runs and
// parentheses), or npos.
std::size_t FindTopLevelOver(std::string_view text) {
  int depth = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\'' || c == '"' || c == '`') {
      i = SkipQuotedRun(text, i);
      continue;
    }
    if (c == '(' || c == '[') ++depth;
    // Held at zero, so that a stray closing bracket does not push the depth negative and hide an
    // OVER that follows.
    if (c == ')' || c == ']') depth = std::max(0, depth - 1);
    std::size_t next = i;
    const char32_t cp = text::DecodeUtf8(text, next);
    if (!text::IsWordCharacter(cp)) {
      i = next;
      continue;
    }
    std::size_t end = next;
    while (end < text.size()) {
      std::size_t after = end;
      if (!text::IsWordCharacter(text::DecodeUtf8(text, after))) break;
      end = after;
    }
    // The whole word is compared, so a name that merely begins with "over", such as "overlap", is
    // stepped across.
    if (depth == 0 && text::EqualsIgnoreCase(text.substr(i, end - i), "OVER")) return i;
    i = end;
  }
  return std::string_view::npos;
}

// Whether the "(" at text[0] closes exactly at the last character.
bool IsOneParenthesizedGroup(std::string_view text) {
  if (text.size() < 2 || text.front() != '(' || text.back() != ')') return false;
  int depth = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\'' || c == '"' || c == '`') {
      i = SkipQuotedRun(text, i);
      continue;
    }
    if (c == '(') ++depth;
    // For "(a) + (b)" the depth is back at zero on the third of nine characters, so the answer is
    // false although the text starts and ends with parentheses.
    if (c == ')' && --depth == 0) return i + 1 == text.size();
    ++i;
  }
  return false;
}

std::size_t FindIgnoreCase(std::string_view text, std::string_view what) {
  if (what.size() > text.size()) return std::string_view::npos;
  for (std::size_t i = 0; i + what.size() <= text.size(); ++i)
    if (text::EqualsIgnoreCase(text.substr(i, what.size()), what)) return i;
  return std::string_view::npos;
}

}  // namespace

std::string ClickHouseReverseExpressionParser::TokenKindName(TokenKind kind) {
  // Indexed by the enum's value, so the order must follow TokenKind exactly. The lower-cased names
  // also end up in the "unexpected_..." kinds, so changing one changes the reported reason.
  static constexpr const char* kNames[] = {"Identifier",      "QuotedIdentifier", "String",      "Number",
                                           "Parameter",       "Operator",         "LeftParenthesis",
                                           "RightParenthesis", "LeftBracket",     "RightBracket", "Comma",
                                           "Dot",             "Star",             "End"};
  return kNames[static_cast<int>(kind)];
}

ReverseIrExpressionPtr ClickHouseReverseExpressionParser::Unsupported(std::string kind,
                                                                       const BackendSourceSpan& span) {
  // Built before the kind is moved into the node.
  std::string message = "ClickHouse expression metadata cannot be represented as '" + kind + "'.";
  return std::make_shared<const ReverseIrUnsupportedExpression>(
      std::move(kind), span, ReverseIrNodeState::Unsupported(kUnsupportedExpression, std::move(message)));
}

// Splits the whole text and leaves refusals to the parser: an unclosed quote or an odd character
// still becomes a token. An empty text gives just End, which the parser reports as
// "invalid_expression".
std::vector<Token> ClickHouseReverseExpressionParser::Tokenize(std::string_view text) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t next = i;
    const char32_t cp = text::DecodeUtf8(text, next);
    if (text::IsWhiteSpace(cp)) {
      i = next;
      continue;
    }
    const char c = text[i];
    if (c == '"' || c == '`' || c == '\'') {
      const std::size_t end = SkipQuotedRun(text, i);
      tokens.push_back({c == '\'' ? TokenKind::String : TokenKind::QuotedIdentifier, std::string(text.substr(i, end - i))});
      i = end;
      continue;
    }
    if (IsDigit(cp)) {
      // The digit is ASCII, so its next byte is i + 1. "1.5" and "1_000" are one token; a leading
      // minus is a separate operator for ParseUnary to apply.
      std::size_t end = i + 1;
      while (end < text.size() && (IsDigit(static_cast<unsigned char>(text[end])) || text[end] == '.' || text[end] == '_'))
        ++end;
      tokens.push_back({TokenKind::Number, std::string(text.substr(i, end - i))});
      i = end;
      continue;
    }
    // The digits are optional, so "?" on its own and "$1" are both parameters.
    if (c == '$' || c == '?') {
      std::size_t end = i + 1;
      while (end < text.size() && IsDigit(static_cast<unsigned char>(text[end]))) ++end;
      tokens.push_back({TokenKind::Parameter, std::string(text.substr(i, end - i))});
      i = end;
      continue;
    }
    if (IsLetter(cp)) {
      std::size_t end = next;
      while (end < text.size()) {
        std::size_t after = end;
        const char32_t more = text::DecodeUtf8(text, after);
        if (!text::IsWordCharacter(more) && more != U'$') break;
        end = after;
      }
      tokens.push_back({TokenKind::Identifier, std::string(text.substr(i, end - i))});
      i = end;
      continue;
    }
    // The first match wins, so a longer operator must stand before its own prefix: with "->" ahead
    // of "->>", the latter would split into "->" and ">".
    static constexpr std::string_view kOperators[] = {"#>>", "->>", "::", ">=", "<=", "!=", "<>", "||", "#>", "->"};
    bool matched = false;
    for (const std::string_view op : kOperators) {
      if (text.compare(i, op.size(), op) == 0) {
        tokens.push_back({TokenKind::Operator, std::string(op)});
        i += op.size();
        matched = true;
        break;
      }
    }
    if (matched) continue;
    TokenKind kind = TokenKind::Operator;
    switch (c) {
      case '(': kind = TokenKind::LeftParenthesis; break;
      case ')': kind = TokenKind::RightParenthesis; break;
      case '[': kind = TokenKind::LeftBracket; break;
      case ']': kind = TokenKind::RightBracket; break;
      case ',': kind = TokenKind::Comma; break;
      case '.': kind = TokenKind::Dot; break;
      case '*': kind = TokenKind::Star; break;
      default: break;
    }
    // Takes the full UTF-8 sequence of the character. One with no meaning here stays an Operator
    // token without a precedence, and the parser refuses it where it stands.
    tokens.push_back({kind, std::string(text.substr(i, next - i))});
    i = next;
  }
  tokens.push_back({TokenKind::End, ""});
  return tokens;
}

// True means the text has the window form, not that it could be read: the expression may still be
// unsupported. On false the expression is left untouched, and the token parser then reports
// whatever follows the function.
bool ClickHouseReverseExpressionParser::TryParseWindowExpression(std::string_view text, const BackendSourceSpan& span,
                                                                 ReverseIrExpressionPtr& expression) {
  const std::size_t over = FindTopLevelOver(text);
  if (over == std::string_view::npos || over == 0) return false;
  const std::string_view rest = text::Trim(text.substr(over + 4));
  // The window must end the text. "f(x) OVER w" and "f(x) OVER (...) + 1" are both turned away
  // here.
  if (!IsOneParenthesizedGroup(rest)) return false;
  const std::string_view inner = text::Trim(rest.substr(1, rest.size() - 2));
  const std::size_t partition = FindIgnoreCase(inner, "PARTITION BY ");
  const std::size_t order = FindIgnoreCase(inner, "ORDER BY ");
  // An ORDER BY written before PARTITION BY is no window this parser reads.
  if (partition != std::string_view::npos && order != std::string_view::npos && order < partition) return false;
  std::string partitionText;
  if (partition != std::string_view::npos) {
    // 13 is the length of "PARTITION BY " and the 9 used below that of "ORDER BY ", trailing space
    // included. The partition list runs up to ORDER BY or to the end of the window.
    const std::size_t from = partition + 13;
    const std::size_t to = order == std::string_view::npos ? inner.size() : order;
    partitionText = text::Trimmed(inner.substr(from, to - from));
  }
  const std::string orderText = order == std::string_view::npos ? "" : text::Trimmed(inner.substr(order + 9));
  // Anything in the window besides the two lists (a frame, a named window)
  // is not read: the window is unsupported rather than changed.
  const std::size_t first = std::min(partition, order);
  // npos is the largest value, so the minimum is the list that was found, or npos when there is
  // neither. "OVER ()" then counts as read, while a word ahead of the first list does not. A frame
  // after a list lands in that list's last key, which fails with "unexpected_identifier".
  const bool unread = first == std::string_view::npos ? !inner.empty() : !text::Trim(inner.substr(0, first)).empty();

  // If this part does not parse, its own reason is kept and not replaced by the one for a
  // non-call.
  ReverseIrExpressionPtr function = ParseTokens(text.substr(0, over), span);
  // Only a call takes a window: "a + f(x) OVER (...)" windows f(x), not the sum.
  if (!function->Is<ReverseIrFunctionExpression>() && function->State().Fidelity() == ReverseIrFidelity::Lossless)
    function = Unsupported("window_over_non_call", span);
  std::vector<ReverseIrExpressionPtr> partitionBy;
  for (const std::string& piece : SplitPieces(partitionText)) partitionBy.push_back(ParseTokens(piece, span));
  std::vector<ReverseIrOrderingPtr> orderBy;
  // Borrowed pointers; the nodes are kept alive by function, partitionBy, orderBy and unreadPart
  // until the state has been computed.
  std::vector<const ReverseIrNode*> children{function.get()};
  for (const auto& key : partitionBy) children.push_back(key.get());
  for (const std::string& piece : SplitPieces(orderText)) {
    std::string_view key = text::Trim(piece);
    bool descending = false;
    // The space is part of the match, so a column named "xdesc" keeps its name. "b DESC" loses
    // five characters and leaves "b". Further words, as in "b DESC NULLS LAST", stay in the key
    // and make it unsupported.
    if (key.size() > 4 && text::EndsWithIgnoreCase(key, " DESC")) {
      descending = true;
      key.remove_suffix(5);
    } else if (key.size() > 3 && text::EndsWithIgnoreCase(key, " ASC")) {
      key.remove_suffix(4);
    }
    ReverseIrExpressionPtr keyExpression = ParseTokens(key, span);
    ReverseIrNodeState state = keyExpression->State();
    orderBy.push_back(
        std::make_shared<const ReverseIrOrdering>(std::move(keyExpression), descending, false, span, std::move(state)));
    children.push_back(orderBy.back()->Expression().get());
  }
  // Declared outside the block so that it outlives the pointer put in children. It affects only
  // the window's state and is not stored in the node.
  ReverseIrExpressionPtr unreadPart;
  if (unread) {
    unreadPart = Unsupported("window_clause", span);
    children.push_back(unreadPart.get());
  }
  // Must come before the moves below, which empty the pointers and lists the children were taken
  // from.
  ReverseIrNodeState state = AggregateState(children, "windowExpression");
  expression = std::make_shared<const ReverseIrWindowExpression>(
      std::move(function), ImmutableList(std::move(partitionBy)), ImmutableList(std::move(orderBy)), span,
      std::move(state));
  return true;
}

ReverseIrExpressionPtr ClickHouseReverseExpressionParser::ParseExpression(std::string_view text,
                                                                          const BackendSourceSpan& span) {
  // A comment inside an expression is white space ("a > 1 -- x\n AND b"
  // must not read as "a > 1 - -x AND b").
  if (text.find("--") != std::string_view::npos || text.find("/*") != std::string_view::npos) {
    // The stripped text is parsed again only if something was removed, which is also what ends the
    // recursion. The span stays that of the original text.
    const std::string plain = ClickHouseReverseNativeClauseParser::WithoutComments(text);
    if (plain != text) return ParseExpression(plain, span);
  }
  ReverseIrExpressionPtr window;
  if (TryParseWindowExpression(text, span, window)) return window;
  return ParseTokens(text, span);
}

// Null entries are skipped and an empty list is lossless, so "f()" and "[]" lose nothing. An
// unsupported child decides at once, but a lossy one is only noted, since a later child may still
// be unsupported.
ReverseIrNodeState ClickHouseReverseExpressionParser::AggregateState(const std::vector<const ReverseIrNode*>& nodes,
                                                                     std::string_view label) {
  bool lossy = false;
  for (const ReverseIrNode* node : nodes) {
    if (node == nullptr) continue;
    if (node->State().Fidelity() == ReverseIrFidelity::Unsupported)
      return ReverseIrNodeState::Unsupported(kUnsupportedChild,
                                             std::string(label) + " contains an unsupported structured child.");
    if (node->State().Fidelity() == ReverseIrFidelity::Lossy) lossy = true;
  }
  if (lossy)
    return ReverseIrNodeState::Lossy(kLossyChild, std::string(label) + " contains a lossy structured child.");
  return ReverseIrNodeState::Lossless();
}

// Copies line, column and offset one by one between the two position types, with no change of
// base.
BackendSourceSpan ClickHouseReverseExpressionParser::Span(const SourceSpan& span) {
  return BackendSourceSpan{{span.Start.Line, span.Start.Column, span.Start.Offset},
                           {span.End.Line, span.End.Column, span.End.Offset}};
}

}  // namespace velkor
