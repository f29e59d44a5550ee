// Layouts, refusals and the mended layouts of the source formatter, through
// its public entry; one table row per case with the reason beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "formatter/ParsedFormatter.h"
#include "formatter/RawTokenFormatter.h"
#include "formatter/VelkorSourceFormatter.h"
#include "syntax/DiagnosticCodes.h"
#include "syntax/SourceText.h"
#include "syntax/SyntaxNodes.h"
#include "tests/support/TestEnvironment.h"

namespace velkor::testing {
namespace {

// Adds the position only when the span has a line, so a diagnostic without a place ends after its
// message.
std::string Display(const VelkorDiagnostic& d) {
  std::string text = d.Code() + ": " + d.Message();
  if (d.Span().Start.Line > 0) text += " at " + d.Span().Start.ToString();
  return text;
}

// Name becomes part of the gtest name, so it must be unique within the table and made of letters
// and digits. Width is the maximum line length; the indentation is fixed at 2 in the test body.
struct LayoutCase {
  const char* Name;
  std::string Input;
  int Width;
  std::string Expected;
};

class FormatterLayout : public ::testing::TestWithParam<LayoutCase> {};

// Checks two things per row: the layout itself, and that formatting the layout again under the
// same options leaves it as it is.
TEST_P(FormatterLayout, FormatsAsExpectedAndAgainToItself) {
  const LayoutCase& c = GetParam();
  const VelkorFormatOptions options{2, c.Width};
  const VelkorFormatResult result = VelkorSourceFormatter().Format(c.Input, options);
  // An assertion rather than an expectation, as a refused text would make the comparisons below
  // meaningless. The message shows the first diagnostic and guards against an empty list.
  ASSERT_TRUE(result.Ok()) << (result.Diagnostics().empty() ? "" : Display(result.Diagnostics()[0]));
  EXPECT_EQ(result.Text(), c.Expected);
  EXPECT_EQ(VelkorSourceFormatter().Format(result.Text(), options).Text(), c.Expected);
}

// Rows pair an input with its whole expected text. At width 20 the step "  .where(amount > 100)"
// would take 22 characters, so its argument moves to a line of its own, while at 80 it stays. The
// import in ImportBreaksPerBinding needs 40 characters on one line and therefore breaks at 20.
// Some rows pin rewriting as well as spacing: RowLiterals turns two column names and four values
// into two records, a plain column in orderBy gains ".asc" while an expression does not, and a
// group with an empty aggregate() prints "by()".
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatterLayout,
    ::testing::Values(
        // Line ends: CR LF and a lone CR read as LF; the one final line break
        // of the input is kept, several collapse to one, none stays none.
        LayoutCase{"CrLf", "shop.orders.where(a>1)\r\nshop.x.limit(1)\r\n", 80,
                   "shop.orders\n  .where(a > 1)\n\nshop.x\n  .limit(1)\n"},
        LayoutCase{"LoneCr", "val a = 1\rval b = 2", 80, "val a = 1\n\nval b = 2"},
        LayoutCase{"FinalLineBreakKept", "val a=1\n", 80, "val a = 1\n"},
        LayoutCase{"FinalLineBreaksCollapse", "val a=1\n\n\n", 80, "val a = 1\n"},
        LayoutCase{"NoFinalLineBreak", "val a=1", 80, "val a = 1"},
        LayoutCase{"EmptyText", "", 80, ""},
        // Blank lines: any run between statements becomes one empty line;
        // headers stand on consecutive lines.
        LayoutCase{"BlankLinesCollapse", "val a = 1\n\n\n\n\nval b = 2\n", 80, "val a = 1\n\nval b = 2\n"},
        LayoutCase{"HeadersTogether", "schema shop\n\n\nusing old\nimport lib.m\nval a = 1", 80,
                   "schema shop\nusing old\nimport lib.m\n\nval a = 1"},
        // The one-line-or-block rule at a narrow width.
        LayoutCase{"PipelineAtWidth20", "shop.orders.where(amount > 100).select(id, status, customer_id)", 20,
                   "shop.orders\n  .where(\n    amount > 100\n  )\n  .select(\n    id,\n    status,\n"
                   "    customer_id\n  )"},
        LayoutCase{"PipelineAtWidth80", "shop.orders.where(amount > 100).select(id, status, customer_id)", 80,
                   "shop.orders\n  .where(amount > 100)\n  .select(id, status, customer_id)"},
        LayoutCase{"LongCallBreaksPerArgument",
                   "shop.orders.select(concat(aaaaaaaaaa, bbbbbbbbbb, cccccccccc) -> x)", 30,
                   "shop.orders\n  .select(\n    concat(\n      aaaaaaaaaa,\n      bbbbbbbbbb,\n      cccccccccc\n"
                   "    ) -> x\n  )"},
        LayoutCase{"BooleanChainOneOperandPerLine",
                   "shop.orders.where(aaaaaaaaaa > 1 and bbbbbbbbbb < 2 or (cc == 3 and dd == 4))", 30,
                   "shop.orders\n  .where(\n    aaaaaaaaaa > 1\n    and bbbbbbbbbb < 2\n    or (\n"
                   "      cc == 3 and dd == 4\n    )\n  )"},
        LayoutCase{"WhitespaceNormalised", "val   x   =   f( 1 ,2,  3 )", 80, "val x = f(1, 2, 3)"},
        LayoutCase{"ImportBreaksPerBinding", "import lib.mod { alpha -> a, beta -> b }", 20,
                   "import lib.mod {\n  alpha -> a,\n  beta -> b\n}"},
        LayoutCase{"WithBindingOnOneLine", "with { b = numbers(3) } b.select(id)", 80,
                   "with {\n  b = numbers(3)\n}\nb\n  .select(id)"},
        LayoutCase{"Extension",
                   "extension T { method m(t: T)(n: Int32) => T = t.limit(n) column c: Int32 = a + 1 column d = a }",
                   80,
                   "extension T {\n  method m(t: T)(n: Int32) => T =\n    t\n      .limit(n)\n"
                   "  column c: Int32 = a + 1\n  column d = a\n}"},
        LayoutCase{"ParenthesesKeptAsWritten", "val x = (a + b) * c - (d)", 80, "val x = (a + b) * c - (d)"},
        LayoutCase{"WindowBlock", "shop.orders.select(row_number().over { partitionBy(a)   orderBy(b.desc) } -> rn)",
                   80, "shop.orders\n  .select(\n    row_number().over {\n      partitionBy(a)\n"
                       "      orderBy(b.desc)\n    } -> rn\n  )"},
        // Layouts that had to change to read back as the same program (the
        // read-back check found each of them).
        LayoutCase{"CrossJoinHasNoImpliedPredicate", "shop.orders.crossJoin(shop.customers.as(c))", 80,
                   "shop.orders\n  .crossJoin(shop.customers.as(c))"},
        LayoutCase{"JoinKeepsItsQuerySteps",
                   "shop.orders.innerJoin(shop.customers.where(active == 1).select(id, name).as(c) on "
                   "customer_id == c.id)",
                   80,
                   "shop.orders\n  .innerJoin(\n    shop.customers\n      .where(active == 1)\n"
                   "      .select(id, name)\n      .as(c)\n    on customer_id == c.id\n  )"},
        LayoutCase{"JoinOfATableFunction", "shop.orders.leftJoin(numbers(10).as(n) on id == n.number)", 80,
                   "shop.orders\n  .leftJoin(numbers(10).as(n) on id == n.number)"},
        LayoutCase{"ExtensionQueryArguments", "shop.orders.myExt(shop.customers.where(a > 1), x.select(b))(1, 2)",
                   80, "shop.orders\n  .myExt(shop.customers.where(a > 1), x.select(b))(1, 2)"},
        LayoutCase{"ExtensionQueryArgumentsBroken", "shop.orders.myExt(shop.customers.where(a > 1), x.select(b))",
                   30,
                   "shop.orders\n  .myExt(\n    shop.customers\n      .where(a > 1),\n    x\n      .select(b)\n  )"},
        LayoutCase{"SecondArgumentGroupKeptAsWritten", "shop.orders.myExt(1, 2)(3)", 80,
                   "shop.orders\n  .myExt(1, 2)(3)"},
        LayoutCase{"InlineCaseReadsBack", "shop.orders.where(case when a > 1 then 2 else 3 end == 2)", 80,
                   "shop.orders\n  .where(case when a > 1 then 2 else 3 end == 2)"},
        LayoutCase{"CaseBlock", "shop.orders.select(case when a > 1 and b then 2 else 3 end -> x)", 80,
                   "shop.orders\n  .select(\n    case\n      when\n        a > 1\n        and b\n      then 2\n"
                   "      else 3\n    end -> x\n  )"},
        LayoutCase{"RowLiterals", "<[id, amount 1, 2.5, 2, 3]>.insert(archive)", 80,
                   "[{id: 1, amount: 2.5}, {id: 2, amount: 3}]\n  .insert(archive)"},
        LayoutCase{"UpdatePredicateBeforeAssignments",
                   "shop.orders.update { into orders where(id == 1) set(1 -> amount) }", 80,
                   "shop.orders\n  .update { into orders where(id == 1) set(1 -> amount) }"},
        LayoutCase{"TypedStepsKeepTheirBrackets",
                   "shop.orders.select[[a: Int32]].removeColumn[T ++ [b: Int32]].group { by[T] aggregate(count() -> n) }",
                   80,
                   "shop.orders\n  .select[[a: Int32]]\n  .removeColumn[T ++ [b: Int32]]\n  .group {\n    by[T]\n"
                   "    aggregate(count() -> n)\n  }"},
        LayoutCase{"EmptyArgumentListsKept", "shop.orders.select().orderBy().group { aggregate() }", 80,
                   "shop.orders\n  .select()\n  .orderBy()\n  .group {\n    by()\n  }"},
        LayoutCase{"ModuleSourcesKeepTheirBackslashes",
                   "with { q = \"lib.a\\\\b.src\" } q.leftJoin(\"lib.m\\\"x.src\".as(m) on id == m.id)", 80,
                   "with {\n  q = \"lib.a\\\\b.src\"\n}\nq\n  .leftJoin(\"lib.m\\\"x.src\".as(m) on id == m.id)"},
        LayoutCase{"StrictTableKeepsItsKeyword", "strict   table s [a:Int32]", 80, "strict table s [a: Int32]"},
        LayoutCase{"DescendingOrderOfAnExpression", "shop.orders.orderBy(a + 1, b)", 80,
                   "shop.orders\n  .orderBy(a + 1, b.asc)"}),
    [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.Name); });

