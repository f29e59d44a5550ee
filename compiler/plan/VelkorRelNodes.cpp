// The plan node kinds: kind names, the generated bodies of every kind and the
// input link, with equality, the text form and the iterative destruction
// from the shared record machinery.
#include "compiler/plan/VelkorRelNodes.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "clickhouse/schema/ClickHouseCallableSignature.h"
#include "clickhouse/schema/ClickHouseTable.h"
#include "syntax/RecordMachinery.h"
#include "syntax/SyntaxNodes.h"

namespace velkor {

namespace {

// Catalog objects compare by value; absent equals only absent.
template <class T>
bool SameValue(const std::shared_ptr<const T>& a, const std::shared_ptr<const T>& b) {
  // When either pointer is null the answer is settled here, so the dereferences on the next line
  // are reached only with two objects.
  if (!a || !b) return !a && !b;
  // The address test comes first, so two references to one shared catalog object match without
  // running its value comparison.
  return a == b || *a == *b;
}

// The text of a nested node.

std::string NodeLabel(const VelkorRelNode* node) {
  // A null node gives an empty label, so an absent node adds no text of its own.
  if (!node) return {};
  return std::string(node->KindName()) + "#" + std::to_string(node->Id().Value);
}

// A plan hands its root and bindings to the deferred queue; the root's
// chain is then released step by step.
void ReleasePlan(VelkorRelationPlan& plan) {
  // The null test skips a plan built without a root, as well as one whose root was already moved
  // out.
  if (plan.Root) release::Defer(std::move(plan.Root));
  // A moved-from list has no storage at all.
  if (plan.Bindings.Identity() && !plan.Bindings.empty()) release::Defer(plan.Bindings.ReleaseStorage());
}

// Each expansion ends in a comma, so the list below needs a closing element, EndOfKinds, to be a
// valid template argument list.
#define VELKOR_DETAIL_REL_KIND_TYPE(kind, base) kind,

// Nested nodes print as "Kind#id" instead of in place, and syntax records
// and catalog objects compare by value.
struct VelkorRelRecordFamily : records::FamilyDefaults {
  using Node = VelkorRelNode;
  using Kinds = records::KindList<VELKOR_REL_NODE_KINDS(VELKOR_DETAIL_REL_KIND_TYPE) records::EndOfKinds>;
  static constexpr bool kTextNestsRecords = false;

  // The enum and the Kinds list are expanded from the same macro, so the enum value is also the
  // position in Kinds: VelkorRelTableScanNode is 0 and VelkorRelSubqueryNode is 2. Building either
  // of them from another list would send dispatch to the wrong class.
  static std::size_t KindIndex(const VelkorRelNode& node) { return static_cast<std::size_t>(node.Kind()); }

  // Id and span take part, so two nodes with the same content but different ids are not equal.
  static bool BaseEquals(const VelkorRelNode& a, const VelkorRelNode& b) {
    return a.Kind() == b.Kind() && a.Id() == b.Id() && a.Span() == b.Span() && a.RowType() == b.RowType() &&
           a.ScopeId() == b.ScopeId();
  }
  // The branch is picked by field type at compile time. A type without a branch of its own lands
  // in the last one and therefore needs an operator==.
  template <class T>
  static bool FieldEquals(records::EqualityWalk<VelkorRelRecordFamily>& walk, const T& a, const T& b) {
    if constexpr (std::is_same_v<T, VelkorRelationPlan>) {
      // The roots join the work list instead of recursing through operator==.
      if (!(a.Filters == b.Filters && a.Bindings == b.Bindings)) return false;
      // This only hands the pair to the walk, so the true returned below means "no difference so
      // far"; the roots are judged when the walk reaches them.
      walk.Nodes(a.Root.get(), b.Root.get());
      return true;
    } else if constexpr (IsSyntaxNodePtr<T>::value) {
      return NodeEquals(a.get(), b.get());
    } else if constexpr (std::is_same_v<T, ClickHouseTablePtr> || std::is_same_v<T, ClickHouseCallableSignaturePtr>) {
      return SameValue(a, b);
    } else {
      return a == b;  // lists by identity, everything else by value
    }
  }

