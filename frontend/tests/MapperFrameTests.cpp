// The document mapper frame over hand-built trees: dispatch, wrappers, the
// field readers and their messages, the merge of syntax and mapping
// diagnostics, the nesting guard, and the name and type-name texts.
#include <gtest/gtest.h>

#include "frontend/TreeSitterVelkorDocumentMapper.h"
#include "frontend/VelkorMapperContext.h"
#include "frontend/VelkorNameTexts.h"
#include "frontend/tests/FakeSyntaxTree.h"
#include "syntax/SyntaxNodes.h"

namespace velkor {
namespace {

using namespace frontendtest;

// Messages holds each diagnostic as "CODE: message" in the order of the result; spans have to be
// read from Result.
struct Mapped {
  VelkorParseResult Result;
  std::vector<std::string> Messages;
};

// A null syntax list, the default, means that no syntax diagnostics take part in the merge. The
// tree and the mapper are gone when this returns, so whatever a test reads afterwards has to live
// in the result.
Mapped MapTree(const FakeNode& root, const std::vector<VelkorDiagnostic>* syntax = nullptr) {
  FakeSyntaxTree tree(root);
  TreeSitterVelkorDocumentMapper mapper;
  VelkorParseResult result = mapper.Map(tree.Text(), tree.Root(), syntax);
  std::vector<std::string> messages;
  // The texts are gathered while result is still whole; the return below moves it away.
  for (const VelkorDiagnostic& d : result.Diagnostics()) messages.push_back(d.Code() + ": " + d.Message());
  return {std::move(result), std::move(messages)};
}

FakeNode Name(const std::string& text) { return Leaf("identifier", text); }
// Each part becomes a name_segment around an identifier, without any dot among the children; the
// dots in an expected "a.b" come from the mapper.
FakeNode Dotted(std::initializer_list<const char*> parts) {
  std::vector<FakeChild> segments;
  for (const char* part : parts) segments.push_back(Field("segment", Inner("name_segment", {Field("identifier", Name(part))})));
  return Inner("dotted_name", std::move(segments));
}
FakeNode Root(std::vector<FakeChild> children) { return Inner("source_file", std::move(children)); }
FakeNode Header(FakeNode body) { return Inner("header", {Field("body", std::move(body))}); }

TEST(MapperFrame, HeadersAndMaterializedViewStatementsMapInOrder) {
  // The children reach the mapper in three shapes: inside a header, inside a statement, and bare.
  // All three have to arrive at the same dispatch.
  const Mapped mapped = MapTree(Root({
      Header(Inner("schema_header", {Token("schema"), Field("schema", Dotted({"a", "b"}))})),
      Header(Inner("using_header", {Token("using"), Field("schema", Dotted({"c"}))})),
      Inner("statement", {Field("body", Inner("refresh_materialized_view_stmt", {Field("target", Dotted({"db", "mv"}))}))}),
      Inner("drop_materialized_view_stmt", {Field("target", Dotted({"mv"}))}),
  }));
  // The text after << is evaluated only when the expectation fails, so index 0 is not touched
  // while the list is empty.
  EXPECT_TRUE(mapped.Messages.empty()) << mapped.Messages[0];
  const NodeList<VelkorStatement>& statements = mapped.Result.Document()->Statements();
  // Guards the four index accesses below.
  ASSERT_EQ(statements.size(), 4u);
  ASSERT_NE(statements[0]->As<SchemaStatement>(), nullptr);
  EXPECT_EQ(statements[0]->As<SchemaStatement>()->SchemaName(), "a.b");
  EXPECT_EQ(statements[1]->As<UsingStatement>()->SchemaName(), "c");
  EXPECT_EQ(statements[2]->As<RefreshMaterializedViewStatement>()->Name(), "db.mv");
  EXPECT_EQ(statements[3]->As<DropMaterializedViewStatement>()->Name(), "mv");
  // "schema a.b" is the first text: the statement spans its node.
  EXPECT_EQ(statements[0]->Span().Start.Offset, 0);
  // The word "schema" takes 6 characters, the blank 1 and the name 3, which puts the end at offset
  // 10. The end is exclusive.
  EXPECT_EQ(statements[0]->Span().End.Offset, 10);
}

// Each node stands alone under the root and yields no statement. The cases differ in whether that
// silence is reported: error nodes and comments pass without a message, while unsupported and
// unknown nodes are named.
TEST(MapperFrame, NodesThatMapToNothing) {
  struct Case {
    const char* Name;
    FakeNode Node;
    std::vector<std::string> Messages;
  };
  const std::vector<Case> cases = {
      {"error", Inner("ERROR", {Token(")")}), {}},
      // Comments may stand between statements; nothing to report.
      {"comment", Leaf("line_comment", "// note"), {}},
      {"json view", Inner("json_view_def", {Token("json"), Name("v")}),
       {"VELKOR_CLICKHOUSE_UNSUPPORTED_FEATURE: json view declarations are Oracle-specific syntax and are not "
        "supported by ClickHouse."}},
      {"unknown", Inner("mystery_stmt", {Token("?")}),
       {"VELKOR_CLICKHOUSE_UNSUPPORTED_FEATURE: Unsupported Tree-sitter statement node 'mystery_stmt'."}},
  };
  for (const Case& c : cases) {
    const Mapped mapped = MapTree(Root({c.Node}));
    EXPECT_TRUE(mapped.Result.Document()->Statements().empty()) << c.Name;
    // The list is compared even where it is empty, so a message for a comment or an error node
    // would fail here.
    EXPECT_EQ(mapped.Messages, c.Messages) << c.Name;
  }
}

// A header without its body field cannot be unwrapped. Three steps each try and report it, and
// then the dispatch meets the header itself and calls it unsupported.
TEST(MapperFrame, WrapperWithoutBodyIsReportedByEachUnwrapStep) {
  const std::string missing = "VELKOR_PARSE_ERROR: Expected Tree-sitter header body field while mapping the semantic AST.";
  const std::string unsupported =
      "VELKOR_CLICKHOUSE_UNSUPPORTED_FEATURE: Unsupported Tree-sitter statement node 'header'.";
  // The token gives the header some text but sits in no field, so the lookup of the body finds
  // nothing.
  const FakeNode root = Root({Inner("header", {Token("schema")})});
  // Without a syntax list nothing is merged, so the three equal messages all stay: 3 missing plus
  // 1 unsupported.
  EXPECT_EQ(MapTree(root).Messages, (std::vector<std::string>{missing, missing, missing, unsupported}));
  // With a syntax diagnostic present the merge keeps one of the equal three.
  const std::vector<VelkorDiagnostic> syntax = {
      VelkorDiagnostic("VELKOR_PARSE_ERROR", DiagnosticSeverity::Error, "Syntax error.", SourceSpan{})};
  // The merge sees 1 syntax entry and 4 from the mapping. Two of the three equal ones fall out,
  // which leaves 3, with the syntax entry first.
  EXPECT_EQ(MapTree(root, &syntax).Messages,
            (std::vector<std::string>{"VELKOR_PARSE_ERROR: Syntax error.", missing, unsupported}));
}

// Neither missing part drops the statement, so code that walks the document still finds a view
// with a query and a source.
TEST(MapperFrame, ViewWithoutNameOrBodyStillGivesAViewWithPlaceholders) {
  const Mapped mapped = MapTree(Root({Inner("view_def", {Token("view"), Token("=")})}));
  // The name is read before the body, and the messages follow that order.
  EXPECT_EQ(mapped.Messages,
            (std::vector<std::string>{
                "VELKOR_PARSE_ERROR: Expected Tree-sitter identifier field 'name' for view name while mapping the "
                "semantic AST; got '<missing>'.",
                "VELKOR_PARSE_ERROR: Expected Tree-sitter query_expr field 'body' for view body while mapping the "
                "semantic AST; got '<missing>'."}));
  ASSERT_EQ(mapped.Result.Document()->Statements().size(), 1u);
  const ViewStatement* view = mapped.Result.Document()->Statements()[0]->As<ViewStatement>();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->Name(), "");
  const TableSource* source = view->Query()->Source()->As<TableSource>();
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->Name(), "");
  EXPECT_TRUE(view->Query()->Operations().empty());
  EXPECT_FALSE(view->Query()->Bindings().has_value());
  // The placeholder query has no node of its own and borrows the span of the view.
  EXPECT_EQ(view->Query()->Span(), view->Span());
}

