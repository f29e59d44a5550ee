// Row-type rules: nullability, combining join and apply sides, merging set
// operation sides, resolving references, and the context a row type gives.
#include <gtest/gtest.h>

#include "compiler/check/ColumnNameInference.h"
#include "compiler/plan/VelkorRelRowTypes.h"
#include "syntax/VelkorDiagnostic.h"
#include "compiler/tests/PlanTestSupport.h"

namespace velkor {
namespace {

using namespace velkor::testing;
using N = VelkorRelNullability;

// Nullable wins over both other values, NotNull needs NotNull on both sides, and what is left is
// Unknown. The table is symmetric, so swapping the sides never changes the result.
TEST(VelkorRelRowTypes, MergeNullabilityTable) {
  // The order of this array gives the meaning of the row and column indexes in the table below, so
  // the two must be reordered together.
  const N all[] = {N::Unknown, N::Nullable, N::NotNull};
  // Rows: left; columns: right.
  const N expected[3][3] = {{N::Unknown, N::Nullable, N::Unknown},
                            {N::Nullable, N::Nullable, N::Nullable},
                            {N::Unknown, N::Nullable, N::NotNull}};
  // The message names the failing pair, because the loop indexes alone would not say which
  // combination broke.
  for (int l = 0; l < 3; ++l)
    for (int r = 0; r < 3; ++r)
      EXPECT_EQ(VelkorRelRowTypes::MergeNullability(all[l], all[r]), expected[l][r])
          << ToString(all[l]) << " with " << ToString(all[r]);
}

TEST(VelkorRelRowTypes, CatalogNullability) {
  EXPECT_EQ(VelkorRelRowTypes::ToRelNullability(ClickHouseTypeNullability::Nullable), N::Nullable);
  EXPECT_EQ(VelkorRelRowTypes::ToRelNullability(ClickHouseTypeNullability::NotNull), N::NotNull);
  EXPECT_EQ(VelkorRelRowTypes::ToRelNullability(ClickHouseTypeNullability::Unknown), N::Unknown);
}

// The pair of qualifier and name is the identity of a column here. Column 3 falls to column 1, 5
// to 2 and 7 to 6, which leaves 1, 2, 4 and 6 in order of first appearance, left side first.
TEST(VelkorRelRowTypes, CombineKeepsSamePairOnceAndDifferentQualifiersBoth) {
  const VelkorRelRowType left = Row({Column(1, "id", "o"), Column(2, "name", std::nullopt)});
  const VelkorRelRowType right = Row({Column(3, "ID", "O"), Column(4, "id", "c"), Column(5, "NAME", std::nullopt),
                                      Column(6, "x", "c"), Column(7, "X", "C")});
  const VelkorRelRowType combined = VelkorRelRowTypes::CombineRelRowTypes(left, right);
  std::vector<std::int32_t> ids;
  for (const VelkorRelColumn& column : combined.Columns) ids.push_back(column.Symbol.Id);
  // o.id and the unqualified name are taken once (letter case ignored, no
  // qualifier counts as ""); c.id survives beside o.id; a repeated pair
  // within the right side is kept once.
  EXPECT_EQ(ids, (std::vector<std::int32_t>{1, 2, 4, 6}));
}

// Joined with a space, both pairs would read "a b c". Both columns must survive, so the qualifier
// and the name have to be compared as separate parts rather than as one joined string.
TEST(VelkorRelRowTypes, CombineDoesNotConfuseQualifierAndNameBoundaries) {
  const VelkorRelRowType left = Row({Column(1, "b c", "a")});
  const VelkorRelRowType right = Row({Column(2, "c", "a b")});
  EXPECT_EQ(VelkorRelRowTypes::CombineRelRowTypes(left, right).Columns.size(), 2u);
}

// Both inputs start as NotNull, so a Nullable in the result can come from nothing but the join
// kind. LEFT weakens the right side, RIGHT the left side, FULL both, and INNER and CROSS neither.
TEST(VelkorRelRowTypes, JoinKindsDecideNullableSides) {
  const VelkorRelRowType left = Row({Column(1, "a", "l", N::NotNull)});
  const VelkorRelRowType right = Row({Column(2, "b", "r", N::NotNull)});
  struct Case {
    const char* kind;
    N left, right;
  };
  // The kind is free text: letter case, surrounding blanks and a trailing OUTER make no difference
  // to the outcome.
  const Case cases[] = {
      {"LEFT", N::NotNull, N::Nullable},       {"left outer", N::NotNull, N::Nullable},
      {"  Left ", N::NotNull, N::Nullable},    {"RIGHT", N::Nullable, N::NotNull},
      {"FULL", N::Nullable, N::Nullable},      {"full outer", N::Nullable, N::Nullable},
      {"INNER", N::NotNull, N::NotNull},       {"CROSS", N::NotNull, N::NotNull},
  };
  for (const Case& c : cases) {
    const VelkorRelRowType joined = VelkorRelRowTypes::CombineJoinRowTypes(left, right, c.kind);
    // The size is asserted first because the checks below index both columns.
    ASSERT_EQ(joined.Columns.size(), 2u) << c.kind;
    EXPECT_EQ(joined.Columns[0].Nullability, c.left) << c.kind;
    EXPECT_EQ(joined.Columns[1].Nullability, c.right) << c.kind;
    EXPECT_EQ(joined.Columns[1].Symbol.Id, 2) << "nullability changes keep the symbol";
  }
}

// Columns are paired by position, not by name: "a" meets "x" and "b" meets "y". The left side
// decides how many columns come out and what they are called, while the right side contributes
// nullability.
TEST(VelkorRelRowTypes, SetOperationMerge) {
  const VelkorRelRowType three = Row({Column(1, "a", "l", N::NotNull), Column(2, "b", "l", N::NotNull),
                                      Column(3, "c", "l", N::NotNull)});
  const VelkorRelRowType two = Row({Column(4, "x", "r", N::Nullable), Column(5, "y", "r", N::NotNull)});

  const VelkorRelRowType wider = VelkorRelRowTypes::MergeSetOpRowTypes(three, two);
  EXPECT_EQ(Names(wider), (std::vector<std::string>{"a", "b", "c"}));
  // The left NotNull meets a right Nullable, and Nullable wins as in the merge table.
  EXPECT_EQ(wider.Columns[0].Nullability, N::Nullable);
  EXPECT_EQ(wider.Columns[1].Nullability, N::NotNull);
  // The third left column has no partner on the right, so its own NotNull can't be kept for the
  // merged rows.
  EXPECT_EQ(wider.Columns[2].Nullability, N::Unknown) << "extra left columns become Unknown";
  EXPECT_EQ(wider.Columns[0].Symbol.Id, 1) << "names, symbols and origins come from the left";

  // With the sides swapped, the two-column row type is the left one, so the result has two columns
  // and takes the names x and y.
  const VelkorRelRowType narrower = VelkorRelRowTypes::MergeSetOpRowTypes(two, three);
  EXPECT_EQ(Names(narrower), (std::vector<std::string>{"x", "y"})) << "extra right columns are dropped";
}

// The column starts as NotNull with a qualifier and an origin, so a rebuild that dropped either of
// them while changing the nullability would show up here.
TEST(VelkorRelRowTypes, ForceNullableKeepsEverythingElse) {
  const VelkorRelColumnOrigin origin{"db", "t", "a"};
  const VelkorRelRowType forced = VelkorRelRowTypes::ForceNullable(Row({Column(1, "a", "t", N::NotNull, origin)}));
  EXPECT_EQ(forced.Columns[0].Nullability, N::Nullable);
  EXPECT_EQ(forced.Columns[0].Origin, origin);
  EXPECT_EQ(forced.Columns[0].Symbol.Qualifier, "t");
}

// Returns the ids of the referenced columns in the order in which they were collected. Names in
// scalars stand for parameters in scope, which hide columns of the same name; the set ignores
// letter case, so "X" also hides x.
std::vector<std::int32_t> References(const VelkorExpressionPtr& expression, const VelkorRelRowType& rowType,
                                     std::set<std::string, text::IgnoreCaseLess> scalars = {}) {
  std::vector<std::int32_t> ids;
  for (const VelkorRelColumnSymbol& symbol : VelkorRelRowTypes::CollectRelReferences(
           expression.get(), rowType, [&](std::string_view name) { return scalars.contains(std::string(name)); }))
    ids.push_back(symbol.Id);
  return ids;
}

// Relation name t is ambiguous on purpose: column 1 has it as its origin, column 2 as its
// qualifier. For T.b the qualifier match gives 2 although column 1 comes first. For t.c no column
// is qualified with t, so the origin match on column 4 is used.
TEST(VelkorRelRowTypes, References) {
  // t aliased as o (origin relation t), then a relation aliased t.
  const VelkorRelRowType rowType =
      Row({Column(1, "b", "o", N::Unknown, VelkorRelColumnOrigin{"db", "t", "b"}), Column(2, "b", "t"),
           Column(3, "x", std::nullopt), Column(4, "c", "o", N::Unknown, VelkorRelColumnOrigin{"db", "t", "c"})});
  struct Case {
    const char* reason;
    VelkorExpressionPtr expression;
    std::vector<std::int32_t> expected;
  };
  // The lambda x -> x + b reads b from the row, but its x is the parameter. Passed to arrayMap
  // together with a plain x, the body yields 1 and the second argument yields 3.
  const auto lambda = Make<LambdaExpression>(StringList{"x"}, Binary(Id("x"), "+", Id("b")), At(0));
  // Expected ids are listed in the order of the walk, so a change in traversal order fails a case
  // even when the same set of columns is found.
  const Case cases[] = {
      {"a bare name takes the first column of that name", Id("B"), {1}},
      {"a qualifier matching a symbol qualifier wins over an earlier origin match", Qualified({"T", "b"}), {2}},
      {"an origin relation name reaches a column renamed by an alias", Qualified({"t", "c"}), {4}},
      {"the alias itself", Qualified({"o", "b"}), {1}},
      {"three parts reference nothing", Qualified({"x", "y", "z"}), {}},
      {"unknown names reference nothing", Id("nope"), {}},
      {"a column read twice appears once, at its first place", Binary(Id("x"), "+", Binary(Id("b"), "*", Id("x"))), {3, 1}},
      {"a lambda parameter hides the column inside the body only",
       Call("arrayMap", {lambda, Id("x")}),
       {1, 3}},
      {"case, window and filtered aggregate parts are walked in order",
       Make<CaseExpression>(NodeList<CaseWhenExpression>{Make<CaseWhenExpression>(Id("c"), Id("x"), At(0))}, Id("b"),
                            At(0)),
       {4, 3, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(References(c.expression, rowType), c.expected) << c.reason;
  EXPECT_EQ(References(Id("x"), rowType, {"X"}), std::vector<std::int32_t>{}) << "a parameter in scope";
}

// Nullability is taken from the literal or the referenced column where the expression is that
// simple, and from the scalar's type otherwise.
TEST(VelkorRelRowTypes, ScalarNullability) {
  const VelkorRelRowType rowType = Row({Column(1, "a", "t", N::NotNull), Column(2, "n", "t", N::Nullable)});
  // The type defaults to UNKNOWN so that a definite answer in the cases below has to come from the
  // syntax or the row type, not from the type.
  auto scalar = [&](VelkorExpressionPtr syntax, std::vector<VelkorRelColumnSymbol> references,
                    ClickHouseTypeRef type = Type("UNKNOWN")) {
    return VelkorRelScalar{std::move(syntax), std::move(type), VelkorRelSymbolList(std::move(references)), {1},
                           SourceSpan::None};
  };
  const VelkorRelColumnSymbol a = rowType.Columns[0].Symbol, n = rowType.Columns[1].Symbol;
  EXPECT_EQ(VelkorRelRowTypes::InferScalarNullability(scalar(Literal("null", LiteralKind::Null), {}), rowType),
            N::Nullable);
  // The text "1" is the same for each kind, so the literal's kind decides, not its text.
  for (LiteralKind kind : {LiteralKind::Boolean, LiteralKind::Integer, LiteralKind::String})
    EXPECT_EQ(VelkorRelRowTypes::InferScalarNullability(scalar(Literal("1", kind), {}), rowType), N::NotNull);
  EXPECT_EQ(VelkorRelRowTypes::InferScalarNullability(scalar(Literal("1", LiteralKind::Raw), {}), rowType), N::Unknown)
      << "raw literals fall through to their type";
  // Parentheses are looked through at any depth used here: two layers around n still read the
  // column's own nullability.
  EXPECT_EQ(VelkorRelRowTypes::InferScalarNullability(scalar(Paren(Paren(Id("n"))), {n}), rowType), N::Nullable);
  EXPECT_EQ(VelkorRelRowTypes::InferScalarNullability(scalar(Qualified({"t", "a"}), {a}), rowType), N::NotNull);
  // Id 99 belongs to no column of the row type. The lookup must cope with that and answer Unknown
  // instead of failing.
  EXPECT_EQ(VelkorRelRowTypes::InferScalarNullability(scalar(Id("gone"), {{99, "gone", std::nullopt}}), rowType),
            N::Unknown);
  // A sum of two columns is not a plain reference, so the columns' own nullability is not
  // consulted and Nullable(Int32) gives the answer.
  EXPECT_EQ(VelkorRelRowTypes::InferScalarNullability(scalar(Binary(Id("a"), "+", Id("n")), {a, n},
                                                             Type("Nullable(Int32)")),
                                                      rowType),
            N::Nullable)
      << "anything else follows its type";

  // A count is NotNull even over the nullable column n, and the function name is matched without
  // regard to letter case.
  for (const char* name : {"count", "COUNT", "Count"})
    EXPECT_EQ(VelkorRelRowTypes::InferAggregateNullability(scalar(Call(name, {Id("n")}), {n})), N::NotNull) << name;
  // The argument a is NotNull, yet that does not carry over to the sum; with an UNKNOWN type the
  // result stays Unknown.
  EXPECT_EQ(VelkorRelRowTypes::InferAggregateNullability(scalar(Call("sum", {Id("a")}), {a})), N::Unknown);
}

// The outer context holds a group p that the row type lacks and a group o that it replaces. The
// "stale" column makes it visible if the outer o is ever used in place of the row type's own.
TEST(VelkorRelRowTypes, ContextForRowType) {
  auto outer = std::make_shared<QueryContext>();
  outer->Alias = "outer";
  outer->IsCte = true;
  outer->MutableAliasedColumns().Set("p", ClickHouseColumnList{ClickHouseColumn("pc", Type("Int32"))});
  outer->MutableAliasedColumns().Set("o", ClickHouseColumnList{ClickHouseColumn("stale", Type("Int32"))});

  // With no columns to add, the very same context comes back: the comparison is between pointers,
  // so an equal copy would fail.
  EXPECT_EQ(VelkorRelRowTypes::ContextForRowType(outer, VelkorRelRowType::Empty()), outer);

  // The column v has no qualifier. It does not count as a second one, so o still becomes the
  // alias, but v is among the two builtin columns.
  const QueryContextPtr single =
      VelkorRelRowTypes::ContextForRowType(outer, Row({Column(1, "a", "o"), Column(2, "v", std::nullopt)}));
  EXPECT_EQ(single->Alias, "o") << "one qualifier in the row type gives the alias";
  EXPECT_EQ(single->BuiltinColumns().size(), 2u);
  EXPECT_EQ(single->Table, nullptr);
  // IsCte was set on the outer context and is taken over by the new one.
  EXPECT_TRUE(single->IsCte);
  // Two groups, not three: the row type's o replaces the outer o, and p is inherited.
  ASSERT_EQ(single->AliasedColumns().Size(), 2u);
  EXPECT_EQ(single->AliasedColumns().Find("O")->size(), 1u) << "the row type's own group wins over the outer one";
  EXPECT_EQ((*single->AliasedColumns().Find("o"))[0].Name(), "a");
  EXPECT_NE(single->FindQualifiedColumn("p", "PC"), nullptr) << "outer groups stay reachable";

  const QueryContextPtr joined =
      VelkorRelRowTypes::ContextForRowType(outer, Row({Column(1, "a", "o"), Column(2, "b", "c")}));
  EXPECT_EQ(joined->Alias, "outer") << "several qualifiers keep the outer alias";
  // A null outer context is accepted; with two qualifiers and no outer alias to keep, the alias
  // stays empty.
  EXPECT_EQ(VelkorRelRowTypes::ContextForRowType(nullptr, Row({Column(1, "a", "o"), Column(2, "b", "c")}))->Alias,
            std::nullopt);
}

// A chain of joins extends one storage; a row type extended a second time
// (the storage already holds more) gets storage of its own. Every row type
// keeps exactly its own columns, and lookups never see a later join's.
TEST(VelkorRelRowTypes, JoinChainsShareStorageAndEachRowTypeKeepsItsColumns) {
  const auto ids = [](const VelkorRelRowType& rowType) {
    std::vector<std::int32_t> result;
    for (const VelkorRelColumn& column : rowType.Columns) result.push_back(column.Symbol.Id);
    return result;
  };
  using Ids = std::vector<std::int32_t>;
  const VelkorRelRowType base = Row({Column(1, "id", "o"), Column(2, "customer_id", "o")});
  const VelkorRelRowType first =
      VelkorRelRowTypes::CombineRelRowTypes(base, Row({Column(3, "id", "c1"), Column(4, "name", "c1")}));
  // Extends the longest row type of the chain. From here on first covers just four of the six
  // columns, which sets up the branch below.
  const VelkorRelRowType second =
      VelkorRelRowTypes::CombineRelRowTypes(first, Row({Column(5, "id", "c2"), Column(6, "name", "c2")}));
  // `first` is no longer the storage's longest row type: extending it again
  // must not hand it c2's columns; pairs already seen are still dropped.
  const VelkorRelRowType branch = VelkorRelRowTypes::CombineRelRowTypes(
      first, Row({Column(7, "x", "d"), Column(8, "ID", "C1"), Column(9, "X", "D")}));
  // Built after branch on purpose: the detour must not have disturbed second, which can still be
  // extended by column 10.
  const VelkorRelRowType third = VelkorRelRowTypes::CombineRelRowTypes(second, Row({Column(10, "id", "c3")}));
  EXPECT_EQ(ids(base), (Ids{1, 2}));
  EXPECT_EQ(ids(first), (Ids{1, 2, 3, 4}));
  EXPECT_EQ(ids(second), (Ids{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(ids(branch), (Ids{1, 2, 3, 4, 7}));
  EXPECT_EQ(ids(third), (Ids{1, 2, 3, 4, 5, 6, 10}));
  EXPECT_EQ(ids(VelkorRelRowTypes::CombineRelRowTypes(third, Row({Column(11, "ID", "C3")}))), ids(third))
      << "a seen pair is dropped when the storage grows in place too";

  // Equal row types are the same columns of the same storage.
  EXPECT_EQ(VelkorRelRowTypes::CombineRelRowTypes(first, VelkorRelRowType::Empty()), first);
  // A common prefix is not enough for equality, since second has two more columns than first.
  EXPECT_NE(first, second);
  EXPECT_NE(Row(first.Columns.ToVector()), first) << "separately built lists never compare equal";

  // A chain of right joins makes everything before each join nullable
  // without copying it; each row type still reads its own nullability.
  const auto nullability = [](const VelkorRelRowType& rowType) {
    std::string marks;
    for (const VelkorRelColumn& column : rowType.Columns) marks += column.Nullability == N::Nullable ? 'N' : '-';
    return marks;
  };
  // Each join weakens what came before it and leaves its own right side alone. Starting from "--",
  // r1 gives "NN-", r2 turns r1's column nullable too and gives "NNN-", and the full join marks
  // both sides, hence five N.
  const VelkorRelRowType right1 = VelkorRelRowTypes::CombineJoinRowTypes(base, Row({Column(12, "id", "r1")}), "RIGHT");
  const VelkorRelRowType right2 =
      VelkorRelRowTypes::CombineJoinRowTypes(right1, Row({Column(13, "id", "r2")}), "right");
  const VelkorRelRowType full3 = VelkorRelRowTypes::CombineJoinRowTypes(right2, Row({Column(14, "id", "r3")}), "full");
  // Read after the later joins were built, so a join that wrote its nullability back into shared
  // columns would be caught here.
  EXPECT_EQ(nullability(base), "--");
  EXPECT_EQ(nullability(right1), "NN-");
  EXPECT_EQ(nullability(right2), "NNN-");
  EXPECT_EQ(nullability(full3), "NNNNN");
  EXPECT_EQ(ids(full3), (Ids{1, 2, 12, 13, 14}));
  // The last column of right1 is not nullable yet, so forcing it changes what is read. Equality
  // has to see that difference even though the columns are the same.
  EXPECT_NE(VelkorRelRowTypes::ForceNullable(right1), right1);
  std::vector<VelkorRelColumnSymbol> found;
  // Matches are appended to found. The symbol found is r1's id, number 12, which the second right
  // join made nullable.
  VelkorRelRowTypes::AddRelReference("id", std::string_view("r1"), right2, found);
  ASSERT_EQ(found.size(), 1u);
  // The scalar's type is plain Int32, so Nullable can only come from looking the symbol up in
  // right2.
  EXPECT_EQ(VelkorRelRowTypes::InferScalarNullability(
                VelkorRelScalar{std::make_shared<const IdentifierExpression>("id", At(0)),
                                Type("Int32"),
                                VelkorRelSymbolList(found),
                                {},
                                At(0)},
                right2),
            N::Nullable)
      << "a column made nullable by a later join reads as nullable there";

  // Returns the id of the first match, or 0 for none; this works because no column in this test
  // has id 0.
  const auto reference = [](const VelkorRelRowType& rowType, std::optional<std::string_view> qualifier,
                            std::string_view name) {
    std::vector<VelkorRelColumnSymbol> found;
    VelkorRelRowTypes::AddRelReference(name, qualifier, rowType, found);
    return found.empty() ? 0 : found.front().Id;
  };
  EXPECT_EQ(reference(first, "c2", "id"), 0) << "c2 is joined after this row type";
  EXPECT_EQ(reference(second, "C2", "ID"), 5);
  // The branch comes from first, not second, so c2 must be unknown to it although first was
  // already extended by c2.
  EXPECT_EQ(reference(branch, "c2", "id"), 0);
  EXPECT_EQ(reference(branch, "d", "x"), 7);
  // Columns 4 and 6 are both called name when case is ignored; without a qualifier the earlier one
  // is taken.
  EXPECT_EQ(reference(second, std::nullopt, "NAME"), 4) << "the first column of the name";
  // The name column was joined after base was built, so a lookup in base must stop at its own two
  // columns.
  EXPECT_EQ(reference(base, std::nullopt, "name"), 0);
}

// The context of a row type answers from the row type's indexes until one
// of its lists is asked for; both ways give the same answers, and the
// context of an earlier step of a chain reaches a relation joined later
// only through the outer context.
TEST(VelkorRelRowTypes, RowContextsAnswerAsTheirListsDo) {
  // The outer context has a group p that no row type here defines and a c2 that clashes with the
  // relation joined last. The step at which c2 stops being the outer one is what the checks below
  // follow.
  auto outer = std::make_shared<QueryContext>();
  outer->Alias = "o";
  outer->MutableAliasedColumns().Set("p", ClickHouseColumnList{ClickHouseColumn("pc", Type("Int32"))});
  outer->MutableAliasedColumns().Set("c2", ClickHouseColumnList{ClickHouseColumn("stale", Type("Int32"))});
  const VelkorRelRowType base = Row({Column(1, "id", "o"), Column(2, "v", std::nullopt)});
  const VelkorRelRowType first =
      VelkorRelRowTypes::CombineRelRowTypes(base, Row({Column(3, "id", "c1"), Column(4, "name", "c1")}));
  const VelkorRelRowType second =
      VelkorRelRowTypes::CombineRelRowTypes(first, Row({Column(5, "id", "c2"), Column(6, "Name", "c2")}));

  // A missing column becomes "-" so that misses can be compared like any other answer.
  const auto describe = [](const ClickHouseColumn* column) {
    return column ? column->Name() + ":" + column->Type().SqlName() : std::string("-");
  };
  // Collects the answers to a fixed set of lookups as text, so two contexts can be compared in one
  // step. The set mixes names found in the rows, names found in the outer groups, absent ones such
  // as nope and q, and other letter case.
  const auto answers = [&](const QueryContext& context) {
    std::vector<std::string> result;
    for (const char* name : {"id", "NAME", "v", "pc", "stale", "nope"})
      result.push_back(describe(context.FindColumn(name)));
    for (const char* qualifier : {"o", "c1", "C2", "p", "q"}) {
      result.push_back(std::string(qualifier) + (context.HasQualifier(qualifier) ? "+" : "-"));
      const ClickHouseColumnList* group = context.FindAliasedColumns(qualifier);
      result.push_back(group ? std::to_string(group->size()) : "none");
      for (const char* name : {"id", "name", "stale", "pc"})
        result.push_back(describe(context.FindQualifiedColumn(qualifier, name)));
    }
    result.push_back(context.HasBuiltinColumns() ? "builtins" : "no builtins");
    result.push_back(context.Alias.value_or("no alias"));
    // The value 99 marks an absent count, which keeps it distinct from a real count of zero.
    result.push_back(std::to_string(context.RowQualifierCount.value_or(99)));
    return result;
  };
  for (const VelkorRelRowType* rowType : {&base, &first, &second}) {
    const QueryContextPtr lazy = VelkorRelRowTypes::MakeContextForRowType(outer, *rowType);
    // A second context is made instead of reusing lazy, because asking for its list would end the
    // state that lazy is there to show.
    auto listed = std::make_shared<QueryContext>(*VelkorRelRowTypes::MakeContextForRowType(outer, *rowType));
    // Reading the builtin columns and setting them again makes this copy answer from its lists.
    listed->SetBuiltinColumns(listed->BuiltinColumns());
    // This comparison has to come before the loop over AliasedColumns below, which asks lazy for
    // one of its lists.
    EXPECT_EQ(answers(*lazy), answers(*listed)) << rowType->Columns.size() << " columns";
    // What the lists hold: the row type's groups first, then the outer ones.
    std::vector<std::string> groups;
    for (const auto& [qualifier, columns] : lazy->AliasedColumns())
      groups.push_back(qualifier + "=" + std::to_string(columns.size()));
    // The unqualified v forms no group, so base contributes o=1 alone. For base and first, c2=1 is
    // the outer group; for second, the rows' own c2=2 replaces it and moves ahead of p.
    EXPECT_EQ(groups, rowType == &base    ? (std::vector<std::string>{"o=1", "p=1", "c2=1"})
                      : rowType == &first ? (std::vector<std::string>{"o=1", "c1=2", "p=1", "c2=1"})
                                          : (std::vector<std::string>{"o=1", "c1=2", "c2=2", "p=1"}));
    EXPECT_EQ(lazy->BuiltinColumns().size(), rowType->Columns.size());
  }
  const QueryContextPtr early = VelkorRelRowTypes::MakeContextForRowType(outer, first);
  EXPECT_EQ(describe(early->FindQualifiedColumn("c2", "stale")), "stale:Int32")
      << "the outer group, c2 is not joined yet";
  // The outer c2 has no id column, and the id that the later join brings must not show through
  // this earlier step.
  EXPECT_EQ(early->FindQualifiedColumn("c2", "id"), nullptr);
  const QueryContextPtr late = VelkorRelRowTypes::MakeContextForRowType(outer, second);
  EXPECT_EQ(late->FindQualifiedColumn("c2", "stale"), nullptr) << "the rows' own c2 wins";
  // The lookup ignores letter case, but the column keeps its own spelling: NAME finds "Name".
  EXPECT_EQ(describe(late->FindQualifiedColumn("c2", "NAME")), "Name:Int32");
}

// A bare table or module source, with at most an alias in these cases, can be joined directly. A
// further operation, a table function or a missing source calls for a subquery.
TEST(VelkorRelRowTypes, RequiresJoinSubquery) {
  auto query = [](QuerySourcePtr source, std::vector<QueryOperationPtr> operations) {
    return Make<QueryExpression>(std::move(source), NodeList<QueryOperation>(std::move(operations)), std::nullopt,
                                 At(0));
  };
  const auto alias = Make<AliasOperation>("x", At(0));
  const auto limit = Make<LimitOperation>(Int("1"), At(0));
  // A null query and a query without a source are different cases: the first needs no subquery,
  // the second does.
  EXPECT_FALSE(VelkorRelRowTypes::RequiresJoinSubquery(nullptr));
  EXPECT_FALSE(VelkorRelRowTypes::RequiresJoinSubquery(query(Make<TableSource>("t", At(0)), {alias}).get()));
  EXPECT_FALSE(VelkorRelRowTypes::RequiresJoinSubquery(query(Make<ModuleSource>("m.t", At(0)), {}).get()));
  // The alias alone was accepted above, so it is the limit that turns the answer.
  EXPECT_TRUE(VelkorRelRowTypes::RequiresJoinSubquery(query(Make<TableSource>("t", At(0)), {alias, limit}).get()));
  EXPECT_TRUE(VelkorRelRowTypes::RequiresJoinSubquery(query(nullptr, {}).get()));
  EXPECT_TRUE(VelkorRelRowTypes::RequiresJoinSubquery(
      query(Make<TableFunctionSource>("numbers", NodeList<VelkorExpression>{Int("3")}, At(0)), {}).get()));
}

// Blank predicates are dropped before joining, and nothing left means no predicate at all rather
// than an empty string. A single survivor is returned as written. Two are each put in parentheses,
// because a = 1 AND b OR c would group as (a = 1 AND b) OR c.
TEST(VelkorRelRowTypes, CombinePredicates) {
  EXPECT_EQ(VelkorRelRowTypes::CombinePredicates({}), std::nullopt);
  EXPECT_EQ(VelkorRelRowTypes::CombinePredicates({" ", ""}), std::nullopt);
  EXPECT_EQ(VelkorRelRowTypes::CombinePredicates({"a = 1", " "}), "a = 1");
  EXPECT_EQ(VelkorRelRowTypes::CombinePredicates({"a = 1", "b OR c"}), "(a = 1) AND (b OR c)");
}

TEST(VelkorRelRowTypes, RelationLiteralRowsMustAgree) {
  // Each field gets the same value, so the rows differ in nothing but their column names.
  auto row = [](std::vector<std::string> names) {
    std::vector<RelationLiteralFieldPtr> fields;
    for (std::string& name : names) fields.push_back(Make<RelationLiteralField>(std::move(name), Int("1"), At(0)));
    return NodeList<RelationLiteralField>(std::move(fields));
  };
  DiagnosticBag bag;
  // Rows two to four are A, B, which agrees; b, a, which has another order; and a, which has
  // another count. The last two give one diagnostic each.
  VelkorRelRowTypes::ResolveRelationLiteralSource({row({"a", "b"}), row({"A", "B"}), row({"b", "a"}), row({"a"})},
                                                  At(4, 3), bag);
  ASSERT_EQ(bag.Diagnostics.size(), 2u) << "same names in another case agree; another order or count does not";
  EXPECT_EQ(bag.Diagnostics[0].Code(), "VELKOR_TYPE_CHECK");
  EXPECT_EQ(bag.Diagnostics[0].Message(), "Relation literal rows must have the same column names in the same order.");
  // The diagnostic carries the span handed in for the whole literal, not the position of a single
  // row, whose fields were built at another place.
  EXPECT_EQ(bag.Diagnostics[0].Span(), At(4, 3));
}

TEST(ColumnNameInference, Names) {
  // Call returns a general expression pointer, while the filtered aggregate wants a function call.
  // The static cast checks nothing at run time, so it relies on Call building a function call.
  const auto filtered = Make<FilteredAggregateExpression>(
      std::static_pointer_cast<const FunctionCallExpression>(Call("sum", {Id("x")})), Id("y"), At(0));
  struct Case {
    VelkorExpressionPtr expression;
    std::string expected;
  };
  // Wrappers are peeled off until something with a name appears: the unary minus around a
  // parenthesised n gives n. A qualified name gives its last part. Where no name can be derived,
  // as for a sum, a number or a null expression, the caller's fallback "fb" is returned.
  const Case cases[] = {
      {Id("a"), "a"},
      {Qualified({"t", "b"}), "b"},
      {Call("count", {}), "count"},
      {Paren(Call("max", {Id("x")})), "max"},
      {Make<UnaryExpression>("-", Paren(Id("n")), At(0)), "n"},
      {filtered, "sum"},
      {Make<NamedArgumentExpression>("k", Int("1"), At(0)), "k"},
      {Make<ArrayLiteralExpression>(NodeList<VelkorExpression>{}, At(0)), "array"},
      {Make<TupleLiteralExpression>(NodeList<VelkorExpression>{}, At(0)), "tuple"},
      {Binary(Id("a"), "+", Id("b")), "fb"},
      {Int("1"), "fb"},
      {nullptr, "fb"},
  };
  for (const Case& c : cases) EXPECT_EQ(ColumnNameInference::InferColumnName(c.expression.get(), "fb"), c.expected);
}

TEST(ColumnNameInference, ArrayJoinAliases) {
  auto step = [](std::string name, std::vector<VelkorExpressionPtr> arguments) {
    return Make<ExtensionMethodOperation>(std::move(name), NodeList<QueryExpression>{},
                                          NodeList<VelkorExpression>(std::move(arguments)), At(0));
  };
  // In an arrow argument the right side names the result, so xs -> x gives x and ys -> t.y gives
  // y. A bare zs keeps its own name, and a + b, which has none, falls back to "value".
  const auto arrayJoin = step("arrayJoin", {Binary(Id("xs"), "->", Id("x")), Binary(Id("ys"), "->", Qualified({"t", "y"})),
                                            Id("zs"), Binary(Id("a"), "+", Id("b"))});
  EXPECT_EQ(ColumnNameInference::ClickHouseArrayJoinAliases(*arrayJoin),
            (std::vector<std::string>{"x", "y", "zs", "value"}));
  // ClickHouse function names such as arrayJoin are case-sensitive; a step spelled ArrayJoin
  // yields no aliases, even with an argument that would otherwise supply one.
  EXPECT_TRUE(ColumnNameInference::ClickHouseArrayJoinAliases(*step("ArrayJoin", {Id("xs")})).empty())
      << "the step name compares with case";
}

}  // namespace
}  // namespace velkor
