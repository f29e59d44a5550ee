#pragma once
// The reverse expression parser: turns the expression texts that the SQL
// analysis copies out of a ClickHouse statement (projections, predicates,
// keys, clause texts) into reverse IR expressions. What it cannot represent
// becomes an unsupported expression carrying the reason; no text makes it
// fail. It also holds the rule by which a reverse IR node's fidelity follows
// from its children.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "contracts/ReverseIr.h"
#include "syntax/SourceLocation.h"

namespace velkor {

class ClickHouseReverseExpressionParser {
 public:
  ClickHouseReverseExpressionParser() = delete;

  enum class TokenKind : std::int32_t {
    Identifier = 0,
    QuotedIdentifier = 1,
    String = 2,
    Number = 3,
    Parameter = 4,
    Operator = 5,
    LeftParenthesis = 6,
    RightParenthesis = 7,
    LeftBracket = 8,
    RightBracket = 9,
    Comma = 10,
    Dot = 11,
    Star = 12,
    End = 13,
  };

  struct Token {
    TokenKind Kind = TokenKind::End;
    // The exact source characters, quotes included.
    std::string Text;
    friend bool operator==(const Token&, const Token&) = default;
  };

  // Expressions nest at most this deep (parentheses, calls, arrays, CASE,
  // prefix operators); a deeper text becomes the unsupported expression
  // "nesting_too_deep" instead of deepening the call stack.
  static constexpr int kMaxNestingDepth = 64;

  // The window form first, then the token parser.
  static ReverseIrExpressionPtr ParseExpression(std::string_view text, const BackendSourceSpan& span);
  // f(...) OVER (PARTITION BY ... ORDER BY ...), matched on the text; false
  // when the text is not of that form.
  static bool TryParseWindowExpression(std::string_view text, const BackendSourceSpan& span,
                                       ReverseIrExpressionPtr& expression);
  // The token list, `End` included.
  static std::vector<Token> Tokenize(std::string_view text);

  // Unsupported when a node is, else Lossy when a node is, else lossless;
  // the label names the parent in the message.
  static ReverseIrNodeState AggregateState(const std::vector<const ReverseIrNode*>& nodes, std::string_view label);
  template <class Range>
  static ReverseIrNodeState AggregateOf(const Range& nodes, std::string_view label) {
    std::vector<const ReverseIrNode*> raw;
    for (const auto& node : nodes)
      if (node) raw.push_back(node.get());
    return AggregateState(raw, label);
  }
  static BackendSourceSpan Span(const SourceSpan& span);
  // The unsupported expression of the kind, with its state.
  static ReverseIrExpressionPtr Unsupported(std::string kind, const BackendSourceSpan& span);
  static std::string TokenKindName(TokenKind kind);
};

}  // namespace velkor
