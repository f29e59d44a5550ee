// The result types the compiler infers for a query's columns (what check,
// hover and contracts report) against the types ClickHouse gives the
// compiled SQL on the current engine.
#include <gtest/gtest.h>

#include <iostream>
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

struct TypeCase {
  std::string Pipeline;  // after shop.orders
};

TEST(InferredTypesOnEngine, Explore) {
  ASSERT_TRUE(ClickHouseEngine::IsAvailable()) << ClickHouseEngine::MissingReason();
  const ClickHouseCatalogPtr catalog = ClickHouseCatalog::FromJson(kCatalogJson, "schemas.json", 64);
  const ClickHouseCompiler compiler;
  const std::vector<std::string> pipelines = {
      ".select(id, customer_id, amount, status, created, qty, ratio, note)",
      ".select(1 -> a, 'x' -> b, true -> c, 1.5 -> d, -1 -> e)",
      ".select(amount + 1 -> a, id + 1 -> b, qty + 1 -> c, 1 + id -> d, amount * 2 -> e, qty * id -> f, ratio + amount -> g, id - qty -> h, qty / 2 -> i)",
      ".select(id > 1 -> a, status like 'p%' -> b, (id > 1) and (qty < 2) -> c, not (id > 1) -> d)",
      ".select(lower(status) -> a, upper(status) -> b, concat(status, 'x') -> c, length(status) -> d, substring(status, 1, 2) -> e, position(status, 'a') -> f)",
      ".select(coalesce(note, 'x') -> a, coalesce(qty, 0) -> b, ifNull(note, 'y') -> c, toDate('2024-01-01') -> d, toDateTime('2024-01-01 00:00:00') -> e, abs(qty) -> f, round(ratio) -> g)",
      ".select(if(id > 1, amount, 1) -> a, case when id > 1 then qty else 2 end -> b, if(id > 1, id, 1) -> c, multiIf(id > 1, status, 'x') -> d, has([1, 2], qty) -> e)",
      ".select([1, 2] -> a, [id, 1] -> b, arrayMap(x -> x * 2, [qty, 3]) -> c, (1, 'a') -> d)",
      ".group { by(status) aggregate(count() -> n, sum(amount) -> s, sum(id) -> si, sum(qty) -> sq, sum(ratio) -> sr, avg(amount) -> a, min(amount) -> mi, max(created) -> ma, uniq(id) -> u, uniqExact(id) -> ue) }",
      ".addColumn(row_number().over { partitionBy(status) orderBy(id) } -> rn, sum(amount).over { partitionBy(status) } -> ws, rank().over { partitionBy(status) orderBy(id) } -> rk)",
  };
  for (const std::string& pipeline : pipelines) {
    const std::string source = "view v = shop.orders" + pipeline + "\nshop.orders" + pipeline + "\n";
    const ClickHouseCompilationResult result = compiler.Compile(source, catalog, std::nullopt, true);
    if (!result.Sql) {
      for (const auto& d : result.Diagnostics) std::cout << pipeline << ": " << d.Code() << " " << d.Message() << "\n";
      continue;
    }
    const auto* shape = result.RelationShapes->Find("v");
    std::vector<std::string> statements = ClickHouseEngine::SplitStatements(*result.Sql);
    EngineScript script{kSetup};
    script.Statements.push_back(statements.back());
    const auto outcomes = ClickHouseEngine::Run(script);
    const EngineOutcome& outcome = outcomes.back();
    if (!outcome.Ok) {
      std::cout << pipeline << ": engine " << outcome.Error << "\n";
      continue;
    }
    for (std::size_t i = 0; i < outcome.Names.size(); ++i) {
      const std::string inferred = shape && i < shape->size() ? (*shape)[i].Type().Metadata().DisplayName() + " / " + (*shape)[i].Type().SqlName() : "?";
      std::cout << (inferred.starts_with(outcome.Types[i] + " ") ? "   " : "!! ") << outcome.Names[i] << ": inferred " << inferred << " engine " << outcome.Types[i] << "\n";
    }
  }
}

}  // namespace inferred_types
}  // namespace velkor
