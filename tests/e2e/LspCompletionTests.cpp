// Completion through the real language server over a pipe: each document is
// opened with the cursor marked "|" and answered by "textDocument/completion"
// against a workspace catalog of three tables. Answers are compared exactly
// where they are short, and by their labels in order where they list the
// whole function table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/ProcessRunner.h"
#include "tests/support/TestEnvironment.h"
#include "tests/e2e/LspTestSupport.h"

namespace velkor::testing::lsp_completion_tests {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// ASCII texts only: the cursor's character is its byte column.
const char* const kCatalog = R"j({"shop": {"tables": {
  "users": [{"name": "id", "type": "UInt64"}, {"name": "name", "type": "String"}],
  "orders": [{"name": "id", "type": "UInt64"}, {"name": "user_id", "type": "UInt64"},
             {"name": "amount", "type": "Float64"}],
  "events": [{"name": "ts", "type": "DateTime"}]}}})j";

// Each test gathers its marked texts into one call of Complete, which starts a single server for
// all of them, and then compares the answers by index.
class LspCompletionTest : public ::testing::Test {
 protected:
  // The catalog has to be on disk before the server starts, since Complete runs the server with
  // this directory as its current one.
  LspCompletionTest() { workspace_.Write("schemas.json", kCatalog); }

  // One answer per marked text, each text opened as its own document; a
  // text of "-" asks for a document that was never opened.
  std::vector<Json> Complete(const std::vector<std::string>& marked) const {
    // Every message is put into one input string before the server starts, so the session is a
    // fixed script that never waits for an answer.
    std::string input = Frame({{"jsonrpc", "2.0"}, {"id", 0}, {"method", "initialize"}, {"params", Json::object()}});
    for (std::size_t i = 0; i < marked.size(); ++i) {
      // The index in the URI keeps the documents apart, so declarations in one text are not part
      // of another.
      const std::string uri = "file:///w/doc" + std::to_string(i) + ".velkor";
      Json position = {{"line", 0}, {"character", 0}};
      if (marked[i] != "-") {
        // The bar is cut out and its index becomes the cursor: "users.wh|" opens as "users.wh"
        // with the cursor at 8. A text needs exactly one bar. With none, npos + 1 wraps to 0 and
        // the text would be opened twice over; a second one would stay in the document.
        const std::size_t at = marked[i].find('|');
        const std::string text = marked[i].substr(0, at) + marked[i].substr(at + 1);
        position = Position(text, at);
        input += Frame({{"jsonrpc", "2.0"},
                        {"method", "textDocument/didOpen"},
                        {"params",
                         {{"textDocument", {{"uri", uri}, {"languageId", "velkor"}, {"version", 1}, {"text", text}}}}}});
      }
      // Request ids start at 100, which keeps them apart from the 0 of initialize and the 999 of
      // shutdown. One call therefore has room for 899 texts.
      input += Frame({{"jsonrpc", "2.0"},
                      {"id", 100 + i},
                      {"method", "textDocument/completion"},
                      {"params", {{"textDocument", {{"uri", uri}}}, {"position", position}}}});
    }
    // The protocol asks for shutdown before exit; in that order the server ends with code 0, which
    // is checked below.
    input += Frame({{"jsonrpc", "2.0"}, {"id", 999}, {"method", "shutdown"}, {"params", nullptr}}) +
             Frame({{"jsonrpc", "2.0"}, {"method", "exit"}, {"params", nullptr}});
    ProcessOptions options;
    options.Stdin = input;
    options.WorkingDirectory = workspace_.Path();
    options.Environment.emplace("VELKOR_LSP_WORKSPACE_ROOT", kUnsetVariable);
    options.Timeout = 120s;
    const ProcessResult result = RunProcess(Program("Velkor.ClickHouseNative.Lsp"), {}, options);
    EXPECT_EQ(result.ExitCode, 0) << result.Stderr;
    std::vector<Json> answers;
    // Notifications carry no id and are skipped, as are the replies to initialize and shutdown.
    // The remaining results are stored in the order they arrive, so the callers' indexes rely on
    // the server answering in request order.
    for (Json& message : Messages(result.Stdout))
      if (message.contains("id") && message["id"].is_number() && message["id"] >= 100 && message["id"] < 999)
        answers.push_back(std::move(message["result"]));
    // A lost or doubled answer would shift every later index, so the count is checked here.
    EXPECT_EQ(answers.size(), marked.size());
    return answers;
  }

