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

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/e2e/LspTestSupport.h"
#include "tests/support/LspFrames.h"
#include "tests/e2e/ShopProject.h"
#include "tests/support/TestEnvironment.h"

extern char** environ;

namespace velkor::testing::lsp_project_snapshot_tests {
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
    reader_ = LspFrameReader(out_);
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
    const std::string frame = LspFrame(message.dump());
    std::size_t written = 0;
    while (written < frame.size()) {
      const ssize_t n = write(in_, frame.data() + written, frame.size() - written);
      if (n <= 0) throw std::runtime_error("server closed its input");
      written += static_cast<std::size_t>(n);
    }
  }

  // The next message of the server, waiting at most two minutes.
  Json Next() { return reader_.Next(std::chrono::minutes(2)); }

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

  // The result of a request; what the server publishes meanwhile is kept
  // for `Published`.
  Json Ask(const std::string& method, const Json& params) {
    const int id = ++lastId_;
    Send(Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
    for (;;) {
      Json message = Next();
      if (message.contains("id") && message["id"] == id && !message.contains("method")) return message["result"];
      pending_.push_back(std::move(message));
    }
  }

  void Notify(const std::string& method, const Json& params) {
    Send(Json{{"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
  }

  // The params of the next publishDiagnostics notification.
  Json NextPublished() {
    Json message = Take();
    EXPECT_EQ(message.value("method", ""), "textDocument/publishDiagnostics") << message.dump();
    return message["params"];
  }

  // Shuts the server down and returns its exit code.
  int Shutdown() {
    Ask("shutdown", nullptr);
    Send(Json{{"jsonrpc", "2.0"}, {"method", "exit"}});
    close(in_);
    in_ = -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  Json Take() {
    if (pending_.empty()) return Next();
    Json message = std::move(pending_.front());
    pending_.erase(pending_.begin());
    return message;
  }

  Json Published(const std::string& uri) {
    Json message = Take();
    EXPECT_EQ(message.value("method", ""), "textDocument/publishDiagnostics") << message.dump();
    EXPECT_EQ(message["params"]["uri"], uri);
    return message["params"]["diagnostics"];
  }

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  LspFrameReader reader_{-1};
  int lastId_ = 0;
  std::vector<Json> pending_;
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

// "name" per symbol of a workspace/symbol answer, module entries as
// "module/child".
std::vector<std::string> SymbolNames(const Json& symbols) {
  std::vector<std::string> names;
  for (const Json& symbol : symbols) {
    std::string uri = symbol["location"]["uri"].get<std::string>();
    uri = uri.substr(uri.rfind('/') + 1);
    names.push_back(symbol["name"].get<std::string>() + "@" + uri);
  }
  return names;
}

// Files written now are told apart by their stamps only once the file
// system's time-stamp granularity has passed.
void LetStampsSettle() { std::this_thread::sleep_for(std::chrono::milliseconds(250)); }

// The outlines of files on disk are kept between requests, and each answer
// is still the one a fresh server gives: a file changed on disk shows its
// new symbols, its importer the new exports, an open text over the disk's.
TEST_F(LspProjectSnapshotTest, WorkspaceSymbolsFollowTheFilesOnDiskAndTheOpenTexts) {
  LspPipe server(workspace_.Path());
  const Json all{{"query", ""}};
  const Lines first{"paid@base.velkor", "base@report.velkor", "p@report.velkor", "big@report.velkor"};
  LetStampsSettle();
  EXPECT_EQ(SymbolNames(server.Ask("workspace/symbol", all)), first);
  EXPECT_EQ(SymbolNames(server.Ask("workspace/symbol", all)), first);

  workspace_.Write("src/base.velkor", "schema analytics\nusing shop\n\nview settled = orders.select(id, amount)\n");
  LetStampsSettle();
  const Lines renamed{"settled@base.velkor", "big@report.velkor"};
  EXPECT_EQ(SymbolNames(server.Ask("workspace/symbol", all)), renamed);
  EXPECT_EQ(SymbolNames(server.Ask("workspace/symbol", all)), renamed);

  // The open text of base stands for the file: report's import sees it.
  server.Open(Uri("src/base.velkor"), kBase);
  EXPECT_EQ(SymbolNames(server.Ask("workspace/symbol", all)), first);
  server.Notify("textDocument/didClose", {{"textDocument", {{"uri", Uri("src/base.velkor")}}}});
  server.NextPublished();
  EXPECT_EQ(SymbolNames(server.Ask("workspace/symbol", all)), renamed);

  workspace_.Write("src/report.velkor", kReport + "view bigger = p.select(id)\n");
  workspace_.Write("src/base.velkor", kBase);
  LetStampsSettle();
  EXPECT_EQ(SymbolNames(server.Ask("workspace/symbol", all)),
            (Lines{"paid@base.velkor", "base@report.velkor", "p@report.velkor", "big@report.velkor",
                   "bigger@report.velkor"}));
  EXPECT_EQ(server.Shutdown(), 0);
}

// Typing in a module compiles it and the modules whose imports changed
// their contracts; the others keep their compile. What each keystroke
// publishes is what a fresh server publishes for the same texts.
TEST_F(LspProjectSnapshotTest, KeystrokesRecompileWhatTheirContractsReach) {
  // middle passes base's view on whole; report reads a column of it.
  workspace_.Write("src/middle.velkor", "import base\nschema analytics\n\nview wide = paid.where(id > 0)\n");
  const std::string report = "import middle\nschema analytics\n\nview narrow = wide.select(amount)\n";
  workspace_.Write("src/report.velkor", report);
  LspPipe server(workspace_.Path());
  const std::string reportUri = Uri("src/report.velkor");
  const std::string baseUri = Uri("src/base.velkor");
  EXPECT_EQ(Summary(server.Open(reportUri, report)), Lines{});
  EXPECT_EQ(Summary(server.Open(baseUri, kBase)), Lines{});

  // base drops the column: report, two modules on, loses it.
  const std::string narrowBase = "schema analytics\nusing shop\n\nview paid = orders.select(id)\n";
  EXPECT_EQ(Summary(server.ChangeAll(baseUri, 2, narrowBase)), Lines{});
  const Lines missing{"VELKOR_CLICKHOUSE_UNKNOWN_COLUMN Unknown column 'amount'. @3:26"};
  EXPECT_EQ(Summary(server.NextPublished()["diagnostics"]), missing);
  // A comment in base changes no contract: report keeps its compile.
  EXPECT_EQ(Summary(server.ChangeAll(baseUri, 3, narrowBase + "// note\n")), Lines{});
  // The column comes back.
  EXPECT_EQ(Summary(server.ChangeAll(baseUri, 4, kBase)), Lines{});
  EXPECT_EQ(Summary(server.NextPublished()["diagnostics"]), Lines{});

  // report's own error comes and goes as it types.
  EXPECT_EQ(Summary(server.ChangeAll(reportUri, 2, report + "view odd = wide.select(nope)\n")),
            (Lines{"VELKOR_CLICKHOUSE_UNKNOWN_COLUMN Unknown column 'nope'. @4:23"}));
  EXPECT_EQ(Summary(server.ChangeAll(reportUri, 3, report)), Lines{});
  EXPECT_EQ(server.Shutdown(), 0);

  // A fresh server with base narrowed in the editor agrees.
  LspPipe fresh(workspace_.Path());
  EXPECT_EQ(Summary(fresh.Open(baseUri, narrowBase)), Lines{});
  EXPECT_EQ(Summary(fresh.Open(reportUri, report)), missing);
  EXPECT_EQ(fresh.Shutdown(), 0);
}

Json PositionIn(const std::string& uri, int line, int character) {
  return {{"textDocument", {{"uri", uri}}}, {"position", {{"line", line}, {"character", character}}}};
}

// The example project: sales/orders.velkor (view paid), raw/countries.sql
// (CREATE VIEW analytics.countries) and reports/top.velkor, which imports
// both and joins and groups them into top_customers.
class LspShopProjectTest : public ::testing::Test {
 protected:
  void SetUp() override { CopyShopExample(workspace_.Path()); }

  std::string Uri(const std::string& relative) const { return "file://" + (workspace_.Path() / relative).string(); }
  std::string Text(const std::string& relative) const { return ReadFile(workspace_.Path() / relative); }

  TempDirectory workspace_;
};

std::string HoverText(const Json& hover) {
  return hover.is_object() ? hover["contents"]["value"].get<std::string>() : std::string("null");
}

TEST_F(LspShopProjectTest, RelationTypesAndImportedViewsComeFromTheProjectBuild) {
  LspPipe server(workspace_.Path());
  const std::string top = Uri("src/reports/top.velkor");
  EXPECT_EQ(Summary(server.Open(top, Text("src/reports/top.velkor"))), Lines{});

  // The view's type is what its compile gives: the group's keys and
  // aggregate, not the joined relations' columns.
  const std::string hover = HoverText(server.Ask("textDocument/hover", PositionIn(top, 5, 8)));
  EXPECT_EQ(hover.rfind("**view** \xC2\xB7 3 columns\n\n| Column | Type |\n| --- | --- |\n| `customer_id` | `UInt64` |\n"
                        "| `country` | ",
                        0),
            0u)
      << hover;
  EXPECT_NE(hover.find("| `revenue` | "), std::string::npos) << hover;
  const Json hints = server.Ask("textDocument/inlayHint", {{"textDocument", {{"uri", top}}}});
  ASSERT_EQ(hints.size(), 1u) << hints.dump();
  EXPECT_EQ(hints[0]["label"].get<std::string>().rfind(": [customer_id: UInt64, country: ", 0), 0u) << hints.dump();
  // The aggregate's alias used later is a column of that type.
  EXPECT_EQ(HoverText(server.Ask("textDocument/hover", PositionIn(top, 8, 12))).rfind("Type: `", 0), 0u);

  // The SQL module's view: hover, definition and outline.
  EXPECT_EQ(HoverText(server.Ask("textDocument/hover", PositionIn(top, 6, 15))),
            "**view** \xC2\xB7 2 columns\n\n| Column | Type |\n| --- | --- |\n| `id` | `UNKNOWN` |\n"
            "| `country` | `UNKNOWN` |");
  EXPECT_EQ(server.Ask("textDocument/definition", PositionIn(top, 6, 15)),
            (Json{{"uri", Uri("src/raw/countries.sql")}, {"range", Range(0, 22, 0, 31)}}));
  EXPECT_EQ(server.Ask("textDocument/definition", PositionIn(top, 5, 22)),
            (Json{{"uri", Uri("src/sales/orders.velkor")}, {"range", Range(4, 5, 4, 9)}}));
  const Json symbols = server.Ask("textDocument/documentSymbol", {{"textDocument", {{"uri", top}}}});
  std::vector<std::string> outline;
  for (const Json& symbol : symbols) {
    std::string entry = symbol["name"].get<std::string>();
    for (const Json& module : symbol.value("children", Json::array())) {
      entry += " " + module["name"].get<std::string>() + "(";
      for (const Json& child : module.value("children", Json::array())) entry += child["name"].get<std::string>();
      entry += ")";
    }
    outline.push_back(entry);
  }
  EXPECT_EQ(outline, (Lines{"sales orders(paid)", "raw countries(countries)", "top_customers"})) << symbols.dump();
  const Json types = server.Ask("velkor/relationTypes", {{"textDocument", {{"uri", top}}}});
  ASSERT_EQ(types["groups"].size(), 3u) << types.dump();
  EXPECT_EQ(types["groups"][2]["name"], "raw.countries");
  EXPECT_EQ(types["groups"][2]["symbols"][0]["columns"].size(), 2u);
  EXPECT_EQ(server.Shutdown(), 0);
}

TEST_F(LspShopProjectTest, ImportersFollowTheEditorsTextOfWhatTheyImport) {
  LspPipe server(workspace_.Path());
  const std::string top = Uri("src/reports/top.velkor");
  const std::string orders = Uri("src/sales/orders.velkor");
  const std::string ordersText = Text("src/sales/orders.velkor");
  EXPECT_EQ(Summary(server.Open(top, Text("src/reports/top.velkor"))), Lines{});
  EXPECT_EQ(Summary(server.Open(orders, ordersText)), Lines{});

  // An unsaved rename of the imported view: the importer is published again
  // at its own version, against the editor's text.
  server.Notify("textDocument/didChange",
                {{"textDocument", {{"uri", orders}, {"version", 2}}},
                 {"contentChanges", Json::array({{{"range", Range(4, 9, 4, 9)}, {"text", "2"}}})}});
  EXPECT_EQ(server.NextPublished()["uri"], orders);
  Json importer = server.NextPublished();
  EXPECT_EQ(importer["uri"], top);
  EXPECT_EQ(importer["version"], 1);
  const std::string unknownPaid = "VELKOR_CLICKHOUSE_UNKNOWN_SOURCE Unknown query source 'paid'. @5:21";
  ASSERT_FALSE(importer["diagnostics"].empty());
  EXPECT_EQ(Summary(importer["diagnostics"])[0], unknownPaid);
  EXPECT_EQ(server.Ask("textDocument/hover", PositionIn(top, 5, 22)), nullptr);

  // Back, with a column less: clean again, and the importer's hover shows
  // the view as the editor has it.
  std::string narrowed = ordersText;
  narrowed.replace(narrowed.find(", created)"), 10, ")");
  EXPECT_EQ(Summary(server.ChangeAll(orders, 3, narrowed)), Lines{});
  importer = server.NextPublished();
  EXPECT_EQ(importer["uri"], top);
  EXPECT_EQ(Summary(importer["diagnostics"]), Lines{});
  EXPECT_EQ(HoverText(server.Ask("textDocument/hover", PositionIn(top, 5, 22))).rfind("**view** \xC2\xB7 3 columns", 0), 0u);

  // A change the importer cannot tell from the last one publishes nothing
  // more; closing the module with unsaved changes puts the file back.
  server.ChangeAll(orders, 4, ordersText + "\n// note\n");
  EXPECT_EQ(HoverText(server.Ask("textDocument/hover", PositionIn(top, 5, 22))).rfind("**view** \xC2\xB7 4 columns", 0), 0u);
  server.ChangeAll(orders, 5, "schema analytics\nusing shop\n");
  importer = server.NextPublished();
  ASSERT_FALSE(importer["diagnostics"].empty());
  EXPECT_EQ(Summary(importer["diagnostics"])[0], unknownPaid);
  server.Notify("textDocument/didClose", {{"textDocument", {{"uri", orders}}}});
  EXPECT_EQ(server.NextPublished(), (Json{{"uri", orders}, {"diagnostics", Json::array()}}));
  importer = server.NextPublished();
  EXPECT_EQ(importer["uri"], top);
  EXPECT_EQ(Summary(importer["diagnostics"]), Lines{});
  EXPECT_EQ(server.Shutdown(), 0);
}

}  // namespace
}  // namespace velkor::testing::lsp_project_snapshot_tests
