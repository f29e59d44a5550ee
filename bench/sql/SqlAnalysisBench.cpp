// The semantic check of ClickHouse SQL (parse, statement metadata, check
// against a catalog) through ClickHouseSqlSemanticChecker::Check, on SELECTs
// nested as the FROM of the one around them, on nested WITH lists and on one
// flat SELECT of many aliased columns, each at doubling sizes. Every nested
// query reads its own clauses out of a subtree that holds all the queries
// inside it; a check linear in the text costs at most 2.2 times as much for
// twice the text. The grammar is loaded and one check done before timing
// starts.
#include <benchmark/benchmark.h>

#include <string>

#include "clickhouse/schema/ClickHouseCatalog.h"
#include "clickhouse/sql/ClickHouseSqlSemanticChecker.h"

namespace {

constexpr const char* kCatalog = R"json({"shop": {"tables": {
  "orders": [{"name": "id", "type": "UInt64"}, {"name": "amount", "type": "Decimal(10, 2)"}]}}})json";

const velkor::ClickHouseCatalog& Catalog() {
  static const velkor::ClickHouseCatalogPtr catalog = velkor::ClickHouseCatalog::FromJson(kCatalog, "schemas.json", 64);
  return *catalog;
}

std::string Repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

void Check(benchmark::State& state, const std::string& sql) {
  const velkor::ClickHouseVersion version = velkor::ClickHouseVersion::Parse("24.8");
  benchmark::DoNotOptimize(velkor::ClickHouseSqlSemanticChecker::Check(sql, Catalog(), version));
  for (auto _ : state) benchmark::DoNotOptimize(velkor::ClickHouseSqlSemanticChecker::Check(sql, Catalog(), version));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(sql.size()));
  state.SetComplexityN(static_cast<std::int64_t>(sql.size()));
}

void BM_CheckNestedSubselects(benchmark::State& state) {
  const int depth = static_cast<int>(state.range(0));
  Check(state, Repeat("SELECT 1 FROM (", depth) + "SELECT 1 FROM shop.orders" + Repeat(")", depth));
}
BENCHMARK(BM_CheckNestedSubselects)
    ->RangeMultiplier(2)
    ->Range(1024, 16384)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

// Every WITH list holds the lists inside it, so the lists alone grow with
// the square of the nesting.
void BM_CheckNestedWith(benchmark::State& state) {
  const int depth = static_cast<int>(state.range(0));
  Check(state, Repeat("WITH a AS (", depth) + "SELECT 1" + Repeat(") SELECT 1", depth));
}
BENCHMARK(BM_CheckNestedWith)
    ->RangeMultiplier(2)
    ->Range(256, 2048)
    ->Complexity(benchmark::oNSquared)
    ->Unit(benchmark::kMillisecond);

void BM_CheckWideSelect(benchmark::State& state) {
  std::string sql = "SELECT id";
  for (int i = 0; i < state.range(0); ++i) sql += ", amount + " + std::to_string(i) + " AS a" + std::to_string(i);
  Check(state, sql + " FROM shop.orders");
}
BENCHMARK(BM_CheckWideSelect)
    ->RangeMultiplier(2)
    ->Range(1024, 16384)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

}  // namespace