  TempDirectory workspace_;
};

// Keeps the server's order and any repeated labels, as the tests check both.
std::vector<std::string> Labels(const Json& result) {
  std::vector<std::string> labels;
  for (const Json& item : result["items"]) labels.push_back(item["label"]);
  return labels;
}

// Cuts the list to its first labels. The min matters because resize also grows a vector: a list
// shorter than `count` would otherwise be filled up with empty strings and give a misleading
// comparison.
std::vector<std::string> Head(std::vector<std::string> labels, std::size_t count) {
  labels.resize(std::min(count, labels.size()));
  return labels;
}

// Two extensions with different receivers. Tables with an id of type UInt64, such as users and
// orders, satisfy the first; of the catalog's tables only events has the ts that the second needs.
// The method named where deliberately shares its name with a built-in operation.
const std::string kExtensions =
    "extension [id: UInt64] {\n"
    "  method positive = self.where(id > 0)\n"
    "  method where = self\n"
    "  column doubled: UInt64 = id * 2\n"
    "}\n"
    "extension [ts: DateTime] {\n"
    "  method recent = self.where(ts > now())\n"
    "}\n";

// Asks after the dot on a table with the extensions, with them and a typed prefix, and without
// them, so that each answer differs from the others by one cause.
TEST_F(LspCompletionTest, RelationOperationsThenMatchingExtensionMethods) {
  const std::vector<Json> answers = Complete({kExtensions + "users.|", kExtensions + "users.wh|", "users.|"});
  const std::vector<std::string> operations = {
      "addColumn", "arrayJoin", "distinct", "format",   "fullJoin", "groupBy",  "having",   "innerJoin",
      "leftArrayJoin", "leftJoin", "limit", "limitBy",  "offset",   "orderBy",  "prewhere", "removeColumn",
      "rightJoin", "sample",    "select",   "settings", "union",    "unionAll", "where"};
  std::vector<std::string> withExtension = operations;
  // recent needs a ts column users lacks; the extension's where hides
  // behind the built-in operation.
  withExtension.push_back("positive");
  // The list is complete: 23 operations followed by the one extension method that is both
  // applicable and not hidden.
  EXPECT_EQ(Labels(answers[0]), withExtension);
  EXPECT_EQ(answers[0]["items"][0].dump(),
            R"j({"label":"addColumn","kind":2,"documentation":"addColumn(expr -> alias) -> relation",)j"
            R"j("sortText":"0100_addColumn"})j");
  // Index 23 is the first place after the operations. The prefix 0200 keeps the method behind
  // their 0100 in an editor that sorts by this text.
  EXPECT_EQ(answers[0]["items"][23].dump(), R"j({"label":"positive","kind":2,"sortText":"0200_positive"})j");
  // The prefix "wh" leaves a single item, which also shows that the extension's where is not
  // listed a second time.
  EXPECT_EQ(answers[1].dump(),
            R"j({"isIncomplete":false,"items":[{"label":"where","kind":2,)j"
            R"j("documentation":"where(condition) -> relation","sortText":"0100_where"}]})j");
  EXPECT_EQ(Labels(answers[2]), operations);
}

TEST_F(LspCompletionTest, DeclarationKeywordsInLabelOrder) {
  // The second text puts the cursor on its second line after a finished declaration, where a new
  // one may start. The last asks about a document for which no didOpen was sent.
  const std::vector<Json> answers = Complete({"|", "view v = users\nsch|", "-"});
  const std::vector<std::string> keywords = {
      "call", "extension", "function", "import", "materialized view", "procedure", "schema",
      "strict table", "table", "table function", "type", "using", "val", "view"};
  EXPECT_EQ(Labels(answers[0]), keywords);
  EXPECT_EQ(answers[0]["items"][0].dump(), R"j({"label":"call","kind":14})j");
  // insertTextFormat 2 marks the text as a snippet. The repeated ${1} and ${2} mirror what is
  // typed at their first place, so the receiver's column name and type are entered once, and $0 is
  // where the cursor ends.
  EXPECT_EQ(answers[0]["items"][1].dump(),
            R"j({"label":"extension","kind":14,"insertText":"extension [${1:value}: ${2:Int32}] {\n  method )j"
            R"j(${3:positiveOnly} =\n    self.where(${1} > 0)\n\n  column ${4:doubled}: ${2} =\n    ${1} * 2\n}\n$0",)j"
            R"j("insertTextFormat":2})j");
  // Matching is by the start of the label: "strict table" also begins with s but does not fit
  // "sch".
  EXPECT_EQ(answers[1].dump(), R"j({"isIncomplete":false,"items":[{"label":"schema","kind":14}]})j");
  // A document that is not open reads as the empty text.
  EXPECT_EQ(Labels(answers[2]), keywords);
}

