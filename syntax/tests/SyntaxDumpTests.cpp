// The syntax dump: one row per property type and presence rule, spans, and
// the line-breaking layout. Deep trees are in SyntaxDeepTreeTests.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "syntax/SyntaxDump.h"
#include "syntax/SyntaxNodes.h"
#include "syntax/tests/SyntaxTestSupport.h"

namespace velkor {
namespace {

using namespace syntaxtest;

// Builds a record with no position by adding SourceSpan::None as the last constructor argument, so
// it fits only types that take their span last. Arguments are deduced, so an empty list must be
// written with its type, as in NodeList<QueryOperation>{}; bare braces would not compile.
template <class T, class... Args>
std::shared_ptr<const T> MakeUnplaced(Args&&... args) {
  return std::make_shared<const T>(std::forward<Args>(args)..., SourceSpan::None);
}

VelkorExpressionPtr UnplacedId(const std::string& name) { return MakeUnplaced<IdentifierExpression>(name); }
VelkorExpressionPtr Int(const std::string& text) { return MakeUnplaced<LiteralExpression>(text, LiteralKind::Integer); }

// The node is held by its base pointer, so one table can mix records of different types.
struct Case {
  const char* Reason;
  VelkorNodePtr Node;
  std::string Dump;
};

TEST(SyntaxDump, EveryPropertyTypeOnOneLine) {
  // This row is used twice in the list of lists, and both uses must print in full.
  const NodeList<RelationLiteralField> row{MakeUnplaced<RelationLiteralField>("a", Int("1"))};
  // One object reached through two properties of the group operation. The dump follows each path
  // and does not mark or skip a record it has printed before.
  const auto key = UnplacedId("k");
  // Absent and empty are kept apart: a null record or an unset optional leaves its property out,
  // while an empty string prints as "" and an empty list as []. A null inside a list prints as
  // null, because leaving it out would make [null x] look like [x]. The expected texts are raw
  // strings, so their backslashes are characters of the dump: the byte 1 appears as the four
  // characters \x01.
  const std::vector<Case> cases{
      {"a string property, quoted", MakeUnplaced<TableSource>("events"), R"((TableSource Name="events"))"},
      {"a record without properties", MakeUnplaced<StarExpression>(), "(StarExpression)"},
      {"an enumeration by member name", Int("1"), R"((LiteralExpression Text="1" Kind=Integer))"},
      {"nested records in declaration order", MakeUnplaced<BinaryExpression>(UnplacedId("a"), "+", Int("2")),
       R"((BinaryExpression Left=(IdentifierExpression Name="a") Operator="+" )"
       R"(Right=(LiteralExpression Text="2" Kind=Integer)))"},
      {"an absent record is left out", MakeUnplaced<ProcedureReturnStatement>(nullptr), "(ProcedureReturnStatement)"},
      {"an absent optional string is left out", MakeUnplaced<Projection>(UnplacedId("a"), std::nullopt),
       R"((Projection Expression=(IdentifierExpression Name="a")))"},
      {"a present optional string prints, even empty", MakeUnplaced<Projection>(UnplacedId("a"), ""),
       R"((Projection Expression=(IdentifierExpression Name="a") Alias=""))"},
      {"an absent optional list is left out",
       MakeUnplaced<QueryExpression>(MakeUnplaced<TableSource>("t"), NodeList<QueryOperation>{}, std::nullopt),
       R"((QueryExpression Source=(TableSource Name="t") Operations=[]))"},
      {"a present empty optional list prints as []",
       MakeUnplaced<QueryExpression>(MakeUnplaced<TableSource>("t"), NodeList<QueryOperation>{}, NodeList<QueryBinding>{}),
       R"((QueryExpression Source=(TableSource Name="t") Operations=[] Bindings=[]))"},
      {"a list of strings", MakeUnplaced<QualifiedIdentifierExpression>(StringList{"db", "t", "c"}),
       R"((QualifiedIdentifierExpression Parts=["db" "t" "c"]))"},
      {"a list of lists", MakeUnplaced<MultiRowRelationSource>(ImmutableList<RelationLiteralRow>{row, row}),
       R"((MultiRowRelationSource Rows=[)"
       R"([(RelationLiteralField Name="a" Value=(LiteralExpression Text="1" Kind=Integer))] )"
       R"([(RelationLiteralField Name="a" Value=(LiteralExpression Text="1" Kind=Integer))]]))"},
      {"a null list element keeps its place",
       MakeUnplaced<ArrayLiteralExpression>(NodeList<VelkorExpression>{nullptr, UnplacedId("x")}),
       R"((ArrayLiteralExpression Elements=[null (IdentifierExpression Name="x")]))"},
      {"booleans", MakeUnplaced<Ordering>(UnplacedId("a"), true),
       R"((Ordering Expression=(IdentifierExpression Name="a") Descending=true))"},
      {"a record shared by two properties prints in both places",
       MakeUnplaced<GroupOperation>(NodeList<VelkorExpression>{key}, NodeList<Projection>{}, nullptr,
                            NodeList<Projection>{MakeUnplaced<Projection>(key, std::nullopt)}),
       R"((GroupOperation By=[(IdentifierExpression Name="k")] Aggregates=[] )"
       R"(ByProjections=[(Projection Expression=(IdentifierExpression Name="k"))]))"},
      {"table types as records, not as their rendered text",
       MakeUnplaced<CompositeTableTypeExpression>(MakeUnplaced<NamedTableTypeExpression>("A"), "++",
                                          MakeUnplaced<InlineTableTypeExpression>(NodeList<ColumnDeclaration>{
                                              MakeUnplaced<ColumnDeclaration>("x", "Int32")})),
       R"((CompositeTableTypeExpression Left=(NamedTableTypeExpression Name="A") Operator="++" )"
       R"(Right=(InlineTableTypeExpression Columns=[(ColumnDeclaration Name="x" TypeName="Int32")])))"},
      {"computed properties are not dumped",
       MakeUnplaced<VelkorDocument>(NodeList<VelkorStatement>{MakeUnplaced<SchemaStatement>("s")}),
       R"((VelkorDocument Statements=[(SchemaStatement SchemaName="s")]))"},
      {"escapes in strings; UTF-8 as it is", MakeUnplaced<IdentifierExpression>("a\"b\\c\nd\te\r\x01\x7F \xC3\xA9"),
       R"((IdentifierExpression Name="a\"b\\c\nd\te\r\x01\x7F é"))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Reason);
    EXPECT_EQ(SyntaxDump::Render(c.Node), c.Dump);
  }
  // A null root has no property to leave out, so it prints as null, just like a null list element.
  EXPECT_EQ(SyntaxDump::Render(VelkorNodePtr{}), "null");
}

