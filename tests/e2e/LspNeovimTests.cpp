// The language server driven by Neovim's own LSP client: a headless Neovim
// (Debian's package, installed by scripts/setup.sh) with no user
// configuration opens a file of a small workspace, attaches the real server
// and writes what it received (diagnostics, definition, completion, hover)
// to a JSON file that the test compares. Every wait inside Neovim is
// bounded, and the whole run is bounded by the process timeout.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/ProcessRunner.h"
#include "tests/support/TestEnvironment.h"
#include "tests/e2e/LspTestSupport.h"
#include "tests/e2e/ShopProject.h"

namespace velkor::testing::lsp_neovim_tests {
namespace {

namespace fs = std::filesystem;
// Lua tables have no member order: answers compare as values.
using PlainJson = nlohmann::json;
using namespace std::chrono_literals;

// Opens the file, attaches the server (vim.lsp.start where Neovim has it,
// start_client and buf_attach_client on older releases), waits for the
// published diagnostics and asks the requests the environment lists, each
// as "method line character" separated by ";". Requests go through the
// client object itself: the buffer-level helpers refuse methods the server
// does not announce, and the test wants the server's own answer.
const char* kInitLua = R"LUA(
local results = { requests = {} }
local function finish()
  local file = assert(io.open(vim.env.VELKOR_NVIM_OUT, 'w'))
  file:write(vim.fn.json_encode(results))
  file:close()
  vim.cmd('qall!')
end
local ok, failure = pcall(function()
  -- Older releases have no OFF level; the log sits in the test's own cache folder anyway.
  vim.lsp.set_log_level(vim.log.levels.OFF or vim.log.levels.ERROR)
  local wait = tonumber(vim.env.VELKOR_NVIM_WAIT_MS)
  vim.cmd('edit ' .. vim.fn.fnameescape(vim.env.VELKOR_NVIM_FILE))
  local bufnr = vim.api.nvim_get_current_buf()
  local config = { name = 'velkor', cmd = { vim.env.VELKOR_NVIM_SERVER }, root_dir = vim.env.VELKOR_NVIM_ROOT }
  local client_id
  if vim.lsp.start then
    client_id = vim.lsp.start(config)
  else
    client_id = vim.lsp.start_client(config)
    vim.lsp.buf_attach_client(bufnr, client_id)
  end
  results.attached = vim.wait(wait, function()
    local client = vim.lsp.get_client_by_id(client_id)
    return client ~= nil and client.initialized == true
  end, 10)
  results.diagnosticsArrived = vim.wait(wait, function() return #vim.diagnostic.get(bufnr) > 0 end, 10)
  results.diagnostics = {}
  for _, d in ipairs(vim.diagnostic.get(bufnr)) do
    table.insert(results.diagnostics, { lnum = d.lnum, col = d.col, end_lnum = d.end_lnum, end_col = d.end_col,
                                        severity = d.severity, code = d.code, source = d.source,
                                        message = d.message })
  end
  local client = vim.lsp.get_client_by_id(client_id)
  for request in string.gmatch(vim.env.VELKOR_NVIM_REQUESTS, '[^;]+') do
    local method, line, character = string.match(request, '^(%S+) (%d+) (%d+)$')
    local params = { textDocument = { uri = vim.uri_from_bufnr(bufnr) },
                     position = { line = tonumber(line), character = tonumber(character) } }
    local answer
    client.request(method, params, function(err, result)
      answer = { answered = true, result = result, error = err }
    end, bufnr)
    if not vim.wait(wait, function() return answer ~= nil end, 10) then answer = { answered = false } end
    answer.method = method
    table.insert(results.requests, answer)
  end
end)
if not ok then results.failure = tostring(failure) end
finish()
)LUA";

// The example project in Neovim: opens reports/top.velkor, asks about the
// view it declares and the views it imports (one from an SQL module), then
// opens sales/orders.velkor beside it, renames the imported view there
// without saving and renames it back, and records what the server published
// for the importer after each edit. Publications are counted through the
// client's own diagnostics handler, so an empty list counts too.
const char* kProjectLua = R"LUA(
local results = {}
local function finish()
  local file = assert(io.open(vim.env.VELKOR_NVIM_OUT, 'w'))
  file:write(vim.fn.json_encode(results))
  file:close()
  vim.cmd('qall!')
end
local ok, failure = pcall(function()
  vim.lsp.set_log_level(vim.log.levels.OFF or vim.log.levels.ERROR)
  local wait = tonumber(vim.env.VELKOR_NVIM_WAIT_MS)
  local root = vim.env.VELKOR_NVIM_ROOT
  local published, last = {}, {}
  local default = vim.lsp.handlers['textDocument/publishDiagnostics']
  local config = { name = 'velkor', cmd = { vim.env.VELKOR_NVIM_SERVER }, root_dir = root, handlers = {
    ['textDocument/publishDiagnostics'] = function(err, result, ctx, cfg)
      published[result.uri] = (published[result.uri] or 0) + 1
      last[result.uri] = result.diagnostics
      return default(err, result, ctx, cfg)
    end } }
  local function open(relative)
    vim.cmd('edit ' .. vim.fn.fnameescape(root .. '/' .. relative))
    return vim.api.nvim_get_current_buf()
  end
  local top = open('src/reports/top.velkor')
  local topUri = vim.uri_from_bufnr(top)
  local client_id = vim.lsp.start_client(config)
  vim.lsp.buf_attach_client(top, client_id)
  results.attached = vim.wait(wait, function()
    local client = vim.lsp.get_client_by_id(client_id)
    return client ~= nil and client.initialized == true
  end, 10)
  local function publishedFor(uri, count)
    return vim.wait(wait, function() return (published[uri] or 0) >= count end, 10)
  end
  results.topPublished = publishedFor(topUri, 1)
  local client = vim.lsp.get_client_by_id(client_id)
  local function ask(method, params)
    local answer
    client.request(method, params, function(err, result) answer = { result = result, error = err } end, top)
    if not vim.wait(wait, function() return answer ~= nil end, 10) then return { answered = false } end
    answer.answered = true
    return answer
  end
  local function at(line, character)
    return { textDocument = { uri = topUri }, position = { line = line, character = character } }
  end
  results.viewHover = ask('textDocument/hover', at(5, 8))
  results.inlayHints = ask('textDocument/inlayHint', { textDocument = { uri = topUri },
    range = { start = { line = 0, character = 0 }, ['end'] = { line = 20, character = 0 } } })
  results.sqlViewHover = ask('textDocument/hover', at(6, 15))
  results.sqlViewDefinition = ask('textDocument/definition', at(6, 15))
  results.symbols = ask('textDocument/documentSymbol', { textDocument = { uri = topUri } })

  local orders = open('src/sales/orders.velkor')
  local ordersUri = vim.uri_from_bufnr(orders)
  vim.lsp.buf_attach_client(orders, client_id)
  results.ordersPublished = publishedFor(ordersUri, 1)
  local seen = published[topUri] or 0
  vim.api.nvim_buf_set_text(orders, 4, 9, 4, 9, { '2' })
  results.renamedPublished = publishedFor(topUri, seen + 1)
  results.renamed = last[topUri]
  results.renamedHover = ask('textDocument/hover', at(5, 22))
  seen = published[topUri] or 0
  vim.api.nvim_buf_set_text(orders, 4, 9, 4, 10, { '' })
  results.restoredPublished = publishedFor(topUri, seen + 1)
  results.restored = last[topUri]
  results.restoredHover = ask('textDocument/hover', at(5, 22))
end)
if not ok then results.failure = tostring(failure) end
finish()
)LUA";

struct NvimRequest {
  std::string Method;
  int Line = 0;
  int Character = 0;
};

// Runs a headless Neovim with `init` as its only configuration, the server
// as VELKOR_NVIM_SERVER and `root` as the workspace (and working folder);
// returns what the script wrote to VELKOR_NVIM_OUT.
PlainJson RunNeovim(const TempDirectory& scratch, const fs::path& root, const fs::path& init,
                    const std::map<std::string, std::string>& environment) {
  const fs::path nvim = FindOnPath("nvim");
  if (nvim.empty()) {
    ADD_FAILURE() << "nvim is not installed; scripts/setup.sh installs Debian's neovim package";
    return PlainJson::object();
  }
  const fs::path out = scratch.Path() / "out.json";
  ProcessOptions options;
  options.WorkingDirectory = root;
  options.Timeout = 120s;
  options.Environment = {
      {"VELKOR_NVIM_OUT", out.string()},
      {"VELKOR_NVIM_ROOT", root.string()},
      {"VELKOR_NVIM_SERVER", Program("Velkor.ClickHouseNative.Lsp").string()},
      // Generous for a sanitized server; a healthy run takes well under a second.
      {"VELKOR_NVIM_WAIT_MS", "30000"},
      {"VELKOR_LSP_WORKSPACE_ROOT", kUnsetVariable},
      // Nothing of the user's own Neovim state is read or written.
      {"XDG_CONFIG_HOME", (scratch.Path() / "config").string()},
      {"XDG_DATA_HOME", (scratch.Path() / "data").string()},
      {"XDG_STATE_HOME", (scratch.Path() / "state").string()},
      {"XDG_CACHE_HOME", (scratch.Path() / "cache").string()},
      {"NVIM_LOG_FILE", (scratch.Path() / "nvim.log").string()},
  };
  for (const auto& [name, value] : environment) options.Environment[name] = value;
  const ProcessResult result =
      RunProcess(nvim, {"--headless", "--clean", "-n", "-i", "NONE", "-u", init.string()}, options);
  EXPECT_FALSE(result.TimedOut) << result.Stderr;
  EXPECT_EQ(result.ExitCode, 0) << result.Stderr;
  if (!fs::exists(out)) {
    ADD_FAILURE() << "Neovim wrote no results: " << result.Stderr;
    return PlainJson::object();
  }
  PlainJson results = PlainJson::parse(ReadFile(out));
  EXPECT_FALSE(results.contains("failure")) << results.dump();
  EXPECT_EQ(results.value("attached", false), true) << results.dump();
  return results;
}

class LspNeovimTest : public ::testing::Test {
 protected:
  // The workspace: a table, a view over it, and a query with one unknown
  // column, so that diagnostics are published.
  static constexpr const char* kSource =
      "table t [id: UInt64]\n"
      "view v = t.select(id)\n"
      "v.where(id == 1).select(nope)\n";

