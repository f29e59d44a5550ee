// Mapping of table-type expressions: named and inline types, the left fold
// of "++", "--" and "&&", and the placeholders of malformed compositions.
#include <gtest/gtest.h>

#include "frontend/tests/MapDeclarationTestSupport.h"
#include "syntax/TableTypeExpressionRenderer.h"

namespace velkor {
namespace {

using namespace frontendtest;
using Strings = std::vector<std::string>;

// Gives null both when Single yields no alias and when the alias holds no definition, so one null
// check covers both. The pointer is borrowed from the smart pointer inside the alias; the result
// has to outlive it.
const TableTypeExpression* AliasDefinition(const VelkorParseResult& result) {
  const auto* alias = Single<TypeAliasStatement>(result);
  return alias == nullptr ? nullptr : alias->Definition().get();
}

TEST(MapTableTypeExpression, OperatorsFoldToTheLeftWithSpansFromFirstToLastTerm) {
  // The three operators are all different, so a rule that bound one of them tighter would change
  // which operator ends up outermost.
  const std::string text = "type T = a ++ b -- c && d";
  const VelkorParseResult result = MapSource(text);
  EXPECT_EQ(DescribeAll(result, text), Strings{});
  const TableTypeExpression* definition = AliasDefinition(result);
  ASSERT_NE(definition, nullptr);
  // ((a ++ b) -- c) && d
  const auto* outer = definition->As<CompositeTableTypeExpression>();
  ASSERT_NE(outer, nullptr);
  // The last operator written is the outermost one, because each new operator takes everything
  // before it as its left side.
  EXPECT_EQ(outer->Operator(), "&&");
  // Each composite's span runs from its first term to its last, so the three nested spans all
  // start at "a" and shrink only from the right.
  EXPECT_EQ(Covered(outer->Span(), text), "a ++ b -- c && d");
  EXPECT_EQ(TableTypeExpressionRenderer::Render(outer->Right()), "d");
  const auto* middle = outer->Left()->As<CompositeTableTypeExpression>();
  ASSERT_NE(middle, nullptr);
  EXPECT_EQ(middle->Operator(), "--");
  EXPECT_EQ(Covered(middle->Span(), text), "a ++ b -- c");
  EXPECT_EQ(TableTypeExpressionRenderer::Render(middle->Right()), "c");
  // The innermost left side is the only level where both operands are plain names, which ends the
  // walk down the left spine.
  const auto* inner = middle->Left()->As<CompositeTableTypeExpression>();
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->Operator(), "++");
  EXPECT_EQ(Covered(inner->Span(), text), "a ++ b");
  const auto* a = inner->Left()->As<NamedTableTypeExpression>();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Name(), "a");
  EXPECT_EQ(Covered(a->Span(), text), "a");
}

TEST(MapTableTypeExpression, InlineAndNamedTypes) {
  struct Case {
    std::string Type;
    // Compared only when the definition maps to a named type; the composition case leaves it empty
    // as well.
    std::string Rendered;  // "" for an inline type, checked by its columns
    Strings Columns;       // name:type
  };
  // Type names come out in canonical form, without the blanks of the source: "Decimal(10,  2)" is
  // expected as "Decimal(10,2)", while the span check still wants the two blanks.
  const std::vector<Case> cases{
      {"Orders", "Orders", {}},
      {"db.Orders", "db.Orders", {}},
      {"[a: Int, b: Decimal(10,  2)]", "", {"a:Int", "b:Decimal(10,2)"}},
      {"[m: Map(String, Array(Nullable(Int))), e: Enum('x', 1)]", "",
       {"m:Map(String,Array(Nullable(Int)))", "e:Enum('x',1)"}},
      // A composition that begins with an inline type spans from its '['.
      {"[x: Int] ++ Base", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Type);
    const std::string text = "type T = " + c.Type;
    const VelkorParseResult result = MapSource(text);
    EXPECT_EQ(DescribeAll(result, text), Strings{});
    const TableTypeExpression* definition = AliasDefinition(result);
    ASSERT_NE(definition, nullptr);
    // The span is checked against the source slice, so it must begin right after "type T = " and
    // include every blank inside the type.
    EXPECT_EQ(Covered(definition->Span(), text), c.Type);
    // The branch follows what was mapped, not what the case expects. An inline case that mapped to
    // a name would compare that name with "" and fail here.
    if (const auto* named = definition->As<NamedTableTypeExpression>()) {
      EXPECT_EQ(named->Name(), c.Rendered);
    } else if (const auto* inlineType = definition->As<InlineTableTypeExpression>()) {
      Strings columns;
      for (const auto& column : inlineType->Columns()) {
        columns.push_back(column->Name() + ":" + column->TypeName());
        // A search with rfind from position 0 is a prefix test. The column "b: Decimal(10,  2)"
        // has to start with "b:"; the rest is not compared, since its blanks differ from the
        // canonical type name.
        EXPECT_EQ(Covered(column->Span(), text).rfind(column->Name() + ":", 0), 0u);
      }
      EXPECT_EQ(columns, c.Columns);
    } else {
      // Reached by the "[x: Int] ++ Base" case alone; the inline type must have become the left
      // operand instead of the whole definition.
      const auto* composite = definition->As<CompositeTableTypeExpression>();
      ASSERT_NE(composite, nullptr);
      EXPECT_TRUE(composite->Left()->Is<InlineTableTypeExpression>());
    }
  }
}

