// The language server end to end: JSON-RPC transcripts through the real
// program over a pipe, and real TCP clients on loopback that come and go
// (some of them misbehaving) while one server process keeps serving.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/LspFrames.h"
#include "tests/support/ProcessRunner.h"
#include "tests/support/TestEnvironment.h"

extern char** environ;

namespace velkor::testing::lsp_protocol_tests {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

const char* kServer = "Velkor.ClickHouseNative.Lsp";

std::string FrameText(const std::string& body) { return LspFrame(body); }

std::string RequestText(int id, const std::string& method, const std::string& params = "{}") {
  return FrameText(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":")" + method +
               R"(","params":)" + params + "}");
}

std::string Notification(const std::string& method) {
  return FrameText(R"({"jsonrpc":"2.0","method":")" + method + R"("})");
}

const std::string kInitializeResult =
    R"({"capabilities":{"textDocumentSync":{"openClose":true,"change":2},"completionProvider":{"triggerCharacters":[".",">"]},"hoverProvider":true,"signatureHelpProvider":{"triggerCharacters":["("]},"definitionProvider":true,"referencesProvider":true,"documentHighlightProvider":true,"documentSymbolProvider":true,"semanticTokensProvider":{"legend":{"tokenTypes":["keyword","namespace","type","class","function","method","variable","parameter","property","extension","operator"],"tokenModifiers":[]},"full":true},"inlayHintProvider":true,"documentFormattingProvider":true,"workspaceSymbolProvider":true},"serverInfo":{"name":"velkor-clickhouse-native-lsp","version":"0.1"}})";

class LspStdioTest : public ::testing::Test {
 protected:
  ProcessResult Serve(const std::string& input, std::map<std::string, std::string> environment = {},
                      const std::vector<std::string>& args = {}) const {
    ProcessOptions options;
    options.Stdin = input;
    options.WorkingDirectory = workspace_.Path();
    options.Environment = std::move(environment);
    options.Environment.emplace("VELKOR_LSP_WORKSPACE_ROOT", kUnsetVariable);
    options.Timeout = 60s;
    return RunProcess(Program(kServer), args, options);
  }

  TempDirectory workspace_;
};

TEST_F(LspStdioTest, Transcript) {
  const ProcessResult result = Serve(RequestText(1, "initialize", R"({"rootUri":null,"capabilities":{}})") +
                                     Notification("initialized") + RequestText(2, "textDocument/unknownThing") +
                                     Notification("unknown/notification") + RequestText(3, "shutdown") +
                                     RequestText(4, "initialize") + Notification("exit") + RequestText(5, "never/read"));
  EXPECT_EQ(result.ExitCode, 0) << result.Stderr;
  EXPECT_EQ(result.Stdout,
            FrameText(R"({"jsonrpc":"2.0","id":1,"result":)" + kInitializeResult + "}") +
                FrameText(R"({"jsonrpc":"2.0","id":2,"error":{"code":-32601,"message":"Unknown method: textDocument/unknownThing"}})") +
                FrameText(R"({"jsonrpc":"2.0","id":3,"result":null})") +
                FrameText(R"({"jsonrpc":"2.0","id":4,"result":)" + kInitializeResult + "}"));
  EXPECT_EQ(result.Stderr, "");
}

TEST_F(LspStdioTest, EndingsOfAConnection) {
  const std::string fill = RequestText(9, "initialize");
  struct Case {
    std::string name;
    std::string input;
    std::map<std::string, std::string> environment;
    std::string stdoutText;
  };
  const std::vector<Case> cases = {
      {"exit first", Notification("exit") + fill, {}, ""},
      {"end of input", Notification("initialized"), {}, ""},
      {"truncated body", "Content-Length: 50\r\n\r\n{\"jsonrpc\"", {}, ""},
      {"header budget",
       "X-Long: " + std::string(300, 'x') + "\r\n\r\n" + fill,
       {{"VELKOR_LIMIT_PROTOCOL_HEADER_BYTES", "256"}},
       FrameText(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32001,"message":"VELKOR_LIMIT_PROTOCOL_HEADER_BYTES: JSON-RPC headers exceed 256 bytes."}})")},
      {"body size, never allocated",
       "Content-Length: 2147483647\r\n\r\n" + fill,
       {},
       FrameText(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32001,"message":"VELKOR_LIMIT_PROTOCOL_MESSAGE_BYTES: JSON-RPC body is 2147483647 bytes; the limit is 8388608 bytes."}})")},
      {"nesting",
       FrameText(R"({"a":[[[[{}]]]]})") + fill,
       {{"VELKOR_LIMIT_JSON_DEPTH", "4"}},
       FrameText(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32001,"message":"VELKOR_LIMIT_JSON_DEPTH: JSON nesting exceeds the limit of 4."}})")},
      {"length not a number",
       "Content-Length: 12abc\r\n\r\n" + fill,
       {},
       FrameText(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error: the Content-Length header is not a decimal number."}})")},
      // A body whose top level is no object ends the connection unanswered.
      {"top-level string", FrameText(R"("initialize")") + fill, {}, ""},
      {"top-level number", FrameText("7") + fill, {}, ""},
      {"body not JSON",
       FrameText(R"({"jsonrpc":"2.0","id":1,"method":"initialize",})") + fill,
       {},
       FrameText(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error: the message body is not valid JSON."}})")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult result = Serve(c.input, c.environment);
    EXPECT_EQ(result.ExitCode, 0) << result.Stderr;
    EXPECT_EQ(result.Stdout, c.stdoutText);
  }
}

