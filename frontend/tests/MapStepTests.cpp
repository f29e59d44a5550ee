// Mapping of pipeline steps: the dispatch and step names, projections and
// grouping, joins, set operations and apply, data-changing steps,
// ClickHouse-only steps and sticky methods. What each real step maps to is
// in corpus/steps.txt; here are their spans and the malformed trees.
#include <gtest/gtest.h>

#include "frontend/VelkorMapperFamilies.h"
#include "frontend/tests/MapDeclarationTestSupport.h"
#include "frontend/tests/MapExpressionTestSupport.h"

namespace velkor {
namespace {

using namespace frontendtest;
using Strings = std::vector<std::string>;

// These spans are what a reader of a diagnostic or a later pass sees, so the test compares covered
// source text instead of offsets. A record the mapper builds for a step points at the whole step,
// while an operand the user wrote keeps its own narrower span.
TEST(MapStepForms, StepRecordsSpanTheirStep) {
  std::string text = "x.limit(10, 20)";
  QueryExpressionPtr query = OnlyQuery(MapSource(text));
  // One limit step with two arguments becomes two operations. The count is asserted first because
  // the next lines index both elements.
  ASSERT_EQ(query->Operations().size(), 2u);
  // Both operations cover the full call, not the single argument that each one takes, so neither
  // span narrows to 10 or 20.
  EXPECT_EQ(Covered(query->Operations()[0]->Span(), text), "limit(10, 20)");
  EXPECT_EQ(Covered(query->Operations()[1]->Span(), text), "limit(10, 20)");

  text = "x.crossJoin(orders)";
  query = OnlyQuery(MapSource(text));
  // As yields null when the operation is of another kind, so each cast here is asserted before it
  // is dereferenced.
  const auto* join = query->Operations()[0]->As<JoinOperation>();
  ASSERT_NE(join, nullptr);
  // A cross join has no written predicate, yet On() is not null. The condition is supplied by the
  // mapper and borrows the span of the step, which keeps diagnostics about it pointing at real
  // text.
  EXPECT_EQ(Covered(join->On()->Span(), text), "crossJoin(orders)");
  EXPECT_FALSE(join->IsModuleSource());

  // The arrow in an array join is mapped to a binary expression held as the first argument of a
  // generic extension method record, not to a projection.
  text = "x.arrayJoin(a -> b)";
  query = OnlyQuery(MapSource(text));
  const auto* arrayJoin = query->Operations()[0]->As<ExtensionMethodOperation>();
  ASSERT_NE(arrayJoin, nullptr);
  const auto* alias = arrayJoin->Arguments()[0]->As<BinaryExpression>();
  ASSERT_NE(alias, nullptr);
  // The binary expression covers the whole step, but its right operand still covers just the alias
  // b. Taking the step's span for both would lose the position of the alias.
  EXPECT_EQ(Covered(alias->Span(), text), "arrayJoin(a -> b)");
  EXPECT_EQ(Covered(alias->Right()->Span(), text), "b");

  // Grouping keeps its keys twice: ByProjections holds the key with its alias and By holds the
  // bare expression. For by(a -> k) the first covers "a -> k" and the second covers "a", and both
  // lists use the same index for the same key.
  text = "x.group { by(a -> k) }";
  query = OnlyQuery(MapSource(text));
  const auto* group = query->Operations()[0]->As<GroupOperation>();
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(Covered(group->ByProjections()[0]->Span(), text), "a -> k");
  EXPECT_EQ(Covered(group->By()[0]->Span(), text), "a");
}

// The dialect lookup, the known-step predicate and the message builder must agree, because the
// mapper's UNSUPPORTED diagnostics in the cases further down show the same texts.
TEST(MapStepNames, NamesAndOtherDialects) {
  struct DialectCase {
    std::string Name;
    // Empty when the name belongs to no dialect in the lookup; the loop also derives the expected
    // result of the predicate from it.
    std::optional<std::string> Dialect;
  };
  // The lookup is case-sensitive: asofJoin gives DuckDB, while AsofJoin gives nothing. The name
  // pivot is also absent, which is why a pivot step is dropped later without a diagnostic.
  const std::vector<DialectCase> cases{
      {"asofJoin", "DuckDB"},          {"leftAsofJoin", "DuckDB"},        {"unionByName", "DuckDB"},
      {"unionAllByName", "DuckDB"},    {"insertByName", "DuckDB"},        {"outerApply", "SQL Server/Oracle"},
      {"forJsonAuto", "SQL Server"},   {"forJsonPath", "SQL Server"},     {"tableSample", "SQL Server"},
      {"tableSampleSystem", "SQL Server"}, {"AsofJoin", std::nullopt}, {"pivot", std::nullopt},
  };
  for (const DialectCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(mapping::UnsupportedQueryStepDialect(c.Name), c.Dialect);
    // A step counts as known exactly when it has a dialect, so adding a name to one lookup and not
    // the other fails here.
    EXPECT_EQ(mapping::IsKnownUnsupportedQueryStep(c.Name), c.Dialect.has_value());
  }
  // A step whose name could not be read is passed as nullopt and has to be answered with false
  // instead of being dereferenced.
  EXPECT_FALSE(mapping::IsKnownUnsupportedQueryStep(std::nullopt));
  // A name with a dialect gets a message naming that dialect; a name without one, such as foo,
  // falls back to the general prototype wording.
  EXPECT_EQ(mapping::UnsupportedQueryStepMessage("outerApply"),
            "'.outerApply' is SQL Server/Oracle-specific syntax and is not supported by ClickHouse.");
  EXPECT_EQ(mapping::UnsupportedQueryStepMessage("foo"), "'.foo' is not supported by the ClickHouse prototype.");
}

// --- Hand-made trees -------------------------------------------------------

// «x.<steps>» as the grammar shapes it, each step in its query_step wrapper.
FakeNode Pipeline(std::vector<FakeNode> steps) {
  // The source has to be the first child, since the text of a fake tree follows the order of its
  // leaves and the diagnostics quote that text.
  std::vector<FakeChild> children{Field("source", FakeIdentifier("x"))};
  // The field name "step" occurs on two levels: once from the query to its query_step wrapper and
  // once from the wrapper to the real step. Leaving out the inner one produces the "query step
  // field" diagnostic tested below. The vector is taken by value, so moving from it leaves the
  // caller's case table intact.
  for (FakeNode& step : steps) children.push_back(Field("step", Inner("query_step", {Field("step", std::move(step))})));
  return Inner("executable_stmt",
               {Field("body", Inner("query_expr", {Field("body", Inner("simple_query_expr", std::move(children)))}))});
}
// The method name is the text of the leaf and its type is the node type, so a case can pair a
// valid type with a name that has no mapping, such as apply_method with sideApply.
FakeNode Method(const std::string& type, const std::string& name) { return Leaf(type, name); }

// One malformed pipeline with everything that is expected of it. The fields are filled by position
// in the table below, so their order matters.
struct FakeStepCase {
  std::string Label;
  // The steps without their query_step wrappers, which Pipeline adds. An empty list marks the
  // special case that the loop builds by hand.
  std::vector<FakeNode> Steps;
  // Expected dump of the mapped query. It is not compared when Steps is empty.
  std::string Dump;
  // Each entry reads "kind | message | covered text", in the order of reporting. The covered text
  // is the node's leaves joined by blanks, for example "( y )". It is not compared when Steps is
  // empty.
  Strings Diagnostics;
};

// Mapping has to survive each bad step and go on with the next one. Checking the dump as well as
// the diagnostics shows which steps are dropped, which are kept with placeholder values, and which
// of these happen without a message.
TEST(MapStepDiagnostics, MalformedTreesReportAndKeepWhatTheyCan) {
  // Whether a step survives depends on its kind. Of the eight steps that the grammar does not
  // produce, qualify and where without a predicate vanish silently, while offset and limit stay
  // with a count of 0, so six operations remain. Of the three joins, the nameless one and asofJoin
  // are reported and dropped, whereas innerJoin without a query stays with an empty source name
  // and a TRUE condition, and no message. Of the four apply steps only crossApply stays, and
  // sideApply is dropped without a message.
  const std::vector<FakeStepCase> cases{
      {"wrapper without step, later steps still mapped", {}, "", {}},
      {"unknown step type without a name",
       {Inner("mystery_step", {Token("mystery")}), Inner("distinct_step", {Token("distinct")})},
       R"((QueryExpression Source=(TableSource Name="x") Operations=[(DistinctOperation)]))",
       {"PARSE | Expected Tree-sitter query step method name while mapping the semantic AST. | mystery"}},
      {"steps of other grammars: dialect names reported, the rest dropped",
       {Inner("union_by_name_step", {Token("unionByName")}), Inner("pivot_step", {Token("pivot")}),
        Inner("start_connect_by_step", {Token("start")})},
       R"((QueryExpression Source=(TableSource Name="x") Operations=[]))",
       {"UNSUPPORTED | '.unionByName' is DuckDB-specific syntax and is not supported by ClickHouse. | unionByName"}},
      {"steps the grammar does not produce",
       {Inner("qualify_step", {Token("qualify"), Field("predicate", FakeName("q"))}),
        Inner("qualify_step", {Token("qualify")}), Inner("where_step", {Token("where")}),
        Inner("distinct_on_step", {Token("distinctOn"),
                                   Field("expressions", Inner("scalar_expr_list", {Field("expression", FakeName("a"))}))}),
        Inner("returning_step", {Token("returning")}), Inner("offset_step", {Token("offset")}),
        Inner("limit_step", {Token("limit")}), Inner("delete_step", {Token("delete")})},
       R"((QueryExpression
  Source=(TableSource Name="x")
  Operations=[
    (QualifyOperation Predicate=(IdentifierExpression Name="q"))
    (DistinctOnOperation Expressions=[(IdentifierExpression Name="a")])
    (ReturningOperation Projections=[])
    (OffsetOperation Count=(LiteralExpression Text="0" Kind=Integer))
    (LimitOperation Count=(LiteralExpression Text="0" Kind=Integer))
    (DeleteOperation)]))",
       {}},
      {"projection problems",
       {Inner("select_step",
              {Field("projections",
                     Inner("column_expr_list",
                           {Field("projection", Inner("column_expr", {Token("->"), Field("alias", FakeIdentifier("a"))})),
                            Field("projection", Inner("column_expr", {Field("expression", FakeName("b")), Token("->"),
                                                                      Field("alias", Leaf("string", "'s'"))}))}))}),
        Inner("group_step",
              {Field("aggregate_clause",
                     Inner("group_aggregate_clause",
                           {Field("aggregates", Inner("aggregation_expr_list",
                                                      {Field("aggregation", Inner("aggregation_expr",
                                                                                  {Field("function", FakeName("count")),
                                                                                   Token("()")}))}))}))})},
       R"((QueryExpression
  Source=(TableSource Name="x")
  Operations=[
    (SelectOperation
      Projections=[
        (Projection Expression=(MissingExpression) Alias="a")
        (Projection Expression=(IdentifierExpression Name="b"))])
    (GroupOperation
      By=[]
      Aggregates=[(Projection Expression=(FunctionCallExpression Name="count" Arguments=[]))]
      ByProjections=[])]))",
       {"PARSE | Could not map Tree-sitter projection expression field to the semantic AST. | -> a",
        "PARSE | Expected Tree-sitter identifier alias field for column_expr while mapping the semantic AST; got "
        "'string'. | 's'",
        "PARSE | Expected Tree-sitter alias field for aggregation_expr while mapping the semantic AST. | count ()"}},
      {"joins without a name, of another dialect, and without a query",
       {Inner("join_step", {Token("("), Field("query", FakeQuery("y")), Token(")")}),
        Inner("join_step", {Field("method", Method("predicate_join_method", "asofJoin")), Field("query", FakeQuery("y"))}),
        Inner("join_step", {Field("method", Method("predicate_join_method", "innerJoin")), Token("()")})},
       R"((QueryExpression
  Source=(TableSource Name="x")
  Operations=[
    (JoinOperation
      Kind="INNER"
      SourceName=""
      On=(LiteralExpression Text="TRUE" Kind=Boolean)
      IsModuleSource=false)]))",
       {"PARSE | Expected Tree-sitter join step method name while mapping the semantic AST. | ( y )",
        "UNSUPPORTED | '.asofJoin' is DuckDB-specific syntax and is not supported by ClickHouse. | asofJoin y"}},
      {"apply steps",
       {Inner("apply_step", {Field("method", Method("apply_method", "outerApply")), Field("query", FakeQuery("y"))}),
        Inner("apply_step", {Field("method", Method("apply_method", "sideApply")), Field("query", FakeQuery("y"))}),
        Inner("apply_step", {Field("method", Method("apply_method", "crossApply")), Field("query", FakeQuery("y"))}),
        Inner("apply_step", {Token("apply")})},
       R"((QueryExpression
  Source=(TableSource Name="x")
  Operations=[
    (CrossApplyOperation
      Source=(JsonTableSource
        Json=(MissingExpression)
        Path=(LiteralExpression Text="'$'" Kind=String)
        ColumnName=""
        ColumnType="TEXT"
        ColumnPath=(LiteralExpression Text="'$'" Kind=String))
      Alias="")]))",
       {"UNSUPPORTED | '.outerApply' is SQL Server/Oracle-specific syntax and is not supported by ClickHouse. | "
        "outerApply y",
        "PARSE | Expected Tree-sitter crossApply jsonTable source node while mapping the semantic AST. | crossApply y",
        "PARSE | Expected Tree-sitter apply step method name while mapping the semantic AST. | apply"}},
      {"set step without a query", {Inner("union_all_step", {Token("unionAll")})}, R"((QueryExpression
  Source=(TableSource Name="x")
  Operations=[
    (SetOperation
      Operator="UNION ALL"
      Query=(QueryExpression Source=(TableSource Name="") Operations=[]))]))",
       {"PARSE | Expected Tree-sitter query_expr field 'query' for UNION ALL query while mapping the semantic AST; "
        "got '<missing>'. | unionAll"}},
      {"data-changing steps with missing parts",
       {Inner("update_step", {Token("update"), Field("assignments", Inner("named_column_expr_list",
                                                                          {Field("projection", Inner("named_column_expr", {Token("->")}))}))}),
        Inner("merge_into_step", {Token("mergeInto"), Field("target", FakeIdentifier("t")),
                                  Field("not_matched_insert_clause",
                                        Inner("merge_insert", {Field("columns", Inner("identifier_list",
                                                                                      {Field("identifier", FakeIdentifier("c"))}))}))}),
        Inner("returning_with_step", {Token("returningWith")})},
       R"((QueryExpression
  Source=(TableSource Name="x")
  Operations=[
    (UpdateOperation
      TargetName=""
      Assignments=[(Assignment Value=(MissingExpression) TargetName="")])
    (MergeIntoOperation
      TargetName="t"
      On=(MissingExpression)
      MatchedAssignments=[]
      InsertColumns=["c"])
    (ReturningWithOperation OldAlias="" NewAlias="" Projections=[])]))",
       {"PARSE | Expected Tree-sitter identifier field 'target' for update target while mapping the semantic AST; "
        "got '<missing>'. | update ->",
        "PARSE | Could not map Tree-sitter assignment expression field to the semantic AST. | ->",
        "PARSE | Expected Tree-sitter identifier field 'alias' for assignment target while mapping the semantic AST; "
        "got '<missing>'. | ->",
        "PARSE | Expected Tree-sitter mergeInto conflict predicate node while mapping the semantic AST. | mergeInto t "
        "c",
        "PARSE | Expected Tree-sitter identifier field 'old_alias' for returningWith old alias while mapping the "
        "semantic AST; got '<missing>'. | returningWith",
        "PARSE | Expected Tree-sitter identifier field 'new_alias' for returningWith new alias while mapping the "
        "semantic AST; got '<missing>'. | returningWith"}},
      {"ClickHouse steps with missing parts",
       {Inner("array_join_step", {Token("arrayJoin")}),
        Inner("array_join_step", {Field("method", Method("array_join_method", "arrayJoin")), Token("()")}),
        Inner("settings_step", {Token("settings"), Inner("settings_assignment", {Token("=")})}),
        Inner("sample_step", {Token("sample")}), Inner("format_step", {Token("format")})},
       R"((QueryExpression
  Source=(TableSource Name="x")
  Operations=[
    (ExtensionMethodOperation Name="arrayJoin" QueryArguments=[] Arguments=[(MissingExpression)])
    (ExtensionMethodOperation
      Name="settings"
      QueryArguments=[]
      Arguments=[
        (BinaryExpression Left=(MissingExpression) Operator="==" Right=(MissingExpression))])
    (ExtensionMethodOperation Name="sample" QueryArguments=[] Arguments=[])
    (ExtensionMethodOperation Name="format" QueryArguments=[] Arguments=[])]))",
       {"PARSE | Expected Tree-sitter array join step method name while mapping the semantic AST. | arrayJoin",
        "PARSE | Could not map Tree-sitter arrayJoin expression to the semantic AST. | arrayJoin ()",
        "PARSE | Could not map Tree-sitter settings assignment name to the semantic AST. | =",
        "PARSE | Could not map Tree-sitter settings assignment value to the semantic AST. | ="}},
      {"sticky methods without a name or named as",
       {Inner("sticky_method_invocation", {Token("()")}),
        Inner("sticky_method_invocation", {Field("name", FakeIdentifier("as")), Token("(t)")})},
       R"((QueryExpression Source=(TableSource Name="x") Operations=[]))",
       {"PARSE | Expected Tree-sitter sticky method method name while mapping the semantic AST. | ()",
        "PARSE | Expected Tree-sitter alias_step for '.as(alias)' while mapping the semantic AST. | as (t)"}},
  };
  for (const FakeStepCase& c : cases) {
    // Adds the label to a failure message, as the assertions below are shared by the whole table.
    SCOPED_TRACE(c.Label);
    // Steps is copied here because c is const and Pipeline consumes its argument. For the empty
    // case this statement is replaced just below.
    FakeNode statement = Pipeline(c.Steps);
    // Pipeline cannot express this shape, since it puts a step field into each wrapper it makes.
    // Here the first wrapper holds just a dot, and the distinct step after it shows that mapping
    // goes on past the broken wrapper.
    if (c.Steps.empty()) {
      // A wrapper without its step, followed by a real step.
      statement = Inner("executable_stmt",
                        {Field("body", Inner("query_expr", {Field("body", Inner("simple_query_expr",
                                                                               {Field("source", FakeIdentifier("x")),
                                                                                Field("step", Inner("query_step", {Token(".")})),
                                                                                Field("step", Inner("query_step", {Field("step", Inner("distinct_step", {Token("distinct")}))}))}))}))});
    }
    // The tree is kept in a named variable because its text is needed again below to turn
    // diagnostic spans into readable text.
    const FakeSyntaxTree tree(FakeSource({statement}));
    const VelkorParseResult result = MapFake(tree);
    const QueryExpressionPtr query = OnlyQuery(result);
    // A fatal assertion leaves the whole test function, so a null query in one case also skips the
    // cases after it.
    ASSERT_NE(query, nullptr);
    if (c.Steps.empty()) {
      // The broken wrapper adds no operation, so just the distinct step shows up in the dump.
      EXPECT_EQ(Dump(query), R"((QueryExpression Source=(TableSource Name="x") Operations=[(DistinctOperation)]))");
      // The covered text is the dot, which is the sole leaf of the broken wrapper, and not the
      // text of the query around it.
      EXPECT_EQ(DescribeAll(result, tree.Text()),
                Strings{"PARSE | Expected Tree-sitter query step field while mapping the semantic AST. | ."});
      // The shared checks must be skipped: this row has an empty dump and no diagnostics, which
      // would not match the results just verified.
      continue;
    }
    // Whole vectors are compared, so a missing, additional or reordered diagnostic fails the case.
    // For the update step, for instance, the missing target has to come before the problems of its
    // assignment.
    EXPECT_EQ(DescribeAll(result, tree.Text()), c.Diagnostics);
    EXPECT_EQ(Dump(query), c.Dump);
  }
}

