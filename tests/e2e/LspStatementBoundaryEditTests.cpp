// Edits at the seams between statements through the real language server:
// joining two statements by deleting the line break between them, splitting
// one by inserting a break, whole statements inserted and removed, and edits
// at the very start and the very end of the text. After every edit the
// published diagnostics and the semantic tokens of the edited document must
// equal those of the same text opened fresh, whatever the server keeps from
// the previous version. Edits of clean texts, where the server takes over
// the statements an edit left alone, are checked the same way, with line
// breaks of both kinds and characters outside the basic plane.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/ProcessRunner.h"
#include "tests/support/TestEnvironment.h"
#include "tests/e2e/LspTestSupport.h"

namespace velkor::testing::lsp_statement_boundary_edit_tests {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

TEST(LspStatementBoundaryEditTest, EditedDocumentsEqualAFreshOpen) {
  const std::uint32_t seed = TestSeed(20261218);
  SCOPED_TRACE(SeedTrace(seed));
  std::mt19937 random(seed);
  std::string text =
      "table t [id: UInt64, name: String]\n"
      "t.where(id == 1).select(id)\n"
      "t\n  .where(name == 'a')\n  .select(id -> key)\n"
      "table u [a: String]\n"
      "u.select(a)\n";
  const std::vector<std::string> insertions = {"\n", "\n\n", " ", "x", "t.select(id)\n", "table v [b: Int32]\n",
                                               ".where(id == 2)", "u.select(a)", "nope"};
  const std::string uri = "file:///w/seams.velkor";
  std::string body = Open(uri, text, 0);
  std::vector<std::string> texts;
  const int steps = 60;
  for (int step = 1; step <= steps; ++step) {
    // The places where statements meet: each line break, the start of each
    // line, and the two ends of the text.
    std::vector<std::size_t> seams = {0, text.size()};
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') {
        seams.push_back(i);
        seams.push_back(i + 1);
      }
    }
    std::size_t start = seams[random() % seams.size()];
    std::size_t end = start;
    std::string inserted;
    switch (random() % 4) {
      case 0:  // join: the line break at or after the seam goes
        start = std::min(text.find('\n', start), text.size());
        end = std::min(text.size(), start + 1);
        break;
      case 1:  // split a line somewhere inside it
        if (!text.empty()) start = end = random() % (text.size() + 1);
        inserted = "\n";
        break;
      case 2:  // remove the whole line that begins at the seam
        end = std::min(text.size(), text.find('\n', start) == std::string::npos ? text.size()
                                                                                 : text.find('\n', start) + 1);
        break;
      default:
        inserted = insertions[random() % insertions.size()];
        break;
    }
    if (step % 15 == 0) {
      // The very start and the very end, both in one notification.
      body += Notify("textDocument/didChange",
                     {{"textDocument", {{"uri", uri}, {"version", step}}},
                      {"contentChanges",
                       Json::array({{{"range", {{"start", Position(text, 0)}, {"end", Position(text, 0)}}},
                                     {"text", "table w [c: UInt8]\n"}}})}});
      text = "table w [c: UInt8]\n" + text;
      body += Notify("textDocument/didChange",
                     {{"textDocument", {{"uri", uri}, {"version", step}}},
                      {"contentChanges",
                       Json::array({{{"range",
                                      {{"start", Position(text, text.size())}, {"end", Position(text, text.size())}}},
                                     {"text", "w.select(c)"}}})}});
      text += "w.select(c)";
    } else {
      body += Notify("textDocument/didChange",
                     {{"textDocument", {{"uri", uri}, {"version", step}}},
                      {"contentChanges",
                       Json::array({{{"range", {{"start", Position(text, start)}, {"end", Position(text, end)}}},
                                     {"text", inserted}}})}});
      text = text.substr(0, start) + inserted + text.substr(end);
    }
    texts.push_back(text);
    const std::string fresh = "file:///w/fresh" + std::to_string(step) + ".velkor";
    body += Open(fresh, text, step) + Tokens(2 * step, uri) + Tokens(2 * step + 1, fresh);
  }

  ProcessOptions options;
  options.Stdin = Request(0, "initialize", Json::object()) + body + Request(999, "shutdown", nullptr) +
                  Notify("exit", nullptr);
  TempDirectory workspace;
  options.WorkingDirectory = workspace.Path();
  options.Environment.emplace("VELKOR_LSP_WORKSPACE_ROOT", kUnsetVariable);
  options.Timeout = 120s;
  const ProcessResult result = RunProcess(Program("Velkor.ClickHouseNative.Lsp"), {}, options);
  ASSERT_EQ(result.ExitCode, 0) << result.Stderr;
  std::vector<Json> messages;
  for (Json& message : Messages(result.Stdout)) {
    if (message.contains("id") && (message["id"] == 0 || message["id"] == 999)) continue;
    messages.push_back(std::move(message));
  }
  int withDiagnostics = 0;
  std::size_t at = 1;
  for (int step = 1; step <= steps; ++step) {
    SCOPED_TRACE("step " + std::to_string(step) + " text " + Json(texts[static_cast<std::size_t>(step - 1)]).dump());
    // Of the two changes at both ends only the second one's list is compared.
    if (step % 15 == 0) ++at;
    ASSERT_LT(at + 3, messages.size());
    const Json& edited = messages[at]["params"];
    const Json& fresh = messages[at + 1]["params"];
    ASSERT_EQ(edited["uri"], uri);
    ASSERT_EQ(edited["version"], step);
    EXPECT_EQ(edited["diagnostics"].dump(), fresh["diagnostics"].dump());
    EXPECT_EQ(messages[at + 2]["result"].dump(), messages[at + 3]["result"].dump());
    if (!edited["diagnostics"].empty()) ++withDiagnostics;
    at += 4;
  }
  EXPECT_EQ(at, messages.size());
  // The sequence must see both clean and broken texts.
  EXPECT_GT(withDiagnostics, 0);
  EXPECT_LT(withDiagnostics, steps);
}