// Framing the protocol allows but rarely sees: a content type beside the
// length (whatever its charset) is ignored, and a body of an empty object
// is a message without a method or id, answered by nothing.
TEST_F(LspStdioTest, UnusualButValidFramingIsServed) {
  const ProcessResult result = Serve("Content-Length: 2\r\nContent-Type: application/vscode-jsonrpc; charset=latin1\r\n\r\n{}" +
                                     std::string("content-length:2\n\n{}") + RequestText(3, "shutdown"));
  EXPECT_EQ(result.ExitCode, 0) << result.Stderr;
  EXPECT_EQ(result.Stdout, FrameText(R"({"jsonrpc":"2.0","id":3,"result":null})"));
}

// A session recorded while fuzzing (frames as they went over the wire:
// empty URIs, positions far out of range, a "textDocument" that is a
// number, a content type beside the length), which then sent a body over the
// message limit. Every request before it is answered once, in order; the
// oversized body is answered with the limit's error and ends the
// connection, and with it the process, with exit code 0: the request after
// it is never read.
TEST_F(LspStdioTest, AFuzzedSessionEndsWhereTheProtocolEndsIt) {
  const Json frames = Json::parse(ReadFile(SourceDir() / "tests/e2e/lsp/fuzzed-session.json"));
  std::string input;
  std::vector<Json> requestIds;
  for (const Json& frame : frames) {
    const std::string text = frame.get<std::string>();
    input += text;
    const Json body = Json::parse(text.substr(text.find("\r\n\r\n") + 4), nullptr, false);
    if (body.is_object() && body.contains("id")) requestIds.push_back(body["id"]);
  }
  ASSERT_EQ(requestIds.size(), 14u);
  input += "Content-Length: 16500567\r\n\r\n{\"jsonrpc\": \"2.0\", \"method\": \"textDocument/didChange\"";
  const ProcessResult result = Serve(input);
  EXPECT_EQ(result.ExitCode, 0) << result.Stderr;
  EXPECT_EQ(result.Stderr, "");
  std::vector<Json> answered;
  Json last;
  for (const Json& message : LspMessages(result.Stdout)) {
    last = message;
    if (last.contains("id") && !last["id"].is_null()) answered.push_back(last["id"]);
  }
  EXPECT_EQ(answered, requestIds);
  EXPECT_EQ(last.dump(),
            R"({"jsonrpc":"2.0","id":null,"error":{"code":-32001,"message":"VELKOR_LIMIT_PROTOCOL_MESSAGE_BYTES: JSON-RPC body is 16500567 bytes; the limit is 8388608 bytes."}})");
}