TEST(MapStepDiagnostics, CrossApplyPicksTheRecordBySourceKind) {
  // The apply step is not in the grammar; its record follows the kind of
  // source of the applied query.
  const FakeNode jsonQuery = Inner(
      "query_expr",
      {Field("body", Inner("standard_query_expr",
                           {Field("source", Inner("query_source",
                                                  {Field("name", FakeIdentifier("jsonTable")), Token("("),
                                                   Field("arguments", Inner("scalar_expr_list",
                                                                            {Field("expression", FakeName("j")), Token(","),
                                                                             Field("expression", Leaf("string", "'$'")), Token(","),
                                                                             Field("expression", FakeName("c")), Token(","),
                                                                             Field("expression", FakeName("Int"))})),
                                                   Token(")")}))}))});
  // Has the same outer shape as the JSON query, but its query_source carries a subquery field in
  // place of a name and arguments. That is the one difference the mapper can choose the record by.
  const FakeNode subquery = Inner(
      "query_expr", {Field("body", Inner("standard_query_expr",
                                         {Field("source", Inner("query_source", {Field("subquery", FakeQuery("z"))}))}))});
  // Both steps use the method crossApply, so the method name cannot explain why the two records
  // differ.
  const FakeSyntaxTree tree(FakeSource({Pipeline(
      {Inner("apply_step", {Field("method", Leaf("apply_method", "crossApply")), Field("query", jsonQuery)}),
       Inner("apply_step", {Field("method", Leaf("apply_method", "crossApply")), Field("query", subquery)})})}));
  const VelkorParseResult result = MapFake(tree);
  // Neither source may be reported. A cross apply that fails to find its jsonTable source also
  // yields a CrossApplyOperation, with a placeholder source and a diagnostic, so the type of the
  // record alone would not prove success.
  EXPECT_EQ(DescribeAll(result, tree.Text()), Strings{});
  const QueryExpressionPtr query = OnlyQuery(result);
  ASSERT_NE(query, nullptr);
  ASSERT_EQ(query->Operations().size(), 2u);
  const auto* json = query->Operations()[0]->As<CrossApplyOperation>();
  ASSERT_NE(json, nullptr);
  // The trees carry no alias for the applied query. It becomes an empty string and is not reported
  // as missing.
  EXPECT_EQ(json->Alias(), "");
  // The column name is the third argument of jsonTable: from j, '$', c and Int it is c. A
  // placeholder source would give an empty name here.
  EXPECT_EQ(json->Source()->ColumnName(), "c");
  // A different record type is expected at the second position, so the operations also keep the
  // order of the steps.
  const auto* sub = query->Operations()[1]->As<CrossApplySubqueryOperation>();
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->Alias(), "");
  // The inner query is mapped in full, down to its own table source z, and is not kept as raw
  // text.
  EXPECT_EQ(Dump(sub->Query()), R"((QueryExpression Source=(TableSource Name="z") Operations=[]))");
}

}  // namespace
}  // namespace velkor
