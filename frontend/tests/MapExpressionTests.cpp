// Mapping of scalar expressions, JSON accessors and descriptors, calls,
// CASE and windows: spans, warnings and limits of real sources through the
// language's grammar (what each form maps to is in corpus/expressions.txt),
// and hand-made trees for the malformed shapes and every diagnostic.
#include <gtest/gtest.h>

#include "frontend/tests/MapDeclarationTestSupport.h"
#include "frontend/tests/MapExpressionTestSupport.h"
#include "frontend/VelkorMapperFamilies.h"

namespace velkor {
namespace {

using namespace frontendtest;
using Strings = std::vector<std::string>;

// Multiplication binds tighter than subtraction, so the root is the middle minus with "-1" on its
// left and "-2 * 3" on its right. A minus sign directly before a number is folded into the
// literal: no UnaryExpression appears, and the literal's text and span both take in the sign.
TEST(MapExpressionForms, FoldedLiteralsAndOperatorsSpanTheirNodes) {
  const std::string text = "val v = -1 - -2 * 3";
  const VelkorParseResult result = MapSource(text);
  // The shared pointer OnlyValue returns is gone after this statement. The raw pointer stays
  // usable because result keeps the tree alive until the end of the test.
  const auto* minus = OnlyValue(result)->As<BinaryExpression>();
  ASSERT_NE(minus, nullptr);
  EXPECT_EQ(Covered(minus->Span(), text), "-1 - -2 * 3");
  const auto* left = minus->Left()->As<LiteralExpression>();
  ASSERT_NE(left, nullptr);
  EXPECT_EQ(left->Kind(), LiteralKind::Integer);
  EXPECT_EQ(Covered(left->Span(), text), "-1");
  const auto* times = minus->Right()->As<BinaryExpression>();
  ASSERT_NE(times, nullptr);
  EXPECT_EQ(Covered(times->Span(), text), "-2 * 3");
  EXPECT_EQ(times->Left()->As<LiteralExpression>()->Text(), "-2");
  EXPECT_EQ(times->Right()->As<LiteralExpression>()->Text(), "3");
}

// Accessors nest from the inside out: the last one in the source is the outermost node, and its
// receiver is the expression up to the accessor before it. Each accessor's span therefore starts
// at the call and ends with that accessor, so the .asText node stops before ".asTextOr".
TEST(MapExpressionForms, AccessorsAndCaseBranchesSpanFromTheirFirstPart) {
  std::string text = "val v = get(j).asText.asTextOr('d')";
  VelkorParseResult result = MapSource(text);
  const auto* outer = OnlyValue(result)->As<JsonAccessorExpression>();
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(Covered(outer->Span(), text), "get(j).asText.asTextOr('d')");
  EXPECT_EQ(Covered(outer->Receiver()->Span(), text), "get(j).asText");
  // The innermost receiver is the call get(j), yet its span is wider than that of the .asText node
  // that holds it. Code that expects a child's span to lie within its parent's would go wrong
  // here.
  EXPECT_EQ(Covered(outer->Receiver()->As<JsonAccessorExpression>()->Receiver()->Span(), text),
            "get(j).asText.asTextOr('d')")
      << "the call spans its node, accessors included";

  // Spans are offsets into the source they were mapped from, so text and result have to be
  // replaced together. Pointers taken from the first result, such as outer, must not be used after
  // this.
  text = "val v = case when a > 1 then 'x' end";
  result = MapSource(text);
  const auto* caseExpression = OnlyValue(result)->As<CaseExpression>();
  ASSERT_NE(caseExpression, nullptr);
  ASSERT_EQ(caseExpression->WhenClauses().size(), 1u);
  // The clause starts at its condition, so the keyword "when" is outside the span while "then" is
  // inside it.
  EXPECT_EQ(Covered(caseExpression->WhenClauses()[0]->Span(), text), "a > 1 then 'x'");
  // A missing else is legal and maps to null without a placeholder. MissingExpression is kept for
  // parts that a malformed tree should have had.
  EXPECT_EQ(caseExpression->ElseExpression(), nullptr);
}

// Parameter names are compared without regard to case and the first spelling wins: of x, X and y,
// the list keeps x and y. The body is mapped as usual, since a duplicate does not stop the lambda
// from being mapped.
TEST(MapExpressionForms, LambdaParametersThatDifferOnlyInCaseAreDroppedWithAWarning) {
  const std::string text = "val v = f((x, X, y) -> x + 1)";
  const VelkorParseResult result = MapSource(text);
  EXPECT_EQ(Dump(OnlyValue(result)), R"((FunctionCallExpression
  Name="f"
  Arguments=[
    (LambdaExpression
      Parameters=["x" "y"]
      Body=(BinaryExpression
        Left=(IdentifierExpression Name="x")
        Operator="+"
        Right=(LiteralExpression Text="1" Kind=Integer)))]))");
  ASSERT_EQ(result.Diagnostics().size(), 1u);
  const VelkorDiagnostic& warning = result.Diagnostics()[0];
  // The severity matters as much as the code: the lambda still has a usable meaning, so this must
  // not become an error. The span picks out the dropped X alone, not the whole parameter list.
  EXPECT_EQ(warning.Severity(), DiagnosticSeverity::Warning);
  EXPECT_EQ(warning.Code(), "VELKOR_DUPLICATE_LAMBDA_PARAMETER");
  EXPECT_EQ(Covered(warning.Span(), text), "X");
}

// The source reads x + 0 + 1 and so on up to + 1999, which nests as ((x + 0) + 1) + ... with the
// last operator at the root. That is 2000 levels, far above the limit of 256 that the next test
// meets, so a mapper that recursed into the left operand under the guard would report a diagnostic
// here.
TEST(MapExpressionForms, LongOperatorChainsMapWithoutTheNestingGuard) {
  // A left-nested chain as long as generated code makes it: walked
  // iteratively, so it never reaches the nesting limit.
  std::string text = "val v = x";
  for (int i = 0; i < 2000; ++i) text += " + " + std::to_string(i);
  const VelkorParseResult result = MapSource(text);
  EXPECT_EQ(DescribeAll(result, text), Strings{});
  int depth = 0;
  VelkorExpressionPtr node = OnlyValue(result);
  // Each step goes from an operator to its left operand and ends at the first node that is not
  // binary. With one operator per loop turn above, the count has to be exactly 2000, and the node
  // left over is the x at the start; a lost or regrouped operand would change one of the two.
  while (const auto* binary = node->As<BinaryExpression>()) {
    ++depth;
    node = binary->Left();
  }
  EXPECT_EQ(depth, 2000);
  EXPECT_EQ(Dump(node), R"((IdentifierExpression Name="x"))");
}

// Parentheses nest through recursion, unlike operator chains, so 3000 of them run into the limit.
// The mapper has to stop there and report once, not once for every level it unwinds through.
TEST(MapExpressionForms, DeepNestingEndsInOneDiagnosticInsteadOfACrash) {
  std::string text = "val v = " + std::string(3000, '(') + "1" + std::string(3000, ')');
  const VelkorParseResult result = MapSource(text);
  const Strings described = DescribeAll(result, text);
  ASSERT_EQ(described.size(), 1u);
  // rfind with position 0 can match only at the start, so this is a prefix test. The text between
  // this prefix and the part about the limit is left open, so the test does not depend on which
  // node the mapper had reached.
  EXPECT_EQ(described[0].rfind("PARSE | Could not map Tree-sitter ", 0), 0u) << described[0];
  EXPECT_NE(described[0].find("nested more than 256 levels deep."), std::string::npos) << described[0];
}

// Calls the helpers directly with bare strings, so texts can be tried without a tree around them.
// Kind and text are checked together because the kind decides the text: the words for booleans and
// null match in any case and come out in upper case, as "nUlL" becomes "NULL", while other texts
// are kept as they are.
TEST(MapExpressionHelpers, LiteralsAndIntegers) {
  struct LiteralCase {
    std::string Text;
    LiteralKind Kind;
    std::string Mapped;
  };
  // The odd entries mark the borders between kinds. A lone quote already counts as a string, "-0"
  // stays an integer and keeps its sign, and "1e3" and a lone "-" fall through to Raw because they
  // are not a run of digits after an optional minus.
  const std::vector<LiteralCase> cases{
      {"true", LiteralKind::Boolean, "TRUE"}, {"False", LiteralKind::Boolean, "FALSE"},
      {"nUlL", LiteralKind::Null, "NULL"},    {"-0", LiteralKind::Integer, "-0"},
      {"'", LiteralKind::String, "'"},        {"'a'", LiteralKind::String, "'a'"},
      {"1e3", LiteralKind::Raw, "1e3"},       {"-", LiteralKind::Raw, "-"},
      // Decimal digits of other scripts count as digits.
      {"\xD9\xA3", LiteralKind::Integer, "\xD9\xA3"},
  };
  for (const LiteralCase& c : cases) {
    SCOPED_TRACE(c.Text);
    const LiteralExpressionPtr literal = mapping::MapLiteralExpression(c.Text, SourceSpan::None);
    EXPECT_EQ(literal->Kind(), c.Kind);
    EXPECT_EQ(literal->Text(), c.Mapped);
  }
  // An integer is at most one minus followed by one or more digits and nothing else. The empty
  // text and "-" have no digit, "--1" has a second sign and "1.0" has a point.
  EXPECT_FALSE(mapping::IsIntegerLiteral(""));
  EXPECT_FALSE(mapping::IsIntegerLiteral("-"));
  EXPECT_FALSE(mapping::IsIntegerLiteral("--1"));
  EXPECT_FALSE(mapping::IsIntegerLiteral("1.0"));
  EXPECT_TRUE(mapping::IsIntegerLiteral("-0"));
}

// --- Malformed trees: every diagnostic of the expression mappers ---------

FakeNode Num(std::string text) { return Leaf("number", std::move(text)); }
// Wraps an expression as the body of "val v = ...", the one statement form OnlyValue accepts, so
// each case needs to build only the expression it is about.
FakeNode Value(FakeNode expression) {
  return Inner("value_def", {Token("val"), Field("name", FakeIdentifier("v")), Token("="), Field("body", std::move(expression))});
}

// Label names the case in a failure message. Dump is the expected record exactly as the syntax
// dump lays it out, and each entry in Diagnostics reads "PARSE | message | covered text". In the
// covered text the tokens of a fake tree stand one space apart, so empty parentheses read "( )".
struct FakeExpressionCase {
  std::string Label;
  FakeNode Expression;
  std::string Dump;
  Strings Diagnostics;
};

// The mapper must return a complete record for trees that lack required parts, and say what was
// wrong. A missing operand, body or value becomes MissingExpression, a missing operator or
// function name becomes an empty string, and a descriptor column without a usable path falls back
// to "$" with type TEXT. Later code can then walk the record without meeting a null in those
// places.
TEST(MapExpressionDiagnostics, MalformedTreesReportAndKeepAPlaceholder) {
  // Some results are less obvious. A unary_minus_expr is a minus by its node kind, so with no
  // operator the operand 5 still folds to "-5", and a "+" in the operator field still gives "-".
  // An additive operator node whose text is "*" is refused, and the span then covers the operator
  // alone. One defect can also report twice: a suffix without its accessor is named first as a
  // missing field and then as an unsupported node.
  const std::vector<FakeExpressionCase> cases{
      {"binary without left",
       Inner("additive_expr", {Field("operator", Leaf("additive_operator", "+")), Field("right", Num("1"))}),
       R"((BinaryExpression
  Left=(MissingExpression)
  Operator="+"
  Right=(LiteralExpression Text="1" Kind=Integer)))",
       {"PARSE | Could not map Tree-sitter additive_expr left operand to the semantic AST. | + 1"}},
      {"binary without right",
       Inner("comparison_expr", {Field("left", FakeName("a")), Field("operator", Leaf("comparison_operator", "<"))}),
       R"((BinaryExpression Left=(IdentifierExpression Name="a") Operator="<" Right=(MissingExpression)))",
       {"PARSE | Could not map Tree-sitter comparison_expr right operand to the semantic AST. | a <"}},
      {"binary without operator",
       Inner("multiplicative_expr", {Field("left", FakeName("a")), Field("right", FakeName("b"))}), R"((BinaryExpression
  Left=(IdentifierExpression Name="a")
  Operator=""
  Right=(IdentifierExpression Name="b")))",
       {"PARSE | Expected Tree-sitter binary operator field while mapping multiplicative_expr. | a b"}},
      {"operator text its kind does not have",
       Inner("additive_expr",
             {Field("left", FakeName("a")), Field("operator", Leaf("additive_operator", "*")), Field("right", FakeName("b"))}),
       R"((BinaryExpression
  Left=(IdentifierExpression Name="a")
  Operator=""
  Right=(IdentifierExpression Name="b")))",
       {"PARSE | Expected Tree-sitter binary operator node while mapping additive_expr; got "
        "'additive_operator'. | *"}},
      {"wrapper without body", Inner("scalar_expr", {Token("(")}), R"((MissingExpression))",
       {"PARSE | Could not map Tree-sitter scalar_expr body to the semantic AST. | ("}},
      {"error node", Inner("ERROR", {Token("@")}), R"((MissingExpression))",
       {"PARSE | Could not map Tree-sitter expression node 'ERROR' to the semantic AST. | @"}},
      {"empty parentheses", Inner("parenthesized_expr", {Token("("), Token(")")}),
       R"((ParenthesizedExpression Inner=(MissingExpression)))",
       {"PARSE | Could not map Tree-sitter parenthesized expression to the semantic AST. | ( )"}},
      {"unary minus without operand", Inner("unary_minus_expr", {Field("operator", Leaf("unary_operator", "-"))}),
       R"((UnaryExpression Operator="-" Operand=(MissingExpression)))",
       {"PARSE | Could not map Tree-sitter unary minus operand to the semantic AST. | -"}},
      {"unary minus without operator", Inner("unary_minus_expr", {Field("operand", Num("5"))}),
       R"((LiteralExpression Text="-5" Kind=Integer))",
       {"PARSE | Expected Tree-sitter unary operator node while mapping unary expression; got '<missing>'. | 5"}},
      {"unary operator of another kind",
       Inner("unary_minus_expr", {Field("operator", Leaf("additive_operator", "+")), Field("operand", FakeName("x"))}),
       R"((UnaryExpression Operator="-" Operand=(IdentifierExpression Name="x")))",
       {"PARSE | Expected Tree-sitter unary operator node while mapping unary expression; got "
        "'additive_operator'. | +"}},
      {"named argument without value", Inner("named_argument_expr", {Field("name", FakeIdentifier("n")), Token("=")}),
       R"((NamedArgumentExpression Name="n" Value=(MissingExpression)))",
       {"PARSE | Could not map Tree-sitter named argument value to the semantic AST. | n ="}},
      {"lambda without body", Inner("lambda_expr", {Field("parameter", FakeIdentifier("x")), Token("->")}),
       R"((LambdaExpression Parameters=["x"] Body=(MissingExpression)))",
       {"PARSE | Could not map Tree-sitter lambda body to the semantic AST. | x ->"}},
      {"window ordering without expression",
       Inner("window_expr", {Field("function", FakeName("f")),
                             Field("order_clause", Inner("window_order_clause",
                                                         {Field("orderings", Inner("sort_expr_list",
                                                                                   {Field("ordering", Inner("sort_expr", {Token("?")}))}))}))}),
       R"((WindowExpression
  Function=(FunctionCallExpression Name="f" Arguments=[])
  PartitionBy=[]
  OrderBy=[(Ordering Expression=(MissingExpression) Descending=false)]))",
       {"PARSE | Could not map Tree-sitter ordering to the semantic AST. | ?"}},
      {"call without function", Inner("scalar_call", {Token("("), Token(")")}),
       R"((FunctionCallExpression Name="" Arguments=[]))",
       {"PARSE | Expected Tree-sitter dotted_name field 'function' for scalar call function while mapping the "
        "semantic AST; got '<missing>'. | ( )"}},
      {"window without function", Inner("window_expr", {Token("over")}),
       R"((WindowExpression Function=(FunctionCallExpression Name="" Arguments=[]) PartitionBy=[] OrderBy=[]))",
       {"PARSE | Expected Tree-sitter dotted_name field 'function' for window function while mapping the semantic "
        "AST; got '<missing>'. | over"}},
      {"accessor suffix without accessor",
       Inner("scalar_call", {Field("function", FakeName("f")), Field("accessor", Inner("json_accessor_suffix", {Token(".x")}))}),
       R"((JsonAccessorExpression Receiver=(FunctionCallExpression Name="f" Arguments=[]) Accessor=""))",
       {"PARSE | Expected Tree-sitter JSON accessor field while mapping the semantic AST; got "
        "'json_accessor_suffix'. | .x",
        "PARSE | Unsupported Tree-sitter JSON accessor node 'json_accessor_suffix' while mapping the semantic AST. | "
        ".x"}},
      {"asTextOr without fallback",
       Inner("scalar_call",
             {Field("function", FakeName("f")),
              Field("accessor", Inner("json_accessor_suffix",
                                      {Field("accessor", Inner("json_as_text_or_accessor", {Token(".asTextOr")}))}))}),
       R"((JsonAccessorExpression
  Receiver=(FunctionCallExpression Name="f" Arguments=[])
  Accessor="asTextOr"
  Fallback=(MissingExpression)))",
       {"PARSE | Expected Tree-sitter asTextOr fallback expression node while mapping the semantic AST. | .asTextOr"}},
      {"case without when", Inner("case_expr", {Token("case"), Token("end")}), R"((CaseExpression WhenClauses=[]))",
       {"PARSE | Expected Tree-sitter case_when_expr node while mapping the semantic AST. | case end"}},
      {"when without condition and value",
       Inner("case_expr", {Token("case"), Field("when_clause", Inner("case_when_expr", {Token("when"), Token("then")})),
                           Token("end")}),
       R"((CaseExpression
  WhenClauses=[(CaseWhenExpression Condition=(MissingExpression) Value=(MissingExpression))]))",
       {"PARSE | Could not map Tree-sitter case when condition to the semantic AST. | when then",
        "PARSE | Could not map Tree-sitter case when value to the semantic AST. | when then"}},
      {"descriptor column without name and with a bad path",
       Inner("json_table_descriptor",
             {Field("field", Inner("json_table_field",
                                   {Token("->"), Field("path", Inner("json_table_relative_path",
                                                                     {Token("$"), Field("segment", Inner("json_table_path_segment", {Token(".")})),
                                                                      Field("accessor", Inner("json_table_path_accessor_suffix", {Token(".asFloat")}))}))}))}),
       R"((JsonTableDescriptorExpression
  Columns=[(JsonTableDescriptorColumnExpression Name="" Path="$" ColumnType="TEXT")]))",
       {"PARSE | Expected Tree-sitter JSON_TABLE descriptor expression column name identifier field while mapping "
        "the semantic AST. | -> $ . .asFloat",
        "PARSE | Expected Tree-sitter JSON_TABLE accessor field while mapping the semantic AST; got "
        "'json_table_path_accessor_suffix'. | .asFloat",
        "PARSE | Expected Tree-sitter JSON_TABLE descriptor expression path node while mapping the semantic AST; "
        "got 'json_table_relative_path'. | $ . .asFloat"}},
      {"descriptor column without path",
       Inner("json_table_descriptor", {Field("field", Inner("json_table_field", {Field("name", FakeIdentifier("a"))}))}),
       R"((JsonTableDescriptorExpression
  Columns=[(JsonTableDescriptorColumnExpression Name="a" Path="$" ColumnType="TEXT")]))",
       {"PARSE | Expected Tree-sitter JSON_TABLE descriptor expression path node while mapping the semantic AST; "
        "got '<missing>'. | a"}},
      {"relative path with a member of another kind",
       Inner("relative_json_path", {Token("$"), Field("segment", Inner("json_table_path_segment",
                                                                      {Field("member", FakeIdentifier("a"))}))}),
       R"((RelativeJsonPathExpression Path="$"))",
       {"PARSE | Expected Tree-sitter relative JSON path expression node while mapping the semantic AST; got "
        "'relative_json_path'. | $ a"}},
  };
  for (const FakeExpressionCase& c : cases) {
    SCOPED_TRACE(c.Label);
    // The tree is built anew for each case and has to stay in scope through the checks, since its
    // text is what the diagnostics' spans are measured against.
    const FakeSyntaxTree tree(FakeSource({Value(c.Expression)}));
    const VelkorParseResult result = MapFake(tree);
    // Whole strings are compared, so line breaks count. A record that fits in kDumpWidth stays on
    // one line, as "binary without right" does with 94 columns; "binary without left" would need
    // 104 and is broken at its fields. Changing the width means rewriting these expectations.
    EXPECT_EQ(Dump(OnlyValue(result)), c.Dump);
    // The comparison covers number, order and wording, so a case fails on an extra diagnostic as
    // well as on a missing one. Where a case lists several, they stand in the order the mapper
    // reports them.
    EXPECT_EQ(DescribeAll(result, tree.Text()), c.Diagnostics);
  }
}