// UTF-16 position of a byte offset; lines end at LF (a CR before it counts
// as a character of its line, as the protocol has it).
Json Utf16Position(const std::string& text, std::size_t offset) {
  int line = 0;
  int character = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    if (text[i] == '\n') {
      ++line;
      character = 0;
    } else if ((byte & 0xC0) != 0x80) {
      character += byte >= 0xF0 ? 2 : 1;
    }
  }
  return {{"line", line}, {"character", character}};
}

std::vector<std::size_t> Find(const std::string& text, const std::string& needle, std::size_t shift) {
  std::vector<std::size_t> found;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
    found.push_back(at + shift);
  return found;
}

TEST(LspStatementBoundaryEditTest, CleanTextEditsEqualAFreshOpen) {
  for (const std::string& newline : {std::string("\n"), std::string("\r\n")}) {
    SCOPED_TRACE(newline == "\n" ? "LF" : "CRLF");
    const std::uint32_t seed = TestSeed(20261220);
    SCOPED_TRACE(SeedTrace(seed));
    std::mt19937 random(seed);
    std::string text;
    for (int block = 1; block <= 4; ++block) {
      const std::string n = std::to_string(block);
      text += "table t" + n + " [id: UInt64, name: String, amount: Float64]" + newline + "t" + n + newline +
              "  .where(id > " + n + ")" + newline + "  .select(id, name, amount * 2 -> doubled" + n + ")" +
              newline + "  .limit(10)" + newline + "t" + n + ".where(name == '\xF0\x9F\x98\x80').select(id -> key" +
              n + ")" + newline + newline + "t" + n + ".select(amount -> total" + n + ")" + newline + newline;
    }
    const std::string uri = "file:///w/clean.velkor";
    std::string body = Open(uri, text, 0);
    std::vector<std::string> texts;
    const int steps = 50;
    for (int step = 1; step <= steps; ++step) {
      std::size_t start = 0;
      std::size_t end = 0;
      std::string inserted;
      const auto pick = [&](const std::vector<std::size_t>& places) {
        return places.empty() ? text.size() : places[random() % places.size()];
      };
      switch (random() % 6) {
        case 0:  // a blank in the indentation of a pipeline step
          start = end = pick(Find(text, "  .", 0));
          inserted = " ";
          break;
        case 1:  // a letter typed into an alias
          start = end = pick(Find(text, "-> ", 3));
          inserted = "x";
          break;
        case 2:  // a line break between two statements
          start = end = pick(Find(text, newline + "t", newline.size()));
          inserted = newline;
          break;
        case 3: {  // two statements joined: a blank line goes
          start = pick(Find(text, newline + newline, newline.size()));
          end = std::min(text.size(), start + newline.size());
          break;
        }
        case 4:  // a pipeline split before a step
          start = end = pick(Find(text, "  .limit", 0));
          inserted = newline;
          break;
        default:  // a character outside the basic plane in a string
          start = end = pick(Find(text, "'\xF0\x9F\x98\x80", 1));
          inserted = "\xF0\x9F\x98\x81";
          break;
      }
      body += Notify("textDocument/didChange",
                     {{"textDocument", {{"uri", uri}, {"version", step}}},
                      {"contentChanges", Json::array({{{"range",
                                                        {{"start", Utf16Position(text, start)},
                                                         {"end", Utf16Position(text, end)}}},
                                                       {"text", inserted}}})}});
      text = text.substr(0, start) + inserted + text.substr(end);
      texts.push_back(text);
      const std::string fresh = "file:///w/fresh" + std::to_string(step) + ".velkor";
      // Symbols carry the syntax model's own positions (lines and columns).
      body += Open(fresh, text, step) + Tokens(2 * step, uri) + Tokens(2 * step + 1, fresh) +
              Request(1000 + 2 * step, "textDocument/documentSymbol", {{"textDocument", {{"uri", uri}}}}) +
              Request(1001 + 2 * step, "textDocument/documentSymbol", {{"textDocument", {{"uri", fresh}}}});
    }

    ProcessOptions options;
    options.Stdin = Request(0, "initialize", Json::object()) + body + Request(999, "shutdown", nullptr) +
                    Notify("exit", nullptr);
    TempDirectory workspace;
    options.WorkingDirectory = workspace.Path();
    options.Environment.emplace("VELKOR_LSP_WORKSPACE_ROOT", kUnsetVariable);
    options.Timeout = 120s;
    const ProcessResult result = RunProcess(Program("Velkor.ClickHouseNative.Lsp"), {}, options);
    ASSERT_EQ(result.ExitCode, 0) << result.Stderr;
    std::vector<Json> messages;
    for (Json& message : Messages(result.Stdout)) {
      if (message.contains("id") && (message["id"] == 0 || message["id"] == 999)) continue;
      messages.push_back(std::move(message));
    }
    ASSERT_EQ(messages.size(), 1u + 6u * steps);
    EXPECT_EQ(messages[0]["params"]["diagnostics"].dump(), "[]");
    int clean = 0;
    for (int step = 1; step <= steps; ++step) {
      SCOPED_TRACE("step " + std::to_string(step) + " text " + Json(texts[static_cast<std::size_t>(step - 1)]).dump());
      const std::size_t at = 1 + 6 * static_cast<std::size_t>(step - 1);
      const Json& edited = messages[at]["params"];
      const Json& fresh = messages[at + 1]["params"];
      ASSERT_EQ(edited["uri"], uri);
      ASSERT_EQ(edited["version"], step);
      EXPECT_EQ(edited["diagnostics"].dump(), fresh["diagnostics"].dump());
      EXPECT_EQ(messages[at + 2]["result"].dump(), messages[at + 3]["result"].dump());
      ASSERT_FALSE(messages[at + 4]["result"].empty());
      EXPECT_EQ(messages[at + 4]["result"].dump(), messages[at + 5]["result"].dump());
      if (edited["diagnostics"].empty()) ++clean;
    }
    // Most edits keep the text clean: those are the ones whose untouched
    // statements are taken over.
    EXPECT_GT(clean, steps / 2);
  }
}

}  // namespace
}  // namespace velkor::testing::lsp_statement_boundary_edit_tests