// The comparison without spans answers exactly what comparing the two
// one-line dumps answers, over records that differ in one property each.
TEST(SyntaxDump, SameIgnoringSpansAgreesWithTheDumps) {
  const auto at = [](int column) { return At(1, column, column + 4); };
  const auto id = [](const std::string& name, SourceSpan span) {
    return std::make_shared<const IdentifierExpression>(name, span);
  };
  // The span goes to the inner identifier as well as the projection, so a moved copy differs in
  // position at both levels and the comparison has to ignore spans below the root too.
  const auto projection = [&](std::optional<std::string> alias, SourceSpan span) {
    return std::make_shared<const Projection>(id("a", span), std::move(alias), span);
  };
  const auto query = [&](std::optional<NodeList<QueryBinding>> bindings, SourceSpan span) {
    return std::make_shared<const QueryExpression>(std::make_shared<const TableSource>("t", span),
                                                   NodeList<QueryOperation>{}, std::move(bindings), span);
  };
  // Apart from each node with itself, three pairs match: the identifiers "a", the projections
  // without alias and the queries with empty bindings, each placed at two columns. The others
  // differ in a name, a kind, a flag, or in absent against empty. The three arrays differ in the
  // position or the number of their elements, so a walk that skipped nulls would wrongly match
  // them.
  const std::vector<VelkorNodePtr> nodes{
      nullptr,
      id("a", at(1)),
      id("a", at(7)),  // the same record elsewhere
      id("b", at(1)),
      std::make_shared<const LiteralExpression>("1", LiteralKind::Integer, at(1)),
      std::make_shared<const LiteralExpression>("1", LiteralKind::String, at(1)),
      projection(std::nullopt, at(1)),
      projection(std::nullopt, at(9)),
      projection("", at(1)),
      projection("x", at(1)),
      query(std::nullopt, at(1)),
      query(NodeList<QueryBinding>{}, at(1)),
      query(NodeList<QueryBinding>{}, at(3)),
      std::make_shared<const ArrayLiteralExpression>(NodeList<VelkorExpression>{nullptr, id("x", at(1))}, at(1)),
      std::make_shared<const ArrayLiteralExpression>(NodeList<VelkorExpression>{id("x", at(1)), nullptr}, at(1)),
      std::make_shared<const ArrayLiteralExpression>(NodeList<VelkorExpression>{id("x", at(2))}, at(1)),
      std::make_shared<const ProcedureReturnStatement>(nullptr, at(1)),
      std::make_shared<const ProcedureReturnStatement>(id("a", at(1)), at(1)),
      std::make_shared<const Ordering>(id("a", at(1)), true, at(1)),
      std::make_shared<const Ordering>(id("a", at(1)), false, at(1)),
  };
  // Runs through all 400 ordered pairs, so every comparison is made in both directions, and null
  // is compared with itself and with each record.
  for (const VelkorNodePtr& a : nodes) {
    for (const VelkorNodePtr& b : nodes) {
      const std::string left = SyntaxDump::Render(a);
      const std::string right = SyntaxDump::Render(b);
      // The two dumps are the reference for the answer, so a property added to one walk but not to
      // the other shows up here once a pair of nodes differs in it.
      EXPECT_EQ(SyntaxDump::SameIgnoringSpans(a, b), left == right) << left << "\n" << right;
    }
  }
}

