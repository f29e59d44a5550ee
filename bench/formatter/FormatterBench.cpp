// Formatting a generated source of 5,000 lines (queries with joins, groups,
// windows and case expressions, values, type aliases and extensions, written
// unevenly so that every statement changes); the same source once formatted;
// and the parse alone, which the formatter runs twice on a text it changes
// (the input, then the read-back check of its layout). BM_FormatCli5000Lines
// runs `velkor format` on the same text in a file, as a whole process.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/ChildProcessRun.h"
#include "formatter/VelkorSourceFormatter.h"
#include "frontend/VelkorParser.h"

namespace {

std::string GeneratedSource(int lines) {
  std::string text;
  int count = 0;
  const auto add = [&](const std::string& piece) {
    text += piece;
    for (const char c : piece) count += c == '\n';
  };
  for (int i = 0; count < lines; ++i) {
    const std::string n = std::to_string(i);
    switch (i % 6) {
      case 0:
        add("shop.orders.where(amount>" + n + " and status=='paid')\n  .select(id,customer_id -> c" + n +
            ", amount*2 -> doubled)\n.orderBy(id.desc).limit(10)\n\n");
        break;
      case 1:
        add("shop.orders.innerJoin(shop.customers.where(active == 1).as(c) on customer_id == c.id)\n"
            ".group { by(c.name) aggregate(count() -> n, sum(amount) -> total" + n + ") having(total" + n +
            " > 100) }\n\n");
        break;
      case 2:
        add("val v" + n + " =   (a" + n + " + 1) * 2 - f(b, c,d)\n");
        break;
      case 3:
        add("shop.orders.select(row_number().over { partitionBy(customer_id) orderBy(created.desc) } -> rn,\n"
            "  case when amount > " + n + " then 'big' else 'small' end -> size)\n\n");
        break;
      case 4:
        add("type T" + n + " = [id: UInt64, name: String]\n");
        break;
      default:
        add("extension T" + std::to_string(i - 1) + " {\n  method top" + n +
            "()(k: Int32) = shop.orders.orderBy(amount.desc).limit(k)\n  column c" + n +
            ": Int32 = id + 1\n}\n\n");
        break;
    }
  }
  return text;
}

void BM_Format5000Lines(benchmark::State& state) {
  const std::string text = GeneratedSource(5000);
  const velkor::VelkorSourceFormatter formatter;
  if (!formatter.Format(text).Ok()) {
    state.SkipWithError("the generated source was refused");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(formatter.Format(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Format5000Lines)->Unit(benchmark::kMillisecond);

// The same source already formatted: what --check and format-on-save see
// most of the time. Its layout equals the text, so nothing is read back.
void BM_FormatFormatted5000Lines(benchmark::State& state) {
  const velkor::VelkorSourceFormatter formatter;
  const std::string text = formatter.Format(GeneratedSource(5000)).Text();
  for (auto _ : state) benchmark::DoNotOptimize(formatter.Format(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FormatFormatted5000Lines)->Unit(benchmark::kMillisecond);

void BM_Parse5000Lines(benchmark::State& state) {
  const std::string text = GeneratedSource(5000);
  const velkor::VelkorParser parser;
  for (auto _ : state) benchmark::DoNotOptimize(parser.Parse(text));
}
BENCHMARK(BM_Parse5000Lines)->Unit(benchmark::kMillisecond);

// The parse alone at the sizes the compiler and the language server see:
// a short pipeline, a module, and the large source above.
void BM_ParseLines(benchmark::State& state) {
  const std::string text = GeneratedSource(static_cast<int>(state.range(0)));
  const velkor::VelkorParser parser;
  for (auto _ : state) benchmark::DoNotOptimize(parser.Parse(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseLines)->Arg(20)->Arg(1000)->Arg(5000)->Unit(benchmark::kMicrosecond);

// The command-line program run in `folder` (velkor::bench::ChildProcessRun).
bool RunCli(const std::string& folder, const std::vector<std::string>& words) {
  return velkor::bench::ChildProcessRun::Run(VELKOR_CLI_PROGRAM, words, folder);
}

// The whole command: start-up, grammar loading, reading the file, the
// format and printing the result.
void BM_FormatCli5000Lines(benchmark::State& state) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("velkor-formatter-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "large.velkor", std::ios::binary) << GeneratedSource(5000);
  if (!RunCli(folder.string(), {"format", "-i", "large.velkor"})) state.SkipWithError("velkor format failed");
  const double before = velkor::bench::ChildProcessRun::TotalCpuMs();
  for (auto _ : state) benchmark::DoNotOptimize(RunCli(folder.string(), {"format", "-i", "large.velkor"}));
  velkor::bench::ChildProcessRun::ReportPerIteration(state, before);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}
BENCHMARK(BM_FormatCli5000Lines)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
