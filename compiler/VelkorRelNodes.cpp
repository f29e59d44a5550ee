// The shared machinery of every plan node kind: kind names, iterative
// destruction, equality, the text form and the input link, all generated
// from the field lists of VelkorRelNodes.h.
#include "compiler/VelkorRelNodes.h"

#include <cstdlib>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "clickhouse/schema/ClickHouseCallableSignature.h"
#include "clickhouse/schema/ClickHouseTable.h"
#include "syntax/DeferredRelease.h"
#include "syntax/SyntaxNodes.h"

namespace velkor {

// Each case is generated from the kind list and returns the enumerator's own spelling, so a kind
// added to the list is named without an edit here. The last return is left for values outside the
// list.
std::string_view ToString(VelkorRelKind kind) {
  switch (kind) {
#define VELKOR_DETAIL_REL_KIND_NAME(kind, base) \
  case VelkorRelKind::kind:                     \
    return #kind;
    VELKOR_REL_NODE_KINDS(VELKOR_DETAIL_REL_KIND_NAME)
#undef VELKOR_DETAIL_REL_KIND_NAME
  }
  return "VelkorRelNode";
}

// --- Iterative destruction ------------------------------------------------
//
// A plan is a chain of nodes, each owning the one before it, plus nested
// plans. Freeing the root through plain shared_ptr destructors would recurse
// once per step; instead each node hands its child nodes and plans to a
// per-thread queue that the outermost destructor drains in a loop.

namespace {

using release::Defer;
using release::DrainDeferred;

// Matches only shared pointers to const nodes, the form in which plan nodes are held. The
// pointed-to class must be complete for the base test, so its header has to be included above.
template <class T>
struct IsRelNodePtr : std::false_type {};
template <class T>
struct IsRelNodePtr<std::shared_ptr<const T>> : std::is_base_of<VelkorRelNode, T> {};

// Moves whatever could start a recursive release out of the field and leaves it empty. For other
// field types both branches drop out at compile time, and the field is freed by its ordinary
// destructor.
template <class T>
void DeferRelease(T& value) {
  if constexpr (IsRelNodePtr<T>::value) {
    if (value) Defer(std::move(value));
  } else if constexpr (std::is_same_v<T, VelkorRelationPlan>) {
    // After the move the plan's own pointer is null, so the member destructor that runs later has
    // nothing left to free.
    if (value.Root) Defer(std::move(value.Root));
    // A moved-from list has no storage at all.
    if (value.Bindings.Identity() && !value.Bindings.empty()) Defer(value.Bindings.ReleaseStorage());
  }
}


}  // namespace

// A shared_ptr to const void still remembers the deleter of the original object, so one queue can
// hold items of different types.
void detail::DeferRelRelease(std::shared_ptr<const void> item) { Defer(std::move(item)); }
void detail::DrainRelReleases() { DrainDeferred(); }

VelkorRelationPlan::VelkorRelationPlan(VelkorRelNodePtr root, ImmutableList<VelkorRelScalar> filters,
                                       ImmutableList<VelkorRelBindingPlan> bindings)
    : Root(std::move(root)), Filters(std::move(filters)), Bindings(std::move(bindings)) {}

// Members are destroyed after this body, so root and bindings must be handed over here, before the
// drain. Left in place, they would be freed by nested destructor calls, one level per step of the
// chain.
VelkorRelationPlan::~VelkorRelationPlan() {
  DeferRelease(*this);
  DrainDeferred();
}

// --- Per-kind definitions -------------------------------------------------

#define VELKOR_DETAIL_REL_INIT(K, type, name) , name##_(std::move(name))
// Applied to each field of a kind; does nothing for fields that hold neither a node nor a plan.
#define VELKOR_DETAIL_REL_DEFER(K, type, name) DeferRelease(name##_);
// Passes the field's name and that same field of every record given: one record when printing, two
// when comparing.
#define VELKOR_DETAIL_REL_VISIT(K, type, name) visitor(#name, records.name##_...);
// Plans are immutable, so a change yields a copy with one field replaced. The copy keeps the id,
// span, row type and scope, and shares its child nodes with the original instead of cloning them.
#define VELKOR_DETAIL_REL_WITH(K, type, name)                \
  std::shared_ptr<const K> K::With##name(type value) const { \
    auto copy = std::make_shared<K>(*this);                  \
    copy->name##_ = std::move(value);                        \
    return copy;                                             \
  }