TEST(SyntaxDump, SpansFollowTheKindOfEveryRecord) {
  // The three known spans end at columns 2, 11 and 12, so the expected text shows which span was
  // printed for which record. The operation without a position must still print its marker.
  const auto statement = std::make_shared<const QueryStatement>(
      std::make_shared<const QueryExpression>(std::make_shared<const TableSource>("t", At(1, 1, 2)),
                                              NodeList<QueryOperation>{std::make_shared<const DistinctOperation>(
                                                  SourceSpan::None)},
                                              std::nullopt, At(1, 1, 11)),
      At(1, 1, 12));
  EXPECT_EQ(SyntaxDump::Render(statement, {.Spans = true}),
            R"((QueryStatement @1:1-1:12 Query=(QueryExpression @1:1-1:11 Source=(TableSource @1:1-1:2 Name="t") )"
            R"(Operations=[(DistinctOperation @<unknown>)])))");
  // Without the flag two records that differ only in their spans dump alike.
  EXPECT_EQ(SyntaxDump::Render(statement), SyntaxDump::Render(statement->WithSpan(At(2, 1, 3))));
}

TEST(SyntaxDump, LinesBreakWhereARecordOrListDoesNotFit) {
  // A record inside a record inside a list, so that narrower widths have several levels to break
  // one after another.
  const auto where = MakeUnplaced<WhereOperation>(MakeUnplaced<BinaryExpression>(UnplacedId("a"), ">", Int("1")));
  const auto query = MakeUnplaced<QueryStatement>(MakeUnplaced<QueryExpression>(
      MakeUnplaced<TableSource>("events"), NodeList<QueryOperation>{MakeUnplaced<DistinctOperation>(), where}, std::nullopt));
  struct WidthCase {
    const char* Reason;
    std::size_t Width;
    std::string Dump;
  };
  // A record or list that fits stays on one line; otherwise each property or element gets its own
  // line, indented by two more columns. In the second row only the outer record breaks: the rest
  // loses the 16 columns of "(QueryStatement " and gains 2 of indentation, so it is 14 shorter
  // than the full line and fits. At width 10, "(DistinctOperation)" needs 25 columns with its
  // indentation but has no property to break before. Closing brackets never get a line of their
  // own.
  const std::vector<WidthCase> cases{
      {"everything fits", 500, SyntaxDump::Render(query)},
      {"the closing brackets count: one column short breaks the outer record",
       SyntaxDump::Render(query).size() - 1,
       "(QueryStatement\n"
       "  Query=(QueryExpression Source=(TableSource Name=\"events\") Operations=[(DistinctOperation) (WhereOperation "
       "Predicate=(BinaryExpression Left=(IdentifierExpression Name=\"a\") Operator=\">\" Right=(LiteralExpression "
       "Text=\"1\" Kind=Integer)))]))"},
      {"a list breaks after its bracket, one element per line, the bracket closing on the last", 72,
       "(QueryStatement\n"
       "  Query=(QueryExpression\n"
       "    Source=(TableSource Name=\"events\")\n"
       "    Operations=[\n"
       "      (DistinctOperation)\n"
       "      (WhereOperation\n"
       "        Predicate=(BinaryExpression\n"
       "          Left=(IdentifierExpression Name=\"a\")\n"
       "          Operator=\">\"\n"
       "          Right=(LiteralExpression Text=\"1\" Kind=Integer)))]))"},
      {"records with nothing to break stay whole even past the width", 10,
       "(QueryStatement\n"
       "  Query=(QueryExpression\n"
       "    Source=(TableSource\n"
       "      Name=\"events\")\n"
       "    Operations=[\n"
       "      (DistinctOperation)\n"
       "      (WhereOperation\n"
       "        Predicate=(BinaryExpression\n"
       "          Left=(IdentifierExpression\n"
       "            Name=\"a\")\n"
       "          Operator=\">\"\n"
       "          Right=(LiteralExpression\n"
       "            Text=\"1\"\n"
       "            Kind=Integer)))]))"},
  };
  for (const WidthCase& c : cases) {
    SCOPED_TRACE(c.Reason);
    // Only the width changes between rows, so the differences in the output come from the layout
    // alone.
    EXPECT_EQ(SyntaxDump::Render(query, {.Width = c.Width}), c.Dump);
  }
  // Widths count code points, not bytes.
  const auto wide = MakeUnplaced<TableSource>("\xC3\xA9\xC3\xA9");
  EXPECT_EQ(SyntaxDump::Render(wide, {.Width = 23}), "(TableSource Name=\"\xC3\xA9\xC3\xA9\")");
  EXPECT_EQ(SyntaxDump::Render(wide, {.Width = 22}), "(TableSource\n  Name=\"\xC3\xA9\xC3\xA9\")");
}

}  // namespace
}  // namespace velkor
