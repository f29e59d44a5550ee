#pragma once
// The root of every syntax record and the seven family roots. Records are
// immutable; consumers dispatch on `NodeKind()` (there are no virtual
// operations). Equality, hashing, the text form and destruction walk the tree
// with explicit work lists, so arbitrarily deep trees never exhaust the stack.
#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "syntax/SourceLocation.h"
#include "syntax/SyntaxKind.h"

namespace velkor {

class VelkorNode {
 public:
  static constexpr SyntaxFamily StaticFamily = SyntaxFamily::VelkorNode;
  static constexpr std::string_view StaticTypeName = "VelkorNode";

  SyntaxKind NodeKind() const noexcept { return kind_; }
  SyntaxFamily Family() const { return FamilyOf(kind_); }
  std::string_view KindName() const { return velkor::ToString(kind_); }
  const SourceSpan& Span() const noexcept { return span_; }

  // Value equality: same kind, equal span, equal declared properties (lists
  // by identity, nested records by value).
  bool Equals(const VelkorNode& other) const;
  std::size_t Hash() const;
  // "Kind { Span = ..., Property = value, ... }"; table types print as their
  // rendered text.
  std::string ToString() const;

  // Kind tests for a concrete kind or a family root.
  template <class T>
  bool Is() const noexcept {
    if constexpr (requires { T::StaticKind; })
      return kind_ == T::StaticKind;
    else if constexpr (T::StaticFamily == SyntaxFamily::VelkorNode)
      return true;
    else
      return FamilyOf(kind_) == T::StaticFamily;
  }
  template <class T>
  const T* As() const noexcept {
    return Is<T>() ? static_cast<const T*>(this) : nullptr;
  }

  friend bool operator==(const VelkorNode& a, const VelkorNode& b) { return a.Equals(b); }

 protected:
  VelkorNode(SyntaxKind kind, SourceSpan span) noexcept : kind_(kind), span_(span) {}
  VelkorNode(const VelkorNode&) = default;
  VelkorNode& operator=(const VelkorNode&) = delete;
  ~VelkorNode() = default;

  SyntaxKind kind_;
  SourceSpan span_;
};

#define VELKOR_DETAIL_FAMILY_ROOT(family)                                  \
  class family : public VelkorNode {                                       \
   public:                                                                 \
    static constexpr SyntaxFamily StaticFamily = SyntaxFamily::family;     \
    static constexpr std::string_view StaticTypeName = #family;                  \
                                                                           \
   protected:                                                              \
    using VelkorNode::VelkorNode;                                          \
    family(const family&) = default;                                       \
    ~family() = default;                                                   \
  };
VELKOR_DETAIL_FAMILY_ROOT(VelkorStatement)
VELKOR_DETAIL_FAMILY_ROOT(ExecutableStatement)
VELKOR_DETAIL_FAMILY_ROOT(QuerySource)
VELKOR_DETAIL_FAMILY_ROOT(QueryOperation)
VELKOR_DETAIL_FAMILY_ROOT(VelkorExpression)
VELKOR_DETAIL_FAMILY_ROOT(TableTypeExpression)
VELKOR_DETAIL_FAMILY_ROOT(ExtensionMemberDeclaration)
#undef VELKOR_DETAIL_FAMILY_ROOT

// Null-aware value equality and hash of record pointers: absent equals only
// absent.
bool NodeEquals(const VelkorNode* a, const VelkorNode* b);
inline bool NodeEquals(const VelkorNodePtr& a, const VelkorNodePtr& b) { return NodeEquals(a.get(), b.get()); }
std::size_t NodeHash(const VelkorNode* node);
inline std::size_t NodeHash(const VelkorNodePtr& node) { return NodeHash(node.get()); }
// Text form of a record, or the empty string when it is absent.
std::string NodeToString(const VelkorNode* node);
inline std::string NodeToString(const VelkorNodePtr& node) { return NodeToString(node.get()); }

// Functors for hash maps keyed by record value.
struct NodeValueHash {
  template <class T>
  std::size_t operator()(const std::shared_ptr<const T>& node) const {
    return NodeHash(node.get());
  }
};
struct NodeValueEqual {
  template <class T>
  bool operator()(const std::shared_ptr<const T>& a, const std::shared_ptr<const T>& b) const {
    return NodeEquals(a.get(), b.get());
  }
};

// Calls `visit` for every present child record of `node` (record properties
// and list elements, lists of lists flattened), in declaration order. Only
// the direct children: walkers keep their own work list.
void VisitChildren(const VelkorNode& node, const std::function<void(const VelkorNodePtr&)>& visit);

// A copy of any record with its span replaced (the kind's WithSpan).
VelkorNodePtr CopyWithSpan(const VelkorNode& node, SourceSpan span);

// The record viewed as a kind or family, sharing ownership; null when the
// record is absent or of another kind. Constrained to its own record
// family, so the syntax tree's and the reverse IR's NodeAs can meet in one
// translation unit.
template <class T, class U>
  requires std::is_base_of_v<VelkorNode, U>
std::shared_ptr<const T> NodeAs(const std::shared_ptr<const U>& node) {
  if (!node || !node->template Is<T>()) return nullptr;
  return std::shared_ptr<const T>(node, static_cast<const T*>(static_cast<const VelkorNode*>(node.get())));
}

template <class T>
std::shared_ptr<const T> CopyWithSpan(const std::shared_ptr<const T>& node, SourceSpan span) {
  return node ? NodeAs<T>(CopyWithSpan(*node, span)) : nullptr;
}

// A new record, shared and immutable as every record is.
template <class T>
std::shared_ptr<const T> MakeNode(auto&&... args) {
  return std::make_shared<const T>(std::forward<decltype(args)>(args)...);
}

// Whether a type is a shared pointer to a syntax record (for code generic
// over record fields).
template <class T>
struct IsSyntaxNodePtr : std::false_type {};
template <class T>
struct IsSyntaxNodePtr<std::shared_ptr<const T>> : std::is_base_of<VelkorNode, T> {};

}  // namespace velkor

template <>
struct std::hash<velkor::VelkorNode> {
  std::size_t operator()(const velkor::VelkorNode& node) const { return node.Hash(); }
};