TEST(MapperFrame, FieldOfTheWrongKindNamesWhatWasFoundAtItsSpan) {
  const Mapped mapped =
      MapTree(Root({Inner("materialized_view_def", {Token("materialized"), Field("name", Leaf("string", "'mv'"))})}));
  // The definition lacks other parts too, and they may add messages of their own. Only the first
  // is fixed here, so the count is a lower bound.
  ASSERT_GE(mapped.Messages.size(), 1u);
  EXPECT_EQ(mapped.Messages[0],
            "VELKOR_PARSE_ERROR: Expected Tree-sitter identifier field 'name' for materialized view name while "
            "mapping the semantic AST; got 'string'.");
  // "materialized 'mv'": the string starts at 13.
  EXPECT_EQ(mapped.Result.Diagnostics()[0].Span().Start.Offset, 13);
}

// Equal entries are merged only if both lists hold something. With one list null or empty, the
// other passes through with its duplicates.
TEST(MapperFrame, MergeDropsDuplicatesOnlyWhenBothListsHaveSome) {
  // Builds a span one character wide: start 3 gives offsets 3 to 4 and columns 4 to 5, since
  // columns count from 1 and offsets from 0.
  const auto diagnostic = [](const char* message, int start, int line = 1) {
    return VelkorDiagnostic("VELKOR_PARSE_ERROR", DiagnosticSeverity::Error, message,
                            SourceSpan{{line, start + 1, start}, {line, start + 2, start + 1}});
  };
  using Mapper = TreeSitterVelkorDocumentMapper;
  const std::vector<VelkorDiagnostic> twice = {diagnostic("a", 0), diagnostic("a", 0)};
  // A null syntax list leaves the two equal entries of the mapping as they are.
  EXPECT_EQ(Mapper::MergeDiagnostics(nullptr, twice).size(), 2u);
  const std::vector<VelkorDiagnostic> none;
  // Here it is the mapping list that is empty, and the duplicates among the syntax entries survive
  // as well.
  EXPECT_EQ(Mapper::MergeDiagnostics(&twice, none).size(), 2u);
  // Lines take no part in the key: the same offsets on another line match.
  const std::vector<VelkorDiagnostic> first = {diagnostic("a", 0, 7), diagnostic("b", 0)};
  const std::vector<VelkorDiagnostic> merged = Mapper::MergeDiagnostics(&first, twice);
  ASSERT_EQ(merged.size(), 2u);
  EXPECT_EQ(merged[0].Span().Start.Line, 7);
  EXPECT_EQ(merged[1].Message(), "b");
  // The key joins code, severity, message, start offset and end offset with the unit separator.
  // The literal is split after "\x1F" because a hex escape swallows every hex digit that follows,
  // so an attached "E", "3" or "4" would become part of it.
  EXPECT_EQ(Mapper::DiagnosticKey(diagnostic("m", 3)), "VELKOR_PARSE_ERROR\x1F" "Error\x1Fm\x1F" "3\x1F" "4");
}

