// Open documents through the real language server over a pipe: text
// synchronisation (changes outside the text, over the size limit, for
// documents not open), published diagnostics with protocol positions, and
// semantic tokens.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/ProcessRunner.h"
#include "tests/support/TestEnvironment.h"
#include "tests/e2e/LspTestSupport.h"

namespace velkor::testing::lsp_text_document_tests {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

std::string Change(const std::string& uri, int version, const Json& changes) {
  return Notify("textDocument/didChange",
                {{"textDocument", {{"uri", uri}, {"version", version}}}, {"contentChanges", changes}});
}

class LspTextDocumentTest : public ::testing::Test {
 protected:
  std::vector<Json> Session(const std::string& body, std::map<std::string, std::string> environment = {}) const {
    ProcessOptions options;
    options.Stdin = Request(0, "initialize", Json::object()) + body + Request(999, "shutdown", nullptr) +
                    Notify("exit", nullptr);
    options.WorkingDirectory = workspace_.Path();
    options.Environment = std::move(environment);
    options.Environment.emplace("VELKOR_LSP_WORKSPACE_ROOT", kUnsetVariable);
    options.Timeout = 120s;
    const ProcessResult result = RunProcess(Program("Velkor.ClickHouseNative.Lsp"), {}, options);
    EXPECT_EQ(result.ExitCode, 0) << result.Stderr;
    std::vector<Json> messages = Messages(result.Stdout);
    // Drop the initialize and shutdown answers; they are tested elsewhere.
    std::vector<Json> rest;
    for (Json& message : messages) {
      if (message.contains("id") && (message["id"] == 0 || message["id"] == 999)) continue;
      rest.push_back(std::move(message));
    }
    return rest;
  }

