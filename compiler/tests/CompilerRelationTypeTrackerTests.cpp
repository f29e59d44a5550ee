// The relation type tracker on its own, with stand-in callbacks instead of
// the ClickHouse ones: instance ids of relation pieces, their scoping through
// nested methods, and the callbacks it asks for dialect steps.
#include <gtest/gtest.h>

#include "compiler/ClickHouseCompiler.h"
#include "compiler/plan/CompilerRelationTypeTracker.h"
#include "compiler/plan/SymbolicRelationTypeAlgebra.h"

namespace velkor {
namespace {

// Compiles without a catalog and keeps just the document. Diagnostics are dropped, so callers
// check the pointer before using it.
VelkorDocumentPtr Parse(const std::string& text) {
  return ClickHouseCompiler().Compile(text, nullptr, std::nullopt, false).Document;
}

// The callbacks give fixed, recognisable answers, so a column in a result shows which callback
// supplied it. One of them keeps a reference to asked, which therefore has to outlive the tracker
// that holds these options.
CompilerRelationTypeTrackerOptions StandIns(std::vector<std::string>& asked) {
  CompilerRelationTypeTrackerOptions options;
  // Every type is a one-column contract named after the written type.
  options.ResolveContract = [](const TableTypeExpressionPtr& type) {
    // Type R becomes the single column k_R: Int8, the name that the test below passes to
    // removeColumn.
    return std::vector<SymbolicTypedColumn>{{"k_" + TableTypeExpressionRenderer::Render(type), {"Int8"}, {}, {}, {}}};
  };
  options.InferScalarType = [](const VelkorExpressionPtr&, const std::vector<SymbolicTypedColumn>&) {
    return std::optional<SymbolicScalarType>(SymbolicScalarType{"Int64"});
  };
  options.ResolveExternalRelation = [](const std::string& name, const QueryExpressionPtr&) {
    return std::vector<SymbolicTypedColumn>{{name + "_col", {"String"}, {}, {}, {}}};
  };
  options.InferExternalQuery = [](const QueryExpressionPtr&) { return std::vector<SymbolicTypedColumn>(); };
  // Records each step it is asked about before answering. Columns in the answer mean a dialect
  // step that adds them; an empty optional declines the step and leaves it to the tracker, which
  // is how inner, though recorded, is still followed as a method.
  options.NativeOperationAdditions = [&asked](const QueryOperation& operation, const std::vector<SymbolicTypedColumn>&) {
    const auto* call = operation.As<ExtensionMethodOperation>();
    asked.push_back(call ? call->Name() : "other");
    if (call && call->Name() == "native") return std::optional<std::vector<SymbolicTypedColumn>>(
                                                   std::vector<SymbolicTypedColumn>{{"n", {"UInt8"}, {}, {}, {}}});
    return std::optional<std::vector<SymbolicTypedColumn>>();
  };
  options.MakeNullable = [](const SymbolicScalarType& t) { return SymbolicScalarType{"N(" + t.Name + ")"}; };
  return options;
}

// Returns the first method of that name in document order and sets owner to the extension
// declaring it. Without a match, owner is left untouched. Both pointers borrow from the document,
// so it must stay alive while they are used.
const ExtensionMethodDeclaration* FindMethod(const VelkorDocument& document, const std::string& name,
                                             const ExtensionDeclarationStatement** owner) {
  for (const VelkorStatementPtr& statement : document.Statements())
    if (const auto* declaration = statement->As<ExtensionDeclarationStatement>())
      for (const auto& method : declaration->Methods())
        if (method->Name() == name) {
          *owner = declaration;
          return method.get();
        }
  return nullptr;
}

TEST(CompilerRelationTypeTracker, InstanceIdsAreScopedThroughNestedMethods) {
  const VelkorDocumentPtr document = Parse(
      "extension R {\n"
      "  method inner = self.addColumn(1 -> s)\n"
      "  method outer (p: P) = self.native().inner().leftJoin(p on x == p.y).removeColumn(k_R)\n"
      "}");
  ASSERT_TRUE(document);
  std::vector<std::string> asked;
  CompilerRelationTypeTracker tracker(document, StandIns(asked));
  const ExtensionDeclarationStatement* declaration = nullptr;
  const ExtensionMethodDeclaration* outer = FindMethod(*document, "outer", &declaration);
  ASSERT_NE(outer, nullptr);
  const ExtensionMethodRelationSemantics semantics = tracker.TrackMethod(*declaration, *outer);
  // removeColumn follows the join in the source, yet the removal ends up on the left of the
  // concatenation: k_R belongs to R's contract, while the joined P has k_P.
  ASSERT_TRUE(semantics.DerivedResult) << semantics.IncompleteReason.value_or("");
  // The nested result substitutes the outer relation, so the two additions merge.
  EXPECT_EQ(semantics.RenderedResult(), "T0 ++ [n: UInt8, s: Int64] -- [k_R: Int8] ++ T1?");
  EXPECT_EQ(semantics.Signature, "R.outer.(P)()");
  // The join, the column removal and the nested addColumn are not put to the callback.
  EXPECT_EQ(asked, (std::vector<std::string>{"native", "inner"}));
  // Pieces numbered in the order the tracker starts them: the outer body's
  // receiver (#0), the nested body's receiver (#1), the joined parameter (#2).
  const auto* concatenation = semantics.DerivedResult->As<RelationTypeConcatenation>();
  ASSERT_NE(concatenation, nullptr);
  const SymbolicRelationType* left = concatenation->Left.get();
  // Peels the removal and the additions off the left side until the receiver's variable is
  // reached. Another kind of node ends the test with its text.
  while (!left->As<RelationTypeVariable>()) {
    if (const auto* removal = left->As<RelationTypeColumnRemoval>()) left = removal->Input.get();
    else if (const auto* addition = left->As<RelationTypeColumnAddition>()) left = addition->Input.get();
    else FAIL() << left->ToString();
  }
  // The nested receiver's id comes first, then the id of the outer receiver it was called on, so
  // two calls of one method can be told apart.
  EXPECT_EQ(left->As<RelationTypeVariable>()->InstanceId, "T0#1/T0#0");
  // A left join may find no matching row, so the joined side is wrapped as nullable, shown as T1?
  // above.
  const auto* right = concatenation->Right->As<RelationTypeNullability>();
  ASSERT_NE(right, nullptr);
  EXPECT_EQ(right->Input->As<RelationTypeVariable>()->InstanceId, "T1#2");
  EXPECT_EQ(tracker.NextInstanceNumber(), 3);
}

TEST(CompilerRelationTypeTracker, UnclassifiedAndRemovedStepsEndTracking) {
  const VelkorDocumentPtr document = Parse(
      "extension R {\n"
      "  method joined = self.innerJoin(Other.as(o) on a == o.b)\n"
      "  method self2 (self: P) = self.where(a > 1)\n"
      "}");
  ASSERT_TRUE(document);
  std::vector<std::string> asked;
  CompilerRelationTypeTracker tracker(document, StandIns(asked));
  const ExtensionDeclarationStatement* declaration = nullptr;
  const ExtensionMethodDeclaration* joined = FindMethod(*document, "joined", &declaration);
  ASSERT_NE(joined, nullptr);
  const ExtensionMethodRelationSemantics semantics = tracker.TrackMethod(*declaration, *joined);
  // Other is not a parameter of the method, so it gets no variable of its own. Its columns come
  // from ResolveExternalRelation and are added to the receiver's.
  EXPECT_EQ(semantics.RenderedResult(), "T0 ++ [Other_col: String]");
  const auto* addition = semantics.DerivedResult->As<RelationTypeColumnAddition>();
  ASSERT_NE(addition, nullptr);
  // The middle part of the identity is left open; the test fixes the relation name in front and
  // the column name at the end.
  const std::string identity = addition->Columns[0].OriginalColumnIdentity.value_or("");
  EXPECT_TRUE(identity.starts_with("external:Other:") && identity.ends_with(":Other_col")) << identity;
  EXPECT_EQ(addition->Columns[0].RelationVariableIndex, std::nullopt);
  // A table parameter named self takes index 0's place.
  const ExtensionMethodDeclaration* shadowed = FindMethod(*document, "self2", &declaration);
  ASSERT_NE(shadowed, nullptr);
  // The receiver has index 0 and the first table parameter index 1. Inside this body self means
  // the parameter, and where adds no columns, so the result is T1 alone.
  EXPECT_EQ(tracker.TrackMethod(*declaration, *shadowed).RenderedResult(), "T1");
}

}  // namespace
}  // namespace velkor
