// Symbols, hover and signature help over snapshots whose imported module
// outlines and relation shapes are set by hand: what a project compile would
// give them, and shapes a single compile cannot produce.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "clickhouse/schema/ClickHouseColumn.h"
#include "clickhouse/schema/ClickHouseTypes.h"
#include "lsp/LspDocuments.h"
#include "lsp/LspHover.h"
#include "lsp/LspImportedModuleOutline.h"
#include "lsp/LspSignatureHelp.h"
#include "lsp/LspSymbols.h"

namespace velkor::lsp {
namespace {

using Json = nlohmann::ordered_json;

// Compiles the text as a standalone document and returns a copy of the snapshot, so a test can
// overwrite ImportedModules or RelationShapes on its own value after the local LspDocuments is
// gone.
LspDocumentSnapshot CompileFeatureSnapshot(const std::string& text) {
  LspDocuments documents(24);
  return *documents.CreateStandaloneSnapshot("file:///w/a.velkor", text, 1);
}

SourceSpan SpanAt(int offset, int length) {
  return {{1, offset + 1, offset}, {1, offset + length + 1, offset + length}};
}

ClickHouseColumn Column(const std::string& name, const std::string& type) {
  return ClickHouseColumn(name, ClickHouseTypes::Parse(type));
}

// Without columns the symbol carries no relation shape. The hover test passes them because its
// expected column tables are made from them.
LspImportedSymbolOutline Symbol(std::string name, VelkorSyntaxKind kind, std::optional<std::string> detail,
                                SourceSpan span, std::optional<std::vector<ClickHouseColumn>> columns = std::nullopt) {
  return {std::move(name), kind, std::move(detail), span, std::move(columns)};
}

LspPosition Position(int line, int character) { return {line, character}; }

// Flattens an outline into "name:kind" entries, each followed by a space, so one string comparison
// checks order, names and kinds together. A parent comes before its children.
std::string Names(const Json& symbols) {
  std::string names;
  LspSymbols::FlattenDocumentSymbols(symbols, [&](const Json& symbol) {
    names += symbol["name"].get<std::string>() + ":" + std::to_string(symbol["kind"].get<int>()) + " ";
  });
  return names;
}

// Module names are trimmed part by part and matched without regard to case, so " a . b " and "A.b"
// fill the same entry b under a. The name " . " has no part left after trimming, and its symbol is
// dropped with it.
TEST(LspFeatureSnapshotTest, ImportedModulesNestByNameParts) {
  LspDocumentSnapshot snapshot = CompileFeatureSnapshot("import a.c\nimport a.b\nimport a.b { t }\ntable own [id: UInt64]\n");
  // Listed out of offset order: the outline orders them by their span.
  snapshot.ImportedModules = {
      {"a.c", SpanAt(0, 10), {Symbol("gamma", VelkorSyntaxKind::Type, "=> [x: Int8]", SpanAt(0, 10))}},
      {" a . b ",
       SpanAt(11, 10),
       {Symbol("zeta", VelkorSyntaxKind::View, "[id: UInt64]", SpanAt(11, 10)),
        Symbol("Beta", VelkorSyntaxKind::ExtensionMethod, "T0.()()", SpanAt(11, 10)),
        Symbol("alpha", VelkorSyntaxKind::Table, "[k: Int8]", SpanAt(5, 1))}},
      {"A.b", SpanAt(22, 16), {Symbol("t", VelkorSyntaxKind::ExtensionColumn, "  ", SpanAt(22, 16))}},
      {" . ", SpanAt(40, 1), {Symbol("skipped", VelkorSyntaxKind::Type, std::nullopt, SpanAt(40, 1))}},
  };
  // Within b, alpha comes first with offset 5. Beta and zeta share offset 11 and fall back to name
  // order, although zeta is listed first, and t follows with offset 22. The entry own comes from
  // the compiled text itself.
  const Json outline = LspSymbols::DocumentSymbols(snapshot);
  // One entry a; its children b (created by the module at offset 11, the
  // earlier one) and c; import declarations never appear.
  EXPECT_EQ(Names(outline), "a:2 c:2 gamma:5 b:2 alpha:5 Beta:6 zeta:5 t:7 own:5 ");
  // The indexing below relies on the two top-level entries, a and own, so a wrong count has to
  // stop the test here.
  ASSERT_EQ(outline.size(), 2u);
  const Json& a = outline[0];
  EXPECT_EQ(a["range"].dump(), R"({"start":{"line":0,"character":0},"end":{"line":0,"character":10}})");
  EXPECT_EQ(a["selectionRange"], a["range"]);
  EXPECT_EQ(a["children"][1]["range"].dump(), R"({"start":{"line":0,"character":11},"end":{"line":0,"character":21}})");
  const Json& b = a["children"][1]["children"];
  // Relations show no detail; a blank detail is left out; others keep theirs.
  EXPECT_FALSE(b[0].contains("detail"));
  EXPECT_EQ(b[1]["detail"], "T0.()()");
  EXPECT_FALSE(b[2].contains("detail"));
  EXPECT_FALSE(b[3].contains("detail"));
  // The JSON type keeps insertion order, so comparing the dump also pins the order of the members.
  // A type, unlike a table or view, keeps its detail.
  EXPECT_EQ(a["children"][0]["children"][0].dump(),
            R"({"name":"gamma","kind":5,"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":10}},)"
            R"("selectionRange":{"start":{"line":0,"character":0},"end":{"line":0,"character":10}},"detail":"=> [x: Int8]"})");
}

// Module a exports a type b, and a.b is a module as well. The search for an existing module entry
// must pass over the type, or c would become a child of it. Hence two entries b, with kind 5 for
// the type and kind 2 for the module.
TEST(LspFeatureSnapshotTest, ModulePartNamedLikeASymbolGetsItsOwnEntry) {
  LspDocumentSnapshot snapshot = CompileFeatureSnapshot("import a\nimport a.b\n");
  snapshot.ImportedModules = {
      {"a", SpanAt(0, 8), {Symbol("b", VelkorSyntaxKind::Type, std::nullopt, SpanAt(0, 8))}},
      {"a.b", SpanAt(9, 10), {Symbol("c", VelkorSyntaxKind::Type, std::nullopt, SpanAt(9, 10))}}};
  EXPECT_EQ(Names(LspSymbols::DocumentSymbols(snapshot)), "a:2 b:5 b:2 c:5 ");
}

// The numbers are the symbol kinds of the Language Server Protocol: 5 class, 6 method, 7 property,
// 12 function, 13 variable. Schema, Value and Column all come out as variables.
TEST(LspFeatureSnapshotTest, SymbolKindsAndRelationDetails) {
  using K = VelkorSyntaxKind;
  struct Case {
    K kind;
    int number;
  };
  for (const Case& c : std::vector<Case>{{K::Type, 5},
                                         {K::View, 5},
                                         {K::Table, 5},
                                         {K::MaterializedView, 5},
                                         {K::Function, 12},
                                         {K::TableFunction, 12},
                                         {K::Procedure, 6},
                                         {K::ExtensionMethod, 6},
                                         {K::ExtensionColumn, 7},
                                         {K::Schema, 13},
                                         {K::Value, 13},
                                         {K::Column, 13}})
    EXPECT_EQ(ProtocolNumber(DocumentSymbolKind(c.kind)), c.number) << ToString(c.kind);
  // An empty string stands for "no detail": a materialized view drops the text it is given, and a
  // type without a detail gives the same result.
  EXPECT_EQ(LspSymbols::OutlineRelationDetail(K::MaterializedView, "x"), "");
  EXPECT_EQ(LspSymbols::OutlineRelationDetail(K::Type, std::nullopt), "");
  EXPECT_EQ(LspSymbols::OutlineRelationDetail(K::Type, "x"), "x");
  // The path is escaped byte by byte in UTF-8 while its slashes stay. One accented letter becomes
  // %C3%A9, and a literal percent sign becomes %25, so that decoding gives the path back.
  EXPECT_EQ(LspSymbols::FileUri("/w/a b/%#?/\xC3\xA9.velkor"), "file:///w/a%20b/%25%23%3F/%C3%A9.velkor");
}

// Takes a zero-based line and character. A missing hover becomes the text "null", so callers can
// compare plain strings in both cases.
std::string HoverAt(const LspDocumentSnapshot& snapshot, int line, int character) {
  const Json hover = LspHover::HoverResult(snapshot, Position(line, character));
  return hover.is_null() ? "null" : hover["contents"]["value"].get<std::string>();
}

TEST(LspFeatureSnapshotTest, HoverShowsImportedRelationsAndTheirDetails) {
  const std::string text =
      "import shop.sales { orders -> o, totals }\n"  // 0
      "o.select(id)\n"                                // 1
      "import shop.more\n"                            // 2
      "items\n";                                      // 3
  LspDocumentSnapshot snapshot = CompileFeatureSnapshot(text);
  snapshot.ImportedModules = {
      {"shop.sales",
       SpanAt(0, 41),
       {Symbol("o", VelkorSyntaxKind::View, "[id: UInt64]", SpanAt(20, 11),
               std::vector<ClickHouseColumn>{Column("id", "UInt64"), Column("a|b`c", "String")}),
        Symbol("totals", VelkorSyntaxKind::Type, "=> [t: Int8]", SpanAt(33, 6))}},
      {"shop.more",
       SpanAt(55, 16),
       {Symbol("items", VelkorSyntaxKind::Table, std::nullopt, SpanAt(55, 16),
               std::vector<ClickHouseColumn>{Column("n", "Int8")})}},
  };
  // The second column name holds a pipe and a backtick. Both need a backslash, since a bare pipe
  // would end the table cell. The bytes \xC2\xB7 are the middle dot in UTF-8.
  const std::string ordersTable = "**view** \xC2\xB7 2 columns\n\n| Column | Type |\n| --- | --- |\n"
                                  "| `id` | `UInt64` |\n| `a\\|b\\`c` | `String` |";
  // The exported name inside the binding, and the local name where it is used.
  EXPECT_EQ(HoverAt(snapshot, 0, 21), ordersTable);
  EXPECT_EQ(HoverAt(snapshot, 1, 0), ordersTable);
  // An import without bindings makes the module's relations known by name.
  EXPECT_EQ(HoverAt(snapshot, 3, 2), "**table** \xC2\xB7 1 column\n\n| Column | Type |\n| --- | --- |\n| `n` | `Int8` |");
}

TEST(LspFeatureSnapshotTest, HoverColumnsOfShapesSetByHand) {
  LspDocumentSnapshot snapshot =
      CompileFeatureSnapshot("table t [id: UInt64]\nview v = t.select(id -> x)\nview w = v.select(x)\nv.select(x)\n");
  // Asks about the name x in two places: inside view w, where the shape of w decides, and in the
  // last statement, which belongs to no view. The snapshot is captured by reference, so each call
  // sees its current shapes.
  const auto hoverX = [&] { return std::make_pair(HoverAt(snapshot, 2, 18), HoverAt(snapshot, 3, 9)); };
  // With the compiled shapes, x is the column id renamed in v and passed on to w, so both places
  // show the type of id.
  EXPECT_EQ(hoverX(), std::make_pair(std::string("Type: `UInt64`"), std::string("Type: `UInt64`")));
  // The map is copied before it is changed, and the copy goes back into the snapshot. From then on
  // both pointers share one map, so the later Set call takes effect without another assignment.
  auto shapes = std::make_shared<LspDocumentSnapshot::RelationShapeMap>(*snapshot.RelationShapes);
  // A shape listing a name twice: the later column is the one shown.
  shapes->Set("w", ImmutableList<ClickHouseColumn>({Column("x", "Int8"), Column("X", "Nullable(String)")}));
  snapshot.RelationShapes = shapes;
  // Outside any relation every shape's x is seen; with differing types, none.
  EXPECT_EQ(hoverX(), std::make_pair(std::string("Type: `Nullable(String)`"), std::string("null")));
  // Equal up to case counts as the same column.
  shapes->Set("w", ImmutableList<ClickHouseColumn>({Column("X", "UInt64")}));
  EXPECT_EQ(hoverX(), std::make_pair(std::string("Type: `UInt64`"), std::string("Type: `UInt64`")));
  EXPECT_EQ(LspHover::HoverKindLabel(VelkorSyntaxKind::ImportAlias), "import alias");
  EXPECT_EQ(LspHover::HoverKindLabel(VelkorSyntaxKind::TableFunction), "table function");
  // This kind comes out as one camel-case word, unlike the spaced labels above.
  EXPECT_EQ(LspHover::HoverKindLabel(VelkorSyntaxKind::UniqueIndex), "uniqueIndex");
  // The carriage return and the line feed each become a space, hence the two spaces before b. A
  // line break left in would end the table row.
  EXPECT_EQ(LspHover::EscapeMarkdownTable("a`|\r\nb"), "a\\`\\|  b");
}

TEST(LspFeatureSnapshotTest, SignatureOfImportedExtensionMethods) {
  // The three calls are still open, as they are while someone types, and the text must give a
  // snapshot all the same.
  LspDocumentSnapshot snapshot = CompileFeatureSnapshot("import m\nt.pick(\nt.take(\nt.none(\n");
  snapshot.ImportedModules = {
      {"m",
       SpanAt(0, 8),
       {Symbol("pick", VelkorSyntaxKind::ExtensionMethod, "(n: Int32) -> relation", SpanAt(0, 8)),
        Symbol("take", VelkorSyntaxKind::ExtensionMethod, "T0=[id: UInt64].()() => T0", SpanAt(0, 8)),
        Symbol("none", VelkorSyntaxKind::ExtensionMethod, " ", SpanAt(0, 8)),
        Symbol("none", VelkorSyntaxKind::ExtensionMethod, "(shadowed)", SpanAt(0, 8))}}};
  // The lookup ignores case and drops a receiver such as x, and the answer uses the declared
  // spelling. A detail that starts with a parenthesis follows the name directly; the detail of
  // take is set off by a space.
  EXPECT_EQ(LspSignatureHelp::ResolveSignature(snapshot, "PICK"), "pick(n: Int32) -> relation");
  EXPECT_EQ(LspSignatureHelp::ResolveSignature(snapshot, "x.take"), "take T0=[id: UInt64].()() => T0");
  // The first symbol named none decides: its blank detail means no signature, and the search does
  // not go on to the second one.
  EXPECT_EQ(LspSignatureHelp::ResolveSignature(snapshot, "none"), std::nullopt);
  // Character 7 is just behind the opening parenthesis of "t.pick(", where the first argument
  // begins.
  const Json pick = LspSignatureHelp::SignatureHelpResult(snapshot, Position(1, 7));
  EXPECT_EQ(pick["signatures"][0]["parameters"].dump(),
            R"([{"label":"n: Int32","documentation":{"kind":"markdown","value":"`n: Int32`"}}])");
}

TEST(LspFeatureSnapshotTest, SignatureTextHelpers) {
  using Labels = std::vector<std::string>;
  EXPECT_EQ(LspSignatureHelp::SignatureParameterLabels("select(expr -> alias, ...) -> relation"),
            (Labels{"expr -> alias", "..."}));
  // Only the first parenthesised list counts, so x and y are left out, and commas inside nested
  // brackets do not split.
  EXPECT_EQ(LspSignatureHelp::SignatureParameterLabels("f(a, g(b, c), [d, e])(x, y) -> T"),
            (Labels{"a", "g(b, c)", "[d, e]"}));
  // Blank pieces between commas are dropped instead of becoming empty labels.
  EXPECT_EQ(LspSignatureHelp::SignatureParameterLabels("f( , a,, ) -> T"), (Labels{"a"}));
  // Without a closing parenthesis the result is empty, not a partial list.
  EXPECT_EQ(LspSignatureHelp::SignatureParameterLabels("f(a -> T"), Labels{});
  EXPECT_EQ(LspSignatureHelp::SignatureParameterLabels("name"), Labels{});
  // The inner pair at 2 and 4 is skipped, so the match for 0 is at 5. The answer is -1 both for a
  // missing closer and for a start past the end.
  EXPECT_EQ(LspSignatureHelp::MatchingClose("(a(b))c", 0), 5);
  EXPECT_EQ(LspSignatureHelp::MatchingClose("(a", 0), -1);
  EXPECT_EQ(LspSignatureHelp::MatchingClose("()", 2), -1);
  // An unbalanced closer takes the count below 0: later commas stay nested.
  EXPECT_EQ(LspSignatureHelp::SplitTopLevel("a), b, c"), (Labels{"a), b, c"}));

  // The four words start at 0, 7, 15 and 23. The keyword must stand alone, which rules out methods
  // and xmethod.
  const std::u16string text = u"Method methods xmethod method(";
  EXPECT_EQ(LspSignatureHelp::LastKeywordBefore(text, u"method", 29), 23);
  // Up to 28 the last word lacks its final letter, so the search falls back to Method at 0, whose
  // case does not matter.
  EXPECT_EQ(LspSignatureHelp::LastKeywordBefore(text, u"method", 28), 0);
  EXPECT_EQ(LspSignatureHelp::LastKeywordBefore(text, u"method", -5), -1);
  EXPECT_EQ(LspSignatureHelp::LastKeywordBefore(text, u"method", 1000), 23);
  // The argument 1 is the index of the opening parenthesis. Four commas lie at top level, and
  // those inside the three kinds of brackets do not count. An offset past the end is clamped.
  EXPECT_EQ(LspSignatureHelp::ActiveParameterIndex(u"f(a, (b, c), [d, e], {f, g}, ", 1, 1000), 4);
  EXPECT_EQ(LspSignatureHelp::ActiveParameterIndex(u"f(a, b", 1, 0), 0);
}

// A carriage return that no line feed follows ends a line for the client:
// ranges of such a text count it, ranges of another text do not, whichever
// text was asked about before (the protocol lines are kept per text).
TEST(LspFeatureSnapshotTest, RangesFollowTheProtocolLinesOfTheirOwnText) {
  LspDocuments documents(24);
  // Both texts have their second view at offset 21. They differ in the one character at offset 20,
  // a carriage return here and a space below.
  const LspDocumentSnapshotPtr split =
      documents.CreateStandaloneSnapshot("file:///w/a.velkor", "view a = t.select(x)\rview b = t.select(y)\n", 1);
  const LspDocumentSnapshotPtr joined =
      documents.CreateStandaloneSnapshot("file:///w/b.velkor", "view a = t.select(x) view b = t.select(y)\n", 1);
  ASSERT_EQ(split->Document->Statements().size(), 2u);
  ASSERT_EQ(joined->Document->Statements().size(), 2u);
  const auto start = [](const LspDocumentSnapshotPtr& snapshot) {
    return LspDocuments::RangeForSpan(*snapshot, snapshot->Document->Statements()[1]->Span())["start"].dump();
  };
  // The second round asks about split right after joined, so lines kept from the other text would
  // show up.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(start(split), R"({"line":1,"character":0})");
    EXPECT_EQ(start(joined), R"({"line":0,"character":21})");
  }
}

}  // namespace
}  // namespace velkor::lsp
