#include "treesitter/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "syntax/Exceptions.h"

extern char** environ;

namespace velkor {

namespace {

// Closes a pipe end however Run leaves.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
    return *this;
  }
  ~FileDescriptor() { Close(); }
  int Get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

}  // namespace

void ChildProcess::Run(const std::string& fileName, const std::vector<std::string>& arguments,
                       const std::filesystem::path& workingDirectory, std::chrono::milliseconds timeLimit) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  const bool limited = timeLimit < std::chrono::duration_cast<std::chrono::milliseconds>(Clock::duration::max()) / 2;
  const Clock::time_point deadline = limited ? start + timeLimit : Clock::time_point::max();
  // Read and write ends of the output and error pipes; each closes itself
  // however Run leaves.
  FileDescriptor outRead, outWrite, errRead, errWrite;
  int fds[2] = {-1, -1};
  if (pipe2(fds, O_CLOEXEC) != 0) throw InvalidOperationException("Could not start " + fileName + ".");
  outRead = FileDescriptor(fds[0]);
  outWrite = FileDescriptor(fds[1]);
  if (pipe2(fds, O_CLOEXEC) != 0) throw InvalidOperationException("Could not start " + fileName + ".");
  errRead = FileDescriptor(fds[0]);
  errWrite = FileDescriptor(fds[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outWrite.Get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errWrite.Get(), STDERR_FILENO);
  if (!workingDirectory.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());

  std::vector<std::string> argStrings{fileName};
  argStrings.insert(argStrings.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : argStrings) argv.push_back(a.data());
  argv.push_back(nullptr);

  // The child leads its own process group, so a time limit stops the
  // programs it starts in turn (a compiler driver's cc1, as and ld) too.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, fileName.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // The child holds its own copies of the write ends; ours must go so the
  // reads below see the end of its output.
  outWrite.Close();
  errWrite.Close();
  if (spawned != 0) throw InvalidOperationException("Could not start " + fileName + ".");

  // Both pipes are drained together, so a child that fills one while the
  // other is being read cannot stall.
  std::string captured[2];
  FileDescriptor* reads[2] = {&outRead, &errRead};
  pollfd polls[2] = {{outRead.Get(), POLLIN, 0}, {errRead.Get(), POLLIN, 0}};
  int open = 2;
  bool timedOut = false;
  std::array<char, 65536> buffer{};
  while (open > 0) {
    int waitMs = -1;
    if (limited) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        timedOut = true;
        break;
      }
      waitMs = static_cast<int>(std::min<long long>(left, 60000));
    }
    const int ready = poll(polls, 2, waitMs);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (polls[i].fd < 0 || polls[i].revents == 0) continue;
      const ssize_t n = read(polls[i].fd, buffer.data(), buffer.size());
      if (n > 0) {
        captured[i].append(buffer.data(), static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        reads[i]->Close();
        polls[i].fd = -1;
        --open;
      }
    }
  }
  // A child past its time is killed before the pipes close, so it cannot
  // die of a broken pipe first and be reported as an ordinary failure.
  if (timedOut) kill(-pid, SIGKILL);
  outRead.Close();
  errRead.Close();
  int status = 0;
  // A program that closed its output may still be running: its time limit
  // holds until it has ended.
  while (limited && !timedOut) {
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid || (ended < 0 && errno != EINTR)) break;
    if (Clock::now() >= deadline) {
      timedOut = true;
      kill(-pid, SIGKILL);
      break;
    }
    usleep(10000);
  }
  if (!limited || timedOut)
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  std::string joined;
  for (std::size_t i = 0; i < arguments.size(); ++i) joined += (i ? " " : "") + arguments[i];
  if (timedOut)
    throw InvalidOperationException(fileName + " " + joined + " did not finish within " +
                                    std::to_string((timeLimit.count() + 999) / 1000) + " s and was stopped.");
  const int exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (exitCode == 0) return;
  throw InvalidOperationException(fileName + " " + joined + " failed with exit code " + std::to_string(exitCode) +
                                  ".\nSTDOUT:\n" + captured[0] + "\nSTDERR:\n" + captured[1]);
}

}  // namespace velkor