  TempDirectory workspace_;
};

std::string Methods(const std::vector<Json>& messages) {
  std::string methods;
  for (const Json& message : messages)
    methods += (message.contains("method") ? message["method"].get<std::string>() : "response") + "\n";
  return methods;
}

const std::string kTable = "table t [id: UInt64]\n";

TEST_F(LspTextDocumentTest, DiagnosticsCarryProtocolPositions) {
  const std::vector<Json> messages =
      Session(Open("file:///w/a.velkor", kTable + "t.where(id == 1).select(nope)\n", 7) +
              // Line 1 begins after a lone CR: the editor sees two lines.
              Open("file:///w/cr.velkor", "table t [id: UInt64]\rt.select(nope)", 1) +
              // An astral character before the name counts two units.
              Open("file:///w/astral.velkor", kTable + "t.select('\xF0\x9F\x98\x80' -> s, nope)\n", 1));
  ASSERT_EQ(Methods(messages), "textDocument/publishDiagnostics\ntextDocument/publishDiagnostics\n"
                                   "textDocument/publishDiagnostics\n");
  EXPECT_EQ(messages[0]["params"].dump(),
            R"({"uri":"file:///w/a.velkor","version":7,"diagnostics":[{"range":{"start":{"line":1,"character":24},)"
            R"("end":{"line":1,"character":28}},"severity":1,"code":"VELKOR_CLICKHOUSE_UNKNOWN_COLUMN",)"
            R"("source":"velkor-clickhouse-native-prototype","message":"Unknown column 'nope'."}]})");
  EXPECT_EQ(messages[1]["params"]["diagnostics"][0]["range"].dump(),
            R"({"start":{"line":1,"character":9},"end":{"line":1,"character":13}})");
  EXPECT_EQ(messages[2]["params"]["diagnostics"][0]["range"].dump(),
            R"({"start":{"line":1,"character":20},"end":{"line":1,"character":24}})");
}

TEST_F(LspTextDocumentTest, NotificationsForDocumentsThatAreNotOpen) {
  const std::string uri = "file:///w/b.velkor";
  const std::vector<Json> messages = Session(
      // A change for a document never opened applies to the empty text.
      Change(uri, 2, Json::array({{{"text", kTable + "t.select(nope)\n"}}})) + Tokens(1, uri) +
      Notify("textDocument/didClose", {{"textDocument", {{"uri", uri}}}}) +
      // Closed again: ranged changes apply to the empty text as well, the
      // first one clamped to its end.
      Change(uri, 4,
             Json::array({{{"range", Range(3, 0, 3, 0)}, {"text", kTable}},
                          {{"range", Range(1, 0, 1, 0)}, {"text", "t.select(id)\n"}}})) +
      Tokens(2, uri));
  ASSERT_EQ(Methods(messages),
            "textDocument/publishDiagnostics\nresponse\ntextDocument/publishDiagnostics\n"
            "textDocument/publishDiagnostics\nresponse\n");
  EXPECT_EQ(messages[0]["params"]["version"], 2);
  ASSERT_EQ(messages[0]["params"]["diagnostics"].size(), 1U) << messages[0].dump();
  EXPECT_EQ(messages[0]["params"]["diagnostics"][0]["code"], "VELKOR_CLICKHOUSE_UNKNOWN_COLUMN");
  EXPECT_NE(messages[1]["result"]["data"].dump(), "[]");
  EXPECT_EQ(messages[2]["params"].dump(), R"({"uri":"file:///w/b.velkor","diagnostics":[]})");
  EXPECT_EQ(messages[3]["params"].dump(), R"({"uri":"file:///w/b.velkor","version":4,"diagnostics":[]})");
  EXPECT_NE(messages[4]["result"]["data"].dump(), "[]");
}

TEST_F(LspTextDocumentTest, OutOfRangeChangesApplyAndOversizedOnesLeaveTheDocument) {
  const std::string uri = "file:///w/c.velkor";
  const std::string body =
      Open(uri, kTable + "t.select(id)\n", 1) +
      // Line 5 does not exist: the insertion lands at the end of the text.
      Change(uri, 2, Json::array({{{"range", Range(5, 0, 5, 0)}, {"text", "t.select(nope)\n"}}})) +
      // Over the document limit (64 bytes here): refused, logged, and the
      // document keeps its text.
      Change(uri, 3, Json::array({{{"range", Range(0, 0, 0, 0)}, {"text", std::string(80, ' ')}}})) +
      Tokens(1, uri) +
      Change(uri, 4, Json::array({{{"range", Range(2, 9, 2, 13)}, {"text", "id"}}})) +
      // An oversized open of the same URI keeps the open document as well.
      Open(uri, std::string(80, 'x'), 5) +
      Change(uri, 6, Json::array({{{"range", Range(2, 0, 2, 0)}, {"text", "t.select(nope)\n"}}}));
  const std::vector<Json> messages = Session(body, {{"VELKOR_LIMIT_DOCUMENT_BYTES", "64"}});
  ASSERT_EQ(Methods(messages),
            "textDocument/publishDiagnostics\ntextDocument/publishDiagnostics\nwindow/logMessage\nresponse\n"
            "textDocument/publishDiagnostics\nwindow/logMessage\ntextDocument/publishDiagnostics\n");
  EXPECT_EQ(messages[0]["params"]["diagnostics"].dump(), "[]");
  ASSERT_EQ(messages[1]["params"]["diagnostics"].size(), 1U) << messages[1].dump();
  EXPECT_EQ(messages[1]["params"]["diagnostics"][0]["range"].dump(),
            R"({"start":{"line":2,"character":9},"end":{"line":2,"character":13}})");
  for (const std::size_t log : {2U, 5U}) {
    EXPECT_EQ(messages[log]["params"]["type"], 1);
    EXPECT_EQ(messages[log]["params"]["message"].get<std::string>().rfind("VELKOR_LIMIT_DOCUMENT_BYTES: ", 0), 0U)
        << messages[log].dump();
  }
  EXPECT_NE(messages[3]["result"]["data"].dump(), "[]");
  EXPECT_EQ(messages[4]["params"].dump(), R"({"uri":"file:///w/c.velkor","version":4,"diagnostics":[]})");
  EXPECT_EQ(messages[6]["params"]["version"], 6);
  ASSERT_EQ(messages[6]["params"]["diagnostics"].size(), 1U) << messages[6].dump();
  EXPECT_EQ(messages[6]["params"]["diagnostics"][0]["range"]["start"]["line"], 2);
}

// Blanks typed into or removed from indentation and blank lines, and text
// typed into a comment, move the server's tree and index instead of
// rebuilding them: what it publishes and answers must still be exactly what
// a fresh open of the same text gives, with the unknown column's diagnostic
// following its line.
TEST_F(LspTextDocumentTest, LayoutEditsAgreeWithAFreshOpen) {
  struct LayoutEdit {
    int StartLine, StartCharacter, EndLine, EndCharacter;
    std::string Text;
  };
  const std::vector<LayoutEdit> edits = {
      {2, 0, 2, 0, "  "},  // deeper indentation
      {4, 0, 4, 0, "\n"},  // a blank line before the last statement
      {3, 2, 3, 2, "\t"},  // a tab before a step
      {2, 0, 2, 2, ""},    // indentation removed again
      {1, 0, 1, 0, "\n\n"},  // blank lines before the query
      {6, 0, 7, 0, ""},    // a blank line removed
      {4, 0, 4, 1, " "},   // a space for a space
      {4, 25, 4, 25, " it"},  // typing at the end of the comment
      {4, 21, 4, 23, "\xC3\xA9"},  // and inside it
  };
  std::string text = kTable + "t\n  .where(id == 1) // keep\n  .select(nope)\nt.select(id)\n";
  const std::string uri = "file:///w/blank.velkor";
  std::string body = Open(uri, text, 1);
  const auto offset = [&](int line, int character) {
    std::size_t at = 0;
    for (int i = 0; i < line; ++i) at = text.find('\n', at) + 1;
    return at + static_cast<std::size_t>(character);
  };
  for (std::size_t i = 0; i < edits.size(); ++i) {
    const LayoutEdit& edit = edits[i];
    const int version = static_cast<int>(i) + 2;
    body += Change(uri, version,
                   Json::array({{{"range", Range(edit.StartLine, edit.StartCharacter, edit.EndLine, edit.EndCharacter)},
                                 {"text", edit.Text}}}));
    const std::size_t start = offset(edit.StartLine, edit.StartCharacter);
    text = text.substr(0, start) + edit.Text + text.substr(offset(edit.EndLine, edit.EndCharacter));
    const std::string fresh = "file:///w/fresh" + std::to_string(i) + ".velkor";
    body += Open(fresh, text, version) + Tokens(2 * version, uri) + Tokens(2 * version + 1, fresh);
  }
  const std::vector<Json> messages = Session(body);
  ASSERT_EQ(messages.size(), 1 + 4 * edits.size());
  for (std::size_t i = 0; i < edits.size(); ++i) {
    SCOPED_TRACE("edit " + std::to_string(i));
    const Json& edited = messages[1 + 4 * i];
    const Json& fresh = messages[2 + 4 * i];
    ASSERT_EQ(edited["method"], "textDocument/publishDiagnostics");
    EXPECT_EQ(edited["params"]["diagnostics"], fresh["params"]["diagnostics"]);
    EXPECT_EQ(messages[3 + 4 * i]["result"], messages[4 + 4 * i]["result"]);
    EXPECT_NE(messages[3 + 4 * i]["result"]["data"].dump(), "[]");
  }
  // The unknown column has followed its line down to line 5, now
  // "  \t.select(nope)".
  const Json& last = messages[1 + 4 * (edits.size() - 1)]["params"]["diagnostics"];
  ASSERT_EQ(last.size(), 1U);
  EXPECT_EQ(last[0]["range"].dump(), R"({"start":{"line":5,"character":11},"end":{"line":5,"character":15}})");
}

// After every edit the published diagnostics equal those of a fresh open of
// the same text (the test keeps its own copy: ASCII, LF only).
TEST_F(LspTextDocumentTest, DiagnosticsAfterEditsEqualAFreshCompile) {
  const std::uint32_t seed = TestSeed(20261217);
  SCOPED_TRACE(SeedTrace(seed));
  std::mt19937 random(seed);
  const std::vector<std::string> insertions = {"nope", "id", " ", "\n", "(", ")", ".select(", "t.", "==", "1",
                                               "x", "table u [a: String]\n", "u.select(a)\n", ","};
  std::string text = kTable + "t.where(id == 1).select(id)\n";
  const std::string uri = "file:///w/edited.velkor";
  std::string body = Open(uri, text, 0);
  std::vector<std::string> texts;
  const int steps = 80;
  // The same text opened fresh, then the semantic tokens of both: tokens
  // place every name and keyword, so equal tokens mean equal texts as far
  // as positions go.
  const auto FreshCopy = [&](int step) {
    const std::string fresh = "file:///w/fresh" + std::to_string(step) + ".velkor";
    return Open(fresh, text, step) + Tokens(2 * step, uri) + Tokens(2 * step + 1, fresh);
  };
  for (int step = 1; step <= steps; ++step) {
    std::vector<std::size_t> lineStarts = {0};
    for (std::size_t i = 0; i < text.size(); ++i)
      if (text[i] == '\n') lineStarts.push_back(i + 1);
    const auto position = [&](std::size_t offset) {
      std::size_t line = lineStarts.size() - 1;
      while (lineStarts[line] > offset) --line;
      return std::pair<int, int>(static_cast<int>(line), static_cast<int>(offset - lineStarts[line]));
    };
    // Now and then the whole text is replaced, by a clean one and by a
    // broken one, so every seed sees both kinds of text.
    if (step % 20 == 0 || step % 20 == 10) {
      text = kTable + (step % 20 == 0 ? "t.where(id == 1).select(id)\n" : "t.select(nope)\n");
      body += Change(uri, step, Json::array({{{"text", text}}}));
      texts.push_back(text);
      body += FreshCopy(step);
      continue;
    }
    std::size_t start = text.empty() ? 0 : random() % (text.size() + 1);
    std::size_t end = std::min(text.size(), start + random() % 4);
    const std::string inserted = random() % 3 == 0 ? std::string() : insertions[random() % insertions.size()];
    const auto [sl, sc] = position(start);
    const auto [el, ec] = position(end);
    body += Change(uri, step, Json::array({{{"range", Range(sl, sc, el, ec)}, {"text", inserted}}}));
    text = text.substr(0, start) + inserted + text.substr(end);
    texts.push_back(text);
    body += FreshCopy(step);
  }
  const std::vector<Json> messages = Session(body);
  ASSERT_EQ(messages.size(), static_cast<std::size_t>(1 + 4 * steps));
  // The command line compiles every text from scratch: its diagnostics open
  // each published list (which adds syntax diagnostics only after errors).
  const auto cliDiagnostics = [&](const std::string& text) {
    const fs::path file = workspace_.Write("step.velkor", text);
    ProcessOptions options;
    options.Environment["VELKOR_CLI_WORKSPACE_ROOT"] = workspace_.Path().string();
    options.WorkingDirectory = workspace_.Path();
    const ProcessResult result = RunProcess(Program("velkor"), {"check", "-i", file.string()}, options);
    Json published = Json::array();
    for (const Json& d : Json::parse(result.Stdout)["diagnostics"]) {
      Json item = Json::object();
      item["range"] = {{"start", d["range"]["start"]}, {"end", d["range"]["end"]}};
      const std::string severity = d["severity"].get<std::string>();
      item["severity"] = severity == "error" ? 1 : severity == "warning" ? 2 : 3;
      item["code"] = d["code"];
      item["source"] = "velkor-clickhouse-native-prototype";
      item["message"] = d["message"];
      published.push_back(std::move(item));
    }
    return published;
  };
  int withDiagnostics = 0;
  for (int step = 1; step <= steps; ++step) {
    const std::size_t at = static_cast<std::size_t>(1 + 4 * (step - 1));
    const Json& edited = messages[at]["params"];
    const Json& fresh = messages[at + 1]["params"];
    EXPECT_EQ(messages[at + 2]["result"].dump(), messages[at + 3]["result"].dump()) << "step " << step;
    ASSERT_EQ(edited["uri"], uri);
    ASSERT_EQ(edited["version"], step);
    EXPECT_EQ(edited["diagnostics"].dump(), fresh["diagnostics"].dump())
        << "step " << step << " text " << Json(texts[static_cast<std::size_t>(step - 1)]).dump();
    if (!edited["diagnostics"].empty()) ++withDiagnostics;
    const Json fromScratch = cliDiagnostics(texts[static_cast<std::size_t>(step - 1)]);
    ASSERT_LE(fromScratch.size(), edited["diagnostics"].size()) << "step " << step;
    for (std::size_t i = 0; i < fromScratch.size(); ++i)
      EXPECT_EQ(edited["diagnostics"][i].dump(), fromScratch[i].dump()) << "step " << step;
  }
  // The sequence must exercise both clean and broken texts.
  EXPECT_GT(withDiagnostics, 0);
  EXPECT_LT(withDiagnostics, steps);
}

TEST_F(LspTextDocumentTest, SemanticTokens) {
  const std::vector<Json> messages =
      Session(Open("file:///w/t.velkor", kTable + "t.select(id)\n") + Tokens(1, "file:///w/t.velkor") +
              Open("file:///w/e.velkor", "") + Tokens(2, "file:///w/e.velkor") +
              Open("file:///w/s.velkor", kTable + "t.select('\xF0\x9F\x98\x80' -> s).select(s)\n") +
              Tokens(3, "file:///w/s.velkor"));
  ASSERT_EQ(messages.size(), 6U);
  // table (keyword), t (class), id (property), UInt64 (keyword); then on
  // line 1 the source t (class), select (keyword) and the column id.
  EXPECT_EQ(messages[1]["result"].dump(),
            R"({"data":[0,0,5,0,0,0,6,1,3,0,0,3,2,8,0,0,4,6,0,0,1,0,1,3,0,0,2,6,0,0,0,7,2,8,0]})");
  EXPECT_EQ(messages[3]["result"].dump(), R"({"data":[]})");
  // After the astral character the characters count two units for it: the
  // alias s at 17 (variable), the second select at 20, the column s at 27.
  EXPECT_EQ(messages[5]["result"].dump(),
            R"({"data":[0,0,5,0,0,0,6,1,3,0,0,3,2,8,0,0,4,6,0,0,1,0,1,3,0,0,2,6,0,0,0,15,1,6,0,0,3,6,0,0,0,7,1,8,0]})");
}

// In a clean document a layout edit keeps the previous compile; an edit of
// meaning inside a qualify step, a lambda, an array or a tuple must compile
// again and publish the error it makes.
TEST_F(LspTextDocumentTest, EditsInsideLessCommonNodesAreCompiledAgain) {
  struct Case {
    std::string query;
    std::string target;  // the first "id" at or after this text becomes "nope"
  };
  const std::vector<Case> cases = {
      {"t.qualify(id > 1).select(id)", "qualify("},
      {"t.select(arrayMap(x -> x + id, [1]) -> m)", "x + "},
      {"t.select([1, id] -> m)", "[1, "},
      {"t.select((1, id) -> m)", "(1, "},
  };
  std::string body;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string uri = "file:///w/n" + std::to_string(i) + ".velkor";
    const Case& c = cases[i];
    const int at = static_cast<int>(c.query.find("id", c.query.find(c.target)));
    body += Open(uri, kTable + c.query + "\n", 1) +
            Change(uri, 2, Json::array({{{"range", Range(2, 0, 2, 0)}, {"text", "\n\n"}}})) +
            Change(uri, 3, Json::array({{{"range", Range(1, at, 1, at + 2)}, {"text", "nope"}}}));
  }
  const std::vector<Json> messages = Session(body);
  ASSERT_EQ(messages.size(), 3 * cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].query);
    EXPECT_EQ(messages[3 * i]["params"]["diagnostics"].dump(), "[]");
    EXPECT_EQ(messages[3 * i + 1]["params"]["diagnostics"].dump(), "[]");
    const Json& after = messages[3 * i + 2]["params"];
    EXPECT_EQ(after["version"], 3);
    ASSERT_EQ(after["diagnostics"].size(), 1U) << after.dump();
    EXPECT_EQ(after["diagnostics"][0]["code"], "VELKOR_CLICKHOUSE_UNKNOWN_COLUMN");
  }
}

// Without a grammar the server still serves: each version is published
// with one warning at 0:0 in place of the compile.
TEST_F(LspTextDocumentTest, AGrammarThatCannotBeLoadedIsAWarning) {
  const std::string uri = "file:///w/g.velkor";
  const std::vector<Json> messages =
      Session(Open(uri, kTable) + Change(uri, 2, Json::array({{{"range", Range(0, 0, 0, 0)}, {"text", "x"}}})) +
                  Tokens(1, uri),
              {{"VELKOR_TREE_SITTER_PARSER_LIBRARY", (workspace_.Path() / "missing.so").string()}});
  ASSERT_EQ(Methods(messages), "textDocument/publishDiagnostics\ntextDocument/publishDiagnostics\nresponse\n");
  for (std::size_t i = 0; i < 2; ++i) {
    const Json& diagnostics = messages[i]["params"]["diagnostics"];
    ASSERT_EQ(diagnostics.size(), 1U) << diagnostics.dump();
    EXPECT_EQ(diagnostics[0]["severity"], 2);
    EXPECT_EQ(diagnostics[0]["code"], "VELKOR_PARSE_ERROR");
    EXPECT_EQ(diagnostics[0]["message"].get<std::string>().rfind("Tree-sitter syntax index unavailable: ", 0), 0U);
    EXPECT_EQ(diagnostics[0]["range"].dump(), R"({"start":{"line":0,"character":0},"end":{"line":0,"character":0}})");
  }
  EXPECT_EQ(messages[2]["result"].dump(), R"({"data":[]})");
}

// Deeply nested input reaches neither the stack of the token walk nor that
// of the declarations: the server answers and goes on.
TEST_F(LspTextDocumentTest, DeepNestingIsServed) {
  const std::string deep = kTable + "t.where(" + std::string(20000, '(') + "1" + std::string(20000, ')') + ")\n";
  const std::vector<Json> messages = Session(Open("file:///w/deep.velkor", deep) + Tokens(1, "file:///w/deep.velkor"));
  ASSERT_EQ(Methods(messages), "textDocument/publishDiagnostics\nresponse\n");
  EXPECT_EQ(messages[1]["result"]["data"][0], 0);
}

}  // namespace
}  // namespace velkor::testing::lsp_text_document_tests
