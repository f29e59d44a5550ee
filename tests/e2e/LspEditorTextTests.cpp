// The server's copy of a document against the editor's own text library
// (vscode-languageserver-textdocument, pinned, installed by setup): seeded
// edits with astral characters, CR, LF and CRLF, ranges past line ends and
// inside surrogate pairs are applied by the library and sent to the real
// server; after each, the edited document and a fresh open of the library's
// text must publish the same diagnostics and the same semantic tokens.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/ProcessRunner.h"
#include "tests/support/TestEnvironment.h"
#include "tests/e2e/LspTestSupport.h"

namespace velkor::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// One JSON line per step: the change, and the library's text as hex of its
// UTF-8 bytes (a lone surrogate half encodes as U+FFFD, as on the wire).
const char* kEditorScript = R"JS(
const { TextDocument } = require('vscode-languageserver-textdocument');
let state = Number(process.argv[2]) >>> 0;
const steps = Number(process.argv[3]);
function next() { state = (Math.imul(state, 1664525) + 1013904223) >>> 0; return state; }
function pick(n) { return next() % n; }
const pieces = ['table ', 't', ' [id: UInt64]', '\n', '\r\n', '\r', '\u{1F600}', '.select(', 'id', ')', ' ', 'val v = ', '1', 'u'];
function piecesText(max) { let t = ''; const n = pick(max + 1); for (let i = 0; i < n; i++) t += pieces[pick(pieces.length)]; return t; }
let doc = TextDocument.create('file:///e', 'velkor', 0, 'table t [id: UInt64]\r\n\u{1F600}t.select(id)\rval v = 1\n');
for (let step = 1; step <= steps; step++) {
  let change;
  if (pick(25) === 0) {
    change = { text: piecesText(8) };
  } else {
    const lines = doc.lineCount;
    const position = () => ({ line: pick(lines), character: pick(24) });
    const start = position();
    change = { range: { start, end: pick(3) === 0 ? start : position() }, text: piecesText(3) };
  }
  doc = TextDocument.update(doc, [change], step);
  // The library's line table goes stale when an edit joins a CR and an LF;
  // the editor's view is the fresh one.
  const fresh = TextDocument.create(doc.uri, 'velkor', step, doc.getText());
  let stale = fresh.lineCount !== doc.lineCount;
  for (let line = 0; !stale && line < fresh.lineCount; line++)
    stale = fresh.offsetAt({ line, character: 0 }) !== doc.offsetAt({ line, character: 0 });
  if (stale) doc = fresh;
  console.log(JSON.stringify({ change, hex: Buffer.from(doc.getText(), 'utf8').toString('hex') }));
}
)JS";

std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

TEST(LspEditorTextTest, EditedDocumentsMatchAFreshOpenOfTheEditorsText) {
  if (!fs::exists(ClientModules() / "vscode-languageserver-textdocument" / "package.json")) {
    if (std::getenv("CI") != nullptr) FAIL() << "vscode-languageserver-textdocument missing under " << ClientModules();
    GTEST_SKIP() << "vscode-languageserver-textdocument missing under " << ClientModules() << "; run scripts/setup.sh";
  }
  const std::uint32_t seed = TestSeed(31337);
  SCOPED_TRACE(SeedTrace(seed));
  TempDirectory workspace;
  const fs::path script = workspace.Write("editor.js", kEditorScript);
  const int steps = 150;
  ProcessOptions nodeOptions;
  nodeOptions.Environment["NODE_PATH"] = ClientModules().string();
  const ProcessResult edits =
      RunProcess("/usr/bin/env", {"node", script.string(), std::to_string(seed), std::to_string(steps)}, nodeOptions);
  ASSERT_EQ(edits.ExitCode, 0) << edits.Stderr;

  const std::string uri = "file:///w/edited.velkor";
  const std::string initial = "table t [id: UInt64]\r\n\xF0\x9F\x98\x80t.select(id)\rval v = 1\n";
  std::string input = Frame({{"jsonrpc", "2.0"}, {"id", 0}, {"method", "initialize"}, {"params", Json::object()}}) +
                      Frame({{"jsonrpc", "2.0"},
                             {"method", "textDocument/didOpen"},
                             {"params", {{"textDocument", {{"uri", uri}, {"version", 0}, {"text", initial}}}}}});
  std::istringstream lines(edits.Stdout);
  std::string line;
  std::vector<std::string> texts;
  for (int step = 1; std::getline(lines, line); ++step) {
    const Json record = Json::parse(line);
    texts.push_back(FromHex(record["hex"].get<std::string>()));
    const std::string fresh = "file:///w/fresh" + std::to_string(step) + ".velkor";
    input += Frame({{"jsonrpc", "2.0"},
                    {"method", "textDocument/didChange"},
                    {"params",
                     {{"textDocument", {{"uri", uri}, {"version", step}}},
                      {"contentChanges", Json::array({record["change"]})}}}}) +
             Frame({{"jsonrpc", "2.0"},
                    {"method", "textDocument/didOpen"},
                    {"params", {{"textDocument", {{"uri", fresh}, {"version", step}, {"text", texts.back()}}}}}}) +
             Frame({{"jsonrpc", "2.0"},
                    {"id", 2 * step},
                    {"method", "textDocument/semanticTokens/full"},
                    {"params", {{"textDocument", {{"uri", uri}}}}}}) +
             Frame({{"jsonrpc", "2.0"},
                    {"id", 2 * step + 1},
                    {"method", "textDocument/semanticTokens/full"},
                    {"params", {{"textDocument", {{"uri", fresh}}}}}});
  }
  ASSERT_EQ(texts.size(), static_cast<std::size_t>(steps));
  input += Frame({{"jsonrpc", "2.0"}, {"id", 9999}, {"method", "shutdown"}}) +
           Frame({{"jsonrpc", "2.0"}, {"method", "exit"}});

  ProcessOptions options;
  options.Stdin = input;
  options.WorkingDirectory = workspace.Path();
  options.Environment["VELKOR_LSP_WORKSPACE_ROOT"] = kUnsetVariable;
  options.Timeout = 120s;
  const ProcessResult served = RunProcess(Program("Velkor.ClickHouseNative.Lsp"), {}, options);
  ASSERT_EQ(served.ExitCode, 0) << served.Stderr;
  const std::vector<Json> messages = Messages(served.Stdout);
  // initialize, the first publish, four per step, shutdown.
  ASSERT_EQ(messages.size(), static_cast<std::size_t>(3 + 4 * steps));
  int withTokens = 0;
  for (int step = 1; step <= steps; ++step) {
    const std::size_t at = static_cast<std::size_t>(2 + 4 * (step - 1));
    if (!messages[at + 2]["result"]["data"].empty()) ++withTokens;
    const std::string& text = texts[static_cast<std::size_t>(step - 1)];
    ASSERT_EQ(messages[at]["method"], "textDocument/publishDiagnostics") << messages[at].dump();
    ASSERT_EQ(messages[at]["params"]["version"], step) << "the server dropped the document at step " << step;
    EXPECT_EQ(messages[at]["params"]["diagnostics"].dump(), messages[at + 1]["params"]["diagnostics"].dump())
        << "step " << step << " text " << Json(text).dump();
    EXPECT_EQ(messages[at + 2]["result"].dump(), messages[at + 3]["result"].dump())
        << "step " << step << " text " << Json(text).dump();
  }
  // The comparison means something only while the texts hold tokens.
  EXPECT_GT(withTokens, steps / 2);
}

}  // namespace
}  // namespace velkor::testing
