// Every report of the SELECT lowering, of source resolution and of
// table-function sources, compiled from source text: the code, the message
// and the text its span covers. Then the SQL of the cases whose output the
// lowering decides (implicit projections, added columns, table functions).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/ClickHouseCompiler.h"
#include "compiler/lower/ClickHouseLowerer.h"
#include "compiler/render/ClickHouseSqlRenderer.h"
#include "frontend/VelkorParser.h"
#include "clickhouse/schema/ClickHouseTypes.h"
#include "syntax/SourceText.h"

namespace velkor {
namespace {

// The shapes set up the cases. customers and labels share id and name but differ in the type of
// id, which gives both a join collision and a bad comparison. pairs and swapped hold the same
// columns in opposite order, so matching by name and by position come out differently. old repeats
// orders and twice, so using both schemas makes these names ambiguous. The last entry keys its
// tables by the full dotted path of a module source, as in m.ns.src.
constexpr const char* kCatalog = R"({
  "shop": {
    "tables": {
      "orders": [{"name": "id", "type": "UInt64"}, {"name": "customer_id", "type": "UInt64"},
                 {"name": "amount", "type": "Float64"}, {"name": "status", "type": "String"}],
      "customers": [{"name": "id", "type": "UInt64"}, {"name": "name", "type": "String"}],
      "labels": [{"name": "id", "type": "String"}, {"name": "name", "type": "String"}],
      "pairs": [{"name": "a", "type": "UInt64"}, {"name": "b", "type": "String"}],
      "swapped": [{"name": "b", "type": "String"}, {"name": "a", "type": "UInt64"}],
      "events": [{"name": "id", "type": "UInt64"}, {"name": "tags", "type": "Int64[]"}]
    },
    "objects": [
      {"kind": "table_function", "name": "daily", "params": [{"type": "Int32"}],
       "rowShape": [{"name": "day", "type": "Date"}]},
      {"kind": "function", "name": "twice", "params": [{"type": "Int32"}], "returnType": "Int32"}
    ]
  },
  "old": {
    "tables": {"orders": [{"name": "id", "type": "UInt64"}]},
    "objects": [{"kind": "function", "name": "twice", "params": [{"type": "Int32"}], "returnType": "Int32"}]
  },
  "": {"tables": {"m.ns.src": [{"name": "k", "type": "UInt64"}],
                  "m.ns.twin": [{"name": "k", "type": "UInt64"}]}}
})";

ClickHouseCatalogPtr LoweringCatalog() { return ClickHouseCatalog::FromJson(kCatalog, "schemas.json", 64); }

