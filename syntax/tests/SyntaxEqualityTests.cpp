// Equality rules that other subsystems observe: kinds never mix, spans take
// part, nested records compare by value and lists by identity.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "syntax/SyntaxNodes.h"
#include "syntax/tests/SyntaxTestSupport.h"

namespace velkor {
namespace {

using namespace syntaxtest;

// Every call builds a new record, so two calls with the same name and span give distinct objects
// that compare equal. The default span is not S, so mixing the two spans makes identifiers
// unequal.
VelkorExpressionPtr Id(const char* name, SourceSpan span = At(2, 1, 2)) {
  return Make<IdentifierExpression>(name, span);
}

// One row of the comparison table. The sides are builders and not records, so left and right come
// from separate calls and a result of true cannot stem from comparing an object with itself.
struct Pair {
  const char* name;
  std::function<VelkorNodePtr()> left;
  std::function<VelkorNodePtr()> right;
  bool equal;
};

TEST(SyntaxEquality, PairsOfRecords) {
  // Lists compare by identity, so rows that must be equal capture these locals and hand the same
  // list to both sides. Rows about separately built lists make an equal one inside each lambda
  // instead.
  const NodeList<VelkorExpression> arguments{Id("a")};
  const NodeList<Ordering> orderings{Make<Ordering>(Id("a"), false, S)};
  const auto call = Make<FunctionCallExpression>("f", arguments, S);
  const NodeList<ColumnDeclaration> columns{Make<ColumnDeclaration>("x", "Int32", S)};
  const NodeList<QueryOperation> operations{Make<DistinctOperation>(S)};
  const NodeList<RelationLiteralField> fields{Make<RelationLiteralField>("f", Id("a"), S)};
  // The second row is made from a vector of the same fields and is a list of its own. The literals
  // below share this outer list, and its identity settles their comparison.
  const ImmutableList<RelationLiteralRow> rows{fields, fields.ToVector()};
  const auto dollar = [] { return Make<LiteralExpression>("'$'", LiteralKind::String, S); };
  // The source is built anew and the operations list is shared, which leaves the bindings as the
  // one thing that can make two results differ.
  const auto query = [&](std::optional<NodeList<QueryBinding>> bindings) {
    return Make<QueryExpression>(Make<TableSource>("t", S), operations, std::move(bindings), S);
  };
  // Varies just the alias and the module flag; the condition is a new but equal identifier on
  // every call.
  const auto join = [&](std::optional<std::string> alias, bool isModule) {
    return Make<JoinOperation>("INNER", "t", Id("on"), std::move(alias), isModule, nullptr, S);
  };

  // Where a row is about one property, the rest is kept equal: both case expressions take an empty
  // clause list, which is one shared object per type, so the else branch alone decides.
  const std::vector<Pair> pairs = {
      {"same identifier", [] { return Id("a", S); }, [] { return Id("a", S); }, true},
      {"identifier letter case", [] { return Id("a", S); }, [] { return Id("A", S); }, false},
      {"identifier at another span", [] { return Id("a", S); }, [] { return Id("a", At(1, 1, 11)); }, false},
      {"identifier against one-part qualified name", [] { return Id("a", S); },
       [] { return Make<QualifiedIdentifierExpression>(StringList{"a"}, S); }, false},
      {"integer against raw literal", [] { return Make<LiteralExpression>("1", LiteralKind::Integer, S); },
       [] { return Make<LiteralExpression>("1", LiteralKind::Raw, S); }, false},
      {"stars at one span", [] { return Make<StarExpression>(S); }, [] { return Make<StarExpression>(S); }, true},
      {"star against missing", [] { return Make<StarExpression>(S); }, [] { return Make<MissingExpression>(S); },
       false},
      {"calls over separately built equal argument lists",
       [] { return Make<FunctionCallExpression>("f", NodeList<VelkorExpression>{Id("a")}, S); },
       [] { return Make<FunctionCallExpression>("f", NodeList<VelkorExpression>{Id("a")}, S); }, false},
      {"windows sharing the call and both lists", [&] { return Make<WindowExpression>(call, arguments, orderings, S); },
       [&] { return Make<WindowExpression>(call, arguments, orderings, S); }, true},
      {"case without else against case with else", [] { return Make<CaseExpression>(NodeList<CaseWhenExpression>{}, nullptr, S); },
       [] { return Make<CaseExpression>(NodeList<CaseWhenExpression>{}, Id("a"), S); }, false},
      {"table source against module source", [] { return Make<TableSource>("a.b.c", S); },
       [] { return Make<ModuleSource>("a.b.c", S); }, false},
      {"schema against using header", [] { return Make<SchemaStatement>("s", S); },
       [] { return Make<UsingStatement>("s", S); }, false},
      {"column against parameter", [] { return Make<ColumnDeclaration>("x", "Int32", S); },
       [] { return Make<RoutineParameter>("x", "Int32", S); }, false},
      {"column type name letter case", [] { return Make<ColumnDeclaration>("x", "Int32", S); },
       [] { return Make<ColumnDeclaration>("x", "INT32", S); }, false},
      {"orderings over equal keys", [] { return Make<Ordering>(Id("a"), true, S); },
       [] { return Make<Ordering>(Id("a"), true, S); }, true},
      {"joins: absent against empty alias", [&] { return join(std::nullopt, false); }, [&] { return join("", false); },
       false},
      {"joins: module flag", [&] { return join("j", false); }, [&] { return join("j", true); }, false},
      {"inline types over separately built equal columns",
       [] { return Make<InlineTableTypeExpression>(NodeList<ColumnDeclaration>{Make<ColumnDeclaration>("x", "Int32", S)}, S); },
       [] { return Make<InlineTableTypeExpression>(NodeList<ColumnDeclaration>{Make<ColumnDeclaration>("x", "Int32", S)}, S); },
       false},
      {"inline types sharing a column list", [&] { return Make<InlineTableTypeExpression>(columns, S); },
       [&] { return Make<InlineTableTypeExpression>(columns, S); }, true},
      {"named types", [] { return Make<NamedTableTypeExpression>("T", S); },
       [] { return Make<NamedTableTypeExpression>("T", S); }, true},
      {"json tables with separately built equal path literals",
       [&] { return Make<JsonTableSource>(Id("j"), dollar(), "c", "TEXT", dollar(), S); },
       [&] { return Make<JsonTableSource>(Id("j"), dollar(), "c", "TEXT", dollar(), S); }, true},
      {"queries: absent against empty bindings", [&] { return query(std::nullopt); },
       [&] { return query(NodeList<QueryBinding>{}); }, false},
      {"queries: both with empty bindings", [&] { return query(NodeList<QueryBinding>{}); },
       [&] { return query(NodeList<QueryBinding>{}); }, true},
      {"multi-row literals share the outer list only", [&] { return Make<MultiRowRelationSource>(rows, S); },
       [&] { return Make<MultiRowRelationSource>(rows, S); }, true},
      {"index declarations differing in Unique",
       [&] { return Make<IndexDeclarationStatement>("i", "t", arguments, std::nullopt, nullptr, false, S); },
       [&] { return Make<IndexDeclarationStatement>("i", "t", arguments, std::nullopt, nullptr, true, S); }, false},
      {"absent against present method", 
       [&] { return Make<IndexDeclarationStatement>("i", "t", arguments, std::nullopt, nullptr, false, S); },
       [&] { return Make<IndexDeclarationStatement>("i", "t", arguments, "", nullptr, false, S); }, false},
      {"routine calls over separately built argument lists",
       [] { return Make<RoutineCall>("r", NodeList<VelkorExpression>{Id("a")}, S); },
       [] { return Make<RoutineCall>("r", NodeList<VelkorExpression>{Id("a")}, S); }, false},
      {"distinct steps at one span", [] { return Make<DistinctOperation>(S); },
       [] { return Make<DistinctOperation>(S); }, true},
      {"distinct steps at two spans", [] { return Make<DistinctOperation>(S); },
       [] { return Make<DistinctOperation>(At(1, 1, 2)); }, false},
  };
  for (const Pair& pair : pairs) {
    SCOPED_TRACE(pair.name);
    const VelkorNodePtr left = pair.left();
    const VelkorNodePtr right = pair.right();
    EXPECT_EQ(left->Equals(*right), pair.equal);
    EXPECT_EQ(*left == *right, pair.equal);
    EXPECT_EQ(right->Equals(*left), pair.equal);
    // Hashes are compared for equal pairs alone, since unequal records are allowed to collide.
    if (pair.equal) {
      EXPECT_EQ(left->Hash(), right->Hash());
    }
  }
}

TEST(SyntaxEquality, CopiesKeepUnreplacedLists) {
  const NodeList<QueryOperation> operations{Make<DistinctOperation>(S)};
  const auto query = Make<QueryExpression>(Make<TableSource>("t", S), operations, std::nullopt, S);
  // Replacing the source passes the operations list on as the same object. The next check holds by
  // identity, so a copy that rebuilt the list would fail it.
  const auto resourced = query->WithSource(Make<TableSource>("u", S));
  EXPECT_EQ(resourced->Operations(), operations);
  EXPECT_EQ(query->Source()->As<TableSource>()->Name(), "t");
  EXPECT_FALSE(query->Equals(*resourced));
  EXPECT_TRUE(query->Equals(*resourced->WithSource(Make<TableSource>("t", S))));

  // ToVector() hands over the same element pointers, but the query makes a new list from them, and
  // that alone makes it unequal.
  const auto separate = Make<QueryExpression>(Make<TableSource>("t", S), operations.ToVector(), std::nullopt, S);
  EXPECT_FALSE(query->Equals(*separate));
}

TEST(SyntaxEquality, EmptyListsAreOneSharedObjectPerType) {
  // This holds only if a list made from an empty vector takes the shared empty object and does not
  // allocate its own.
  EXPECT_EQ(NodeList<VelkorExpression>{}, NodeList<VelkorExpression>(std::vector<VelkorExpressionPtr>{}));
  EXPECT_EQ(NodeList<VelkorExpression>{}.Identity(), ImmutableList<VelkorExpressionPtr>().Identity());
  EXPECT_NE(NodeList<VelkorExpression>{}.Identity(), NodeList<Projection>{}.Identity());
  const auto a = Make<ImportStatement>("m", NodeList<ImportBinding>{}, S);
  // One side passes a list and the other an empty vector, yet both statements end up with the same
  // bindings object and are equal.
  const auto b = Make<ImportStatement>("m", std::vector<ImportBindingPtr>{}, S);
  EXPECT_TRUE(a->Bindings().empty());
  EXPECT_EQ(*a, *b);
}

TEST(SyntaxEquality, ValueKeyedSets) {
  // The functors look through the pointer. With pointer identity instead, the two equal
  // identifiers would both stay in the set.
  std::unordered_set<VelkorExpressionPtr, NodeValueHash, NodeValueEqual> set;
  set.insert(Id("a", S));
  set.insert(Id("a", S));
  set.insert(Id("a", At(1, 1, 11)));
  set.insert(nullptr);
  // Four inserts leave three entries: the second identifier at S duplicates the first, the one at
  // another span is a new value, and null is a key of its own.
  EXPECT_EQ(set.size(), 3u);
  EXPECT_TRUE(NodeEquals(nullptr, nullptr));
  EXPECT_FALSE(NodeEquals(Id("a", S), nullptr));
  EXPECT_EQ(NodeToString(nullptr), "");
}

TEST(SyntaxGroupOperation, ByProjections) {
  const auto a = Id("a", At(2, 1, 2));
  const auto b = Id("b", At(2, 4, 5));
  const NodeList<VelkorExpression> by{a, b};
  const NodeList<Projection> aggregates{Make<Projection>(Id("c"), "n", S)};

  // Without a projection list the constructor derives one from the keys: a and b give two
  // projections that hold the key records themselves. The first is checked for its absent alias,
  // the second for carrying its key's span.
  const GroupOperation computed(by, aggregates, nullptr, S);
  ASSERT_EQ(computed.ByProjections().size(), 2u);
  EXPECT_EQ(computed.ByProjections()[0]->Expression(), a);  // the very records
  EXPECT_EQ(computed.ByProjections()[1]->Expression(), b);
  EXPECT_EQ(computed.ByProjections()[0]->Alias(), std::nullopt);
  EXPECT_EQ(computed.ByProjections()[1]->Span(), b->Span());

  const NodeList<Projection> written{Make<Projection>(a, std::nullopt, a->Span()), Make<Projection>(b, "k", b->Span())};
  const GroupOperation explicitKeys(by, aggregates, nullptr, written, S);
  EXPECT_EQ(explicitKeys.ByProjections(), written);
  EXPECT_EQ(explicitKeys.ByProjections()[1]->Alias(), "k");
  EXPECT_EQ(explicitKeys.By()[1], b);

  // Each construction makes its own projection list.
  const GroupOperation again(by, aggregates, nullptr, S);
  // Keys and aggregates are the same objects in both operations; the separately derived projection
  // lists are what makes them unequal.
  EXPECT_FALSE(computed.Equals(again));
  // A span copy takes the derived list along. Deriving it again in the copy would make this
  // comparison fail.
  EXPECT_TRUE(computed.Equals(*computed.WithSpan(S)));

  // A copy does not recompute the projections.
  const auto rekeyed = computed.WithBy(NodeList<VelkorExpression>{b});
  // After the change to the single key b the operation still has the projections for a and b, so
  // code that changes the keys must replace ByProjections too if they are to agree.
  EXPECT_EQ(rekeyed->ByProjections(), computed.ByProjections());
  EXPECT_EQ(rekeyed->ByProjections().size(), 2u);

  // Without keys both lists are the shared empty list.
  const GroupOperation global({}, aggregates, nullptr, S);
  EXPECT_TRUE(global.ByProjections().empty());
  // Unlike computed and again, these two separate constructions are equal, since no new list comes
  // into being.
  EXPECT_TRUE(global.Equals(GroupOperation({}, aggregates, nullptr, S)));
}

TEST(SyntaxExtensionDeclaration, MembersByKind) {
  const auto m = Make<ExtensionMethodDeclaration>("m", NodeList<ExtensionTableParameter>{}, NodeList<RoutineParameter>{},
                                                  nullptr, nullptr, S);
  const auto c = Make<ExtensionColumnDeclaration>("c", std::nullopt, Id("x"), S);
  // A renamed copy of m supplies a second method, placed after the column so that the filter has
  // to skip a member of another kind.
  const auto n = m->WithName("n");
  const ExtensionDeclarationStatement declaration(Make<NamedTableTypeExpression>("T", S),
                                                  NodeList<ExtensionMemberDeclaration>{m, c, n}, std::nullopt, S);
  // The mixed list is split in declaration order: m, c, n gives the methods m and n and the column
  // c.
  const auto methods = declaration.Methods();
  ASSERT_EQ(methods.size(), 2u);
  EXPECT_EQ(methods[0], m);
  EXPECT_EQ(methods[1], n);
  ASSERT_EQ(declaration.Columns().size(), 1u);
  EXPECT_EQ(declaration.Columns()[0], c);

  const ExtensionDeclarationStatement columnsOnly(Make<NamedTableTypeExpression>("T", S),
                                                  NodeList<ExtensionMemberDeclaration>{c}, "mod", S);
  EXPECT_TRUE(columnsOnly.Methods().empty());
  EXPECT_EQ(columnsOnly.OriginModule(), "mod");
}

TEST(SyntaxTableTypeRenderer, CanonicalText) {
  const auto named = [](const char* name) { return Make<NamedTableTypeExpression>(name, S); };
  const auto column = [](const char* name, const char* type) { return Make<ColumnDeclaration>(name, type, S); };
  // Composites render flat, without parentheses. Two cases below group a, b and c differently and
  // both give a ++ b && c, so equal text does not prove equal types.
  const auto composite = [](TableTypeExpressionPtr l, const char* op, TableTypeExpressionPtr r) {
    return Make<CompositeTableTypeExpression>(std::move(l), op, std::move(r), S);
  };
  const auto inlineType = [](std::vector<ColumnDeclarationPtr> columns) {
    return Make<InlineTableTypeExpression>(NodeList<ColumnDeclaration>(std::move(columns)), S);
  };
  const struct {
    TableTypeExpressionPtr type;
    std::string text;
  } cases[] = {
      {named("a"), "a"},
      {named("Sales.Orders"), "Sales.Orders"},
      {inlineType({column("id", "UInt64"), column("name", "String")}), "[id: UInt64, name: String]"},
      {inlineType({}), "[]"},
      {inlineType({column("", "")}), "[: ]"},
      {composite(named("a"), "--", inlineType({column("x", "Int32")})), "a -- [x: Int32]"},
      {composite(composite(named("a"), "++", named("b")), "&&", named("c")), "a ++ b && c"},
      {composite(named("a"), "++", composite(named("b"), "&&", named("c"))), "a ++ b && c"},
      {nullptr, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TableTypeExpressionRenderer::Render(c.type), c.text);
    // The renderer accepts null, but ToString() is a member and needs a record, so the null case
    // skips it.
    if (c.type) {
      EXPECT_EQ(c.type->ToString(), c.text);
    }
  }
}

TEST(SyntaxChildren, VisitedInDeclarationOrder) {
  const NodeList<RelationLiteralField> first{Make<RelationLiteralField>("a", Id("x"), S)};
  const NodeList<RelationLiteralField> second{Make<RelationLiteralField>("b", Id("y"), S)};
  // The children of a multi-row source are the fields, taken row by row; the row lists themselves
  // are not nodes and are not reported.
  const MultiRowRelationSource rows(ImmutableList<RelationLiteralRow>{first, second}, S);
  std::vector<std::string> names;
  VisitChildren(rows, [&](const VelkorNodePtr& child) { names.push_back(child->As<RelationLiteralField>()->Name()); });
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));

