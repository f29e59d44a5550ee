#pragma once
// A command-line program run to its end as a whole process, its standard
// streams on /dev/null, with the CPU time (user and system) it took. On a
// loaded machine the wall time also holds the time the process waited for a
// processor; the CPU time moves less.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace velkor::bench {

class ChildProcessRun {
 public:
  // Runs `program` with `arguments` in `folder` and waits; true when it
  // ended with exit code 0. Its CPU time is added to TotalCpuMs().
  static bool Run(const std::string& program, const std::vector<std::string>& arguments, const std::string& folder);
  // The CPU time of every process Run has waited for, in milliseconds.
  static double TotalCpuMs();
  // Reports the CPU time of the runs since TotalCpuMs() was `before`, per
  // iteration, as the counter "cpu_ms".
  static void ReportPerIteration(benchmark::State& state, double before) {
    if (state.iterations() > 0)
      state.counters["cpu_ms"] = (TotalCpuMs() - before) / static_cast<double>(state.iterations());
  }
};

}  // namespace velkor::bench
