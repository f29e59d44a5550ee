/*
 * Checks how columns, relation shapes and module outlines become the JSON an editor receives. Most
 * tests build a document snapshot from source text, in some cases overwrite its shapes or imported
 * modules by hand, and compare the resulting JSON by member or by exact dump. The small builders
 * supply columns with or without lineage, since lineage decides the source text, the change
 * summary and the ranges. The last test covers the way in: request params are read first, and the
 * accepted ones are then passed on to the hints.
 */
#include "lsp/LspRelationTypes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "clickhouse/schema/ClickHouseColumn.h"
#include "clickhouse/schema/ClickHouseTypes.h"
#include "lsp/JsonRpcProtocolException.h"
#include "lsp/LspDocuments.h"

namespace velkor::lsp {
namespace {

using Json = nlohmann::ordered_json;

// Returns the dereferenced snapshot by value, so a test can replace its members after the local
// document store is gone.
LspDocumentSnapshot SnapshotOf(const std::string& text) {
  LspDocuments documents(24);
  return *documents.CreateStandaloneSnapshot("file:///w/a.velkor", text, 1);
}

// Leaving out the lineage gives a null pointer, which is the "no lineage" case in the tests below.
ClickHouseColumn Column(const std::string& name, const std::string& type,
                        std::shared_ptr<const ClickHouseColumnLineage> lineage = nullptr) {
  return ClickHouseColumn(name, ClickHouseTypes::Parse(type), std::move(lineage));
}

// The first two arguments are fixed because the source text depends only on the expression,
// relation and column varied here.
std::shared_ptr<const ClickHouseColumnLineage> Lineage(std::string expression, std::optional<std::string> relation,
                                                       std::optional<std::string> column) {
  return std::make_shared<const ClickHouseColumnLineage>("select", "summary", std::move(expression),
                                                         std::move(relation), std::move(column));
}

// The source is "relation.column" only when both parts hold something other than white space;
// otherwise it is the expression, even an empty one. So relation "t" with column "a" gives "t.a",
// while "t" with a tab gives the expression "e".
TEST(LspRelationTypesTest, ColumnSource) {
  struct Case {
    ClickHouseColumn column;
    std::string expected;
    const char* why;
  };
  const std::vector<Case> cases = {
      {Column("a", "Int32"), "", "no lineage"},
      {Column("a", "Int32", Lineage("a", "t", "a")), "t.a", "relation and column"},
      {Column("a", "Int32", Lineage("x + 1", std::nullopt, std::nullopt)), "x + 1", "an expression only"},
      {Column("a", "Int32", Lineage("", "t", std::nullopt)), "", "a relation without column: the (empty) expression"},
      {Column("a", "Int32", Lineage("e", " ", "a")), "e", "a white-space relation does not count"},
      {Column("a", "Int32", Lineage("e", "t", "\t")), "e", "nor does a white-space column"},
  };
  for (const Case& c : cases) EXPECT_EQ(ColumnSource(c.column), c.expected) << c.why;
}

TEST(LspRelationTypesTest, PreviewEscapesBackticks) {
  EXPECT_EQ(RelationTypePreview({}), "[]");
  EXPECT_EQ(RelationTypePreview({Column("a", "Int32"), Column("b", "String")}), "[a: Int32, b: String]");
  // The C++ literal holds one backslash, so the name we`ird must come out with a single backslash
  // before its backtick.
  EXPECT_EQ(RelationTypePreview({Column("we`ird", "Int32")}), "[we\\`ird: Int32]");
}

TEST(LspRelationTypesTest, ColumnRangesOnlyWithAPosition) {
  const LspDocumentSnapshot snapshot = SnapshotOf("table t [id: UInt64]\n");
  const SourceSpan placed{{1, 7, 6}, {1, 9, 8}};
  const auto lineage = [&](std::optional<SourceSpan> source, std::optional<SourceSpan> output) {
    return std::make_shared<const ClickHouseColumnLineage>("rename", "renamed", "id", "t", "id", source, output);
  };
  const Json both = ColumnJson(snapshot, Column("id", "UInt64", lineage(placed, placed)));
  EXPECT_EQ(both["sourceRange"].dump(), R"({"start":{"line":0,"character":6},"end":{"line":0,"character":8}})");
  EXPECT_EQ(both["range"], both["sourceRange"]);
  // Absent, not null, when missing or without a position.
  for (const Json& json : {ColumnJson(snapshot, Column("id", "UInt64", lineage(std::nullopt, std::nullopt))),
                           ColumnJson(snapshot, Column("id", "UInt64", lineage(SourceSpan(), SourceSpan())))}) {
    // A default-constructed span counts as having no position, just like an absent one. The rest
    // of the lineage must still be written.
    EXPECT_FALSE(json.contains("sourceRange")) << json.dump();
    EXPECT_FALSE(json.contains("range")) << json.dump();
    EXPECT_EQ(json["lastChangeKind"], "rename");
    EXPECT_EQ(json["lastChangeSummary"], "renamed");
    EXPECT_EQ(json["source"], "t.id");
  }
}

TEST(LspRelationTypesTest, TypeInfoMembersOnlyWhenPresent) {
  // Comparing the whole dump fixes the member order and also proves that no length or wrappers
  // member appears for a decimal. The J delimiter is needed because the text itself contains a
  // parenthesis followed by a quote, which would end a plain raw string.
  EXPECT_EQ(TypeInfoJson(ClickHouseTypes::Parse("Decimal(10, 2)").Metadata()).dump(),
            R"J({"displayName":"Decimal(10, 2)","sourceName":"Decimal(10, 2)","sqlTypeName":"Decimal(10, 2)",)J"
            R"J("family":"decimal","nullability":"unknown","precision":10,"scale":2})J");
  // Nullability and length must be found through the nesting: Nullable sits inside LowCardinality,
  // and the length 3 belongs to the innermost type. The two outer types are the two wrappers.
  const Json nullable = TypeInfoJson(ClickHouseTypes::Parse("LowCardinality(Nullable(FixedString(3)))").Metadata());
  EXPECT_EQ(nullable["nullability"], "nullable");
  EXPECT_EQ(nullable["length"], 3);
  EXPECT_EQ(nullable["wrappers"].size(), 2u);
}

TEST(LspRelationTypesTest, ImportedModulesFollowTheCurrentFileInSourceOrder) {
  LspDocumentSnapshot snapshot = SnapshotOf("import b.m\nimport a.m { v -> w }\nview x = w.select(id)\n");
  // Starts at column 1 and runs nine characters. The second import starts at offset 11 because the
  // first line takes ten characters and a newline.
  const auto span = [](int line, int offset) { return SourceSpan{{line, 1, offset}, {line, 10, offset + 9}}; };
  // The outlines arrive out of source order; one without a module name.
  LspImportedModuleOutline second{"a.m", span(2, 11), {}};
  // The detail given here must be dropped for a view, whose columns already describe it; the
  // extension method below keeps its own.
  second.Symbols.push_back({"w", VelkorSyntaxKind::View, std::string("ignored for relations"), span(2, 11),
                            std::vector<ClickHouseColumn>{Column("id", "UInt64")}});
  LspImportedModuleOutline first{"", span(1, 0), {}};
  first.Symbols.push_back(
      {"f", VelkorSyntaxKind::ExtensionMethod, std::string("=> [id: UInt64]"), span(1, 0), std::nullopt});
  snapshot.ImportedModules = {second, first};

  const Json groups = RelationTypes(snapshot)["groups"];
  // Must be fatal, since indexing a const JSON array past its end is undefined.
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0]["name"], "Current file");
  // A missing module name is written as null and missing columns as an empty array, so both
  // members stay present. The symbol's one span serves as both range and selectionRange.
  EXPECT_EQ(groups[1].dump(),
            R"({"name":null,"kind":"import","range":{"start":{"line":0,"character":0},"end":{"line":0,"character":9}},)"
            R"("symbols":[{"name":"f","kind":"extensionMethod","detail":"=> [id: UInt64]",)"
            R"("range":{"start":{"line":0,"character":0},"end":{"line":0,"character":9}},)"
            R"("selectionRange":{"start":{"line":0,"character":0},"end":{"line":0,"character":9}},"columns":[]}]})");
  EXPECT_EQ(groups[2]["name"], "a.m");
  EXPECT_EQ(groups[2]["symbols"][0]["detail"], "");
  EXPECT_EQ(groups[2]["symbols"][0]["columns"][0]["name"], "id");
}

