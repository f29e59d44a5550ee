// Mapping of functions, table functions, procedures with their statements,
// and routine calls. The grammar has no syntax for them yet, so every tree
// here is made by hand in the shape the mapper reads.
#include <gtest/gtest.h>

#include "frontend/tests/MapDeclarationTestSupport.h"

namespace velkor {
namespace {

using namespace frontendtest;
using Strings = std::vector<std::string>;

// The digits sit in a number leaf inside a literal node. The tests use it as a simple expression,
// and also as a node of the wrong kind where a block is expected; the diagnostic then names it
// 'literal'.
FakeNode Number(const std::string& digits) { return Inner("literal", {Leaf("number", digits)}); }

// Builds the list from name and type pairs. No commas are put between the parameters, since the
// mapper is expected to find them by their "parameter" field and not by separators.
FakeNode Parameters(const std::vector<std::pair<std::string, std::string>>& parameters) {
  std::vector<FakeChild> children{Token("(")};
  for (const auto& [name, type] : parameters)
    children.emplace_back(Field(
        "parameter", Inner("scalar_param", {Field("name", FakeIdentifier(name)), Token(":"), Field("type", FakeTypeName(type))})));
  children.emplace_back(Token(")"));
  return Inner("parameter_list", std::move(children));
}

// The braces are real tokens, so they appear in covered texts such as "when 5 { call c ( ) }". An
// empty vector gives a block that is present but has no statements, which is not the same as a
// missing block: only the latter is reported.
FakeNode Block(std::vector<FakeNode> statements) {
  std::vector<FakeChild> children{Token("{")};
  for (FakeNode& statement : statements) children.emplace_back(Field("statement", std::move(statement)));
  children.emplace_back(Token("}"));
  return Inner("procedure_block", std::move(children));
}

// The optional wrapper around a statement in a block. The tests mix wrapped and bare statements
// because the mapper takes both.
FakeNode Wrapped(FakeNode statement) { return Inner("procedure_statement", {Field("statement", std::move(statement))}); }

// With withList false the argument list is left out altogether, while an empty vector with the
// default gives "( )". Both must map to zero arguments. Arguments have no commas between them, so
// two of them read "( 8 9 )" in a covered text.
FakeNode Call(const std::string& name, std::vector<FakeNode> arguments, bool withList = true) {
  std::vector<FakeChild> children{Token("call"), Field("name", FakeDottedName({name}))};
  if (withList) {
    std::vector<FakeChild> list{Token("(")};
    for (FakeNode& argument : arguments) list.emplace_back(Field("expression", std::move(argument)));
    list.emplace_back(Token(")"));
    children.emplace_back(Field("arguments", Inner("scalar_expr_list", std::move(list))));
  }
  return Inner("call_stmt", std::move(children));
}

// The name is always p, and the fields in rest follow it. With an empty rest there is neither a
// parameter list nor a body.
FakeNode Procedure(std::vector<FakeChild> rest) {
  std::vector<FakeChild> children{Token("procedure"), Field("name", FakeDottedName({"p"}))};
  for (FakeChild& child : rest) children.push_back(std::move(child));
  return Inner("procedure_def", std::move(children));
}

// Puts a complete function and one with nothing but a name into the same source. The single
// diagnostic expected at the end therefore also shows that the complete one reports nothing.
TEST(MapRoutineFunction, NameParametersAndBody) {
  const FakeSyntaxTree tree(FakeSource(
      {Inner("function_def", {Token("function"), Field("name", FakeDottedName({"util", "twice"})),
                              Field("parameters", Parameters({{"x", "Int"}, {"s", "Nullable"}})), Token("="),
                              Field("body", Number("2"))}),
       Inner("function_def", {Token("function"), Field("name", FakeDottedName({"bare"}))})}));
  const VelkorParseResult result = MapFake(tree);
  const auto& statements = result.Document()->Statements();
  ASSERT_EQ(statements.size(), 2u);
  const auto* full = statements[0]->As<FunctionDeclarationStatement>();
  ASSERT_NE(full, nullptr);
  // The parts of a dotted name are joined with dots into one string.
  EXPECT_EQ(full->Name(), "util.twice");
  ASSERT_EQ(full->Parameters().size(), 2u);
  EXPECT_EQ(full->Parameters()[0]->Name(), "x");
  EXPECT_EQ(full->Parameters()[0]->TypeName(), "Int");
  // The span of a parameter runs from its name to its type, without the parentheses of the list.
  // The spaces come from the way the fake tree joins its tokens.
  EXPECT_EQ(Covered(full->Parameters()[1]->Span(), tree.Text()), "s : Nullable");
  ASSERT_NE(full->Body(), nullptr);
  EXPECT_EQ(Covered(full->Body()->Span(), tree.Text()), "2");
  // Without parameters and body: no parameters, and the missing body is
  // reported with its label.
  const auto* bare = statements[1]->As<FunctionDeclarationStatement>();
  ASSERT_NE(bare, nullptr);
  EXPECT_TRUE(bare->Parameters().empty());
  // A required expression that is missing becomes a MissingExpression node and not a null pointer.
  // Optional ones behave differently: the initial value of a variable and the value of a return
  // are null when left out, as the procedure tests below check.
  ASSERT_NE(bare->Body(), nullptr);
  EXPECT_TRUE(bare->Body()->Is<MissingExpression>());
  const Strings diagnostics = DescribeAll(result, tree.Text());
  // Asserted because the next lines read the first entry.
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_NE(diagnostics[0].find("function body"), std::string::npos) << diagnostics[0];
  EXPECT_NE(diagnostics[0].find("| function bare"), std::string::npos) << diagnostics[0];
}

// The first parameter has neither name nor type, and the second has a type field of the wrong
// kind, an identifier in place of a type_name. Both must stay in the list, so that the position of
// a parameter still matches its place in the source.
TEST(MapRoutineFunction, ParameterFailures) {
  const FakeSyntaxTree tree(FakeSource({Inner(
      "function_def",
      {Token("function"), Field("name", FakeDottedName({"f"})),
       Field("parameters", Inner("parameter_list", {Field("parameter", Inner("scalar_param", {Token(":")})),
                                                    Field("parameter", Inner("scalar_param",
                                                                             {Field("name", FakeIdentifier("y")),
                                                                              Field("type", Leaf("identifier", "Int"))}))})),
       Field("body", Number("1"))})}));
  const VelkorParseResult result = MapFake(tree);
  const auto* function = Single<FunctionDeclarationStatement>(result);
  ASSERT_NE(function, nullptr);
  ASSERT_EQ(function->Parameters().size(), 2u);
  EXPECT_EQ(function->Parameters()[0]->Name(), "");
  // A type that cannot be read becomes the word UNKNOWN, whereas a name that cannot be read
  // becomes an empty string.
  EXPECT_EQ(function->Parameters()[0]->TypeName(), "UNKNOWN");
  EXPECT_EQ(function->Parameters()[1]->Name(), "y");
  // The text Int is there, but the node around it is not a type_name, so its text is not taken as
  // the type.
  EXPECT_EQ(function->Parameters()[1]->TypeName(), "UNKNOWN");
  // Name is reported before type. The covered text follows a rule that the other tests here share:
  // for a missing field it is the node that should have had it, here the parameter ":", and for a
  // field of the wrong kind it is the node that was found, here "Int".
  EXPECT_EQ(DescribeAll(result, tree.Text()),
            (Strings{"PARSE | Expected Tree-sitter identifier field 'name' for scalar parameter name while mapping the "
                     "semantic AST; got '<missing>'. | :",
                     "PARSE | Expected Tree-sitter type_name field 'type' for scalar parameter type while mapping the "
                     "semantic AST; got '<missing>'. | :",
                     "PARSE | Expected Tree-sitter type_name field 'type' for scalar parameter type while mapping the "
                     "semantic AST; got 'identifier'. | Int"}));
}

// Maps the same table function with an inline return type, with a named one and with none. Just
// the first spells out its columns.
TEST(MapRoutineTableFunction, ReturnColumnsOnlyFromInlineTypes) {
  // The argument holds the return type field or is empty, so the three functions differ in nothing
  // else.
  const auto tableFunction = [](std::vector<FakeChild> returnType) {
    std::vector<FakeChild> children{Token("table"), Token("function"), Field("name", FakeDottedName({"tf"})),
                                    Field("parameters", Parameters({{"n", "Int"}}))};
    for (FakeChild& child : returnType) children.push_back(std::move(child));
    children.emplace_back(Token("="));
    children.emplace_back(Field("body", FakeQuery("src")));
    return Inner("table_function_def", std::move(children));
  };
  // The column is reached through several levels: the type expression has a part, the part an
  // inline type, and the inline type its columns.
  const FakeNode inlineType = Inner(
      "table_type_expr",
      {Field("part", Inner("table_type_term",
                           {Field("inline_type",
                                  Inner("inline_table_type",
                                        {Token("["),
                                         Field("column", Inner("column_def", {Field("name", FakeIdentifier("a")),
                                                                              Token(":"),
                                                                              Field("type", FakeTypeName("Int"))})),
                                         Token("]")}))}))});
  // Has the same outer levels as the inline type and differs in the field of the term,
  // "named_type" in place of "inline_type".
  const FakeNode namedType =
      Inner("table_type_expr", {Field("part", Inner("table_type_term", {Field("named_type", FakeTypeName("T"))}))});
  const FakeSyntaxTree tree(FakeSource({tableFunction({Field("return_type", inlineType)}),
                                        tableFunction({Field("return_type", namedType)}), tableFunction({})}));
  const VelkorParseResult result = MapFake(tree);
  EXPECT_EQ(DescribeOwn(result, tree.Text()), Strings{});
  const auto& statements = result.Document()->Statements();
  ASSERT_EQ(statements.size(), 3u);
  std::vector<std::size_t> columnCounts;
  for (const auto& statement : statements) {
    const auto* function = statement->As<TableFunctionDeclarationStatement>();
    ASSERT_NE(function, nullptr);
    EXPECT_EQ(function->Name(), "tf");
    EXPECT_EQ(function->Parameters().size(), 1u);
    ASSERT_NE(function->Body(), nullptr);
    columnCounts.push_back(function->ReturnColumns().size());
  }
  // The counts follow the order of the functions in the source. The named type T is not resolved
  // to columns here, so it gives zero just as a missing return type does, and neither is reported.
  EXPECT_EQ(columnCounts, (std::vector<std::size_t>{1, 0, 0}));
  EXPECT_EQ(statements[0]->As<TableFunctionDeclarationStatement>()->ReturnColumns()[0]->TypeName(), "Int");
}

// The body mixes bare statements with wrapped ones, and the checks below go by position, so a
// statement added to the block shifts the indexes after it. The loop statement and the return
// without value are nested in the while and the if and are checked there.
TEST(MapRoutineProcedure, EveryStatementKindInOrder) {
  const FakeSyntaxTree tree(FakeSource({Procedure(
      {Field("parameters", Parameters({{"n", "Int"}})),
       Field("body",
             Block({Wrapped(Inner("variable_def", {Token("var"), Field("name", FakeIdentifier("x")), Token(":"),
                                                   Field("type", FakeTypeName("Decimal", {"Int"}))})),
                    Inner("variable_def", {Token("var"), Field("name", FakeIdentifier("y")), Token(":"),
                                           Field("type", FakeTypeName("Int")), Token("="),
                                           Field("initial_value", Number("1"))}),
                    Inner("assignment_stmt", {Field("target", FakeDottedName({"a", "b"})), Token("="),
                                              Field("value", Number("2"))}),
                    Inner("if_stmt", {Token("if"), Field("condition", Number("3")),
                                      Field("then_body", Block({Inner("return_stmt", {Token("return")})}))}),
                    Inner("case_stmt",
                          {Token("case"),
                           Field("when_clause", Inner("when_clause", {Token("when"), Field("condition", Number("4")),
                                                                      Field("body", Block({}))})),
                           Field("when_clause", Inner("when_clause", {Token("when"), Field("condition", Number("5")),
                                                                      Field("body", Block({Call("c", {})}))}))}),
                    Inner("while_stmt", {Token("while"), Field("condition", Number("6")),
                                         Field("body", Block({Inner("loop_stmt", {Token("loop"),
                                                                                  Field("body", Block({}))})}))}),
                    Inner("for_stmt", {Token("for"), Field("iterator", FakeIdentifier("r")), Token("in"),
                                       Field("query", FakeQuery("src")), Field("body", Block({}))}),
                    Inner("return_stmt", {Token("return"), Field("value", Number("7"))}),
                    Wrapped(Inner("statement", {Field("body", Call("done", {Number("8"), Number("9")}))}))}))})}));
  const VelkorParseResult result = MapFake(tree);
  const auto* procedure = Single<ProcedureDeclarationStatement>(result);
  ASSERT_NE(procedure, nullptr);
  EXPECT_EQ(DescribeOwn(result, tree.Text()), Strings{});
  EXPECT_EQ(procedure->Name(), "p");
  ASSERT_EQ(procedure->Parameters().size(), 1u);
  const auto& body = procedure->Body();
  // Nine statements stand directly in the block; the nested ones are not counted. The size is
  // asserted since the lines below index up to 8.
  ASSERT_EQ(body.size(), 9u);

  const auto* x = body[0]->As<ProcedureVariableDeclarationStatement>();
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->Name(), "x");
  // The type name is rebuilt without spaces, while the covered text of the same declaration below
  // shows the tokens as "Decimal ( Int )".
  EXPECT_EQ(x->TypeName(), "Decimal(Int)");
  // A variable without initial value has a null pointer here, not a MissingExpression, and nothing
  // is reported.
  EXPECT_EQ(x->InitialValue(), nullptr);
  // A wrapped statement spans the statement itself, not its wrapper.
  EXPECT_EQ(Covered(x->Span(), tree.Text()), "var x : Decimal ( Int )");
  const auto* y = body[1]->As<ProcedureVariableDeclarationStatement>();
  ASSERT_NE(y, nullptr);
  ASSERT_NE(y->InitialValue(), nullptr);

