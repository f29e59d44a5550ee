// The language server driven by a real LSP client: the protocol packages an
// editor extension uses (vscode-jsonrpc and vscode-languageserver-protocol,
// installed by scripts/setup.sh at pinned versions) over standard streams and
// over TCP on loopback.
#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ProcessRunner.h"
#include "tests/support/TestEnvironment.h"
#include "tests/e2e/LspTestSupport.h"

extern char** environ;

namespace velkor::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs one session and prints one line per observation; any protocol failure
// the client library reports ends the script with code 1.
const char* kClientScript = R"JS(
const net = require('net');
const { spawn } = require('child_process');
const rpc = require('vscode-languageserver-protocol/node');

async function session(reader, writer) {
  const connection = rpc.createProtocolConnection(reader, writer);
  connection.listen();
  const init = await connection.sendRequest(rpc.InitializeRequest.type,
    { processId: process.pid, rootUri: null, capabilities: {}, workspaceFolders: null });
  console.log('initialize ' + JSON.stringify(init));
  connection.sendNotification(rpc.InitializedNotification.type, {});
  try {
    await connection.sendRequest('velkor/noSuchMethod', { a: 1 });
    console.log('unexpected answer');
  } catch (error) {
    console.log('error ' + error.code + ' ' + error.message);
  }
  connection.sendNotification('velkor/noSuchNotification', {});
  const shutdown = await connection.sendRequest(rpc.ShutdownRequest.type);
  console.log('shutdown ' + JSON.stringify(shutdown));
  await connection.sendNotification(rpc.ExitNotification.type);
  return connection;
}

async function main() {
  const [mode, target, cwd] = process.argv.slice(2);
  if (mode === 'stdio') {
    const server = spawn(target, [], { cwd, stdio: ['pipe', 'pipe', 'inherit'] });
    const exited = new Promise((resolve) => server.on('exit', (code) => resolve(code)));
    const connection = await session(new rpc.StreamMessageReader(server.stdout),
                                     new rpc.StreamMessageWriter(server.stdin));
    console.log('exit code ' + await exited);
    connection.dispose();
  } else {
    const socket = net.connect(Number(target), '127.0.0.1');
    await new Promise((resolve, reject) => { socket.on('connect', resolve); socket.on('error', reject); });
    const closed = new Promise((resolve) => socket.on('close', resolve));
    const connection = await session(new rpc.SocketMessageReader(socket), new rpc.SocketMessageWriter(socket));
    await closed;
    console.log('closed by server');
    connection.dispose();
  }
}
main().catch((error) => { console.log('failure ' + (error && error.stack || error)); process.exit(1); });
)JS";

const std::string kExpectedSession =
    "initialize {\"capabilities\":{\"textDocumentSync\":{\"openClose\":true,\"change\":2},\"completionProvider\":{\"triggerCharacters\":[\".\",\">\"]},\"hoverProvider\":true,\"signatureHelpProvider\":{\"triggerCharacters\":[\"(\"]},\"definitionProvider\":true,\"referencesProvider\":true,\"documentHighlightProvider\":true,\"documentSymbolProvider\":true,\"semanticTokensProvider\":{\"legend\":{\"tokenTypes\":[\"keyword\",\"namespace\",\"type\",\"class\",\"function\",\"method\",\"variable\",\"parameter\",\"property\",\"extension\",\"operator\"],\"tokenModifiers\":[]},\"full\":true},\"inlayHintProvider\":true,\"documentFormattingProvider\":true,\"workspaceSymbolProvider\":true},\"serverInfo\":{\"name\":\"velkor-clickhouse-native-lsp\",\"version\":\"0.1\"}}\n"
    "error -32601 Unknown method: velkor/noSuchMethod\n"
    "shutdown null\n";

class LspRealClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(ClientModules() / "vscode-languageserver-protocol" / "package.json") ||
        !fs::exists(ClientModules() / "vscode-jsonrpc" / "package.json")) {
      // CI runs setup first, so there a missing client is a failure.
      if (std::getenv("CI") != nullptr) FAIL() << "LSP client packages missing under " << ClientModules();
      GTEST_SKIP() << "LSP client packages missing under " << ClientModules() << "; run scripts/setup.sh";
    }
    script_ = workspace_.Write("client.js", kClientScript);
  }

  ProcessResult RunClient(const std::vector<std::string>& args) const {
    ProcessOptions options;
    options.Environment["NODE_PATH"] = ClientModules().string();
    options.Environment["VELKOR_LSP_WORKSPACE_ROOT"] = kUnsetVariable;
    options.WorkingDirectory = workspace_.Path();
    options.Timeout = 60s;
    std::vector<std::string> command = {"node", script_.string()};
    command.insert(command.end(), args.begin(), args.end());
    return RunProcess("/usr/bin/env", command, options);
  }

  TempDirectory workspace_;
  fs::path script_;
};

TEST_F(LspRealClientTest, StandardStreams) {
  const ProcessResult result = RunClient({"stdio", Program("Velkor.ClickHouseNative.Lsp").string(),
                                          workspace_.Path().string()});
  EXPECT_EQ(result.ExitCode, 0) << result.Stderr;
  EXPECT_EQ(result.Stdout, kExpectedSession + "exit code 0\n");
}

TEST_F(LspRealClientTest, TcpOnLoopback) {
  int errorPipe[2];
  ASSERT_EQ(pipe2(errorPipe, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, errorPipe[1], STDERR_FILENO);
  posix_spawn_file_actions_addchdir_np(&actions, workspace_.Path().c_str());
  std::string program = Program("Velkor.ClickHouseNative.Lsp").string();
  std::string tcp = "--tcp", portOption = "--port", zero = "0";
  char* argv[] = {program.data(), tcp.data(), portOption.data(), zero.data(), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(errorPipe[1]);

  // "Listening on 127.0.0.1:<port>\n".
  std::string announced;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (announced.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{errorPipe[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[256];
    const ssize_t n = read(errorPipe[0], buffer, sizeof(buffer));
    if (n <= 0) break;
    announced.append(buffer, static_cast<std::size_t>(n));
  }
  close(errorPipe[0]);
  const std::size_t colon = announced.rfind(':');
  const std::string port = colon == std::string::npos ? "" : announced.substr(colon + 1, announced.find('\n') - colon - 1);

  const ProcessResult result = port.empty() ? ProcessResult{} : RunClient({"tcp", port});
  int status = -1;
  for (int i = 0; i < 1500 && waitpid(pid, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(20ms);
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    ADD_FAILURE() << "the server did not stop after exit";
  }
  ASSERT_FALSE(port.empty()) << announced;
  EXPECT_EQ(result.ExitCode, 0) << result.Stderr;
  EXPECT_EQ(result.Stdout, kExpectedSession + "closed by server\n");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace velkor::testing
