#pragma once
// The value records of the relational plan: identities, columns and row
// types, bound scalars and the small items nodes are made of, and the plan of
// one query level. All are immutable values; list members compare by
// identity (`ImmutableList`), nested records and syntax by value.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "clickhouse/schema/ClickHouseColumn.h"
#include "clickhouse/schema/ClickHouseTypeRef.h"
#include "compiler/plan/VelkorRelColumnList.h"
#include "syntax/ImmutableList.h"
#include "syntax/SourceLocation.h"
#include "syntax/SyntaxKind.h"

namespace velkor {

class VelkorRelNode;
using VelkorRelNodePtr = std::shared_ptr<const VelkorRelNode>;
class ClickHouseTable;
using ClickHouseTablePtr = std::shared_ptr<const ClickHouseTable>;
class ClickHouseCallableSignature;
using ClickHouseCallableSignaturePtr = std::shared_ptr<const ClickHouseCallableSignature>;

// Identity of one plan node; unique within one compile.
struct VelkorRelId {
  std::int32_t Value = 0;
  friend bool operator==(const VelkorRelId&, const VelkorRelId&) = default;
};

// Identity of one query level: every node of a chain and every scalar bound
// in it carries its plan's scope.
struct VelkorRelScopeId {
  std::int32_t Value = 0;
  friend bool operator==(const VelkorRelScopeId&, const VelkorRelScopeId&) = default;
};

enum class VelkorRelProjectKind : std::int32_t {
  Project = 0,
  TypedSelect = 1,
  AddColumn = 2,
  RemoveColumn = 3,
  TypedRemoveColumn = 4,
  NativeArrayJoin = 5,
};
enum class VelkorRelAggregateKind : std::int32_t { Group = 0, TypedGroup = 1 };

std::string_view ToString(VelkorRelNullability nullability);
std::string_view ToString(VelkorRelProjectKind kind);
std::string_view ToString(VelkorRelAggregateKind kind);

// The columns that flow out of a node, in output order; names may repeat.
struct VelkorRelRowType {
  VelkorRelColumnList Columns;

  // The shared row type without columns ("no context").
  static const VelkorRelRowType& Empty();
  friend bool operator==(const VelkorRelRowType&, const VelkorRelRowType&) = default;
};

// An expression bound at one node: the syntax with extension columns already
// expanded (what SQL is written from), its inferred type, the input symbols
// it reads (each once, in order of first use), its scope and the span of the
// expression as written.
struct VelkorRelScalar {
  VelkorExpressionPtr Syntax;
  ClickHouseTypeRef Type;
  ImmutableList<VelkorRelColumnSymbol> References;
  VelkorRelScopeId ScopeId;
  SourceSpan Span;
  // The syntax compares by value.
  friend bool operator==(const VelkorRelScalar& a, const VelkorRelScalar& b);
  std::string ToString() const;
};

struct VelkorRelOrdering {
  VelkorRelScalar Expression;
  bool Descending = false;
  friend bool operator==(const VelkorRelOrdering&, const VelkorRelOrdering&) = default;
};

struct VelkorRelProjection {
  VelkorRelScalar Expression;
  std::optional<std::string> Alias;
  friend bool operator==(const VelkorRelProjection&, const VelkorRelProjection&) = default;
};

// One field of a relation literal row; `TargetType` is the type of the
// insert target's column of that name, when there is one.
struct VelkorRelValueField {
  std::string Name;
  VelkorRelScalar Value;
  std::optional<ClickHouseTypeRef> TargetType;
  friend bool operator==(const VelkorRelValueField&, const VelkorRelValueField&) = default;
};

struct VelkorRelValueRow {
  ImmutableList<VelkorRelValueField> Fields;
  friend bool operator==(const VelkorRelValueRow&, const VelkorRelValueRow&) = default;
};

struct VelkorRelAssignment {
  std::string TargetName;
  VelkorRelScalar Value;
  SourceSpan Span;
  friend bool operator==(const VelkorRelAssignment&, const VelkorRelAssignment&) = default;
};

// What a RETURNING step asks of the data-changing step below it.
struct VelkorRelDmlReturningShape {
  std::optional<std::string> OldAlias;
  std::optional<std::string> NewAlias;
  ImmutableList<VelkorRelProjection> Projections;
  std::optional<std::int32_t> RequiredClickHouseMajor;
  bool IsVersionSupported = false;
  friend bool operator==(const VelkorRelDmlReturningShape&, const VelkorRelDmlReturningShape&) = default;
};

struct VelkorRelBindingPlan;

// The plan of one query level: the last node of its chain, every WHERE
// predicate in written order, and the plans of its `with` bindings.
struct VelkorRelationPlan {
  VelkorRelNodePtr Root;
  ImmutableList<VelkorRelScalar> Filters;
  ImmutableList<VelkorRelBindingPlan> Bindings;

  VelkorRelationPlan() = default;
  VelkorRelationPlan(VelkorRelNodePtr root, ImmutableList<VelkorRelScalar> filters = {},
                     ImmutableList<VelkorRelBindingPlan> bindings = {});
  VelkorRelationPlan(const VelkorRelationPlan&) = default;
  VelkorRelationPlan(VelkorRelationPlan&&) = default;
  VelkorRelationPlan& operator=(const VelkorRelationPlan&) = default;
  VelkorRelationPlan& operator=(VelkorRelationPlan&&) = default;
  // Hands the root and the binding plans to the plan nodes' release queue,
  // so plans nested through bindings are freed without recursion too.
  ~VelkorRelationPlan();

  // The root compares by value (without recursion), the lists by identity.
  friend bool operator==(const VelkorRelationPlan& a, const VelkorRelationPlan& b);
};

struct VelkorRelBindingPlan {
  std::string Name;
  SourceSpan Span;
  VelkorRelationPlan Plan;
  ImmutableList<ClickHouseColumn> OutputColumns;
  friend bool operator==(const VelkorRelBindingPlan&, const VelkorRelBindingPlan&) = default;
};

// Lists the plan records use, named so that field tables stay comma-free.
using VelkorRelScalarList = ImmutableList<VelkorRelScalar>;
using VelkorRelProjectionList = ImmutableList<VelkorRelProjection>;
using VelkorRelOrderingList = ImmutableList<VelkorRelOrdering>;
using VelkorRelAssignmentList = ImmutableList<VelkorRelAssignment>;
using VelkorRelValueRowList = ImmutableList<VelkorRelValueRow>;
using VelkorRelSymbolList = ImmutableList<VelkorRelColumnSymbol>;
using ClickHouseColumnList = ImmutableList<ClickHouseColumn>;
using OptionalRelScalar = std::optional<VelkorRelScalar>;
using OptionalReturningShape = std::optional<VelkorRelDmlReturningShape>;
using OptionalInt32 = std::optional<std::int32_t>;
using OptionalString = std::optional<std::string>;

}  // namespace velkor
