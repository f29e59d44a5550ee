// Whole-process start-up of the command-line program: the wall time from
// spawning `velkor` to its exit, and its peak resident memory, for the short
// commands run most often (a 19-line `parse`, an `inspect-sql` of one
// statement against a catalog), next to printing the usage, which does no
// work, and to /bin/true, the cost of any process on this machine.
//
// From a Release or RelWithDebInfo build, compare medians (a shared machine
// makes the mean noisy):
//   bin/velkor_startup_bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Launch {
  bool Ok = false;
  double Seconds = 0;
};

// Spawns the program in the fixtures folder with standard input and error
// on /dev/null and standard output on `output` (or /dev/null), and waits.
Launch RunOnce(const std::string& program, const std::vector<std::string>& arguments, int output = -1) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (output >= 0) {
    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, VELKOR_FIXTURES);
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  Launch launch;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return launch;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return launch;
  launch.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  launch.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return launch;
}

// The program's peak resident memory in KiB, through the probe; 0 when it
// cannot be measured.
double PeakRssKb(const std::string& program, const std::vector<std::string>& arguments) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return 0;
  std::vector<std::string> probeArguments{program};
  probeArguments.insert(probeArguments.end(), arguments.begin(), arguments.end());
  const Launch launch = RunOnce(VELKOR_PROBE, probeArguments, pipeFds[1]);
  close(pipeFds[1]);
  char buffer[64] = {};
  const ssize_t length = read(pipeFds[0], buffer, sizeof buffer - 1);
  close(pipeFds[0]);
  return launch.Ok && length > 0 ? std::strtod(buffer, nullptr) : 0;
}

void Measure(benchmark::State& state, const std::string& program, const std::vector<std::string>& arguments) {
  // Paths resolve against the fixtures folder, whatever the caller's setting.
  setenv("VELKOR_CLI_WORKSPACE_ROOT", VELKOR_FIXTURES, 1);
  for (auto _ : state) {
    const Launch launch = RunOnce(program, arguments);
    if (!launch.Ok) {
      state.SkipWithError("the program failed; is the build complete?");
      return;
    }
    state.SetIterationTime(launch.Seconds);
  }
  state.counters["peak_rss_kb"] = PeakRssKb(program, arguments);
}

void BM_Velkor(benchmark::State& state, std::vector<std::string> arguments) {
  Measure(state, VELKOR_PROGRAM, arguments);
}
BENCHMARK_CAPTURE(BM_Velkor, parse, std::vector<std::string>{"parse", "orders.velkor"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Velkor, inspect_sql, std::vector<std::string>{"inspect-sql", "query.sql"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Velkor, usage, std::vector<std::string>{"help"})->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_AnyProcess(benchmark::State& state) { Measure(state, "/bin/true", {}); }
BENCHMARK(BM_AnyProcess)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