// The kind definition below pastes its base's name onto this prefix to pick the extra members. A
// plain base adds none, but each base used in the kind list needs a macro of this form.
#define VELKOR_DETAIL_REL_DEFINE_EXTRA_VelkorRelNode(Kind)
// Sets the returning shape and its two version fields in a single copy, so no node exists with
// only some of them updated.
#define VELKOR_DETAIL_REL_DEFINE_EXTRA_VelkorRelDmlCommandNode(Kind)                                          \
  VelkorRelDmlCommandNodePtr Kind::WithReturning(OptionalReturningShape shape, OptionalInt32 requiredMajor,    \
                                                 bool isVersionSupported) const {                              \
    auto copy = std::make_shared<Kind>(*this);                                                                \
    copy->ReturningShape_ = std::move(shape);                                                                 \
    copy->RequiredClickHouseMajor_ = requiredMajor;                                                           \
    copy->IsVersionSupported_ = isVersionSupported;                                                           \
    return copy;                                                                                              \
  }
// Defines one kind from its field list: constructor, destructor, a With method per field, and
// ForEachField. The destructor first queues every child and only then drains. ForEachField is a
// template whose body exists only in this file, so visitors over fields must be used here. The
// void casts keep a kind without fields free of unused-parameter warnings.
#define VELKOR_DETAIL_REL_DEFINE_KIND(Kind, Base)                                                          \
  Kind::Kind(VelkorRelId id, SourceSpan span, VelkorRelRowType rowType,                                    \
             VelkorRelScopeId scopeId VELKOR_REL_FIELDS_##Kind(VELKOR_DETAIL_REL_PARAM, Kind))             \
      : Base(VelkorRelKind::Kind, id, span, std::move(rowType), scopeId)                                   \
            VELKOR_REL_FIELDS_##Kind(VELKOR_DETAIL_REL_INIT, Kind) {}                                       \
  Kind::~Kind() {                                                                                          \
    VELKOR_REL_FIELDS_##Kind(VELKOR_DETAIL_REL_DEFER, Kind) DrainDeferred();                               \
  }                                                                                                        \
  VELKOR_REL_FIELDS_##Kind(VELKOR_DETAIL_REL_WITH, Kind) template <class Visitor, class... Records>        \
  void Kind::ForEachField(Visitor& visitor, const Records&... records) {                                   \
    VELKOR_REL_FIELDS_##Kind(VELKOR_DETAIL_REL_VISIT, Kind)(void) visitor;                                 \
    ((void)records, ...);                                                                                  \
  }                                                                                                        \
  VELKOR_DETAIL_REL_DEFINE_EXTRA_##Base(Kind)
VELKOR_REL_NODE_KINDS(VELKOR_DETAIL_REL_DEFINE_KIND)
#undef VELKOR_DETAIL_REL_DEFINE_KIND
#undef VELKOR_DETAIL_REL_WITH
#undef VELKOR_DETAIL_REL_VISIT
#undef VELKOR_DETAIL_REL_DEFER
#undef VELKOR_DETAIL_REL_INIT

namespace {

// Turns the run-time kind into a call with the concrete node type. The cast holds because each
// constructor passes its own enumerator to the base. The callable must return the same type for
// every kind, and decltype(auto) lets a returned reference stay a reference.
template <class Fn>
decltype(auto) DispatchRelKind(const VelkorRelNode& node, Fn&& fn) {
  switch (node.Kind()) {
#define VELKOR_DETAIL_REL_DISPATCH(kind, base) \
  case VelkorRelKind::kind:                    \
    return fn(static_cast<const kind&>(node));
    VELKOR_REL_NODE_KINDS(VELKOR_DETAIL_REL_DISPATCH)
#undef VELKOR_DETAIL_REL_DISPATCH
  }
  std::abort();  // every enumerator is handled above
}

// The same test as for plan nodes, applied to syntax nodes, which have their own equality and text
// form.
template <class T>
struct IsSyntaxPtr : std::false_type {};
template <class T>
struct IsSyntaxPtr<std::shared_ptr<const T>> : std::is_base_of<VelkorNode, T> {};

template <class T>
struct IsList : std::false_type {};
template <class E>
struct IsList<ImmutableList<E>> : std::true_type {};

// Catalog objects compare by value; absent equals only absent.
template <class T>
bool SameValue(const std::shared_ptr<const T>& a, const std::shared_ptr<const T>& b) {
  // If either is absent, they are equal only when both are. The next line tries the pointers
  // first, so a shared object is not compared field by field.
  if (!a || !b) return !a && !b;
  return a == b || *a == *b;
}

// --- Equality ---------------------------------------------------------------

using RelNodePairs = std::vector<std::pair<const VelkorRelNode*, const VelkorRelNode*>>;

// Compares the fields of one pair of nodes. Child nodes are not entered but added to the caller's
// work list, so a true result means only that this pair matches so far.
struct RelEqualityVisitor {
  RelNodePairs& pending;
  bool equal = true;

  void Nodes(const VelkorRelNode* a, const VelkorRelNode* b) {
    // A pair with a null is decided on the spot, because the loop that takes pairs off the list
    // dereferences both without a check.
    if (!a || !b) {
      equal = !a && !b;
    } else if (a != b) {
      // Only distinct nodes are queued; a subtree shared by both plans costs nothing.
      pending.emplace_back(a, b);
    }
  }

  template <class T>
  void operator()(const char*, const T& a, const T& b) {
    // Once a field differs, the remaining ones are skipped, which also keeps a later match from
    // setting the flag back to true.
    if (!equal) return;
    if constexpr (IsRelNodePtr<T>::value) {
      Nodes(a.get(), b.get());
    } else if constexpr (std::is_same_v<T, VelkorRelationPlan>) {
      // The roots join the work list instead of recursing through operator==.
      equal = a.Filters == b.Filters && a.Bindings == b.Bindings;
      // The roots are queued only when the filters and bindings already match.
      if (equal) Nodes(a.Root.get(), b.Root.get());
    } else if constexpr (IsSyntaxPtr<T>::value) {
      equal = NodeEquals(a.get(), b.get());
    } else if constexpr (std::is_same_v<T, ClickHouseTablePtr> || std::is_same_v<T, ClickHouseCallableSignaturePtr>) {
      equal = SameValue(a, b);
    } else {
      equal = a == b;  // lists by identity, everything else by value
    }
  }
};

// --- Text form ----------------------------------------------------------------

std::string NodeLabel(const VelkorRelNode* node) {
  if (!node) return {};
  return std::string(node->KindName()) + "#" + std::to_string(node->Id().Value);
}

// Prints a single level: a child node appears as its kind and id, such as Kind#7, and a list as
// its length, so the text of a long chain stays short and needs no recursion.
struct RelPrintVisitor {
  std::string& out;

  template <class T>
  static std::string Text(const T& value) {
    if constexpr (IsRelNodePtr<T>::value) {
      return NodeLabel(value.get());
    } else if constexpr (std::is_same_v<T, VelkorRelationPlan>) {
      return "VelkorRelationPlan { Root = " + NodeLabel(value.Root.get()) + " }";
    } else if constexpr (IsSyntaxPtr<T>::value) {
      return value ? std::string(value->KindName()) + " " + value->Span().ToString() : std::string();
    } else if constexpr (std::is_same_v<T, ClickHouseTablePtr>) {
      return value ? value->SchemaName() + "." + value->Name() : std::string();
    } else if constexpr (std::is_same_v<T, ClickHouseCallableSignaturePtr>) {
      return value ? value->Name() : std::string();
    } else if constexpr (IsList<T>::value) {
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
      return "List[" + std::to_string(value.Columns.size()) + "]";
    } else if constexpr (std::is_same_v<T, OptionalReturningShape>) {
      return value ? "VelkorRelDmlReturningShape" : "";
    } else {
      // A new field type needs either a branch above or a ToString overload, otherwise this line
      // does not compile.
      return std::string(ToString(value));  // enumerations by member name
    }
  }

  template <class T>
  void operator()(const char* name, const T& value) {
    // The comma can always lead, since the caller has already written the id, span, row type and
    // scope.
    out += ", ";
    out += name;
    out += " = ";
    out += Text(value);
  }
};

}  // namespace

// Walks both plans in step with a work list. Ids, spans and scopes count too, so two plans of the
// same shape built with different ids are not equal.
bool RelNodeEquals(const VelkorRelNode* a, const VelkorRelNode* b) {
  if (!a || !b) return !a && !b;
  RelNodePairs pending{{a, b}};
  while (!pending.empty()) {
    // Taken by value on purpose: pop_back destroys the element, and references into it would
    // dangle.
    auto [x, y] = pending.back();
    pending.pop_back();
    if (x == y) continue;
    // The kind comparison also protects the cast of y below, which assumes that y has the same
    // concrete type as x.
    if (x->Kind() != y->Kind() || !(x->Id() == y->Id()) || !(x->Span() == y->Span()) ||
        !(x->RowType() == y->RowType()) || !(x->ScopeId() == y->ScopeId()))
      return false;
    RelEqualityVisitor visitor{pending};
    DispatchRelKind(*x, [&](const auto& left) {
      using K = std::decay_t<decltype(left)>;
      K::ForEachField(visitor, left, static_cast<const K&>(*y));
    });
    if (!visitor.equal) return false;
  }
  return true;
}

bool VelkorRelNode::Equals(const VelkorRelNode& other) const { return RelNodeEquals(this, &other); }

// Gives text such as Kind { Id = 3, Span = ..., RowType = List[2], ScopeId = 1, ... }, with the
// kind's own fields after the four common ones.
std::string VelkorRelNode::ToString() const {
  std::string out(KindName());
  out += " { Id = " + std::to_string(id_.Value) + ", Span = " + span_.ToString() +
         ", RowType = " + RelPrintVisitor::Text(rowType_) + ", ScopeId = " + std::to_string(scopeId_.Value);
  RelPrintVisitor visitor{out};
  DispatchRelKind(*this, [&](const auto& record) {
    using K = std::decay_t<decltype(record)>;
    K::ForEachField(visitor, record);
  });
  out += " }";
  return out;
}

// Finds the input by asking at compile time whether the kind has an Input accessor, so a new kind
// with one is covered without an edit. Kinds without it share one static null pointer, which keeps
// the returned reference valid after the call.
const VelkorRelNodePtr& VelkorRelNode::InputNode() const {
  static const VelkorRelNodePtr none;
  // The explicit reference return type matters: a deduced one would copy the pointer and leave the
  // caller with a reference to a temporary.
  return DispatchRelKind(*this, [&](const auto& record) -> const VelkorRelNodePtr& {
    if constexpr (requires { record.Input(); })
      return record.Input();
    else
      return none;
  });
}

bool operator==(const VelkorRelationPlan& a, const VelkorRelationPlan& b) {
  return a.Filters == b.Filters && a.Bindings == b.Bindings && RelNodeEquals(a.Root, b.Root);
}

}  // namespace velkor
