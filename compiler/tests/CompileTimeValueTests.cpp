// Compile-time values: folding of literals, values, sums and negations with
// checked 64-bit arithmetic (an overflow leaves the expression unfolded),
// cycles reported once and rendered as NULL.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "clickhouse/schema/ClickHouseTypes.h"
#include "compiler/lower/ClickHouseLowerer.h"
#include "compiler/check/CompileTimeArithmetic.h"
#include "compiler/tests/PlanTestSupport.h"
#include "tests/support/TestEnvironment.h"
#include "compiler/tests/CompileTextTestSupport.h"

namespace velkor {
namespace {

using namespace velkor::testing;
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// The whole text, apart from blanks around it, must be one decimal integer with at most one sign.
// The limits are not symmetric: 9223372036854775808 is refused, yet the same digits after a minus
// are kMin, so reading the digits as a signed value first and negating afterwards would fail that
// row.
TEST(CompileTimeArithmetic, ParsesSixtyFourBitIntegersAndRefusesTheRest) {
  const struct {
    const char* Text;
    std::optional<std::int64_t> Expected;
    const char* Why;
  } cases[] = {
      {"1", 1, "plain"},
      {"  42\t", 42, "blanks around the number"},
      {"+7", 7, "leading plus"},
      {"-0", 0, "negative zero"},
      {"9223372036854775807", kMax, "largest value"},
      {"-9223372036854775808", kMin, "smallest value, one wider than the largest"},
      {"9223372036854775808", std::nullopt, "one past the largest"},
      {"-9223372036854775809", std::nullopt, "one past the smallest"},
      {"99999999999999999999999", std::nullopt, "far too long"},
      {"", std::nullopt, "empty"},
      {"-", std::nullopt, "sign alone"},
      {"1 2", std::nullopt, "blank inside"},
      {"1.0", std::nullopt, "decimal point"},
      {"0x10", std::nullopt, "hexadecimal"},
      {"'1'", std::nullopt, "string literal text"},
      {"--1", std::nullopt, "two signs"},
  };
  // Both sides are compared as optionals, so a refused text must give an empty result; a 0
  // standing for failure would not pass.
  for (const auto& c : cases) EXPECT_EQ(compile_time::TryParseInt64(c.Text), c.Expected) << c.Why;
}

// The cases sit on both sides of the limits. kMax + kMin has two extreme operands and still fits,
// giving -1, so large operands alone must not cause a refusal. kMin has no positive counterpart in
// 64 bits, which is why its negation is refused while that of kMax is not.
TEST(CompileTimeArithmetic, SumsAndNegationsThatLeaveTheRangeAreRefused) {
  EXPECT_EQ(compile_time::TryAdd(kMax, 1), std::nullopt);
  EXPECT_EQ(compile_time::TryAdd(kMin, -1), std::nullopt);
  EXPECT_EQ(compile_time::TryAdd(kMax, kMax), std::nullopt);
  EXPECT_EQ(compile_time::TryAdd(kMax, kMin), -1);
  EXPECT_EQ(compile_time::TryAdd(kMax - 1, 1), kMax);
  EXPECT_EQ(compile_time::TryNegate(kMin), std::nullopt);
  EXPECT_EQ(compile_time::TryNegate(kMax), -kMax);
  EXPECT_EQ(compile_time::TryNegate(0), 0);
}

// Folding follows references: with a = 1, b = a + 2 shows up in the query as 3, not as 1 + 2.
// Where a step would overflow, the operation is written out instead. A negative operand under a
// minus gets parentheses, since two adjacent minus signs would start a SQL comment and swallow the
// rest of the line.
TEST(CompileTimeValues, RenderFoldedOrAsWritten) {
  const struct {
    const char* Declarations;
    const char* Projection;
    const char* Expected;  // the SQL of the projection
    const char* Why;
  } cases[] = {
      {"val a = 1\nval b = a + 2", "b -> x", "3 AS `x`", "a value plus a literal folds"},
      {"val a = 1\nval c = -a", "c -> x", "-1 AS `x`", "negation of a value folds"},
      {"val a = 1", "a -> x", "1 AS `x`", "a literal as it stands"},
      {"val s = 'x'", "s -> x", "'x' AS `x`", "a string literal keeps its quotes"},
      {"val a = (1 + 2) + 3", "a -> x", "6 AS `x`", "parentheses are dropped"},
      {"val f = lower('A')", "f -> x", "LOWER('A') AS `x`", "a call is rendered as an expression"},
      {"val big = 9223372036854775807 + 1", "big -> x", "9223372036854775807 + 1 AS `x`",
       "a sum past the largest value stays unfolded"},
      {"val low = -9223372036854775807 + -1", "low -> x", "-9223372036854775808 AS `x`",
       "the smallest value is reached exactly"},
      {"val low = -9223372036854775807 + -2", "low -> x", "-9223372036854775807 + -2 AS `x`",
       "a sum past the smallest value stays unfolded"},
      {"val low = -9223372036854775807 + -1\nval n = -low", "n -> x", "-(-9223372036854775808) AS `x`",
       "negating the smallest value stays unfolded, and the two minus signs never form a comment"},
      {"val huge = 99999999999999999999", "huge -> x", "99999999999999999999 AS `x`",
       "a lone literal is never parsed"},
      {"val huge = 99999999999999999999 + 1", "huge -> x", "99999999999999999999 + 1 AS `x`",
       "a literal too large for 64 bits is not summed"},
      {"val one = -1", "-one -> x", "-(-1) AS `x`", "a negative value under a minus"},
      {"val a = 2", "amount + a -> x", "`orders`.`amount` + 2 AS `x`", "a value inside a query expression"},
  };
  // Outcome returns the diagnostics in place of the SQL when there are some, so a match also shows
  // that the row compiled without a report.
  for (const auto& c : cases) {
    const std::string source = std::string(c.Declarations) + "\nshop.orders.select(" + c.Projection + ")";
    EXPECT_EQ(Outcome(source), "SELECT " + std::string(c.Expected) + "\nFROM `shop`.`orders` AS `orders`;")
        << c.Why;
  }
}

// In the first row, rendering starts at a, goes on to b and meets a again inside b's declaration,
// so the message names a. The projection of b then adds no second line. Outcome joins all
// diagnostics, so a duplicate report would fail the comparison with a single line.
TEST(CompileTimeValues, ReportsWithTheirSpans) {
  const struct {
    const char* Source;
    const char* Expected;
    const char* Why;
  } cases[] = {
      {"val a = b\nval b = a\nshop.orders.select(a -> x, b -> y)",
       "VELKOR_CLICKHOUSE_UNSUPPORTED_FEATURE: Cyclic compile-time value expansion for 'a'. @ a",
       "a mutual cycle is reported once, for the value rendered first, at the reference inside the other"},
      {"val a = a + 1\nshop.orders.select(a -> x, a -> y)",
       "VELKOR_CLICKHOUSE_UNSUPPORTED_FEATURE: Cyclic compile-time value expansion for 'a'. @ a",
       "a value that refers to itself"},
      {"val a = b\nval b = a\nview v = shop.orders.select(a -> x)",
       "VELKOR_CLICKHOUSE_UNSUPPORTED_FEATURE: Cyclic compile-time value expansion for 'a'. @ a",
       "a value first rendered while a view's columns are inferred silently is still reported"},
      {"val c = amount + 1\nview v = shop.orders.select(c -> x)",
       "VELKOR_CLICKHOUSE_UNKNOWN_COLUMN: Unknown compile-time value 'amount'. @ amount",
       "the same for an unknown name inside a value"},
      {"val c = amount + 1\nshop.orders.select(c -> x, c -> y)",
       "VELKOR_CLICKHOUSE_UNKNOWN_COLUMN: Unknown compile-time value 'amount'. @ amount",
       "a column name inside a value declaration, reported once because the text is cached"},
  };
  for (const auto& c : cases) EXPECT_EQ(Outcome(c.Source), c.Expected) << c.Why;
}

TEST(CompileTimeValues, ACycleRendersAsNullAndTheTextsAreCached) {
  // a = b, b = a, rendered from a: one report, and both texts are NULL.
  DiagnosticBag bag;
  ClickHouseLowerer lowerer(ShopCatalog(), ClickHouseVersion(24, 8), bag);
  // The references carry offsets of their own (8, 18 and 28), distinct from the declarations' 0,
  // 10 and 20, so a reported span can be traced to one node.
  const auto document = Make<VelkorDocument>(
      NodeList<VelkorStatement>({Make<ValueDeclarationStatement>("a", Id("b", 8), At(0)),
                                 Make<ValueDeclarationStatement>("b", Id("a", 18), At(10)),
                                 Make<ValueDeclarationStatement>("c", Binary(Id("b", 28), "+", Int("1")), At(20))}),
      At(0));
  // Lowering is what makes the declared values known to this lowerer, so it has to come before the
  // lookups by name. The document holds no query, and the returned SQL document is not needed.
  lowerer.Lower(*document);
  // The capital A finds the value declared as a, so case does not matter in the lookup. The
  // expansion goes from a to b through the reference at 8, and from b back to a through the one at
  // 18, where the cycle is cut with NULL.
  EXPECT_EQ(lowerer.TryRenderCompileTimeValue("A", At(40)), "NULL");
  EXPECT_EQ(lowerer.TryRenderCompileTimeValue("b", At(41)), "NULL");
  ASSERT_EQ(bag.Diagnostics.size(), 1u);
  EXPECT_EQ(bag.Diagnostics[0].Message(), "Cyclic compile-time value expansion for 'a'.");
  // The span is that of the reference closing the cycle, not At(40), the place the caller asked
  // from.
  EXPECT_EQ(bag.Diagnostics[0].Span(), At(18));
  // A sum over a cyclic value does not fold: NULL is no integer.
  EXPECT_EQ(lowerer.TryRenderCompileTimeValue("c", At(42)), "NULL + 1");
  // An undeclared name gives an empty result and no diagnostic, so the count below is still 1.
  EXPECT_EQ(lowerer.TryRenderCompileTimeValue("nothing", At(43)), std::nullopt);
  EXPECT_EQ(bag.Diagnostics.size(), 1u);
}

// A sum over another value still has an integer type, while a value holding a function call comes
// back as Unknown here, without a diagnostic.
TEST(CompileTimeValues, TypesOfRenderedValues) {
  DiagnosticBag bag;
  ClickHouseLowerer lowerer(ShopCatalog(), ClickHouseVersion(24, 8), bag);
  const auto document = Make<VelkorDocument>(
      NodeList<VelkorStatement>({Make<ValueDeclarationStatement>("a", Int("1"), At(0)),
                                 Make<ValueDeclarationStatement>("b", Binary(Id("a"), "+", Int("2")), At(0)),
                                 Make<ValueDeclarationStatement>("f", Call("lower", {Id("a")}), At(0))}),
      At(0));
  lowerer.Lower(*document);
  EXPECT_EQ(lowerer.InferType(Id("b"), nullptr).DisplayName(), ClickHouseTypes::Parse("INT").DisplayName());
  EXPECT_EQ(lowerer.InferType(Id("a"), nullptr).DisplayName(), "Int32");
  EXPECT_EQ(lowerer.InferType(Id("f"), nullptr).Family(), ClickHouseTypeFamily::Unknown);
  EXPECT_TRUE(bag.Diagnostics.empty());
}

// A value at the end of a long chain of values renders without a recursion
// as deep as the chain; a long chain that runs into a cycle is cut and
// reported once.
TEST(CompileTimeValues, LongChainsOfValues) {
  constexpr int kValues = 20000;
  // Builds v0 to v19999, where each value after v0 adds 1 to the one before it. With
  // closeTheCycle, v0 refers to v19999 in place of the literal 1, so every value depends on itself
  // through the whole chain.
  const auto chain = [](bool closeTheCycle) {
    std::vector<VelkorStatementPtr> statements;
    statements.push_back(Make<ValueDeclarationStatement>(
        "v0", closeTheCycle ? Id("v" + std::to_string(kValues - 1), 3) : Int("1"), At(0)));
    for (int i = 1; i < kValues; ++i)
      statements.push_back(Make<ValueDeclarationStatement>(
          "v" + std::to_string(i), Binary(Id("v" + std::to_string(i - 1), i), "+", Int("1")), At(i)));
    return Make<VelkorDocument>(NodeList<VelkorStatement>(std::move(statements)), At(0));
  };
  const std::string last = "v" + std::to_string(kValues - 1);
  std::optional<std::string> acyclic, cyclic;
  std::vector<std::string> acyclicReports, cyclicReports;
  // The small stack makes a recursion as deep as the chain fail here, whatever the size of the
  // default stack. The results go into variables declared outside, so the checks can run
  // afterwards.
  RunOnSmallStack([&] {
    for (bool closeTheCycle : {false, true}) {
      DiagnosticBag bag;
      ClickHouseLowerer lowerer(ShopCatalog(), ClickHouseVersion(24, 8), bag);
      lowerer.Lower(*chain(closeTheCycle));
      (closeTheCycle ? cyclic : acyclic) = lowerer.TryRenderCompileTimeValue(last, At(0));
      for (const VelkorDiagnostic& d : bag.Diagnostics)
        (closeTheCycle ? cyclicReports : acyclicReports).push_back(d.Message());
    }
  });
  // v0 is 1 and each later value adds 1, so v19999 folds to 20000, which equals kValues.
  EXPECT_EQ(acyclic, std::to_string(kValues));
  EXPECT_TRUE(acyclicReports.empty());
  // For the cyclic chain the test asks for some text and exactly one report, but leaves open which
  // value the message names.
  EXPECT_TRUE(cyclic.has_value());
  ASSERT_EQ(cyclicReports.size(), 1u);
  EXPECT_TRUE(cyclicReports[0].starts_with("Cyclic compile-time value expansion for 'v"));
}

}  // namespace
}  // namespace velkor