  // Runs Neovim on the workspace's main.velkor; returns what the script wrote.
  PlainJson Run(const std::vector<NvimRequest>& requests) {
    const fs::path root = workspace_.Path() / "ws";
    const fs::path file = workspace_.Write("ws/main.velkor", kSource);
    const fs::path init = workspace_.Write("init.lua", kInitLua);
    std::string list;
    for (const NvimRequest& request : requests)
      list += request.Method + " " + std::to_string(request.Line) + " " + std::to_string(request.Character) + ";";
    return RunNeovim(workspace_, root, init, {{"VELKOR_NVIM_FILE", file.string()}, {"VELKOR_NVIM_REQUESTS", list}});
  }

  // The answer to the index-th request; "result" is absent for null.
  static PlainJson Answer(const PlainJson& results, std::size_t index) {
    if (!results.contains("requests") || results["requests"].size() <= index) return PlainJson::object();
    return results["requests"][index];
  }

  std::string MainUri() const { return "file://" + (workspace_.Path() / "ws" / "main.velkor").string(); }

  TempDirectory workspace_;
};

TEST_F(LspNeovimTest, ReceivesDiagnosticsAndDefinitions) {
  const PlainJson results = Run({{"textDocument/definition", 2, 0},     // v used as the query's source
                            {"textDocument/definition", 1, 9},     // t inside the view
                            {"textDocument/definition", 2, 25}});  // the unknown column: nothing declares it
  ASSERT_EQ(results.value("diagnosticsArrived", false), true) << results.dump();
  EXPECT_EQ(results["diagnostics"],
            PlainJson::parse(R"([{"lnum":2,"col":24,"end_lnum":2,"end_col":28,"severity":1,)"
                        R"("code":"VELKOR_CLICKHOUSE_UNKNOWN_COLUMN","source":"velkor-clickhouse-native-prototype",)"
                        R"("message":"Unknown column 'nope'."}])"));

  const PlainJson view = Answer(results, 0);
  ASSERT_EQ(view.value("answered", false), true) << view.dump();
  EXPECT_EQ(view["result"], PlainJson::parse(R"({"uri":")" + MainUri() +
                                        R"(","range":{"start":{"line":1,"character":5},)"
                                        R"("end":{"line":1,"character":6}}})"));
  const PlainJson table = Answer(results, 1);
  EXPECT_EQ(table["result"], PlainJson::parse(R"({"uri":")" + MainUri() +
                                         R"(","range":{"start":{"line":0,"character":6},)"
                                         R"("end":{"line":0,"character":7}}})"));
  const PlainJson none = Answer(results, 2);
  ASSERT_EQ(none.value("answered", false), true) << none.dump();
  EXPECT_FALSE(none.contains("error")) << none.dump();
  EXPECT_FALSE(none.contains("result")) << none.dump();
}

