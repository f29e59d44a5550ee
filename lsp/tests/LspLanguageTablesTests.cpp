// The built-in vocabulary and the small routines every feature handler
// shares: table sizes and order (completion and hover answers depend on
// them), case-insensitive lookups, the identifier scanners' boundaries, name
// and span matching, the shape lookup's fallbacks and the query walk order.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "clickhouse/schema/ClickHouseColumn.h"
#include "clickhouse/schema/ClickHouseFunctionInventory.h"
#include "clickhouse/schema/ClickHouseTypes.h"
#include "frontend/VelkorParser.h"
#include "lsp/LspDocuments.h"
#include "lsp/LspLanguageTables.h"
#include "syntax/SyntaxNodes.h"
#include "syntax/VelkorParseResult.h"

namespace velkor::lsp {
namespace {

using Tables = LspLanguageTables;
using ItemKind = LspCompletionItemKind;

// Collects the labels of one kind in table order, so a comparison with a fixed list checks order
// as well as content.
std::vector<std::string> Labels(ItemKind kind) {
  std::vector<std::string> labels;
  for (const auto& spec : Tables::BuiltInCompletionSpecs())
    if (spec.Kind == kind) labels.push_back(spec.Label);
  return labels;
}

TEST(LspLanguageTablesTest, TablesHaveTheirSizesAndOrder) {
  // The 58 entries are 23 operations, 7 functions and 28 keywords and types. So index 22 is the
  // last operation, 23 to 29 are the functions, and index 30 is the first keyword.
  const auto& specs = Tables::BuiltInCompletionSpecs();
  // Stops the test on a wrong size, because fixed indexes into the table follow.
  ASSERT_EQ(specs.size(), 58u);
  EXPECT_EQ(Labels(ItemKind::Method).size(), 23u);
  EXPECT_EQ(Labels(ItemKind::Function), (std::vector<std::string>{"lower", "upper", "count", "sum", "avg", "min", "max"}));
  EXPECT_EQ(Labels(ItemKind::Operator).size(), 28u);
  // Operations, then functions, then keywords and types, never interleaved.
  EXPECT_EQ(specs.front(), (LspCompletionSpec{"where", ItemKind::Method, "where(condition) -> relation"}));
  EXPECT_EQ(specs[22], (LspCompletionSpec{"format", ItemKind::Method, "format(formatName) -> relation"}));
  EXPECT_EQ(specs[30], (LspCompletionSpec{"SAMPLE", ItemKind::Operator, "ClickHouse SAMPLE clause"}));
  EXPECT_EQ(specs.back(), (LspCompletionSpec{"timestamp", ItemKind::Operator, "timestamp alias normalized to DateTime64"}));

  const auto& keywords = Tables::DeclarationKeywords();
  ASSERT_EQ(keywords.size(), 14u);
  EXPECT_EQ(keywords.front(), "schema");
  // A keyword may consist of two words, which makes "strict table" an entry of its own.
  EXPECT_EQ(keywords[7], "strict table");
  EXPECT_EQ(keywords.back(), "call");
  // As many templates as keywords; adding to one table alone breaks one of the two counts.
  EXPECT_EQ(Tables::DeclarationTemplates().Size(), 14u);
  EXPECT_EQ(*Tables::DeclarationTemplates().Find("EXTENSION"),
            "extension [column: ScalarType, ...] { ... } \u00B7 receiver-bound methods and scalar columns");

  EXPECT_EQ(Tables::ScalarTypeNames().Size(), 25u);
  EXPECT_EQ(Tables::OperationSignatures().Size(), 23u);
  EXPECT_EQ(Tables::AggregateFunctionNames().Size(), 9u);
  ASSERT_EQ(Tables::WindowFunctionNames().Size(), 16u);
  EXPECT_EQ(Tables::WindowFunctionNames().Entries()[9].first, "row_number");
}

TEST(LspLanguageTablesTest, LookupsIgnoreCase) {
  EXPECT_EQ(*Tables::OperationSignatures().Find("WHERE"), "where(condition) -> relation");
  EXPECT_TRUE(Tables::IsScalarTypeName("INT8"));
  // Type names with a space, or with parentheses and quotes, are looked up as one whole name.
  EXPECT_TRUE(Tables::IsScalarTypeName("double precision"));
  EXPECT_TRUE(Tables::IsScalarTypeName("Object('json')"));
  // SAMPLE shares the completion kind Operator with the types, so that kind alone does not make a
  // name a type.
  EXPECT_FALSE(Tables::IsScalarTypeName("SAMPLE"));
  EXPECT_TRUE(Tables::IsAggregateFunctionName("GROUPARRAY"));
  // The name is in the window table but not among the aggregates, so the two lookups must stay
  // separate.
  EXPECT_FALSE(Tables::IsAggregateFunctionName("row_number"));
  EXPECT_TRUE(Tables::IsWindowFunctionName("Dense_Rank"));
  EXPECT_TRUE(Tables::IsWindowFunctionName("uniqExact"));
}

TEST(LspLanguageTablesTest, HoverDocumentation) {
  struct Case {
    const char* name;
    std::optional<std::string> expected;
  };
  // The input is trimmed and matched without regard to case against single-word keys. So "object"
  // and "double" find the entries of Object('json') and double precision, while those full names
  // and the second word "precision" find nothing.
  const std::vector<Case> cases = {
      {" Int32 ", "signed 32-bit integer"},
      // The clause keyword shares its key with the operation.
      {"SAMPLE", "sample(ratio) -> relation"},
      {"groupby", "groupBy(key, ...) -> relation"},
      {"object", "Object('json') declared type"},
      {"Object('json')", std::nullopt},
      {"double", "double precision alias normalized to Float64"},
      {"double precision", std::nullopt},
      {"precision", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(HoverDocumentation(c.name), c.expected) << c.name;

  // Functions come from the ClickHouse table, by their short name.
  const ClickHouseFunctionSpec* count = ClickHouseFunctionInventory::Find("count");
  // The pointer is dereferenced on the next line, so a missing entry has to stop the test here.
  ASSERT_NE(count, nullptr);
  // The qualifier db is dropped, and the text is the signature, a line feed and the description.
  EXPECT_EQ(HoverDocumentation("db.count"), FunctionSignature(*count) + "\n" + count->Description());
}

TEST(LspLanguageTablesTest, FunctionSignature) {
  struct Case {
    std::vector<std::string> labels;
    std::optional<std::int32_t> max;
    const char* expected;
  };
  // No maximum means an open list, marked by one "..." that is not doubled when the labels already
  // end in it. A maximum cuts the labels, so x and y with 1 give f(x), but it does not pad them: x
  // with 3 stays f(x).
  const std::vector<Case> cases = {
      {{"x", "y"}, std::nullopt, "f(x, y, ...) -> T"},
      {{}, std::nullopt, "f(...) -> T"},
      {{}, 0, "f() -> T"},
      {{"x", "y"}, 1, "f(x) -> T"},
      {{"x"}, 3, "f(x) -> T"},
      {{"x", "..."}, std::nullopt, "f(x, ...) -> T"},
      {{"x", "y"}, 0, "f() -> T"},
  };
  for (const Case& c : cases) {
    const ClickHouseFunctionSpec spec("f", ClickHouseFunctionKind::Scalar, 0, c.max, "T", {}, "about f",
                                      ImmutableList<std::string>(c.labels));
    EXPECT_EQ(FunctionSignature(spec), c.expected) << c.expected;
  }
  const ClickHouseFunctionSpec spec("g", ClickHouseFunctionKind::Scalar, 1, 1, "UInt8", {}, "Tests g.",
                                    ImmutableList<std::string>({"value"}));
  EXPECT_EQ(FunctionDocumentation(spec), "g(value) -> UInt8\nTests g.");
}

// One scanner reads backwards from an offset and the other forwards from an index. Both exist for
// UTF-16 and UTF-8 text, and their offsets count the units of the text they are given.
TEST(LspLanguageTablesTest, IdentifierScanners) {
  struct BeforeCase {
    std::u16string text;
    std::int64_t offset;
    std::optional<std::u16string> expected;
  };
  // White space just before the offset is skipped, then identifier characters are collected
  // backwards. In "a.b" with offset 2 the scan meets the full stop at once and finds nothing.
  const std::vector<BeforeCase> before = {
      {u"abc  ", 5, u"abc"},
      {u"a.b", 2, std::nullopt},  // a full stop before the offset
      {u"abc", 0, std::nullopt},
      {u"   ", 3, std::nullopt},
      {u"abc", 99, u"abc"},  // clamped
      {u"x 12", 4, u"12"},   // digits count: the scan is by character class
      {u"f(\u00E9t\u00E9 ", 7, u"\u00E9t\u00E9"},
      {u"\u3000where\u3000", 7, u"where"},  // ideographic space is white space
      {u"a\U0001D400", 3, std::nullopt},    // a surrogate is no letter
  };
  for (const BeforeCase& c : before) EXPECT_EQ(IdentifierBefore(std::u16string_view(c.text), c.offset), c.expected);
  EXPECT_EQ(IdentifierBefore(std::string_view("s\xC3\xA9l  "), 5), std::optional<std::string>("s\xC3\xA9l"));

  // The index is moved behind the identifier, here from 0 to 3, and stays where it was when none
  // starts there.
  std::size_t index = 0;
  EXPECT_EQ(ReadIdentifier(std::u16string_view(u"_x1 y"), index), u"_x1");
  EXPECT_EQ(index, 3u);
  index = 0;
  // A leading digit is refused here, although the backward scan accepts "12".
  EXPECT_EQ(ReadIdentifier(std::u16string_view(u"1ab"), index), u"");
  EXPECT_EQ(index, 0u);
  // A start past the end of the text is allowed, gives an empty name and leaves the index alone.
  index = 5;
  EXPECT_EQ(ReadIdentifier(std::u16string_view(u"ab"), index), u"");
  EXPECT_EQ(index, 5u);
  index = 0;
  EXPECT_EQ(ReadIdentifier(std::string_view("\xC3\xA9t\xC3\xA9.x"), index), "\xC3\xA9t\xC3\xA9");
  // Each accented letter takes two bytes in UTF-8, so three letters move the index by 2 + 1 + 2 =
  // 5.
  EXPECT_EQ(index, 5u);

  EXPECT_TRUE(IsIdentifierChar(u'_'));
  EXPECT_TRUE(IsIdentifierChar(u'\u0661'));  // Arabic-Indic digit one
  EXPECT_TRUE(IsIdentifierChar(u'\u02B0'));  // modifier letter
  EXPECT_FALSE(IsIdentifierChar(u'$'));
  EXPECT_FALSE(IsIdentifierChar(u'\u00B2'));  // superscript two is no decimal digit
  // Unicode calls this character a letter, but it lies outside the basic plane. Refusing it keeps
  // this check in line with the UTF-16 scan, where a surrogate is no letter.
  EXPECT_FALSE(IsIdentifierCodePoint(U'\U0001D400'));
}

TEST(LspLanguageTablesTest, NamesAndSpans) {
  struct Case {
    const char* first;
    const char* second;
    bool match;
  };
  // Only the part behind the last full stop is compared, ignoring case, so a.users and b.users
  // match despite their different qualifiers. In "users." that part is empty, which is why it does
  // not match users.
  const std::vector<Case> names = {
      {"db.users", "USERS", true},   {"users", "db.Users", true},   {"a.users", "b.users", true},
      {"db.users", "db.orders", false}, {"users", "user", false},   {"", "", true},
      {"users.", "users", false},
  };
  for (const Case& c : names) EXPECT_EQ(NamesMatch(c.first, c.second), c.match) << c.first << " " << c.second;
  EXPECT_EQ(UnqualifiedName("a.b.c"), "c");
  EXPECT_EQ(UnqualifiedName("abc"), "abc");

  // The third number of each position is the offset: outer covers 10 to 30 and inner 12 to 15.
  // Containment includes equal bounds, so a span contains itself.
  const SourceSpan outer{{1, 1, 10}, {1, 21, 30}};
  const SourceSpan inner{{1, 3, 12}, {1, 6, 15}};
  EXPECT_TRUE(SpanContains(outer, inner));
  EXPECT_TRUE(SpanContains(outer, outer));
  EXPECT_FALSE(SpanContains(inner, outer));
  EXPECT_FALSE(SpanContains(SourceSpan{{0, 0, 10}, {0, 0, 30}}, inner));  // no position
  EXPECT_FALSE(SpanContains(outer, SourceSpan{{0, 0, 12}, {0, 0, 15}}));
  // Only offsets count.
  EXPECT_TRUE(SameSpan(outer, SourceSpan{{7, 7, 10}, {9, 9, 30}}));
  EXPECT_FALSE(SameSpan(outer, inner));
}

TEST(LspLanguageTablesTest, TryGetRelationShapeFallsBackToMatchingNames) {
  auto shapes = std::make_shared<LspDocumentSnapshot::RelationShapeMap>();
  const auto columns = [](const char* name) {
    return ImmutableList<ClickHouseColumn>({ClickHouseColumn(name, ClickHouseTypes::Parse("UInt64"))});
  };
  // An exact name with no columns. The lookup for "empty" must pass over it and go on to db.empty.
  shapes->Set("empty", ImmutableList<ClickHouseColumn>());
  shapes->Set("a.orders", columns("first"));
  shapes->Set("b.orders", columns("second"));
  shapes->Set("db.empty", columns("qualified"));
  shapes->Set("users", columns("id"));
  LspDocumentSnapshot snapshot;
  snapshot.RelationShapes = shapes;

  // Reading column 0 needs a shape that is not empty, which the lookup guarantees for whatever it
  // returns.
  const auto firstColumn = [&](const char* name) -> std::string {
    const auto* found = TryGetRelationShape(snapshot, name);
    return found ? (*found)[0].Name() : "<none>";
  };
  EXPECT_EQ(firstColumn("USERS"), "id");
  EXPECT_EQ(firstColumn("db.users"), "id");
  EXPECT_EQ(firstColumn("orders"), "first");  // first in map order
  // An exact name wins over the search by unqualified name, which would have stopped at a.orders.
  EXPECT_EQ(firstColumn("b.orders"), "second");
  EXPECT_EQ(firstColumn("empty"), "qualified");  // an empty shape never counts
  EXPECT_EQ(firstColumn("missing"), "<none>");
}

TEST(LspLanguageTablesTest, AllQueriesWalksDepthFirst) {
  // The query inside the join argument (t2) comes after its outer query and before the later union
  // (t3). The val declaration adds nothing. The method body comes last, behind t4, although the
  // extension stands earlier in the text.
  const VelkorParseResult parsed = VelkorParser().Parse(
      "val v = 1\n"
      "view a = t1.innerJoin(t2.where(x == 1) on p == q).union(t3)\n"
      "extension [x: Int32] {\n"
      "  method m = self.where(x > 0)\n"
      "}\n"
      "t4.limit(3)\n");
  std::vector<std::string> sources;
  for (const auto& query : AllQueries(*parsed.Document())) {
    // As gives null for a source that is not a table, and "?" then keeps its place in the list.
    const auto* table = query->Source()->As<TableSource>();
    sources.push_back(table ? table->Name() : "?");
  }
  EXPECT_EQ(sources, (std::vector<std::string>{"t1", "t2", "t3", "t4", "self"}));
}

TEST(LspLanguageTablesTest, TextBuilders) {
  EXPECT_EQ(MarkdownContent("a").dump(), R"({"kind":"markdown","value":"a"})");
  // Only the backtick is escaped here. The pipe stays, since this text is not meant for a table
  // cell.
  EXPECT_EQ(EscapeMarkdown("a `b` | c"), "a \\`b\\` | c");
  EXPECT_EQ(ColumnPreview(0), "0 columns");
  EXPECT_EQ(ColumnPreview(1), "1 column");
  EXPECT_EQ(ColumnPreview(2), "2 columns");

  const VelkorParseResult parsed = VelkorParser().Parse("table t [id: UInt64, name: String]\n");
  const auto& statements = parsed.Document()->Statements();
  ASSERT_EQ(statements.size(), 1u);
  EXPECT_EQ(ColumnList(statements[0]->As<TableDeclarationStatement>()->Columns()), "[id: UInt64, name: String]");
  // No columns means that the shape is open, shown as the word relation, whereas an empty
  // parameter list still shows its parentheses.
  EXPECT_EQ(ColumnList(NodeList<ColumnDeclaration>()), "relation");
  const NodeList<RoutineParameter> parameters({std::make_shared<const RoutineParameter>("a", "Int32", SourceSpan{}),
                                               std::make_shared<const RoutineParameter>("b", "String", SourceSpan{})});
  EXPECT_EQ(ParameterList(parameters), "(a: Int32, b: String)");
  EXPECT_EQ(ParameterList(NodeList<RoutineParameter>()), "()");
}

}  // namespace
}  // namespace velkor::lsp
