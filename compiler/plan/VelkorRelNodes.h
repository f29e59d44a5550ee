/*
 * Builds the family of plan node classes from one list of kinds and one field list per kind. The
 * kind list is expanded several times, into the enum, the count, the forward declarations with
 * their pointer aliases, and at the end the classes, so these stay in step. Steps hold the
 * preceding step in Input, which means a plan is read from its last step back towards its source.
 * Nodes are shared through pointers to const and changed by copying, so one subtree can serve
 * several plans. Readers test the stored kind tag through Is and As, then use the accessors of the
 * concrete class.
 */
#pragma once
// The nodes of the relational plan. Each kind lists its members once, after
// the four base members (id, span, row type, scope), as a field macro:
//
//   #define VELKOR_REL_FIELDS_VelkorRelLimitNode(F, K) F(K, VelkorRelNodePtr, Input) F(K, VelkorRelScalar, Count)
//
// which declares the constructor (base members, then the fields in order),
// one accessor and one `WithX` copy-with-change per field. Equality, the text
// form and the iterative destruction are generated in VelkorRelNodes.cpp by
// the shared record machinery from the same lists, so a chain of any length
// is compared and freed without recursion. Field types are written without
// top-level commas.
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "compiler/plan/VelkorRelRecords.h"
#include "syntax/RecordFields.h"

// X(Kind, Base): Base is VelkorRelNode, or VelkorRelDmlCommandNode for the
// four data-changing nodes.
#define VELKOR_REL_NODE_KINDS(X)                                \
  /* Leaves: the query's source */                              \
  X(VelkorRelTableScanNode, VelkorRelNode)                      \
  X(VelkorRelTableFunctionScanNode, VelkorRelNode)              \
  X(VelkorRelSubqueryNode, VelkorRelNode)                       \
  X(VelkorRelRowsFromWithOrdinalityNode, VelkorRelNode)         \
  X(VelkorRelJsonTableNode, VelkorRelNode)                      \
  X(VelkorRelValuesNode, VelkorRelNode)                         \
  X(VelkorRelSourceNode, VelkorRelNode)                         \
  /* Steps */                                                   \
  X(VelkorRelAliasNode, VelkorRelNode)                          \
  X(VelkorRelFilterNode, VelkorRelNode)                         \
  X(VelkorRelProjectNode, VelkorRelNode)                        \
  X(VelkorRelRowShapeNode, VelkorRelNode)                       \
  X(VelkorRelAggregateNode, VelkorRelNode)                      \
  X(VelkorRelJoinNode, VelkorRelNode)                           \
  X(VelkorRelLateralJsonTableNode, VelkorRelNode)               \
  X(VelkorRelLateralRowsFromWithOrdinalityNode, VelkorRelNode)  \
  X(VelkorRelLateralSubqueryNode, VelkorRelNode)                \
  X(VelkorRelSortNode, VelkorRelNode)                           \
  X(VelkorRelDistinctNode, VelkorRelNode)                       \
  X(VelkorRelDistinctOnNode, VelkorRelNode)                     \
  X(VelkorRelLimitNode, VelkorRelNode)                          \
  X(VelkorRelOffsetNode, VelkorRelNode)                         \
  X(VelkorRelQualifyNode, VelkorRelNode)                        \
  X(VelkorRelSetOpNode, VelkorRelNode)                          \
  X(VelkorRelReturningNode, VelkorRelNode)                      \
  X(VelkorRelReturningWithNode, VelkorRelNode)                  \
  /* Data-changing steps */                                     \
  X(VelkorRelInsertNode, VelkorRelDmlCommandNode)               \
  X(VelkorRelUpdateNode, VelkorRelDmlCommandNode)               \
  X(VelkorRelDeleteNode, VelkorRelDmlCommandNode)               \
  X(VelkorRelMergeNode, VelkorRelDmlCommandNode)