  const auto* assignment = body[2]->As<ProcedureAssignmentStatement>();
  ASSERT_NE(assignment, nullptr);
  // A dotted target becomes one joined name, as with the names of functions.
  EXPECT_EQ(assignment->TargetName(), "a.b");
  ASSERT_NE(assignment->Value(), nullptr);

  const auto* ifStatement = body[3]->As<ProcedureIfStatement>();
  ASSERT_NE(ifStatement, nullptr);
  ASSERT_EQ(ifStatement->ThenBody().size(), 1u);
  const auto* returnNothing = ifStatement->ThenBody()[0]->As<ProcedureReturnStatement>();
  ASSERT_NE(returnNothing, nullptr);
  // A plain return is told from a return with a value by this null.
  EXPECT_EQ(returnNothing->Value(), nullptr);
  // A missing else gives an empty body without a diagnostic. The then body is required: leaving it
  // out is reported, as the table of malformed statements shows.
  EXPECT_TRUE(ifStatement->ElseBody().empty());

  const auto* caseStatement = body[4]->As<ProcedureCaseStatement>();
  ASSERT_NE(caseStatement, nullptr);
  // The case has no "match" field, just conditions in its when clauses, and the missing match is
  // null and not reported.
  EXPECT_EQ(caseStatement->MatchExpression(), nullptr);
  ASSERT_EQ(caseStatement->WhenClauses().size(), 2u);
  // The first clause has an empty block and the second a call, so the sizes 0 and 1 also show that
  // the order is kept and that the statements of one clause do not slip into the other.
  EXPECT_TRUE(caseStatement->WhenClauses()[0]->Body().empty());
  ASSERT_EQ(caseStatement->WhenClauses()[1]->Body().size(), 1u);
  EXPECT_TRUE(caseStatement->WhenClauses()[1]->Body()[0]->Is<RoutineCall>());
  // A clause spans everything from its "when" to the closing brace of its block.
  EXPECT_EQ(Covered(caseStatement->WhenClauses()[1]->Span(), tree.Text()), "when 5 { call c ( ) }");
  EXPECT_TRUE(caseStatement->ElseBody().empty());