TEST_F(LspStdioTest, MalformedRequestsKeepTheServerServing) {
  const ProcessResult result = Serve(FrameText(R"({"jsonrpc":"2.0","id":1,"method":["initialize"]})") +
                                     FrameText(R"({"jsonrpc":"2.0","id":2,"method":"initialize","params":"wrong"})") +
                                     FrameText(R"([1,2])") + RequestText(3, "shutdown"));
  EXPECT_EQ(result.ExitCode, 0) << result.Stderr;
  // The non-object body ends the connection: what came after it is not read.
  EXPECT_EQ(result.Stdout,
            FrameText(R"({"jsonrpc":"2.0","id":1,"error":{"code":-32600,"message":"Invalid request: the method member must be a string."}})") +
                FrameText(R"({"jsonrpc":"2.0","id":2,"result":)" + kInitializeResult + "}"));
}

TEST_F(LspStdioTest, FailuresThatEndTheProcess) {
  const std::string file = workspace_.Write("plain.txt", "").string();
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> environment;
    std::string input;
    std::string stderrText;
  };
  const std::vector<Case> cases = {
      {{}, {}, "Content-Type: x\r\n\r\n{}", "Missing Content-Length header.\n"},
      {{}, {}, "Content-Length: 0\r\n\r\n{}", "Missing Content-Length header.\n"},
      {{}, {}, "Content-Length: -5\r\n\r\n{}", "Invalid Content-Length header: the length -5 is negative.\n"},
      {{}, {{"VELKOR_LIMIT_JSON_DEPTH", "0"}}, "",
       "VELKOR_LIMIT_JSON_DEPTH must be an integer between 1 and 128.\n"},
      {{"--port"}, {}, "", "Missing value for --port.\n"},
      {{"--parser-backend", "x"}, {}, "",
       "--parser-backend was removed; the ClickHouse LSP always uses tree-sitter parsing.\n"},
      {{"--workspace-root", file}, {}, "", "The allowed path root must be an existing directory.\n"},
      {{"--workspace-root", file + "/missing"}, {}, "", "The allowed path root must be an existing directory.\n"},
      {{}, {{"VELKOR_LSP_WORKSPACE_ROOT", ""}}, "",
       "The value cannot be an empty string or composed entirely of whitespace. (Parameter 'allowedRoot')\n"},
      {{"--tcp", "--host", "0.0.0.0"}, {}, "",
       "--host must be a numeric loopback address such as 127.0.0.1 or ::1; '0.0.0.0' is not one.\n"},
      {{"--tcp", "--host", "localhost"}, {}, "",
       "--host must be a numeric loopback address such as 127.0.0.1 or ::1; 'localhost' is not one.\n"},
      {{"--tcp", "--port", "65536"}, {}, "", "--port must be between 0 and 65535.\n"},
      {{"--tcp", "--port", "-1"}, {}, "", "--port must be between 0 and 65535.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args) + " " + c.input);
    const ProcessResult result = Serve(c.input, c.environment, c.args);
    EXPECT_EQ(result.ExitCode, 2);
    EXPECT_EQ(result.Stdout, "");
    EXPECT_EQ(result.Stderr, c.stderrText);
  }
  // Without --tcp the host and port are never used.
  const ProcessResult stdio = Serve(Notification("exit"), {}, {"--host", "0.0.0.0", "--port", "-1"});
  EXPECT_EQ(stdio.ExitCode, 0) << stdio.Stderr;
}

// ---- TCP ----

// The server started without a shell, its standard error read through a pipe
// (the listener announces its port there); killed by its own pid if a test
// leaves it running.
class ServerProcess {
 public:
  ServerProcess(const std::vector<std::string>& args, const std::filesystem::path& workingDirectory) {
    int pipeFds[2];
    EXPECT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    stderr_ = pipeFds[0];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
    const std::string program = Program(kServer).string();
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
  }

