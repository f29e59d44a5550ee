#pragma once
// The base of every reverse IR record: where its construct lies in the SQL
// text and how faithfully the record represents it. Records are immutable;
// children are held through `std::shared_ptr<const T>` and list members
// through `ContractList` (compared by identity). Equality, hashing and the
// text form come from each record's declared `Fields()`.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "contracts/BackendSourceSpan.h"
#include "contracts/ContractList.h"
#include "contracts/ContractRecord.h"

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
  virtual ~ReverseIrNode() = default;

  const BackendSourceSpan& Span() const noexcept { return span_; }
  const ReverseIrNodeState& State() const noexcept { return state_; }

  // The concrete record's type name, as the text form shows it.
  virtual std::string_view RecordTypeName() const noexcept = 0;
  // Same concrete record, equal span and state, equal own properties (lists
  // by identity, nested records by value).
  virtual bool Equals(const ReverseIrNode& other) const = 0;
  virtual std::size_t Hash() const = 0;
  // "TypeName { Span = ..., State = ..., Own = ... }".
  virtual std::string ToString() const = 0;

  friend bool operator==(const ReverseIrNode& a, const ReverseIrNode& b) { return a.Equals(b); }

 protected:
  ReverseIrNode(BackendSourceSpan span, ReverseIrNodeState state) : span_(span), state_(std::move(state)) {}
  ReverseIrNode(const ReverseIrNode&) = default;
  ReverseIrNode& operator=(const ReverseIrNode&) = delete;
  // Only for building a changed copy before anyone else sees it.
  void ReplaceSpan(BackendSourceSpan span) noexcept { span_ = span; }
  void ReplaceState(ReverseIrNodeState state) { state_ = std::move(state); }

 private:
  BackendSourceSpan span_;
  ReverseIrNodeState state_;
};

// The four polymorphic families. In JSON a member of a family carries a
// discriminator ("$statement", "$source", "$operation", "$expression") whose
// value names the concrete record.
class ReverseIrStatement : public ReverseIrNode {
 public:
  static constexpr std::string_view kDiscriminatorProperty = "$statement";
  virtual std::string_view Discriminator() const noexcept = 0;

 protected:
  using ReverseIrNode::ReverseIrNode;
};

class ReverseIrSource : public ReverseIrNode {
 public:
  static constexpr std::string_view kDiscriminatorProperty = "$source";
  virtual std::string_view Discriminator() const noexcept = 0;

 protected:
  using ReverseIrNode::ReverseIrNode;
};

class ReverseIrOperation : public ReverseIrNode {
 public:
  static constexpr std::string_view kDiscriminatorProperty = "$operation";
  virtual std::string_view Discriminator() const noexcept = 0;

 protected:
  using ReverseIrNode::ReverseIrNode;
};

class ReverseIrExpression : public ReverseIrNode {
 public:
  static constexpr std::string_view kDiscriminatorProperty = "$expression";
  virtual std::string_view Discriminator() const noexcept = 0;

 protected:
  using ReverseIrNode::ReverseIrNode;
};

using ReverseIrStatementPtr = std::shared_ptr<const ReverseIrStatement>;
using ReverseIrSourcePtr = std::shared_ptr<const ReverseIrSource>;
using ReverseIrOperationPtr = std::shared_ptr<const ReverseIrOperation>;
using ReverseIrExpressionPtr = std::shared_ptr<const ReverseIrExpression>;

// Records outside the families.
class ReverseIrDocument;
class ReverseIrQuery;
class ReverseIrBinding;
class ReverseIrProjection;
class ReverseIrOrdering;
class ReverseIrAssignment;
class ReverseIrCaseBranch;
class ReverseIrColumnDefinition;
class ReverseIrReturningAliases;
class ReverseIrMergeAction;
class ReverseIrTableSource;
class ReverseIrFunctionExpression;

using ReverseIrQueryPtr = std::shared_ptr<const ReverseIrQuery>;
using ReverseIrBindingPtr = std::shared_ptr<const ReverseIrBinding>;
using ReverseIrProjectionPtr = std::shared_ptr<const ReverseIrProjection>;
using ReverseIrOrderingPtr = std::shared_ptr<const ReverseIrOrdering>;
using ReverseIrAssignmentPtr = std::shared_ptr<const ReverseIrAssignment>;
using ReverseIrCaseBranchPtr = std::shared_ptr<const ReverseIrCaseBranch>;
using ReverseIrColumnDefinitionPtr = std::shared_ptr<const ReverseIrColumnDefinition>;
using ReverseIrReturningAliasesPtr = std::shared_ptr<const ReverseIrReturningAliases>;
using ReverseIrMergeActionPtr = std::shared_ptr<const ReverseIrMergeAction>;
using ReverseIrTableSourcePtr = std::shared_ptr<const ReverseIrTableSource>;
using ReverseIrFunctionExpressionPtr = std::shared_ptr<const ReverseIrFunctionExpression>;

}  // namespace velkor

// Declares the record operations of a concrete reverse IR record; the
// definitions come from VELKOR_DEFINE_REVERSE_IR_RECORD in one .cpp.
#define VELKOR_REVERSE_IR_RECORD(Type)                                            \
 public:                                                                          \
  static constexpr std::string_view kTypeName = #Type;                            \
  std::string_view RecordTypeName() const noexcept override { return kTypeName; } \
  bool Equals(const ::velkor::ReverseIrNode& other) const override;               \
  std::size_t Hash() const override;                                              \
  std::string ToString() const override;

// The same for a member of a family, with its discriminator value.
#define VELKOR_REVERSE_IR_FAMILY_MEMBER(Type, DiscriminatorValue)        \
  VELKOR_REVERSE_IR_RECORD(Type)                                         \
  static constexpr std::string_view kDiscriminator = DiscriminatorValue; \
  std::string_view Discriminator() const noexcept override { return kDiscriminator; }