namespace velkor {

// Values run from 0 in list order, and the .cpp uses them as positions in its own kind list.
// Inserting a kind in the middle renumbers all kinds after it. The one-byte type leaves room for
// 256 kinds.
enum class VelkorRelKind : std::uint8_t {
#define VELKOR_DETAIL_REL_KIND_ENUM(kind, base) kind,
  VELKOR_REL_NODE_KINDS(VELKOR_DETAIL_REL_KIND_ENUM)
#undef VELKOR_DETAIL_REL_KIND_ENUM
};

// Each kind adds one "+1" to the leading 0, so a list of two kinds would read 0 +1 +1 = 2. The
// present list gives 29, one more than the last enumerator, VelkorRelMergeNode, which is 28.
inline constexpr std::size_t kVelkorRelKindCount = 0
#define VELKOR_DETAIL_REL_KIND_COUNT(kind, base) +1
    VELKOR_REL_NODE_KINDS(VELKOR_DETAIL_REL_KIND_COUNT)
#undef VELKOR_DETAIL_REL_KIND_COUNT
    ;

std::string_view ToString(VelkorRelKind kind);

// The aliases point to const, so a node reached through one of them cannot be altered for its
// other owners.
#define VELKOR_DETAIL_REL_FORWARD(kind, base) \
  class kind;                                 \
  using kind##Ptr = std::shared_ptr<const kind>;
// The aliases must exist before the classes, because a field list may name another kind:
// VelkorRelJoinNode has a VelkorRelTableScanNodePtr field.
VELKOR_REL_NODE_KINDS(VELKOR_DETAIL_REL_FORWARD)
#undef VELKOR_DETAIL_REL_FORWARD
class VelkorRelDmlCommandNode;
using VelkorRelDmlCommandNodePtr = std::shared_ptr<const VelkorRelDmlCommandNode>;

// The base of every plan node. Readers dispatch on `Kind()`.
class VelkorRelNode {
 public:
  // Deleting through a base pointer has to reach the destructor of the concrete kind, which each
  // kind declares for itself and which takes part in the iterative release.
  virtual ~VelkorRelNode() = default;

  VelkorRelKind Kind() const noexcept { return kind_; }
  // The namespace qualifier is required, since the member ToString() hides the free function
  // inside the class.
  std::string_view KindName() const { return velkor::ToString(kind_); }
  const VelkorRelId& Id() const noexcept { return id_; }
  const SourceSpan& Span() const noexcept { return span_; }
  const VelkorRelRowType& RowType() const noexcept { return rowType_; }
  const VelkorRelScopeId& ScopeId() const noexcept { return scopeId_; }

  // Same kind, equal base members, then equal fields (lists by identity,
  // nested nodes and plans by value). Walks with a work list, never recursion.
  bool Equals(const VelkorRelNode& other) const;
  // "Kind { Id = 3, Span = ..., ... }"; nested nodes print as "Kind#id".
  std::string ToString() const;
  // The node of the preceding step, or null for a leaf.
  const VelkorRelNodePtr& InputNode() const;

  // Answers from the stored tag alone, without run-time type information. Concrete kinds are
  // recognized by their StaticKind and VelkorRelNode matches every node. The last branch does not
  // look at T, so VelkorRelDmlCommandNode is the only other type that may be asked for.
  template <class T>
  bool Is() const noexcept {
    if constexpr (requires { T::StaticKind; })
      return kind_ == T::StaticKind;
    else if constexpr (std::is_same_v<T, VelkorRelNode>)
      return true;
    else
      return IsDmlKind(kind_);
  }
  // The result is null when the kind does not match, so callers must test it. It is a borrowed
  // pointer that is valid only while the node lives; RelNodeAs gives one that shares ownership.
  template <class T>
  const T* As() const noexcept {
    // The unchecked cast is correct only because the tag was tested first and each constructor
    // passes the tag of its own class.
    return Is<T>() ? static_cast<const T*>(this) : nullptr;
  }

  // This set must match the kinds listed with VelkorRelDmlCommandNode as their base. A further
  // data-changing kind left out here would compile, yet Is and As for VelkorRelDmlCommandNode
  // would not recognize it.
  static bool IsDmlKind(VelkorRelKind kind) noexcept {
    return kind == VelkorRelKind::VelkorRelInsertNode || kind == VelkorRelKind::VelkorRelUpdateNode ||
           kind == VelkorRelKind::VelkorRelDeleteNode || kind == VelkorRelKind::VelkorRelMergeNode;
  }

  // Compares the nodes themselves. Applying == to two node pointers compares addresses instead;
  // use RelNodeEquals for values there.
  friend bool operator==(const VelkorRelNode& a, const VelkorRelNode& b) { return a.Equals(b); }

