// The server's copy of a document against the editor's own text library
// (vscode-languageserver-textdocument, pinned, installed by setup): seeded
// edits with astral characters, CR, LF and CRLF, ranges past line ends and
// inside surrogate pairs are applied by the library and sent to the real
// server; after each, the edited document and a fresh open of the library's
// text must publish the same diagnostics and the same semantic tokens.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/ProcessRunner.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/TextEditOracle.h"
#include "tests/e2e/LspTestSupport.h"

namespace velkor::testing::lsp_editor_text_tests {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

TEST(LspEditorTextTest, EditedDocumentsMatchAFreshOpenOfTheEditorsText) {
  if (const auto missing = TextEditOracleMissing()) {
    if (std::getenv("CI") != nullptr) FAIL() << *missing;
    GTEST_SKIP() << *missing << "; run scripts/setup.sh";
  }
  const std::uint32_t seed = TestSeed(31337);
  SCOPED_TRACE(SeedTrace(seed));
  TempDirectory workspace;
  const int steps = 150;
  const std::string initial = "table t [id: UInt64]\r\n\xF0\x9F\x98\x80t.select(id)\rval v = 1\n";
  TextEditOracleSettings settings;
  settings.Pieces = {"table ", "t", " [id: UInt64]", "\n", "\r\n", "\r", "\xF0\x9F\x98\x80",
                     ".select(", "id", ")", " ", "val v = ", "1", "u"};
  settings.InitialText = initial;
  settings.WholeTextOneIn = 25;
  settings.WholeTextPieces = 8;
  settings.MaxCharacter = 24;
  settings.EditPieces = 3;
  const std::vector<TextEditStep> edits = RunTextEditOracle(settings, seed, steps);
  ASSERT_EQ(edits.size(), static_cast<std::size_t>(steps + 1));

  const std::string uri = "file:///w/edited.velkor";
  std::string input = Frame({{"jsonrpc", "2.0"}, {"id", 0}, {"method", "initialize"}, {"params", Json::object()}}) +
                      Frame({{"jsonrpc", "2.0"},
                             {"method", "textDocument/didOpen"},
                             {"params", {{"textDocument", {{"uri", uri}, {"version", 0}, {"text", initial}}}}}});
  std::vector<std::string> texts;
  for (int step = 1; step <= steps; ++step) {
    const TextEditStep& edit = edits[static_cast<std::size_t>(step)];
    texts.push_back(edit.Text);
    const std::string fresh = "file:///w/fresh" + std::to_string(step) + ".velkor";
    input += Frame({{"jsonrpc", "2.0"},
                    {"method", "textDocument/didChange"},
                    {"params",
                     {{"textDocument", {{"uri", uri}, {"version", step}}},
                      {"contentChanges", Json::array({edit.Change})}}}}) +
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
}  // namespace velkor::testing::lsp_editor_text_tests
