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
#include "tests/e2e/ShopProject.h"

// Runs the language server under Node scripts built on the protocol library and compares what each
// script prints, line for line, with a fixed transcript. The fixture checks that the client
// packages are installed and puts the session script in a temporary workspace. Over standard
// streams the script starts the server itself. Over TCP the test starts the server, reads the port
// it announces and passes that to the script. The project test uses a second script on a copied
// example, and replaces column types it doesn't pin before comparing.
extern char** environ;

namespace velkor::testing::lsp_real_client_tests {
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

// The example project through the client library: opens
// reports/top.velkor, prints the answers about its view and the views it
// imports, then opens sales/orders.velkor, renames the imported view there
// without saving, renames it back, and prints what the server published for
// the importer after each edit. One JSON line per observation.
const char* kProjectScript = R"JS(
const fs = require('fs');
const path = require('path');
const { spawn } = require('child_process');
const rpc = require('vscode-languageserver-protocol/node');

async function main() {
  const [server, root] = process.argv.slice(2);
  const child = spawn(server, [], { cwd: root, stdio: ['pipe', 'pipe', 'inherit'] });
  const exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  const connection = rpc.createProtocolConnection(new rpc.StreamMessageReader(child.stdout),
                                                  new rpc.StreamMessageWriter(child.stdin));
  const waiting = [];
  connection.onNotification(rpc.PublishDiagnosticsNotification.type, (params) => {
    const index = waiting.findIndex((w) => w.uri === params.uri);
    if (index >= 0) waiting.splice(index, 1)[0].resolve(params);
  });
  const published = (uri) => new Promise((resolve) => waiting.push({ uri, resolve }));
  connection.listen();
  await connection.sendRequest(rpc.InitializeRequest.type,
    { processId: process.pid, rootUri: null, capabilities: {}, workspaceFolders: null });
  connection.sendNotification(rpc.InitializedNotification.type, {});
  const uri = (relative) => 'file://' + path.join(root, relative);
  const open = (relative) => {
    const done = published(uri(relative));
    connection.sendNotification(rpc.DidOpenTextDocumentNotification.type, { textDocument: {
      uri: uri(relative), languageId: 'velkor', version: 1, text: fs.readFileSync(path.join(root, relative), 'utf8') } });
    return done;
  };
  const show = (name, value) => console.log(name + ' ' + JSON.stringify(value));
  const top = uri('src/reports/top.velkor');
  const orders = uri('src/sales/orders.velkor');
  const at = (line, character) => ({ textDocument: { uri: top }, position: { line, character } });
  show('top', (await open('src/reports/top.velkor')).diagnostics);
  const hover = await connection.sendRequest(rpc.HoverRequest.type, at(5, 8));
  show('view', hover.contents.value.split('\n').slice(4));
  const hints = await connection.sendRequest(rpc.InlayHintRequest.type,
    { textDocument: { uri: top }, range: { start: { line: 0, character: 0 }, end: { line: 20, character: 0 } } });
  show('hint', hints.map((hint) => hint.label.split(', ')[0]));
  show('sql view', (await connection.sendRequest(rpc.HoverRequest.type, at(6, 15))).contents.value.split('\n')[0]);
  const definition = await connection.sendRequest(rpc.DefinitionRequest.type, at(6, 15));
  show('sql definition', [path.relative(root, definition.uri.slice(7)), definition.range]);
  const symbols = await connection.sendRequest(rpc.DocumentSymbolRequest.type, { textDocument: { uri: top } });
  show('symbols', symbols.map((s) => s.name + (s.children ? '/' + s.children[0].name + '/' + s.children[0].children.map((c) => c.name) : '')));

  await open('src/sales/orders.velkor');
  const edit = async (version, range, text) => {
    const done = published(top);
    connection.sendNotification(rpc.DidChangeTextDocumentNotification.type,
      { textDocument: { uri: orders, version }, contentChanges: [{ range, text }] });
    const params = await done;
    const paid = await connection.sendRequest(rpc.HoverRequest.type, at(5, 22));
    return [params.version, params.diagnostics.map((d) => d.code + ' ' + d.message)[0] || null,
            paid ? paid.contents.value.split('\n')[0] : null];
  };
  show('renamed', await edit(2, { start: { line: 4, character: 9 }, end: { line: 4, character: 9 } }, '2'));
  show('restored', await edit(3, { start: { line: 4, character: 9 }, end: { line: 4, character: 10 } }, ''));
  await connection.sendRequest(rpc.ShutdownRequest.type);
  await connection.sendNotification(rpc.ExitNotification.type);
  console.log('exit code ' + await exited);
  connection.dispose();
}
main().catch((error) => { console.log('failure ' + (error && error.stack || error)); process.exit(1); });
)JS";

