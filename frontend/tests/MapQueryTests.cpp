// Mapping of queries and query sources: spans of real sources through the
// language's grammar (what each form maps to is in corpus/queries.txt), and
// hand-made trees for the shapes it never produces.
#include <gtest/gtest.h>

#include "frontend/tests/MapDeclarationTestSupport.h"
#include "frontend/VelkorMapperFamilies.h"
#include "frontend/tests/MapExpressionTestSupport.h"

namespace velkor {
namespace {

using namespace frontendtest;
using Strings = std::vector<std::string>;

// The text is reassigned before each mapping because spans refer to the mapped source, so Covered
// has to be given the very string that MapSource was given. The first query stands alone and the
// others are the body of a view; OnlyQuery finds it either way.
TEST(MapQuerySources, BindingsAndSpans) {
  std::string text = "x.select(a)";
  // A query without a with block has no binding list at all. That differs from an empty with
  // block, which the hand-made trees below expect as an empty list, dumped as Bindings=[].
  EXPECT_FALSE(OnlyQuery(MapSource(text))->Bindings().has_value());

  text = "view v = \"m.ns.src\".select(a)";
  QueryExpressionPtr query = OnlyQuery(MapSource(text));
  // The span of the source keeps the quotation marks, and the span of the query starts at its
  // source, leaving out "view v = ".
  EXPECT_EQ(Covered(query->Source()->Span(), text), "\"m.ns.src\"");
  EXPECT_EQ(Covered(query->Span(), text), "\"m.ns.src\".select(a)");

  text = "view v = jsonTable(j, [id -> $.id.asInt])";
  query = OnlyQuery(MapSource(text));
  const auto* json = query->Source()->As<JsonTableSource>();
  // This has to stop the test, since As gives null for a source of another kind and the lines
  // below dereference the result.
  ASSERT_NE(json, nullptr);
  EXPECT_EQ(Covered(json->ColumnPath()->Span(), text), "$.id.asInt");
  // The call holds a JSON value and a column list but no path. The mapper fills one in, and having
  // no text of its own it takes the span of the whole call, while the column path above covers
  // just its own characters.
  EXPECT_EQ(Covered(json->Path()->Span(), text), "jsonTable(j, [id -> $.id.asInt])");

  text = "view v = <[a, b 1, 2]>";
  query = OnlyQuery(MapSource(text));
  const auto* rows = query->Source()->As<MultiRowRelationSource>();
  ASSERT_NE(rows, nullptr);
  // The literal names the columns a and b and then gives 1 and 2, which makes one row, and index 1
  // in that row is the value 2. The size is asserted because the next line indexes into the rows.
  ASSERT_EQ(rows->Rows().size(), 1u);
  EXPECT_EQ(Covered(rows->Rows()[0][1]->Span(), text), "2");
}

// --- Hand-made trees -------------------------------------------------------

FakeNode Statement(FakeNode query) { return Inner("executable_stmt", {Field("body", std::move(query))}); }
// Puts the form under test below the "body" field of a query_expr. The first case of the table
// leaves exactly this field out and so builds its query_expr directly.
FakeNode QueryOf(FakeNode body) { return Inner("query_expr", {Field("body", std::move(body))}); }
// The fields decide which kind of source is mapped: "name" alone gives a table, "row" a row
// literal, and "name" with "arguments" a call such as jsonTable.
FakeNode Source(std::vector<FakeChild> fields) { return Inner("query_source", std::move(fields)); }
// Steps sit one level down, in the "step" field of a query_step, which itself hangs on a "step"
// field of the query.
FakeNode Step(FakeNode step) { return Inner("query_step", {Field("step", std::move(step))}); }
// A well-formed step for queries whose source is broken. It dumps as a WhereOperation, so the
// expected Operations list shows whether the steps were still mapped.
FakeNode Where(const std::string& name) {
  return Inner("where_step", {Token("where"), Field("predicate", FakeDottedName({name}))});
}

// Query is the query_expr node without its statement, which the loop adds. Dump is the expected
// tree after recovery, and Diagnostics holds the complete list in order, each entry reading
// category, message and the text its span covers.
struct FakeQueryCase {
  std::string Label;
  FakeNode Query;
  std::string Dump;
  Strings Diagnostics;
};

// Whatever is broken, mapping must still deliver a query with a source. Where no name can be read,
// that source is a TableSource with an empty name, so code that walks the tree finds no null
// there.
TEST(MapQueryDiagnostics, MalformedTreesReportAndKeepAPlaceholder) {
  // Covered texts show the tokens of a fake tree joined by single spaces, as in "with { } odd".
  // The forms recover differently. A standard query without source skips its steps, so odd_step is
  // not reported, while a simple query without source reports twice and still maps its where step.
  // The module-qualified form is refused but keeps the joined name m.ns.src; the schema-qualified
  // one ends with an empty name.
  const std::vector<FakeQueryCase> cases{
      {"query without body", Inner("query_expr", {Token("q")}),
       R"((QueryExpression Source=(TableSource Name="") Operations=[]))",
       {"PARSE | Expected Tree-sitter query_expr body field while mapping the semantic AST. | q"}},
      {"query of an unknown kind", QueryOf(Inner("odd_query_expr", {Token("q")})),
       R"((QueryExpression Source=(TableSource Name="") Operations=[]))",
       {"PARSE | Unsupported query node 'odd_query_expr'. | q"}},
      {"standard query without source keeps its bindings and skips its steps",
       QueryOf(Inner("standard_query_expr",
                     {Field("bindings", Inner("with_block", {Token("with"), Token("{"), Token("}")})),
                      Field("step", Step(Inner("odd_step", {Token("odd")})))})),
       R"((QueryExpression Source=(TableSource Name="") Operations=[] Bindings=[]))",
       {"PARSE | Expected query source. | with { } odd"}},
      {"simple query without source",
       QueryOf(Inner("simple_query_expr", {Token("."), Field("step", Step(Where("a")))})), R"((QueryExpression
  Source=(TableSource Name="")
  Operations=[(WhereOperation Predicate=(IdentifierExpression Name="a"))]))",
       {"PARSE | Expected Tree-sitter simple query source while mapping the semantic AST; got '<missing>'. | . "
        "where a",
        "PARSE | Expected query source. | . where a"}},
      {"module-qualified query",
       QueryOf(Inner("module_qualified_query_expr",
                     {Field("source", Inner("module_qualified_query_source",
                                            {Field("module", FakeIdentifier("m")), Field("namespace", FakeIdentifier("ns")),
                                             Field("source", FakeIdentifier("src"))})),
                      Field("step", Step(Where("a")))})),
       R"((QueryExpression
  Source=(TableSource Name="m.ns.src")
  Operations=[(WhereOperation Predicate=(IdentifierExpression Name="a"))]))",
       {"PARSE | Unquoted module source 'm.ns.src' is no longer supported. Quote the full module source name, for "
        "example \"m.ns.src\". | m ns src"}},
      {"schema-qualified query",
       QueryOf(Inner("schema_qualified_query_expr",
                     {Field("source", Inner("schema_qualified_query_source_prefix",
                                            {Field("schema", FakeIdentifier("s")), Field("source", Leaf("string", "'t'"))})),
                      Field("step", Step(Where("a")))})),
       R"((QueryExpression
  Source=(TableSource Name="")
  Operations=[(WhereOperation Predicate=(IdentifierExpression Name="a"))]))",
       {"PARSE | Expected Tree-sitter schema-qualified query source while mapping the semantic AST; got "
        "'schema_qualified_query_source_prefix'. | s 't'"}},
      {"binding without name and body",
       QueryOf(Inner("standard_query_expr",
                     {Field("bindings", Inner("with_block", {Field("binding", Inner("named_query", {Token("=")}))})),
                      Field("source", Source({Field("name", FakeDottedName({"t"}))}))})),
       R"((QueryExpression
  Source=(TableSource Name="t")
  Operations=[]
  Bindings=[
    (QueryBinding Name="" Query=(QueryExpression Source=(TableSource Name="") Operations=[]))]))",
       {"PARSE | Expected Tree-sitter identifier field 'name' for with binding name while mapping the semantic AST; "
        "got '<missing>'. | =",
        "PARSE | Expected Tree-sitter query_expr field 'body' for with binding body while mapping the semantic AST; "
        "got '<missing>'. | ="}},
      {"source without name", QueryOf(Inner("standard_query_expr", {Field("source", Source({Token("(")}))})),
       R"((QueryExpression Source=(TableSource Name="") Operations=[]))",
       {"PARSE | Expected Tree-sitter query source name while mapping the semantic AST; got '<missing>'. | ("}},
      {"relation field without name and value",
       QueryOf(Inner("standard_query_expr",
                     {Field("source", Source({Field("row", Inner("single_row_relation",
                                                                 {Token("{"), Inner("relation_field", {Token(":")}),
                                                                  Token("}")}))}))})),
       R"((QueryExpression
  Source=(SingleRowRelationSource Fields=[(RelationLiteralField Name="" Value=(MissingExpression))])
  Operations=[]))",
       {"PARSE | Expected row literal field name while mapping the semantic AST. | :",
        "PARSE | Expected Tree-sitter row literal field value node while mapping the semantic AST. | :"}},
      {"jsonTable with an empty argument list",
       QueryOf(Inner("standard_query_expr",
                     {Field("source", Source({Field("name", FakeIdentifier("jsonTable")), Token("("),
                                              Field("arguments", Inner("scalar_expr_list", {Token(" ")})),
                                              Token(")")}))})),
       R"((QueryExpression
  Source=(JsonTableSource
    Json=(MissingExpression)
    Path=(LiteralExpression Text="'$'" Kind=String)
    ColumnName=""
    ColumnType=""
    ColumnPath=(LiteralExpression Text="'$'" Kind=String))
  Operations=[]))",
       {"PARSE | Expected Tree-sitter jsonTable JSON argument node while mapping the semantic AST. | jsonTable (   )",
        "PARSE | Expected jsonTable column name. |  ", "PARSE | Expected jsonTable column type. |  "}},
      {"rowsFromWithOrdinality with an empty argument list",
       QueryOf(Inner("standard_query_expr",
                     {Field("source", Source({Field("name", FakeIdentifier("rowsFromWithOrdinality")), Token("("),
                                              Field("arguments", Inner("scalar_expr_list", {Token(" ")})),
                                              Token(")")}))})),
       R"((QueryExpression
  Source=(RowsFromWithOrdinalitySource FunctionCall=(MissingExpression))
  Operations=[]))",
       {"PARSE | Expected Tree-sitter rowsFromWithOrdinality query argument node while mapping the semantic AST. | "
        "rowsFromWithOrdinality (   )"}},
      {"descriptor argument with a bad column",
       QueryOf(Inner("standard_query_expr",
                     {Field("source",
                            Source({Field("name", FakeIdentifier("jsonTable")), Token("("),
                                    Field("arguments",
                                          Inner("scalar_expr_list",
                                                {Field("expression", FakeDottedName({"j"})), Token(","),
                                                 Field("expression",
                                                       Inner("json_table_descriptor",
                                                             {Field("field", Inner("json_table_field", {Token("->")}))}))})),
                                    Token(")")}))})),
       R"((QueryExpression
  Source=(JsonTableSource
    Json=(IdentifierExpression Name="j")
    Path=(LiteralExpression Text="'$'" Kind=String)
    ColumnName=""
    ColumnType="TEXT"
    ColumnPath=(LiteralExpression Text="'$'" Kind=String))
  Operations=[]))",
       // The argument is mapped as an expression first, then read again as
       // the source's descriptor.
       {"PARSE | Expected Tree-sitter JSON_TABLE descriptor expression column name identifier field while mapping "
        "the semantic AST. | ->",
        "PARSE | Expected Tree-sitter JSON_TABLE descriptor expression path node while mapping the semantic AST; "
        "got '<missing>'. | ->",
        "PARSE | Expected Tree-sitter JSON_TABLE descriptor column name identifier field while mapping the semantic "
        "AST. | ->",
        "PARSE | Expected Tree-sitter JSON_TABLE descriptor path node while mapping the semantic AST; got "
        "'<missing>'. | ->"}},
  };
  for (const FakeQueryCase& c : cases) {
    SCOPED_TRACE(c.Label);
    // Each case gets a tree of its own, so the spans and diagnostics of one case cannot mix with
    // those of another.
    const FakeSyntaxTree tree(FakeSource({Statement(c.Query)}));
    const VelkorParseResult result = MapFake(tree);
    // Compared before the query is looked at, so a wrong diagnostic is still shown when the query
    // turns out to be null.
    EXPECT_EQ(DescribeAll(result, tree.Text()), c.Diagnostics);
    const QueryExpressionPtr query = OnlyQuery(result);
    // A failure here leaves the whole test, not just this round of the loop, so the later cases do
    // not run.
    ASSERT_NE(query, nullptr);
    EXPECT_EQ(Dump(query), c.Dump);
  }
}

TEST(MapQueryHelpers, QuotedModuleSourcesAndSourceNames) {
  // Blanks outside the quotes are trimmed before the quotes are looked for.
  EXPECT_EQ(mapping::UnquoteQuotedModuleSource(" \"a.b\" "), "a.b");
  // Blanks inside the quotes belong to the name and stay, and an escaped quote loses its
  // backslash.
  EXPECT_EQ(mapping::UnquoteQuotedModuleSource("\" a\\\"b \""), " a\"b ");
  // The input holds a backslash followed by the letter n, not a line break. Other escapes than the
  // quote are not decoded, so both characters come back.
  EXPECT_EQ(mapping::UnquoteQuotedModuleSource("\"a\\nb\""), "a\\nb");
  // A lone quote is both first and last character, so checking the two ends is not enough; the
  // text needs at least two characters.
  EXPECT_EQ(mapping::UnquoteQuotedModuleSource("\""), "");
  EXPECT_EQ(mapping::UnquoteQuotedModuleSource("'a'"), "");
  // An empty name gives the same empty string as the two refused inputs above, so the result alone
  // does not tell them apart.
  EXPECT_EQ(mapping::UnquoteQuotedModuleSource("\"\""), "");
}

}  // namespace
}  // namespace velkor