  // The brace opened here is left open, because the fields of the concrete kind follow the base
  // members.
  static void TextHead(records::TextWriter<VelkorRelRecordFamily>& out, const VelkorRelNode& node) {
    out.Text(node.KindName());
    out.Text(" { Id = " + std::to_string(node.Id().Value) + ", Span = " + node.Span().ToString() +
             ", RowType = " + Text(node.RowType()) + ", ScopeId = " + std::to_string(node.ScopeId().Value));
  }
  template <class T>
  static void FieldText(records::TextWriter<VelkorRelRecordFamily>& out, const T& value) {
    out.Text(Text(value));
  }

  // Turns one field into flat text. Absent values become empty text and a list of three elements
  // becomes "List[3]". A field type that matches no branch must have a ToString overload, or the
  // last branch does not compile.
  template <class T>
  static std::string Text(const T& value) {
    if constexpr (records::IsRecordPtr<VelkorRelNode, T>::value) {
      return NodeLabel(value.get());
    } else if constexpr (std::is_same_v<T, VelkorRelationPlan>) {
      // Filters and bindings are left out, so two plans that compare unequal can still print the
      // same.
      return "VelkorRelationPlan { Root = " + NodeLabel(value.Root.get()) + " }";
    } else if constexpr (IsSyntaxNodePtr<T>::value) {
      return value ? std::string(value->KindName()) + " " + value->Span().ToString() : std::string();
    } else if constexpr (std::is_same_v<T, ClickHouseTablePtr>) {
      return value ? value->SchemaName() + "." + value->Name() : std::string();
    } else if constexpr (std::is_same_v<T, ClickHouseCallableSignaturePtr>) {
      return value ? value->Name() : std::string();
    } else if constexpr (records::IsList<T>::value) {
      return "List[" + std::to_string(value.size()) + "]";
    } else if constexpr (std::is_same_v<T, std::string>) {
      return value;
    } else if constexpr (std::is_same_v<T, OptionalString>) {
      return value ? *value : std::string();
    } else if constexpr (std::is_same_v<T, bool>) {
      return value ? "True" : "False";
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
      return std::to_string(value);
    } else if constexpr (std::is_same_v<T, OptionalInt32>) {
      return value ? std::to_string(*value) : std::string();
    } else if constexpr (std::is_same_v<T, VelkorRelScalar>) {
      return value.ToString();
    } else if constexpr (std::is_same_v<T, OptionalRelScalar>) {
      return value ? value->ToString() : std::string();
    } else if constexpr (std::is_same_v<T, VelkorRelRowType>) {
      // A row type prints in the same form as a list, with its column count as the length.
      return "List[" + std::to_string(value.Columns.size()) + "]";
    } else if constexpr (std::is_same_v<T, OptionalReturningShape>) {
      return value ? "VelkorRelDmlReturningShape" : "";
    } else {
      return std::string(ToString(value));  // enumerations by member name
    }
  }

