// Hover and signature help through the real language server over a pipe:
// exact answers for the relation table, built-in documentation, declaration
// details and column types, and the signature and active argument of calls
// and declarations being written.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/ProcessRunner.h"
#include "tests/support/TestEnvironment.h"
#include "tests/e2e/LspTestSupport.h"

namespace velkor::testing::lsp_hover_tests {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

std::string At(int id, const std::string& method, const std::string& uri, int line, int character) {
  return Request(id, method, {{"textDocument", {{"uri", uri}}}, {"position", {{"line", line}, {"character", character}}}});
}

// The results of the body's requests by id.
std::map<int, Json> Results(const std::string& body) {
  TempDirectory workspace;
  ProcessOptions options;
  options.Stdin = Request(0, "initialize", Json::object()) + body + Request(999, "shutdown", nullptr) +
                  Frame(Json{{"jsonrpc", "2.0"}, {"method", "exit"}});
  options.WorkingDirectory = workspace.Path();
  options.Environment.emplace("VELKOR_LSP_WORKSPACE_ROOT", kUnsetVariable);
  options.Timeout = 120s;
  const ProcessResult result = RunProcess(Program("Velkor.ClickHouseNative.Lsp"), {}, options);
  EXPECT_EQ(result.ExitCode, 0) << result.Stderr;
  std::map<int, Json> results;
  for (Json& message : Messages(result.Stdout)) {
    if (!message.contains("id") || !message["id"].is_number_integer()) continue;
    const int id = message["id"].get<int>();
    EXPECT_TRUE(message.contains("result")) << message.dump();
    results[id] = message.contains("result") ? message["result"] : Json();
  }
  return results;
}

Json LineRange(int line, int startCharacter, int endCharacter) {
  return {{"start", {{"line", line}, {"character", startCharacter}}},
          {"end", {{"line", line}, {"character", endCharacter}}}};
}

// The markdown value of a hover answer, or "null".
std::string Markdown(const Json& hover) {
  return hover.is_null() ? "null" : hover["contents"]["value"].get<std::string>();
}

const std::string kShapes =
    "table a [id: UInt64, k: Int8]\n"               // 0
    "table b [id: UInt64, k: String]\n"             // 1
    "view va = a.select(id -> ident, k -> kk)\n"    // 2
    "view vb = b.select(id -> ident, k -> kk)\n"    // 3
    "vb.select(ident, kk).where(ident > 1)\n"       // 4
    "view none = a.select()\n"                      // 5
    "type U = [x: UInt64] ++ [n: String]\n";        // 6

TEST(LspHoverTest, HoverCascadeAnswers) {
  const std::string uri = "file:///w/a.velkor";
  struct Case {
    const char* what;
    int line;
    int character;
    std::string markdown;
  };
  const std::vector<Case> cases = {
      {"a relation with an inferred shape", 2, 6,
       "**view** \xC2\xB7 2 columns\n\n| Column | Type |\n| --- | --- |\n| `ident` | `UInt64` |\n| `kk` | `Int8` |"},
      {"a table's declared columns", 0, 6,
       "**table** \xC2\xB7 2 columns\n\n| Column | Type |\n| --- | --- |\n| `id` | `UInt64` |\n| `k` | `Int8` |"},
      {"an operation method", 4, 22, "where(condition) -> relation"},
      {"a view whose shape has no columns: its kind alone", 5, 6, "view"},
      {"a type: its definition", 6, 5, "**type**\n\n`=> [x: UInt64] ++ [n: String]`"},
      {"a column two shapes give the same type", 4, 12, "Type: `UInt64`"},
      {"a column two shapes give different types", 4, 18, "null"},
      {"a column of the enclosing view's shape", 3, 26, "alias"},
      {"a keyword", 0, 2, "null"},
      {"past the end of the text", 40, 0, "null"},
  };
  std::string body = Open(uri, kShapes);
  for (std::size_t i = 0; i < cases.size(); ++i)
    body += At(static_cast<int>(i + 1), "textDocument/hover", uri, cases[i].line, cases[i].character);
  body += At(100, "textDocument/hover", "file:///w/not-open.velkor", 0, 0);
  const std::map<int, Json> results = Results(body);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(Markdown(results.at(static_cast<int>(i + 1))), cases[i].markdown);
  }
  EXPECT_EQ(results.at(100).dump(), "null");
  // The whole answer: markup content, then the identifier's range.
  EXPECT_EQ(results.at(3).dump(),
            (Json{{"contents", {{"kind", "markdown"}, {"value", "where(condition) -> relation"}}}, {"range", LineRange(4, 21, 26)}})
                .dump());
}

TEST(LspHoverTest, ExtensionMembersShowTheirDerivedSemantics) {
  const std::string uri = "file:///w/e.velkor";
  const std::map<int, Json> results =
      Results(Open(uri, "extension [id: UInt64] {\n  method ids = self.select(id)\n  column twice = id * 2\n}\n") +
              At(1, "textDocument/hover", uri, 1, 10) + At(2, "textDocument/hover", uri, 2, 10));
  EXPECT_EQ(Markdown(results.at(1)), "**extension method**\n\n`T0=[id: UInt64].()() => T0`");
  EXPECT_EQ(Markdown(results.at(2)), "**extension column**\n\n`[id: UInt64] ++ [twice: UInt64]`");
}

