// The textual macro expander: definitions cut out, calls filled in, the
// one diagnostic of a failed expansion and the text handed on with it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <limits>
#include <optional>

#include "frontend/VelkorMacroExpander.h"
#include "support/ResourceLimitException.h"
#include "support/ResourceLimitOperation.h"
#include "support/ResourceLimitPolicy.h"

namespace velkor {
namespace {

using Expander = VelkorMacroExpander;

struct ExpansionCase {
  // Also serves as the suffix of the generated test's name, so it must be unique in the table and
  // hold only what GoogleTest accepts there: letters, digits and underscores.
  const char* Name;
  std::string Input;
  std::string Source;
  std::string Message;  // "" when the expansion succeeds
};

// GoogleTest finds this overload through the argument's namespace and prints the case name instead
// of the raw bytes of the struct.
void PrintTo(const ExpansionCase& c, std::ostream* out) { *out << c.Name; }

class Expansion : public ::testing::TestWithParam<ExpansionCase> {};

TEST_P(Expansion, GivesTheTextAndTheOneDiagnostic) {
  const ExpansionCase& c = GetParam();
  const VelkorMacroExpansionResult result = Expander::Expand(c.Input);
  EXPECT_EQ(result.Source, c.Source);
  if (c.Message.empty()) {
    // The streamed message is evaluated only when the check fails, that is, when there is a first
    // diagnostic to read.
    EXPECT_TRUE(result.Diagnostics.empty()) << result.Diagnostics[0].Message();
    return;
  }
  // Fatal, because the next line reads element 0.
  ASSERT_EQ(result.Diagnostics.size(), 1u);
  const VelkorDiagnostic& diagnostic = result.Diagnostics[0];
  EXPECT_EQ(diagnostic.Message(), c.Message);
  EXPECT_EQ(diagnostic.Code(), "VELKOR_TYPE_CHECK");
  EXPECT_EQ(diagnostic.Severity(), DiagnosticSeverity::Error);
  EXPECT_EQ(diagnostic.Properties(), nullptr);
  // Always the first character of the input, whatever failed where.
  EXPECT_EQ(diagnostic.Span().Start, (SourceLocation{1, 1, 0}));
  // One unit past the start. This holds for the table because its failing inputs all begin with an
  // ordinary character; an input that begins with a line feed has a test of its own below.
  EXPECT_EQ(diagnostic.Span().End, (SourceLocation{1, 2, 1}));
}

// Tries how arguments are split. "m(x, ,)" drops the empty pieces and leaves one argument, so 'b'
// is missing, while "M(x, y, z)" fails on the count. Commas inside brackets or quotes belong to
// the argument. The line feed at the end puts the call on a line of its own.
const std::string kTwoParams = "macro m(a: T, b: T) = <{$a $b}>\n";
// Tries exact number comparison. The argument 1 equals 1.0 and gives "big"; 0.999... with thirty
// nines would round to 1 in a double, yet must give "small". "5-" reads as -5 and so gives "small"
// too.
const std::string kScalar = "macro m(r: T)(n: Int) = if (n >= 1.0) <{big}> else <{small}>\n";
// The condition must be a boolean: TRUE in any case picks the first template, while 1.50 is
// refused and quoted in the message with its trailing zero.
const std::string kFlag = "macro m(r: T)(f: Bool) = if (f) <{yes}> else <{no}>\n";

// A one-line definition is cut out and leaves a line feed in its place; its own line end stays, so
// results begin with two. A definition holding one line feed leaves just that one, which keeps the
// line count. Where a failure happens decides what is handed on: a malformed definition such as
// one without '=' stays in the text, a call with too few argument groups stays as well, but a call
// that fails while being filled in is dropped and the text after it is copied unexpanded.
INSTANTIATE_TEST_SUITE_P(
    Macros, Expansion,
    ::testing::Values(
        ExpansionCase{"NoMacroLeavesTheText", "from t\n  .where(macro_x > 1)\n", "from t\n  .where(macro_x > 1)\n", ""},
        ExpansionCase{"DefinitionAloneLeavesAnEmptyLine", "macro m() = <{x}>\nfoo", "\n\nfoo", ""},
        ExpansionCase{"DefinitionOverTwoLinesKeepsTheLineCount", "macro m() =\n  <{x}>\nfoo", "\n\nfoo", ""},
        ExpansionCase{"TextAfterADefinitionOnItsLineStays", "macro m() = <{x}> tail\nm()", "\n tail\nx", ""},
        ExpansionCase{"CallBeforeItsDefinition", "m()\nmacro m() = <{x}>", "x", ""},
        ExpansionCase{"CallInAnotherCase", "macro Lim(n: Int) = <{.limit($n)}>\nfrom t\nLIM(5)", "\n\nfrom t\n.limit(5)",
                      ""},
        ExpansionCase{"IndentedCallKeepsItsIndentOnItsOwnLine", "macro w() = <{.where(a)}>\nfrom t\n  w()\n.select(a)",
                      "\n\nfrom t\n  \n.where(a).select(a)", ""},
        // Dropping the line break after the call would glue "t" and
        // "select" into one name.
        ExpansionCase{"LineBreakKeptWhereTokensWouldJoin", "macro src() = <{from t}>\nsrc()\nselect", "\n\nfrom t\nselect",
                      ""},
        ExpansionCase{"OperatorsDoNotJoinEither", "macro m() = <{a -}>\nm()\n- b", "\n\na -\n- b", ""},
        ExpansionCase{"ExpansionIsNotScannedAgain", "macro a() = <{b()}>\nmacro b() = <{x}>\na()", "\n\n\n\nb()", ""},
        ExpansionCase{"LoneDollarAndDollarDigitAreCopied", "macro m(a: T) = <{$ $1 $a$}>\nm(t)", "\n\n$ $1 t$", ""},
        ExpansionCase{"PlaceholderIgnoresCase", "macro m(Src: T) = <{from $src}>\nm(t)", "\n\nfrom t", ""},
        ExpansionCase{"CommasInsideBracketsAndQuotesDoNotSplit", kTwoParams + "m(f(1, 2), 'x, y')",
                      "\n\nf(1, 2) 'x, y'", ""},
        ExpansionCase{"LaterParameterOfTheSameNameWins", "macro m(a: T)(a: Int) = <{$a}>\nm(t)(5)", "\n\n5", ""},
        ExpansionCase{"DottedIdentifierArgument", "macro m(c: identifier) = <{$c}>\nm( db . t )", "\n\ndb . t", ""},
        ExpansionCase{"RowPredicateArgument", "macro m(p: r ==> Bool) = <{.where($p)}>\nm(r: Row ==> r.x > 1)",
                      "\n\n.where(r.x > 1)", ""},
        ExpansionCase{"NumbersCompareExactly", kScalar + "m(t)(1)", "\n\nbig", ""},
        ExpansionCase{"NumbersCompareExactlyBelow", kScalar + "m(t)(0.999999999999999999999999999999)", "\n\nsmall", ""},
        ExpansionCase{"TrailingSign", kScalar + "m(t)(5-)", "\n\nsmall", ""},
        ExpansionCase{"BooleanArgumentInAnyCase", kFlag + "m(t)(TRUE)", "\n\nyes", ""},
        ExpansionCase{"ParameterChainsResolve", "macro m(a: T)(x: Int, y: Int) = if (x == 2) <{two}> else <{other}>\nm(t)(y, 2)",
                      "\n\ntwo", ""},
        ExpansionCase{"StringsCompareOrdinally", "macro m(a: T)(s: Text) = if (s == 'A') <{A}> else <{a}>\nm(t)('a')",
                      "\n\na", ""},
        // Failures: the first one stops the expansion.
        ExpansionCase{"DuplicateNamesDifferingInCase", "macro m() = <{a}>\nmacro M() = <{b}>\nm()", "\n\n\n\nm()",
                      "Duplicate macro definition 'M'."},
        ExpansionCase{"MissingOnlyArgument", "macro m(a: T) = <{$a}>\nm()", "\n\n",
                      "Macro 'm' does not provide argument 'a'."},
        ExpansionCase{"MissingSecondArgument", kTwoParams + "m(x)", "\n\n", "Macro 'm' does not provide argument 'b'."},
        ExpansionCase{"EmptyArgumentsAreDropped", kTwoParams + "m(x, ,)", "\n\n",
                      "Macro 'm' does not provide argument 'b'."},
        ExpansionCase{"TooManyArguments", kTwoParams + "M(x, y, z)", "\n\n",
                      "Macro 'M' expected 2 arguments in a group but received 3."},
        ExpansionCase{"TooFewArgumentGroups", kScalar + "m(t)\nnext", "\n\nm(t)\nnext",
                      "Expected macro argument group starting with '('."},
        ExpansionCase{"SecondCallFailsFirstStaysExpanded", "macro m(a: T) = <{[$a]}>\nm(1)\nm()\nm(3)", "\n\n[1]\nm(3)",
                      "Macro 'm' does not provide argument 'a'."},
        ExpansionCase{"UnknownPlaceholder", "macro m(a: T) = <{$b}>\nm(t)", "\n\n",
                      "Macro 'm' template references unknown placeholder '$b'."},
        ExpansionCase{"NumberIsNotBoolean", kFlag + "m(t)(1.50)", "\n\n",
                      "Macro 'm' if condition 'f' is not boolean; found 1.50."},
        ExpansionCase{"QuotedNumberIsAString", "macro m(a: T)(n: Int) = if (n == '5') <{x}> else <{y}>\nm(t)(5)", "\n\n",
                      "Macro 'm' cannot compare 5 and 5."},
        ExpansionCase{"OperatorInsideQuotesStillSplits", "macro m(a: T) = if ('a>=b' == 'c') <{x}> else <{y}>\nm(t)",
                      "\n\n", "Macro 'm' cannot evaluate compile-time value ''a'."},
        ExpansionCase{"OrderingBooleans", kFlag.substr(0, 0) + "macro m(a: T) = if (true < false) <{x}> else <{y}>\nm(t)",
                      "\n\n", "Macro 'm' cannot apply '<' to boolean values."},
        ExpansionCase{"OrderingStrings", "macro m(a: T) = if ('a' > 'b') <{x}> else <{y}>\nm(t)", "\n\n",
                      "Macro 'm' cannot apply '>' to string values."},
        ExpansionCase{"ParameterNamingItself", "macro m(a: T)(x: Int) = if (x) <{x}> else <{y}>\nm(t)(x)", "\n\n",
                      "Macro 'm' compile-time value 'x' refers back to itself."},
        ExpansionCase{"IdentifierParameter", "macro m(c: Identifier) = <{$c}>\nm(1a)", "\n\n",
                      "Macro 'm' identifier parameter 'c' requires an identifier argument, found '1a'."},
        ExpansionCase{"RowPredicateParameter", "macro m(p: r ==> Bool) = <{$p}>\nm(r.x > 1)", "\n\n",
                      "Macro 'm' row predicate parameter 'p' requires 'label: RowType ==> predicate'."},
        ExpansionCase{"ParameterWithoutType", "macro m(a) = <{x}>\nm(t)", "\n\nm(t)",
                      "Macro parameter 'a' requires a type annotation."},
        ExpansionCase{"InvalidParameterName", "macro m(1a: T) = <{x}>", "\n", "Invalid macro parameter name '1a'."},
        ExpansionCase{"MissingEquals", "macro m(a: T) <{x}>\nm(t)", "macro m(a: T) <{x}>\nm(t)",
                      "Macro definition requires '=' before its body."},
        ExpansionCase{"MissingName", "macro (a: T) = <{x}>", "macro (a: T) = <{x}>", "Expected macro name."},
        ExpansionCase{"BodyWithoutTemplate", "macro m() = x", "macro m() = x",
                      "Macro 'macro' body requires a <{ ... }> template."},
        ExpansionCase{"TemplateClosedWithoutAngle", "macro m() = <{x} >", "macro m() = <{x} >",
                      "Macro 'macro' template must close with '}>'."},
        ExpansionCase{"UnterminatedTemplate", "macro m() = <{x", "macro m() = <{x",
                      "Unterminated template body in macro 'macro'."},
        ExpansionCase{"IfWithoutElse", "macro m() = if (true) <{x}>", "macro m() = if (true) <{x}>",
                      "Expected 'else'."},
        ExpansionCase{"UnterminatedParameterGroup", "macro m(a: T = <{x}>", "macro m(a: T = <{x}>",
                      "Unterminated macro parameter group."}),
    [](const ::testing::TestParamInfo<ExpansionCase>& info) { return std::string(info.param.Name); });

TEST(MacroExpander, DiagnosticCoversTheFirstCharacterWhateverItIs) {
  // A failure in a text whose first character is a line feed: the span
  // still covers that one character, ending on line 2.
  VelkorMacroExpansionResult result = Expander::Expand("\nmacro m() = x");
  ASSERT_EQ(result.Diagnostics.size(), 1u);
  EXPECT_EQ(result.Diagnostics[0].Span().Start, (SourceLocation{1, 1, 0}));
  EXPECT_EQ(result.Diagnostics[0].Span().End, (SourceLocation{2, 1, 1}));
  // Empty input has no first character for a span to cover; it simply succeeds with an empty
  // result.
  result = Expander::Expand("");
  EXPECT_EQ(result.Source, "");
  EXPECT_TRUE(result.Diagnostics.empty());
}

TEST(MacroExpander, ExtractsDefinitionTextsAsWritten) {
  const std::string text =
      "from t\n  macro a(x: T) = <{ $x }> rest\nmacro  B(x: T)\n (n: Int) =\n if (n > 1) <{ y }> else <{ z }>\n";
  // Each text runs from the word "macro" to the closing "}>", so " rest" is left out. Line breaks,
  // double spaces and the blanks inside the template are kept, although expanding would trim the
  // latter.
  EXPECT_EQ(Expander::ExtractDefinitionTexts(text),
            (std::vector<std::string>{"macro a(x: T) = <{ $x }>",
                                      "macro  B(x: T)\n (n: Int) =\n if (n > 1) <{ y }> else <{ z }>"}));
  // The keyword must be a whole word: "macro_t" does not start a definition.
  EXPECT_TRUE(Expander::ExtractDefinitionTexts("from macro_t\n").empty());
  // A definition without '=' throws here, whereas Expand reports the same mistake as a diagnostic.
  EXPECT_THROW(Expander::ExtractDefinitionTexts("macro a(x: T) <{x}>"), Expander::MacroExpansionException);
}

TEST(MacroExpander, TemplatesAreTrimmedAndBracesInsideStayBalanced) {
  const VelkorMacroExpansionResult result =
      Expander::Expand("macro m(a: T) = <{  { x: {$a} } '}>' }>\nm(1)");
  EXPECT_TRUE(result.Diagnostics.empty());
  EXPECT_EQ(result.Source, "\n\n{ x: {1} } '}>'");
}

TEST(MacroExpander, DecimalsParseRenderAndCompareExactly) {
  struct Case {
    const char* Text;
    const char* Rendered;  // nullptr: not a number
  };
  // A sign may stand before or after the digits, and commas are skipped once a digit has been
  // read. Rendering drops leading zeros and the sign of a zero but keeps the fraction's digits, so
  // "-0.0" becomes "0.0". Exponents, two signs, two points and quoted digits are not numbers.
  for (const Case& c : {Case{"1.50", "1.50"}, Case{" +007 ", "7"}, Case{"-0.0", "0.0"}, Case{"5-", "-5"},
                        Case{"1,234.5", "1234.5"}, Case{".5", "0.5"}, Case{"12345678901234567890123456789012.1", "12345678901234567890123456789012.1"},
                        Case{"1e5", nullptr}, Case{"", nullptr}, Case{".", nullptr}, Case{"--1", nullptr},
                        Case{"1.2.3", nullptr}, Case{",1", nullptr}, Case{"'5'", nullptr}}) {
    const std::optional<Expander::ExactDecimal> number = Expander::ParseDecimal(c.Text);
    if (c.Rendered == nullptr) {
      EXPECT_FALSE(number) << c.Text;
      continue;
    }
    ASSERT_TRUE(number) << c.Text;
    EXPECT_EQ(Expander::Render(Expander::NumericValue{*number}), c.Rendered) << c.Text;
  }
  // Dereferences both results unchecked, so pass it only texts that ParseDecimal accepts.
  const auto compare = [](const char* a, const char* b) {
    return Expander::CompareDecimals(*Expander::ParseDecimal(a), *Expander::ParseDecimal(b));
  };
  EXPECT_EQ(compare("1.0", "1"), 0);
  EXPECT_EQ(compare("-0", "0.00"), 0);
  // Fractions must be lined up by place: 0.10000 is above 0.09999 although its digits are fewer as
  // written.
  EXPECT_EQ(compare("0.1", "0.09999"), 1);
  // Between two negative numbers the larger magnitude is the smaller number.
  EXPECT_EQ(compare("-2", "-10"), 1);
  // Comparing digit by digit from the left would put 99 above 100; the length of the whole part
  // has to count first.
  EXPECT_EQ(compare("99", "100"), -1);
  EXPECT_EQ(compare("-1", "0"), -1);
  EXPECT_EQ(Expander::Render(Expander::BooleanValue{true}), "True");
  // Strings render without quotes, which is why comparing the number 5 with '5' is reported as
  // "cannot compare 5 and 5".
  EXPECT_EQ(Expander::Render(Expander::StringValue{"x y"}), "x y");
}

TEST(MacroExpander, LongInputExpandsInOnePass) {
  // Many calls over many lines: the scan must stay linear.
  std::string text = "macro m(a: T) = <{.where($a)}>\n";
  // The first of the two line feeds the definition leaves; the loop's first pass adds the second.
  // With two calls the result is "\n\n.where(x0)\n.where(x1)", with no line feed after the last
  // call.
  std::string expected = "\n";
  for (int i = 0; i < 20000; ++i) {
    text += "m(x" + std::to_string(i) + ")\n";
    // Every expansion starts a line of its own.
    expected += "\n.where(x" + std::to_string(i) + ")";
  }
  const VelkorMacroExpansionResult result = Expander::Expand(text);
  EXPECT_TRUE(result.Diagnostics.empty());
  EXPECT_EQ(result.Source, expected);
}

// The shape that makes a small text large: a template that repeats its
// parameter, called on many lines with a long argument. Each call expands
// to placeholders * (argumentBytes + 1) - 1 bytes.
std::string AmplifyingText(int placeholders, int argumentBytes, int calls) {
  std::string text = "macro grow(a: T) = <{";
  // Each placeholder is followed by a blank to separate the copies. The last blank is trimmed with
  // the template, hence the - 1 in the formula: 300 placeholders and 20 bytes give 300 * 21 - 1 =
  // 6299.
  for (int i = 0; i < placeholders; ++i) text += "$a ";
  text += "}>\n";
  const std::string argument(static_cast<std::size_t>(argumentBytes), 'x');
  for (int i = 0; i < calls; ++i) text += "grow(" + argument + ")\n";
  return text;
}

// The expected message names the macro 'grow', so a text checked here has to define and call a
// macro of that name.
void ExpectDocumentLimitDiagnostic(const VelkorMacroExpansionResult& result, std::int64_t limit) {
  // Nothing half-expanded is handed on.
  EXPECT_EQ(result.Source, "");
  ASSERT_EQ(result.Diagnostics.size(), 1u);
  const VelkorDiagnostic& diagnostic = result.Diagnostics[0];
  EXPECT_EQ(diagnostic.Code(), "VELKOR_LIMIT_DOCUMENT_BYTES");
  EXPECT_EQ(diagnostic.Severity(), DiagnosticSeverity::Error);
  EXPECT_EQ(diagnostic.Message(), "Expanding macro 'grow' makes the text larger than the document limit of " +
                                      std::to_string(limit) + " bytes.");
  EXPECT_EQ(diagnostic.Span().Start, (SourceLocation{1, 1, 0}));
}

TEST(MacroExpander, TheExpandedTextMayReachTheLimitButNotPassIt) {
  struct Case {
    const char* Name;
    std::string Text;
  };
  const Case cases[] = {
      // Each way the text grows: one call's placeholders, calls adding up,
      // and the plain text after the last call.
      {"OneLargeCall", AmplifyingText(300, 20, 1)},
      {"ManySmallCalls", AmplifyingText(4, 3, 400)},
      {"TextAfterTheLastCall",
       "macro grow(a: T) = <{$a$a$a$a}>\ngrow(" + std::string(50, 'q') + ")\n" + std::string(100, 'z')},
      {"CallInAnIfBody", "macro grow(r: T)(n: Int) = if (n > 1) <{" + std::string(100, 'y') +
                             "}> else <{n}>\ngrow(t)(2)\ngrow(t)(3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The largest 64-bit limit stands for no limit and gives the full size to measure against.
    const VelkorMacroExpansionResult unlimited = Expander::Expand(c.Text, std::numeric_limits<std::int64_t>::max());
    ASSERT_TRUE(unlimited.Diagnostics.empty());
    // Guards the case itself: a text that hardly expanded would make the limit checks below say
    // little.
    ASSERT_GT(unlimited.Source.size(), c.Text.size() / 2);
    const auto size = static_cast<std::int64_t>(unlimited.Source.size());
    // The limit is inclusive: a result of exactly that many bytes comes back whole and without a
    // diagnostic.
    EXPECT_EQ(Expander::Expand(c.Text, size), unlimited);
    // One byte less refuses everything. In TextAfterTheLastCall it is the plain text behind the
    // call that passes the limit, and the message still names 'grow'.
    ExpectDocumentLimitDiagnostic(Expander::Expand(c.Text, size - 1), size - 1);
  }
}

TEST(MacroExpander, ASmallTextCannotExpandIntoAHugeOne) {
  // 14 KB expanding to 16 MB, past the default limit of 4 MB: refused
  // without building the text.
  const std::string text = AmplifyingText(2000, 4000, 2);
  ASSERT_LT(text.size(), 15000u);
  // Expand without a limit argument takes it from the environment, so the expected number has to
  // follow the same variable. A configured limit must lie below the roughly 16 MB of the full
  // result, or nothing would be refused.
  const char* configured = std::getenv("VELKOR_LIMIT_DOCUMENT_BYTES");
  const std::int64_t limit = configured ? ResourceLimitPolicy::FromEnvironment().MaxDocumentBytes()
                                        : ResourceLimitPolicy::kDefaultMaxDocumentBytes;
  ExpectDocumentLimitDiagnostic(Expander::Expand(text), limit);
}

TEST(MacroExpander, TheLimitComesFromTheEnvironment) {
  // Ten calls of 10 * 11 - 1 = 109 bytes come to about 1100 with their line feeds: just over the
  // first limit set below and far under the second.
  const std::string text = AmplifyingText(10, 10, 10);
  const char* saved = std::getenv("VELKOR_LIMIT_DOCUMENT_BYTES");
  // Copied into a string, because the pointer from getenv may no longer be valid after setenv.
  const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
  setenv("VELKOR_LIMIT_DOCUMENT_BYTES", "1000", 1);
  const VelkorMacroExpansionResult limited = Expander::Expand(text);
  setenv("VELKOR_LIMIT_DOCUMENT_BYTES", "100000", 1);
  const VelkorMacroExpansionResult fits = Expander::Expand(text);
  // The variable is put back, or removed if it was unset, before any check runs, so later tests in
  // this process see the environment they expect. A fatal check placed earlier could return with
  // the changed value still set.
  if (previous) {
    setenv("VELKOR_LIMIT_DOCUMENT_BYTES", previous->c_str(), 1);
  } else {
    unsetenv("VELKOR_LIMIT_DOCUMENT_BYTES");
  }
  ExpectDocumentLimitDiagnostic(limited, 1000);
  EXPECT_EQ(fits, Expander::Expand(text, std::numeric_limits<std::int64_t>::max()));
  EXPECT_GT(fits.Source.size(), 1000u);
}

TEST(MacroExpander, TheOperationDeadlineStopsALongExpansion) {
  // About 270 MB to make with the size limit out of the way: only the
  // deadline can end it, and it must, with the deadline's own failure.
  const std::string text = AmplifyingText(4096, 256, 256);
  // Sets only the timeout; for every other name the reader returns nothing.
  const ResourceLimitPolicy policy = ResourceLimitPolicy::FromEnvironment([](std::string_view name) {
    return name == "VELKOR_LIMIT_OPERATION_TIMEOUT_MS" ? std::optional<std::string>("20") : std::nullopt;
  });
  // Entering checks the deadline at once: a deadline of a millisecond could
  // pass on a loaded machine before the expansion even starts.
  auto operation = ResourceLimitOperation::Enter(policy);
  const auto start = std::chrono::steady_clock::now();
  try {
    (void)Expander::Expand(text, std::numeric_limits<std::int64_t>::max());
    // Not fatal and does not throw, so the time check at the end still runs.
    ADD_FAILURE() << "the expansion ran past its deadline";
  } catch (const ResourceLimitException& e) {
    // The kind is checked because the same exception type carries other limit failures too.
    EXPECT_EQ(e.Failure(), ResourceLimitFailure::OperationTimeout);
  }
  // A hundred times the deadline: wide enough for a slow build or a busy machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

}  // namespace
}  // namespace velkor
