#pragma once
// The machinery every record family shares: the syntax records, the reverse
// IR and the relational plan each declare their kinds and fields with field
// macros, and this header turns a family description into kind dispatch,
// equality, hashing, the text form and the deferred release. Only the
// translation units that define a family's records include it.
//
// A family is a struct (deriving from `records::FamilyDefaults`) with:
//
//   using Node = ...;                    the family's root class
//   using Kinds = records::KindList<K0, K1, ..., records::EndOfKinds>;
//                                        the concrete kinds in the order of
//                                        the kind enumeration
//   static std::size_t KindIndex(const Node&);
//
// and, for each operation the family uses, the hooks below. Every kind has
// the static template ForEachField(visitor, records...), which calls
// visitor(name, records.Field...) for each field in declaration order.
//
//   equality   static bool BaseEquals(const Node&, const Node&)   kind and
//              base members; template FieldEquals(walk, a, b) for every
//              field that is not one of the family's own records
//   hash       static constexpr std::size_t kAbsentHash; static void
//              HashBase(seed, node); template FieldHash(value)
//   text form  static void TextHead(writer, node); template FieldText(writer,
//              value); optional TextWhole(node, out) and TextComputed(writer,
//              record) (in FamilyDefaults)
//   release    optional template ReleaseOther(value) for fields that are
//              neither own records nor lists (in FamilyDefaults)
//
// Nested records of the family's own kinds always go through a work list,
// never through recursion, so comparing, hashing, printing or releasing an
// arbitrarily deep record never exhausts the stack.
#include <array>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "syntax/DeferredRelease.h"
#include "syntax/HashCombine.h"
#include "syntax/ImmutableList.h"
#include "syntax/RecordFields.h"

namespace velkor::records {

template <class... Kinds>
struct KindList {};
// Closes a kind list, so that the list can be written with a field macro
// that puts a comma after every kind.
struct EndOfKinds {};

template <class T>
struct IsList : std::false_type {};
template <class E>
struct IsList<ImmutableList<E>> : std::true_type {};

template <class T>
struct IsOptionalList : std::false_type {};
template <class E>
struct IsOptionalList<std::optional<ImmutableList<E>>> : std::true_type {};

// Whether T points to a record of the family rooted at Node.
template <class Node, class T>
struct IsRecordPtr : std::false_type {};
template <class Node, class T>
struct IsRecordPtr<Node, std::shared_ptr<const T>> : std::is_base_of<Node, T> {};

template <class Family>
class TextWriter;

// The hooks a family may leave out.
struct FamilyDefaults {
  // Whether a field holding one of the family's records prints that record
  // in place; otherwise FieldText prints it.
  static constexpr bool kTextNestsRecords = true;

  // Prints a record whole instead of field by field; false to go on.
  template <class Node>
  static bool TextWhole(const Node&, std::string&) {
    return false;
  }
  // Computed properties, printed after the declared ones.
  template <class Family, class K>
  static void TextComputed(TextWriter<Family>&, const K&) {}
  template <class T>
  static void ReleaseOther(T&) {}
};

// --- Dispatch ---------------------------------------------------------------

namespace detail {

template <class K, class R, class Node, class Fn>
R CallAs(const Node& node, Fn& fn) {
  if constexpr (std::is_same_v<K, EndOfKinds>)
    std::abort();  // past the last kind: not a record of the family
  else
    return fn(static_cast<const K&>(node));
}

template <class K>
constexpr bool AtIndex(std::size_t index) {
  if constexpr (std::is_same_v<K, EndOfKinds>)
    return true;
  else
    return static_cast<std::size_t>(K::StaticKind) == index;
}

template <class... Ks>
constexpr bool InKindOrder(KindList<Ks...>) {
  std::size_t index = 0;
  return (AtIndex<Ks>(index++) && ...);
}

template <class Family, class K0, class... Ks, class Fn>
decltype(auto) Dispatch(KindList<K0, Ks...>, const typename Family::Node& node, Fn& fn) {
  using Node = typename Family::Node;
  using R = decltype(fn(std::declval<const K0&>()));
  static constexpr R (*kCalls[])(const Node&, Fn&) = {&CallAs<K0, R, Node, Fn>, &CallAs<Ks, R, Node, Fn>...};
  std::size_t index = Family::KindIndex(node);
  if (index >= sizeof...(Ks)) std::abort();  // not a kind of the family
  return kCalls[index](node, fn);
}

template <class K>
constexpr std::string_view TypeNameOf() {
  if constexpr (std::is_same_v<K, EndOfKinds>)
    return {};
  else
    return K::StaticTypeName;
}

template <class... Ks>
constexpr std::array<std::string_view, sizeof...(Ks)> KindNames(KindList<Ks...>) {
  return {TypeNameOf<Ks>()...};
}

}  // namespace detail

// The type name of the family's kind at `index`, or `fallback` for an index
// past the last kind.
template <class Family>
std::string_view KindName(std::size_t index, std::string_view fallback) {
  static constexpr auto kNames = detail::KindNames(typename Family::Kinds{});
  return index + 1 < kNames.size() ? kNames[index] : fallback;
}

// Calls fn with the record viewed as its concrete kind.
template <class Family, class Fn>
decltype(auto) Dispatch(const typename Family::Node& node, Fn&& fn) {
  static_assert(detail::InKindOrder(typename Family::Kinds{}), "the kind list follows the kind enumeration");
  return detail::Dispatch<Family>(typename Family::Kinds{}, node, fn);
}

// --- Equality ---------------------------------------------------------------

// Compares two records field by field; nested records of the family join a
// work list instead of recursing.
template <class Family>
class EqualityWalk {
 public:
  using Node = typename Family::Node;