 protected:
  // Protected, so a node comes into being only through a derived class, which supplies the kind.
  VelkorRelNode(VelkorRelKind kind, VelkorRelId id, SourceSpan span, VelkorRelRowType rowType, VelkorRelScopeId scopeId)
      : kind_(kind), id_(id), span_(span), rowType_(std::move(rowType)), scopeId_(scopeId) {}
  // Copying is open to derived classes only, which prevents slicing a node down to its base
  // members. The concrete kinds make their own copy constructors public, and WithReturning builds
  // on them.
  VelkorRelNode(const VelkorRelNode&) = default;
  // Without assignment, a node that others already share cannot be overwritten in place.
  VelkorRelNode& operator=(const VelkorRelNode&) = delete;

 private:
  // Equals the StaticKind of the concrete class and has no setter; the casts in As and RelNodeAs
  // depend on that.
  VelkorRelKind kind_;
  // WithReturning copies the id along with the rest, so an original and its changed copy carry the
  // same id. An id alone therefore does not single out one object.
  VelkorRelId id_;
  SourceSpan span_;
  VelkorRelRowType rowType_;
  VelkorRelScopeId scopeId_;
};

// Null-aware value equality of nodes: absent equals only absent.
bool RelNodeEquals(const VelkorRelNode* a, const VelkorRelNode* b);
// Borrows both raw pointers for the comparison, so no reference counts change.
inline bool RelNodeEquals(const VelkorRelNodePtr& a, const VelkorRelNodePtr& b) { return RelNodeEquals(a.get(), b.get()); }

// The node viewed as a kind, sharing ownership; null for another kind.
template <class T>
std::shared_ptr<const T> RelNodeAs(const VelkorRelNodePtr& node) {
  // A null node and a node of another kind give the same null result, so the caller cannot tell
  // the two cases apart.
  if (!node || !node->template Is<T>()) return nullptr;
  // This shared_ptr constructor reuses the control block of the node and only changes the pointer
  // type. Nothing is allocated, and the result keeps the node alive even after the original
  // pointer is gone.
  return std::shared_ptr<const T>(node, static_cast<const T*>(node.get()));
}

// The members every data-changing node shares; each concrete kind adds its
// step typed once more (`Insert`, `Update`, `Delete`, `Merge`).
#define VELKOR_REL_DML_FIELDS(F, K)                   \
  F(K, VelkorRelNodePtr, Input)                       \
  F(K, QueryOperationPtr, Operation)                  \
  F(K, ClickHouseTablePtr, TargetTable)               \
  F(K, VelkorRelRowType, SourceRowType)               \
  F(K, VelkorRelScalarList, Predicates)               \
  F(K, VelkorRelAssignmentList, Assignments)          \
  F(K, OptionalReturningShape, ReturningShape)        \
  F(K, OptionalInt32, RequiredClickHouseMajor)        \
  F(K, bool, IsVersionSupported)

// Yields one pure virtual accessor per shared field. The accessors generated in the concrete kinds
// have the same signature and so override these, although they do not say "override".
#define VELKOR_DETAIL_REL_ABSTRACT_ACCESSOR(K, type, name) virtual const type& name() const noexcept = 0;

// Lets a reader handle the data-changing kinds alike without knowing which one it holds. The class
// stores nothing itself: the shared fields live in each concrete kind, and reading them through
// this base is a virtual call.
class VelkorRelDmlCommandNode : public VelkorRelNode {
 public:
  VELKOR_REL_DML_FIELDS(VELKOR_DETAIL_REL_ABSTRACT_ACCESSOR, VelkorRelDmlCommandNode)
  // A copy of the same kind with the returning shape attached.
  virtual VelkorRelDmlCommandNodePtr WithReturning(OptionalReturningShape shape, OptionalInt32 requiredMajor,
                                                   bool isVersionSupported) const = 0;

