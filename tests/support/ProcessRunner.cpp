/*
 * Starts a program with fork and execve, feeds it the given input and collects both output
 * streams. The argument and environment arrays are built before the fork; afterwards the parent
 * runs one poll loop over up to three pipe ends and then reaps the child with wait4, which also
 * supplies the memory figure. A failed pipe or fork throws, while a child that cannot change
 * folder or start the program shows up only as exit code 127.
 */
#include "tests/support/ProcessRunner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace velkor::testing {

namespace {

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

ProcessResult RunProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                         const ProcessOptions& options) {
  // A child that exits before reading its input must not kill the test.
  signal(SIGPIPE, SIG_IGN);
  int in[2], out[2], err[2];
  // O_CLOEXEC keeps the original pipe ends out of the started program. Without it the child would
  // hold a write end of its own input and never see that input end.
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC))
    throw std::runtime_error("pipe failed");

  // Build argv and the environment before forking.
  std::vector<std::string> argStrings{program.string()};
  argStrings.insert(argStrings.end(), arguments.begin(), arguments.end());
  // These pointers refer into argStrings, which must not change or grow again before execve.
  std::vector<char*> argv;
  for (auto& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    // A test running as one shard of its executable does not hand the shard
    // on: a child test run would otherwise select nothing.
    if (name == "GTEST_TOTAL_SHARDS" || name == "GTEST_SHARD_INDEX") continue;
    // Names given in the options are skipped here, whether they are to be replaced or removed. The
    // next loop adds back those with a value, so no inherited duplicate remains.
    if (!options.Environment.count(name)) envStrings.push_back(entry);
  }
  for (const auto& [name, value] : options.Environment)
    if (value != kUnsetVariable) envStrings.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // The folder changes before execve, so a relative program path is looked up from the new
    // folder. _exit skips the exit handlers and buffered output copied from the parent.
    if (!options.WorkingDirectory.empty() && chdir(options.WorkingDirectory.c_str()) != 0) _exit(127);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  // The parent must drop its copies of the child's ends: while it held a write end, reading that
  // pipe would never report the end of output.
  close(in[0]);
  close(out[1]);
  close(err[1]);

  ProcessResult result;
  std::size_t written = 0;
  int inFd = in[1];
  // A blocking write would wait until all the remaining input was taken, and meanwhile nobody
  // would read the child's output.
  SetNonBlocking(inFd);
  SetNonBlocking(out[0]);
  SetNonBlocking(err[0]);
  if (options.Stdin.empty()) close(inFd), inFd = -1;

  const auto deadline = std::chrono::steady_clock::now() + options.Timeout;
  bool outOpen = true, errOpen = true;
  char buffer[65536];
  // Read and write together so that neither side blocks on a full pipe.
  while (outOpen || errOpen) {
    // The cast rounds towards zero, so with 0.9 ms left the count is 0 and the run is treated as
    // timed out.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.TimedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    pollfd fds[3];
    int n = 0;
    int outIdx = -1, errIdx = -1, inIdx = -1;
    if (outOpen) outIdx = n, fds[n++] = {out[0], POLLIN, 0};
    if (errOpen) errIdx = n, fds[n++] = {err[0], POLLIN, 0};
    if (inFd >= 0) inIdx = n, fds[n++] = {inFd, POLLOUT, 0};
    if (poll(fds, n, static_cast<int>(std::min<long long>(left.count(), 1000))) < 0 && errno != EINTR) break;
    auto drain = [&](int idx, int fd, std::string& sink, bool& open) {
      // A hang-up also leads to a read: it fetches what is still in the pipe, and a later read of
      // 0 bytes marks the stream as ended.
      if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR))) return;
      const ssize_t got = read(fd, buffer, sizeof buffer);
      if (got > 0) sink.append(buffer, static_cast<std::size_t>(got));
      else if (got == 0 || (errno != EAGAIN && errno != EINTR)) open = false;
    };
    drain(outIdx, out[0], result.Stdout, outOpen);
    drain(errIdx, err[0], result.Stderr, errOpen);
    if (inIdx >= 0 && (fds[inIdx].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t put = write(inFd, options.Stdin.data() + written, options.Stdin.size() - written);
      if (put > 0) written += static_cast<std::size_t>(put);
      // A lasting error, such as EPIPE after the child closed its input, counts the input as fully
      // written so that the next line closes the pipe.
      if (put < 0 && errno != EAGAIN && errno != EINTR) written = options.Stdin.size();
      if (written >= options.Stdin.size()) close(inFd), inFd = -1;
    }
  }
  if (inFd >= 0) close(inFd);
  close(out[0]);
  close(err[0]);
  int status = 0;
  struct rusage usage {};
  while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  result.PeakResidentKb = usage.ru_maxrss;
  // A child that had already ended when the kill arrived keeps its own exit code, so TimedOut can
  // be true beside a code other than -1.
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace velkor::testing