FakeNode Term(const std::string& name) {
  return Inner("table_type_term", {Field("named_type", FakeTypeName(name))});
}

// Node type and text are separate arguments, so a case can pair them freely, as the "or" operator
// of type identifier does.
FakeNode Operator(const std::string& type, const std::string& text) {
  return Inner("table_type_operator", {Field("operator", Leaf(type, text))});
}

// Every diagnostic of table-type mapping, with the value that stands in for
// the part that failed (rendered).
TEST(MapTableTypeExpression, MalformedCompositionsReportAndKeepWhatWasBuilt) {
  // Ends in the separator before the covered text, so a case appends just the text of the node it
  // expects to be blamed, such as "--" for the trailing operator.
  const std::string alternate =
      "PARSE | Expected Tree-sitter table type expression to alternate table_type_term and table_type_operator "
      "nodes. | ";
  // Unlike the alternation message, this one does not end the fold: the composition goes on with
  // "++" as its operator.
  const std::string badOperator =
      "PARSE | Expected Tree-sitter table type composition operator ('++', '--', or '&&') while mapping the semantic "
      "AST. | ";
  // Rendered and Span are kept apart because they may differ. With the operator "or" the result
  // renders as "A ++ B", yet its span still covers "A or B".
  struct Case {
    std::string Name;
    FakeNode Body;
    // Empty where the whole expression was replaced by a placeholder that renders as nothing.
    std::string Rendered;
    std::string Span;
    Strings Diagnostics;
  };
  // The fold stops at the first break in the alternation and keeps what it has. For A ++ && B the
  // "++" finds no term after it, so "A" remains, "++" is reported, and the "&&" and B add no
  // messages. Without a first term there is nothing to keep, and the placeholder spans the whole
  // body.
  const std::vector<Case> cases{
      {"trailing operator",
       Inner("table_type_expr", {Field("part", Term("A")), Field("part", Operator("table_type_union_operator", "++")),
                                 Field("part", Term("B")),
                                 Field("part", Operator("table_type_difference_operator", "--"))}),
       "A ++ B",
       "A ++ B",
       {alternate + "--"}},
      {"two terms in a row",
       Inner("table_type_expr", {Field("part", Term("A")), Field("part", Term("B"))}),
       "A",
       "A",
       {alternate + "B"}},
      {"operator followed by an operator",
       Inner("table_type_expr",
             {Field("part", Term("A")), Field("part", Operator("table_type_union_operator", "++")),
              Field("part", Operator("table_type_intersection_operator", "&&")), Field("part", Term("B"))}),
       "A",
       "A",
       {alternate + "++"}},
      {"operator first",
       Inner("table_type_expr",
             {Field("part", Operator("table_type_union_operator", "++")), Field("part", Term("A"))}),
       "",
       "++ A",
       {"PARSE | Could not map Tree-sitter table type expression to the semantic AST. | ++ A"}},
      {"no parts", Inner("table_type_expr", {Token("[")}), "", "[",
       {"PARSE | Could not map Tree-sitter table type expression to the semantic AST. | ["}},
      {"operator of another kind composes as ++",
       Inner("table_type_expr", {Field("part", Term("A")), Field("part", Operator("identifier", "or")),
                                 Field("part", Term("B"))}),
       "A ++ B",
       "A or B",
       {badOperator + "or"}},
      {"operator without its token",
       Inner("table_type_expr",
             {Field("part", Term("A")), Field("part", Inner("table_type_operator", {Token("**")})),
              Field("part", Term("B"))}),
       "A ++ B",
       "A ** B",
       {badOperator + "**"}},
      {"term without a type", Inner("table_type_expr", {Field("part", Inner("table_type_term", {Token("?")}))}), "",
       "?", {"PARSE | Could not map Tree-sitter table type term to the semantic AST. | ?"}},
      {"node of another type", Leaf("identifier", "x"), "", "x",
       {"PARSE | Could not map Tree-sitter table type node 'identifier' to the semantic AST. | x"}},
      // The term's own diagnostic comes before the operator's.
      {"bad term and bad operator",
       Inner("table_type_expr",
             {Field("part", Term("A")), Field("part", Inner("table_type_operator", {Token("**")})),
              Field("part", Inner("table_type_term", {Token("?")}))}),
       "A ++ ",
       "A ** ?",
       {"PARSE | Could not map Tree-sitter table type term to the semantic AST. | ?", badOperator + "**"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The body hangs under a well-formed type_def, so any diagnostic found below stems from the
    // table type alone.
    const FakeSyntaxTree tree(FakeSource(
        {Inner("type_def", {Token("type"), Field("name", FakeIdentifier("T")), Token("="), Field("body", c.Body)})}));
    const VelkorParseResult result = MapFake(tree);
    const TableTypeExpression* definition = AliasDefinition(result);
    // Even a body that cannot be mapped leaves a definition in the alias, so a null here is a
    // failure in every case.
    ASSERT_NE(definition, nullptr);
    EXPECT_EQ(TableTypeExpressionRenderer::Render(definition), c.Rendered);
    EXPECT_EQ(Covered(definition->Span(), tree.Text()), c.Span);
    // The whole list is compared in order, which also catches a second message for the same fault.
    EXPECT_EQ(DescribeAll(result, tree.Text()), c.Diagnostics);
  }
}

// One column lacks its type and the other its name. Both stay in the list, each with a placeholder
// for just the missing part.
TEST(MapTableTypeExpression, ColumnsWithMissingParts) {
  const FakeSyntaxTree tree(FakeSource({Inner(
      "type_def",
      {Token("type"), Field("name", FakeIdentifier("T")), Token("="),
       Field("body", Inner("inline_table_type",
                           {Token("["),
                            Field("column", Inner("column_def", {Field("name", FakeIdentifier("a")), Token(":")})),
                            Token(","),
                            Field("column", Inner("column_def", {Token(":"), Field("type", FakeTypeName("Int"))})),
                            Token("]")}))})}));
  const VelkorParseResult result = MapFake(tree);
  const auto* inlineType = AliasDefinition(result)->As<InlineTableTypeExpression>();
  ASSERT_NE(inlineType, nullptr);
  // Has to stop the test on failure, as the lines below index both columns.
  ASSERT_EQ(inlineType->Columns().size(), 2u);
  EXPECT_EQ(inlineType->Columns()[0]->Name(), "a");
  // A missing type reads "UNKNOWN", whereas a missing name is the empty string.
  EXPECT_EQ(inlineType->Columns()[0]->TypeName(), "UNKNOWN");
  EXPECT_EQ(inlineType->Columns()[1]->Name(), "");
  EXPECT_EQ(inlineType->Columns()[1]->TypeName(), "Int");
  // A missing field has no node of its own, so the message covers the column around it: "a :" for
  // the first and ": Int" for the second.
  EXPECT_EQ(DescribeAll(result, tree.Text()),
            (Strings{"PARSE | Expected Tree-sitter type_name field 'type' for column definition type while mapping "
                     "the semantic AST; got '<missing>'. | a :",
                     "PARSE | Expected Tree-sitter identifier field 'name' for column definition name while mapping "
                     "the semantic AST; got '<missing>'. | : Int"}));
}

TEST(MapTableTypeExpression, HostileNestingIsRefusedWithOneDiagnostic) {
  // The grammar nests no terms, but a damaged tree might.
  FakeNode node = Term("Deep");
  // Each pass wraps the previous node, so "Deep" ends up under 600 terms, well past the 256 levels
  // named in the message.
  for (int i = 0; i < 600; ++i) node = Inner("table_type_term", {Field("inline_type", node)});
  const FakeSyntaxTree tree(FakeSource({Inner("type_def", {Token("type"), Field("name", FakeIdentifier("T")),
                                                           Token("="), Field("body", node)})}));
  const VelkorParseResult result = MapFake(tree);
  const TableTypeExpression* definition = AliasDefinition(result);
  // The refused nesting still leaves a definition in the alias instead of null.
  ASSERT_NE(definition, nullptr);
  const Strings diagnostics = DescribeAll(result, tree.Text());
  // The refusal must not be repeated while the mapper returns through the levels it had already
  // entered.
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_NE(diagnostics[0].find("nested more than 256 levels deep"), std::string::npos) << diagnostics[0];
}

}  // namespace
}  // namespace velkor