// Shared by both transports, so the two sessions must answer alike; each test appends its own last
// line. The text is compared byte for byte, which makes the order of the keys in the initialize
// answer part of the expectation: a new capability has to be added here at the place where the
// server writes it. The code -32601 is JSON-RPC's "method not found". The unknown notification
// sent after that request leaves no line.
const std::string kExpectedSession =
    "initialize {\"capabilities\":{\"textDocumentSync\":{\"openClose\":true,\"change\":2},\"completionProvider\":{\"triggerCharacters\":[\".\",\">\"]},\"hoverProvider\":true,\"signatureHelpProvider\":{\"triggerCharacters\":[\"(\"]},\"definitionProvider\":true,\"referencesProvider\":true,\"documentHighlightProvider\":true,\"documentSymbolProvider\":true,\"semanticTokensProvider\":{\"legend\":{\"tokenTypes\":[\"keyword\",\"namespace\",\"type\",\"class\",\"function\",\"method\",\"variable\",\"parameter\",\"property\",\"extension\",\"operator\"],\"tokenModifiers\":[]},\"full\":true},\"inlayHintProvider\":true,\"documentFormattingProvider\":true,\"workspaceSymbolProvider\":true},\"serverInfo\":{\"name\":\"velkor-clickhouse-native-lsp\",\"version\":\"0.1\"}}\n"
    "error -32601 Unknown method: velkor/noSuchMethod\n"
    "shutdown null\n";

// Each test gets a fresh fixture object, and so its own workspace and its own copy of the script.
class LspRealClientTest : public ::testing::Test {
 protected:
  // Both FAIL and GTEST_SKIP return from here, and GoogleTest then doesn't run the test body, so
  // the tests can rely on the packages being present and on script_ being set.
  void SetUp() override {
    if (!fs::exists(ClientModules() / "vscode-languageserver-protocol" / "package.json") ||
        !fs::exists(ClientModules() / "vscode-jsonrpc" / "package.json")) {
      // CI runs setup first, so there a missing client is a failure.
      if (std::getenv("CI") != nullptr) FAIL() << "LSP client packages missing under " << ClientModules();
      // Outside CI the packages are optional, and a checkout without them still gets through the
      // suite.
      GTEST_SKIP() << "LSP client packages missing under " << ClientModules() << "; run scripts/setup.sh";
    }
    // Kept for RunClient, which passes this path to node.
    script_ = workspace_.Write("client.js", kClientScript);
  }

  // Runs the session script with the given arguments after its own path, which the script reads as
  // mode, target and working directory. The last one matters only in stdio mode.
  ProcessResult RunClient(const std::vector<std::string>& args) const {
    ProcessOptions options;
    // The script lies in the temporary workspace, with no node_modules directory of its own, so
    // require() finds the protocol packages through this variable.
    options.Environment["NODE_PATH"] = ClientModules().string();
    // In stdio mode the server is a child of node and inherits this environment, so a setting from
    // the developer's shell must not decide its workspace root.
    options.Environment["VELKOR_LSP_WORKSPACE_ROOT"] = kUnsetVariable;
    options.WorkingDirectory = workspace_.Path();
    // The script awaits answers, exit and close without a time limit of its own; this is what ends
    // a session in which one of them never comes.
    options.Timeout = 60s;
    // env looks node up on PATH, so no fixed location of node is assumed.
    std::vector<std::string> command = {"node", script_.string()};
    command.insert(command.end(), args.begin(), args.end());
    return RunProcess("/usr/bin/env", command, options);
  }

  TempDirectory workspace_;
  fs::path script_;
};

TEST_F(LspRealClientTest, StandardStreams) {
  // The script starts the server in the workspace directory and speaks to it through the child's
  // stdin and stdout. The child's stderr is inherited, so result.Stderr holds the output of both
  // processes.
  const ProcessResult result = RunClient({"stdio", Program("Velkor.ClickHouseNative.Lsp").string(),
                                          workspace_.Path().string()});
  // This is node's exit code; the server's own is the last line of the transcript.
  EXPECT_EQ(result.ExitCode, 0) << result.Stderr;
  EXPECT_EQ(result.Stdout, kExpectedSession + "exit code 0\n");
}