  // The null fallback is left out of the visit and the accessor name is a string, so the receiver
  // is the one child reported.
  const JsonAccessorExpression accessor(Id("r"), "asText", nullptr, S);
  std::vector<SyntaxKind> kinds;
  VisitChildren(accessor, [&](const VelkorNodePtr& child) { kinds.push_back(child->NodeKind()); });
  EXPECT_EQ(kinds, std::vector<SyntaxKind>{SyntaxKind::IdentifierExpression});
}

TEST(SyntaxKinds, FamiliesAndCasts) {
  const VelkorExpressionPtr expression = Id("a", S);
  EXPECT_EQ(expression->Family(), SyntaxFamily::VelkorExpression);
  EXPECT_TRUE(expression->Is<VelkorExpression>());
  EXPECT_TRUE(expression->Is<VelkorNode>());
  EXPECT_FALSE(expression->Is<QueryOperation>());
  EXPECT_EQ(NodeAs<IdentifierExpression>(expression)->Name(), "a");
  // A cast to the wrong kind gives null, so a caller that is not sure of the kind must test the
  // result first.
  EXPECT_EQ(NodeAs<StarExpression>(expression), nullptr);
  // A projection belongs to none of the narrower families and reports the general node family.
  EXPECT_EQ(Make<Projection>(expression, std::nullopt, S)->Family(), SyntaxFamily::VelkorNode);
  EXPECT_EQ(ToString(SyntaxKind::CrossApplyRowsFromOperation), "CrossApplyRowsFromOperation");
  // The family follows from the kind alone, without a record; a routine call counts as an
  // executable statement, not as an expression.
  EXPECT_EQ(FamilyOf(SyntaxKind::RoutineCall), SyntaxFamily::ExecutableStatement);
}

}  // namespace
}  // namespace velkor