// A result must own its diagnostics: a is inspected only after the same mapper has run again.
TEST(MapperFrame, ReusedMapperLeavesEarlierResultsAlone) {
  FakeSyntaxTree first(Root({Inner("mystery_a")}));
  FakeSyntaxTree second(Root({Inner("mystery_b"), Inner("mystery_c")}));
  TreeSitterVelkorDocumentMapper mapper;
  const VelkorParseResult a = mapper.Map(first.Text(), first.Root(), nullptr);
  const VelkorParseResult b = mapper.Map(second.Text(), second.Root(), nullptr);
  // Would be 3 if the first result shared the mapper's bag and the second run added to it.
  EXPECT_EQ(a.Diagnostics().size(), 1u);
  EXPECT_EQ(b.Diagnostics().size(), 2u);
  // The bag starts afresh with each Map call: it holds the 2 messages of the second run, not all
  // 3.
  EXPECT_TRUE(mapper.Context().Bag().Diagnostics.size() == 2u);
}

TEST(MapperFrame, EmptyTextGivesAnEmptyDocumentAtOneOne) {
  const Mapped mapped = MapTree(Root({}));
  EXPECT_TRUE(mapped.Result.Document()->Statements().empty());
  // The braces read line, column, offset. Line and column count from 1 and the offset from 0, so
  // an empty text starts and ends at {1, 1, 0}.
  EXPECT_EQ(mapped.Result.Document()->Span(), (SourceSpan{{1, 1, 0}, {1, 1, 0}}));
  EXPECT_TRUE(mapped.Messages.empty());
}

