// Sequential aliases: a projection that uses an earlier projection's alias
// in the same step stages the step into nested subqueries, drawing the
// generated aliases _q1, _q3, ... in order; forward references, duplicate
// names and addColumn collisions are reported once per place.
#include <gtest/gtest.h>

#include <string>

#include "compiler/lower/ClickHouseLowerer.h"
#include "compiler/tests/CompileTextTestSupport.h"

namespace velkor {
namespace {

using namespace velkor::testing;

// The innermost select once a step is staged: every input column qualified by the table. The
// sixteen blanks before FROM belong to the compared text and fit a select two subqueries deep; the
// x, y, z case nests one level further and so spells the select out with deeper indentation.
const std::string kOrdersSelect =
    "SELECT `orders`.`id`, `orders`.`customer_id`, `orders`.`amount`, `orders`.`qty`, `orders`.`status`\n"
    "                FROM `shop`.`orders` AS `orders`";
// The same columns without a qualifier, as the staged selects list them when they read from a
// generated subquery. The order must match the select above.
const std::string kInputColumns = "`id`, `customer_id`, `amount`, `qty`, `status`";

// Each dependency on an earlier alias adds one subquery level. For total and double_total, _q1
// wraps the plain input, _q3 wraps the select that adds total, and the outer select reads total by
// name. In the chain x, y, z the second dependency adds a further level, so the outermost subquery
// is _q5. Staged inner selects keep listing all input columns, because later projections may still
// need them, and the final select of a select step lists only its own outputs.
TEST(SequentialAliases, StagingAndReports) {
  // Outcome yields either the SQL text or the diagnostics, so one expected string serves both. A
  // diagnostic reads "code: message @ source text", one per line and in the order reported. The
  // forward references expect two lines: the rule that was broken, placed at the whole expression,
  // and the unknown column, placed at the name itself.
  const struct {
    const char* Source;
    // A std::string and not a char pointer, since several cases are joined with the two constants
    // above at run time.
    std::string Expected;
    const char* Why;
  } cases[] = {
      {"shop.orders.select(id, amount)",
       "SELECT `orders`.`id`, `orders`.`amount`\nFROM `shop`.`orders` AS `orders`;",
       "two plain references stay as written"},
      {"shop.orders.select(amount * qty -> total)",
       "SELECT `orders`.`amount` * `orders`.`qty` AS `total`\nFROM `shop`.`orders` AS `orders`;",
       "a single aliased projection stays as written"},
      {"shop.orders.select(amount * qty -> total, total * 2 -> double_total)",
       "SELECT `total`, `total` * 2 AS `double_total`\n"
       "FROM (SELECT " + kInputColumns + ", `amount` * `qty` AS `total`\n"
       "        FROM (" + kOrdersSelect + ") AS `_q1`) AS `_q3`;",
       "total is computed in a subquery, the outer select lists it and computes double_total"},
      {"shop.orders.select(amount -> x, x + 1 -> y, y + 1 -> z)",
       "SELECT `x`, `y`, `y` + 1 AS `z`\n"
       "FROM (SELECT " + kInputColumns + ", `x`, `x` + 1 AS `y`\n"
       "        FROM (SELECT " + kInputColumns + ", `amount` AS `x`\n"
       "                FROM (SELECT `orders`.`id`, `orders`.`customer_id`, `orders`.`amount`, `orders`.`qty`, "
       "`orders`.`status`\n"
       "                        FROM `shop`.`orders` AS `orders`) AS `_q1`) AS `_q3`) AS `_q5`;",
       "a chain of two levels gives two nested subqueries plus the final select"},
      {"shop.orders.addColumn(amount * 2 -> a2, a2 + 1 -> a3)",
       "SELECT " + kInputColumns + ", `a2`, `a2` + 1 AS `a3`\n"
       "FROM (SELECT " + kInputColumns + ", `amount` * 2 AS `a2`\n"
       "        FROM (" + kOrdersSelect + ") AS `_q1`) AS `_q3`;",
       "a staged addColumn step starts its final select with every input column"},
      {"shop.orders.select(y + 1 -> z, amount -> y)",
       "VELKOR_TYPE_CHECK: Forward alias reference 'y' is not allowed; aliases are visible only to later "
       "expressions in the same select. @ y + 1\n"
       "VELKOR_CLICKHOUSE_UNKNOWN_COLUMN: Unknown column 'y'. @ y",
       "a forward reference, at the expression that makes it"},
      {"shop.orders.addColumn(y + 1 -> z, amount -> y)",
       "VELKOR_TYPE_CHECK: Forward alias reference 'y' is not allowed; aliases are visible only to later "
       "expressions in the same addColumn. @ y + 1\n"
       "VELKOR_CLICKHOUSE_UNKNOWN_COLUMN: Unknown column 'y'. @ y",
       "the message names the kind of step"},
      {"shop.orders.select(amount + 1 -> z, id -> amount)",
       "SELECT `orders`.`amount` + 1 AS `z`, `orders`.`id` AS `amount`\nFROM `shop`.`orders` AS `orders`;",
       "a later alias named like an input column is no forward reference"},
      {"val y = 1\nshop.orders.select(y + 1 -> z, amount -> y)",
       "SELECT 1 + 1 AS `z`, `orders`.`amount` AS `y`\nFROM `shop`.`orders` AS `orders`;",
       "nor one named like a compile-time value"},
      {"shop.orders.select(arrayMap(y -> y + 1, [1]) -> m, id -> y)",
       "SELECT arrayMap(y -> y + 1, [1]) AS `m`, `orders`.`id` AS `y`\nFROM `shop`.`orders` AS `orders`;",
       "a lambda parameter named like a later alias is no forward reference"},
      {"shop.orders.select(amount -> Total, id -> total)",
       "VELKOR_TYPE_CHECK: Projection produces duplicate output name(s): Total. @ select(amount -> Total, id -> total)",
       "two outputs named alike ignoring case, spelled as first met"},
      {"shop.orders.addColumn(amount * 2 -> amount, 1 -> one)",
       "VELKOR_TYPE_CHECK: addColumn cannot produce duplicate final output name(s): amount. @ "
       "addColumn(amount * 2 -> amount, 1 -> one)\n"
       "VELKOR_TYPE_CHECK: addColumn cannot overwrite existing columns without explicit resolution: amount @ "
       "amount * 2",
       "an addColumn output named like an input column: the step's collision, then the overwrite at the projection"},
      {"shop.orders.addColumn[T]",
       "VELKOR_CLICKHOUSE_UNSUPPORTED_FEATURE: The typed form 'addColumn[T]' was removed. Declare an extension "
       "column and request it with addColumn(columnName). @ addColumn[T]",
       "the removed typed addColumn form"},
      {"view v = shop.orders.select(y + 1 -> z, amount -> y)\nv.select(z)",
       "VELKOR_TYPE_CHECK: Forward alias reference 'y' is not allowed; aliases are visible only to later "
       "expressions in the same select. @ y + 1\n"
       "VELKOR_CLICKHOUSE_UNKNOWN_COLUMN: Unknown column 'y'. @ y",
       "a view's query is inferred silently and lowered, and reported once"},
      {"with { b = shop.orders.select(y + 1 -> z, amount -> y) } b.select(z)",
       "VELKOR_TYPE_CHECK: Forward alias reference 'y' is not allowed; aliases are visible only to later "
       "expressions in the same select. @ y + 1\n"
       "VELKOR_CLICKHOUSE_UNKNOWN_COLUMN: Unknown column 'y'. @ y",
       "a binding is staged with its query and lowered again, and reported once"},
      {"with { b = shop.orders.select(amount * 2 -> t, t + 1 -> u) } b.select(u)",
       "WITH `b` AS (SELECT `t`, `t` + 1 AS `u`\n"
       "FROM (SELECT " + kInputColumns + ", `amount` * 2 AS `t`\n"
       "        FROM (" + kOrdersSelect + ") AS `_q1`) AS `_q3`) SELECT `u`\n"
       "FROM `b`;",
       "sequential aliases inside a binding are staged inside it"},
  };
  // A non-fatal check, so one failing case does not hide those after it. The reason and the source
  // are printed because the loop gives no other hint of which case failed.
  for (const auto& c : cases) EXPECT_EQ(Outcome(c.Source), c.Expected) << c.Why << "\n" << c.Source;
}

// Asks the lowerer directly for its names, without compiling a query. Every call uses up a name,
// so the order of the two checks matters.
TEST(SequentialAliases, GeneratedAliasesAreOddNumbers) {
  DiagnosticBag bag;
  // A new lowerer starts its numbering at 1.
  ClickHouseLowerer lowerer(ShopCatalog(), ClickHouseVersion(24, 8), bag);
  EXPECT_EQ(lowerer.NextSubqueryAlias(), "_q1");
  // The number grows by two per call, from 1 to 3, which is why the staged queries above show _q1,
  // _q3 and _q5.
  EXPECT_EQ(lowerer.NextSubqueryAlias(), "_q3");
}

}  // namespace
}  // namespace velkor
