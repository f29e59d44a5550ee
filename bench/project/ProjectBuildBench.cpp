// A generated project of 1,000 modules in 50 chains of 20: each module
// imports the one before it in its chain and declares six views over the
// previous module's view and the catalog (about 30 lines a module).
// BM_ColdBuild compiles everything with the given number of jobs and writes
// the outputs; BM_NoOpIncremental rebuilds with nothing changed, the cache
// sealed by a no-op build before. Grammars are loaded and the project
// written before timing starts. BM_Cli* run the same two builds through
// `velkor compile -i <project> --jobs 8 [--incremental]` as whole processes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/ChildProcessRun.h"
#include "project/ClickHouseProjectCompiler.h"

namespace {

namespace fs = std::filesystem;

constexpr int kChains = 50;
constexpr int kChainLength = 20;

void WriteFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string Module(int chain, int index) {
  std::string text;
  if (index > 0) text += "import c" + std::to_string(chain) + ".m" + std::to_string(index - 1) + "\n";
  text += "using shop\n\n";
  const std::string base = index > 0 ? "v" + std::to_string(chain) + "x" + std::to_string(index - 1) : "orders";
  const std::string own = "v" + std::to_string(chain) + "x" + std::to_string(index);
  text += "// The chain's step " + std::to_string(index) + ".\n";
  text += "view " + own + " = " + base + "\n  .where(amount > " + std::to_string(index) +
          ")\n  .select(id, customer_id, amount, status, created)\n\n";
  for (int k = 0; k < 5; ++k) {
    text += "view " + own + "r" + std::to_string(k) + " = " + own + "\n  .where(status == 'paid')\n";
    text += "  .group { by(customer_id) aggregate(sum(amount) -> total, count() -> n) }\n";
    text += "  .orderBy(total.desc)\n  .limit(" + std::to_string(10 + k) + ")\n\n";
  }
  return text;
}

const fs::path& Project() {
  static const fs::path root = [] {
    const fs::path dir = fs::temp_directory_path() / ("velkor-project-bench-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    // The project goes with the program.
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(fs::temp_directory_path() / ("velkor-project-bench-" + std::to_string(::getpid())), ignored);
    });
    WriteFile(dir / "project.json", R"({"input-folder": "src"})");
    WriteFile(dir / "schemas.json", R"json({"shop": {"tables": {
      "orders": [{"name": "id", "type": "UInt64"}, {"name": "customer_id", "type": "UInt64"},
                 {"name": "amount", "type": "Decimal(10, 2)"}, {"name": "status", "type": "String"},
                 {"name": "created", "type": "Date"}]}}})json");
    for (int chain = 0; chain < kChains; ++chain)
      for (int index = 0; index < kChainLength; ++index)
        WriteFile(dir / "src" / ("c" + std::to_string(chain)) / ("m" + std::to_string(index) + ".velkor"),
                  Module(chain, index));
    // Sources edited a while before the build, as in a project at rest.
    for (const auto& entry : fs::recursive_directory_iterator(dir))
      if (entry.is_regular_file())
        fs::last_write_time(entry.path(), fs::file_time_type::clock::now() - std::chrono::hours(1));
    return dir;
  }();
  return root;
}

velkor::ClickHouseProjectCompilationResult Build(int jobs, bool incremental, bool readReusedOutputs = false) {
  velkor::ClickHouseProjectCompilationOptions options;
  options.MaxDegreeOfParallelism = jobs;
  options.Incremental = incremental;
  options.EmitOutputs = true;
  // As the command-line tool builds: outputs and diagnostics only.
  options.BuildSourceModel = false;
  options.ReadReusedOutputs = readReusedOutputs;
  return velkor::ClickHouseProjectCompiler().CompileDirectory(Project().string(), "clickhouse", std::nullopt,
                                                              std::nullopt, options, std::nullopt);
}