// Input may contain any line ends; Expected is compared with the output of Display, including the
// " at line:column" tail.
struct RefusalCase {
  const char* Name;
  std::string Input;
  std::string Expected;  // the display of the only diagnostic
};

class FormatterRefusal : public ::testing::TestWithParam<RefusalCase> {};

// Uses the default options, as a refusal does not depend on the width in these rows. It demands
// exactly one diagnostic, so a second error reported along with the expected one also fails the
// row.
TEST_P(FormatterRefusal, ReturnsTheNormalisedTextWithOneError) {
  const RefusalCase& c = GetParam();
  const VelkorFormatResult result = VelkorSourceFormatter().Format(c.Input);
  EXPECT_FALSE(result.Ok());
  EXPECT_EQ(result.Text(), VelkorSourceFormatter::NormalizeLineEndings(c.Input));
  ASSERT_EQ(result.Diagnostics().size(), 1u);
  EXPECT_EQ(Display(result.Diagnostics()[0]), c.Expected);
}

// Positions count from 1. In "val x = 1 // note" the slashes are at byte 10, hence column 11. In
// LineCommentOnALaterLine the slashes inside both literals are passed over and the pair at index
// 15 of the second line gives 2:16. The indented macro is reported at its word, after the two
// blanks, so at 2:3. A new row must bring its position along, because the comparison covers the
// full display.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatterRefusal,
    ::testing::Values(
        RefusalCase{"LineComment", "val x = 1 // note\r\n",
                    "unsupported_comments: Line comments are not supported by the formatter yet. at 1:11"},
        RefusalCase{"LineCommentOnALaterLine", "val s = '//'\nval t = \"a//b\" // x",
                    "unsupported_comments: Line comments are not supported by the formatter yet. at 2:16"},
        // Formatting prints the expanded tree: a definition would be lost.
        RefusalCase{"MacroDefinition", "macro m(a: T) = <{$a.limit(1)}>\nm(shop.orders)\n",
                    "VELKOR_FORMAT_MACRO_DEFINITIONS: Macro definitions are not supported by the formatter yet. "
                    "at 1:1"},
        RefusalCase{"IndentedMacroDefinition", "val a = 1\n  macro m() = <{x}>\n",
                    "VELKOR_FORMAT_MACRO_DEFINITIONS: Macro definitions are not supported by the formatter yet. "
                    "at 2:3"},
        RefusalCase{"SyntaxError", "shop.orders.where(", "VELKOR_PARSE_ERROR: Unexpected Velkor syntax. at 1:1"},
        // The mapper keeps no record of this statement, so any layout
        // would drop it.
        RefusalCase{"StatementWithoutRecord", "val a = 1\njson view v = shop.orders.select(a)",
                    "VELKOR_FORMAT_CHANGED_PROGRAM: The formatted text would not read back as the same program; "
                    "the formatter left it unchanged. at 2:1"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.Name); });

