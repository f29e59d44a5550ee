// Reading a large catalog file and looking columns up by name.
#include <benchmark/benchmark.h>

#include <string>

#include "clickhouse/schema/ClickHouseCatalog.h"

namespace {

// Times the two costs of a large catalog: parsing its JSON and finding a column by name. Both
// benchmarks share one generated text of 10,000 tables with 50 columns apiece, built on first use
// and kept for the process. The lookup benchmark parses that text for itself before timing, so it
// does not depend on the other having run.
constexpr int kTables = 10000;
constexpr int kColumns = 50;

const std::string& CatalogText() {
  static const std::string text = [] {
    std::string json = "{\"schemas\": {\"analytics\": {\"tables\": {";
    for (int t = 0; t < kTables; ++t) {
      if (t > 0) json += ',';
      json += "\"table_" + std::to_string(t) + "\": [";
      for (int c = 0; c < kColumns; ++c) {
        if (c > 0) json += ',';
        json += "{\"name\": \"column_" + std::to_string(c) + "\", \"type\": \"" +
                (c % 3 == 0 ? "Nullable(String)" : c % 3 == 1 ? "UInt64" : "DateTime64(3, 'UTC')") + "\"}";
      }
      json += ']';
    }
    return json + "}}}}";
  }();
  return text;
}

void BM_ReadCatalog(benchmark::State& state) {
  const auto& text = CatalogText();
  for (auto _ : state) {
    auto catalog = velkor::ClickHouseCatalog::FromJson(text, "bench.json", 64);
    benchmark::DoNotOptimize(catalog);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ReadCatalog)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FindColumn(benchmark::State& state) {
  static const auto catalog = velkor::ClickHouseCatalog::FromJson(CatalogText(), "bench.json", 64);
  std::vector<std::string> tables, columns;
  for (int i = 0; i < 1024; ++i) {
    // 7919 shares no factor with 10,000, so the 1024 names are distinct tables scattered over the
    // catalog: 0, 7919, 5838 and so on. Their capitals differ from the catalog's spelling, so the
    // lookup has to ignore case.
    tables.push_back("TABLE_" + std::to_string((i * 7919) % kTables));
    columns.push_back("Column_" + std::to_string((i * 31) % kColumns));
  }
  std::size_t i = 0;
  for (auto _ : state) {
    // The mask works as a cheap modulo because the lists hold 1024 names, a power of two: step
    // 1024 is back at entry 0.
    const auto table = catalog->FindTable("analytics", tables[i & 1023]);
    const auto* column = table->FindColumn(columns[i & 1023]);
    benchmark::DoNotOptimize(column);
    ++i;
  }
}
BENCHMARK(BM_FindColumn);

}  // namespace