  // Null-aware: absent equals only absent.
  static bool Equal(const Node* a, const Node* b) {
    if (!a || !b) return !a && !b;
    EqualityWalk walk;
    walk.pending_.emplace_back(a, b);
    while (!walk.pending_.empty()) {
      auto [x, y] = walk.pending_.back();
      walk.pending_.pop_back();
      if (x == y) continue;
      if (!Family::BaseEquals(*x, *y)) return false;
      Dispatch<Family>(*x, [&](const auto& left) {
        using K = std::decay_t<decltype(left)>;
        K::ForEachField(walk, left, static_cast<const K&>(*y));
      });
      if (!walk.equal_) return false;
    }
    return true;
  }

  // Two nested records, compared later.
  void Nodes(const Node* a, const Node* b) {
    if (!a || !b) {
      if (a || b) equal_ = false;
    } else if (a != b) {
      pending_.emplace_back(a, b);
    }
  }

  template <class T>
  void operator()(const char*, const T& a, const T& b) {
    if (!equal_) return;
    if constexpr (IsRecordPtr<Node, T>::value) {
      Nodes(a.get(), b.get());
    } else {
      if (!Family::FieldEquals(*this, a, b)) equal_ = false;
    }
  }

 private:
  std::vector<std::pair<const Node*, const Node*>> pending_;
  bool equal_ = true;
};

template <class Family>
bool RecordEquals(const typename Family::Node* a, const typename Family::Node* b) {
  return EqualityWalk<Family>::Equal(a, b);
}

// --- Hash -------------------------------------------------------------------

template <class Family>
struct FieldHasher {
  using Node = typename Family::Node;
  std::size_t& seed;
  std::vector<const Node*>& pending;

  template <class T>
  void operator()(const char*, const T& value) {
    if constexpr (IsRecordPtr<Node, T>::value)
      pending.push_back(value.get());
    else
      HashCombine(seed, Family::FieldHash(value));
  }
};

// Folds the records' kinds, base members and fields into one seed, nested
// records from a work list (last field first).
template <class Family>
std::size_t RecordHash(const typename Family::Node* node) {
  using Node = typename Family::Node;
  std::size_t seed = 0;
  std::vector<const Node*> pending{node};
  while (!pending.empty()) {
    const Node* current = pending.back();
    pending.pop_back();
    if (!current) {
      HashCombine(seed, Family::kAbsentHash);
      continue;
    }
    Family::HashBase(seed, *current);
    FieldHasher<Family> hasher{seed, pending};
    Dispatch<Family>(*current, [&](const auto& record) {
      using K = std::decay_t<decltype(record)>;
      K::ForEachField(hasher, record);
    });
  }
  return seed;
}

// --- Text form ----------------------------------------------------------------

// Collects one record's text as literal pieces and nested records, which the
// walk prints in their place.
template <class Family>
class TextWriter {
 public:
  using Node = typename Family::Node;
  struct Piece {
    const Node* node = nullptr;
    std::string text;
  };

