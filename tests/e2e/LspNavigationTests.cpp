// Navigation and relation types through the real language server over a
// pipe: definition (also across the modules of a project on disk),
// references, highlights, "velkor/relationTypes" and inlay hints, with the
// exact answers an editor receives, and requests whose params have the
// wrong shape, which are answered without ending the server.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/ProcessRunner.h"
#include "tests/support/TestEnvironment.h"
#include "tests/e2e/LspTestSupport.h"

namespace velkor::testing::lsp_navigation_tests {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// Params of a request at a position of a document.
Json At(const std::string& uri, int line, int character) {
  return {{"textDocument", {{"uri", uri}}}, {"position", {{"line", line}, {"character", character}}}};
}

Json Location(const std::string& uri, const Json& range) { return {{"uri", uri}, {"range", range}}; }

class LspNavigationTest : public ::testing::Test {
 protected:
  // Runs one session in the workspace folder; returns the answers to the
  // requests by id (notifications and the initialize/shutdown answers left
  // out). The server must end cleanly whatever the requests held.
  std::map<int, Json> Session(const std::string& body) const {
    ProcessOptions options;
    options.Stdin = Request(0, "initialize", Json::object()) + body + Request(999, "shutdown", nullptr) +
                    Frame(Json{{"jsonrpc", "2.0"}, {"method", "exit"}});
    options.WorkingDirectory = workspace_.Path();
    options.Environment.emplace("VELKOR_LSP_WORKSPACE_ROOT", kUnsetVariable);
    options.Timeout = 120s;
    const ProcessResult result = RunProcess(Program("Velkor.ClickHouseNative.Lsp"), {}, options);
    EXPECT_EQ(result.ExitCode, 0) << result.Stderr;
    std::map<int, Json> answers;
    for (Json& message : Messages(result.Stdout)) {
      if (!message.contains("id") || !message["id"].is_number_integer()) continue;
      const int id = message["id"].get<int>();
      if (id != 0) answers[id] = std::move(message);
    }
    EXPECT_TRUE(answers.count(999)) << "the session did not reach its shutdown: " << result.Stdout;
    return answers;
  }

  std::string Uri(const std::string& relative) const { return "file://" + (workspace_.Path() / relative).string(); }

