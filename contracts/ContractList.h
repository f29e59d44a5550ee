#pragma once
// The one read-only list type of the contract records. Records compare list
// members by identity, so a list is a shared, immutable vector and equality
// asks whether two lists are the same object. A default list is the shared
// empty list of its element type; a list built from items is a new object
// even when it holds nothing; `nullptr` stands for an absent list.
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

namespace velkor {

template <class T>
class ContractList {
 public:
  using value_type = T;
  using const_iterator = typename std::vector<T>::const_iterator;
  using iterator = const_iterator;

  ContractList() : items_(SharedEmpty()) {}
  ContractList(std::nullptr_t) {}     // NOLINT(google-explicit-constructor): an absent list
  ContractList(std::vector<T> items)  // NOLINT(google-explicit-constructor)
      : items_(std::make_shared<const std::vector<T>>(std::move(items))) {}
  ContractList(std::initializer_list<T> items) : ContractList(std::vector<T>(items)) {}

  static ContractList Empty() { return ContractList(); }
  static ContractList Absent() { return ContractList(nullptr); }

  bool IsAbsent() const noexcept { return !items_; }
  // The items; an absent list reads as empty so that walking it is safe.
  const std::vector<T>& Items() const noexcept { return items_ ? *items_ : *SharedEmpty(); }
  std::size_t size() const noexcept { return Items().size(); }
  bool empty() const noexcept { return Items().empty(); }
  const_iterator begin() const noexcept { return Items().begin(); }
  const_iterator end() const noexcept { return Items().end(); }
  const T& operator[](std::size_t index) const { return Items()[index]; }
  const T& at(std::size_t index) const { return Items().at(index); }

  // Identity, never content.
  friend bool operator==(const ContractList& a, const ContractList& b) noexcept { return a.items_ == b.items_; }
  std::size_t IdentityHash() const noexcept { return std::hash<const void*>{}(items_.get()); }
  bool SameAs(const ContractList& other) const noexcept { return items_ == other.items_; }

 private:
  static const std::shared_ptr<const std::vector<T>>& SharedEmpty() {
    static const std::shared_ptr<const std::vector<T>> empty = std::make_shared<const std::vector<T>>();
    return empty;
  }

  std::shared_ptr<const std::vector<T>> items_;
};

}  // namespace velkor