  ~ServerProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(stderr_);
  }

  // The port from "Listening on <host>:<port>", or 0 when it never came.
  int WaitForPort() {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::size_t newline = stderrText_.find('\n');
      if (newline != std::string::npos) {
        const std::string line = stderrText_.substr(0, newline);
        const std::size_t colon = line.rfind(':');
        if (line.rfind("Listening on ", 0) != 0 || colon == std::string::npos) return 0;
        return std::stoi(line.substr(colon + 1));
      }
      if (!ReadStderr(100)) return 0;
    }
    return 0;
  }

  // The exit code once the process ended by itself, or nullopt after the timeout.
  std::optional<int> WaitForExit(std::chrono::seconds timeout = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        while (ReadStderr(0)) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }

  bool Running() { return waitpid(pid_, nullptr, WNOHANG) == 0; }
  const std::string& Stderr() const { return stderrText_; }

 private:
  bool ReadStderr(int timeoutMs) {
    pollfd p{stderr_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return timeoutMs > 0;
    char buffer[4096];
    const ssize_t n = read(stderr_, buffer, sizeof(buffer));
    if (n <= 0) return false;
    stderrText_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int stderr_ = -1;
  std::string stderrText_;
};

class Client {
 public:
  explicit Client(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    reader_ = LspFrameReader(fd_);
  }
  ~Client() {
    if (fd_ >= 0) close(fd_);
  }

  void Send(const std::string& bytes) {
    EXPECT_EQ(send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }

  // Everything the server writes until it closes the connection.
  std::string ReadUntilClosed() {
    std::string text;
    while (Fill(text)) {
    }
    return text;
  }

  // One message, or nullopt when the connection closed first.
  std::optional<Json> ReadMessage() { return reader_.TryNext(std::chrono::seconds(30)); }

  // Drops the connection with a reset instead of an orderly close.
  void Reset() {
    linger option{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &option, sizeof(option));
    close(fd_);
    fd_ = -1;
  }

 private:
  bool Fill(std::string& into) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 30000) <= 0) return false;
    char buffer[4096];
    const ssize_t n = recv(fd_, buffer, sizeof(buffer), 0);
    if (n <= 0) return false;
    into.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  int fd_ = -1;
  LspFrameReader reader_{-1};
};

TEST(LspTcpTest, ClientsComeAndGoAndOnlyExitStopsTheServer) {
  TempDirectory workspace;
  ServerProcess server({"--tcp", "--port", "0"}, workspace.Path());
  const int port = server.WaitForPort();
  ASSERT_GT(port, 0) << server.Stderr();
  EXPECT_EQ(server.Stderr(), "Listening on 127.0.0.1:" + std::to_string(port) + "\n");

  {  // A client that leaves without "exit".
    Client client(port);
    client.Send(RequestText(1, "initialize") + RequestText(2, "no/such"));
    EXPECT_EQ(client.ReadMessage(), Json::parse(R"({"jsonrpc":"2.0","id":1,"result":)" + kInitializeResult + "}"));
    EXPECT_EQ(client.ReadMessage(),
              Json::parse(R"({"jsonrpc":"2.0","id":2,"error":{"code":-32601,"message":"Unknown method: no/such"}})"));
  }
  {  // A length that is not a number: one parse error, then the server hangs up.
    Client client(port);
    client.Send("Content-Length: ten\r\n\r\n" + RequestText(3, "initialize"));
    EXPECT_EQ(client.ReadUntilClosed(),
              FrameText(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error: the Content-Length header is not a decimal number."}})"));
  }
  {  // No length at all: the connection is closed without an answer.
    Client client(port);
    client.Send("Content-Type: x\r\n\r\n{}");
    EXPECT_EQ(client.ReadUntilClosed(), "");
  }
  {  // A header that never ends.
    Client client(port);
    client.Send(std::string(20000, 'h'));
    EXPECT_EQ(client.ReadUntilClosed(),
              FrameText(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32001,"message":"VELKOR_LIMIT_PROTOCOL_HEADER_BYTES: JSON-RPC headers exceed 16384 bytes."}})"));
  }
  {  // A reset in the middle of a body.
    Client client(port);
    client.Send("Content-Length: 100\r\n\r\n{\"jsonrpc\"");
    client.Reset();
  }
  {  // A client that sends requests and resets before reading the answers.
    Client client(port);
    std::string many;
    for (int i = 0; i < 2000; ++i) many += RequestText(i, "initialize");
    client.Send(many);
    client.Reset();
  }
  ASSERT_TRUE(server.Running()) << server.Stderr();

  Client last(port);
  last.Send(RequestText(7, "shutdown") + Notification("exit"));
  EXPECT_EQ(last.ReadMessage(), Json::parse(R"({"jsonrpc":"2.0","id":7,"result":null})"));
  EXPECT_EQ(server.WaitForExit(), std::optional<int>(0)) << server.Stderr();
  EXPECT_NE(server.Stderr().find("Missing Content-Length header. The client was disconnected.\n"), std::string::npos)
      << server.Stderr();
}

}  // namespace
}  // namespace velkor::testing::lsp_protocol_tests