TEST(LspRelationTypesTest, ViewsWithoutShapeAndTablesWithDeclaredColumns) {
  LspDocumentSnapshot snapshot =
      SnapshotOf("table t [id: UInt64, label: LowCardinality(String)]\nview v = t.select(id)\n");
  // As after a compile that inferred nothing.
  snapshot.RelationShapes = std::make_shared<const LspDocumentSnapshot::RelationShapeMap>();
  // The shape map is present but empty, so the table falls back on its declared columns and the
  // view has nothing to show.
  const Json symbols = LocalRelationTypeSymbols(snapshot);
  ASSERT_EQ(symbols.size(), 2u);
  EXPECT_EQ(symbols[0]["columns"].size(), 2u);
  EXPECT_EQ(symbols[0]["columns"][1]["typeInfo"]["displayName"], "LowCardinality(String)");
  // Declared columns have no lineage, so the summary carries this fixed text.
  EXPECT_EQ(symbols[0]["columns"][1]["lastChangeSummary"], "lineage unavailable");
  EXPECT_EQ(symbols[1]["name"], "v");
  EXPECT_EQ(symbols[1]["columns"], Json::array());
  EXPECT_EQ(RelationTypeColumns(snapshot, "v").size(), 0u);
  // The declared table gets no hint either: declared columns alone do not produce one.
  EXPECT_EQ(InlayHints(snapshot, LspInlayHintParams{}), Json::array());
}

