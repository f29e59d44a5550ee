#pragma once
// Runs a program as a child process (no shell) with the given arguments,
// standard input and extra environment, and captures what it prints.
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace velkor::testing {

struct ProcessResult {
  int ExitCode = -1;  // -1 when the process was killed (timeout or signal)
  std::string Stdout;
  std::string Stderr;
  bool TimedOut = false;
  // The child's peak resident memory, in kilobytes (as the kernel counts it
  // for the finished process).
  long PeakResidentKb = 0;
};

struct ProcessOptions {
  std::string Stdin;
  // Set (or, with an empty optional-like marker "\x01unset", removed) in the
  // child's environment on top of this process's own.
  std::map<std::string, std::string> Environment;
  std::filesystem::path WorkingDirectory;
  std::chrono::milliseconds Timeout{60000};
};

inline constexpr const char* kUnsetVariable = "\x01unset";

ProcessResult RunProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                         const ProcessOptions& options = {});

}  // namespace velkor::testing
