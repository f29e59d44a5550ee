// Mapping of raw SQL, imports, native routine wrappers, values, type
// aliases, column recipes and extensions: real sources through the
// language's grammar, and hand-made trees for the shapes it never produces.
#include <gtest/gtest.h>

#include <functional>

#include "frontend/tests/MapDeclarationTestSupport.h"
#include "syntax/TableTypeExpressionRenderer.h"

namespace velkor {
namespace {

using namespace frontendtest;
using Strings = std::vector<std::string>;

// A bad payload does not lose the statement: the result still holds one RawSqlStatement, with
// empty SQL and a single diagnostic that covers the whole statement.
TEST(MapDeclarationRawSql, DecodesPayloadsAndRejectsWhatIsNotBase64) {
  struct Case {
    std::string Payload;
    std::string Sql;
    bool Valid;
  };
  // Each four characters give three bytes, less one for each padding character. The first payload
  // has 12 characters and one "=", so 9 - 1 = 8 bytes, the length of "SELECT 1"; without the "="
  // it has 11 characters, which is no multiple of four, and is rejected. "//4=" gives 4 / 4 * 3 -
  // 1 = 2 bytes, hence two replacement characters of three bytes each.
  const std::vector<Case> cases{
      {"U0VMRUNUIDE=", "SELECT 1", true},
      {"YQ==", "a", true},
      {"YWI=", "ab", true},
      {"YWJj", "abc", true},
      // Multi-byte UTF-8 stays as it is; bytes that are not UTF-8 become
      // U+FFFD each.
      {"w6k=", "\xC3\xA9", true},
      {"//4=", "\xEF\xBF\xBD\xEF\xBF\xBD", true},
      {"YQ", "", false},         // not whole quartets
      {"U0VMRUNUIDE", "", false},
      {"=YWJ", "", false},       // padding at the front
      {"YQ==YQ==", "", false},   // padding before the end
      {"Y===", "", false},       // three padding characters
      {"YQ=j", "", false},       // a digit after padding
  };
  for (const Case& c : cases) {
    // The payload is added to the message of any failure below, which would otherwise not tell
    // which row failed.
    SCOPED_TRACE(c.Payload);
    // The statement is the whole text, with nothing before or after it, so the span and the
    // diagnostic can both be compared with the full string.
    const std::string text = "rawSql64 " + c.Payload;
    const VelkorParseResult result = MapSource(text);
    const RawSqlStatement* statement = Single<RawSqlStatement>(result);
    // Single has already recorded a failure when it returns null; this line keeps the test from
    // dereferencing it. A failed ASSERT leaves the whole test function, so the rows after it do
    // not run.
    ASSERT_NE(statement, nullptr);
    EXPECT_EQ(statement->Sql(), c.Sql);
    EXPECT_EQ(Covered(statement->Span(), text), text);
    if (c.Valid)
      EXPECT_EQ(DescribeAll(result, text), Strings{});
    else
      EXPECT_EQ(DescribeAll(result, text), Strings{"PARSE | Invalid rawSql64 payload. | " + text});
  }
}

// Covers both forms of an import in one source: a dotted module with an alias block, and a bare
// module name. The statements and the bindings keep source order.
TEST(MapDeclarationImport, MapsModuleAndAliasesInOrder) {
  const std::string text = "import m.n { c -> d, e -> f }\nimport plain";
  const VelkorParseResult result = MapSource(text);
  EXPECT_EQ(DescribeAll(result, text), Strings{});
  const auto& statements = result.Document()->Statements();
  ASSERT_EQ(statements.size(), 2u);
  const auto* withAliases = statements[0]->As<ImportStatement>();
  ASSERT_NE(withAliases, nullptr);
  // The segments and the dot between them come back as one string, not as a list of parts.
  EXPECT_EQ(withAliases->ModuleName(), "m.n");
  ASSERT_EQ(withAliases->Bindings().size(), 2u);
  EXPECT_EQ(withAliases->Bindings()[0]->ExportedName(), "c");
  EXPECT_EQ(withAliases->Bindings()[0]->LocalName(), "d");
  // The span of a binding runs from the exported to the local name and leaves out the comma and
  // the braces around it.
  EXPECT_EQ(Covered(withAliases->Bindings()[0]->Span(), text), "c -> d");
  EXPECT_EQ(withAliases->Bindings()[1]->ExportedName(), "e");
  EXPECT_EQ(withAliases->Bindings()[1]->LocalName(), "f");
  const auto* plain = statements[1]->As<ImportStatement>();
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->ModuleName(), "plain");
  // An import without an alias block gives an empty list and, as checked above, no diagnostic.
  EXPECT_TRUE(plain->Bindings().empty());
}

TEST(MapDeclarationImport, AliasWithoutLocalNameFallsBackToTheExportedName) {
  // Bindings are read before the module name, so their diagnostics come
  // first.
  const FakeSyntaxTree tree(FakeSource({Inner(
      "import_header", {Token("import"),
                        Field("aliases", Inner("alias_block", {Token("{"),
                                                               Field("alias", Inner("import_alias",
                                                                                    {Field("exported",
                                                                                           FakeIdentifier("a")),
                                                                                     Token("->")})),
                                                               Token("}")}))})}));
  const VelkorParseResult result = MapFake(tree);
  const ImportStatement* statement = Single<ImportStatement>(result);
  ASSERT_NE(statement, nullptr);
  ASSERT_EQ(statement->Bindings().size(), 1u);
  EXPECT_EQ(statement->Bindings()[0]->ExportedName(), "a");
  EXPECT_EQ(statement->Bindings()[0]->LocalName(), "a");
  // Only the local name has a fallback. A missing module becomes an empty string.
  EXPECT_EQ(statement->ModuleName(), "");
  // A missing field has no node to point at, so its diagnostic covers the parent: the alias node,
  // "a ->", for the local name and the whole header for the module. The covered text shows the
  // fake tree's leaves joined by single spaces. The parentheses around the list are needed because
  // the preprocessor would split the macro's arguments at the comma between the braces.
  EXPECT_EQ(DescribeAll(result, tree.Text()),
            (Strings{"PARSE | Expected Tree-sitter identifier field 'local' for import alias local name while mapping "
                     "the semantic AST; got '<missing>'. | a ->",
                     "PARSE | Expected Tree-sitter dotted_name field 'module' for import module while mapping the "
                     "semantic AST; got '<missing>'. | import { a -> }"}));
}

// The kind is the word after "native" for the three accepted forms. Whatever follows the kind is
// not interpreted: the statement only records the kind and its span.
TEST(MapDeclarationNativeWrapper, MapsEachKind) {
  struct Case {
    std::string Text;
    std::string Kind;
    Strings Diagnostics;
  };
  // In the last row the kind node is present but not of an accepted type. The kind then falls back
  // to "routine", and the diagnostic names the type of the node it found and covers just that
  // node, not the statement.
  const std::vector<Case> cases{
      {"native function f(x) returns int", "function", {}},
      {"native procedure p()", "procedure", {}},
      {"native routine r body", "routine", {}},
      {"native postgresql routine r body", "routine",
       {"PARSE | Expected Tree-sitter native routine wrapper kind field while mapping the semantic AST; got "
        "'native_postgresql_routine_kind'. | postgresql routine"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    const VelkorParseResult result = MapSource(c.Text);
    const auto* statement = Single<UnsupportedNativeRoutineWrapperStatement>(result);
    ASSERT_NE(statement, nullptr);
    EXPECT_EQ(statement->Kind(), c.Kind);
    EXPECT_EQ(Covered(statement->Span(), c.Text), c.Text);
    EXPECT_EQ(DescribeAll(result, c.Text), c.Diagnostics);
  }
}

// The kind can sit directly under the "kind" field or one level deeper inside a
// native_routine_wrapper_kind node, and both must give the same result. When neither leads to a
// known kind, the statement still exists with the fallback "routine" and one diagnostic.
TEST(MapDeclarationNativeWrapper, KindNodesTheGrammarDoesNotProduce) {
  struct Case {
    std::string Name;
    std::vector<FakeChild> Children;
    std::string Kind;
    Strings Diagnostics;
  };
  // The last two rows differ in what the diagnostic covers. Without a "kind" field there is only
  // the statement to point at, so it covers "native x" and reports '<missing>'. With a wrapper
  // that lacks its inner field, it covers the wrapper's own text, "sql", and reports the wrapper's
  // type.
  const std::vector<Case> cases{
      // A kind node given directly, without its wrapper.
      {"bare clickhouse kind",
       {Token("native"), Field("kind", Inner("native_clickhouse_routine_kind", {Token("clickhouse"), Token("routine")})),
        Leaf("native_routine_wrapper_token", "x")},
       "clickhouse routine",
       {}},
      {"wrapped clickhouse kind",
       {Token("native"),
        Field("kind", Inner("native_routine_wrapper_kind",
                            {Field("kind", Inner("native_clickhouse_routine_kind",
                                                 {Token("clickhouse"), Token("routine")}))})),
        Leaf("native_routine_wrapper_token", "x")},
       "clickhouse routine",
       {}},
      {"no kind",
       {Token("native"), Leaf("native_routine_wrapper_token", "x")},
       "routine",
       {"PARSE | Expected Tree-sitter native routine wrapper kind field while mapping the semantic AST; got "
        "'<missing>'. | native x"}},
      {"wrapper without inner kind",
       {Token("native"), Field("kind", Inner("native_routine_wrapper_kind", {Token("sql")})),
        Leaf("native_routine_wrapper_token", "x")},
       "routine",
       {"PARSE | Expected Tree-sitter native routine wrapper kind field while mapping the semantic AST; got "
        "'native_routine_wrapper_kind'. | sql"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The row supplies the children of the statement node, so a row can leave out the kind field
    // altogether.
    const FakeSyntaxTree tree(FakeSource({Inner("native_routine_wrapper_stmt", c.Children)}));
    const VelkorParseResult result = MapFake(tree);
    const auto* statement = Single<UnsupportedNativeRoutineWrapperStatement>(result);
    ASSERT_NE(statement, nullptr);
    // "clickhouse routine" is two tokens in the tree but one string here, with a single space
    // between the words.
    EXPECT_EQ(statement->Kind(), c.Kind);
    EXPECT_EQ(DescribeAll(result, tree.Text()), c.Diagnostics);
  }
}

// A value and a type alias in one source show that each statement's span ends with its own text
// and does not run into the next line.
TEST(MapDeclarationValueAndType, MapsNamesAndBodies) {
  const std::string text = "val limitValue = 10\ntype Pair = [a: Int, b: String]";
  const VelkorParseResult result = MapSource(text);
  // DescribeOwn rather than DescribeAll, because the bodies belong to other mappers whose
  // diagnostics are not the subject here.
  EXPECT_EQ(DescribeOwn(result, text), Strings{});
  const auto& statements = result.Document()->Statements();
  ASSERT_EQ(statements.size(), 2u);
  const auto* value = statements[0]->As<ValueDeclarationStatement>();
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->Name(), "limitValue");
  ASSERT_NE(value->Value(), nullptr);
  // The body's span holds only the expression, without the "=" before it, while the statement's
  // span further down includes the keyword and the name.
  EXPECT_EQ(Covered(value->Value()->Span(), text), "10");
  EXPECT_EQ(Covered(value->Span(), text), "val limitValue = 10");
  const auto* alias = statements[1]->As<TypeAliasStatement>();
  ASSERT_NE(alias, nullptr);
  EXPECT_EQ(alias->Name(), "Pair");
  // The bracketed list must become an inline table type. The second column is the one checked,
  // which also shows that the columns keep their order.
  const auto* inlineType = alias->Definition()->As<InlineTableTypeExpression>();
  ASSERT_NE(inlineType, nullptr);
  ASSERT_EQ(inlineType->Columns().size(), 2u);
  EXPECT_EQ(inlineType->Columns()[1]->Name(), "b");
  EXPECT_EQ(inlineType->Columns()[1]->TypeName(), "String");
}

// Incomplete declarations still become statements with non-null parts, so code that walks the tree
// meets a placeholder instead of a null pointer.
TEST(MapDeclarationValueAndType, MissingPartsBecomePlaceholders) {
  // The value has neither name nor body; the type alias has its name but no body. That makes three
  // gaps, and three diagnostics are expected below.
  const FakeSyntaxTree tree(FakeSource({Inner("value_def", {Token("val"), Token("=")}),
                                        Inner("type_def", {Token("type"), Field("name", FakeIdentifier("T"))})}));
  const VelkorParseResult result = MapFake(tree);
  const auto& statements = result.Document()->Statements();
  ASSERT_EQ(statements.size(), 2u);
  const auto* value = statements[0]->As<ValueDeclarationStatement>();
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->Name(), "");
  ASSERT_NE(value->Value(), nullptr);
  EXPECT_TRUE(value->Value()->Is<MissingExpression>());
  // The placeholder has no node of its own, so it takes the span of the declaration it is missing
  // from.
  EXPECT_EQ(Covered(value->Value()->Span(), tree.Text()), "val =");
  const auto* alias = statements[1]->As<TypeAliasStatement>();
  ASSERT_NE(alias, nullptr);
  // The placeholder for a missing type body is a named type with an empty name, so an empty name
  // is what tells it from a real reference.
  const auto* placeholder = alias->Definition()->As<NamedTableTypeExpression>();
  ASSERT_NE(placeholder, nullptr);
  EXPECT_EQ(placeholder->Name(), "");
  const Strings diagnostics = DescribeAll(result, tree.Text());
  // ASSERT rather than EXPECT, since the lines below index the list and would read past its end if
  // it were shorter. The order is the mapping order: value name, value body, then alias body.
  ASSERT_EQ(diagnostics.size(), 3u);
  EXPECT_EQ(diagnostics[0],
            "PARSE | Expected Tree-sitter identifier field 'name' for value definition name while mapping the "
            "semantic AST; got '<missing>'. | val =");
  // diagnostics[1] is the missing value body, reported by the expression
  // mapper with the label "value definition body".
  EXPECT_NE(diagnostics[1].find("value definition body"), std::string::npos) << diagnostics[1];
  EXPECT_EQ(diagnostics[2], "PARSE | Could not map Tree-sitter relation type body to the semantic AST. | type T");
}

TEST(MapDeclarationColumnRecipe, BecomesRemovedSyntaxWithoutDiagnostics) {
  // Neither the receiver nor the body is mapped, so nothing in them reports.
  const std::string text = "column recipe r for T = x.select(a)";
  const VelkorParseResult result = MapSource(text);
  EXPECT_EQ(DescribeAll(result, text), Strings{});
  // Single also proves that the recipe is one statement, with no extra statement made from its
  // body.
  const auto* statement = Single<RemovedSyntaxStatement>(result);
  ASSERT_NE(statement, nullptr);
  EXPECT_EQ(statement->Feature(), "column recipe");
  // The display text stops after the name and leaves out "for T" and the body, while the span on
  // the next line covers the full source.
  EXPECT_EQ(statement->DisplayText(), "column recipe r");
  EXPECT_EQ(Covered(statement->Span(), text), text);
}

// One extension holds a typed column, a method with both parameter groups, a method with an empty
// group, a column with odd spacing in its type and a column without a type. The checks below go
// through the members by index, so adding a member to the source shifts them.
TEST(MapDeclarationExtension, MapsMembersInOrderSkippingComments) {
  const std::string text =
      "extension T {\n"
      "  column c: Int = a + 1\n"
      "  // a comment between members\n"
      "  method m(t: T ++ U)(n: Int, s: Nullable( String )) => [x: Int] = t.select(x)\n"
      "  method e() = x\n"
      "  column d: Map(String,  Int) = 1\n"
      "  column plain = 2\n"
      "}";
  const VelkorParseResult result = MapSource(text);
  EXPECT_EQ(DescribeOwn(result, text), Strings{});
  const auto* extension = Single<ExtensionDeclarationStatement>(result);
  ASSERT_NE(extension, nullptr);
  EXPECT_EQ(TableTypeExpressionRenderer::Render(extension->ReceiverType()), "T");
  // The source itself names no origin module, and the mapper leaves the value unset rather than
  // empty.
  EXPECT_FALSE(extension->OriginModule().has_value());
  const auto& members = extension->Members();
  // The source has six lines between the braces, but the comment line is not a member, so five
  // remain and the method after it has index 1.
  ASSERT_EQ(members.size(), 5u);

  const auto* c = members[0]->As<ExtensionColumnDeclaration>();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Name(), "c");
  EXPECT_EQ(c->TypeName(), std::optional<std::string>("Int"));
  EXPECT_EQ(Covered(c->Body()->Span(), text), "a + 1");

  const auto* m = members[1]->As<ExtensionMethodDeclaration>();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Name(), "m");
  // The first pair of parentheses holds table parameters and the second holds scalar ones: "(t: T
  // ++ U)" gives one entry here and "(n: Int, s: ...)" gives two in Parameters.
  ASSERT_EQ(m->TableParameters().size(), 1u);
  EXPECT_EQ(m->TableParameters()[0]->Name(), "t");
  // "T ++ U" must stay a composite of its parts, not become one name.
  EXPECT_TRUE(m->TableParameters()[0]->Type()->Is<CompositeTableTypeExpression>());
  ASSERT_EQ(m->Parameters().size(), 2u);
  EXPECT_EQ(m->Parameters()[0]->Name(), "n");
  EXPECT_EQ(m->Parameters()[0]->TypeName(), "Int");
  // Parameter type names are canonical; extension column types are not.
  EXPECT_EQ(m->Parameters()[1]->TypeName(), "Nullable(String)");
  ASSERT_NE(m->ReturnType(), nullptr);
  EXPECT_TRUE(m->ReturnType()->Is<InlineTableTypeExpression>());
  ASSERT_NE(m->Body(), nullptr);
  EXPECT_EQ(Covered(m->Body()->Span(), text), "t.select(x)");

  const auto* e = members[2]->As<ExtensionMethodDeclaration>();
  ASSERT_NE(e, nullptr);
  // A single empty pair of parentheses is a valid parameter list and leaves both lists empty.
  EXPECT_TRUE(e->TableParameters().empty());
  EXPECT_TRUE(e->Parameters().empty());
  // Without "=>" the return type is null, not a placeholder, and nothing is reported: leaving it
  // out is allowed.
  EXPECT_EQ(e->ReturnType(), nullptr);

  const auto* d = members[3]->As<ExtensionColumnDeclaration>();
  ASSERT_NE(d, nullptr);
  // Both blanks after the comma survive, whereas the blanks inside "Nullable( String )" above were
  // removed.
  EXPECT_EQ(d->TypeName(), std::optional<std::string>("Map(String,  Int)"));
  const auto* plain = members[4]->As<ExtensionColumnDeclaration>();
  ASSERT_NE(plain, nullptr);
  // A column without a type gives no value at all, which callers can tell from an empty type name.
  EXPECT_EQ(plain->TypeName(), std::nullopt);
}

// The type is a single plain name without arguments. The tokens are part of the node because the
// covered text in expected diagnostics is built from them.
FakeNode FakeScalarParameter(const std::string& name, const std::string& type) {
  return Inner("scalar_param", {Field("name", FakeIdentifier(name)), Token(":"), Field("type", FakeTypeName(type))});
}

// The groups go between the name and the "=", and an empty list leaves the parameters out
// completely. The name is always "m" and the body always a query on "q", so a row varies only in
// its groups. The vector is taken by value because its children are moved out.
FakeNode FakeMethod(std::vector<FakeChild> parameterGroups) {
  std::vector<FakeChild> children{Token("method"), Field("name", FakeIdentifier("m"))};
  for (FakeChild& child : parameterGroups) children.push_back(std::move(child));
  children.emplace_back(Token("="));
  children.emplace_back(Field("body", FakeQuery("q")));
  return Inner("extension_method", std::move(children));
}

// The groups may come wrapped in an extension_param_groups node or as a single group directly
// under "parameters". Each row checks how many table parameters result, which scalar ones, and
// what is reported.
TEST(MapDeclarationExtension, ParameterGroupShapes) {
  struct Case {
    std::string Name;
    std::vector<FakeChild> Groups;
    std::size_t TableParameters;
    Strings Parameters;  // name:type
    Strings Diagnostics;
  };
  // Used by two rows, once directly and once as the second group, and both must give the same
  // scalar parameters.
  const FakeNode scalarGroup =
      Inner("scalar_param_group", {Token("("), Field("parameter", FakeScalarParameter("n", "Int")), Token(","),
                                   Field("parameter", FakeScalarParameter("s", "String")), Token(")")});
  // The second parameter, "u", has a name and a colon but no type. This is deliberate: it shows
  // whether the mapper looked inside the group.
  const FakeNode tableGroup =
      Inner("table_param_group",
            {Token("("),
             Field("parameter", Inner("table_param", {Field("name", FakeIdentifier("t")), Token(":"),
                                                      Field("type", Inner("table_type_expr",
                                                                          {Field("part", Inner("table_type_term",
                                                                                               {Field("named_type",
                                                                                                      FakeTypeName(
                                                                                                          "T"))}))}))})),
             Token(","), Field("parameter", Inner("table_param", {Field("name", FakeIdentifier("u")), Token(":")})),
             Token(")")});
  // With both groups, "u" is still counted, so there are 2 table parameters, and its missing type
  // is reported once. In the last row the same table group stands where scalar parameters belong:
  // the group is reported as a whole and not read, so there are 0 table parameters, no scalar ones
  // and no diagnostic about "u".
  const std::vector<Case> cases{
      {"no groups", {}, 0, {}, {}},
      {"empty table group only",
       {Field("parameters", Inner("extension_param_groups",
                                  {Field("table_parameters", Inner("empty_param_group", {Token("("), Token(")")}))}))},
       0,
       {},
       {}},
      {"empty group given directly",
       {Field("parameters", Inner("empty_param_group", {Token("("), Token(")")}))},
       0,
       {},
       {}},
      {"scalar group given directly", {Field("parameters", scalarGroup)}, 0, {"n:Int", "s:String"}, {}},
      {"both groups",
       {Field("parameters",
              Inner("extension_param_groups", {Field("table_parameters", tableGroup), Field("scalar_parameters", scalarGroup)}))},
       2,
       {"n:Int", "s:String"},
       {"PARSE | Could not map Tree-sitter extension table parameter type to the semantic AST. | u :"}},
      {"second group of the wrong kind",
       {Field("parameters", Inner("extension_param_groups",
                                  {Field("table_parameters", Inner("empty_param_group", {Token("("), Token(")")})),
                                   Field("scalar_parameters", tableGroup)}))},
       0,
       {},
       {"PARSE | Expected Tree-sitter extension scalar parameter group while mapping the semantic AST; got "
        "'table_param_group'. | ( t : T , u : )"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // The receiver is complete and the same for each row, so a diagnostic that appears can only
    // come from the method.
    const FakeSyntaxTree tree(FakeSource(
        {Inner("extension_def", {Token("extension"),
                                 Field("receiver", Inner("table_type_expr",
                                                         {Field("part", Inner("table_type_term",
                                                                              {Field("named_type", FakeTypeName("R"))}))})),
                                 Field("body", Inner("extension_body", {Token("{"), FakeMethod(c.Groups), Token("}")}))})}));
    const VelkorParseResult result = MapFake(tree);
    const auto* extension = Single<ExtensionDeclarationStatement>(result);
    ASSERT_NE(extension, nullptr);
    ASSERT_EQ(extension->Members().size(), 1u);
    const auto* method = extension->Members()[0]->As<ExtensionMethodDeclaration>();
    ASSERT_NE(method, nullptr);
    EXPECT_EQ(method->TableParameters().size(), c.TableParameters);
    Strings parameters;
    // Joining name and type, as in "n:Int", lets one comparison check the count, the order and
    // both strings.
    for (const auto& parameter : method->Parameters()) parameters.push_back(parameter->Name() + ":" + parameter->TypeName());
    EXPECT_EQ(parameters, c.Parameters);
    // The method's body is a query node, so what the query mapper may report about it is filtered
    // out here.
    EXPECT_EQ(DescribeOwn(result, tree.Text()), c.Diagnostics);
  }
}

TEST(MapDeclarationExtension, WithoutBodyOrReceiver) {
  // Members are mapped before the receiver; without a body there are none.
  const FakeSyntaxTree tree(FakeSource({Inner("extension_def", {Token("extension")})}));
  const VelkorParseResult result = MapFake(tree);
  const auto* extension = Single<ExtensionDeclarationStatement>(result);
  ASSERT_NE(extension, nullptr);
  EXPECT_TRUE(extension->Members().empty());
  // The missing receiver becomes a named type with an empty name, as a missing alias body does, so
  // ReceiverType can be read without a null check.
  const auto* receiver = extension->ReceiverType()->As<NamedTableTypeExpression>();
  ASSERT_NE(receiver, nullptr);
  EXPECT_EQ(receiver->Name(), "");
  // One diagnostic is all that is expected: a missing body is not reported, only the missing
  // receiver.
  EXPECT_EQ(DescribeAll(result, tree.Text()),
            Strings{"PARSE | Could not map Tree-sitter extension receiver type to the semantic AST. | extension"});
}

TEST(MapDeclarationExtension, ColumnWithoutNameOrBody) {
  // The column has only its keyword and the "=". The receiver is a type_name node directly under
  // its field, without the table_type_expr and table_type_term nodes used in the parameter test.
  const FakeSyntaxTree tree(FakeSource({Inner(
      "extension_def",
      {Token("extension"),
       Field("receiver", FakeTypeName("R")),
       Field("body", Inner("extension_body", {Token("{"), Inner("extension_column", {Token("column"), Token("=")}),
                                              Token("}")}))})}));
  const VelkorParseResult result = MapFake(tree);
  const auto* extension = Single<ExtensionDeclarationStatement>(result);
  ASSERT_NE(extension, nullptr);
  ASSERT_EQ(extension->Members().size(), 1u);
  const auto* column = extension->Members()[0]->As<ExtensionColumnDeclaration>();
  ASSERT_NE(column, nullptr);
  EXPECT_EQ(column->Name(), "");
  // A missing type is allowed and therefore not reported, which is why three absent parts give
  // only two diagnostics below.
  EXPECT_EQ(column->TypeName(), std::nullopt);
  ASSERT_NE(column->Body(), nullptr);
  // The body is a placeholder expression and not null, the same rule as for a value declaration.
  EXPECT_TRUE(column->Body()->Is<MissingExpression>());
  // A receiver given as a bare type name still maps.
  EXPECT_EQ(TableTypeExpressionRenderer::Render(extension->ReceiverType()), "R");
  const Strings diagnostics = DescribeAll(result, tree.Text());
  ASSERT_EQ(diagnostics.size(), 2u);
  EXPECT_EQ(diagnostics[0],
            "PARSE | Expected Tree-sitter identifier field 'name' for extension column name while mapping the "
            "semantic AST; got '<missing>'. | column =");
  // Only the label is checked, not the full wording. The failure message prints the whole
  // diagnostic, because a failed search alone would not show it.
  EXPECT_NE(diagnostics[1].find("extension column expression"), std::string::npos) << diagnostics[1];
}

}  // namespace
}  // namespace velkor
