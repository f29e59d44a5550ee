// The reverse IR producer over one long statement (a WHERE of many OR terms
// with a SETTINGS clause) at growing sizes: time per byte stays flat when the
// clause scan, the SQL walk and the expression parser are linear.
#include <benchmark/benchmark.h>

#include <string>

#include "reverse/ClickHouseReverseIrProducer.h"

namespace {

std::string Statement(int terms) {
  std::string sql = "SELECT a FROM t WHERE a = 0";
  for (int i = 0; i < terms; ++i) sql += " OR a = " + std::to_string(i);
  return sql + " SETTINGS max_threads = 1";
}

void BM_ProduceLongStatement(benchmark::State& state) {
  const std::string sql = Statement(static_cast<int>(state.range(0)));
  const velkor::ClickHouseReverseIrProducer producer;
  for (auto _ : state) benchmark::DoNotOptimize(producer.Produce(sql));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(sql.size()));
}
BENCHMARK(BM_ProduceLongStatement)->Arg(1000)->Arg(10000)->Arg(80000)->Unit(benchmark::kMillisecond);

}  // namespace
