#pragma once
// The base of every reverse IR record: its kind, where its construct lies in
// the SQL text and how faithfully the record represents it. Records are
// immutable; children are held through `std::shared_ptr<const T>` and list
// members through `ImmutableList` (compared by identity). Equality, hashing,
// the text form and destruction walk the records with explicit work lists,
// so arbitrarily deep records never exhaust the stack.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "contracts/BackendSourceSpan.h"
#include "contracts/ContractRecord.h"
#include "contracts/ReverseIrKind.h"
#include "syntax/ImmutableList.h"

namespace velkor {

enum class ReverseIrFidelity : std::int32_t { Lossless = 0, Lossy = 1, Unsupported = 2 };

template <>
struct contract::EnumNames<ReverseIrFidelity> {
  static constexpr std::string_view Names[] = {"Lossless", "Lossy", "Unsupported"};
};

// How faithful a node is, with the reason when it is not lossless.
class ReverseIrNodeState {
 public:
  // A lossless state carries neither code nor message (an empty one counts as
  // given); any other fidelity needs both, non-blank. Throws
  // ContractArgumentException otherwise.
  explicit ReverseIrNodeState(ReverseIrFidelity fidelity, std::optional<std::string> code = std::nullopt,
                              std::optional<std::string> message = std::nullopt);

  static ReverseIrNodeState Lossless() { return ReverseIrNodeState(ReverseIrFidelity::Lossless); }
  static ReverseIrNodeState Lossy(std::string code, std::string message) {
    return ReverseIrNodeState(ReverseIrFidelity::Lossy, std::move(code), std::move(message));
  }
  static ReverseIrNodeState Unsupported(std::string code, std::string message) {
    return ReverseIrNodeState(ReverseIrFidelity::Unsupported, std::move(code), std::move(message));
  }

  ReverseIrFidelity Fidelity() const noexcept { return fidelity_; }
  const std::optional<std::string>& Code() const noexcept { return code_; }
  const std::optional<std::string>& Message() const noexcept { return message_; }

  static constexpr auto Fields() {
    using S = ReverseIrNodeState;
    return std::tuple{contract::Field{"Fidelity", &S::fidelity_}, contract::Field{"Code", &S::code_, true},
                      contract::Field{"Message", &S::message_, true}};
  }
  friend bool operator==(const ReverseIrNodeState& a, const ReverseIrNodeState& b) {
    return contract::FieldsEqual(a, b);
  }
  std::size_t Hash() const { return contract::FieldsHash(*this); }
  std::string ToString() const { return contract::RecordText("ReverseIrNodeState", *this); }

 private:
  ReverseIrFidelity fidelity_;
  std::optional<std::string> code_;
  std::optional<std::string> message_;
};

class ReverseIrNode {
 public:
  static constexpr std::string_view StaticTypeName = "ReverseIrNode";

  // Virtual only so that records stay polymorphic for checked casts; every
  // operation dispatches on NodeKind().
  virtual ~ReverseIrNode() = default;

  ReverseIrKind NodeKind() const noexcept { return kind_; }
  const BackendSourceSpan& Span() const noexcept { return span_; }
  const ReverseIrNodeState& State() const noexcept { return state_; }

  // The concrete record's type name, as the text form shows it.
  std::string_view RecordTypeName() const noexcept { return velkor::ToString(kind_); }
  // Same concrete record, equal span and state, equal own properties (lists
  // by identity, nested records by value).
  bool Equals(const ReverseIrNode& other) const;
  std::size_t Hash() const;
  // "TypeName { Span = ..., State = ..., Own = ... }".
  std::string ToString() const;

  // Kind tests for a concrete record kind or a family root.
  template <class T>
  bool Is() const noexcept {
    if constexpr (requires { T::StaticKind; })
      return kind_ == T::StaticKind;
    else
      return T::Contains(kind_);
  }
  template <class T>
  const T* As() const noexcept {
    return Is<T>() ? static_cast<const T*>(this) : nullptr;
  }

  friend bool operator==(const ReverseIrNode& a, const ReverseIrNode& b) { return a.Equals(b); }

 protected:
  ReverseIrNode(ReverseIrKind kind, BackendSourceSpan span, ReverseIrNodeState state)
      : kind_(kind), span_(span), state_(std::move(state)) {}
  ReverseIrNode(const ReverseIrNode&) = default;
  ReverseIrNode& operator=(const ReverseIrNode&) = delete;
  // Only for building a changed copy before anyone else sees it.
  void ReplaceSpan(BackendSourceSpan span) noexcept { span_ = span; }
  void ReplaceState(ReverseIrNodeState state) { state_ = std::move(state); }

 private:
  static constexpr bool Contains(ReverseIrKind) noexcept { return true; }

  ReverseIrKind kind_;
  BackendSourceSpan span_;
  ReverseIrNodeState state_;
};

// The four polymorphic families. In JSON a member of a family carries a
// discriminator ("$statement", "$source", "$operation", "$expression") whose
// value names the concrete record.
#define VELKOR_DETAIL_FAMILY_ROOT(family, property)                                             \
  class family : public ReverseIrNode {                                                         \
   public:                                                                                      \
    static constexpr std::string_view StaticTypeName = #family;                                 \
    static constexpr std::string_view kDiscriminatorProperty = property;                        \
    std::string_view Discriminator() const noexcept { return DiscriminatorOf(NodeKind()); }     \
    /* Whether records of the kind belong to the family. */                                     \
    static bool Contains(ReverseIrKind kind) noexcept;                                          \
                                                                                                \
   protected:                                                                                   \
    using ReverseIrNode::ReverseIrNode;                                                         \
    family(const family&) = default;                                                            \
  };
VELKOR_REVERSE_IR_FAMILIES(VELKOR_DETAIL_FAMILY_ROOT)
#undef VELKOR_DETAIL_FAMILY_ROOT

// Null-aware value equality, hash and text form of record pointers: absent
// equals only absent and prints as nothing.
bool NodeEquals(const ReverseIrNode* a, const ReverseIrNode* b);
std::size_t NodeHash(const ReverseIrNode* node);
std::string NodeToString(const ReverseIrNode* node);

// The record viewed as a kind or family, sharing ownership; null when the
// record is absent or of another kind. Constrained to its own record
// family, so the syntax tree's and the reverse IR's NodeAs can meet in one
// translation unit.
template <class T, class U>
  requires std::is_base_of_v<ReverseIrNode, U>
std::shared_ptr<const T> NodeAs(const std::shared_ptr<const U>& node) {
  if (!node || !node->template Is<T>()) return nullptr;
  return std::shared_ptr<const T>(node, static_cast<const T*>(static_cast<const ReverseIrNode*>(node.get())));
}

}  // namespace velkor
