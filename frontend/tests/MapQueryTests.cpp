// Mapping of queries and query sources: real sources through the language's
// grammar, and hand-made trees for the shapes it never produces.
#include <gtest/gtest.h>

#include "frontend/tests/MapDeclarationTestSupport.h"
#include "frontend/VelkorMapperFamilies.h"
#include "frontend/tests/MapExpressionTestSupport.h"

namespace velkor {
namespace {

using namespace frontendtest;
using Strings = std::vector<std::string>;

struct Case {
  std::string Text;
  std::string Rendered;
  Strings Diagnostics;
};

TEST(MapQuerySources, RealSourcesMapToTheirRecords) {
  REQUIRE_REAL_GRAMMAR();
  const std::vector<Case> cases{
      {"x.select(a)", "table(x) | select(a)", {}},
      {"db.t.select(a)", "table(db.t) | select(a)", {}},
      {"view v = x", "table(x)", {}},
      {"view v = f(1).select(a)", "function f(Integer:1) | select(a)", {}},
      {"view v = (x.select(a)).where(b)", "subquery(table(x) | select(a) alias '') | where(b)", {}},
      {"with { a = x.select(b), c = y } a.where(d)", "with{a=table(x) | select(b); c=table(y)} table(a) | where(d)", {}},
      // Quoted module sources.
      {"view v = \"m.ns.src\".select(a)", "module(m.ns.src) | select(a)", {}},
      {"view v = \"a\\\"b.c.d\"", "module(a\"b.c.d)", {}},
      {"view v = \"a.b\"",
       "module(a.b)",
       {"PARSE | Quoted module source 'a.b' must include at least one module path segment and an exported source "
        "name. Use a.b without quotes for SQL schema-qualified sources. | \"a.b\""}},
      {"view v = \"a..b\"",
       "module(a..b)",
       {"PARSE | Quoted module source 'a..b' must include at least one module path segment and an exported source "
        "name. Use a..b without quotes for SQL schema-qualified sources. | \"a..b\""}},
      {"view v = \"\"",
       "table()",
       {"PARSE | Expected Tree-sitter query source name while mapping the semantic AST; got "
        "'quoted_module_query_source'. | \"\""}},
      // In a standard query the steps report before the source.
      {"view v = \"a.b\".unionByName(y)",
       "module(a.b)",
       {"UNSUPPORTED | '.unionByName' is DuckDB-specific syntax and is not supported by ClickHouse. | "
        "unionByName(y)",
        "PARSE | Quoted module source 'a.b' must include at least one module path segment and an exported source "
        "name. Use a.b without quotes for SQL schema-qualified sources. | \"a.b\""}},
      // Relation literals.
      {"view v = {a: 1, b: 2}", "row{a:Integer:1, b:Integer:2}", {}},
      {"view v = [a -> 1]", "row{a:Integer:1}", {}},
      {"view v = [{a: 1}, {a: 2}]", "rows[{a:Integer:1}, {a:Integer:2}]", {}},
      {"view v = <[a, b 1, 2, 3, 4,]>", "rows[{a:Integer:1, b:Integer:2}, {a:Integer:3, b:Integer:4}]", {}},
      {"view v = <[a b]>", "rows[{a:b}]", {}},
      // Values that do not fill the last row are reported, not dropped
      // silently.
      {"view v = <[a, b 1, 2, 3]>",
       "rows[{a:Integer:1, b:Integer:2}]",
       {"PARSE | Expected relation literal values to fill whole rows of 2 columns while mapping the semantic AST; "
        "got 3 values. | 1, 2, 3"}},
      // Table functions and the two special names.
      {"view v = jsonTable(j, '$.items', id, Int, '$.id', ignored)",
       "jsonTable(j, String:'$.items', id, Int, String:'$.id')", {}},
      {"view v = JSONTABLE(j)",
       "jsonTable(j, String:'$', , , String:'$')",
       {"PARSE | Expected jsonTable column name. | j", "PARSE | Expected jsonTable column type. | j"}},
      {"view v = jsontable(j, '$', f(x), 'Int')",
       "jsonTable(j, String:'$', , Int, String:'$')",
       {"PARSE | Expected jsonTable column name to be an identifier or literal. | f(x)"}},
      {"view v = jsonTable(j, [id -> $.id.asInt])", "jsonTable(j, String:'$', id, INTEGER, String:'$.id')", {}},
      {"view v = rowsFromWithOrdinality(unnest(a), b)", "rowsFrom(unnest(a))", {}},
      {"view v = RowsFromWithOrdinality(f(x))", "rowsFrom(f(x))", {}},
      {"view v = jsonTable()", "table(jsonTable)", {}},
      {"view v = numbers(10)", "function numbers(Integer:10)", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    const VelkorParseResult result = MapSource(c.Text);
    EXPECT_EQ(DescribeAll(result, c.Text), c.Diagnostics);
    const QueryExpressionPtr query = OnlyQuery(result);
    ASSERT_NE(query, nullptr);
    EXPECT_EQ(RenderQuery(query), c.Rendered);
  }
}

TEST(MapQuerySources, BindingsAndSpans) {
  REQUIRE_REAL_GRAMMAR();
  std::string text = "x.select(a)";
  EXPECT_FALSE(OnlyQuery(MapSource(text))->Bindings().has_value());

  text = "view v = \"m.ns.src\".select(a)";
  QueryExpressionPtr query = OnlyQuery(MapSource(text));
  EXPECT_EQ(Covered(query->Source()->Span(), text), "\"m.ns.src\"");
  EXPECT_EQ(Covered(query->Span(), text), "\"m.ns.src\".select(a)");

  text = "view v = jsonTable(j, [id -> $.id.asInt])";
  query = OnlyQuery(MapSource(text));
  const auto* json = query->Source()->As<JsonTableSource>();
  ASSERT_NE(json, nullptr);
  EXPECT_EQ(Covered(json->ColumnPath()->Span(), text), "$.id.asInt");
  EXPECT_EQ(Covered(json->Path()->Span(), text), "jsonTable(j, [id -> $.id.asInt])");

  text = "view v = <[a, b 1, 2]>";
  query = OnlyQuery(MapSource(text));
  const auto* rows = query->Source()->As<MultiRowRelationSource>();
  ASSERT_NE(rows, nullptr);
  ASSERT_EQ(rows->Rows().size(), 1u);
  EXPECT_EQ(Covered(rows->Rows()[0][1]->Span(), text), "2");
}

// --- Hand-made trees -------------------------------------------------------

FakeNode Statement(FakeNode query) { return Inner("executable_stmt", {Field("body", std::move(query))}); }
FakeNode QueryOf(FakeNode body) { return Inner("query_expr", {Field("body", std::move(body))}); }
FakeNode Source(std::vector<FakeChild> fields) { return Inner("query_source", std::move(fields)); }
FakeNode Step(FakeNode step) { return Inner("query_step", {Field("step", std::move(step))}); }
FakeNode Where(const std::string& name) {
  return Inner("where_step", {Token("where"), Field("predicate", FakeDottedName({name}))});
}

struct FakeCase {
  std::string Label;
  FakeNode Query;
  std::string Rendered;
  Strings Diagnostics;
};

TEST(MapQueryDiagnostics, MalformedTreesReportAndKeepAPlaceholder) {
  const std::vector<FakeCase> cases{
      {"query without body", Inner("query_expr", {Token("q")}), "table()",
       {"PARSE | Expected Tree-sitter query_expr body field while mapping the semantic AST. | q"}},
      {"query of an unknown kind", QueryOf(Inner("odd_query_expr", {Token("q")})), "table()",
       {"PARSE | Unsupported query node 'odd_query_expr'. | q"}},
      {"standard query without source keeps its bindings and skips its steps",
       QueryOf(Inner("standard_query_expr",
                     {Field("bindings", Inner("with_block", {Token("with"), Token("{"), Token("}")})),
                      Field("step", Step(Inner("odd_step", {Token("odd")})))})),
       "with{} table()", {"PARSE | Expected query source. | with { } odd"}},
      {"simple query without source",
       QueryOf(Inner("simple_query_expr", {Token("."), Field("step", Step(Where("a")))})), "table() | where(a)",
       {"PARSE | Expected Tree-sitter simple query source while mapping the semantic AST; got '<missing>'. | . "
        "where a",
        "PARSE | Expected query source. | . where a"}},
      {"module-qualified query",
       QueryOf(Inner("module_qualified_query_expr",
                     {Field("source", Inner("module_qualified_query_source",
                                            {Field("module", FakeIdentifier("m")), Field("namespace", FakeIdentifier("ns")),
                                             Field("source", FakeIdentifier("src"))})),
                      Field("step", Step(Where("a")))})),
       "table(m.ns.src) | where(a)",
       {"PARSE | Unquoted module source 'm.ns.src' is no longer supported. Quote the full module source name, for "
        "example \"m.ns.src\". | m ns src"}},
      {"schema-qualified query",
       QueryOf(Inner("schema_qualified_query_expr",
                     {Field("source", Inner("schema_qualified_query_source_prefix",
                                            {Field("schema", FakeIdentifier("s")), Field("source", Leaf("string", "'t'"))})),
                      Field("step", Step(Where("a")))})),
       "table() | where(a)",
       {"PARSE | Expected Tree-sitter schema-qualified query source while mapping the semantic AST; got "
        "'schema_qualified_query_source_prefix'. | s 't'"}},
      {"binding without name and body",
       QueryOf(Inner("standard_query_expr",
                     {Field("bindings", Inner("with_block", {Field("binding", Inner("named_query", {Token("=")}))})),
                      Field("source", Source({Field("name", FakeDottedName({"t"}))}))})),
       "with{=table()} table(t)",
       {"PARSE | Expected Tree-sitter identifier field 'name' for with binding name while mapping the semantic AST; "
        "got '<missing>'. | =",
        "PARSE | Expected Tree-sitter query_expr field 'body' for with binding body while mapping the semantic AST; "
        "got '<missing>'. | ="}},
      {"source without name", QueryOf(Inner("standard_query_expr", {Field("source", Source({Token("(")}))})), "table()",
       {"PARSE | Expected Tree-sitter query source name while mapping the semantic AST; got '<missing>'. | ("}},
      {"relation field without name and value",
       QueryOf(Inner("standard_query_expr",
                     {Field("source", Source({Field("row", Inner("single_row_relation",
                                                                 {Token("{"), Inner("relation_field", {Token(":")}),
                                                                  Token("}")}))}))})),
       "row{:<missing>}",
       {"PARSE | Expected row literal field name while mapping the semantic AST. | :",
        "PARSE | Expected Tree-sitter row literal field value node while mapping the semantic AST. | :"}},
      {"jsonTable with an empty argument list",
       QueryOf(Inner("standard_query_expr",
                     {Field("source", Source({Field("name", FakeIdentifier("jsonTable")), Token("("),
                                              Field("arguments", Inner("scalar_expr_list", {Token(" ")})),
                                              Token(")")}))})),
       "jsonTable(<missing>, String:'$', , , String:'$')",
       {"PARSE | Expected Tree-sitter jsonTable JSON argument node while mapping the semantic AST. | jsonTable (   )",
        "PARSE | Expected jsonTable column name. |  ", "PARSE | Expected jsonTable column type. |  "}},
      {"rowsFromWithOrdinality with an empty argument list",
       QueryOf(Inner("standard_query_expr",
                     {Field("source", Source({Field("name", FakeIdentifier("rowsFromWithOrdinality")), Token("("),
                                              Field("arguments", Inner("scalar_expr_list", {Token(" ")})),
                                              Token(")")}))})),
       "rowsFrom(<missing>)",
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
       "jsonTable(j, String:'$', , TEXT, String:'$')",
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
  for (const FakeCase& c : cases) {
    SCOPED_TRACE(c.Label);
    const FakeSyntaxTree tree(FakeSource({Statement(c.Query)}));
    const VelkorParseResult result = MapFake(tree);
    EXPECT_EQ(DescribeAll(result, tree.Text()), c.Diagnostics);
    const QueryExpressionPtr query = OnlyQuery(result);
    ASSERT_NE(query, nullptr);
    EXPECT_EQ(RenderQuery(query), c.Rendered);
  }
}

TEST(MapQueryHelpers, QuotedModuleSourcesAndSourceNames) {
  EXPECT_EQ(mapping::UnquoteQuotedModuleSource(" \"a.b\" "), "a.b");
  EXPECT_EQ(mapping::UnquoteQuotedModuleSource("\" a\\\"b \""), " a\"b ");
  EXPECT_EQ(mapping::UnquoteQuotedModuleSource("\"a\\nb\""), "a\\nb");
  EXPECT_EQ(mapping::UnquoteQuotedModuleSource("\""), "");
  EXPECT_EQ(mapping::UnquoteQuotedModuleSource("'a'"), "");
  EXPECT_EQ(mapping::UnquoteQuotedModuleSource("\"\""), "");
}

}  // namespace
}  // namespace velkor