// What may follow a call depends on the function: an aggregate takes filter and over, a pure
// window function only over, and an ordinary scalar function nothing. readJSON has typed readers
// of its own.
TEST_F(LspCompletionTest, ScalarSuffixes) {
  const std::vector<Json> answers =
      Complete({"users.select(count(id).|)", "users.select(row_number().|)", "users.select(lower(name).|)",
                "users.select(readJSON(name).|)"});
  EXPECT_EQ(answers[0].dump(),
            R"j({"isIncomplete":false,"items":[)j"
            R"j({"label":"filter","kind":2,"insertText":"filter(${1:predicate})","insertTextFormat":2,)j"
            R"j("sortText":"0000_filter"},)j"
            R"j({"label":"over","kind":2,"insertText":"over {\n  partitionBy(${1:key})\n  orderBy(${2:sort})\n}",)j"
            R"j("insertTextFormat":2,"sortText":"0001_over"}]})j");
  EXPECT_EQ(Labels(answers[1]), std::vector<std::string>{"over"});
  EXPECT_EQ(Labels(answers[2]), std::vector<std::string>{});
  // These labels are not in alphabetical order, so the comparison also fixes the order in which
  // they are offered.
  EXPECT_EQ(Labels(answers[3]), (std::vector<std::string>{"asText", "asInt", "asBool", "asTextOr"}));
}

// Each text changes the visible columns in a different way: by select, aliases, a join, a removal
// or an extension. The function table follows the columns, so most checks look only at the head of
// the list.
TEST_F(LspCompletionTest, ColumnsInScope) {
  const std::vector<Json> answers = Complete({
      "users.select(id, n -> total).where(|)",
      "users.addColumn(id -> x, x -> y, |)",
      "users.innerJoin(orders.as(o) on o.|)",
      "users.innerJoin(orders.as(o) on |)",
      "users.removeColumn(name).where(|)",
      kExtensions + "users.where(|)",
  });
  // After select only its results remain: name is gone, and the alias total takes the place of the
  // expression it names. FALSE and NULL already belong to what follows the columns, which proves
  // that no further column is listed.
  EXPECT_EQ(Head(Labels(answers[0]), 4), (std::vector<std::string>{"id", "total", "FALSE", "NULL"}));
  EXPECT_EQ(answers[0]["items"][1].dump(), R"j({"label":"total","kind":5,"sortText":"0000_total"})j");
  // x and y come as columns and again as earlier aliases, told apart by
  // their details.
  EXPECT_EQ(Head(Labels(answers[1]), 6), (std::vector<std::string>{"id", "name", "x", "y", "x", "y"}));
  // The alias entry has the prefix 0001 and so sorts behind the column of the same label, whose
  // group is 0000.
  EXPECT_EQ(answers[1]["items"][4].dump(), R"j({"label":"x","kind":5,"sortText":"0001_x"})j");
  // With the qualifier only the joined side's columns, id included.
  EXPECT_EQ(answers[2].dump(),
            R"j({"isIncomplete":false,"items":[{"label":"amount","kind":5,"sortText":"0000_amount"},)j"
            R"j({"label":"id","kind":5,"sortText":"0000_id"},{"label":"user_id","kind":5,"sortText":"0000_user_id"}]})j");
  // Without it both ids hide each other; the join predicate comes first
  // among its group by its sort text.
  EXPECT_EQ(Head(Labels(answers[3]), 6), (std::vector<std::string>{"amount", "users.user_id == o.buyer_id", "name",
                                                                    "user_id", "FALSE", "NULL"}));
  // Items are ordered by sort text, not by label: 0000_join_predicate falls between 0000_amount
  // and 0000_name, which puts the predicate second.
  EXPECT_EQ(answers[3]["items"][1].dump(),
            R"j({"label":"users.user_id == o.buyer_id","kind":5,"sortText":"0000_join_predicate"})j");
  // Without name, only id is left before the constants.
  EXPECT_EQ(Head(Labels(answers[4]), 2), (std::vector<std::string>{"id", "FALSE"}));
  // The extension column whose receiver users satisfies.
  EXPECT_EQ(Head(Labels(answers[5]), 4), (std::vector<std::string>{"id", "name", "doubled", "FALSE"}));
  // The prefix 0100 places the extension's column behind the table's own, which use 0000, although
  // "doubled" comes before "id" in the alphabet.
  EXPECT_EQ(answers[5]["items"][2].dump(), R"j({"label":"doubled","kind":5,"sortText":"0100_doubled"})j");
}