TEST(LspRelationTypesTest, ShapesAreFoundByTheirLastNamePart) {
  LspDocumentSnapshot snapshot = SnapshotOf("table t [id: UInt64]\n");
  auto shapes = std::make_shared<LspDocumentSnapshot::RelationShapeMap>();
  // The key differs from the declared name in both prefix and case, yet must still be found for
  // "t".
  shapes->Set("db.T", ImmutableList<ClickHouseColumn>({Column("n", "Int8")}));
  snapshot.RelationShapes = shapes;
  ASSERT_EQ(RelationTypeColumns(snapshot, "t").size(), 1u);
  const Json hints = InlayHints(snapshot, LspInlayHintParams{});
  ASSERT_EQ(hints.size(), 1u);
  // The shape's column n is shown, not the declared id, so a shape takes precedence over the
  // declaration. The hint sits at character 7, right after "table t".
  EXPECT_EQ(hints[0]["label"], ": [n: Int8]");
  EXPECT_EQ(hints[0]["position"].dump(), R"({"line":0,"character":7})");
}

TEST(LspRelationTypesTest, InlayHintLinesMustBeIntegers) {
  const LspDocumentSnapshot snapshot = SnapshotOf("table t [id: UInt64]\n");
  struct Refused {
    const char* params;
    const char* end;
  };
  // The start is read first: with both wrong, the start answers.
  for (const Refused& c : {Refused{R"({"range":{"start":{"line":"0"}}})", "start"},
                           Refused{R"({"range":{"start":{"line":null},"end":{"line":"1"}}})", "start"},
                           Refused{R"({"range":{"start":{"line":0},"end":{"line":0.5}}})", "end"},
                           Refused{R"({"range":{"start":{"line":0},"end":{"line":{}}}})", "end"}}) {
    const LspRead<LspInlayHintParams> read = LspInlayHintParams::FromJson(Json::parse(c.params));
    ASSERT_FALSE(read.Ok()) << c.params;
    EXPECT_EQ(read.Error().Message,
              std::string("Invalid params: the inlay hint range's ") + c.end + " line must be an integer.");
  }
  // A bound stays unset when the range, its start or end, or the line member is absent or the
  // container is not an object. This differs from a line that is present but null, which is
  // refused above.
  struct Bounds {
    const char* params;
    std::optional<std::int64_t> first;
    std::optional<std::int64_t> last;
  };
  // Integers too large for the bounds are clamped, not refused. The limits are symmetric, so the
  // lowest 64-bit value becomes -2147483647 and not -2147483648.
  for (const Bounds& c :
       {Bounds{R"({"range":null})", std::nullopt, std::nullopt},
        Bounds{R"({"range":{"start":[],"end":1}})", std::nullopt, std::nullopt},
        Bounds{R"({"range":{"start":{}}})", std::nullopt, std::nullopt},
        Bounds{R"({"range":{"start":{"line":-9223372036854775808},"end":{"line":18446744073709551615}}})", -2147483647,
               2147483647}}) {
    const LspRead<LspInlayHintParams> read = LspInlayHintParams::FromJson(Json::parse(c.params));
    ASSERT_TRUE(read.Ok()) << c.params;
    EXPECT_EQ(read.Value().FirstLine, c.first) << c.params;
    EXPECT_EQ(read.Value().LastLine, c.last) << c.params;
    // Clamped bounds must also be usable afterwards, so each accepted read is passed on to the
    // hint code.
    EXPECT_NO_THROW(InlayHints(snapshot, read.Value())) << c.params;
  }
}

}  // namespace
}  // namespace velkor::lsp
