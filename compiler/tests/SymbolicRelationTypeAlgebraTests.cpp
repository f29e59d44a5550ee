/*
 * Checks the algebra that describes a query's columns symbolically, as relation variables combined
 * by nullability, concatenation, and added or removed columns. Small helpers build such types,
 * partly through the algebra's own functions and partly as raw nodes, so that shapes not yet
 * normalised reach Normalize. The tests then follow a type through normalising and rendering,
 * substitution of variables, and instantiation with concrete columns, where problems are returned
 * as issues next to the output. The last part covers the one-line texts made for extension methods
 * and columns, and the identity and incomplete copies of their descriptions.
 */
#include <gtest/gtest.h>

#include "compiler/render/RelationSemanticsRenderer.h"
#include "compiler/plan/SymbolicRelationTypeAlgebra.h"
#include "syntax/Exceptions.h"

namespace velkor {
namespace {

using Algebra = SymbolicRelationTypeAlgebra;
using Kind = SymbolicRelationInstantiationIssueKind;

SymbolicTypedColumn Col(std::string name, std::string type) { return {std::move(name), {std::move(type)}, {}, {}, {}}; }
// The form in which concrete columns are bound to a variable, whereas Col is the form that added
// and removed columns take.
SymbolicRelationColumn Rel(std::string name, std::string type) { return SymbolicRelationColumn::From(Col(name, type)); }
// The id tells apart two uses of the same index. Without one, instantiated columns report the
// variable's name, such as T1, as their instance.
SymbolicRelationTypePtr T(int index, std::optional<std::string> id = std::nullopt) {
  return Algebra::Variable(index, std::move(id));
}
// Builds the node directly, so two nested calls really give two layers for Normalize to collapse.
SymbolicRelationTypePtr Nullable(SymbolicRelationTypePtr input) {
  return std::make_shared<const RelationTypeNullability>(std::move(input));
}
SymbolicRelationTypePtr Concat(SymbolicRelationTypePtr a, SymbolicRelationTypePtr b) {
  return std::make_shared<const RelationTypeConcatenation>(std::move(a), std::move(b));
}
// Normalises first, so the expected texts describe the normal form and not the nodes as they were
// built.
std::string Text(const SymbolicRelationTypePtr& type) { return Algebra::RenderNormalized(Algebra::Normalize(type)); }
// The scalar mapper handed to Instantiate. It wraps whatever it gets, Int32 becoming
// Nullable(Int32), with no check for a type that is nullable already.
SymbolicScalarType MakeNullable(const SymbolicScalarType& t) { return {"Nullable(" + t.Name + ")"}; }

// An instance id never reaches the text: T3#9 prints as T3. Merging keeps the inner columns first,
// so adding b over an addition of a gives one list, a then b. A removal is not cancelled against
// an addition of the same column; both remain in the text.
TEST(SymbolicRelationTypeAlgebraTest, RendersTheNormalisedForms) {
  const auto addA = Algebra::Add(T(0), {Col("a", "A")});
  struct Case {
    const char* name;
    SymbolicRelationTypePtr type;
    const char* text;
  } cases[] = {
      {"variable", T(3, "T3#9"), "T3"},
      {"double nullability collapses", Nullable(Nullable(T(0))), "T0?"},
      {"nullable concatenation is bracketed", Nullable(Concat(T(0), T(1))), "(T0 ++ T1)?"},
      {"nested additions merge", std::make_shared<const RelationTypeColumnAddition>(addA, SymbolicColumnList({Col("b", "B")})),
       "T0 ++ [a: A, b: B]"},
      {"removal over addition stays two nodes", Algebra::Remove(addA, {Col("a", "A")}), "T0 ++ [a: A] -- [a: A]"},
      {"removal concatenated with a nullable variable",
       Concat(Algebra::Remove(T(0), {Col("id", "UInt64")}), Nullable(T(1))), "T0 -- [id: UInt64] ++ T1?"},
      {"empty addition is its input", std::make_shared<const RelationTypeColumnAddition>(T(2), SymbolicColumnList()),
       "T2"},
  };
  for (const Case& c : cases) EXPECT_EQ(Text(c.type), c.text) << c.name;
  EXPECT_EQ(Algebra::RenderShape(SymbolicColumnList()), "[]");
}

TEST(SymbolicRelationTypeAlgebraTest, AddAndRemoveWithoutColumnsReturnTheNormalisedInput) {
  // Two layers go in and one must come out, even though there is no column to add or remove.
  const auto input = Nullable(Nullable(T(1)));
  for (const auto& result : {Algebra::Add(input, {}), Algebra::Remove(input, {})}) {
    ASSERT_TRUE(result->As<RelationTypeNullability>());
    // The layer's input is the variable itself, so the second layer is gone.
    EXPECT_TRUE(result->As<RelationTypeNullability>()->Input->As<RelationTypeVariable>());
  }
}

TEST(SymbolicRelationTypeAlgebraTest, VariablesCompareIndexAndInstance) {
  EXPECT_EQ(*T(2, "a"), *T(2, "a"));
  EXPECT_FALSE(*T(2, "a") == *T(2, "b"));
  // The name comes from the index alone; the id x plays no part in it.
  EXPECT_EQ(static_cast<const RelationTypeVariable&>(*T(2, "x")).Name(), "T2");
}

TEST(SymbolicRelationTypeAlgebraTest, SubstitutionScopesInstanceIds) {
  // Reads the optional id without testing it, so it suits only results that are variables carrying
  // an id.
  const auto inner = [](const SymbolicRelationTypePtr& t) {
    return std::string(*t->As<RelationTypeVariable>()->InstanceId);
  };
  // The id of the replaced variable comes first and the id of the bound one follows after a slash,
  // so nested uses stay distinguishable.
  EXPECT_EQ(inner(Algebra::Substitute(T(0, "T0#4"), {{0, T(0, "T0#1")}})), "T0#4/T0#1");
  // A bound variable without an id contributes its name instead.
  EXPECT_EQ(inner(Algebra::Substitute(T(0, "T0#4"), {{0, T(0)}})), "T0#4/T0");
  // Without an id the bound type is taken as it is; unbound variables stay.
  EXPECT_EQ(Text(Algebra::Substitute(Concat(T(0), T(1)), {{0, Algebra::Add(T(5), {Col("x", "X")})}})),
            "T5 ++ [x: X] ++ T1");
}

TEST(SymbolicRelationTypeAlgebraTest, ReferencedVariablesAreSortedAndDistinct) {
  EXPECT_EQ(Algebra::ReferencedVariables(Concat(Concat(T(2), T(0)), T(2))), (std::vector<int>{0, 2}));
}

// Instantiate does not stop at a problem. An unbound T1 adds no columns while those of T0 still
// come out, a failed removal leaves the column in place, and a name collision keeps both columns.
// In the first-match case the list is X: String, x: Int32; removing x: String takes X, because
// names ignore case, and leaves x: Int32.
TEST(SymbolicRelationTypeAlgebraTest, InstantiationReportsIssuesAndStillProducesOutput) {
  struct Case {
    const char* name;
    SymbolicRelationTypePtr type;
    Algebra::ColumnBindings bindings;
    // False passes no mapper at all. The column then keeps its plain type and an issue is
    // reported.
    bool mapper;
    std::vector<std::string> output;  // "name: type"
    // The expected issues in order; an empty list also means that the result must be valid.
    std::vector<std::pair<Kind, std::string>> issues;
  } cases[] = {
      {"unbound variable", Concat(T(0), T(1)), {{0, {Rel("a", "Int32")}}}, true, {"a: Int32"},
       {{Kind::UnboundRelationVariable, "Relation variable T1 is not bound."}}},
      {"nullability without mapper", Nullable(T(0)), {{0, {Rel("a", "Int32")}}}, false, {"a: Int32"},
       {{Kind::MissingNullabilityMapper,
         "Cannot instantiate a nullable relation type without a dialect scalar-nullability mapper."}}},
      {"nullability with mapper", Nullable(T(0)), {{0, {Rel("a", "Int32")}}}, true, {"a: Nullable(Int32)"}, {}},
      {"removal takes the first compatible name match",
       Algebra::Remove(T(0), {Col("x", "String")}), {{0, {Rel("X", "String"), Rel("x", "Int32")}}}, true, {"x: Int32"},
       {}},
      {"removal of an incompatible type", Algebra::Remove(T(0), {Col("x", "Int32")}), {{0, {Rel("x", "String")}}}, true,
       {"x: String"},
       {{Kind::IncompatibleRemovalType, "Cannot remove 'x: Int32' because its bound scalar type is incompatible."}}},
      {"removal of an absent column", Algebra::Remove(T(0), {Col("x", "Int32")}), {{0, {Rel("y", "Int32")}}}, true,
       {"y: Int32"}, {{Kind::MissingRemoval, "Cannot remove 'x: Int32' because the column is absent."}}},
      {"duplicate output names", Algebra::Add(T(0), {Col("A", "Int8")}), {{0, {Rel("a", "Int8")}}}, true,
       {"a: Int8", "A: Int8"},
       {{Kind::OutputNameCollision, "Symbolic relation output contains duplicate column 'a'."}}},
  };
  for (const Case& c : cases) {
    const auto result =
        Algebra::Instantiate(c.type, c.bindings, c.mapper ? Algebra::NullabilityMapper(MakeNullable) : nullptr);
    std::vector<std::string> output;
    for (const auto& column : result.OutputColumns) output.push_back(column.Name + ": " + column.Type.Name);
    EXPECT_EQ(output, c.output) << c.name;
    // Must hold before the loop, which indexes both lists by the same position.
    ASSERT_EQ(result.Issues.size(), c.issues.size()) << c.name;
    for (std::size_t i = 0; i < c.issues.size(); ++i) {
      EXPECT_EQ(result.Issues[i].Kind, c.issues[i].first) << c.name;
      EXPECT_EQ(result.Issues[i].Message, c.issues[i].second) << c.name;
    }
    EXPECT_EQ(result.IsValid(), c.issues.empty()) << c.name;
  }
}

TEST(SymbolicRelationTypeAlgebraTest, InstantiatedColumnsCarryTheirVariable) {
  // One variable has an id and the other has none, so both sources of the instance text are
  // covered. No part of the type is nullable, so the mapper leaves the scalar types alone.
  const auto result = Algebra::Instantiate(Concat(T(0, "T0#3"), T(1)), {{0, {Rel("a", "A")}}, {1, {Rel("b", "B")}}},
                                           MakeNullable);
  ASSERT_EQ(result.OutputColumns.size(), 2u);
  EXPECT_EQ(result.OutputColumns[0].RelationVariableIndex, 0);
  EXPECT_EQ(result.OutputColumns[0].RelationInstance, "T0#3");
  EXPECT_EQ(result.OutputColumns[1].RelationVariableIndex, 1);
  EXPECT_EQ(result.OutputColumns[1].RelationInstance, "T1");
}

TEST(SymbolicRelationTypeAlgebraTest, ScalarCompatibilityIgnoresCaseAndBlanksOnly) {
  EXPECT_TRUE(Algebra::ScalarTypesCompatible({"Decimal(10, 2)"}, {"decimal(10,2)"}));
  EXPECT_FALSE(Algebra::ScalarTypesCompatible({"Int32"}, {"Nullable(Int32)"}));
}

TEST(SymbolicRelationTypeAlgebraTest, NullTypeIsAnArgumentError) {
  EXPECT_THROW(Algebra::Normalize(nullptr), ArgumentException);
  EXPECT_THROW(Algebra::RenderNormalized(nullptr), ArgumentException);
}

// All 10000 single-column additions end up in one node. The columns share the name c and none is
// dropped, since duplicate names are an issue only when a type is instantiated.
TEST(SymbolicRelationTypeAlgebraTest, LongAdditionChainsNormaliseWithoutDeepRecursion) {
  SymbolicRelationTypePtr type = T(0);
  for (int i = 0; i < 10000; ++i)
    type = std::make_shared<const RelationTypeColumnAddition>(type, SymbolicColumnList({Col("c", "Int8")}));
  const auto normalized = Algebra::Normalize(type);
  ASSERT_TRUE(normalized->As<RelationTypeColumnAddition>());
  EXPECT_EQ(normalized->As<RelationTypeColumnAddition>()->Columns.size(), 10000u);
}

// Builds a method description whose status follows from the result: a null result makes it
// incomplete, any other makes it complete.
ExtensionMethodRelationSemantics Method(std::vector<RelationVariableBinding> bindings,
                                        std::vector<ScalarParameterBinding> scalars, SymbolicRelationTypePtr result,
                                        std::optional<std::string> annotation = std::nullopt) {
  ExtensionMethodRelationSemantics s;
  s.VariableBindings = ImmutableList<RelationVariableBinding>(std::move(bindings));
  s.ScalarParameters = ImmutableList<ScalarParameterBinding>(std::move(scalars));
  s.DerivedResult = std::move(result);
  s.Status = s.DerivedResult ? RelationSemanticsCompletionStatus::Complete : RelationSemanticsCompletionStatus::Incomplete;
  s.WrittenAnnotation = std::move(annotation);
  return s;
}

// The binding with index 0 stands before the dot as the receiver and the others follow in index
// order, whatever their order in the list. The third, self, other case therefore prints self
// first, then T1, then T2.
TEST(RelationSemanticsRendererTest, MethodAndColumnLines) {
  // The fields are the variable index, the parameter name and the contract text printed after the
  // equals sign.
  const RelationVariableBinding self{0, "self", "Orders", {}};
  const RelationVariableBinding other{1, "other", "[id: Int64]", {}};
  const RelationVariableBinding third{2, "third", "Users", {}};
  struct Case {
    const char* name;
    ExtensionMethodRelationSemantics semantics;
    const char* line;
  } cases[] = {
      {"worked example", Method({self, other}, {{"n", "Int32"}}, Concat(T(0, "T0#0"), T(1, "T1#1"))),
       "T0=Orders.(other: T1=[id: Int64])(n: Int32) => T0 ++ T1"},
      {"no parameters", Method({self}, {}, T(0)), "T0=Orders.()() => T0"},
      {"incomplete with annotation", Method({self}, {}, nullptr, "T0 ++ [x: Int8]"),
       "T0=Orders.()() => <incomplete> [annotation: T0 ++ [x: Int8]]"},
      {"bindings out of order", Method({third, self, other}, {{"a", "String"}, {"b", "UInt8"}}, T(0)),
       "T0=Orders.(other: T1=[id: Int64], third: T2=Users)(a: String, b: UInt8) => T0"},
  };
  for (const Case& c : cases) EXPECT_EQ(RelationSemanticsRenderer::MethodDetail(c.semantics), c.line) << c.name;

  ExtensionColumnRelationSemantics column;
  column.Id = ExtensionMemberSemanticId::Column("total", SourceSpan{});
  column.ReceiverContract = "Orders";
  // No scalar type has been inferred yet, so a placeholder takes its place.
  EXPECT_EQ(RelationSemanticsRenderer::ColumnDetail(column), "Orders ++ [total: <unknown>]");
  column.InferredScalarType = SymbolicScalarType{"Float64"};
  EXPECT_EQ(RelationSemanticsRenderer::ColumnDetail(column), "Orders ++ [total: Float64]");
}

TEST(SymbolicRelationTypesTest, IdsAndIncompleteCopies) {
  // Two spans that differ only in their start offset, enough to make two methods of the same name
  // distinct members.
  SourceSpan at10;
  at10.Start.Offset = 10;
  SourceSpan at20;
  at20.Start.Offset = 20;
  const auto a = ExtensionMemberSemanticId::Method("m", at10);
  // The span carries no path, and the id holds an empty text for it.
  EXPECT_EQ(a.SourcePath, "");
  EXPECT_EQ(a.MemberKind, "method");
  EXPECT_FALSE(a == ExtensionMemberSemanticId::Method("m", at20));
  const auto complete = Method({{0, "self", "Orders", {}}}, {}, T(0));
  EXPECT_EQ(complete.RenderedResult(), "T0");
  // Gives a copy with a new status and reason. The bindings are kept, but the rendered result is
  // withheld.
  const auto incomplete = complete.AsIncomplete("why");
  EXPECT_EQ(incomplete.RenderedResult(), std::nullopt);
  EXPECT_EQ(incomplete.Status, RelationSemanticsCompletionStatus::Incomplete);
  EXPECT_EQ(incomplete.IncompleteReason, "why");
  EXPECT_EQ(incomplete.VariableBindings, complete.VariableBindings);
}

}  // namespace
}  // namespace velkor
