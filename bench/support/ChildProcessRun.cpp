/*
 * Spawns a program, waits for it and adds the CPU time the kernel reports for that one child to a
 * running total. The total is a plain variable that is not reset, so callers measure by taking the
 * difference of two readings, and runs must not overlap on several threads.
 */
#include "bench/support/ChildProcessRun.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace velkor::bench {

namespace {

double totalCpuMs = 0;

}  // namespace

bool ChildProcessRun::Run(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& folder) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of `words`, so the list must be complete before this loop
  // and stay alive until the spawn.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) return false;
  // Seconds and microseconds are summed apart: 1 s of user and 250,000 us of system time give 1000
  // + 250 = 1250 ms. A run that ends with a failing exit code is counted too.
  totalCpuMs += 1000.0 * static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double ChildProcessRun::TotalCpuMs() { return totalCpuMs; }

}  // namespace velkor::bench