  TempDirectory workspace_;
};

const std::string kLocal =
    "table t [id: UInt64, name: String]\n"
    "view v = t.select(id, name)\n"
    "v.where(id == 1)\n"
    "\n";

TEST_F(LspNavigationTest, DefinitionReferencesAndHighlightsInOneDocument) {
  const std::string uri = "file:///w/a.velkor";
  const std::string other = "file:///w/not-open.velkor";
  std::map<int, Json> answers = Session(
      Open(uri, kLocal) + Request(1, "textDocument/definition", At(uri, 2, 0)) +
      Request(2, "textDocument/references", At(uri, 2, 0)) +
      Request(3, "textDocument/documentHighlight", At(uri, 2, 0)) +
      // The table used inside the view, with the cursor at the end of its name.
      Request(4, "textDocument/definition", At(uri, 1, 10)) +
      // An empty line holds no identifier.
      Request(5, "textDocument/definition", At(uri, 3, 0)) + Request(6, "textDocument/references", At(uri, 3, 0)) +
      Request(7, "textDocument/documentHighlight", At(uri, 3, 0)) +
      // A document that is not open is the empty text.
      Request(8, "textDocument/definition", At(other, 0, 0)) + Request(9, "textDocument/references", At(other, 0, 0)) +
      Request(10, "textDocument/documentHighlight", At(other, 0, 0)));

  // The name of the view's declaration, not the whole statement.
  EXPECT_EQ(answers[1]["result"], Location(uri, Range(1, 5, 1, 6)));
  EXPECT_EQ(answers[2]["result"], Json::array({Location(uri, Range(1, 5, 1, 6)), Location(uri, Range(2, 0, 2, 1))}));
  EXPECT_EQ(answers[3]["result"],
            Json::parse(R"([{"range":{"start":{"line":1,"character":5},"end":{"line":1,"character":6}},"kind":1},)"
                        R"({"range":{"start":{"line":2,"character":0},"end":{"line":2,"character":1}},"kind":1}])"));
  EXPECT_EQ(answers[4]["result"], Location(uri, Range(0, 6, 0, 7)));
  for (const int id : {5, 8})
    EXPECT_EQ(answers[id].dump(), R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":null})");
  for (const int id : {6, 7, 9, 10}) EXPECT_EQ(answers[id]["result"], Json::array()) << id;
}

TEST_F(LspNavigationTest, ReferencesAndHighlightsStopAtTwoHundred) {
  std::string text = "table t [id: UInt64]\n";
  for (int i = 0; i < 250; ++i) text += "t.where(id == 1)\n";
  const std::string uri = "file:///w/many.velkor";
  std::map<int, Json> answers = Session(Open(uri, text) + Request(1, "textDocument/references", At(uri, 0, 6)) +
                                        Request(2, "textDocument/documentHighlight", At(uri, 0, 6)));
  const Json& references = answers[1]["result"];
  const Json& highlights = answers[2]["result"];
  ASSERT_EQ(references.size(), 200u);
  ASSERT_EQ(highlights.size(), 200u);
  // The declaration first, then the uses in source order up to the cap.
  EXPECT_EQ(references[0], Location(uri, Range(0, 6, 0, 7)));
  EXPECT_EQ(references[1], Location(uri, Range(1, 0, 1, 1)));
  EXPECT_EQ(references[199], Location(uri, Range(199, 0, 199, 1)));
  for (std::size_t i = 0; i < 200; ++i) {
    EXPECT_EQ(highlights[i]["range"], references[i]["range"]) << i;
    EXPECT_EQ(highlights[i]["kind"], 1) << i;
  }
}

class LspProjectDefinitionTest : public LspNavigationTest {
 protected:
  void SetUp() override {
    workspace_.Write("project.json", R"({"input-folder": "src"})");
    workspace_.Write("src/sales/orders.velkor",
                     "table orders [id: UInt64, amount: Int32]\n"
                     "view paid = orders.where(amount > 0)\n"
                     "view big = paid.where(amount > 100)\n");
    // Only a ".sql" file for this module; both for the next, where the
    // ".velkor" one wins.
    workspace_.Write("src/raw/countries.sql", "// countries\ntable countries [id: UInt64]\n");
    workspace_.Write("src/raw/both.sql", "table from_sql [id: UInt64]\n");
    workspace_.Write("src/raw/both.velkor", "\ntable from_velkor [id: UInt64]\n");
  }
};

struct DefinitionCase {
  int line;
  int character;
  nlohmann::ordered_json expected;
  const char* why;
};

TEST_F(LspProjectDefinitionTest, ImportedNamesLeadToTheirModuleFiles) {
  const std::string main =
      "import sales.orders { paid -> p }\n"          // 0
      "import sales.orders\n"                        // 1
      "view a = p.where(amount > 1)\n"               // 2
      "view b = big.select(id)\n"                    // 3
      "view d = nowhere.select(id)\n"                // 4
      "view e = \"sales.nothing.big\".select(id)\n"  // 5
      "table t [id: UInt64]\n"                       // 6
      "view f = t.select(id)\n";                     // 7
  workspace_.Write("src/main.velkor", main);
  const std::string uri = Uri("src/main.velkor");
  const std::string orders = Uri("src/sales/orders.velkor");
  const std::vector<DefinitionCase> cases = {
      {0, 31, Location(orders, Range(1, 5, 1, 9)), "the local name of a binding: the exported view"},
      {0, 24, Location(orders, Range(1, 5, 1, 9)), "the exported name of a binding"},
      {2, 9, Location(orders, Range(1, 5, 1, 9)), "a use of the import alias"},
      {1, 15, Location(orders, Range(0, 6, 0, 12)),
       "the module name of an import without bindings: its first declaration"},
      {3, 9, Location(orders, Range(2, 5, 2, 8)),
       "a name nothing here declares: looked for in the whole-module import"},
      {4, 9, nullptr, "declared nowhere, not even in the imported module"},
      {5, 12, Location(orders, Range(2, 5, 2, 8)),
       "an undeclared qualified name also goes to the whole-module import first"},
      {7, 9, Location(uri, Range(6, 6, 6, 7)), "a local name stays local"},
  };
  std::string body = Open(uri, main);
  for (std::size_t i = 0; i < cases.size(); ++i)
    body += Request(static_cast<int>(i) + 1, "textDocument/definition", At(uri, cases[i].line, cases[i].character));
  std::map<int, Json> answers = Session(body);
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(answers[static_cast<int>(i) + 1]["result"], cases[i].expected) << cases[i].why;
}

TEST_F(LspProjectDefinitionTest, ModuleQualifiedSourcesLeadToTheirModuleFiles) {
  const std::string text =
      "view c = \"sales.orders.big\".select(id)\n"                       // 0
      "view e = t.select(id).union(\"sales.orders.paid\".select(id))\n"  // 1
      "view f = \"sales.orders.missing\".select(id)\n"                   // 2
      "view g = \"raw.countries.countries\".select(id)\n"                // 3
      "view h = \"raw.both.from_velkor\".select(id)\n"                   // 4
      "view i = \"sales.nothing.big\".select(id)\n"                      // 5
      "table t [id: UInt64]\n"                                           // 6
      "\"sales.orders.paid\".where(amount > 1)\n"                        // 7
      "t.innerJoin(\"sales.orders.paid\" on id == 1)\n"                  // 8
      "with { a = \"sales.orders.big\".select(id) } a.where(id > 0)\n";  // 9
  workspace_.Write("src/reports/sources.velkor", text);
  const std::string uri = Uri("src/reports/sources.velkor");
  const std::string orders = Uri("src/sales/orders.velkor");
  const std::vector<DefinitionCase> cases = {
      {0, 12, Location(orders, Range(2, 5, 2, 8)), "a module-qualified source of a view"},
      {1, 32, Location(orders, Range(1, 5, 1, 9)), "inside a set operation"},
      {7, 3, Location(orders, Range(1, 5, 1, 9)), "the source of a query statement"},
      {8, 15, Location(orders, Range(1, 5, 1, 9)), "a module join"},
      {9, 14, Location(orders, Range(2, 5, 2, 8)), "a query binding"},
      {2, 12, nullptr, "an export the module does not have"},
      {3, 12, Location(Uri("src/raw/countries.sql"), Range(1, 6, 1, 15)), "a module with only a .sql file"},
      {4, 12, Location(Uri("src/raw/both.velkor"), Range(1, 6, 1, 17)), "the .velkor file before the .sql one"},
      {5, 12, nullptr, "a module without a file"},
  };
  std::string body = Open(uri, text);
  for (std::size_t i = 0; i < cases.size(); ++i)
    body += Request(static_cast<int>(i) + 1, "textDocument/definition", At(uri, cases[i].line, cases[i].character));
  std::map<int, Json> answers = Session(body);
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(answers[static_cast<int>(i) + 1]["result"], cases[i].expected) << cases[i].why;
}

TEST_F(LspProjectDefinitionTest, DocumentsOutsideTheInputFolderStayLocal) {
  // The same import outside "src", and a document that is only open in the
  // editor: neither has a module name, so both answer their own declarations.
  const std::string text = "import sales.orders { paid -> p }\nview p = big.select(id)\n";
  workspace_.Write("elsewhere/main.velkor", text);
  const std::string outside = Uri("elsewhere/main.velkor");
  const std::string unsaved = Uri("src/unsaved.velkor");
  std::map<int, Json> answers =
      Session(Open(outside, text) + Open(unsaved, text) + Request(1, "textDocument/definition", At(outside, 0, 31)) +
              Request(2, "textDocument/definition", At(unsaved, 0, 31)) +
              Request(3, "textDocument/definition", At(unsaved, 1, 10)));
  EXPECT_EQ(answers[1]["result"]["uri"], outside);
  EXPECT_EQ(answers[2]["result"]["uri"], unsaved);
  EXPECT_EQ(answers[3].dump(), R"({"jsonrpc":"2.0","id":3,"result":null})");
}

const std::string kRelationShapes =
    "type pair = [a: Int32, b: String]\n"
    "table t [id: UInt64, name: Nullable(String)]\n"
    "view v = t.select(id, upper(name) -> loud)\n"
    "t.where(id == 1)\n";

TEST_F(LspNavigationTest, RelationTypesOfTheCurrentFile) {
  const std::string uri = "file:///w/shapes.velkor";
  std::map<int, Json> answers =
      Session(Open(uri, kRelationShapes) + Request(1, "velkor/relationTypes", {{"textDocument", {{"uri", uri}}}}));
  const Json expected = Json::parse(R"J({"ok":true,"uri":"file:///w/shapes.velkor","groups":[
    {"name":"Current file","kind":"current","uri":"file:///w/shapes.velkor","symbols":[
      {"name":"pair","kind":"type","detail":"=> [a: Int32, b: String]",
       "range":{"start":{"line":0,"character":0},"end":{"line":0,"character":33}},
       "selectionRange":{"start":{"line":0,"character":0},"end":{"line":0,"character":33}},"columns":[]},
      {"name":"t","kind":"table","detail":"",
       "range":{"start":{"line":1,"character":0},"end":{"line":1,"character":44}},
       "selectionRange":{"start":{"line":1,"character":0},"end":{"line":1,"character":44}},"columns":[
        {"name":"id","typeInfo":{"displayName":"UInt64","sourceName":"UInt64","sqlTypeName":"UInt64",
          "family":"bigInteger","nullability":"unknown"},
         "lastChangeKind":"","lastChangeSummary":"lineage unavailable","sourceExpression":"","sourceRelation":"",
         "sourceColumn":"","source":""},
        {"name":"name","typeInfo":{"displayName":"Nullable(String)","sourceName":"Nullable(String)",
          "sqlTypeName":"Nullable(String)","family":"text","nullability":"nullable","wrappers":["Nullable"]},
         "lastChangeKind":"","lastChangeSummary":"lineage unavailable","sourceExpression":"","sourceRelation":"",
         "sourceColumn":"","source":""}]},
      {"name":"v","kind":"view","detail":"",
       "range":{"start":{"line":2,"character":0},"end":{"line":2,"character":42}},
       "selectionRange":{"start":{"line":2,"character":0},"end":{"line":2,"character":42}},"columns":[
        {"name":"id","typeInfo":{"displayName":"UInt64","sourceName":"UInt64","sqlTypeName":"UInt64",
          "family":"bigInteger","nullability":"unknown"},
         "lastChangeKind":"select","lastChangeSummary":"selected from t.id","sourceExpression":"id",
         "sourceRelation":"t","sourceColumn":"id","source":"t.id",
         "sourceRange":{"start":{"line":2,"character":18},"end":{"line":2,"character":20}},
         "range":{"start":{"line":2,"character":18},"end":{"line":2,"character":20}}},
        {"name":"loud","typeInfo":{"displayName":"String","sourceName":"String","sqlTypeName":"String",
          "family":"text","nullability":"unknown"},
         "lastChangeKind":"select","lastChangeSummary":"computed by select expression: upper(...)",
         "sourceExpression":"upper(...)","sourceRelation":"","sourceColumn":"","source":"upper(...)",
         "range":{"start":{"line":2,"character":22},"end":{"line":2,"character":41}}}]}]}]})J");
  // Compared as text: member order is part of the answer.
  EXPECT_EQ(answers[1]["result"].dump(), expected.dump());
}