Json Signature(const std::string& label, const std::string& documentation, int active,
               const std::vector<std::string>& parameters) {
  Json labels = Json::array();
  for (const std::string& parameter : parameters)
    labels.push_back({{"label", parameter}, {"documentation", {{"kind", "markdown"}, {"value", "`" + parameter + "`"}}}});
  return {{"signatures",
           Json::array({{{"label", label},
                         {"documentation", {{"kind", "markdown"}, {"value", "`" + documentation + "`"}}},
                         {"parameters", labels}}})},
          {"activeSignature", 0},
          {"activeParameter", active}};
}

TEST(LspSignatureHelpTest, SignatureAndActiveArgument) {
  const std::string where = "where(condition) -> relation";
  const std::string select = "select(expr -> alias, ...) -> relation";
  const std::string tableParams = "name: [column: ScalarType, ...]";
  const std::string scalarParams = "name: ScalarType";
  const Json empty = Json::parse(R"({"signatures":[],"activeSignature":0,"activeParameter":0})");
  const std::string extension = "extension [id: UInt64] {\n  method pick ";
  struct Case {
    const char* what;
    std::string text;  // the cursor stands at its end
    Json expected;
  };
  const std::vector<Case> cases = {
      {"right after the parenthesis", "a.where(", Signature(where, where, 0, {"condition"})},
      {"after a top-level comma", "a.select(id, ", Signature(select, select, 1, {"expr -> alias", "..."})},
      {"commas nested in calls, brackets and braces do not count",
       "a.select(f(x, y), [1, 2], {p, q}, ", Signature(select, select, 3, {"expr -> alias", "..."})},
      {"a comma in a string literal counts", "a.where(k == 'x,y', ", Signature(where, where, 2, {"condition"})},
      {"a closed inner call", "a.select(lower(x)", Signature(select, select, 0, {"expr -> alias", "..."})},
      {"a call without parameters", "a.distinct(", Signature("distinct() -> relation", "distinct() -> relation", 0, {})},
      {"white space before the parenthesis, any case", "a.WHERE  (", Signature(where, where, 0, {"condition"})},
      {"an extension method's first group", extension + "(", Signature("table params", tableParams, 0, {tableParams})},
      {"its second group", extension + "(o: [x: Int8, y: Int8]) (n: Int32, ",
       Signature("scalar params", scalarParams, 1, {scalarParams})},
      {"a third group", extension + "(o: [x: Int8]) (n: Int32) (", empty},
      {"the method's body", extension + "(o: [x: Int8]) (n: Int32) = self.where(", Signature(where, where, 0, {"condition"})},
      {"a method after its extension was closed", "extension [id: UInt64] { }\nmethod m (", empty},
      {"a function's parameters", "function f(", Signature("scalar params", scalarParams, 0, {scalarParams})},
      {"a table function's parameters", "table function f(a: Int32, ",
       Signature("scalar params", scalarParams, 1, {scalarParams})},
      {"a procedure's parameters", "procedure p(", Signature("scalar params", scalarParams, 0, {scalarParams})},
      {"a call in a function's body", "function f(a: Int32) = a.where(", Signature(where, where, 0, {"condition"})},
      {"a call in a procedure's body", "procedure p(a: Int32) { a.where(", Signature(where, where, 0, {"condition"})},
      {"a keyword only inside a longer word", "functional(", empty},
      {"an unknown name", "a.nothing_known(", empty},
      {"a qualified name is not a call name", "a.(", empty},
      {"no open parenthesis", "a.where(x)", empty},
  };
  std::string body;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string uri = "file:///w/s" + std::to_string(i) + ".velkor";
    const std::string& text = cases[i].text;
    const std::size_t lineStart = text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1;
    const int line = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    body += Open(uri, text) +
            At(static_cast<int>(i + 1), "textDocument/signatureHelp", uri, line, static_cast<int>(text.size() - lineStart));
  }
  const std::map<int, Json> results = Results(body);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(results.at(static_cast<int>(i + 1)).dump(), cases[i].expected.dump());
  }
}

TEST(LspSignatureHelpTest, DeclaredExtensionMethodsAndFunctionTableEntries) {
  const std::string uri = "file:///w/m.velkor";
  const std::string text =
      "table a [id: UInt64]\n"
      "extension [id: UInt64] {\n"
      "  method pick (o: [x: Int8], p: a) (n: Int32, s: String) = self\n"
      "  method bare = self\n"
      "}\n"
      "a.pick(a, a).bare().select(lower(id))\n";
  const std::map<int, Json> results = Results(Open(uri, text) + At(1, "textDocument/signatureHelp", uri, 5, 7) +
                                              At(2, "textDocument/signatureHelp", uri, 5, 10) +
                                              At(3, "textDocument/signatureHelp", uri, 5, 18) +
                                              At(4, "textDocument/signatureHelp", uri, 5, 33));
  const std::string pick = "pick(o: [x: Int8], p: a)(n: Int32, s: String) -> relation";
  EXPECT_EQ(results.at(1).dump(), Signature(pick, pick, 0, {"o: [x: Int8]", "p: a"}).dump());
  EXPECT_EQ(results.at(2)["activeParameter"], 1);
  EXPECT_EQ(results.at(3).dump(), Signature("bare() -> relation", "bare() -> relation", 0, {}).dump());
  // A ClickHouse function: its signature from the function table.
  const Json lower = results.at(4);
  ASSERT_EQ(lower["signatures"].size(), 1u) << lower.dump();
  EXPECT_EQ(lower["signatures"][0]["label"].get<std::string>().rfind("lower(", 0), 0u) << lower.dump();
}

}  // namespace
}  // namespace velkor::testing::lsp_hover_tests