TEST_F(LspRealClientTest, TcpOnLoopback) {
  int errorPipe[2];
  // Close-on-exec keeps both pipe ends from leaking into the server. The duplicate made on its
  // stderr below stays open across exec.
  ASSERT_EQ(pipe2(errorPipe, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, errorPipe[1], STDERR_FILENO);
  posix_spawn_file_actions_addchdir_np(&actions, workspace_.Path().c_str());
  std::string program = Program("Velkor.ClickHouseNative.Lsp").string();
  // argv needs writable char pointers, so the arguments live in named strings that outlast the
  // spawn call. Port 0 lets the system choose a free port, which keeps parallel runs from
  // colliding.
  std::string tcp = "--tcp", portOption = "--port", zero = "0";
  char* argv[] = {program.data(), tcp.data(), portOption.data(), zero.data(), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The test must give up its own write end, or read would never report end of file when the
  // server dies before announcing a port.
  close(errorPipe[1]);

  // "Listening on 127.0.0.1:<port>\n".
  std::string announced;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (announced.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{errorPipe[0], POLLIN, 0};
    // A timeout of 100 ms or an interrupted wait goes back to the loop condition, so the deadline
    // is checked even when the server stays silent. The line may come in pieces, which are
    // collected until the line break.
    if (poll(&p, 1, 100) <= 0) continue;
    char buffer[256];
    const ssize_t n = read(errorPipe[0], buffer, sizeof(buffer));
    if (n <= 0) break;
    announced.append(buffer, static_cast<std::size_t>(n));
  }
  close(errorPipe[0]);
  const std::size_t colon = announced.rfind(':');
  const std::string port = colon == std::string::npos ? "" : announced.substr(colon + 1, announced.find('\n') - colon - 1);

  // With no port there is nothing to connect to. The assertion about it waits until the server has
  // been reaped, because returning here would leave the process running.
  const ProcessResult result = port.empty() ? ProcessResult{} : RunClient({"tcp", port});
  int status = -1;
  // Polls for up to 1500 * 20 ms = 30 s. waitpid gives 0 while the server runs; once it has
  // exited, the call reaps it and fills status.
  for (int i = 0; i < 1500 && waitpid(pid, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(20ms);
  // After a successful reap in the loop this call returns -1 and leaves status alone. Only a
  // server that is still running gives 0 and is killed, then waited for so that no zombie remains.
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    ADD_FAILURE() << "the server did not stop after exit";
  }
  ASSERT_FALSE(port.empty()) << announced;
  EXPECT_EQ(result.ExitCode, 0) << result.Stderr;
  // The script never closes the socket itself, so the last line appears only if the connection is
  // closed from the server's side after the exit notification.
  EXPECT_EQ(result.Stdout, kExpectedSession + "closed by server\n");
  // A server killed above, or a status still at -1, doesn't count as a normal exit and fails here.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The view types, the views imported from an SQL module and the importer
// brought up to date, as an editor extension's client library sees them.
TEST_F(LspRealClientTest, ShopProjectThroughTheClientLibrary) {
  // The project has its own subdirectory, apart from the scripts written to the workspace. It is
  // also the server's working directory and the base of the relative paths the script prints.
  const fs::path root = workspace_.Path() / "ws";
  CopyShopExample(root);
  const fs::path script = workspace_.Write("project.js", kProjectScript);
  ProcessOptions options;
  options.Environment["NODE_PATH"] = ClientModules().string();
  options.Environment["VELKOR_LSP_WORKSPACE_ROOT"] = kUnsetVariable;
  options.WorkingDirectory = workspace_.Path();
  options.Timeout = 60s;
  const ProcessResult result = RunProcess(
      "/usr/bin/env", {"node", script.string(), Program("Velkor.ClickHouseNative.Lsp").string(), root.string()}, options);
  EXPECT_EQ(result.ExitCode, 0) << result.Stderr;
  std::string lines = result.Stdout;
  // The types of the group's aggregate and of the SQL view's columns are
  // the compile's; only their names are pinned here.
  const auto cut = [&lines](const std::string& from, const std::string& to) {
    // Removes what stands between the first occurrence of `from` and the next `to`, keeping both.
    // With "| `country` | " and a quote, a printed "| `country` | `String` |" becomes "| `country`
    // | ". If `from` is absent the text stays as it is, and the comparison below shows the
    // difference.
    const std::size_t start = lines.find(from);
    if (start == std::string::npos) return;
    lines.erase(start + from.size(), lines.find(to, start + from.size()) - start - from.size());
  };
  cut("| `country` | ", "\"");
  cut("| `revenue` | ", "\"");
  // Positions are zero-based: characters 22 to 31 span the nine letters of "countries". Both edits
  // change sales/orders.velkor, yet the lists awaited are those of the importer, which stays at
  // version 1 throughout. After the rename its source is unknown and the hover is null; after the
  // restore the diagnostic is gone and the view is back with four columns.
  EXPECT_EQ(lines,
            "top []\n"
            "view [\"| `customer_id` | `UInt64` |\",\"| `country` | \",\"| `revenue` | \"]\n"
            "hint [\": [customer_id: UInt64\"]\n"
            "sql view \"**view** \xC2\xB7 2 columns\"\n"
            "sql definition [\"src/raw/countries.sql\",{\"start\":{\"line\":0,\"character\":22},"
            "\"end\":{\"line\":0,\"character\":31}}]\n"
            "symbols [\"sales/orders/paid\",\"raw/countries/countries\",\"top_customers\"]\n"
            "renamed [1,\"VELKOR_CLICKHOUSE_UNKNOWN_SOURCE Unknown query source 'paid'.\",null]\n"
            "restored [1,null,\"**view** \xC2\xB7 4 columns\"]\n"
            "exit code 0\n");
}

}  // namespace
}  // namespace velkor::testing::lsp_real_client_tests