TEST_F(LspNavigationTest, InlayHintsAfterNamesWithShapes) {
  const std::string uri = "file:///w/shapes.velkor";
  const auto hints = [&](int id, const Json& range) {
    Json params = {{"textDocument", {{"uri", uri}}}};
    if (!range.is_null()) params["range"] = range;
    return Request(id, "textDocument/inlayHint", params);
  };
  std::map<int, Json> answers =
      Session(Open(uri, kRelationShapes) + hints(1, nullptr) + hints(2, Range(2, 0, 2, 0)) + hints(3, Range(0, 0, 1, 0)) +
              hints(4, Range(3, 0, 40, 0)) + hints(5, {{"start", {{"line", 2}}}}));
  const Json table = Json::parse(
      "{\"position\":{\"line\":1,\"character\":7},\"label\":\": [id: UInt64, name: Nullable(String)]\",\"kind\":1,"
      "\"tooltip\":{\"kind\":\"markdown\",\"value\":\"**table** \xC2\xB7 2 columns\\n\\n| Column | Type |\\n"
      "| --- | --- |\\n| `id` | `UInt64` |\\n| `name` | `Nullable(String)` |\"},\"paddingLeft\":true}");
  const Json view = Json::parse(
      "{\"position\":{\"line\":2,\"character\":6},\"label\":\": [id: UInt64, loud: String]\",\"kind\":1,"
      "\"tooltip\":{\"kind\":\"markdown\",\"value\":\"**view** \xC2\xB7 2 columns\\n\\n| Column | Type |\\n"
      "| --- | --- |\\n| `id` | `UInt64` |\\n| `loud` | `String` |\"},\"paddingLeft\":true}");
  // No range: every declaration with columns (the type alias has none).
  EXPECT_EQ(answers[1]["result"].dump(), Json::array({table, view}).dump());
  // The end line is inclusive.
  EXPECT_EQ(answers[2]["result"], Json::array({view}));
  EXPECT_EQ(answers[3]["result"], Json::array({table}));
  EXPECT_EQ(answers[4]["result"], Json::array());
  // Without an end there is no upper limit.
  EXPECT_EQ(answers[5]["result"], Json::array({view}));
}

