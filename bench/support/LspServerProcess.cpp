/*
 * Starts the server on two pipes and exchanges framed JSON messages with it. Sending writes a
 * whole frame; receiving collects bytes in a buffer until one frame is complete, takes it out and
 * leaves the rest for the next call. The calls block and there is no reader thread, so messages
 * are seen in the order the server wrote them.
 */
#include "bench/support/LspServerProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string_view>

extern char** environ;

namespace velkor::bench {

LspServerProcess::LspServerProcess(const Options& options) : shutDownOnClose_(options.ShutDownOnClose) {
  int toServer[2];
  int fromServer[2];
  if (pipe(toServer) != 0) throw std::runtime_error("pipe failed");
  if (pipe(fromServer) != 0) {
    close(toServer[0]);
    close(toServer[1]);
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toServer[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fromServer[1], STDOUT_FILENO);
  if (options.QuietErrors) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // The child must not keep the writing end of its own input, or it would not see the end of input
  // when this side closes the pipe.
  posix_spawn_file_actions_addclose(&actions, toServer[1]);
  posix_spawn_file_actions_addclose(&actions, fromServer[0]);
  if (!options.WorkingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.WorkingFolder.c_str());
  std::vector<std::string> words{options.Program};
  words.insert(words.end(), options.Arguments.begin(), options.Arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int spawned = posix_spawn(&pid_, options.Program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Without closing the child's ends here, reading would not report the end of output after the
  // server exits, because this process would still hold a writer.
  close(toServer[0]);
  close(fromServer[1]);
  input_ = toServer[1];
  output_ = fromServer[0];
  // The destructor does not run for an object whose constructor threw, so the two remaining ends
  // are closed here.
  if (spawned != 0) {
    close(input_);
    close(output_);
    throw std::runtime_error("cannot start " + options.Program);
  }
}

LspServerProcess::~LspServerProcess() {
  if (shutDownOnClose_) {
    try {
      Send(Json{{"jsonrpc", "2.0"}, {"id", -1}, {"method", "shutdown"}});
      Send(Json{{"jsonrpc", "2.0"}, {"method", "exit"}});
    } catch (const std::exception&) {
      // A server that is gone already is waited for all the same.
    }
  }
  // The pipes are closed before the wait: a server still reading sees the end of its input, and
  // one blocked on a full output pipe is released. Waiting first could hang.
  close(input_);
  close(output_);
  int status = 0;
  waitpid(pid_, &status, 0);
}

void LspServerProcess::Send(const Json& message) {
  const std::string body = message.dump();
  // The length counts the bytes of the body, not its characters: {"id":1} is announced as 8.
  const std::string frame = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  for (std::size_t written = 0; written < frame.size();) {
    // A pipe may take less than was offered, so the loop goes on from the first byte not yet
    // written.
    const ssize_t n = write(input_, frame.data() + written, frame.size() - written);
    if (n <= 0) throw std::runtime_error("the language server closed its input");
    written += static_cast<std::size_t>(n);
  }
}

LspServerProcess::Json LspServerProcess::Receive() {
  static constexpr std::string_view kLength = "Content-Length: ";
  std::size_t headerEnd;
  while ((headerEnd = buffer_.find("\r\n\r\n")) == std::string::npos) Fill();
  const std::size_t at = buffer_.rfind(kLength, headerEnd);
  if (at == std::string::npos) throw std::runtime_error("a frame without Content-Length");
  // For "Content-Length: 17" and a blank line, headerEnd is 18 and the digits start at 16; the
  // body starts at 22 and the frame ends at 39. The conversion stops at the first character that
  // is no digit, so a header after this one does no harm.
  const std::size_t length = std::stoul(buffer_.substr(at + kLength.size(), headerEnd - at - kLength.size()));
  while (buffer_.size() < headerEnd + 4 + length) Fill();
  Json message = Json::parse(buffer_.substr(headerEnd + 4, length));
  buffer_.erase(0, headerEnd + 4 + length);
  return message;
}

// Messages read on the way to the answer are dropped, notifications included, so a caller that
// needs one of them must ask for it first.
LspServerProcess::Json LspServerProcess::ReceiveAnswer(int id) {
  for (;;) {
    Json message = Receive();
    if (message.contains("id") && message["id"] == id) return message;
  }
}

LspServerProcess::Json LspServerProcess::ReceiveNotification(const std::string& method) {
  for (;;) {
    Json message = Receive();
    if (message.contains("method") && message["method"] == method) return message;
  }
}

// Appends what one read delivers, which may be part of a frame or several frames; it waits until
// at least one byte is there.
void LspServerProcess::Fill() {
  char chunk[65536];
  const ssize_t n = read(output_, chunk, sizeof chunk);
  if (n <= 0) throw std::runtime_error("the language server closed its output");
  buffer_.append(chunk, static_cast<std::size_t>(n));
}

}  // namespace velkor::bench
