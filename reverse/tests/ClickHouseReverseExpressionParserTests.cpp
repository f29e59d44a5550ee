/*
 * Feeds ClickHouse expression text to the parser and compares the resulting tree, written out as
 * one line of text, with the expected form. Input the parser cannot represent comes back as an
 * unsupported node whose kind says why, so the tests treat it as an ordinary result. Later tests
 * look at what that text leaves out: the fidelity, code and message of a node's state, the raw
 * tokens, and deep nesting on a small stack.
 */
#include <gtest/gtest.h>

#include "reverse/ClickHouseReverseExpressionParser.h"
#include "reverse/tests/ReverseIrTestText.h"
#include "tests/support/TestEnvironment.h"

namespace velkor {
namespace {

using Parser = ClickHouseReverseExpressionParser;
using testing::ExpressionText;

// The span is empty because these tests check structure and state, not source positions.
ReverseIrExpressionPtr Parse(std::string_view text) { return Parser::ParseExpression(text, BackendSourceSpan{}); }

TEST(ClickHouseReverseExpressionParserTests, TheParsersTable) {
  // Equal precedence groups to the left, so a - b - c is (a - b) - c, and keyword operators come
  // out in upper case (like gives LIKE). A single value in parentheses is just that value, hence x
  // IN (1), while the comma in (1, 2) makes the whole expression unsupported. Where the kind
  // starts with unexpected_, the rest names the token that stopped the parse.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"a + b * c", "binary(a, \"+\", binary(b, \"*\", c))"},
      {"a - b - c", "binary(binary(a, \"-\", b), \"-\", c)"},
      {"x like '%a' or y", "binary(binary(x, \"LIKE\", '%a'), \"OR\", y)"},
      {"a IS NOT NULL", "binary(a, \"IS\", unary(\"NOT\", NULL))"},
      {"x IN (1)", "binary(x, \"IN\", 1)"},
      {"x IN (1, 2)", "unsupported invalid_expression"},
      {"a BETWEEN 1 AND 2", "unsupported unexpected_identifier"},
      {"x::Int32", "unsupported unexpected_operator"},
      {"arr[1]", "unsupported unexpected_leftbracket"},
      {"a == b", "unsupported invalid_expression"},
      {"count(DISTINCT x)", "function(count, [x], distinct)"},
      {"f(*)", "function(f, [*])"},
      {"t.*", "t.*"},
      {"a->'b'->>'c'", "binary(binary(a, \"->\", 'b'), \"->>\", 'c')"},
      {"$1 + ?", "binary(parameter $1, \"+\", parameter ?)"},
      {"[1, 2,]", "[1, 2]"},
      {"", "unsupported invalid_expression"},
      {"CASE x WHEN 1 THEN 'a' END", "case(x, [1 => 'a'], null)"},
      {"row_number() OVER (ORDER BY x desc)", "window(function(row_number, []), [], [x desc])"},
      {"sum(x) OVER (PARTITION BY a, b ORDER BY c)", "window(function(sum, [x]), [a, b], [c asc])"},
      {"sum(x) OVER w", "unsupported unexpected_identifier"},
  };
  for (const auto& [text, expected] : cases) {
    // The loop shares one expectation, so the trace is what names the failing input.
    SCOPED_TRACE(text);
    EXPECT_EQ(ExpressionText(Parse(text)), expected);
  }
}

TEST(ClickHouseReverseExpressionParserTests, NotTakesAComparisonAsItsOperand) {
  // NOT binds more loosely than comparison and arithmetic but tighter than AND and OR: NOT a = b
  // AND c negates a = b only. Unary minus is the opposite case and takes just a before the
  // multiplication.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"NOT a = b", "unary(\"NOT\", binary(a, \"=\", b))"},
      {"NOT a = b AND c", "binary(unary(\"NOT\", binary(a, \"=\", b)), \"AND\", c)"},
      {"c OR NOT a < b + 1", "binary(c, \"OR\", unary(\"NOT\", binary(a, \"<\", binary(b, \"+\", 1))))"},
      {"NOT NOT a", "unary(\"NOT\", unary(\"NOT\", a))"},
      {"-a * b", "binary(unary(\"-\", a), \"*\", b)"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ExpressionText(Parse(text)), expected);
  }
}

TEST(ClickHouseReverseExpressionParserTests, ParenthesesAroundOperatorsStayAsNodes) {
  // The bare inner parentheses in the expected text are a node of their own. They are kept around
  // an operator, and vanish around a lone name, however many there are.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"(a OR b) AND c", "binary((binary(a, \"OR\", b)), \"AND\", c)"},
      {"(a + b) * c", "binary((binary(a, \"+\", b)), \"*\", c)"},
      {"a - (b - c)", "binary(a, \"-\", (binary(b, \"-\", c)))"},
      {"NOT (a)", "unary(\"NOT\", a)"},
      {"((a))", "a"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ExpressionText(Parse(text)), expected);
  }
}

