/*
 * Gives the symbolic types structural equality and a debug text, and implements the member
 * records' factories and derived values. Equality recurses between operator== and
 * SymbolicTypesEqual, the first comparing nodes, the second the possibly null pointers between
 * them. RenderedResult hands the derived type to the algebra, normalising before rendering. Unlike
 * the algebra, equality and ToString accept null children instead of throwing.
 */
#include "compiler/plan/SymbolicRelationTypes.h"

#include "compiler/plan/SymbolicRelationTypeAlgebra.h"

namespace velkor {

namespace {

// Leaves out a column's origin properties, so columns that differ just there print alike.
std::string ColumnsText(const SymbolicColumnList& columns) {
  std::string text = "[";
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const SymbolicTypedColumn& c = columns[i];
    if (i > 0) text += ", ";
    text += "SymbolicTypedColumn { Name = " + c.Name + ", Type = " + c.Type.Name + " }";
  }
  return text + "]";
}

}  // namespace

bool operator==(const SymbolicRelationType& a, const SymbolicRelationType& b) {
  if (a.Kind() != b.Kind()) return false;
  switch (a.Kind()) {
    case SymbolicRelationTypeKind::Variable: {
      const auto& x = *a.As<RelationTypeVariable>();
      const auto& y = *b.As<RelationTypeVariable>();
      // The instance id counts, so T0 with an id is unequal to T0 without one.
      return x.Index == y.Index && x.InstanceId == y.InstanceId;
    }
    case SymbolicRelationTypeKind::Nullability:
      return SymbolicTypesEqual(a.As<RelationTypeNullability>()->Input, b.As<RelationTypeNullability>()->Input);
    case SymbolicRelationTypeKind::Concatenation: {
      const auto& x = *a.As<RelationTypeConcatenation>();
      const auto& y = *b.As<RelationTypeConcatenation>();
      return SymbolicTypesEqual(x.Left, y.Left) && SymbolicTypesEqual(x.Right, y.Right);
    }
    case SymbolicRelationTypeKind::ColumnAddition: {
      const auto& x = *a.As<RelationTypeColumnAddition>();
      const auto& y = *b.As<RelationTypeColumnAddition>();
      return x.Columns == y.Columns && SymbolicTypesEqual(x.Input, y.Input);
    }
    case SymbolicRelationTypeKind::ColumnRemoval: {
      const auto& x = *a.As<RelationTypeColumnRemoval>();
      const auto& y = *b.As<RelationTypeColumnRemoval>();
      return x.Columns == y.Columns && SymbolicTypesEqual(x.Input, y.Input);
    }
  }
  return false;
}

bool SymbolicTypesEqual(const SymbolicRelationTypePtr& a, const SymbolicRelationTypePtr& b) {
  // Identity settles two nulls and shared subtrees without a walk; after it, a single null means
  // unequal.
  if (a == b) return true;
  if (!a || !b) return false;
  return *a == *b;
}

std::string SymbolicRelationType::ToString() const {
  auto text = [](const SymbolicRelationTypePtr& t) { return t ? t->ToString() : std::string("null"); };
  switch (kind_) {
    case SymbolicRelationTypeKind::Variable: {
      const auto& v = *As<RelationTypeVariable>();
      // An absent instance id also prints as null: RelationTypeVariable { Index = 0, InstanceId =
      // null }.
      return "RelationTypeVariable { Index = " + std::to_string(v.Index) +
             ", InstanceId = " + v.InstanceId.value_or("null") + " }";
    }
    case SymbolicRelationTypeKind::Nullability:
      return "RelationTypeNullability { Input = " + text(As<RelationTypeNullability>()->Input) + " }";
    case SymbolicRelationTypeKind::Concatenation:
      return "RelationTypeConcatenation { Left = " + text(As<RelationTypeConcatenation>()->Left) +
             ", Right = " + text(As<RelationTypeConcatenation>()->Right) + " }";
    case SymbolicRelationTypeKind::ColumnAddition:
      return "RelationTypeColumnAddition { Input = " + text(As<RelationTypeColumnAddition>()->Input) +
             ", Columns = " + ColumnsText(As<RelationTypeColumnAddition>()->Columns) + " }";
    case SymbolicRelationTypeKind::ColumnRemoval:
      return "RelationTypeColumnRemoval { Input = " + text(As<RelationTypeColumnRemoval>()->Input) +
             ", Columns = " + ColumnsText(As<RelationTypeColumnRemoval>()->Columns) + " }";
  }
  return "";
}

// The start offset goes into the id, so methods of one name declared at different offsets get
// unequal ids.
ExtensionMemberSemanticId ExtensionMemberSemanticId::Method(std::string name, const SourceSpan& span) {
  return {"", span.Start.Offset, "method", std::move(name)};
}

ExtensionMemberSemanticId ExtensionMemberSemanticId::Column(std::string name, const SourceSpan& span) {
  return {"", span.Start.Offset, "column", std::move(name)};
}

// Depends on DerivedResult alone, not on Status. Normalising comes first because RenderNormalized
// prints doubled nodes as they are.
std::optional<std::string> ExtensionMethodRelationSemantics::RenderedResult() const {
  if (!DerivedResult) return std::nullopt;
  return SymbolicRelationTypeAlgebra::RenderNormalized(SymbolicRelationTypeAlgebra::Normalize(DerivedResult));
}

// Clearing DerivedResult makes RenderedResult return nullopt on the copy; the signature, bindings
// and written annotation are kept, and this record stays unchanged.
ExtensionMethodRelationSemantics ExtensionMethodRelationSemantics::AsIncomplete(std::string reason) const {
  ExtensionMethodRelationSemantics copy = *this;
  copy.DerivedResult = nullptr;
  copy.Status = RelationSemanticsCompletionStatus::Incomplete;
  copy.IncompleteReason = std::move(reason);
  return copy;
}

std::optional<std::string> ExtensionColumnRelationSemantics::RenderedResult() const {
  if (!DerivedResult) return std::nullopt;
  return SymbolicRelationTypeAlgebra::RenderNormalized(SymbolicRelationTypeAlgebra::Normalize(DerivedResult));
}

}  // namespace velkor