void BM_ColdBuild(benchmark::State& state) {
  const int jobs = static_cast<int>(state.range(0));
  Build(jobs, false);  // grammars loaded, the project on disk
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(Project() / "generated");
    state.ResumeTiming();
    const auto result = Build(jobs, false);
    if (result.Modules.size() != kChains * kChainLength) state.SkipWithError("not every module compiled");
  }
  state.counters["modules"] = kChains * kChainLength;
}
BENCHMARK(BM_ColdBuild)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Arg 1: the reused modules' SQL read back into the result, as a caller of
// the library gets it by default (the command-line tool does not: arg 0).
void BM_NoOpIncremental(benchmark::State& state) {
  const bool read = state.range(0) != 0;
  Build(8, true);  // the cache and every output in place
  // A project at rest: the cache and the outputs older than the file
  // system's time-stamp granularity, and one build that found them so.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  Build(8, true, read);
  for (auto _ : state) {
    const auto result = Build(8, true, read);
    benchmark::DoNotOptimize(result);
  }
}
BENCHMARK(BM_NoOpIncremental)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// A project of one module of `views` one-line views over a table, built
// cold with the cache (its exports inferred, the contract of every view
// hashed): twice the views should cost about twice as much.
void BM_ModuleOfManyViews(benchmark::State& state) {
  const int views = static_cast<int>(state.range(0));
  const fs::path dir = Project().parent_path() / (Project().filename().string() + "-views-" + std::to_string(views));
  fs::remove_all(dir);
  WriteFile(dir / "project.json", R"({"input-folder": "src"})");
  fs::copy_file(Project() / "schemas.json", dir / "schemas.json");
  std::string text = "using shop\n";
  for (int i = 0; i < views; ++i)
    text += "view v" + std::to_string(i) + " = orders.where(amount > " + std::to_string(i) +
            ").select(id, customer_id, amount)\n";
  WriteFile(dir / "src" / "big.velkor", text);
  velkor::ClickHouseProjectCompilationOptions options;
  options.MaxDegreeOfParallelism = 8;
  options.Incremental = true;
  options.EmitOutputs = true;
  options.BuildSourceModel = false;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(dir / "generated");
    fs::remove_all(dir / ".velkor");
    state.ResumeTiming();
    const auto result = velkor::ClickHouseProjectCompiler().CompileDirectory(dir.string(), "clickhouse", std::nullopt,
                                                                             std::nullopt, options, std::nullopt);
    if (result.Modules.size() != 1) state.SkipWithError("the module did not compile");
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_ModuleOfManyViews)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// The command-line program run in `folder` (velkor::bench::ChildProcessRun).
bool RunCli(const std::string& folder, const std::vector<std::string>& words) {
  return velkor::bench::ChildProcessRun::Run(VELKOR_CLI_PROGRAM, words, folder);
}

std::vector<std::string> CliBuild(bool incremental) {
  std::vector<std::string> words{"compile", "-i", Project().string(), "--jobs", "8"};
  if (incremental) words.push_back("--incremental");
  return words;
}

void BM_CliColdBuild(benchmark::State& state) {
  if (!RunCli(Project().string(), CliBuild(false))) state.SkipWithError("velkor compile failed");
  const double before = velkor::bench::ChildProcessRun::TotalCpuMs();
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(Project() / "generated");
    state.ResumeTiming();
    if (!RunCli(Project().string(), CliBuild(false))) state.SkipWithError("velkor compile failed");
  }
  velkor::bench::ChildProcessRun::ReportPerIteration(state, before);
}
BENCHMARK(BM_CliColdBuild)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_CliNoOpIncremental(benchmark::State& state) {
  RunCli(Project().string(), CliBuild(true));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  if (!RunCli(Project().string(), CliBuild(true))) state.SkipWithError("velkor compile failed");
  const double before = velkor::bench::ChildProcessRun::TotalCpuMs();
  for (auto _ : state) benchmark::DoNotOptimize(RunCli(Project().string(), CliBuild(true)));
  velkor::bench::ChildProcessRun::ReportPerIteration(state, before);
}
BENCHMARK(BM_CliNoOpIncremental)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace
