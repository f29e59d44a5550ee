// Expression validation through the compile: names resolve under the row a
// step reads, comparisons compare comparable types, and JSON accessors are
// refused. Each row gives the reports with the text their spans cover.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/lower/ClickHouseLowerer.h"
#include "compiler/tests/CompileTextTestSupport.h"
#include "compiler/tests/PlanTestSupport.h"
#include "tests/support/TestEnvironment.h"

namespace velkor {
namespace {

using namespace velkor::testing;

// The leading newline is part of the expected SQL, where FROM starts its own line after the select
// list. The semicolon is left out, so each case adds either its terminator or the clause that
// follows.
constexpr const char* kOrders = "\nFROM `shop`.`orders` AS `orders`";

// Each case holds one complete outcome: the SQL when the compile accepts the source, otherwise
// every report in order, joined by newlines. Comparing the whole text means an extra report, a
// missing one or a changed order fails just as a wrong message does. Accepted cases spell out the
// SQL so that an expression lost on the way would show too.
TEST(ExpressionValidation, ReportsWithTheirSpans) {
  const struct {
    const char* Source;
    std::string Expected;
    const char* Why;
  } cases[] = {
      {"shop.orders.where(status == 1)",
       "VELKOR_TYPE_CHECK: Cannot apply '==' to arguments of type '<String> == <Int32>'. Supported form(s): "
       "'<COMPARABLE_TYPE> == <COMPARABLE_TYPE>' @ status == 1",
       "String against Int32"},
      {"shop.orders.where(qty >= amount)",
       std::string("SELECT `orders`.`id`, `orders`.`customer_id`, `orders`.`amount`, `orders`.`qty`, "
                   "`orders`.`status`") +
           kOrders + "\nWHERE `orders`.`qty` >= `orders`.`amount`;",
       "Int32 against Float64 is comparable"},
      {"shop.orders.where(nope != 1)", "VELKOR_CLICKHOUSE_UNKNOWN_COLUMN: Unknown column 'nope'. @ nope",
       "an unresolvable side leaves the comparison alone"},
      {"shop.orders.select(status + 1 -> x)", std::string("SELECT `orders`.`status` + 1 AS `x`") + kOrders + ";",
       "arithmetic is not checked"},
      {"shop.orders.select(orders.nada, zz.q)",
       "VELKOR_CLICKHOUSE_UNKNOWN_COLUMN: Unknown column 'nada'. @ orders.nada\n"
       "VELKOR_CLICKHOUSE_UNKNOWN_COLUMN: Unknown column 'zz.q'. @ zz.q",
       "a missing column under the query's alias; a qualifier that names no relation of the query"},
      {"shop.orders.innerJoin(shop.customers.as(c) on customer_id == c.id).select(amount, name, c.zip)",
       "VELKOR_CLICKHOUSE_UNKNOWN_COLUMN: Unknown column 'zip'. @ c.zip",
       "a joined relation's column is valid bare; a missing one under its alias is not"},
      {"shop.orders.select(arrayMap(qty -> qty == 'a', [1]) -> m)",
       std::string("SELECT arrayMap(qty -> qty = 'a', [1]) AS `m`") + kOrders + ";",
       "a lambda parameter is UNKNOWN inside its lambda even where a column has its name"},
      {"shop.orders.select(arrayMap(x -> x + 1, [1]) -> m, x -> n)",
       "VELKOR_CLICKHOUSE_UNKNOWN_COLUMN: Unknown column 'x'. @ x",
       "a lambda parameter is out of scope after its lambda"},
      {"shop.orders.select(f(nope).asTextOr(zz) -> t)",
       "VELKOR_CLICKHOUSE_UNKNOWN_COLUMN: Unknown column 'nope'. @ nope\n"
       "VELKOR_CLICKHOUSE_UNKNOWN_COLUMN: Unknown column 'zz'. @ zz\n"
       "VELKOR_CLICKHOUSE_UNSUPPORTED_FEATURE: '.asTextOr' JSON accessor is SQLite-specific syntax and is not "
       "supported by ClickHouse. @ f(nope).asTextOr(zz)",
       "the receiver and fallback first, then the accessor itself"},
      {"shop.orders.select(f(status).asText -> t)",
       "VELKOR_CLICKHOUSE_UNSUPPORTED_FEATURE: '.asText' JSON accessor is SQLite-specific syntax and is not "
       "supported by ClickHouse. @ f(status).asText",
       "reported even over a valid receiver"},
      {"val v = 'x'\nshop.orders.where(v == status)",
       std::string("SELECT `orders`.`id`, `orders`.`customer_id`, `orders`.`amount`, `orders`.`qty`, "
                   "`orders`.`status`") +
           kOrders + "\nWHERE 'x' = `orders`.`status`;",
       "a compile-time value is a valid name with its own type"},
      {"val v = 1\nshop.orders.where(v == status)",
       "VELKOR_TYPE_CHECK: Cannot apply '==' to arguments of type '<Int32> == <String>'. Supported form(s): "
       "'<COMPARABLE_TYPE> == <COMPARABLE_TYPE>' @ v == status",
       "a compile-time value's type takes part in comparisons"},
      {"shop.orders.select(amount -> a).orderBy(a)", std::string("SELECT `orders`.`amount` AS `a`") + kOrders +
                                                        "\nORDER BY `a`;",
       "an ordering by an output name is not checked"},
      {"shop.orders.orderBy(nope)", "VELKOR_CLICKHOUSE_UNKNOWN_COLUMN: Unknown column 'nope'. @ nope",
       "an ordering by an unknown column is"},
      {"shop.orders.group { by(status) aggregate(sum(nope) -> total) }",
       "VELKOR_CLICKHOUSE_UNKNOWN_COLUMN: Unknown column 'nope'. @ nope", "aggregates read the grouped row"},
      {"shop.orders.where(toDate(status) >= '2024-01-02' and '2024-01-01 10:00:00' < toDateTime(status))",
       std::string("SELECT `orders`.`id`, `orders`.`customer_id`, `orders`.`amount`, `orders`.`qty`, "
                   "`orders`.`status`") +
           kOrders + "\nWHERE toDate(`orders`.`status`) >= '2024-01-02' and '2024-01-01 10:00:00' < "
                     "toDateTime(`orders`.`status`);",
       "ClickHouse reads a string literal compared with a date or a time as that type"},
      {"shop.orders.where(toDate(status) >= status)",
       "VELKOR_TYPE_CHECK: Cannot apply '>=' to arguments of type '<Date> >= <String>'. Supported form(s): "
       "'<COMPARABLE_TYPE> >= <COMPARABLE_TYPE>' @ toDate(status) >= status",
       "a date against a String column is still refused"},
  };
  // EXPECT rather than ASSERT lets the remaining cases run after a failure, and the reason and
  // source identify the one that failed.
  for (const auto& c : cases) EXPECT_EQ(Outcome(c.Source), c.Expected) << c.Why << "\n" << c.Source;
}

// Under a context without a table or built-in columns (an unresolved source
// with joins) bare names are not checked; qualified names under a join alias are.
TEST(ExpressionValidation, AContextWithoutOwnColumnsChecksOnlyQualifiedNames) {
  // One bag collects the reports of all the calls below, so the sizes checked later are running
  // totals.
  DiagnosticBag bag;
  ClickHouseLowerer lowerer(ShopCatalog(), ClickHouseVersion(24, 8), bag);
  QueryContext context;
  // The alias is set but no table is, so the context knows its own source by name and has no
  // columns to look up for it.
  context.Alias = "nowhere";
  context.MutableAliasedColumns().Set("c", ClickHouseColumnList({ClickHouseColumn("id", Type("UInt64"))}));
  // The last argument of each name is its position. Giving every call a different one lets the
  // spans below tell which of the five calls reported.
  lowerer.ExpressionValidation().ValidateExpression(Id("anything", 1), &context);
  lowerer.ExpressionValidation().ValidateExpression(Qualified({"c", "id"}, 2), &context);
  // The alias c is known with only the column id, so c.id before this passes and c.zip is refused.
  lowerer.ExpressionValidation().ValidateExpression(Qualified({"c", "zip"}, 3), &context);
  // The context's own alias counts as a known qualifier even without columns, so this name is
  // reported, while the three-part name after it is not.
  lowerer.ExpressionValidation().ValidateExpression(Qualified({"nowhere", "zip"}, 4), &context);
  lowerer.ExpressionValidation().ValidateExpression(Qualified({"x", "y", "z"}, 5), &context);
  // The entries are indexed next, so a wrong count has to stop the test here.
  ASSERT_EQ(bag.Diagnostics.size(), 2u);
  EXPECT_EQ(bag.Diagnostics[0].Message(), "Unknown column 'zip'.");
  EXPECT_EQ(bag.Diagnostics[0].Span(), At(3));
  EXPECT_EQ(bag.Diagnostics[1].Span(), At(4));
  // Without any context nothing is checked at all.
  lowerer.ExpressionValidation().ValidateExpression(Binary(Id("a"), "==", Literal("'x'", LiteralKind::String)),
                                                    nullptr);
  // The total is still two: with a null context neither the name nor the comparison with a string
  // literal adds a report.
  EXPECT_EQ(bag.Diagnostics.size(), 2u);
}

// A null context switches off the name and comparison checks, but this expression is refused for
// its kind alone, which needs no columns. The empty column list shows that its content plays no
// part either.
TEST(ExpressionValidation, JsonTableDescriptorIsNoScalar) {
  DiagnosticBag bag;
  ClickHouseLowerer lowerer(ShopCatalog(), ClickHouseVersion(24, 8), bag);
  lowerer.ExpressionValidation().ValidateExpression(
      Make<JsonTableDescriptorExpression>(NodeList<JsonTableDescriptorColumnExpression>(), At(7)), nullptr);
  ASSERT_EQ(bag.Diagnostics.size(), 1u);
  EXPECT_EQ(bag.Diagnostics[0].Code(), "VELKOR_CLICKHOUSE_UNSUPPORTED_FEATURE");
  EXPECT_EQ(bag.Diagnostics[0].Message(),
            "JSON table descriptor expressions are only supported inside jsonTable(...) and cannot be used as scalar "
            "ClickHouse expressions.");
  EXPECT_EQ(bag.Diagnostics[0].Span(), At(7));
}

// A chain of 100,000 operators on a 1 MiB stack: every operand is still
// checked (the unknown name sits at the far end of the chain), the chain's
// type is found, and its label is built.
TEST(ExpressionValidation, LongOperatorChainsOnASmallStack) {
  // Every step wraps the previous chain as the left operand, so the tree is as deep as the chain
  // is long. A walk that recursed once per level would need 100,000 nested calls.
  constexpr int kTerms = 100000;
  VelkorExpressionPtr chain = Id("nope", 1);
  for (int i = 0; i < kTerms; ++i) chain = Binary(chain, "+", Id("qty", 2));
  // The comparison sits at the root and needs the type of the whole chain before it can be judged
  // against String.
  const VelkorExpressionPtr comparison = Binary(chain, "==", Literal("'x'", LiteralKind::String));
  // These carry plain values out of the lambda, so the assertions run after it, when its bag and
  // lowerer are already gone.
  std::vector<std::string> messages;
  std::string type;
  std::size_t labelLength = 0;
  // Only validation, inference and labelling run on the small stack. The tree is built before and
  // released after, outside it.
  RunOnSmallStack([&] {
    DiagnosticBag bag;
    ClickHouseLowerer lowerer(ShopCatalog(), ClickHouseVersion(24, 8), bag);
    QueryContext context;
    context.Table = Table("shop", "orders", {ClickHouseColumn("qty", Type("Int32"))});
    lowerer.ExpressionValidation().ValidateExpression(comparison, &context);
    for (const VelkorDiagnostic& d : bag.Diagnostics) messages.push_back(d.Message());
    // The chain is typed Int32 although its innermost operand does not resolve: the known qty
    // operands decide.
    type = lowerer.InferType(chain, &context).DisplayName();
    labelLength = ClickHouseLowerer::ExpressionLabel(chain).size();
  });
  // Operands report before the comparison that holds them. Unlike a bare unknown name beside '!=',
  // this chain still has a type, so the second report follows.
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "Unknown column 'nope'.",
                          "Cannot apply '==' to arguments of type '<Int32> == <String>'. Supported form(s): "
                          "'<COMPARABLE_TYPE> == <COMPARABLE_TYPE>'"}));
  EXPECT_EQ(type, "Int32");
  // The label is neither shortened nor given parentheses: 4 characters for nope plus 100,000 times
  // 6 for each added term makes 600,004.
  EXPECT_EQ(labelLength, std::string("nope").size() + kTerms * std::string(" + qty").size());
}

}  // namespace
}  // namespace velkor