  const auto* whileStatement = body[5]->As<ProcedureWhileStatement>();
  ASSERT_NE(whileStatement, nullptr);
  ASSERT_EQ(whileStatement->Body().size(), 1u);
  // Checks that the blocks of nested statements are mapped by the same rules, here a loop inside
  // the while.
  EXPECT_TRUE(whileStatement->Body()[0]->Is<ProcedureLoopStatement>());

  const auto* forStatement = body[6]->As<ProcedureForStatement>();
  ASSERT_NE(forStatement, nullptr);
  // The name comes from the field "iterator", and the rows come from a mapped query, not from a
  // scalar expression.
  EXPECT_EQ(forStatement->VariableName(), "r");
  ASSERT_NE(forStatement->Query(), nullptr);
  EXPECT_TRUE(forStatement->Body().empty());

  const auto* returnValue = body[7]->As<ProcedureReturnStatement>();
  ASSERT_NE(returnValue, nullptr);
  ASSERT_NE(returnValue->Value(), nullptr);

  // A call inside a procedure is the RoutineCall itself.
  const auto* done = body[8]->As<RoutineCall>();
  // This one sits inside two wrappers, a procedure_statement around a statement, and both must be
  // gone from the result.
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(done->Name(), "done");
  EXPECT_EQ(done->Arguments().size(), 2u);
  // The span belongs to the call_stmt, so the text begins at "call" and ends with the closing
  // parenthesis.
  EXPECT_EQ(Covered(done->Span(), tree.Text()), "call done ( 8 9 )");
}

// This leniency holds for the body of the procedure itself. The bodies of statements inside it
// must be a procedure_block, and another kind is reported there, as the malformed loop further
// down shows.
TEST(MapRoutineProcedure, BodyShapes) {
  // Without a body field: an empty body and no diagnostic. A body of another
  // kind is still read as a block.
  const FakeSyntaxTree tree(FakeSource(
      {Procedure({}),
       Procedure({Field("body", Inner("statement_list", {Field("statement", Inner("loop_stmt", {Token("loop"),
                                                                                             Field("body", Block({}))}))}))})}));
  const VelkorParseResult result = MapFake(tree);
  EXPECT_EQ(DescribeAll(result, tree.Text()), Strings{});
  const auto& statements = result.Document()->Statements();
  ASSERT_EQ(statements.size(), 2u);
  EXPECT_TRUE(statements[0]->As<ProcedureDeclarationStatement>()->Body().empty());
  ASSERT_EQ(statements[1]->As<ProcedureDeclarationStatement>()->Body().size(), 1u);
  EXPECT_TRUE(statements[1]->As<ProcedureDeclarationStatement>()->Body()[0]->Is<ProcedureLoopStatement>());
}

// Covers the ways a procedure can hold a statement of the top-level language: directly, as a
// query, and inside a statement wrapper.
TEST(MapRoutineProcedure, EmbeddedStatements) {
  // A complete declaration whose tokens read "table t T". It is used twice below, once directly
  // and once wrapped.
  const FakeNode table =
      Inner("table_def", {Token("table"), Field("name", FakeDottedName({"t"})),
                          Field("body", Inner("constrained_table_type_expr",
                                              {Field("type", Inner("table_type_expr",
                                                                   {Field("part", Inner("table_type_term",
                                                                                        {Field("named_type",
                                                                                               FakeTypeName("T"))}))}))}))});
  // A statement the query takes precedence over: mapping it would report.
  const FakeNode namelessTable = Inner("table_def", {Token("table")});
  // The second entry has both a query and a statement. Just the query may be mapped.
  const FakeSyntaxTree tree(FakeSource({Procedure({Field(
      "body", Block({Inner("embedded_executable_stmt", {Field("statement", table)}),
                     Inner("embedded_executable_stmt", {Field("query", FakeQuery("q")), Field("statement", namelessTable)}),
                     Inner("embedded_executable_stmt", {Field("statement", Inner("statement", {Field("body", table)}))})}))})}));
  const VelkorParseResult result = MapFake(tree);
  // The empty list is what proves that the nameless table was not touched, because mapping it
  // would have added a diagnostic.
  EXPECT_EQ(DescribeOwn(result, tree.Text()), Strings{});
  const auto* procedure = Single<ProcedureDeclarationStatement>(result);
  ASSERT_NE(procedure, nullptr);
  const auto& body = procedure->Body();
  ASSERT_EQ(body.size(), 3u);
  const auto* embedded = body[0]->As<ProcedureEmbeddedStatement>();
  ASSERT_NE(embedded, nullptr);
  // The embedded statement is a shell around the same kind of node that the declaration gives at
  // top level.
  ASSERT_NE(embedded->Statement()->As<TableDeclarationStatement>(), nullptr);
  EXPECT_EQ(embedded->Statement()->As<TableDeclarationStatement>()->Name(), "t");
  EXPECT_EQ(Covered(embedded->Span(), tree.Text()), "table t T");
  // The query has a statement kind of its own, separate from the shell used for the other embedded
  // statements.
  EXPECT_TRUE(body[1]->Is<ProcedureEmbeddedQueryStatement>());
  // Statement wrappers are followed as at top level.
  EXPECT_TRUE(body[2]->Is<ProcedureEmbeddedStatement>());
}

// At top level the call is held by a CallStatement, unlike in a procedure, where the RoutineCall
// stands in the body directly.
TEST(MapRoutineCall, TopLevelCallsAndArguments) {
  // The first call is inside a statement wrapper and the other two stand bare; the last two differ
  // in having no argument list and an empty one.
  const FakeSyntaxTree tree(FakeSource({Inner("statement", {Field("body", Call("refresh", {Number("1")}))}),
                                        Call("noArguments", {}, false), Call("emptyList", {})}));
  const VelkorParseResult result = MapFake(tree);
  EXPECT_EQ(DescribeOwn(result, tree.Text()), Strings{});
  const auto& statements = result.Document()->Statements();
  ASSERT_EQ(statements.size(), 3u);
  std::vector<std::size_t> argumentCounts;
  for (const auto& statement : statements) {
    const auto* call = statement->As<CallStatement>();
    ASSERT_NE(call, nullptr);
    ASSERT_NE(call->Call(), nullptr);
    // The CallStatement adds no text of its own, so it and the call in it must cover the same
    // range.
    EXPECT_EQ(call->Span(), call->Call()->Span());
    argumentCounts.push_back(call->Call()->Arguments().size());
  }
  // A left-out list and an empty list both count as zero arguments, and neither is reported.
  EXPECT_EQ(argumentCounts, (std::vector<std::size_t>{1, 0, 0}));
  EXPECT_EQ(statements[0]->As<CallStatement>()->Call()->Name(), "refresh");
  EXPECT_EQ(Covered(statements[0]->Span(), tree.Text()), "call refresh ( 1 )");
}

// Every diagnostic of procedure mapping, with its span and what the block
// keeps: the statements around a dropped one stay in order.
TEST(MapRoutineProcedure, MalformedStatementsReportAndAreDroppedOrEmptied) {
  // Builds the expected diagnostic for a body that is missing or no procedure_block. Pass
  // "<missing>" as found for an absent field, with the text of the owner as covered; for a wrong
  // node pass its kind and its own text.
  const auto blockField = [](const std::string& field, const std::string& label, const std::string& found,
                             const std::string& covered) {
    return "PARSE | Expected Tree-sitter procedure_block field '" + field + "' for " + label +
           " while mapping the semantic AST; got '" + found + "'. | " + covered;
  };
  // One faulty statement, which the loop places between two good calls. Kept is compared with
  // KindName, so it must be spelled exactly like the mapped kind.
  struct Case {
    std::string Name;
    FakeNode Statement;
    std::string Kept;  // the kind of what stands between the two markers, "" for nothing
    Strings Diagnostics;
  };
  // The cases fall into two groups. Where the kind of statement is known and just a part is bad,
  // the statement is kept with that part empty. Where there is no statement or its kind is
  // unknown, it is dropped and Kept is empty. Wrappers are removed before the kind is judged, so a
  // wrapped goto_stmt is reported under its own kind. An embedded statement of unknown kind is
  // reported twice, first for the statement and then for the embedding, while an ERROR node gives
  // just the second report.
  const std::vector<Case> cases{
      {"if without then body", Inner("if_stmt", {Token("if"), Field("condition", Number("1"))}), "ProcedureIfStatement",
       {blockField("then_body", "procedure if then body", "<missing>", "if 1")}},
      {"if with an else body of another kind",
       Inner("if_stmt", {Token("if"), Field("condition", Number("1")), Field("then_body", Block({})),
                         Field("else_body", Number("2"))}),
       "ProcedureIfStatement", {blockField("else_body", "procedure if else body", "literal", "2")}},
      {"while without body", Inner("while_stmt", {Token("while"), Field("condition", Number("1"))}),
       "ProcedureWhileStatement", {blockField("body", "procedure while body", "<missing>", "while 1")}},
      {"loop with a body of another kind", Inner("loop_stmt", {Token("loop"), Field("body", FakeIdentifier("x"))}),
       "ProcedureLoopStatement", {blockField("body", "procedure loop body", "identifier", "x")}},
      {"for without iterator and body",
       Inner("for_stmt", {Token("for"), Token("in"), Field("query", FakeQuery("src"))}), "ProcedureForStatement",
       {"PARSE | Expected Tree-sitter identifier field 'iterator' for procedure for iterator while mapping the "
        "semantic AST; got '<missing>'. | for in src",
        blockField("body", "procedure for body", "<missing>", "for in src")}},
      {"case with an else clause without body",
       Inner("case_stmt", {Token("case"), Field("match", Number("1")),
                           Field("else_clause", Inner("else_clause", {Token("else")}))}),
       "ProcedureCaseStatement", {blockField("body", "procedure case else body", "<missing>", "else")}},
      {"when clause without body",
       Inner("case_stmt", {Token("case"), Field("when_clause", Inner("when_clause", {Token("when"),
                                                                                    Field("condition", Number("1"))}))}),
       "ProcedureCaseStatement", {blockField("body", "procedure case when body", "<missing>", "when 1")}},
      {"variable without name and type", Inner("variable_def", {Token("var")}),
       "ProcedureVariableDeclarationStatement",
       {"PARSE | Expected Tree-sitter identifier field 'name' for procedure variable name while mapping the semantic "
        "AST; got '<missing>'. | var",
        "PARSE | Expected Tree-sitter type_name field 'type' for procedure variable type while mapping the semantic "
        "AST; got '<missing>'. | var"}},
      {"assignment to an identifier",
       Inner("assignment_stmt", {Field("target", FakeIdentifier("x")), Token("="), Field("value", Number("1"))}),
       "ProcedureAssignmentStatement",
       {"PARSE | Expected Tree-sitter dotted_name field 'target' for procedure assignment target while mapping the "
        "semantic AST; got 'identifier'. | x"}},
      {"call without name", Inner("call_stmt", {Token("call")}), "RoutineCall",
       {"PARSE | Expected Tree-sitter dotted_name field 'name' for routine call name while mapping the semantic AST; "
        "got '<missing>'. | call"}},
      {"procedure statement without its statement", Inner("procedure_statement", {Token(";")}), "",
       {"PARSE | Expected Tree-sitter procedure statement field while mapping the semantic AST. | ;"}},
      {"statement kind of no procedure", Inner("goto_stmt", {Token("goto"), FakeIdentifier("x")}), "",
       {"UNSUPPORTED | Unsupported procedure statement node 'goto_stmt'. | goto x"}},
      {"wrapped statement kind of no procedure", Wrapped(Inner("statement", {Field("body", Inner("goto_stmt", {Token("goto")}))})), "",
       {"UNSUPPORTED | Unsupported procedure statement node 'goto_stmt'. | goto"}},
      {"embedded statement with nothing in it", Inner("embedded_executable_stmt", {Token("exec")}), "",
       {"UNSUPPORTED | Unsupported embedded procedure statement. | exec"}},
      {"embedded statement that maps to nothing",
       Inner("embedded_executable_stmt", {Field("statement", Inner("ERROR", {Token("?")}))}), "",
       {"UNSUPPORTED | Unsupported embedded procedure statement. | ?"}},
      {"embedded statement of an unknown kind",
       Inner("embedded_executable_stmt", {Field("statement", Inner("bogus_def", {Token("bogus")}))}), "",
       {"UNSUPPORTED | Unsupported Tree-sitter statement node 'bogus_def'. | bogus",
        "UNSUPPORTED | Unsupported embedded procedure statement. | bogus"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The markers are calls without argument list, which map without a diagnostic, so every
    // expected entry comes from the statement between them.
    const FakeSyntaxTree tree(FakeSource({Procedure({Field(
        "body", Block({Call("before", {}, false), c.Statement, Call("after", {}, false)}))})}));
    const VelkorParseResult result = MapFake(tree);
    const auto* procedure = Single<ProcedureDeclarationStatement>(result);
    ASSERT_NE(procedure, nullptr);
    Strings kinds;
    for (const auto& statement : procedure->Body()) kinds.emplace_back(statement->KindName());
    // The expected list is built from the two markers, with the kept kind in the middle if there
    // is one: three entries for a kept statement and two for a dropped one.
    Strings expectedKinds{"RoutineCall"};
    if (!c.Kept.empty()) expectedKinds.push_back(c.Kept);
    expectedKinds.emplace_back("RoutineCall");
    EXPECT_EQ(kinds, expectedKinds);
    // The kinds alone would not do, because the call without name is itself kept as a RoutineCall
    // and gives three equal entries. The names show that the markers stand at the two ends.
    EXPECT_EQ(procedure->Body().front()->As<RoutineCall>()->Name(), "before");
    EXPECT_EQ(procedure->Body().back()->As<RoutineCall>()->Name(), "after");
    EXPECT_EQ(DescribeOwn(result, tree.Text()), c.Diagnostics);
  }
}

// Mapping recurses into nested blocks, so it needs a limit on depth. Past that limit it must stop
// and report, and still return a procedure.
TEST(MapRoutineProcedure, HostileNestingIsRefusedWithOneDiagnostic) {
  // The innermost loop has an empty block. The next line wraps it 400 times, which makes 401 loops
  // inside each other, well beyond the 256 levels named in the diagnostic.
  FakeNode node = Inner("loop_stmt", {Token("loop"), Field("body", Block({}))});
  for (int i = 0; i < 400; ++i) node = Inner("loop_stmt", {Token("loop"), Field("body", Block({node}))});
  const FakeSyntaxTree tree(FakeSource({Procedure({Field("body", Block({node}))})}));
  const VelkorParseResult result = MapFake(tree);
  const auto* procedure = Single<ProcedureDeclarationStatement>(result);
  ASSERT_NE(procedure, nullptr);
  // The outermost loop is kept, since the refusal happens further down and does not empty the
  // procedure.
  ASSERT_EQ(procedure->Body().size(), 1u);
  const Strings diagnostics = DescribeAll(result, tree.Text());
  // One entry for the whole tree: the levels on the way back out and those below the cut must not
  // add reports of their own.
  ASSERT_EQ(diagnostics.size(), 1u);
  EXPECT_NE(diagnostics[0].find("nested more than 256 levels deep"), std::string::npos) << diagnostics[0];
}

}  // namespace
}  // namespace velkor