// GoogleTest builds a new fixture object for each test, so the bag of the context starts empty.
// Within one test the messages add up over every call and every tree.
class FieldReaders : public ::testing::Test {
 protected:
  VelkorMapperContext context;
  // Gives the bare message texts without their codes, in the order they were reported.
  std::vector<std::string> Messages() const {
    std::vector<std::string> messages;
    for (const VelkorDiagnostic& d : context.Bag().Diagnostics) messages.push_back(d.Message());
    return messages;
  }
};

TEST_F(FieldReaders, TypeNameThatDoesNotRenderIsRefusedWithItsType) {
  // Two segments without the qualifier between them.
  FakeSyntaxTree tree(Inner("column_def", {Field("name", Name("c")),
                                           Field("type", Inner("type_name", {Field("segment", Name("a")),
                                                                             Field("segment", Name("b"))}))}));
  // The field is present and of the right kind, but its text cannot be rendered, so the reader
  // falls back to the placeholder it returns for a type.
  EXPECT_EQ(context.TypeNameFieldTextOrDiagnostic(tree.Root(), "type", "column type"), "UNKNOWN");
  // Expected and found type read the same here, because what was refused is the content of the
  // node and not its kind.
  EXPECT_EQ(Messages(), (std::vector<std::string>{"Expected Tree-sitter type_name field 'type' for column type while "
                                                  "mapping the semantic AST; got 'type_name'."}));
}

TEST_F(FieldReaders, OptionalIdentifierAndAlias) {
  // One node carries a quoted alias, a label of the wrong kind and an empty identifier, so the
  // readers can be tried on the same parent.
  FakeSyntaxTree tree(Inner("step", {Field("alias", Leaf("string", " \"x y\" ")), Field("label", Leaf("number", "1")),
                                     Field("empty", Leaf("identifier", ""))}));
  const VelkorTreeSitterNode node = tree.Root();
  EXPECT_EQ(context.OptionalIdentifierFieldTextOrDiagnostic(node, "absent", "x"), std::nullopt);
  // An identifier without text counts as absent: no value and no message.
  EXPECT_EQ(context.OptionalIdentifierFieldTextOrDiagnostic(node, "empty", "x"), std::nullopt);
  // Has to stand before the next call, which is the first one to add a message.
  EXPECT_TRUE(Messages().empty());
  // Optional covers absence only. A field that is there but is a number gets reported, although
  // the result is again no value.
  EXPECT_EQ(context.OptionalIdentifierFieldTextOrDiagnostic(node, "label", "step label"), std::nullopt);
  // The blanks outside the quotes go first and then the quotes, so the alias keeps just its inner
  // blank.
  EXPECT_EQ(context.AliasFieldTextOrDiagnostic(node), "x y");
  FakeSyntaxTree noAlias(Inner("step", {Token("as")}));
  // The alias is not optional in this reader: a missing one is reported and read as the empty
  // string.
  EXPECT_EQ(context.AliasFieldTextOrDiagnostic(noAlias.Root()), "");
  EXPECT_EQ(Messages(), (std::vector<std::string>{
                            "Expected Tree-sitter identifier field 'label' for step label while mapping the semantic "
                            "AST; got 'number'.",
                            "Expected Tree-sitter alias field for alias step while mapping the semantic AST; got "
                            "'<missing>'."}));
}

TEST_F(FieldReaders, QualifiedNameNeedsEveryFieldToBeAnIdentifier) {
  FakeSyntaxTree good(Inner("source", {Field("schema", Name("db")), Field("source", Name("t"))}));
  FakeSyntaxTree bad(Inner("source", {Field("schema", Name("db")), Field("source", Leaf("string", "'t'"))}));
  // Starts with a leftover text so that the test notices if the reader appends to its output
  // instead of replacing it.
  std::string name = "stale";
  EXPECT_TRUE(VelkorMapperContext::TryQualifiedFieldName(good.Root(), name, {"schema", "source"}));
  EXPECT_EQ(name, "db.t");
  // The schema alone would read "db", but a single field of another kind refuses the whole name.
  EXPECT_FALSE(VelkorMapperContext::TryQualifiedFieldName(bad.Root(), name, {"schema", "source"}));
  // On failure the output is cleared, so neither the earlier "db.t" nor a partial "db" is left for
  // the caller.
  EXPECT_EQ(name, "");
  EXPECT_TRUE(Messages().empty());
}