 protected:
  using VelkorRelNode::VelkorRelNode;
  // Stays protected, but must be reachable from the concrete kinds, whose defaulted copy
  // constructors call it.
  VelkorRelDmlCommandNode(const VelkorRelDmlCommandNode&) = default;
};
#undef VELKOR_DETAIL_REL_ABSTRACT_ACCESSOR

// The comma leads, so the fields can be appended straight after scopeId. For VelkorRelFilterNode
// this adds ", VelkorRelNodePtr Input" and ", VelkorRelScalarList Predicates". Reordering a field
// list therefore reorders the constructor arguments.
#define VELKOR_DETAIL_REL_PARAM(K, type, name) , type name
// Members are declared in list order, which is also the order in which C++ initializes them.
#define VELKOR_DETAIL_REL_MEMBER(K, type, name) type name##_;
// The field Count of VelkorRelLimitNode becomes Count() and WithCount(value). The accessor returns
// a reference into the node, so it must not outlive the node, while the With method returns a
// separately owned node of the same concrete kind.
#define VELKOR_DETAIL_REL_ACCESSORS(K, type, name)       \
  const type& name() const noexcept { return name##_; } \
  std::shared_ptr<const K> With##name(type value) const;

// Shapes one concrete class. StaticKind is what Is looks for, and the base name pasted into the
// EXTRA macro decides whether WithReturning is declared. The destructor is only declared, because
// its body comes from the release machinery in the .cpp. Accessors are public and the stored
// fields private.
#define VELKOR_DETAIL_REL_DECLARE(Kind, Base)                                                              \
  class Kind final : public Base {                                                                         \
   public:                                                                                                 \
    static constexpr VelkorRelKind StaticKind = VelkorRelKind::Kind;                                       \
    static constexpr std::string_view StaticTypeName = #Kind;                                              \
                                                                                                           \
    Kind(VelkorRelId id, SourceSpan span, VelkorRelRowType rowType,                                        \
         VelkorRelScopeId scopeId VELKOR_REL_FIELDS_##Kind(VELKOR_DETAIL_REL_PARAM, Kind));                \
    Kind(const Kind&) = default;                                                                           \
    Kind& operator=(const Kind&) = delete;                                                                 \
    ~Kind() override;                                                                                      \
                                                                                                           \
    VELKOR_REL_FIELDS_##Kind(VELKOR_DETAIL_REL_ACCESSORS, Kind)                                            \
    VELKOR_RECORD_FOR_EACH_FIELD(Kind, VELKOR_REL_FIELDS_##Kind)                                           \
    VELKOR_DETAIL_REL_EXTRA_##Base                                                                         \
                                                                                                           \
   private:                                                                                                \
    VELKOR_REL_FIELDS_##Kind(VELKOR_DETAIL_REL_MEMBER, Kind)                                               \
  };

#define VELKOR_DETAIL_REL_EXTRA_VelkorRelNode
// Must keep the same signature as the body macro in the .cpp and the pure virtual method in
// VelkorRelDmlCommandNode.
#define VELKOR_DETAIL_REL_EXTRA_VelkorRelDmlCommandNode                                                   \
  VelkorRelDmlCommandNodePtr WithReturning(OptionalReturningShape shape, OptionalInt32 requiredMajor,      \
                                           bool isVersionSupported) const override;

// --- Leaves ----------------------------------------------------------------

#define VELKOR_REL_FIELDS_VelkorRelTableScanNode(F, K) \
  F(K, TableSourcePtr, Source)                         \
  F(K, ClickHouseTablePtr, Table)                      \
  F(K, OptionalString, SchemaName)                     \
  F(K, std::string, RelationName)                      \
  F(K, std::string, Alias)                             \
  F(K, bool, IsCte)

// Like the other leaves it has no Input field, and that absence is what makes InputNode() return
// null.
#define VELKOR_REL_FIELDS_VelkorRelTableFunctionScanNode(F, K) \
  F(K, TableFunctionSourcePtr, Source)                         \
  F(K, std::string, Name)                                      \
  F(K, VelkorRelScalarList, Arguments)                         \
  F(K, ClickHouseCallableSignaturePtr, Signature)              \
  F(K, std::string, Alias)                                     \
  F(K, ClickHouseColumnList, OutputColumns)

// InnerPlan is a complete plan held by value. InputNode() does not lead into it, so a walk over
// all nodes must visit InnerPlan.Root separately.
#define VELKOR_REL_FIELDS_VelkorRelSubqueryNode(F, K) \
  F(K, SubquerySourcePtr, Source)                     \
  F(K, VelkorRelationPlan, InnerPlan)                 \
  F(K, std::string, Alias)                            \
  F(K, ClickHouseColumnList, OutputColumns)

#define VELKOR_REL_FIELDS_VelkorRelRowsFromWithOrdinalityNode(F, K) \
  F(K, RowsFromWithOrdinalitySourcePtr, Source)                     \
  F(K, VelkorRelScalar, FunctionCall)                               \
  F(K, std::string, Alias)                                          \
  F(K, ClickHouseColumnList, OutputColumns)

// The required version is a plain integer here and cannot be absent, while the data-changing nodes
// use an optional one.
#define VELKOR_REL_FIELDS_VelkorRelJsonTableNode(F, K) \
  F(K, JsonTableSourcePtr, Source)                     \
  F(K, VelkorRelScalar, Json)                          \
  F(K, VelkorRelScalar, Path)                          \
  F(K, VelkorRelScalar, ColumnPath)                    \
  F(K, ClickHouseColumnList, OutputColumns)            \
  F(K, std::int32_t, RequiredClickHouseMajor)          \
  F(K, bool, IsVersionSupported)

#define VELKOR_REL_FIELDS_VelkorRelValuesNode(F, K) \
  F(K, QuerySourcePtr, Source)                      \
  F(K, VelkorRelValueRowList, Rows)                 \
  F(K, std::string, Alias)

#define VELKOR_REL_FIELDS_VelkorRelSourceNode(F, K) F(K, QuerySourcePtr, Source)

// --- Steps -----------------------------------------------------------------

#define VELKOR_REL_FIELDS_VelkorRelAliasNode(F, K) \
  F(K, VelkorRelNodePtr, Input)                    \
  F(K, std::string, Alias)

// Lists compare by identity, so two filters whose predicate lists were built separately are
// unequal even when the predicates match.
#define VELKOR_REL_FIELDS_VelkorRelFilterNode(F, K) \
  F(K, VelkorRelNodePtr, Input)                     \
  F(K, VelkorRelScalarList, Predicates)

// TypeText may be absent, and an absent text prints the same as an empty one.
#define VELKOR_REL_FIELDS_VelkorRelProjectNode(F, K) \
  F(K, VelkorRelNodePtr, Input)                      \
  F(K, VelkorRelScalarList, Expressions)             \
  F(K, VelkorRelProjectKind, ProjectKind)            \
  F(K, VelkorRelProjectionList, Projections)         \
  F(K, ClickHouseColumnList, TypeColumns)            \
  F(K, OptionalString, TypeText)

#define VELKOR_REL_FIELDS_VelkorRelRowShapeNode(F, K) \
  F(K, VelkorRelNodePtr, Input)                       \
  F(K, ClickHouseColumnList, ExpectedColumns)

// Having is optional, in contrast to the Predicate of VelkorRelQualifyNode, which has to be
// supplied.
#define VELKOR_REL_FIELDS_VelkorRelAggregateNode(F, K) \
  F(K, VelkorRelNodePtr, Input)                        \
  F(K, VelkorRelScalarList, GroupKeys)                 \
  F(K, VelkorRelScalarList, Aggregates)                \
  F(K, OptionalRelScalar, Having)                      \
  F(K, VelkorRelAggregateKind, AggregateKind)          \
  F(K, ClickHouseColumnList, TypedGroupColumns)        \
  F(K, NodeList<Projection>, GroupKeyProjections)      \
  F(K, OptionalString, TypedGroupTypeText)             \
  F(K, NodeList<Projection>, AggregateProjections)

// The string field Kind gives this class an accessor that hides the base Kind(): on a
// VelkorRelJoinNode it returns this string, and the plan kind has to be read through a
// VelkorRelNode reference. Is and As read the tag directly and are unaffected. InputNode() follows
// Input only, so Right needs a visit of its own.
#define VELKOR_REL_FIELDS_VelkorRelJoinNode(F, K) \
  F(K, VelkorRelNodePtr, Input)                   \
  F(K, VelkorRelTableScanNodePtr, Right)          \
  F(K, std::string, Kind)                         \
  F(K, std::string, SourceName)                   \
  F(K, std::string, Alias)                        \
  F(K, VelkorRelScalar, On)                       \
  F(K, ClickHouseTablePtr, Table)                 \
  F(K, bool, IsCte)                               \
  F(K, ClickHouseColumnList, OutputColumns)       \
  F(K, QueryExpressionPtr, Query)

// Unlike the leaf VelkorRelJsonTableNode, this kind has a preceding step and an Alias field of its
// own.
#define VELKOR_REL_FIELDS_VelkorRelLateralJsonTableNode(F, K) \
  F(K, VelkorRelNodePtr, Input)                               \
  F(K, JsonTableSourcePtr, Source)                            \
  F(K, std::string, Alias)                                    \
  F(K, VelkorRelScalar, Json)                                 \
  F(K, VelkorRelScalar, Path)                                 \
  F(K, VelkorRelScalar, ColumnPath)                           \
  F(K, ClickHouseColumnList, OutputColumns)                   \
  F(K, std::int32_t, RequiredClickHouseMajor)                 \
  F(K, bool, IsVersionSupported)

// Alias comes before FunctionCall here but after it in the leaf kind, so the constructor arguments
// of the two are not in the same order.
#define VELKOR_REL_FIELDS_VelkorRelLateralRowsFromWithOrdinalityNode(F, K) \
  F(K, VelkorRelNodePtr, Input)                                            \
  F(K, RowsFromWithOrdinalitySourcePtr, Source)                            \
  F(K, std::string, Alias)                                                 \
  F(K, VelkorRelScalar, FunctionCall)                                      \
  F(K, ClickHouseColumnList, OutputColumns)

// Has two ways down: Input leads to the preceding step and InnerPlan to the nested plan.
#define VELKOR_REL_FIELDS_VelkorRelLateralSubqueryNode(F, K) \
  F(K, VelkorRelNodePtr, Input)                              \
  F(K, QueryExpressionPtr, Query)                            \
  F(K, VelkorRelationPlan, InnerPlan)                        \
  F(K, std::string, Alias)                                   \
  F(K, ClickHouseColumnList, OutputColumns)

#define VELKOR_REL_FIELDS_VelkorRelSortNode(F, K) \
  F(K, VelkorRelNodePtr, Input)                   \
  F(K, VelkorRelOrderingList, Orderings)

// Carries nothing beyond its input, so two such nodes are equal when their base members and inputs
// are.
#define VELKOR_REL_FIELDS_VelkorRelDistinctNode(F, K) F(K, VelkorRelNodePtr, Input)

#define VELKOR_REL_FIELDS_VelkorRelDistinctOnNode(F, K) \
  F(K, VelkorRelNodePtr, Input)                         \
  F(K, VelkorRelScalarList, Expressions)

#define VELKOR_REL_FIELDS_VelkorRelLimitNode(F, K) \
  F(K, VelkorRelNodePtr, Input)                    \
  F(K, VelkorRelScalar, Count)

// Takes the same constructor arguments as VelkorRelLimitNode, so the compiler will not notice if
// one class is used in place of the other.
#define VELKOR_REL_FIELDS_VelkorRelOffsetNode(F, K) \
  F(K, VelkorRelNodePtr, Input)                     \
  F(K, VelkorRelScalar, Count)

#define VELKOR_REL_FIELDS_VelkorRelQualifyNode(F, K) \
  F(K, VelkorRelNodePtr, Input)                      \
  F(K, VelkorRelScalar, Predicate)

// The two sides are stored differently: the left is the Input chain, the right a complete plan
// with filters and bindings of its own. InputNode() follows the left side only.
#define VELKOR_REL_FIELDS_VelkorRelSetOpNode(F, K) \
  F(K, VelkorRelNodePtr, Input)                    \
  F(K, std::string, Operator)                      \
  F(K, QueryExpressionPtr, Query)                  \
  F(K, VelkorRelationPlan, RightPlan)

#define VELKOR_REL_FIELDS_VelkorRelReturningNode(F, K) \
  F(K, VelkorRelNodePtr, Input)                        \
  F(K, VelkorRelProjectionList, Projections)

// The two aliases are neighbouring strings in the constructor, so swapping them compiles without
// complaint.
#define VELKOR_REL_FIELDS_VelkorRelReturningWithNode(F, K) \
  F(K, VelkorRelNodePtr, Input)                            \
  F(K, std::string, OldAlias)                              \
  F(K, std::string, NewAlias)                              \
  F(K, VelkorRelProjectionList, Projections)

// --- Data-changing steps -----------------------------------------------------

#define VELKOR_REL_FIELDS_VelkorRelInsertNode(F, K) VELKOR_REL_DML_FIELDS(F, K) F(K, InsertOperationPtr, Insert)
// The nine shared fields come first, so the constructor takes them before the typed operation.
// Operation and Update are separate fields, and nothing in the class checks that they refer to the
// same statement.
#define VELKOR_REL_FIELDS_VelkorRelUpdateNode(F, K) VELKOR_REL_DML_FIELDS(F, K) F(K, UpdateOperationPtr, Update)
#define VELKOR_REL_FIELDS_VelkorRelDeleteNode(F, K) VELKOR_REL_DML_FIELDS(F, K) F(K, DeleteOperationPtr, Delete)
#define VELKOR_REL_FIELDS_VelkorRelMergeNode(F, K) VELKOR_REL_DML_FIELDS(F, K) F(K, MergeIntoOperationPtr, Merge)

// Comes last because each class needs its field macro defined by now; a kind listed without one
// fails to compile here.
VELKOR_REL_NODE_KINDS(VELKOR_DETAIL_REL_DECLARE)

}  // namespace velkor
