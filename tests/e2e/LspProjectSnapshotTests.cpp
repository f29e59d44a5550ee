// Project sources through the real language server over a pipe: a source of
// the workspace's project is compiled with the whole project (the editor's
// text in place of the file), so its diagnostics see the modules it imports,
// as they are on disk at each change; everything else stays single-file.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/TestEnvironment.h"

extern char** environ;

namespace velkor::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// One server process driven message by message, so the test can change
// files on disk between two notifications.
class LspPipe {
 public:
  explicit LspPipe(const fs::path& workspace) {
    int toServer[2];
    int fromServer[2];
    if (pipe(toServer) != 0 || pipe(fromServer) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toServer[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromServer[1], 1);
    for (int fd : {toServer[0], toServer[1], fromServer[0], fromServer[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      if (std::strncmp(*entry, "VELKOR_LSP_", 11) != 0) environment.emplace_back(*entry);
    }
    environment.push_back("VELKOR_LSP_WORKSPACE_ROOT=" + workspace.string());
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    const std::string program = Program("Velkor.ClickHouseNative.Lsp").string();
    std::vector<char*> argv{const_cast<char*>(program.c_str()), nullptr};
    const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(toServer[0]);
    close(fromServer[1]);
    in_ = toServer[1];
    out_ = fromServer[0];
    if (spawned != 0) throw std::runtime_error("spawn failed");
    Send(Json{{"jsonrpc", "2.0"}, {"id", 0}, {"method", "initialize"}, {"params", Json::object()}});
    Next();
  }

  ~LspPipe() {
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }

  void Send(const Json& message) {
    const std::string body = message.dump();
    const std::string frame = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    std::size_t written = 0;
    while (written < frame.size()) {
      const ssize_t n = write(in_, frame.data() + written, frame.size() - written);
      if (n <= 0) throw std::runtime_error("server closed its input");
      written += static_cast<std::size_t>(n);
    }
  }

  // The next message of the server, waiting at most two minutes.
  Json Next() {
    for (;;) {
      const std::size_t end = buffer_.find("\r\n\r\n");
      if (end != std::string::npos) {
        const std::size_t length = std::stoul(buffer_.substr(16, end - 16));
        if (buffer_.size() >= end + 4 + length) {
          Json message = Json::parse(buffer_.substr(end + 4, length));
          buffer_.erase(0, end + 4 + length);
          return message;
        }
      }
      pollfd poll{out_, POLLIN, 0};
      if (::poll(&poll, 1, 120000) <= 0) throw std::runtime_error("no answer from the server");
      char chunk[4096];
      const ssize_t n = read(out_, chunk, sizeof chunk);
      if (n <= 0) throw std::runtime_error("server ended");
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // The diagnostics published for the document after opening it.
  Json Open(const std::string& uri, const std::string& text) {
    Send(Json{{"jsonrpc", "2.0"},
              {"method", "textDocument/didOpen"},
              {"params", {{"textDocument", {{"uri", uri}, {"languageId", "velkor"}, {"version", 1}, {"text", text}}}}}});
    return Published(uri);
  }

  Json ChangeAll(const std::string& uri, int version, const std::string& text) {
    Send(Json{{"jsonrpc", "2.0"},
              {"method", "textDocument/didChange"},
              {"params",
               {{"textDocument", {{"uri", uri}, {"version", version}}},
                {"contentChanges", Json::array({{{"text", text}}})}}}});
    return Published(uri);
  }

  // Shuts the server down and returns its exit code.
  int Shutdown() {
    Send(Json{{"jsonrpc", "2.0"}, {"id", 999}, {"method", "shutdown"}, {"params", nullptr}});
    Next();
    Send(Json{{"jsonrpc", "2.0"}, {"method", "exit"}});
    close(in_);
    in_ = -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  Json Published(const std::string& uri) {
    Json message = Next();
    EXPECT_EQ(message.value("method", ""), "textDocument/publishDiagnostics") << message.dump();
    EXPECT_EQ(message["params"]["uri"], uri);
    return message["params"]["diagnostics"];
  }

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
};

// "code message @line:character" per diagnostic.
std::vector<std::string> Summary(const Json& diagnostics) {
  std::vector<std::string> lines;
  for (const Json& diagnostic : diagnostics)
    lines.push_back(diagnostic["code"].get<std::string>() + " " + diagnostic["message"].get<std::string>() + " @" +
                    std::to_string(diagnostic["range"]["start"]["line"].get<int>()) + ":" +
                    std::to_string(diagnostic["range"]["start"]["character"].get<int>()));
  return lines;
}

using Lines = std::vector<std::string>;

const std::string kBase = "schema analytics\nusing shop\n\nview paid = orders.select(id, amount)\n";
// `nope` only exists once the imported view has it; alone, `p` is unknown.
const std::string kReport = "import base { paid -> p }\nschema analytics\n\nview big = p.select(id, nope)\n";
const Lines kUnknownColumn{"VELKOR_CLICKHOUSE_UNKNOWN_COLUMN Unknown column 'nope'. @3:24"};
const Lines kUnknownSource{"VELKOR_CLICKHOUSE_UNKNOWN_SOURCE Unknown query source 'p'. @3:11"};

class LspProjectSnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    workspace_.Write("project.json", kProjectJson);
    workspace_.Write("schemas.json",
                     R"({"shop": {"tables": {"orders": [{"name": "id", "type": "UInt64"}, )"
                     R"({"name": "amount", "type": "Float64"}]}}})");
    workspace_.Write("src/base.velkor", kBase);
    workspace_.Write("src/report.velkor", kReport);
    workspace_.Write("other/loose.velkor", kReport);
  }

  std::string Uri(const std::string& relative) const { return "file://" + (workspace_.Path() / relative).string(); }

  static constexpr const char* kProjectJson = "{\"input-folder\": \"src\"}\n";
  TempDirectory workspace_;
};

TEST_F(LspProjectSnapshotTest, ProjectSourcesSeeTheirImportsOthersStaySingleFile) {
  LspPipe server(workspace_.Path());
  struct Case {
    const char* Why;
    std::string Relative;
    Lines Expected;
  };
  const Case cases[] = {
      {"a project source compiles with the module it imports", "src/report.velkor", kUnknownColumn},
      {"a file of the workspace outside the input folder", "other/loose.velkor", kUnknownSource},
      {"a new file under the input folder that was never saved", "src/fresh.velkor", kUnknownSource},
      {"another extension is no project source", "src/notes.txt", kUnknownSource},
  };
  workspace_.Write("src/notes.txt", kReport);
  for (const Case& c : cases) EXPECT_EQ(Summary(server.Open(Uri(c.Relative), kReport)), c.Expected) << c.Why;
  // The editor's text, not the file on disk, is the project's version of the
  // open file.
  EXPECT_EQ(Summary(server.ChangeAll(Uri("src/report.velkor"), 2, "import base\nschema analytics\n\nview big = paid.select(id)\n")),
            Lines{});
  EXPECT_EQ(server.Shutdown(), 0);
  // Nothing is written: no outputs, no compilation cache.
  EXPECT_FALSE(fs::exists(workspace_.Path() / "generated"));
  EXPECT_FALSE(fs::exists(workspace_.Path() / ".velkor"));
}

TEST_F(LspProjectSnapshotTest, ChangesOnDiskReachTheNextSnapshot) {
  LspPipe server(workspace_.Path());
  const std::string report = Uri("src/report.velkor");
  EXPECT_EQ(Summary(server.Open(report, kReport)), kUnknownColumn);

  // The imported module gains the column on disk; the importer's next change
  // sees it.
  workspace_.Write("src/base.velkor", "schema analytics\nusing shop\n\nview paid = orders.select(id, amount, amount -> nope)\n");
  EXPECT_EQ(Summary(server.ChangeAll(report, 2, kReport)), Lines{});

  // A change of layout only reuses the previous compile, but the project is
  // still built again: the column is gone once more.
  workspace_.Write("src/base.velkor", kBase);
  EXPECT_EQ(Summary(server.ChangeAll(report, 3, kReport + "\n")), kUnknownColumn);

  // A project.json that is not an object: the catalog's load diagnostic on
  // the single-file view, and the server goes on.
  workspace_.Write("project.json", "[1]\n");
  const Lines broken = Summary(server.ChangeAll(report, 4, kReport));
  ASSERT_EQ(broken.size(), 2u);
  EXPECT_EQ(broken[0], kUnknownSource[0]);
  EXPECT_EQ(broken[1].rfind("VELKOR_CLICKHOUSE_CATALOG_LOAD Could not load project config '", 0), 0u) << broken[1];
  EXPECT_NE(broken[1].find("must be a JSON object."), std::string::npos) << broken[1];

  workspace_.Write("project.json", kProjectJson);
  EXPECT_EQ(Summary(server.ChangeAll(report, 5, kReport)), kUnknownColumn);
  EXPECT_EQ(server.Shutdown(), 0);
}

}  // namespace
}  // namespace velkor::testing
