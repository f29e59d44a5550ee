// The shared machinery of every reverse IR record kind: kind names, families,
// construction checks, iterative destruction, equality, hashing and the text
// form, all generated from the field tables of the record headers.
#include <cstdlib>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "contracts/ContractErrors.h"
#include "contracts/ReverseIr.h"
#include "syntax/DeferredRelease.h"
#include "syntax/HashCombine.h"

namespace velkor {

// --- Kind names and families ----------------------------------------------

std::string_view ToString(ReverseIrKind kind) {
  switch (kind) {
#define VELKOR_DETAIL_KIND_NAME(kind, family, discriminator) \
  case ReverseIrKind::kind:                                  \
    return #kind;
    VELKOR_REVERSE_IR_KINDS(VELKOR_DETAIL_KIND_NAME)
#undef VELKOR_DETAIL_KIND_NAME
  }
  return "ReverseIrNode";
}

#define VELKOR_DETAIL_FAMILY_CONTAINS(family, property)                                   \
  bool family::Contains(ReverseIrKind kind) noexcept {                                    \
    switch (kind) {                                                                       \
      VELKOR_REVERSE_IR_KINDS(VELKOR_DETAIL_FAMILY_CASE_##family)                         \
      default:                                                                            \
        return false;                                                                     \
    }                                                                                     \
  }
#define VELKOR_DETAIL_MEMBER_CASE(kind, family, wanted) \
  case ReverseIrKind::kind:                             \
    return std::is_same_v<family, wanted>;
#define VELKOR_DETAIL_FAMILY_CASE_ReverseIrStatement(kind, family, discriminator) \
  VELKOR_DETAIL_MEMBER_CASE(kind, family, ReverseIrStatement)
#define VELKOR_DETAIL_FAMILY_CASE_ReverseIrSource(kind, family, discriminator) \
  VELKOR_DETAIL_MEMBER_CASE(kind, family, ReverseIrSource)
#define VELKOR_DETAIL_FAMILY_CASE_ReverseIrOperation(kind, family, discriminator) \
  VELKOR_DETAIL_MEMBER_CASE(kind, family, ReverseIrOperation)
#define VELKOR_DETAIL_FAMILY_CASE_ReverseIrExpression(kind, family, discriminator) \
  VELKOR_DETAIL_MEMBER_CASE(kind, family, ReverseIrExpression)
VELKOR_REVERSE_IR_FAMILIES(VELKOR_DETAIL_FAMILY_CONTAINS)
#undef VELKOR_DETAIL_FAMILY_CASE_ReverseIrExpression
#undef VELKOR_DETAIL_FAMILY_CASE_ReverseIrOperation
#undef VELKOR_DETAIL_FAMILY_CASE_ReverseIrSource
#undef VELKOR_DETAIL_FAMILY_CASE_ReverseIrStatement
#undef VELKOR_DETAIL_MEMBER_CASE
#undef VELKOR_DETAIL_FAMILY_CONTAINS

// --- Construction checks ----------------------------------------------------

namespace {

// Records store what they are given; the document is the one exception.
template <class K>
void CheckRecord(const K&) {}

void CheckRecord(const ReverseIrDocument& document) {
  if (document.SchemaVersion() != ReverseIrDocument::kSchemaVersion)
    throw ContractArgumentOutOfRangeException(
        "schemaVersion",
        "Reverse IR schema version must be " + std::to_string(ReverseIrDocument::kSchemaVersion) + ".");
  if (document.Dialect().IsEmpty()) throw ContractArgumentException("dialect", "Reverse IR dialect identity is required.");
  if (document.Statements().IsAbsent()) throw ContractArgumentNullException("statements");
  if (document.Diagnostics().IsAbsent()) throw ContractArgumentNullException("diagnostics");
}

// --- Iterative destruction ------------------------------------------------
//
// Releasing the root of a deep record through plain shared_ptr destructors
// recurses once per level. Instead each record hands its children to a
// per-thread queue (syntax/DeferredRelease.h), and the outermost destructor
// releases the queue in a loop, so the stack depth stays constant whatever
// the depth.

using release::Defer;
using release::DrainDeferred;

template <class T>
void DeferRelease(T&) {}
template <class T>
void DeferRelease(std::shared_ptr<const T>& node) {
  if constexpr (std::is_base_of_v<ReverseIrNode, T>)
    if (node) Defer(std::move(node));
}
template <class E>
void DeferRelease(ImmutableList<E>& list) {
  if (!list.empty()) Defer(list.ReleaseStorage());
}


}  // namespace

// --- Per-kind definitions -------------------------------------------------

#define VELKOR_RIR_DETAIL_INIT(K, type, name, presence) , name##_(std::move(name))
#define VELKOR_RIR_DETAIL_DEFER(K, type, name, presence) DeferRelease(name##_);
#define VELKOR_RIR_DETAIL_VISIT(K, type, name, presence) \
  visitor(#name, VELKOR_RIR_OPTIONAL(presence), records.name##_...);
#define VELKOR_RIR_DETAIL_WITH(K, type, name, presence)      \
  std::shared_ptr<const K> K::With##name(type value) const { \
    auto copy = std::make_shared<K>(*this);                  \
    copy->name##_ = std::move(value);                        \
    return copy;                                             \
  }
#define VELKOR_RIR_DETAIL_DEFINE_KIND(Kind, Family, Discriminator)                                    \
  Kind::Kind(VELKOR_FIELDS_##Kind(VELKOR_RIR_DETAIL_PARAM, Kind) BackendSourceSpan span,              \
             ReverseIrNodeState state VELKOR_FIELDS_##Kind(VELKOR_RIR_DETAIL_TRAILING_PARAM, Kind))   \
      : Family(ReverseIrKind::Kind, span, std::move(state))                                           \
            VELKOR_FIELDS_##Kind(VELKOR_RIR_DETAIL_INIT, Kind) {                                      \
    CheckRecord(*this);                                                                               \
  }                                                                                                   \
  Kind::~Kind() { VELKOR_FIELDS_##Kind(VELKOR_RIR_DETAIL_DEFER, Kind) DrainDeferred(); }              \
  VELKOR_FIELDS_##Kind(VELKOR_RIR_DETAIL_WITH, Kind)                                                  \
  std::shared_ptr<const Kind> Kind::WithSpan(BackendSourceSpan value) const {                         \
    auto copy = std::make_shared<Kind>(*this);                                                        \
    copy->ReplaceSpan(value);                                                                         \
    return copy;                                                                                      \
  }                                                                                                   \
  std::shared_ptr<const Kind> Kind::WithState(ReverseIrNodeState value) const {                      \
    auto copy = std::make_shared<Kind>(*this);                                                        \
    copy->ReplaceState(std::move(value));                                                             \
    return copy;                                                                                      \
  }                                                                                                   \
  template <class Visitor, class... Records>                                                          \
  void Kind::ForEachField(Visitor& visitor, const Records&... records) {                              \
    VELKOR_FIELDS_##Kind(VELKOR_RIR_DETAIL_VISIT, Kind)(void) visitor;                                \
    ((void)records, ...);                                                                             \
  }
VELKOR_REVERSE_IR_KINDS(VELKOR_RIR_DETAIL_DEFINE_KIND)
#undef VELKOR_RIR_DETAIL_DEFINE_KIND
#undef VELKOR_RIR_DETAIL_WITH
#undef VELKOR_RIR_DETAIL_VISIT
#undef VELKOR_RIR_DETAIL_DEFER
#undef VELKOR_RIR_DETAIL_INIT

namespace {

// Calls fn with the record viewed as its concrete kind.
template <class Fn>
decltype(auto) DispatchKind(const ReverseIrNode& node, Fn&& fn) {
  switch (node.NodeKind()) {
#define VELKOR_DETAIL_DISPATCH(kind, family, discriminator) \
  case ReverseIrKind::kind:                                 \
    return fn(static_cast<const kind&>(node));
    VELKOR_REVERSE_IR_KINDS(VELKOR_DETAIL_DISPATCH)
#undef VELKOR_DETAIL_DISPATCH
  }
  std::abort();  // every enumerator is handled above
}

template <class T>
struct IsNodePtr : std::false_type {};
template <class T>
struct IsNodePtr<std::shared_ptr<const T>> : std::is_base_of<ReverseIrNode, T> {};

// --- Equality ---------------------------------------------------------------

using NodePairs = std::vector<std::pair<const ReverseIrNode*, const ReverseIrNode*>>;

struct EqualityVisitor {
  NodePairs& pending;
  bool equal = true;

  template <class T>
  void operator()(const char*, bool, const T& a, const T& b) {
    if (!equal) return;
    if constexpr (IsNodePtr<T>::value) {
      if (!a || !b) {
        equal = !a && !b;
      } else if (a.get() != b.get()) {
        pending.emplace_back(a.get(), b.get());
      }
    } else {
      equal = contract::ValueEquals(a, b);  // lists, maps and JSON values by identity
    }
  }
};

// --- Hash -------------------------------------------------------------------

struct HashVisitor {
  std::size_t& seed;
  std::vector<const ReverseIrNode*>& pending;

  template <class T>
  void operator()(const char*, bool, const T& value) {
    if constexpr (IsNodePtr<T>::value)
      pending.push_back(value.get());
    else
      HashCombine(seed, contract::ValueHash(value));
  }
};

// --- Text form ----------------------------------------------------------------

// Pieces of a record's text: literal text, or a nested record to print.
struct PrintItem {
  const ReverseIrNode* node = nullptr;
  std::string text;
};

struct PrintVisitor {
  std::vector<PrintItem>& pieces;

  std::string& Text() {
    if (pieces.empty() || pieces.back().node) pieces.push_back({});
    return pieces.back().text;
  }

  template <class T>
  void operator()(const char* name, bool, const T& value) {
    std::string& out = Text();
    out += ", ";
    out += name;
    out += " = ";
    if constexpr (IsNodePtr<T>::value) {
      if (value) pieces.push_back({value.get(), {}});
    } else {
      contract::AppendValue(out, value);
    }
  }
};

}  // namespace

// --- Public operations -------------------------------------------------------------

bool NodeEquals(const ReverseIrNode* a, const ReverseIrNode* b) {
  if (!a || !b) return !a && !b;
  NodePairs pending{{a, b}};
  while (!pending.empty()) {
    auto [x, y] = pending.back();
    pending.pop_back();
    if (x == y) continue;
    if (x->NodeKind() != y->NodeKind() || !(x->Span() == y->Span()) || !(x->State() == y->State())) return false;
    EqualityVisitor visitor{pending};
    DispatchKind(*x, [&](const auto& left) {
      using K = std::decay_t<decltype(left)>;
      K::ForEachField(visitor, left, static_cast<const K&>(*y));
    });
    if (!visitor.equal) return false;
  }
  return true;
}

std::size_t NodeHash(const ReverseIrNode* node) {
  std::size_t seed = 0;
  std::vector<const ReverseIrNode*> pending{node};
  while (!pending.empty()) {
    const ReverseIrNode* current = pending.back();
    pending.pop_back();
    if (!current) {
      HashCombine(seed, 0);
      continue;
    }
    HashCombine(seed, std::hash<std::string_view>{}(current->RecordTypeName()));
    HashCombine(seed, current->Span().Hash());
    HashCombine(seed, current->State().Hash());
    HashVisitor visitor{seed, pending};
    DispatchKind(*current, [&](const auto& record) {
      using K = std::decay_t<decltype(record)>;
      K::ForEachField(visitor, record);
    });
  }
  return seed;
}

// Inherited members first, then the own properties.
std::string NodeToString(const ReverseIrNode* node) {
  std::string out;
  if (!node) return out;
  std::vector<PrintItem> work;
  work.push_back({node, {}});
  std::vector<PrintItem> pieces;
  while (!work.empty()) {
    PrintItem item = std::move(work.back());
    work.pop_back();
    if (!item.node) {
      out += item.text;
      continue;
    }
    pieces.clear();
    PrintVisitor visitor{pieces};
    std::string& head = visitor.Text();
    head += item.node->RecordTypeName();
    head += " { Span = ";
    head += item.node->Span().ToString();
    head += ", State = ";
    head += item.node->State().ToString();
    DispatchKind(*item.node, [&](const auto& record) {
      using K = std::decay_t<decltype(record)>;
      K::ForEachField(visitor, record);
    });
    visitor.Text() += " }";
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) work.push_back(std::move(*it));
  }
  return out;
}

bool ReverseIrNode::Equals(const ReverseIrNode& other) const { return NodeEquals(this, &other); }
std::size_t ReverseIrNode::Hash() const { return NodeHash(this); }
std::string ReverseIrNode::ToString() const { return NodeToString(this); }

}  // namespace velkor