// Covers tables offered as arguments, first for a built-in join and then for an extension method
// whose parameter sets a condition on the table.
TEST_F(LspCompletionTest, RelationOperands) {
  // The parameter accepts a relation with an id of type UInt64. Among the catalog's tables users
  // and orders meet this and events does not.
  const std::string contract =
      "extension [id: UInt64] {\n"
      "  method pairWith(other: [id: UInt64]) = self\n"
      "}\n";
  const std::vector<Json> answers = Complete({
      "users.innerJoin(|)",
      "users.innerJoin(or|)",
      "users.innerJoin(ev|)",
      contract + "users.pairWith(e|)",
      contract + "users.pairWith(o|)",
      contract + "users.otherMethod(e|)",
  });
  // With nothing typed all three tables are offered in label order, and a table can even be joined
  // with itself.
  EXPECT_EQ(Head(Labels(answers[0]), 3), (std::vector<std::string>{"events", "orders", "users"}));
  EXPECT_EQ(answers[0]["items"][0].dump(), R"j({"label":"events","kind":6,"sortText":"0300_events"})j");
  // The edit replaces the typed "or": "users.innerJoin(" is 16 characters long, so the range runs
  // from 16 to 18. The item also adds the on clause, and its command asks the editor to open
  // suggestions again for the condition.
  EXPECT_EQ(answers[1].dump(),
            R"j({"isIncomplete":false,"items":[{"label":"orders","kind":6,"insertText":"orders on ${1:condition}",)j"
            R"j("insertTextFormat":2,"textEdit":{"range":{"start":{"line":0,"character":16},)j"
            R"j("end":{"line":0,"character":18}},"newText":"orders on ${1:condition}"},)j"
            R"j("command":{"command":"velkor.triggerSuggestAfterCompletion","title":"Suggest join predicates"},)j"
            R"j("sortText":"0000"}]})j");
  // Once a prefix is typed, events gets 1000, behind the 0000 that orders receives as a join with
  // its on clause.
  EXPECT_EQ(answers[2]["items"][0]["sortText"], "1000_events");
  // The table parameter wants an id column: events has none.
  EXPECT_EQ(answers[3].dump(), R"j({"isIncomplete":false,"items":[]})j");
  // orders has the required id, so the empty answer before it comes from the parameter's contract
  // and not from the place of the cursor.
  EXPECT_EQ(Labels(answers[4]), std::vector<std::string>{"orders"});
  // No method of that name, no expectation.
  EXPECT_EQ(Labels(answers[5]), std::vector<std::string>{"events"});
}

