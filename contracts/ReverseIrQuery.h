#pragma once
// Every record follows one pattern: a constructor taking its own properties
// in declaration order and then span and state, an accessor and a copy with
// a replacement per property, and Fields() listing the properties in
// declaration order (equality, hashing, text and JSON all follow it).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "contracts/ReverseIrNode.h"

namespace velkor {

// Named bindings, the relation the pipeline starts from (absent when none) and the pipeline steps.
class ReverseIrQuery final : public ReverseIrNode {
  VELKOR_REVERSE_IR_RECORD(ReverseIrQuery)

 public:
  ReverseIrQuery(ContractList<ReverseIrBindingPtr> bindings, ReverseIrSourcePtr source,
                 ContractList<ReverseIrOperationPtr> operations, BackendSourceSpan span, ReverseIrNodeState state)
      : ReverseIrNode(span, std::move(state)),
        bindings_(std::move(bindings)),
        source_(std::move(source)),
        operations_(std::move(operations)) {}

  const ContractList<ReverseIrBindingPtr>& Bindings() const noexcept { return bindings_; }
  const ReverseIrSourcePtr& Source() const noexcept { return source_; }  // may be absent
  const ContractList<ReverseIrOperationPtr>& Operations() const noexcept { return operations_; }

  // Copies with one property replaced.
  std::shared_ptr<const ReverseIrQuery> WithBindings(ContractList<ReverseIrBindingPtr> value) const {
    auto copy = std::make_shared<ReverseIrQuery>(*this);
    copy->bindings_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrQuery> WithSource(ReverseIrSourcePtr value) const {
    auto copy = std::make_shared<ReverseIrQuery>(*this);
    copy->source_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrQuery> WithOperations(ContractList<ReverseIrOperationPtr> value) const {
    auto copy = std::make_shared<ReverseIrQuery>(*this);
    copy->operations_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrQuery> WithSpan(BackendSourceSpan value) const {
    auto copy = std::make_shared<ReverseIrQuery>(*this);
    copy->ReplaceSpan(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrQuery> WithState(ReverseIrNodeState value) const {
    auto copy = std::make_shared<ReverseIrQuery>(*this);
    copy->ReplaceState(std::move(value));
    return copy;
  }

  static constexpr auto Fields() {
    using R = ReverseIrQuery;
    return std::tuple{contract::Field{"Bindings", &R::bindings_}, contract::Field{"Source", &R::source_, true},
                      contract::Field{"Operations", &R::operations_}};
  }

 private:
  ContractList<ReverseIrBindingPtr> bindings_;
  ReverseIrSourcePtr source_;
  ContractList<ReverseIrOperationPtr> operations_;
};

// One named query of a WITH list.
class ReverseIrBinding final : public ReverseIrNode {
  VELKOR_REVERSE_IR_RECORD(ReverseIrBinding)

 public:
  ReverseIrBinding(std::string name, ReverseIrQueryPtr query, bool recursive, BackendSourceSpan span,
                   ReverseIrNodeState state)
      : ReverseIrNode(span, std::move(state)),
        name_(std::move(name)),
        query_(std::move(query)),
        recursive_(recursive) {}

  const std::string& Name() const noexcept { return name_; }
  const ReverseIrQueryPtr& Query() const noexcept { return query_; }
  bool Recursive() const noexcept { return recursive_; }

  // Copies with one property replaced.
  std::shared_ptr<const ReverseIrBinding> WithName(std::string value) const {
    auto copy = std::make_shared<ReverseIrBinding>(*this);
    copy->name_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrBinding> WithQuery(ReverseIrQueryPtr value) const {
    auto copy = std::make_shared<ReverseIrBinding>(*this);
    copy->query_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrBinding> WithRecursive(bool value) const {
    auto copy = std::make_shared<ReverseIrBinding>(*this);
    copy->recursive_ = std::move(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrBinding> WithSpan(BackendSourceSpan value) const {
    auto copy = std::make_shared<ReverseIrBinding>(*this);
    copy->ReplaceSpan(value);
    return copy;
  }
  std::shared_ptr<const ReverseIrBinding> WithState(ReverseIrNodeState value) const {
    auto copy = std::make_shared<ReverseIrBinding>(*this);
    copy->ReplaceState(std::move(value));
    return copy;
  }

  static constexpr auto Fields() {
    using R = ReverseIrBinding;
    return std::tuple{contract::Field{"Name", &R::name_}, contract::Field{"Query", &R::query_},
                      contract::Field{"Recursive", &R::recursive_}};
  }

 private:
  std::string name_;
  ReverseIrQueryPtr query_;
  bool recursive_;
};

}  // namespace velkor