TEST(FormatterRefusals, QuotedSlashesAndDivisionAreNoComments) {
  // Covers both quote kinds, a single slash, and an escaped quote: in 'it\'s //' the backslash
  // keeps the literal open, so the slashes after it are still inside.
  for (const std::string text : {"val a = 'x//y'", "val a = \"x//y\"", "val a = 4 / 2", "val a = 'it\\'s //'"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(VelkorSourceFormatter::FindLineComment(text), std::string::npos);
    EXPECT_TRUE(VelkorSourceFormatter().Format(text).Ok());
  }
  // After an unclosed quote nothing further is scanned.
  EXPECT_EQ(VelkorSourceFormatter::FindLineComment("val a = 'x // y"), std::string::npos);
  // The doubled quote after x does not close the literal, so the slashes belong to it and the last
  // quote is the closing one.
  EXPECT_EQ(VelkorSourceFormatter::FindLineComment("val a = 'x'' // y'"), std::string::npos);
  // Only quotes shield the slashes. A block comment does not, so the pair inside it is found at
  // index 3.
  EXPECT_EQ(VelkorSourceFormatter::FindLineComment("/* // */"), 3u);
}

TEST(FormatterRefusals, DeepNestingIsADiagnosticNotACrash) {
  // The body runs through RunOnSmallStack, where recursion that is not stopped in time would show
  // as an overflow instead of passing by luck on a large stack.
  RunOnSmallStack([] {
    // Past the formatter's limit, within the mapper's.
    const int depth = VelkorSourceFormatter::kMaxNestingDepth + 10;
    // With a limit of 150 the depth is 160, so the text holds 160 opening and 160 closing
    // parentheses around a single digit.
    const std::string text = "val x = " + std::string(depth, '(') + "1" + std::string(depth, ')');
    const VelkorFormatResult result = VelkorSourceFormatter().Format(text);
    ASSERT_FALSE(result.Ok());
    ASSERT_EQ(result.Diagnostics().size(), 1u);
    EXPECT_EQ(result.Diagnostics()[0].Code(), codes::kFormatNestingDepth);
    // The input has no line ends to normalise, so the refused text must equal it byte for byte.
    EXPECT_EQ(result.Text(), text);
    // Ordinary nesting still formats.
    const std::string shallow = "val x = " + std::string(40, '(') + "1" + std::string(40, ')');
    // The 40 pairs make a line of 89 characters, past the default width of 80, and the expected
    // text is still the unbroken input: parentheses are kept and offer no place to wrap here.
    EXPECT_EQ(VelkorSourceFormatter().Format(shallow).Text(), shallow);
  });
}

// Guards the difference between length and depth. If each operator of a chain counted as a level,
// both texts would go far beyond the limit of 150 and be refused.
TEST(FormatterRefusals, LongOperatorChainsAreNoNesting) {
  RunOnSmallStack([] {
    std::string sum = "val x = a0";
    std::string all = "shop.orders.where(a0 > 0";
    // The operands run from a0 to a1999, so the sum has 2000 of them without any parentheses.
    for (int i = 1; i < 2000; ++i) sum += " + a" + std::to_string(i);
    for (int i = 1; i < 500; ++i) all += " and a" + std::to_string(i) + " > 0";
    all += ")";
    const VelkorFormatResult sumResult = VelkorSourceFormatter().Format(sum);
    ASSERT_TRUE(sumResult.Ok());
    // The sum is far longer than the width and still comes back on one line, since a plain
    // arithmetic chain is not broken at its operators.
    EXPECT_EQ(sumResult.Text(), sum);
    const VelkorFormatResult allResult = VelkorSourceFormatter().Format(all);
    ASSERT_TRUE(allResult.Ok());
    // One operand per line inside the broken where call.
    EXPECT_EQ(std::count(allResult.Text().begin(), allResult.Text().end(), '\n'), 2 + 500);
  });
}

// Shows the fallback working per statement: the val is printed from the tree, while the table next
// to it goes through the raw tokens. One unsupported option therefore does not spoil the layout of
// the rest.
TEST(FormatterResult, ToleratedErrorsFallBackToRawTokensAndAreDropped) {
  // The without-overlaps constraint is an unsupported feature of the
  // compiler, not of the parse; an unsupported configured-table option is
  // one of the parse, and that statement is re-spaced from its source.
  const VelkorFormatResult result =
      VelkorSourceFormatter().Format("val a=1\ntable t { columns = [a: Int32] engine=MergeTree }");
  ASSERT_TRUE(result.Ok());
  // The parse error that caused the fallback was tolerated, so it is removed from the result and
  // the caller sees a plain success.
  EXPECT_TRUE(result.Diagnostics().empty());
  // The raw rule spaces by token and knows no types, so the written "[a: Int32]" comes out as "[a
  // : Int32]", with no blank between "=" and the bracket or between the bracket and the next word.
  EXPECT_EQ(result.Text(), "val a = 1\n\ntable t {\n  columns =[a : Int32]engine = MergeTree\n}");
}

// Negative indentation must give the same text as 0. A width of 0 is treated as 1, so nothing fits
// and the call breaks, but the table name stays whole because it has no place to break.
TEST(FormatterOptions, IndentationAndWidthAreClamped) {
  const std::string text = "shop.orders.where(a > 1)";
  EXPECT_EQ(VelkorSourceFormatter().Format(text, VelkorFormatOptions{0, 80}).Text(), "shop.orders\n.where(a > 1)");
  EXPECT_EQ(VelkorSourceFormatter().Format(text, VelkorFormatOptions{-3, 80}).Text(), "shop.orders\n.where(a > 1)");
  EXPECT_EQ(VelkorSourceFormatter().Format(text, VelkorFormatOptions{2, 0}).Text(),
            "shop.orders\n  .where(\n    a > 1\n  )");
  EXPECT_EQ(VelkorFormatOptions::Default(), (VelkorFormatOptions{2, 80}));
  EXPECT_EQ(VelkorFormatOptions::Default().ToString(), "VelkorFormatOptions { IndentSize = 2, MaxLineLength = 80 }");
}

// Statement kinds the grammar does not read today, laid out from records.
TEST(ParsedFormatterRecords, FunctionsAndProcedures) {
  // The source is empty and the records carry no spans, so the expected texts can come only from
  // the fields of the records.
  const formatting::ParsedFormatter layout(SourceText::From(""), {}, VelkorFormatOptions{});
  const auto a = std::make_shared<const IdentifierExpression>("a", SourceSpan::None);
  const auto one = std::make_shared<const LiteralExpression>("1", LiteralKind::Integer, SourceSpan::None);
  const auto body = std::make_shared<const BinaryExpression>(a, "+", one, SourceSpan::None);
  const NodeList<RoutineParameter> parameters{std::make_shared<const RoutineParameter>("a", "Int32", SourceSpan::None)};
  const FunctionDeclarationStatement function("f", parameters, body, SourceSpan::None);
  EXPECT_EQ(layout.RenderStatement(function), "function f(a: Int32) = a + 1");
  // An empty parameter list prints no parentheses at all, unlike the routine above.
  const FunctionDeclarationStatement bare("g", {}, one, SourceSpan::None);
  EXPECT_EQ(layout.RenderStatement(bare), "function g = 1");

  // The null stands for a return without a value, which prints as a bare "return;".
  const NodeList<ExecutableStatement> thenBody{
      std::make_shared<const ProcedureReturnStatement>(nullptr, SourceSpan::None)};
  // The variable has no initial value, passed as null, and prints without an "=" part. Both
  // branches of the if share one body list, which is fine because the nodes are const and only
  // read.
  const NodeList<ExecutableStatement> procedureBody{
      std::make_shared<const ProcedureVariableDeclarationStatement>("v", "Int32", nullptr, SourceSpan::None),
      std::make_shared<const ProcedureIfStatement>(a, thenBody, thenBody, SourceSpan::None)};
  const ProcedureDeclarationStatement procedure("p", parameters, procedureBody, SourceSpan::None);
  // Statements inside a procedure end in semicolons and blocks do not. The else starts its own
  // line after the closing brace, unlike in the raw token layout, where it follows the brace
  // directly.
  EXPECT_EQ(layout.RenderStatement(procedure),
            "procedure p(a: Int32) {\n  var v: Int32;\n  if (a) {\n    return;\n  }\n  else {\n    return;\n  }\n}");
}

// Operations printed from their text: the splitters and the apply layout.
TEST(RawOperationPaths, SplittersFollowTheTopLevel) {
  using formatting::ParsedFormatter;
  // The result is the index of the blank before the word: "t.as(x)" fills 0 to 6, so 7 is returned
  // and the word itself starts at 8. A caller that cuts there gets the source without a trailing
  // blank.
  EXPECT_EQ(ParsedFormatter::IndexOfTopLevelOn("t.as(x) on a == b"), 7u);
  EXPECT_EQ(ParsedFormatter::IndexOfTopLevelOn("f(x on y) on z"), 9u) << "not inside parentheses";
  EXPECT_EQ(ParsedFormatter::IndexOfTopLevelOn("t ON a"), std::string::npos) << "capitals do not match";
  EXPECT_EQ(ParsedFormatter::IndexOfTopLevelOn("t.on(a)"), std::string::npos) << "needs a blank on each side";
  EXPECT_EQ(ParsedFormatter::IndexOfTopLevelOn("' on ' on x"), 6u) << "not inside a literal";

  EXPECT_TRUE(ParsedFormatter::ContainsTopLevelQueryStep("t.where(a)"));
  EXPECT_FALSE(ParsedFormatter::ContainsTopLevelQueryStep("t.as(x)")) << "an alias is no step";
  EXPECT_FALSE(ParsedFormatter::ContainsTopLevelQueryStep("f(t.where(a))"));
  // The apply methods are recognised by their own test, so a name can be an apply method and still
  // not begin a pipeline step.
  EXPECT_FALSE(ParsedFormatter::ContainsTopLevelQueryStep("t.innerApply(u)")) << "not a step name";
  EXPECT_TRUE(ParsedFormatter::IsApplyMethod("INNERAPPLY"));

  // A piece ends where the next step begins. The alias is no step for this purpose, so ".as(c)"
  // stays attached to the select before it.
  EXPECT_EQ(ParsedFormatter::SplitRawOperations(".where(a).select(b).as(c)"),
            (std::vector<std::string>{".where(a)", ".select(b).as(c)"}));
  EXPECT_EQ(ParsedFormatter::SplitRawOperations("x.where(a).select(b)"),
            (std::vector<std::string>{"x.where(a).select(b)"}))
      << "only a text that begins with the first step's dot is split";
  EXPECT_EQ(ParsedFormatter::ReadIdentifier("ab_1(x", 0), "ab_1");
  // A start beyond the end gives an empty string and does not throw, so callers may probe past the
  // last character.
  EXPECT_EQ(ParsedFormatter::ReadIdentifier("ab", 5), "");
}

// Each element of the result is one finished line, already indented. Level 1 with an indentation
// of 2 gives the two leading blanks.
TEST(RawOperationPaths, ApplyMethods) {
  const formatting::ParsedFormatter layout(SourceText::From(""), {}, VelkorFormatOptions{2, 40});
  EXPECT_EQ(layout.TryRenderRawApplyOperation("crossApply(t.as(x) on a == b)", 1),
            (formatting::Lines{"  .crossApply(t.as(x) on a == b)"}))
      << "the leading dot is supplied";
  // On one line this would take 39 characters and fit the width of 40, so it is the where step and
  // not the length that forces the block. The predicate then gets a line of its own and is written
  // with parentheses.
  EXPECT_EQ(layout.TryRenderRawApplyOperation(".outerApply(t.where(a > 1) on a == b)", 1),
            (formatting::Lines{"  .outerApply(", "    t", "      .where(a > 1)", "    on(a == b)", "  )"}))
      << "a query with a step takes the block form";
  // Any other method gives no value rather than an empty list, so a caller can tell "not mine"
  // from "nothing to print".
  EXPECT_FALSE(layout.TryRenderRawApplyOperation(".select(a)", 1).has_value());
}

// Same shape as the layout table, but Input need not be a valid program, as these rows never reach
// the parser.
struct RawCase {
  const char* Name;
  std::string Input;
  int Width;
  std::string Expected;
};

class RawTokenLayout : public ::testing::TestWithParam<RawCase> {};

// Calls the raw formatter directly, so neither the refusals nor the read-back check take part;
// only the fixed token rule is under test.
TEST_P(RawTokenLayout, Renders) {
  const RawCase& c = GetParam();
  EXPECT_EQ(RawTokenFormatter::Render(c.Input, VelkorFormatOptions{2, c.Width}), c.Expected);
}

// In WrapAtCommas the first line "call aaaaaa, bbbbbb," is exactly 20 characters, which still
// counts as fitting, and the rest continues one level deeper. A text that starts with a step is
// indented as if its source stood on the line above. BraceElse pins "}else" without a blank, and
// NumbersAndQuotedLiterals shows that dots in a number and a doubled quote do not split a token.
INSTANTIATE_TEST_SUITE_P(
    Cases, RawTokenLayout,
    ::testing::Values(
        RawCase{"WhitespaceInCalls", "f(  a ,\n  b  )", 80, "f(a, b)"},
        RawCase{"OperatorsSpaced", "x=y=>z->w", 80, "x = y => z -> w"},
        RawCase{"NumbersAndQuotedLiterals", "f(1.2.3, 'a,''b')", 80, "f(1.2.3, 'a,''b')"},
        RawCase{"BlockCommentLikeAWord", "a /* c */ b", 80, "a /* c */ b"},
        RawCase{"BraceElse", "if x { a } else { b }", 80, "if x {\n  a\n}else {\n  b\n}"},
        RawCase{"LeadingStep", ".where(a).select(b)", 80, "  .where(a)\n  .select(b)"},
        RawCase{"WrapAtCommas", "call aaaaaa, bbbbbb, cccccc, dddddd", 20,
                "call aaaaaa, bbbbbb,\n  cccccc, dddddd"},
        RawCase{"NoTokens", "  \n ", 80, ""}),
    [](const ::testing::TestParamInfo<RawCase>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace velkor::testing