// Completion inside extension declarations: the result annotation after a method's name, the
// members of the body, and the names visible in a method's expression.
TEST_F(LspCompletionTest, ExtensionMethodResults) {
  // A named relation type, so that the third text can show declared aliases among the possible
  // result types.
  const std::string typeAlias = "type Ids = [id: UInt64]\n";
  const std::vector<Json> answers = Complete({
      "extension [id: UInt64] {\n  method positive =>| = self.where(id > 0)\n}\n",
      "extension [id: UInt64] {\n  method positive| = self.where(id > 0)\n}\n",
      typeAlias + "extension [id: UInt64] {\n  method pair(other: [id: UInt64], more: Ids) => |T0 = self\n}\n",
      "extension [id: UInt64] {\n  |\n}\n",
      "extension [id: UInt64] {\n  method m()(x: Int32) = self.where(id > |)\n}\n",
  });
  EXPECT_EQ(answers[0].dump(),
            R"j({"isIncomplete":false,"items":[{"label":"T0","kind":25,"documentation":"Freezes the currently )j"
            R"j(inferred symbolic relation result so later implementation changes are checked against it.",)j"
            R"j("sortText":"0000_derived_extension_result","filterText":"T0","preselect":true,)j"
            R"j("textEdit":{"range":{"start":{"line":1,"character":20},"end":{"line":1,"character":21}},)j"
            R"j("newText":" T0 "}}]})j");
  // Here the arrow is still missing, so the item supplies it as well. The method's name ends at
  // 17, and the space from 17 to 18 is replaced by " => T0 ". The filter text is the arrow, so the
  // item stays in the list while the user types it.
  EXPECT_EQ(answers[1].dump(),
            R"j({"isIncomplete":false,"items":[{"label":"=> T0","kind":25,"documentation":"Adds a checked )j"
            R"j(result annotation derived from the current method body.",)j"
            R"j("sortText":"0000_derived_extension_result_continuation","filterText":"=>","preselect":true,)j"
            R"j("textEdit":{"range":{"start":{"line":1,"character":17},"end":{"line":1,"character":18}},)j"
            R"j("newText":" => T0 "}}]})j");
  // The method's two table parameters bring T1 and T2 beside T0, the only symbol in the first
  // answer, where the method has no parameters. The alias Ids is offered along with them.
  EXPECT_EQ(Labels(answers[2]), (std::vector<std::string>{"++", "--", "Ids", "T0", "T1", "T2", "[column: Type]"}));
  EXPECT_EQ(answers[2]["items"][6].dump(),
            R"j({"label":"[column: Type]","kind":7,"insertText":"[${1:column}: ${2:Type}]","insertTextFormat":2})j");
  // Directly inside the braces only the two kinds of member are possible, so no top-level keyword
  // such as "table" appears.
  EXPECT_EQ(answers[3].dump(),
            R"j({"isIncomplete":false,"items":[{"label":"column","kind":14,)j"
            R"j("insertText":"column ${1:name}${2:: Type} = ${3:expression}","insertTextFormat":2},)j"
            R"j({"label":"method","kind":14,"insertText":"method ${1:name}${2:()} =\n  ${3:self}",)j"
            R"j("insertTextFormat":2}]})j");
  // Inside the body: the receiver's columns and the method's scalar
  // parameter.
  EXPECT_EQ(Head(Labels(answers[4]), 3), (std::vector<std::string>{"id", "x", "FALSE"}));
  // The parameter's prefix 0200 ranks it behind the receiver's columns, and its kind 6 sets it
  // apart from a column's 5.
  EXPECT_EQ(answers[4]["items"][1].dump(), R"j({"label":"x","kind":6,"sortText":"0200_x"})j");
}

// Places that take a type, and places such as string literals and comments where nothing may be
// offered even though the text before the cursor looks like a table and a dot.
TEST_F(LspCompletionTest, TypesAndNoPlace) {
  const std::vector<Json> answers = Complete({
      "table t [id: Ui|nt64]",
      "type Ids = [id: UInt64]\ntype T = |",
      "val s = 'users.|'",
      "// users.|",
      // Candidates equal but for letter case count once, the first kept;
      // the same label with another detail stays.
      "type Ids = [id: UInt64]\ntype IDS = [id: UInt64]\ntype IDs = [id: UInt32]\ntype T = |",
  });
  // The cursor stands inside the word, and only the "Ui" before it is used as the prefix, without
  // regard to letter case. Labels are compared as text, which puts UInt8 after UInt64.
  EXPECT_EQ(Labels(answers[0]), (std::vector<std::string>{"UInt16", "UInt32", "UInt64", "UInt8"}));
  EXPECT_EQ(answers[0]["items"][0].dump(), R"j({"label":"UInt16","kind":7})j");
  EXPECT_EQ(answers[1].dump(),
            // The alias being written counts as a declared one already.
            R"j({"isIncomplete":false,"items":[{"label":"Ids","kind":7},{"label":"T","kind":7},)j"
            R"j({"label":"[column: Type]","kind":7,"insertText":"[${1:column}: ${2:Type}]","insertTextFormat":2}]})j");
  // An empty item list, not a null result, is the answer where there is nothing to suggest.
  EXPECT_EQ(answers[2].dump(), R"j({"isIncomplete":false,"items":[]})j");
  EXPECT_EQ(answers[3].dump(), R"j({"isIncomplete":false,"items":[]})j");
  // Ids and IDS both stand for [id: UInt64] and differ only in case, so just Ids is listed. IDs
  // has a UInt32 column, hence another detail, and keeps its own entry.
  EXPECT_EQ(Labels(answers[4]), (std::vector<std::string>{"Ids", "IDs", "T", "[column: Type]"}));
}

}  // namespace
}  // namespace velkor::testing::lsp_completion_tests

