/*
 * Turns plan values into text and defines the parts of the record types that the compiler cannot
 * generate by default. The enum names and the column and scalar texts are plain one-way
 * renderings. Scalar equality is written by hand because its syntax is held by pointer and has to
 * be compared as a tree.
 */
#include "compiler/plan/VelkorRelRecords.h"

#include "syntax/VelkorNode.h"

namespace velkor {

std::string_view ToString(VelkorRelNullability nullability) {
  switch (nullability) {
    case VelkorRelNullability::Unknown:
      return "Unknown";
    case VelkorRelNullability::Nullable:
      return "Nullable";
    case VelkorRelNullability::NotNull:
      return "NotNull";
  }
  // Reached only for a value outside the enumerators, which an enum can still hold through a cast.
  return "Unknown";
}

std::string_view ToString(VelkorRelProjectKind kind) {
  switch (kind) {
    case VelkorRelProjectKind::Project:
      return "Project";
    case VelkorRelProjectKind::TypedSelect:
      return "TypedSelect";
    case VelkorRelProjectKind::AddColumn:
      return "AddColumn";
    case VelkorRelProjectKind::RemoveColumn:
      return "RemoveColumn";
    case VelkorRelProjectKind::TypedRemoveColumn:
      return "TypedRemoveColumn";
    case VelkorRelProjectKind::NativeArrayJoin:
      return "NativeArrayJoin";
  }
  return "Project";
}

std::string_view ToString(VelkorRelAggregateKind kind) {
  return kind == VelkorRelAggregateKind::TypedGroup ? "TypedGroup" : "Group";
}

// The function-local static is built once, on first use, and lives until the program ends, so
// callers may keep the reference.
const VelkorRelRowType& VelkorRelRowType::Empty() {
  static const VelkorRelRowType empty{};
  return empty;
}

// An absent qualifier or schema prints as nothing but its dot stays: symbol 7 named id without a
// qualifier gives "7:.id".
std::string VelkorRelColumn::ToString() const {
  std::string text = "VelkorRelColumn { Name = " + Name + ", Type = " + Type.SqlName() +
                     ", Nullability = " + std::string(velkor::ToString(Nullability)) +
                     ", Symbol = " + std::to_string(Symbol.Id) + ":" + Symbol.Qualifier.value_or("") + "." +
                     Symbol.Name + ", Origin = ";
  if (Origin) text += Origin->SchemaName.value_or("") + "." + Origin->RelationName + "." + Origin->ColumnName;
  return text + " }";
}

bool operator==(const VelkorRelScalar& a, const VelkorRelScalar& b) {
  return NodeEquals(a.Syntax.get(), b.Syntax.get()) && a.Type == b.Type && a.References == b.References &&
         a.ScopeId == b.ScopeId && a.Span == b.Span;
}

// Shows just the syntax kind and the number of references, so different scalars can give the same
// text.
std::string VelkorRelScalar::ToString() const {
  return "VelkorRelScalar { Syntax = " + (Syntax ? std::string(Syntax->KindName()) : std::string()) +
         ", Type = " + Type.SqlName() + ", References = List[" + std::to_string(References.size()) +
         "], ScopeId = " + std::to_string(ScopeId.Value) + ", Span = " + Span.ToString() + " }";
}

}  // namespace velkor