// Checks how a JSON_TABLE argument is read as plain text: an identifier gives its name, a
// qualified one its parts joined by dots, and a string literal its content without the quotes.
// Other expressions and absent arguments give an empty string and a diagnostic.
TEST(MapExpressionDiagnostics, JsonTableArgumentTexts) {
  mapping::Context context;
  // In this text every character is its own offset, so the covered text in a diagnostic shows
  // where its span lies: GetSpan(6, 2) covers "67". The reset comes first because the spans below
  // are taken from the context's text.
  context.Reset(SourceText::From("0123456789"));
  const SourceSpan fallback = context.Text().GetSpan(0, 3);
  // The identifier and the call have real spans, different from the fallback, so a diagnostic
  // placed on the wrong one would show. The entries with SourceSpan::None are accepted without a
  // report, so their spans are not looked at here.
  const NodeList<VelkorExpression> arguments(std::vector<VelkorExpressionPtr>{
      std::make_shared<const IdentifierExpression>("c", context.Text().GetSpan(4, 1)),
      std::make_shared<const QualifiedIdentifierExpression>(StringList{"a", "b"}, SourceSpan::None),
      std::make_shared<const LiteralExpression>("'col'", LiteralKind::String, SourceSpan::None),
      std::make_shared<const FunctionCallExpression>("f", NodeList<VelkorExpression>{}, context.Text().GetSpan(6, 2)),
  });
  EXPECT_EQ(mapping::JsonTableIdentifierOrLiteralArgumentText(context, arguments, 0, "column", fallback), "c");
  EXPECT_EQ(mapping::JsonTableIdentifierOrLiteralArgumentText(context, arguments, 1, "column", fallback), "a.b");
  EXPECT_EQ(mapping::JsonTableIdentifierOrLiteralArgumentText(context, arguments, 2, "column", fallback), "col");
  // Checked before the failing calls, because the bag keeps collecting and a report from one of
  // the three accepted arguments would otherwise be mixed in with theirs.
  EXPECT_TRUE(context.Bag().Diagnostics.empty());
  // Index 3 holds a call, which has no plain text. The argument exists, so the diagnostic uses its
  // own span, "67", and not the fallback.
  EXPECT_EQ(mapping::JsonTableIdentifierOrLiteralArgumentText(context, arguments, 3, "column", fallback), "");
  // Index 4 is one past the four arguments. With no node to point at, the diagnostic takes the
  // fallback span, "012", and its message says the argument was expected without asking for an
  // identifier or literal.
  EXPECT_EQ(mapping::JsonTableIdentifierOrLiteralArgumentText(context, arguments, 4, "column type", fallback), "");
  const std::string text = context.Text().Text();
  Strings described;
  for (const VelkorDiagnostic& d : context.Bag().Diagnostics) described.push_back(Describe(d, text));
  EXPECT_EQ(described, (Strings{"PARSE | Expected column to be an identifier or literal. | 67",
                                "PARSE | Expected column type. | 012"}));
}

}  // namespace
}  // namespace velkor
