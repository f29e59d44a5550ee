// The result types the compiler infers for a query's columns (what check,
// hover and contracts report) against the types ClickHouse gives the
// compiled SQL on the current engine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clickhouse/schema/ClickHouseTypes.h"
#include "compiler/ClickHouseCompiler.h"
#include "tests/support/ClickHouseEngine.h"

namespace velkor {
namespace inferred_types {

using namespace velkor::testing;

constexpr const char* kCatalogJson = R"json({"shop": {"tables": {
  "orders": [{"name": "id", "type": "UInt64"}, {"name": "customer_id", "type": "UInt64"},
             {"name": "amount", "type": "Decimal(10, 2)"}, {"name": "status", "type": "String"},
             {"name": "created", "type": "Date"}, {"name": "qty", "type": "Int32"},
             {"name": "ratio", "type": "Float64"}, {"name": "note", "type": "Nullable(String)"}]}}})json";

const std::vector<std::string> kSetup = {
    "CREATE DATABASE shop",
    "CREATE TABLE shop.orders (id UInt64, customer_id UInt64, amount Decimal(10, 2), status String, created Date, "
    "qty Int32, ratio Float64, note Nullable(String)) ENGINE = MergeTree ORDER BY id",
    "INSERT INTO shop.orders VALUES (1, 1, 50.00, 'paid', '2024-01-01', 2, 0.5, NULL)",
};

// One column of shop.orders.select(<expression> -> c) or of a grouping:
// the type the compile infers and the type the engine gives. They are
// equal except where the inference's own rules fix another type (the left
// operand of arithmetic, Bool for comparisons, the argument's type for sum,
// Int64 for row_number, Int32 for an integer literal, the function table's
// Bool for has) or give none (UNKNOWN: functions the table gives no type).
struct TypeCase {
  std::string Expression;
  std::string Inferred;
  std::string Engine;
};

const std::vector<TypeCase> kScalarCases = {
    {"id", "UInt64", "UInt64"},
    {"amount", "Decimal(10, 2)", "Decimal(10, 2)"},
    {"created", "Date", "Date"},
    {"note", "Nullable(String)", "Nullable(String)"},
    {"amount + 1", "Decimal(10, 2)", "Decimal(10, 2)"},
    {"id + 1", "UInt64", "UInt64"},
    {"amount * 2", "Decimal(10, 2)", "Decimal(10, 2)"},
    {"ratio + amount", "Float64", "Float64"},
    {"lower(status)", "String", "String"},
    {"concat(status, 'x')", "String", "String"},
    {"length(status)", "UInt64", "UInt64"},
    {"substring(status, 1, 2)", "String", "String"},
    {"coalesce(qty, 0)", "Int32", "Int32"},
    {"toDate('2024-01-01')", "Date", "Date"},
    {"toDateTime('2024-01-01 00:00:00')", "DateTime", "DateTime"},
    {"case when id > 1 then qty else 2 end", "Int32", "Int32"},
    {"if(id > 1, amount, 1)", "UNKNOWN", "Decimal(18, 2)"},
    {"abs(qty)", "UNKNOWN", "UInt32"},
    {"ifNull(note, 'y')", "UNKNOWN", "String"},
    {"[id, 1]", "Array(UNKNOWN)", "Array(UInt64)"},
    // Fixed by the inference's rules.
    {"1", "Int32", "UInt8"},
    {"qty + 1", "Int32", "Int64"},
    {"1 + id", "Int32", "UInt64"},
    {"id - qty", "UInt64", "Int64"},
    {"qty / 2", "Int32", "Float64"},
    {"id > 1", "Bool", "UInt8"},
    {"status like 'p%'", "String", "UInt8"},
    {"has([1, 2], qty)", "Bool", "UInt8"},
    {"coalesce(note, 'x')", "Nullable(String)", "String"},
};

const std::vector<TypeCase> kAggregateCases = {
    {"count()", "UInt64", "UInt64"},
    {"sum(id)", "UInt64", "UInt64"},
    {"sum(ratio)", "Float64", "Float64"},
    {"avg(amount)", "Float64", "Float64"},
    {"uniq(id)", "UInt64", "UInt64"},
    {"min(amount)", "UNKNOWN", "Decimal(10, 2)"},
    // Fixed by the inference's rules: sum keeps its argument's type.
    {"sum(amount)", "Decimal(10, 2)", "Decimal(38, 2)"},
    {"sum(qty)", "Int32", "Int64"},
};

TEST(InferredTypesOnEngine, EachColumnsInferredTypeAgainstTheEngines) {
  ASSERT_TRUE(ClickHouseEngine::IsAvailable()) << ClickHouseEngine::MissingReason();
  const ClickHouseCatalogPtr catalog = ClickHouseCatalog::FromJson(kCatalogJson, "schemas.json", 64);
  const ClickHouseCompiler compiler;
  // One view per case carries the inferred type; one script runs every
  // case's compiled query.
  std::string source;
  std::vector<std::string> expressions;
  std::vector<const TypeCase*> cases;
  for (const TypeCase& c : kScalarCases) {
    const std::string name = "v" + std::to_string(cases.size());
    source += "view " + name + " = shop.orders.select(" + c.Expression + " -> c)\n";
    source += "shop.orders.select(" + c.Expression + " -> c)\n";
    cases.push_back(&c);
  }
  for (const TypeCase& c : kAggregateCases) {
    const std::string name = "v" + std::to_string(cases.size());
    const std::string query = "shop.orders.group { by(status) aggregate(" + c.Expression + " -> c) }.select(c)";
    source += "view " + name + " = " + query + "\n" + query + "\n";
    cases.push_back(&c);
  }
  const ClickHouseCompilationResult result = compiler.Compile(source, catalog, std::nullopt, true);
  std::string diagnostics;
  for (const VelkorDiagnostic& d : result.Diagnostics) diagnostics += d.Code() + ": " + d.Message() + "\n";
  ASSERT_TRUE(result.Sql) << diagnostics;
  const std::vector<std::string> statements = ClickHouseEngine::SplitStatements(*result.Sql);
  ASSERT_EQ(statements.size(), 2 * cases.size());
  EngineScript script{kSetup};
  for (std::size_t i = 0; i < cases.size(); ++i) script.Statements.push_back(statements[2 * i + 1]);
  const std::vector<EngineOutcome> outcomes = ClickHouseEngine::Run(script);
  ASSERT_EQ(outcomes.size(), kSetup.size() + cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const TypeCase& c = *cases[i];
    SCOPED_TRACE(c.Expression);
    const auto* shape = result.RelationShapes->Find("v" + std::to_string(i));
    ASSERT_NE(shape, nullptr);
    ASSERT_EQ(shape->size(), 1u);
    EXPECT_EQ((*shape)[0].Type().Metadata().DisplayName(), c.Inferred);
    const EngineOutcome& outcome = outcomes[kSetup.size() + i];
    ASSERT_TRUE(outcome.Ok) << outcome.Error;
    ASSERT_EQ(outcome.Types.size(), 1u);
    EXPECT_EQ(outcome.Types[0], c.Engine);
  }
}

}  // namespace inferred_types
}  // namespace velkor