TEST(ClickHouseReverseExpressionParserTests, WindowsThatWouldChangeMeaningAreUnsupported) {
  // Everything before OVER is not the windowed call: a + f(x) OVER (...) windows f(x) only.
  EXPECT_EQ(Parse("a + f(x) OVER (ORDER BY y)")->State().Fidelity(), ReverseIrFidelity::Unsupported);
  // A frame, a NULLS order, a named base window and a PARTITION BY after ORDER BY must each make
  // the result unsupported. Dropping the frame, for example, would sum over other rows.
  for (const std::string text : {"sum(x) OVER (ORDER BY y ROWS BETWEEN 1 PRECEDING AND CURRENT ROW)",
                                 "sum(x) OVER (ORDER BY y NULLS FIRST)", "sum(x) OVER (w ORDER BY y)",
                                 "sum(x) OVER (ORDER BY a PARTITION BY b)"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Parse(text)->State().Fidelity(), ReverseIrFidelity::Unsupported);
  }
}

TEST(ClickHouseReverseExpressionParserTests, StatesNameTheirParentOnly) {
  const ReverseIrExpressionPtr unsupported = Parse("x::Int32");
  const ReverseIrExpressionPtr lossless = Parse("y");
  // One unsupported child is enough, even beside a lossless one. The parent's message carries the
  // label passed here, not the child's 'unexpected_operator'.
  const ReverseIrNodeState state = Parser::AggregateOf(std::vector{lossless, unsupported}, "functionExpression");
  EXPECT_EQ(state.Code(), "VELKOR_REVERSE_IR_UNSUPPORTED_CHILD");
  EXPECT_EQ(state.Message(), "functionExpression contains an unsupported structured child.");
  EXPECT_EQ(unsupported->State().Code(), "VELKOR_REVERSE_IR_UNSUPPORTED_EXPRESSION");
  EXPECT_EQ(unsupported->State().Message(), "ClickHouse expression metadata cannot be represented as 'unexpected_operator'.");
  EXPECT_EQ(Parser::AggregateOf(std::vector{lossless}, "x"), ReverseIrNodeState::Lossless());
  // A window's unsupported part makes the window unsupported under its own label.
  const ReverseIrExpressionPtr window = Parse("sum(x) OVER (PARTITION BY a::Int8)");
  EXPECT_EQ(window->State().Message(), "windowExpression contains an unsupported structured child.");
}

TEST(ClickHouseReverseExpressionParserTests, TokensAndLoneQuotes) {
  const auto tokens = Parser::Tokenize("1e5 `a``b` 'it''s'");
  // The tokens are 1, e5, the backquoted name, the string and the end marker. The assertion stops
  // the test before the indexing below could run past a shorter list.
  ASSERT_EQ(tokens.size(), 5u);
  EXPECT_EQ(tokens[0].Text, "1");
  EXPECT_EQ(tokens[1].Text, "e5");
  EXPECT_EQ(tokens[2].Kind, Parser::TokenKind::QuotedIdentifier);
  EXPECT_EQ(tokens[3].Text, "'it''s'");
  EXPECT_EQ(tokens[4].Kind, Parser::TokenKind::End);
  // The tokenizer keeps quotes and doubled quotes as written; the parser removes them from a name,
  // so the doubled backquote becomes one.
  EXPECT_EQ(ExpressionText(Parse("`a``b`")), "a`b");
  EXPECT_EQ(ExpressionText(Parse("\"")), "unsupported invalid_expression");
  EXPECT_EQ(ExpressionText(Parse("f(`")), "unsupported invalid_expression");
}

TEST(ClickHouseReverseExpressionParserTests, DeepNestingEndsInADiagnosticNotACrash) {
  testing::RunOnSmallStack([] {
    // Each opener nests through a different construct. None is closed, so the depth limit has to
    // be reported before the missing closers are noticed.
    for (const std::string open : {"(", "f(", "[", "NOT ", "- ", "CASE WHEN "}) {
      SCOPED_TRACE(open);
      std::string text;
      for (int i = 0; i < 20000; ++i) text += open;
      text += "1";
      const ReverseIrExpressionPtr expression = Parse(text);
      EXPECT_EQ(ExpressionText(expression), "unsupported nesting_too_deep");
    }
  });
  std::string fine;
  // Twenty-five levels must still parse without loss, which keeps the depth limit from being set
  // too low for ordinary input.
  for (int i = 0; i < 25; ++i) fine += "(a + ";
  fine += "1" + std::string(25, ')');
  EXPECT_EQ(Parse(fine)->State().Fidelity(), ReverseIrFidelity::Lossless);
}

}  // namespace
}  // namespace velkor
