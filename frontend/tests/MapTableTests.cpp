// Mapping of table and index declarations: typed tables with constraints,
// configured tables with their refused options, and indexes.
#include <gtest/gtest.h>

#include "frontend/tests/MapDeclarationTestSupport.h"

namespace velkor {
namespace {

using namespace frontendtest;
using Strings = std::vector<std::string>;

// Flattens the columns to "name:type" strings in declaration order, so that one vector comparison
// checks count, order, names and types, and a failure prints them readably.
Strings ColumnsOf(const TableDeclarationStatement& table) {
  Strings columns;
  for (const auto& column : table.Columns()) columns.push_back(column->Name() + ":" + column->TypeName());
  return columns;
}

// These declarations are well formed, so each has to map without a diagnostic, including those
// whose column list comes out empty.
TEST(MapTableDeclaration, TypedTablesAndConstraints) {
  struct Case {
    std::string Text;
    std::string Name;
    Strings Columns;
    std::string Constraint;  // "key/period @ covered text", "" for none
  };
  // Type names are normalised: "Decimal(10,  2)" in the source is expected as "Decimal(10,2)". In
  // "Orders ++ [x: Int]" the inline part does not count either, so x is not listed. The last row
  // shows that a constraint is still read when the table has no columns to match it against.
  const std::vector<Case> cases{
      {"table db.t [a: Int, b: Nullable(String), c: Decimal(10,  2)]", "db.t",
       {"a:Int", "b:Nullable(String)", "c:Decimal(10,2)"}, ""},
      // Named and composed types carry no columns of their own.
      {"table t Orders", "t", {}, ""},
      {"table t Orders ++ [x: Int]", "t", {}, ""},
      {"strict table db.t [a: Int, b: Date] constraints { withoutOverlaps(a, b) }", "db.t", {"a:Int", "b:Date"},
       "a/b @ withoutOverlaps(a, b)"},
      // Only the first constraint of a block is read.
      {"table t [k: Int, p: Date] constraints { withoutOverlaps(k, p), withoutOverlaps(p, k) }", "t",
       {"k:Int", "p:Date"}, "k/p @ withoutOverlaps(k, p)"},
      {"table t Orders constraints { withoutOverlaps(k, p) }", "t", {}, "k/p @ withoutOverlaps(k, p)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    const VelkorParseResult result = MapSource(c.Text);
    // An empty column list for a named or composed type is an accepted result, not an error, and
    // this line keeps the two apart.
    EXPECT_EQ(DescribeAll(result, c.Text), Strings{});
    const auto* table = Single<TableDeclarationStatement>(result);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->Name(), c.Name);
    EXPECT_EQ(ColumnsOf(*table), c.Columns);
    // The statement covers the whole text, from a leading "strict" to the closing brace of the
    // constraint block.
    EXPECT_EQ(Covered(table->Span(), c.Text), c.Text);
    std::string constraint;
    // WithoutOverlaps() is null for a table without a constraint. The string then stays empty and
    // matches the "" in the table; otherwise it becomes, for example, "k/p @ withoutOverlaps(k,
    // p)".
    if (const auto& w = table->WithoutOverlaps())
      constraint = w->KeyColumn() + "/" + w->PeriodColumn() + " @ " + Covered(w->Span(), c.Text);
    EXPECT_EQ(constraint, c.Constraint);
  }
}

// A refused option does not stop the mapping: the statement is still produced, and a columns
// assignment after the refused option is still read.
TEST(MapTableDeclaration, ConfiguredTables) {
  // Shared start of the message for a block that yields no columns. Each row appends the block's
  // own text, because the diagnostic covers the braces and not the whole declaration.
  const std::string requiresColumns = "PARSE | Configured table block requires columns = [...]. | ";
  struct Case {
    std::string Text;
    Strings Columns;
    Strings Diagnostics;
  };
  // Option names are not treated alike as to case: COLUMNS works like columns, but engine and
  // Engine get different messages. Options are reported in source order, and the complaint about
  // missing columns follows them. The quoted text of an option includes its semicolon if there is
  // one, so "engine = MergeTree();" has it and the final "order_by = (a)" does not.
  const std::vector<Case> cases{
      {"table t { engine = MergeTree() }",
       {},
       {"UNSUPPORTED | Configured table option 'engine' is ClickHouse-specific syntax and is not supported by "
        "ClickHouse. | engine = MergeTree()",
        requiresColumns + "{ engine = MergeTree() }"}},
      {"table t { Engine = MergeTree() }",
       {},
       {"UNSUPPORTED | Configured table option 'Engine' is not supported by the ClickHouse prototype. | Engine = "
        "MergeTree()",
        requiresColumns + "{ Engine = MergeTree() }"}},
      {"table t { columns = [a: Int, b: String] }", {"a:Int", "b:String"}, {}},
      {"table t { COLUMNS = [a: Int] }", {"a:Int"}, {}},
      {"table t { columns = [a: Int], engine = MergeTree(); order_by = (a) }",
       {"a:Int"},
       {"UNSUPPORTED | Configured table option 'engine' is ClickHouse-specific syntax and is not supported by "
        "ClickHouse. | engine = MergeTree();",
        "UNSUPPORTED | Configured table option 'order_by' is not supported by the ClickHouse prototype. | order_by = "
        "(a)"}},
      {"table t { index = x; indexes = y; settings = z; columns = [a: Int] }",
       {"a:Int"},
       {"UNSUPPORTED | Configured table option 'index' is ClickHouse-specific syntax and is not supported by "
        "ClickHouse. | index = x;",
        "UNSUPPORTED | Configured table option 'indexes' is ClickHouse-specific syntax and is not supported by "
        "ClickHouse. | indexes = y;",
        "UNSUPPORTED | Configured table option 'settings' is not supported by the ClickHouse prototype. | settings = "
        "z;"}},
      // A later columns assignment replaces an earlier one; one that is not
      // an inline type is ignored.
      {"table t { columns = [a: Int] columns = [b: Date] }", {"b:Date"}, {}},
      {"table t { columns = [a: Int] columns = Other }", {"a:Int"}, {}},
      {"table t { columns = Other }", {}, {requiresColumns + "{ columns = Other }"}},
      {"table t { }", {}, {requiresColumns + "{ }"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    const VelkorParseResult result = MapSource(c.Text);
    // The table has to exist even in the rows with diagnostics, since the mapper reports problems
    // and still returns a statement.
    const auto* table = Single<TableDeclarationStatement>(result);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->Name(), "t");
    // With two inline assignments the last one wins, so a is gone and b:Date remains. In "columns
    // = [a: Int] columns = Other" the second is no inline type, and a:Int survives.
    EXPECT_EQ(ColumnsOf(*table), c.Columns);
    // None of these blocks declares a constraint, so the pointer has to be null and not an empty
    // record.
    EXPECT_EQ(table->WithoutOverlaps(), nullptr);
    EXPECT_EQ(Covered(table->Span(), c.Text), c.Text);
    // Compared as a whole and in order, so an option reported twice or after the missing-columns
    // message fails the row.
    EXPECT_EQ(DescribeAll(result, c.Text), c.Diagnostics);
  }
}

// Builds a table body whose type is the named type T. A named type carries no columns, which lets
// the test below expect an empty column list in each row.
FakeNode TypedBody(std::vector<FakeChild> constraints = {}) {
  std::vector<FakeChild> children{
      Field("type", Inner("table_type_expr",
                          {Field("part", Inner("table_type_term", {Field("named_type", FakeTypeName("T"))}))}))};
  // Without constraints the field is left out altogether. A block that is present but holds no
  // constraint is a different shape, and a row below makes it by passing a lone comma.
  if (!constraints.empty()) {
    std::vector<FakeChild> block{Token("constraints"), Token("{")};
    // The children go between the braces just as the caller gives them, with no field added. A
    // caller that wants a constraint recognised must therefore wrap it in Field("constraint", ...)
    // itself.
    for (FakeChild& constraint : constraints) block.push_back(std::move(constraint));
    block.emplace_back(Token("}"));
    children.emplace_back(Field("constraints", Inner("table_constraint_block", std::move(block))));
  }
  return Inner("constrained_table_type_expr", std::move(children));
}

// Table shapes the grammar does not produce, each with every diagnostic.
TEST(MapTableDeclaration, MalformedTables) {
  // Ends inside an open quote, so that each row can append the node type that was found, the
  // closing quote and the covered text.
  const std::string bodyPrefix = "PARSE | Expected Tree-sitter table body field while mapping the semantic AST; got '";
  struct Case {
    std::string Name;
    FakeNode Table;
    std::string TableName;
    // Empty in each row, since none of these trees holds a complete constraint.
    std::string Constraint;
    Strings Diagnostics;
  };
  // What a diagnostic covers depends on the fault. If a field is absent, the enclosing node is
  // quoted, as in "table t"; if it holds a node of the wrong type, that node is quoted, as in "T"
  // or "'t'". A constraint block holding just a comma is accepted without a message.
  const std::vector<Case> cases{
      {"no body", Inner("table_def", {Token("table"), Field("name", FakeDottedName({"t"}))}), "t", "",
       {bodyPrefix + "<missing>'. | table t"}},
      {"body of another type",
       Inner("table_def", {Token("table"), Field("name", FakeDottedName({"t"})), Field("body", FakeTypeName("T"))}),
       "t", "", {bodyPrefix + "type_name'. | T"}},
      {"strict table without a name", Inner("strict_table_def", {Token("strict"), Token("table"), Field("body", TypedBody())}),
       "", "",
       {"PARSE | Expected Tree-sitter dotted_name field 'name' for strict table name while mapping the semantic AST; "
        "got '<missing>'. | strict table T"}},
      {"plain table with a string as name",
       Inner("table_def", {Token("table"), Field("name", Leaf("string", "'t'")), Field("body", TypedBody())}), "", "",
       {"PARSE | Expected Tree-sitter dotted_name field 'name' for table name while mapping the semantic AST; got "
        "'string'. | 't'"}},
      // Both columns of a constraint are read; one that fails drops the
      // constraint.
      {"constraint without right column",
       Inner("table_def",
             {Token("table"), Field("name", FakeDottedName({"t"})),
              Field("body", TypedBody({Field("constraint", Inner("table_constraint",
                                                                 {Token("withoutOverlaps"), Token("("),
                                                                  Field("left", FakeIdentifier("k")), Token(")")}))}))}),
       "t", "",
       {"PARSE | Expected Tree-sitter identifier field 'right' for withoutOverlaps right column while mapping the "
        "semantic AST; got '<missing>'. | withoutOverlaps ( k )"}},
      {"constraint without columns",
       Inner("table_def", {Token("table"), Field("name", FakeDottedName({"t"})),
                           Field("body", TypedBody({Field("constraint", Inner("table_constraint",
                                                                              {Token("withoutOverlaps"), Token("("),
                                                                               Token(")")}))}))}),
       "t", "",
       {"PARSE | Expected Tree-sitter identifier field 'left' for withoutOverlaps left column while mapping the "
        "semantic AST; got '<missing>'. | withoutOverlaps ( )",
        "PARSE | Expected Tree-sitter identifier field 'right' for withoutOverlaps right column while mapping the "
        "semantic AST; got '<missing>'. | withoutOverlaps ( )"}},
      {"constraint block without constraints",
       Inner("table_def", {Token("table"), Field("name", FakeDottedName({"t"})), Field("body", TypedBody({Token(",")}))}),
       "t", "", {}},
      {"configured option without name",
       Inner("table_def",
             {Token("table"), Field("name", FakeDottedName({"t"})),
              Field("body", Inner("configured_table_body",
                                  {Token("{"),
                                   Field("assignment", Inner("table_config_assignment",
                                                             {Token("="), Field("value", Leaf("config_value", "x"))})),
                                   Token("}")}))}),
       "t", "",
       {"PARSE | Expected Tree-sitter identifier field 'name' for configured table option name while mapping the "
        "semantic AST; got '<missing>'. | = x",
        "PARSE | Configured table block requires columns = [...]. | { = x }"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const FakeSyntaxTree tree(FakeSource({c.Table}));
    const VelkorParseResult result = MapFake(tree);
    const auto* table = Single<TableDeclarationStatement>(result);
    ASSERT_NE(table, nullptr);
    // A name that is absent or of the wrong type becomes an empty string, and the statement is
    // kept.
    EXPECT_EQ(table->Name(), c.TableName);
    EXPECT_TRUE(table->Columns().empty());
    std::string constraint;
    // A half-read constraint must not leak out: with k present and the right column missing, the
    // expected value is "" and not "k/".
    if (const auto& w = table->WithoutOverlaps()) constraint = w->KeyColumn() + "/" + w->PeriodColumn();
    EXPECT_EQ(constraint, c.Constraint);
    // If both constraint columns are missing, two diagnostics are expected, left before right.
    // Reading must not stop at the first failure.
    EXPECT_EQ(DescribeAll(result, tree.Text()), c.Diagnostics);
  }
}

// Two indexes in one source, one with just the required parts and one with all the optional ones,
// show that nothing from one statement carries over into the other.
TEST(MapTableIndex, OptionalPartsAndExpressions) {
  const std::string text = "index i on t (a)\nunique index j on db.t using hash (a, b + 1) where a > 1";
  const VelkorParseResult result = MapSource(text);
  EXPECT_EQ(DescribeOwn(result, text), Strings{});
  const auto& statements = result.Document()->Statements();
  // Fatal, because both elements are indexed below.
  ASSERT_EQ(statements.size(), 2u);

  const auto* plain = statements[0]->As<IndexDeclarationStatement>();
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->Name(), "i");
  EXPECT_EQ(plain->TableName(), "t");
  ASSERT_EQ(plain->Expressions().size(), 1u);
  EXPECT_EQ(Covered(plain->Expressions()[0]->Span(), text), "a");
  // Left-out parts are stated as absent and not as defaults: no method name is filled in, and the
  // predicate is null.
  EXPECT_EQ(plain->Method(), std::nullopt);
  EXPECT_EQ(plain->Predicate(), nullptr);
  EXPECT_FALSE(plain->Unique());
  // The span ends at the closing parenthesis and takes in neither the line break nor the second
  // statement.
  EXPECT_EQ(Covered(plain->Span(), text), "index i on t (a)");

  const auto* full = statements[1]->As<IndexDeclarationStatement>();
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(full->Name(), "j");
  // The qualified table name is kept as one dotted string.
  EXPECT_EQ(full->TableName(), "db.t");
  ASSERT_EQ(full->Expressions().size(), 2u);
  // An index entry can be any expression, not just a column name; its span covers the whole sum.
  EXPECT_EQ(Covered(full->Expressions()[1]->Span(), text), "b + 1");
  EXPECT_EQ(full->Method(), std::optional<std::string>("hash"));
  ASSERT_NE(full->Predicate(), nullptr);
  // The predicate covers the condition without the keyword where.
  EXPECT_EQ(Covered(full->Predicate()->Span(), text), "a > 1");
  EXPECT_TRUE(full->Unique());
}

// A declaration with nearly everything missing still gives a statement, so the fallback for each
// part can be checked together with its diagnostic.
TEST(MapTableIndex, MissingPartsReportInMappingOrder) {
  // Expressions and predicate are mapped first, then name, table and method.
  const FakeSyntaxTree tree(FakeSource(
      {Inner("index_def", {Token("index"), Token("on"), Field("method", Leaf("string", "'m'")), Token("("),
                           Field("expressions", Inner("scalar_expr_list", {})), Token(")")})}));
  const VelkorParseResult result = MapFake(tree);
  const auto* index = Single<IndexDeclarationStatement>(result);
  ASSERT_NE(index, nullptr);
  // Name and table fall back to empty strings, which the diagnostics below tell apart from names
  // that were read.
  EXPECT_EQ(index->Name(), "");
  EXPECT_EQ(index->TableName(), "");
  // An expression list that is present but empty is not reported.
  EXPECT_TRUE(index->Expressions().empty());
  // The method field exists but holds a string leaf. The result is the same as for an index
  // without a method, so the diagnostic is the only sign of the difference.
  EXPECT_EQ(index->Method(), std::nullopt);
  // The predicate is optional, so its absence gives null without a message, unlike the missing
  // name and table.
  EXPECT_EQ(index->Predicate(), nullptr);
  EXPECT_FALSE(index->Unique());
  // The parentheses around the expected list are needed: the preprocessor does not treat braces as
  // grouping, so the commas between the strings would split the macro's arguments. The two absent
  // fields quote the whole declaration, while the wrong method quotes just 'm'.
  EXPECT_EQ(DescribeAll(result, tree.Text()),
            (Strings{"PARSE | Expected Tree-sitter identifier field 'name' for index name while mapping the semantic "
                     "AST; got '<missing>'. | index on 'm' ( )",
                     "PARSE | Expected Tree-sitter dotted_name field 'table' for index table while mapping the "
                     "semantic AST; got '<missing>'. | index on 'm' ( )",
                     "PARSE | Expected Tree-sitter identifier field 'method' for index method while mapping the "
                     "semantic AST; got 'string'. | 'm'"}));
}

}  // namespace
}  // namespace velkor