  // A plan stored as a field owns nodes too, so its root and bindings are deferred like direct
  // node links. Other field types reaching this hook are left to their own destructors.
  template <class T>
  static void ReleaseOther(T& value) {
    if constexpr (std::is_same_v<T, VelkorRelationPlan>) ReleasePlan(value);
  }
};

#undef VELKOR_DETAIL_REL_KIND_TYPE

}  // namespace

VelkorRelationPlan::VelkorRelationPlan(VelkorRelNodePtr root, ImmutableList<VelkorRelScalar> filters,
                                       ImmutableList<VelkorRelBindingPlan> bindings)
    : Root(std::move(root)), Filters(std::move(filters)), Bindings(std::move(bindings)) {}

VelkorRelationPlan::~VelkorRelationPlan() {
  ReleasePlan(*this);
  // Draining has to follow the hand-over above; in the opposite order this plan's nodes would stay
  // queued until some later drain.
  release::DrainDeferred();
}

// --- Per-kind definitions -------------------------------------------------

#define VELKOR_DETAIL_REL_DEFINE_EXTRA_VelkorRelNode(Kind)
// The copy is made as a non-const Kind so that its private fields can be set before it is returned
// as a pointer to const. All three returning values are replaced together, and the copy keeps the
// id, span and other fields of the original, which stays unchanged.
#define VELKOR_DETAIL_REL_DEFINE_EXTRA_VelkorRelDmlCommandNode(Kind)                                          \
  VelkorRelDmlCommandNodePtr Kind::WithReturning(OptionalReturningShape shape, OptionalInt32 requiredMajor,    \
                                                 bool isVersionSupported) const {                              \
    auto copy = std::make_shared<Kind>(*this);                                                                \
    copy->ReturningShape_ = std::move(shape);                                                                 \
    copy->RequiredClickHouseMajor_ = requiredMajor;                                                           \
    copy->IsVersionSupported_ = isVersionSupported;                                                           \
    return copy;                                                                                              \
  }
// The base name is pasted into the last macro name, so a data-changing kind gets a WithReturning
// body and a plain kind gets nothing. The kind tag passed to the base is the class's own name,
// which keeps tag and type in agreement.
#define VELKOR_DETAIL_REL_DEFINE_KIND(Kind, Base)                                                    \
  Kind::Kind(VelkorRelId id, SourceSpan span, VelkorRelRowType rowType,                              \
             VelkorRelScopeId scopeId VELKOR_REL_FIELDS_##Kind(VELKOR_DETAIL_REL_PARAM, Kind))       \
      : Base(VelkorRelKind::Kind, id, span, std::move(rowType), scopeId)                             \
            VELKOR_REL_FIELDS_##Kind(VELKOR_RECORD_INIT, Kind) {}                                    \
  VELKOR_RECORD_DEFINE_RELEASE_AND_WITH(Kind, VelkorRelRecordFamily, VELKOR_REL_FIELDS_##Kind)       \
  VELKOR_DETAIL_REL_DEFINE_EXTRA_##Base(Kind)
VELKOR_REL_NODE_KINDS(VELKOR_DETAIL_REL_DEFINE_KIND)
#undef VELKOR_DETAIL_REL_DEFINE_KIND

bool RelNodeEquals(const VelkorRelNode* a, const VelkorRelNode* b) {
  return records::RecordEquals<VelkorRelRecordFamily>(a, b);
}

bool VelkorRelNode::Equals(const VelkorRelNode& other) const { return RelNodeEquals(this, &other); }

std::string VelkorRelNode::ToString() const { return records::RecordText<VelkorRelRecordFamily>(this); }

const VelkorRelNodePtr& VelkorRelNode::InputNode() const {
  // The method returns a reference, so the null result needs static storage; a local would dangle.
  static const VelkorRelNodePtr none;
  // The explicit return type matters: without it the lambda would return a copy, and the method
  // would hand out a reference to a temporary.
  return records::Dispatch<VelkorRelRecordFamily>(*this, [&](const auto& record) -> const VelkorRelNodePtr& {
    // The choice rests on whether the kind has an Input accessor. VelkorRelFilterNode yields its
    // input and VelkorRelValuesNode yields null, and a new kind is covered without a change here.
    if constexpr (requires { record.Input(); })
      return record.Input();
    else
      return none;
  });
}

// The lists are compared before the roots, so a difference there avoids walking the node chains.
bool operator==(const VelkorRelationPlan& a, const VelkorRelationPlan& b) {
  return a.Filters == b.Filters && a.Bindings == b.Bindings && RelNodeEquals(a.Root, b.Root);
}

std::string_view ToString(VelkorRelKind kind) {
  return records::KindName<VelkorRelRecordFamily>(static_cast<std::size_t>(kind), "VelkorRelNode");
}

}  // namespace velkor
