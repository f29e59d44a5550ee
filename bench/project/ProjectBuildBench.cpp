// A generated project of 1,000 modules in 50 chains of 20: each module
// imports the one before it in its chain and declares six views over the
// previous module's view and the catalog (about 30 lines a module).
// BM_ColdBuild compiles everything with the given number of jobs and writes
// the outputs; BM_NoOpIncremental rebuilds with nothing changed, the cache
// sealed by a no-op build before. Grammars are loaded and the project
// written before timing starts. BM_Cli* run the same two builds through
// `velkor compile -i <project> --jobs 8 [--incremental]` as whole processes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "project/ClickHouseProjectCompiler.h"

extern char** environ;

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

// CPU time (user and system) of the child processes run so far, in ms.
double ChildCpuMs = 0;

// Runs the command-line program in `folder` with its output on /dev/null and
// waits; true when it ended with exit code 0. Its CPU time is added to
// ChildCpuMs: on a loaded machine the wall time also holds the time the
// process waited for a processor.
bool RunCli(const std::string& folder, std::vector<std::string> words) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  words.insert(words.begin(), VELKOR_CLI_PROGRAM);
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) return false;
  ChildCpuMs += 1000.0 * static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Reports the CPU time of the timed runs per iteration as "cpu_ms".
void ReportChildCpu(benchmark::State& state, double before) {
  if (state.iterations() > 0)
    state.counters["cpu_ms"] = (ChildCpuMs - before) / static_cast<double>(state.iterations());
}

std::vector<std::string> CliBuild(bool incremental) {
  std::vector<std::string> words{"compile", "-i", Project().string(), "--jobs", "8"};
  if (incremental) words.push_back("--incremental");
  return words;
}

void BM_CliColdBuild(benchmark::State& state) {
  if (!RunCli(Project().string(), CliBuild(false))) state.SkipWithError("velkor compile failed");
  const double before = ChildCpuMs;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(Project() / "generated");
    state.ResumeTiming();
    if (!RunCli(Project().string(), CliBuild(false))) state.SkipWithError("velkor compile failed");
  }
  ReportChildCpu(state, before);
}
BENCHMARK(BM_CliColdBuild)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_CliNoOpIncremental(benchmark::State& state) {
  RunCli(Project().string(), CliBuild(true));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  if (!RunCli(Project().string(), CliBuild(true))) state.SkipWithError("velkor compile failed");
  const double before = ChildCpuMs;
  for (auto _ : state) benchmark::DoNotOptimize(RunCli(Project().string(), CliBuild(true)));
  ReportChildCpu(state, before);
}
BENCHMARK(BM_CliNoOpIncremental)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace
