// The shared machinery of every syntax record kind: kind names, iterative
// destruction, equality, hashing, the text form and child enumeration, all
// generated from the field lists of the record headers.
#include <cstdlib>
#include "syntax/DeferredRelease.h"
#include "syntax/HashCombine.h"
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "syntax/SyntaxNodes.h"
#include "syntax/SyntaxSpanShift.h"

namespace velkor {

// --- Kind names and families ----------------------------------------------

std::string_view ToString(SyntaxKind kind) {
  switch (kind) {
#define VELKOR_DETAIL_KIND_NAME(kind, base) \
  case SyntaxKind::kind:                    \
    return #kind;
    VELKOR_SYNTAX_KINDS(VELKOR_DETAIL_KIND_NAME)
#undef VELKOR_DETAIL_KIND_NAME
  }
  return "VelkorNode";
}

std::string_view ToString(SyntaxFamily family) {
  switch (family) {
#define VELKOR_DETAIL_FAMILY_NAME(family) \
  case SyntaxFamily::family:              \
    return #family;
    VELKOR_SYNTAX_FAMILIES(VELKOR_DETAIL_FAMILY_NAME)
#undef VELKOR_DETAIL_FAMILY_NAME
  }
  return "VelkorNode";
}

SyntaxFamily FamilyOf(SyntaxKind kind) {
  static constexpr SyntaxFamily kFamilies[] = {
#define VELKOR_DETAIL_KIND_FAMILY(kind, base) SyntaxFamily::base,
      VELKOR_SYNTAX_KINDS(VELKOR_DETAIL_KIND_FAMILY)
#undef VELKOR_DETAIL_KIND_FAMILY
  };
  const auto index = static_cast<std::size_t>(kind);
  return index < kSyntaxKindCount ? kFamilies[index] : SyntaxFamily::VelkorNode;
}

std::string_view ToString(LiteralKind kind) {
  switch (kind) {
    case LiteralKind::Boolean:
      return "Boolean";
    case LiteralKind::Integer:
      return "Integer";
    case LiteralKind::String:
      return "String";
    case LiteralKind::Null:
      return "Null";
    case LiteralKind::Raw:
      return "Raw";
  }
  return "Raw";
}

// --- Iterative destruction ------------------------------------------------
//
// Releasing the root of a deep tree through plain shared_ptr destructors
// recurses once per level. Instead each record hands its children to a
// per-thread queue, and the outermost destructor releases the queue in a
// loop, so the stack depth stays constant whatever the tree's depth.

namespace detail {
namespace {

using release::Defer;
using release::DrainDeferred;

template <class T>
void DeferRelease(T&) {}
template <class T>
void DeferRelease(std::shared_ptr<const T>& node) {
  if (node) Defer(std::move(node));
}
template <class E>
void DeferRelease(ImmutableList<E>& list) {
  if (!list.empty()) Defer(list.ReleaseStorage());
}
template <class E>
void DeferRelease(std::optional<ImmutableList<E>>& list) {
  if (list) DeferRelease(*list);
}


}  // namespace
}  // namespace detail

// --- Per-kind definitions -------------------------------------------------

#define VELKOR_DETAIL_INIT(K, type, name) , name##_(std::move(name))
#define VELKOR_DETAIL_DEFER(K, type, name) detail::DeferRelease(name##_);
#define VELKOR_DETAIL_VISIT(K, type, name) visitor(#name, records.name##_...);
#define VELKOR_DETAIL_WITH(K, type, name)                        \
  std::shared_ptr<const K> K::With##name(type value) const {     \
    auto copy = std::make_shared<K>(*this);                      \
    copy->name##_ = std::move(value);                            \
    return copy;                                                 \
  }
#define VELKOR_DETAIL_DEFINE_KIND(Kind, Base)                                                 \
  Kind::Kind(VELKOR_FIELDS_##Kind(VELKOR_DETAIL_PARAM, Kind) SourceSpan span)                 \
      : Base(SyntaxKind::Kind, span) VELKOR_FIELDS_##Kind(VELKOR_DETAIL_INIT, Kind) {}         \
  Kind::~Kind() { VELKOR_FIELDS_##Kind(VELKOR_DETAIL_DEFER, Kind) detail::DrainDeferred(); }  \
  VELKOR_FIELDS_##Kind(VELKOR_DETAIL_WITH, Kind)                                              \
  std::shared_ptr<const Kind> Kind::WithSpan(SourceSpan span) const {                         \
    auto copy = std::make_shared<Kind>(*this);                                                \
    copy->span_ = span;                                                                       \
    return copy;                                                                              \
  }                                                                                           \
  template <class Visitor, class... Records>                                                  \
  void Kind::ForEachField(Visitor& visitor, const Records&... records) {                      \
    VELKOR_FIELDS_##Kind(VELKOR_DETAIL_VISIT, Kind)(void) visitor;                            \
    ((void)records, ...);                                                                     \
  }
VELKOR_SYNTAX_KINDS(VELKOR_DETAIL_DEFINE_KIND)
#undef VELKOR_DETAIL_DEFINE_KIND
#undef VELKOR_DETAIL_WITH
#undef VELKOR_DETAIL_VISIT
#undef VELKOR_DETAIL_DEFER
#undef VELKOR_DETAIL_INIT

namespace {

// Calls fn with the record viewed as its concrete kind.
template <class Fn>
decltype(auto) DispatchKind(const VelkorNode& node, Fn&& fn) {
  switch (node.NodeKind()) {
#define VELKOR_DETAIL_DISPATCH(kind, base) \
  case SyntaxKind::kind:                   \
    return fn(static_cast<const kind&>(node));
    VELKOR_SYNTAX_KINDS(VELKOR_DETAIL_DISPATCH)
#undef VELKOR_DETAIL_DISPATCH
  }
  std::abort();  // every enumerator is handled above
}

template <class T>
struct IsNodePtr : std::false_type {};
template <class T>
struct IsNodePtr<std::shared_ptr<const T>> : std::is_base_of<VelkorNode, T> {};

template <class T>
struct IsList : std::false_type {};
template <class E>
struct IsList<ImmutableList<E>> : std::true_type {};

template <class T>
struct IsOptionalList : std::false_type {};
template <class E>
struct IsOptionalList<std::optional<ImmutableList<E>>> : std::true_type {};

// --- Equality ---------------------------------------------------------------

using NodePairs = std::vector<std::pair<const VelkorNode*, const VelkorNode*>>;

struct EqualityVisitor {
  NodePairs& pending;
  bool equal = true;

  template <class T>
  void operator()(const char*, const T& a, const T& b) {
    if (!equal) return;
    if constexpr (IsNodePtr<T>::value) {
      if (!a || !b) {
        equal = !a && !b;
      } else if (a.get() != b.get()) {
        pending.emplace_back(a.get(), b.get());
      }
    } else if constexpr (IsOptionalList<T>::value) {
      equal = a.has_value() == b.has_value() && (!a || *a == *b);
    } else {
      equal = a == b;  // lists by identity, everything else by value
    }
  }
};

// --- Hash -------------------------------------------------------------------

void Mix(std::size_t& seed, std::size_t value) { HashCombine(seed, value); }

struct HashVisitor {
  std::size_t& seed;
  std::vector<const VelkorNode*>& pending;

  template <class T>
  void operator()(const char*, const T& value) {
    if constexpr (IsNodePtr<T>::value) {
      pending.push_back(value.get());
    } else if constexpr (IsOptionalList<T>::value) {
      Mix(seed, value ? std::hash<const void*>{}(value->Identity()) : 0x51u);
    } else if constexpr (IsList<T>::value) {
      Mix(seed, std::hash<const void*>{}(value.Identity()));
    } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
      Mix(seed, value ? std::hash<std::string>{}(*value) : 0x52u);
    } else if constexpr (std::is_same_v<T, std::string>) {
      Mix(seed, std::hash<std::string>{}(value));
    } else {
      Mix(seed, static_cast<std::size_t>(value));  // booleans and enumerations
    }
  }
};

// --- Text form ----------------------------------------------------------------

template <class T>
struct ElementLabel;
template <class T>
struct ElementLabel<std::shared_ptr<const T>> {
  static std::string Get() { return std::string(T::StaticTypeName); }
};
template <>
struct ElementLabel<std::string> {
  static std::string Get() { return "String"; }
};
template <class E>
struct ElementLabel<ImmutableList<E>> {
  static std::string Get() { return "List<" + ElementLabel<E>::Get() + ">"; }
};

// A list prints as a fixed label of its type, never its elements.
template <class E>
std::string ListLabel() {
  return ElementLabel<ImmutableList<E>>::Get();
}

// Pieces of a record's text: literal text, or a nested record to print.
struct PrintItem {
  const VelkorNode* node = nullptr;
  std::string text;
};

struct PrintVisitor {
  std::vector<PrintItem>& pieces;

  void Text(std::string_view text) {
    if (pieces.empty() || pieces.back().node) pieces.push_back({});
    pieces.back().text.append(text);
  }
  void Property(const char* name) {
    Text(", ");
    Text(name);
    Text(" = ");
  }

  template <class T>
  void operator()(const char* name, const T& value) {
    Property(name);
    if constexpr (IsNodePtr<T>::value) {
      if (value) pieces.push_back({value.get(), {}});
    } else if constexpr (IsOptionalList<T>::value) {
      if (value) Text(ListLabel<typename T::value_type::value_type>());
    } else if constexpr (IsList<T>::value) {
      Text(ListLabel<typename T::value_type>());
    } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
      if (value) Text(*value);
    } else if constexpr (std::is_same_v<T, std::string>) {
      Text(value);
    } else if constexpr (std::is_same_v<T, bool>) {
      Text(value ? "True" : "False");
    } else {
      Text(ToString(value));  // enumerations by member name
    }
  }
};

// Computed properties print after the declared ones.
template <class K>
void AppendComputed(const K&, PrintVisitor&) {}
void AppendComputed(const VelkorDocument& document, PrintVisitor& out) {
  out.Property("PhysicalSchema");
  if (auto physical = document.PhysicalSchema()) out.Text(*physical);
  out.Property("DefaultSchema");
  if (auto defaultSchema = document.DefaultSchema()) out.Text(*defaultSchema);
  out.Property("UsingSchemas");
  out.Text(ListLabel<std::string>());
  out.Property("LookupSchemas");
  out.Text(ListLabel<std::string>());
}
void AppendComputed(const ExtensionDeclarationStatement&, PrintVisitor& out) {
  out.Property("Methods");
  out.Text(ListLabel<ExtensionMethodDeclarationPtr>());
  out.Property("Columns");
  out.Text(ListLabel<ExtensionColumnDeclarationPtr>());
}

// --- Children -------------------------------------------------------------------

struct ChildVisitor {
  const std::function<void(const VelkorNodePtr&)>& visit;

  template <class T>
  void Element(const T& value) {
    if constexpr (IsNodePtr<T>::value) {
      if (value) visit(value);
    } else if constexpr (IsList<T>::value) {
      for (const auto& element : value) Element(element);
    }
  }

  template <class T>
  void operator()(const char*, const T& value) {
    if constexpr (IsOptionalList<T>::value) {
      if (value) Element(*value);
    } else {
      Element(value);
    }
  }
};

}  // namespace

// --- Public operations -------------------------------------------------------------

bool NodeEquals(const VelkorNode* a, const VelkorNode* b) {
  if (!a || !b) return !a && !b;
  NodePairs pending{{a, b}};
  while (!pending.empty()) {
    auto [x, y] = pending.back();
    pending.pop_back();
    if (x == y) continue;
    if (x->NodeKind() != y->NodeKind() || !(x->Span() == y->Span())) return false;
    EqualityVisitor visitor{pending};
    DispatchKind(*x, [&](const auto& left) {
      using K = std::decay_t<decltype(left)>;
      K::ForEachField(visitor, left, static_cast<const K&>(*y));
    });
    if (!visitor.equal) return false;
  }
  return true;
}

std::size_t NodeHash(const VelkorNode* node) {
  std::size_t seed = 0;
  std::vector<const VelkorNode*> pending{node};
  while (!pending.empty()) {
    const VelkorNode* current = pending.back();
    pending.pop_back();
    if (!current) {
      Mix(seed, 0x50u);
      continue;
    }
    Mix(seed, static_cast<std::size_t>(current->NodeKind()) + 1);
    Mix(seed, current->Span().Hash());
    HashVisitor visitor{seed, pending};
    DispatchKind(*current, [&](const auto& record) {
      using K = std::decay_t<decltype(record)>;
      K::ForEachField(visitor, record);
    });
  }
  return seed;
}

std::string NodeToString(const VelkorNode* node) {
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
    if (item.node->Is<TableTypeExpression>()) {
      out += TableTypeExpressionRenderer::Render(item.node->As<TableTypeExpression>());
      continue;
    }
    pieces.clear();
    PrintVisitor visitor{pieces};
    visitor.Text(item.node->KindName());
    visitor.Text(" { Span = ");
    visitor.Text(item.node->Span().ToString());
    DispatchKind(*item.node, [&](const auto& record) {
      using K = std::decay_t<decltype(record)>;
      K::ForEachField(visitor, record);
      AppendComputed(record, visitor);
    });
    visitor.Text(" }");
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) work.push_back(std::move(*it));
  }
  return out;
}

void VisitChildren(const VelkorNode& node, const std::function<void(const VelkorNodePtr&)>& visit) {
  ChildVisitor visitor{visit};
  DispatchKind(node, [&](const auto& record) {
    using K = std::decay_t<decltype(record)>;
    K::ForEachField(visitor, record);
  });
}

VelkorNodePtr CopyWithSpan(const VelkorNode& node, SourceSpan span) {
  return DispatchKind(node, [&](const auto& record) -> VelkorNodePtr { return record.WithSpan(span); });
}

// --- Span shifting ---------------------------------------------------------------

namespace {

struct SpanShiftTooDeep {};

// Rebuilds each record through its constructor, so computed members (a
// group's key projections) follow the moved properties.
class SpanShifter {
 public:
  SpanShifter(std::int32_t offsetDelta, std::int32_t lineDelta) : offsetDelta_(offsetDelta), lineDelta_(lineDelta) {}

  VelkorNodePtr Node(const VelkorNode& node) {
    if (++depth_ > kMaxSpanShiftDepth) throw SpanShiftTooDeep{};
    VelkorNodePtr copy = DispatchKind(node, [&](const auto& record) -> VelkorNodePtr { return Copy(record); });
    --depth_;
    return copy;
  }

 private:
  SourceLocation Location(SourceLocation location) const {
    if (location.Line > 0) {
      location.Line += lineDelta_;
      location.Offset += offsetDelta_;
    }
    return location;
  }
  SourceSpan Span(const SourceSpan& span) const { return SourceSpan{Location(span.Start), Location(span.End)}; }

  template <class T>
  T Value(const T& value) {
    if constexpr (IsNodePtr<T>::value) {
      if (!value) return value;
      return NodeAs<typename T::element_type>(Node(*value));
    } else if constexpr (IsOptionalList<T>::value) {
      if (!value) return value;
      return T(Value(*value));
    } else if constexpr (IsList<T>::value) {
      using E = typename T::value_type;
      if constexpr (std::is_same_v<E, std::string>) {
        return value;
      } else {
        if (value.IsAbsent() || value.empty()) return value;
        std::vector<E> items;
        items.reserve(value.size());
        for (const E& element : value) items.push_back(Value(element));
        return T(std::move(items));
      }
    } else {
      return value;  // strings, booleans and enumerations hold no position
    }
  }

#define VELKOR_DETAIL_SHIFT_ARG(K, type, name) Value(record.name()),
#define VELKOR_DETAIL_SHIFT_KIND(Kind, Base)                                                             \
  VelkorNodePtr Copy(const Kind& record) {                                                               \
    return std::make_shared<const Kind>(VELKOR_FIELDS_##Kind(VELKOR_DETAIL_SHIFT_ARG, Kind) Span(record.Span())); \
  }
  VELKOR_SYNTAX_KINDS(VELKOR_DETAIL_SHIFT_KIND)
#undef VELKOR_DETAIL_SHIFT_KIND
#undef VELKOR_DETAIL_SHIFT_ARG

  std::int32_t offsetDelta_;
  std::int32_t lineDelta_;
  std::int32_t depth_ = 0;
};

}  // namespace

VelkorNodePtr ShiftSpans(const VelkorNode& node, std::int32_t offsetDelta, std::int32_t lineDelta) {
  SpanShifter shifter(offsetDelta, lineDelta);
  try {
    return shifter.Node(node);
  } catch (const SpanShiftTooDeep&) {
    return nullptr;
  }
}

bool VelkorNode::Equals(const VelkorNode& other) const { return NodeEquals(this, &other); }
std::size_t VelkorNode::Hash() const { return NodeHash(this); }
std::string VelkorNode::ToString() const { return NodeToString(this); }

// --- Records with behaviour of their own -------------------------------------------

GroupOperation::GroupOperation(NodeList<VelkorExpression> By, NodeList<Projection> Aggregates,
                               VelkorExpressionPtr Having, SourceSpan span)
    : QueryOperation(SyntaxKind::GroupOperation, span),
      By_(std::move(By)),
      Aggregates_(std::move(Aggregates)),
      Having_(std::move(Having)) {
  std::vector<ProjectionPtr> projections;
  projections.reserve(By_.size());
  for (const VelkorExpressionPtr& key : By_)
    projections.push_back(std::make_shared<const Projection>(key, std::nullopt, key ? key->Span() : SourceSpan::None));
  // An empty key list gives the shared empty list, like any empty list.
  ByProjections_ = NodeList<Projection>(std::move(projections));
}

std::vector<ExtensionMethodDeclarationPtr> ExtensionDeclarationStatement::Methods() const {
  std::vector<ExtensionMethodDeclarationPtr> methods;
  for (const auto& member : Members_)
    if (auto method = NodeAs<ExtensionMethodDeclaration>(member)) methods.push_back(std::move(method));
  return methods;
}

std::vector<ExtensionColumnDeclarationPtr> ExtensionDeclarationStatement::Columns() const {
  std::vector<ExtensionColumnDeclarationPtr> columns;
  for (const auto& member : Members_)
    if (auto column = NodeAs<ExtensionColumnDeclaration>(member)) columns.push_back(std::move(column));
  return columns;
}

}  // namespace velkor