TEST_F(LspNavigationTest, WronglyTypedParamsAreAnsweredAndTheServerGoesOn) {
  const std::string uri = "file:///w/shapes.velkor";
  const Json document = {{"uri", uri}};
  const auto inlay = [&](int id, const Json& range) {
    return Request(id, "textDocument/inlayHint", {{"textDocument", document}, {"range", range}});
  };
  std::map<int, Json> answers = Session(
      Open(uri, kRelationShapes) +
      // A line that is not a number is refused as invalid params.
      inlay(1, {{"start", {{"line", "1"}}}}) + inlay(2, {{"start", {{"line", 0}}}, {"end", {{"line", nullptr}}}}) +
      inlay(3, {{"start", {{"line", Json::array({1})}}}}) + inlay(6, {{"start", {{"line", 1.5}}}}) +
      inlay(7, {{"start", {{"line", 0}}}, {"end", {{"line", -1e300}}}}) +
      // Containers of the wrong kind read as "no limit"; integers of any
      // size are lines.
      inlay(4, "whole document") + inlay(5, {{"start", 7}, {"end", "x"}}) +
      inlay(13, {{"start", {{"line", INT64_MIN}}}, {"end", {{"line", UINT64_MAX}}}}) +
      inlay(14, {{"start", {{"line", 2}}}, {"end", {{"line", INT64_MIN}}}}) +
      // The other methods take whatever they are given as "nothing there".
      Request(8, "textDocument/definition", {{"textDocument", 5}, {"position", "here"}}) +
      Request(9, "textDocument/references", {{"textDocument", {{"uri", 5}}}, {"position", {{"line", "0"}}}}) +
      Request(10, "textDocument/documentHighlight",
              {{"textDocument", document}, {"position", {{"line", -4}, {"character", 1e300}}}}) +
      Request(11, "velkor/relationTypes", {{"textDocument", "x"}}) +
      Request(12, "textDocument/definition", At(uri, 2, 5)));
  for (const int id : {1, 2, 3, 6, 7}) {
    EXPECT_EQ(answers[id]["error"]["code"], -32602) << answers[id].dump();
    EXPECT_FALSE(answers[id].contains("result"));
  }
  EXPECT_EQ(answers[4]["result"].size(), 2u);
  EXPECT_EQ(answers[5]["result"].size(), 2u);
  EXPECT_EQ(answers[13]["result"].size(), 2u);
  EXPECT_EQ(answers[14]["result"], Json::array());
  EXPECT_EQ(answers[8]["result"], nullptr);
  EXPECT_EQ(answers[9]["result"], Json::array());
  // Line -4 reads as 0 and a fractional character as 0: the keyword there.
  EXPECT_EQ(answers[10]["result"],
            Json::parse(R"([{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":4}},"kind":1}])"));
  EXPECT_EQ(answers[11]["result"].dump(),
            R"({"ok":true,"uri":"","groups":[{"name":"Current file","kind":"current","uri":"","symbols":[]}]})");
  // And the server still answers.
  EXPECT_EQ(answers[12]["result"], Location(uri, Range(2, 5, 2, 6)));
}

}  // namespace
}  // namespace velkor::testing::lsp_navigation_tests