TEST_F(FieldReaders, RawPayloadAndDottedNameReaders) {
  FakeSyntaxTree tree(Inner("raw_sql_stmt", {Field("payload", Leaf("raw_sql_payload", " SELECT 1 ")),
                                             Field("target", Inner("dotted_name"))}));
  // The blanks around the payload are trimmed and the one inside is kept.
  EXPECT_EQ(context.RawPayloadFieldTextOrDiagnostic(tree.Root(), "payload", "raw SQL payload"), "SELECT 1");
  // A dotted name without segments has no text: refused as such.
  EXPECT_EQ(context.DottedNameFieldTextOrDiagnostic(tree.Root(), "target", "target"), "");
  EXPECT_EQ(Messages(), (std::vector<std::string>{"Expected Tree-sitter dotted_name field 'target' for target while "
                                                  "mapping the semantic AST; got 'dotted_name'."}));
}

TEST_F(FieldReaders, NestingGuardRefusesDeepScopesAndReportsOnce) {
  FakeSyntaxTree tree(Inner("paren_expr", {Token("(")}));
  // A scope occupies its level while it lives, so the vector holds them all open. When the vector
  // grows, the scopes are handed on to new storage, and that must not give levels back, or the
  // limit would not be reached below.
  std::vector<VelkorMapperContext::DepthScope> scopes;
  for (int i = 0; i < VelkorMapperContext::kMaxNestingDepth; ++i) {
    scopes.push_back(context.Enter(tree.Root()));
    // Every level up to and including the limit is granted; the next one is the first to be
    // refused.
    ASSERT_TRUE(scopes.back());
  }
  EXPECT_FALSE(context.Enter(tree.Root()));
  // A second refusal shows that the message is reported once and not per refused scope.
  EXPECT_FALSE(context.Enter(tree.Root()));
  EXPECT_EQ(Messages(), (std::vector<std::string>{"Could not map Tree-sitter paren_expr node to the semantic AST; it "
                                                  "is nested more than 256 levels deep."}));
  scopes.clear();
  // Each granted scope returned its level. The two refused ones took none and must return none, or
  // the depth would now lie below 0.
  EXPECT_EQ(context.Depth(), 0);
  // Once the levels are free, the guard grants scopes again; an earlier refusal is not permanent.
  EXPECT_TRUE(context.Enter(tree.Root()));
}

// --- Name and type-name texts ---

FakeNode Segment(const char* name) { return Inner("name_segment", {Field("identifier", Name(name))}); }
FakeNode Qualifier(const char* text) { return Leaf("type_name_qualifier", text); }
FakeNode TypeName(std::vector<FakeChild> parts) { return Inner("type_name", std::move(parts)); }
// The parentheses are plain tokens outside the "argument" field, so an empty list still has two
// children but no argument.
FakeNode Arguments(std::vector<FakeNode> arguments) {
  std::vector<FakeChild> children{Token("(")};
  for (FakeNode& argument : arguments) children.push_back(Field("argument", std::move(argument)));
  children.push_back(Token(")"));
  return Inner("type_name_list", std::move(children));
}
// The field name tells the renderer what kind of argument it holds: "type", "string" or "number".
FakeNode TypeArg(const char* field, FakeNode value) { return Inner("type_arg", {Field(field, std::move(value))}); }
FakeNode Simple(const char* name) { return TypeName({Field("segment", Segment(name))}); }