// Equality takes in all three fields, so the right message at the wrong place is still a failure.
struct Report {
  std::string Code;
  std::string Message;
  std::string Covers;  // the source text under the span
  bool operator==(const Report&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and prints a failed comparison with it;
// without it a Report would show as raw bytes.
std::ostream& operator<<(std::ostream& out, const Report& r) {
  return out << r.Code << ": " << r.Message << " [" << r.Covers << "]";
}

// Keeps the order in which the compiler lists its diagnostics and drops none, so the vectors
// expected by the tests fix the order and number of reports as well as their text. Severity is not
// kept.
std::vector<Report> Reports(const std::string& source, const ClickHouseCatalogPtr& catalog = LoweringCatalog()) {
  const ClickHouseCompilationResult result = ClickHouseCompiler().Compile(source, catalog, std::nullopt, true);
  const SourceText text{source};
  std::vector<Report> reports;
  for (const VelkorDiagnostic& d : result.Diagnostics) {
    const int start = d.Span().Start.Offset;
    const int end = d.Span().End.Offset;
    // The end offset is exclusive and Slice takes a length: for nowhere.select(a), a span of 0 to
    // 7 gives nowhere.
    reports.push_back({d.Code(), d.Message(), std::string(text.Slice(start, end - start))});
  }
  return reports;
}

// Each diagnostic follows the SQL on a line of its own, so a test that expects bare SQL also fails
// on an unexpected report. When there is no SQL, a marker text takes its place, as in the grouped
// case that expects the marker and then the type error.
std::string Sql(const std::string& source, const ClickHouseCatalogPtr& catalog = LoweringCatalog()) {
  const ClickHouseCompilationResult result = ClickHouseCompiler().Compile(source, catalog, std::nullopt, true);
  std::string text = result.Sql.value_or("<no sql>");
  for (const VelkorDiagnostic& d : result.Diagnostics) text += "\n" + d.Code() + ": " + d.Message();
  return text;
}

// The SQL lowered even when an error withholds it from the compile result.
std::string LoweredSql(const std::string& source) {
  // The bag is dropped at the end, so a caller sees no reports here and must learn from Reports or
  // Sql that the source has an error. The source must parse to a document, since that is
  // dereferenced at once.
  DiagnosticBag bag;
  ClickHouseLowerer lowerer(LoweringCatalog(), ClickHouseVersion::Default(), bag);
  return ClickHouseSqlRenderer().Render(lowerer.Lower(*VelkorParser().Parse(source).Document()));
}

struct Case {
  const char* Name;
  std::string Source;
  std::vector<Report> Expected;
};

constexpr const char* kTypeCheck = "VELKOR_TYPE_CHECK";
constexpr const char* kUnknownSource = "VELKOR_CLICKHOUSE_UNKNOWN_SOURCE";
constexpr const char* kArgumentType = "VELKOR_ROUTINE_ARGUMENT_TYPE";

// The join collision is reported once, on the last join, however often a name recurs: id comes
// from three relations and name from two, yet the message lists each once. Aliases clash without
// regard to case, as o and O do. In the set operations here, names are matched when both sides
// have the same ones, and positions when not: pairs against swapped is accepted though its first
// column is UInt64 on one side and String on the other.
TEST(SelectLowering, EveryReportWithTheTextItCovers) {
  // addColumn is checked against the columns that reach the step, not those of the table: amount
  // is free again after select(id), while x is taken for the second step because the first added
  // it. Repeating amount and status with no later step gives two reports, one over the whole step
  // and one over its first value; the clash before a grouping gives only the latter. The ambiguous
  // routine also gives two, since it is then reported as an unknown table function as well.
  const std::vector<Case> cases = {
      // Joins.
      {"join output collision names each duplicate and alias once",
       "shop.orders.innerJoin(shop.customers.as(c) on customer_id == c.id).innerJoin(shop.labels.as(l) on c.id == l.id)",
       {{kTypeCheck,
         "Join output has unresolved duplicate column name(s): id, name. Select or alias each colliding output "
         "explicitly. Relation aliases: c, l.",
         "innerJoin(shop.labels.as(l) on c.id == l.id)"},
        {kTypeCheck,
         "Cannot apply '==' to arguments of type '<UInt64> == <String>'. Supported form(s): '<COMPARABLE_TYPE> == "
         "<COMPARABLE_TYPE>'",
         "c.id == l.id"}}},
      {"a later select removes the collision", "shop.orders.innerJoin(shop.customers.as(c) on customer_id == c.id)"
                                                ".select(id, c.name)",
       {}},
      {"a self join without an alias", "shop.orders.innerJoin(shop.orders.where(amount > 0) on id == 1)",
       {{kTypeCheck,
         "Join relation alias 'orders' is already used by another relation of the query. Give the joined relation "
         "an alias of its own with .as(name).",
         "innerJoin(shop.orders.where(amount > 0) on id == 1)"}}},
      {"two relations under one alias", "shop.orders.as(o).innerJoin(shop.customers.as(O) on o.id == O.id)",
       {{kTypeCheck,
         "Join relation alias 'O' is already used by another relation of the query. Give the joined relation "
         "an alias of its own with .as(name).",
         "innerJoin(shop.customers.as(O) on o.id == O.id)"}}},
      // Set operations.
      {"set operation counts then positions",
       "shop.pairs.union(shop.orders.select(id, id -> x, id -> y))",
       {{kTypeCheck,
         "Incompatible set-operation operands for 'UNION'. The result keeps the left symbolic base T0: T0 has 2 "
         "columns while T1 has 3; position 2 is String in T0 but UInt64 in T1.",
         "union(shop.orders.select(id, id -> x, id -> y))"}}},
      {"set operation by names in another order", "shop.pairs.union(shop.swapped.select(b, a))", {}},
      {"set operation by names names the column",
       "shop.pairs.select(a, b).union(shop.labels.select(name -> b, id -> a))",
       {{kTypeCheck,
         "Incompatible set-operation operands for 'UNION'. The result keeps the left symbolic base T0: a is UInt64 "
         "in T0 but String in T1.",
         "union(shop.labels.select(name -> b, id -> a))"}}},
      // Typed steps and row shapes.
      {"row shape", "shop.orders.rowShape([id: UInt64, gone: String])",
       {{kTypeCheck,
         "rowShape requires the current row type to satisfy '[id: UInt64, gone: String]': missing columns: gone.",
         "rowShape([id: UInt64, gone: String])"}}},
      // Grouping.
      {"a grouped select names what is not grouped",
       "shop.orders.group { by(status) aggregate(count() -> n) }.select(status, amount)",
       {{kTypeCheck, "Expression 'amount' is not being grouped", "amount"}}},
      // Added columns.
      {"add column repeats a source column: the step's input collision, then the overwrite at its first projection",
       "shop.orders.addColumn(1 -> amount, 2 -> status)",
       {{kTypeCheck, "addColumn cannot produce duplicate final output name(s): amount, status.",
         "addColumn(1 -> amount, 2 -> status)"},
        {kTypeCheck, "addColumn cannot overwrite existing columns without explicit resolution: amount, status",
         "1"}}},
      {"add column after a select that dropped the column", "shop.orders.select(id).addColumn(1 -> amount)", {}},
      {"add column before a grouping", "shop.orders.addColumn(2 -> id).group { by(status) aggregate(count() -> n) }",
       {{kTypeCheck, "addColumn cannot overwrite existing columns without explicit resolution: id", "2"}}},
      {"each add column step against its own input", "shop.orders.addColumn(1 -> x).addColumn(2 -> x)",
       {{kTypeCheck, "addColumn cannot overwrite existing columns without explicit resolution: x", "2"}}},
      // Sources.
      {"unknown source", "nowhere.select(a)", {{kUnknownSource, "Unknown query source 'nowhere'.", "nowhere"}}},
      {"ambiguous across using schemas", "using shop\nusing old\norders.select(id)",
       {{kUnknownSource,
         "Query source 'orders' is ambiguous across using schemas: shop, old. Use an explicitly qualified name like "
         "'shop.orders'.",
         "orders"}}},
      {"blanks around the dot", "shop . orders.select(id)", {}},
      {"out of scope binding", "with { b = shop.orders.select(id) } b.select(id)\nb.select(id)",
       {{kUnknownSource,
         "WITH binding 'b' is visible only inside the query that declares it. Use a view if you need a reusable "
         "named relation.",
         "b"}}},
      {"module source with too few parts", "view v = \"m.src\".select(k)",
       {{"VELKOR_PARSE_ERROR",
         "Quoted module source 'm.src' must include at least one module path segment and an exported source name. "
         "Use m.src without quotes for SQL schema-qualified sources.",
         "\"m.src\""},
        {kUnknownSource,
         "Module source 'm.src' must include at least one module path segment and an exported source name.",
         "\"m.src\""}}},
      {"unknown module source", "view v = \"m.ns.none\".select(k)",
       {{kUnknownSource, "Unknown module source 'm.ns.none'.", "\"m.ns.none\""}}},
      {"module source", "view v = \"m.ns.src\".select(k)", {}},
      {"relation literal rows differ", "[{a: 1, b: 2}, {b: 3, a: 4}].select(a)",
       {{kTypeCheck, "Relation literal rows must have the same column names in the same order.",
         "[{a: 1, b: 2}, {b: 3, a: 4}]"}}},
      {"relation literal rows differ in a binding", "with { x = [{a: 1}, {b: 2}].select(a) } x.select(a)",
       {{kTypeCheck, "Relation literal rows must have the same column names in the same order.",
         "[{a: 1}, {b: 2}]"}}},
      {"a folded select after a grouping reports once",
       "shop.orders.group { by(status) aggregate(count() -> n) }.addColumn(n * 2 -> t).select(status, amount, t)",
       {{kTypeCheck, "Expression 'amount' is not being grouped", "amount"}}},
      {"relation literal rows differ in case only", "[{a: 1, b: 2}, {A: 3, B: 4}].select(a)", {}},
      {"ambiguous routine", "using shop\nusing old\ntwice(1).select(x)",
       {{"VELKOR_UNKNOWN_ROUTINE",
         "Routine 'twice' is ambiguous across using schemas: shop, old. Use an explicitly qualified name like "
         "'shop.twice'.",
         "twice(1)"},
        {"VELKOR_UNKNOWN_ROUTINE", "Unknown table function 'twice'.", "twice(1)"}}},
      // Table functions.
      {"not a table function; its rows have the one column its return type names after it", "lower('a').select(x)",
       {{kArgumentType, "Function 'lower' is not a table function.", "lower('a')"},
        {"VELKOR_CLICKHOUSE_UNKNOWN_COLUMN", "Unknown column 'x'.", "x"}}},
      {"not a table function, selecting the column named after it", "lower('a').select(lower)",
       {{kArgumentType, "Function 'lower' is not a table function.", "lower('a')"}}},
      {"a table function without declared columns leaves its columns unknown", "remote('h', 'db.t').select(x, y)",
       {}},
      {"table function arity", "remote('a').select(x)",
       {{kArgumentType, "Invalid number of arguments to table function 'remote'. Was expecting at least 2 arguments",
         "remote('a')"}}},
      {"table function fixed arity", "merge('db').select(x)",
       {{kArgumentType, "Invalid number of arguments to table function 'merge'. Was expecting 2 arguments",
         "merge('db')"}}},
      {"catalog table function with a wrong argument type", "daily('x').select(day)",
       {{kArgumentType, "No match found for function signature daily(<String>)", "daily('x')"}}},
      {"catalog table function", "daily(7).select(day)", {}},
      {"unknown table function", "nothing(1).select(x)",
       {{"VELKOR_UNKNOWN_ROUTINE", "Unknown table function 'nothing'.", "nothing(1)"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(Reports(c.Source), c.Expected) << c.Name << "\n" << c.Source;
}

// Both sources give a report under LoweringCatalog in the test above; with an empty catalog the
// same text must give none, so the report depends on the catalog and not on the source alone.
TEST(SelectLowering, NothingIsUnknownWithoutCatalogTables) {
  EXPECT_EQ(Reports("nowhere.select(a)", ClickHouseCatalog::Empty()), std::vector<Report>{});
  EXPECT_EQ(Reports("nothing(1).select(x)", ClickHouseCatalog::Empty()), std::vector<Report>{});
  // Two places of one ambiguous routine are two reports.
  const std::vector<Report> twice = Reports("using shop\nusing old\ntwice(1).select(x)\ntwice(2).select(x)");
  // Each call of twice gives the ambiguity and then the unknown table function, so two calls make
  // four, with the ambiguity reports at 0 and 2. ASSERT stops the test on a wrong size, before the
  // list is indexed.
  ASSERT_EQ(twice.size(), 4u);
  EXPECT_EQ(twice[0].Covers, "twice(1)");
  EXPECT_EQ(twice[2].Covers, "twice(2)");
  EXPECT_EQ(twice[2].Message, twice[0].Message);
}

TEST(SelectLowering, OutputHasExactlyTheColumnsOfTheFinalRowType) {
  struct SqlCase {
    const char* Name;
    std::string Source;
    std::string Expected;
    // True compiles against the empty catalog. The case on nowhere needs it, as the other catalog
    // would add an unknown source report to the text; cases that leave it out get false.
    bool OpenCatalog = false;
  };
  // An added column is written out where it is used: dbl > 10 becomes (amount * 2) > 10, and dbl +
  // 1 becomes (amount * 2) + 1, with parentheses so that the operator around it cannot regroup it.
  // One that nothing reads leaves no trace. A sort on a column the select drops needs a subquery
  // that still has dbl; the ORDER BY stands on the outside too, because SQL does not promise that
  // the order of a subquery survives.
  const std::vector<SqlCase> cases = {
      {"an unknown source without a select selects every column", "nowhere.where(a > 1)",
       "SELECT *\nFROM `nowhere` AS `nowhere`\nWHERE `a` > 1;", true},
      {"an added column that a later select leaves out", "shop.orders.addColumn(amount * 2 -> dbl).select(id)",
       "SELECT `orders`.`id`\nFROM `shop`.`orders` AS `orders`;"},
      {"an added column that a later select uses",
       "shop.orders.addColumn(amount * 2 -> dbl).where(dbl > 10).select(id, dbl + 1 -> more)",
       "SELECT `orders`.`id`, (`orders`.`amount` * 2) + 1 AS `more`\nFROM `shop`.`orders` AS `orders`\nWHERE "
       "(`orders`.`amount` * 2) > 10;"},
      {"an added column that a later select lists", "shop.orders.addColumn(amount * 2 -> dbl).select(id, dbl)",
       "SELECT `orders`.`id`, (`orders`.`amount` * 2) AS `dbl`\nFROM `shop`.`orders` AS `orders`;"},
      {"an added column used in a CASE",
       "shop.orders.addColumn(amount > 10 -> big).select(id, case when big then 1 else 0 end -> flag)",
       "SELECT `orders`.`id`, CASE\n  WHEN (`orders`.`amount` > 10)\n  THEN 1\n  ELSE 0\nEND AS `flag`\nFROM "
       "`shop`.`orders` AS `orders`;"},
      {"an added column a sort reads and the select leaves out: the sort runs over a subquery that still has it, "
       "the output has the selected column alone",
       "shop.orders.addColumn(amount * 2 -> dbl).orderBy(dbl).select(id)",
       "SELECT `id`\nFROM (SELECT `orders`.`id`, `orders`.`customer_id`, `orders`.`amount`, `orders`.`status`, "
       "`orders`.`amount` * 2 AS `dbl`\n        FROM `shop`.`orders` AS `orders`\n        ORDER BY `dbl`) AS "
       "`orders`\nORDER BY `orders`.`dbl`;"},
      {"an added column after a select", "shop.orders.select(id).addColumn(1 -> amount)",
       "SELECT `orders`.`id`, 1 AS `amount`\nFROM `shop`.`orders` AS `orders`;"},
      {"a grouped select that names what is not grouped falls back to keys and aggregates",
       "shop.orders.group { by(status) aggregate(count() -> n) }.select(status, amount)",
       "<no sql>\nVELKOR_TYPE_CHECK: Expression 'amount' is not being grouped"},
      {"a catalog table function", "daily(7).select(day)",
       "SELECT `day`\nFROM `shop`.`daily`(7) AS `daily`;"},
  };
  for (const SqlCase& c : cases)
    EXPECT_EQ(Sql(c.Source, c.OpenCatalog ? ClickHouseCatalog::Empty() : LoweringCatalog()), c.Expected) << c.Name;
}

// The case with the same source in the test above sees only the error, as Compile withholds the
// SQL; LoweredSql shows what the lowerer made in spite of it.
TEST(SelectLowering, AnUngroupedSelectFallsBackToKeysAndAggregates) {
  // amount is not grouped, so the whole select list is replaced, not just that one entry: the
  // output is the key status and then the aggregate n, which this select never named.
  EXPECT_EQ(LoweredSql("shop.orders.group { by(status) aggregate(count() -> n) }.select(status, amount)"),
            "SELECT `orders`.`status`, COUNT() AS `n`\nFROM `shop`.`orders` AS `orders`\nGROUP BY `orders`.`status`;");
  // A valid list keeps its own order. n comes before status here, while the fallback would put the
  // key first, so the two paths cannot be confused.
  EXPECT_EQ(LoweredSql("shop.orders.group { by(status) aggregate(count() -> n) }.select(n, status)"),
            "SELECT COUNT() AS `n`, `orders`.`status`\nFROM `shop`.`orders` AS `orders`\nGROUP BY `orders`.`status`;");
}

TEST(SelectLowering, TableFunctionPieces) {
  DiagnosticBag bag;
  ClickHouseLowerer lowerer(LoweringCatalog(), ClickHouseVersion::Default(), bag);
  // The two numbers are the least and the greatest count of arguments. No greatest gives "at least
  // 1", equal ones give a single number, and 1 with 3 gives a range. The arity messages use the
  // same wording, such as "at least 2 arguments" for remote.
  const ClickHouseFunctionSpec atLeast("f", ClickHouseFunctionKind::Table, 1, std::nullopt, "TABLE", nullptr, "", nullptr);
  const ClickHouseFunctionSpec exactly("f", ClickHouseFunctionKind::Table, 2, 2, "TABLE", nullptr, "", nullptr);
  const ClickHouseFunctionSpec range("f", ClickHouseFunctionKind::Table, 1, 3, "TABLE", nullptr, "", nullptr);
  EXPECT_EQ(ExpressionValidator::FormatExpectedArity(atLeast), "at least 1");
  EXPECT_EQ(ExpressionValidator::FormatExpectedArity(exactly), "2");
  EXPECT_EQ(ExpressionValidator::FormatExpectedArity(range), "1 to 3");
  struct ElementCase {
    const char* Type;
    bool IsArray;
    const char* Element;
  };
  // A trailing [] or a leading underscore marks an array, and what is left is the element name, so
  // [] alone counts as an array with an empty element name. The Array(Int64) spelling is not taken
  // for one here.
  for (const ElementCase& c : std::vector<ElementCase>{{"Int64[]", true, "Int64"},
                                                        {"_text", true, "text"},
                                                        {"Array(Int64)", false, "UNKNOWN"},
                                                        {"[]", true, ""}}) {
    // Set afresh for each case, so no element carries over from the last one. UNKNOWN is also what
    // must be left in it when the answer is false.
    ClickHouseTypeRef element = ClickHouseTypes::Parse("UNKNOWN");
    EXPECT_EQ(ClickHouseLowerer::TryArrayElementType(ClickHouseTypes::Parse(c.Type), element), c.IsArray) << c.Type;
    EXPECT_EQ(element, ClickHouseTypes::Parse(c.Element)) << c.Type;
  }
  // Only the constructor of the lowerer was given this bag, so this checks that building one over
  // the catalog reports nothing.
  EXPECT_TRUE(bag.Diagnostics.empty());
}

}  // namespace
}  // namespace velkor