TEST_F(LspNeovimTest, ReceivesCompletion) {
  // After "v." the operation methods of a relation are offered.
  const PlainJson results = Run({{"textDocument/completion", 2, 2}});
  const PlainJson answer = Answer(results, 0);
  ASSERT_EQ(answer.value("answered", false), true) << answer.dump();
  ASSERT_FALSE(answer.contains("error")) << answer.dump();
  const PlainJson& items = answer["result"]["items"];
  PlainJson where;
  for (const PlainJson& item : items)
    if (item.value("label", "") == "where") where = item;
  ASSERT_TRUE(where.is_object()) << answer.dump();
  EXPECT_EQ(where["kind"], 2);
  EXPECT_EQ(where["documentation"], "where(condition) -> relation");
  EXPECT_EQ(answer["result"]["isIncomplete"], false);
}

TEST_F(LspNeovimTest, ReceivesHover) {
  // The view's name: its inferred shape as a table.
  const PlainJson results = Run({{"textDocument/hover", 1, 5}});
  const PlainJson answer = Answer(results, 0);
  ASSERT_EQ(answer.value("answered", false), true) << answer.dump();
  ASSERT_FALSE(answer.contains("error")) << answer.dump();
  EXPECT_EQ(answer["result"],
            PlainJson::parse("{\"contents\":{\"kind\":\"markdown\",\"value\":\"**view** \xC2\xB7 1 column\\n\\n"
                        "| Column | Type |\\n| --- | --- |\\n| `id` | `UInt64` |\"},"
                        "\"range\":{\"start\":{\"line\":1,\"character\":5},\"end\":{\"line\":1,\"character\":6}}}"));
}

