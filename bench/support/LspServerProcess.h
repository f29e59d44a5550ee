#pragma once
// The language server as a child process on two pipes, as an editor runs it:
// messages go in and come out in "Content-Length" frames. Benchmarks time
// the round trips through it; the process is waited for when the object
// goes (after the shutdown request and the exit notification, when asked).
#include <sys/types.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velkor::bench {

class LspServerProcess {
 public:
  using Json = nlohmann::ordered_json;

  struct Options {
    std::string Program;
    std::vector<std::string> Arguments;
    // The server's working folder; empty keeps the benchmark's own.
    std::string WorkingFolder;
    // The server's standard error on /dev/null instead of the benchmark's.
    bool QuietErrors = false;
    // Sends shutdown and exit before the pipes are closed.
    bool ShutDownOnClose = false;
  };

  // Throws std::runtime_error when the pipes or the process cannot be made.
  explicit LspServerProcess(const Options& options);
  ~LspServerProcess();
  LspServerProcess(const LspServerProcess&) = delete;
  LspServerProcess& operator=(const LspServerProcess&) = delete;

  void Send(const Json& message);
  // The next message, whatever it is; throws when the server closed its
  // output first.
  Json Receive();
  // Reads messages until the answer to `id`, which it returns.
  Json ReceiveAnswer(int id);
  // Reads messages until one of `method`, which it returns.
  Json ReceiveNotification(const std::string& method);

  pid_t Pid() const { return pid_; }

 private:
  void Fill();

  bool shutDownOnClose_ = false;
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  // Bytes read from the server and not yet taken as a message.
  std::string buffer_;
};

}  // namespace velkor::bench