TEST(NameTexts, CanonicalTypeNames) {
  struct Case {
    const char* Expected;
    FakeNode Node;
  };
  // The output has no blank after a comma and a qualifier is trimmed, so " . " becomes ".". A
  // nested type name that fails is confined to its own place, as in "Array(UNKNOWN)", whereas an
  // argument with no value at all, a missing or foreign qualifier, or a name without segments
  // turns the whole result into "UNKNOWN".
  const std::vector<Case> cases = {
      {"Map(String,Array(Int))",
       TypeName({Field("segment", Segment("Map")),
                 Field("arguments", Arguments({TypeArg("type", Simple("String")),
                                               TypeArg("type", TypeName({Field("segment", Segment("Array")),
                                                                         Field("arguments", Arguments({TypeArg(
                                                                                                "type", Simple("Int"))}))}))}))})},
      {"a.b?c", TypeName({Field("segment", Segment("a")), Field("qualifier", Qualifier(" . ")),
                          Field("segment", Segment("b")), Field("qualifier", Qualifier("?")),
                          Field("segment", Segment("c"))})},
      {"Enum('x',1)", TypeName({Field("segment", Segment("Enum")),
                                Field("arguments", Arguments({TypeArg("string", Leaf("string", "'x'")),
                                                              TypeArg("number", Leaf("number", "1"))}))})},
      // Empty parentheses add nothing.
      {"Tuple", TypeName({Field("segment", Segment("Tuple")), Field("arguments", Arguments({}))})},
      // A nested name that does not render stands as UNKNOWN inside.
      {"Array(UNKNOWN)",
       TypeName({Field("segment", Segment("Array")),
                 Field("arguments", Arguments({TypeArg("type", TypeName({Field("segment", Leaf("number", "1"))}))}))})},
      // An argument that yields no text spoils the whole name.
      {"UNKNOWN", TypeName({Field("segment", Segment("Array")), Field("arguments", Arguments({Inner("type_arg")}))})},
      {"UNKNOWN", TypeName({Field("segment", Segment("a")), Field("segment", Segment("b"))})},
      {"UNKNOWN", TypeName({Field("segment", Segment("a")), Field("qualifier", Qualifier("!")),
                            Field("segment", Segment("b"))})},
      {"UNKNOWN", TypeName({})},
      {"UNKNOWN", Inner("identifier")},
  };
  for (const Case& c : cases) {
    FakeSyntaxTree tree(c.Node);
    // Several cases share the expected text "UNKNOWN", so the tree's text is printed to tell them
    // apart.
    EXPECT_EQ(VelkorNameTexts::TypeNameText(tree.Root()), c.Expected) << tree.Text();
  }
}

TEST(NameTexts, DeeplyNestedTypeNameStopsWithUnknown) {
  FakeNode node = Simple("Int");
  // Wraps Int in ten more arrays than the limit allows, so the renderer has to stop before it
  // reaches Int.
  for (int i = 0; i < VelkorNameTexts::kMaxTypeNesting + 10; ++i)
    node = TypeName({Field("segment", Segment("Array")), Field("arguments", Arguments({TypeArg("type", node)}))});
  FakeSyntaxTree tree(node);
  const std::string text = VelkorNameTexts::TypeNameText(tree.Root());
  // The outer levels are still rendered; the limit cuts the name off at depth instead of
  // discarding it.
  EXPECT_EQ(text.rfind("Array(Array(", 0), 0u);
  // The cut-off level stands as an argument inside its array, hence the parentheses around the
  // placeholder.
  EXPECT_NE(text.find("(UNKNOWN)"), std::string::npos);
}

TEST(NameTexts, DottedNamesAndUnquotedLiterals) {
  FakeSyntaxTree tree(Dotted({"a", "b", "c"}));
  EXPECT_EQ(VelkorNameTexts::DottedNameText(tree.Root()), "a.b.c");
  EXPECT_EQ(VelkorNameTexts::DottedNameText(std::nullopt), "");
  // The middle segment has no identifier inside, and the last is a bare identifier instead of a
  // name_segment.
  FakeSyntaxTree withEmpty(Inner("dotted_name", {Field("segment", Segment("a")), Field("segment", Inner("name_segment")),
                                                 Field("segment", Name("z"))}));
  // The empty segment leaves no empty part behind, so joining gives "a.z" and not "a..z". The bare
  // identifier counts as a segment.
  EXPECT_EQ(VelkorNameTexts::DottedNameParts(withEmpty.Root()), (std::vector<std::string>{"a", "z"}));
  // Blanks are trimmed first, and then one pair of equal quotes is removed. A lone quote is too
  // short to be a pair, and 'a" does not match, so both stay. Doubled quotes inside are left as
  // written: 'it''s' gives it''s.
  for (const auto& [input, expected] : std::vector<std::pair<std::string, std::string>>{
           {"  'a'  ", "a"}, {"\"x 'y'\"", "x 'y'"}, {"'", "'"}, {"''", ""}, {"'a\"", "'a\""}, {"'it''s'", "it''s"},
           {" plain ", "plain"}}) {
    EXPECT_EQ(VelkorNameTexts::UnquoteLiteralText(input), expected) << input;
  }
}

}  // namespace
}  // namespace velkor