class LspNeovimProjectTest : public ::testing::Test {
 protected:
  TempDirectory workspace_;
};

TEST_F(LspNeovimProjectTest, ViewTypesImportedSqlViewsAndImporterRefresh) {
  const fs::path root = workspace_.Path() / "ws";
  CopyShopExample(root);
  const PlainJson results = RunNeovim(workspace_, root, workspace_.Write("init.lua", kProjectLua), {});
  ASSERT_EQ(results.value("topPublished", false), true) << results.dump();

  // The view's compiled type: the group's keys and its aggregate.
  const std::string view = results["viewHover"]["result"]["contents"].value("value", "");
  EXPECT_EQ(view.rfind("**view** \xC2\xB7 3 columns\n\n| Column | Type |\n| --- | --- |\n| `customer_id` | `UInt64` |", 0),
            0u)
      << results["viewHover"].dump();
  ASSERT_EQ(results["inlayHints"]["result"].size(), 1u) << results["inlayHints"].dump();
  EXPECT_EQ(results["inlayHints"]["result"][0]["label"].get<std::string>().rfind(": [customer_id: UInt64, country: ", 0),
            0u);
  EXPECT_EQ(results["inlayHints"]["result"][0]["position"], PlainJson::parse(R"({"line":5,"character":18})"));

  // The view the SQL module creates.
  EXPECT_EQ(results["sqlViewHover"]["result"]["contents"].value("value", ""),
            "**view** \xC2\xB7 2 columns\n\n| Column | Type |\n| --- | --- |\n| `id` | `UNKNOWN` |\n"
            "| `country` | `UNKNOWN` |");
  EXPECT_EQ(results["sqlViewDefinition"]["result"],
            PlainJson::parse(R"({"uri":"file://)" + (root / "src/raw/countries.sql").string() +
                             R"(","range":{"start":{"line":0,"character":22},"end":{"line":0,"character":31}}})"));
  const PlainJson& symbols = results["symbols"]["result"];
  ASSERT_EQ(symbols.size(), 3u) << symbols.dump();
  EXPECT_EQ(symbols[1]["name"], "raw");
  EXPECT_EQ(symbols[1]["children"][0]["children"][0]["name"], "countries");

  // An unsaved rename in the imported module reaches the importer, and so
  // does the rename back.
  ASSERT_EQ(results.value("renamedPublished", false), true) << results.dump();
  ASSERT_FALSE(results["renamed"].empty()) << results.dump();
  EXPECT_EQ(results["renamed"][0]["code"], "VELKOR_CLICKHOUSE_UNKNOWN_SOURCE");
  EXPECT_EQ(results["renamed"][0]["message"], "Unknown query source 'paid'.");
  EXPECT_FALSE(results["renamedHover"].contains("result")) << results["renamedHover"].dump();
  ASSERT_EQ(results.value("restoredPublished", false), true) << results.dump();
  EXPECT_TRUE(results["restored"].empty()) << results.dump();
  EXPECT_EQ(results["restoredHover"]["result"]["contents"].value("value", "").rfind("**view** \xC2\xB7 4 columns", 0), 0u);
}

}  // namespace
}  // namespace velkor::testing::lsp_neovim_tests