  explicit TextWriter(std::vector<Piece>& pieces) : pieces_(pieces) {}

  // The literal piece being written, to append to.
  std::string& Buffer() {
    if (pieces_.empty() || pieces_.back().node) pieces_.push_back({});
    return pieces_.back().text;
  }
  void Text(std::string_view text) { Buffer().append(text); }
  // ", Name = "
  void Property(std::string_view name) {
    Text(", ");
    Text(name);
    Text(" = ");
  }
  // A nested record, printed here; nothing when absent.
  void Nest(const Node* node) {
    if (node) pieces_.push_back({node, {}});
  }

  template <class T>
  void operator()(const char* name, const T& value) {
    Property(name);
    if constexpr (IsRecordPtr<Node, T>::value && Family::kTextNestsRecords)
      Nest(value.get());
    else
      Family::FieldText(*this, value);
  }

 private:
  std::vector<Piece>& pieces_;
};

// "Head, Field = value, ... }" of the record and, in place, of every record
// nested in it; the empty string when the record is absent.
template <class Family>
std::string RecordText(const typename Family::Node* node) {
  using Piece = typename TextWriter<Family>::Piece;
  std::string out;
  if (!node) return out;
  std::vector<Piece> work;
  work.push_back({node, {}});
  std::vector<Piece> pieces;
  while (!work.empty()) {
    Piece item = std::move(work.back());
    work.pop_back();
    if (!item.node) {
      out += item.text;
      continue;
    }
    if (Family::TextWhole(*item.node, out)) continue;
    pieces.clear();
    TextWriter<Family> writer(pieces);
    Family::TextHead(writer, *item.node);
    Dispatch<Family>(*item.node, [&](const auto& record) {
      using K = std::decay_t<decltype(record)>;
      K::ForEachField(writer, record);
      Family::TextComputed(writer, record);
    });
    writer.Text(" }");
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) work.push_back(std::move(*it));
  }
  return out;
}

// --- Deferred release ------------------------------------------------------------
//
// Releasing the root of a deep tree through plain shared_ptr destructors
// recurses once per level. Instead a record's destructor hands its nested
// records and list storage to the per-thread queue of DeferredRelease.h and
// drains it, so the stack depth stays constant whatever the depth.

template <class Family, class T>
void ReleaseField(T& value) {
  if constexpr (IsRecordPtr<typename Family::Node, T>::value) {
    if (value) release::Defer(std::move(value));
  } else if constexpr (IsList<T>::value) {
    if (!value.empty()) release::Defer(value.ReleaseStorage());
  } else if constexpr (IsOptionalList<T>::value) {
    if (value) ReleaseField<Family>(*value);
  } else {
    Family::ReleaseOther(value);
  }
}

}  // namespace velkor::records

// --- Per-kind definitions ------------------------------------------------------
//
// Field macros call F(K, type, name, ...) per field; these are the pieces the
// families' definition macros are built from (extra columns are ignored).

// The constructor's member initialiser.
#define VELKOR_RECORD_INIT(K, type, name, ...) , name##_(std::move(name))
// The copy with one field changed.
#define VELKOR_RECORD_WITH(K, type, name, ...)               \
  std::shared_ptr<const K> K::With##name(type value) const { \
    auto copy = std::make_shared<K>(*this);                  \
    copy->name##_ = std::move(value);                        \
    return copy;                                             \
  }
#define VELKOR_RECORD_DETAIL_RELEASE(K, type, name, ...) ::velkor::records::ReleaseField<RecordFamily>(name##_);

// The destructor, which releases the fields through the family's queue, and
// one `WithX` per field.
#define VELKOR_RECORD_DEFINE_RELEASE_AND_WITH(Kind, Family, FIELDS) \
  Kind::~Kind() {                                                   \
    using RecordFamily [[maybe_unused]] = Family;                   \
    FIELDS(VELKOR_RECORD_DETAIL_RELEASE, Kind)                      \
    ::velkor::release::DrainDeferred();                             \
  }                                                                 \
  FIELDS(VELKOR_RECORD_WITH, Kind)
