#pragma once
// The one list type of the syntax model. Lists are immutable and compare by
// identity: two lists are equal only when they share storage. Every empty
// list of an element type is the same shared object, so empty lists always
// compare equal while separately built non-empty ones never do.
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

namespace velkor {

template <class T>
class ImmutableList {
 public:
  using value_type = T;
  using const_iterator = typename std::vector<T>::const_iterator;
  using iterator = const_iterator;

  ImmutableList() : items_(SharedEmpty()) {}
  // NOLINTNEXTLINE(google-explicit-constructor): lists are built from vectors everywhere.
  ImmutableList(std::vector<T> items)
      : items_(items.empty() ? SharedEmpty() : std::make_shared<std::vector<T>>(std::move(items))) {}
  ImmutableList(std::initializer_list<T> items) : ImmutableList(std::vector<T>(items)) {}

  std::size_t size() const noexcept { return items_->size(); }
  bool empty() const noexcept { return items_->empty(); }
  const_iterator begin() const noexcept { return items_->begin(); }
  const_iterator end() const noexcept { return items_->end(); }
  const T& operator[](std::size_t i) const { return (*items_)[i]; }
  const T& front() const { return items_->front(); }
  const T& back() const { return items_->back(); }
  const std::vector<T>& Items() const noexcept { return *items_; }
  // A fresh vector with the same elements, to build a changed list from.
  std::vector<T> ToVector() const { return *items_; }

  // The address of the shared storage: what equality and hashing look at.
  const void* Identity() const noexcept { return items_.get(); }
  friend bool operator==(const ImmutableList& a, const ImmutableList& b) noexcept { return a.items_ == b.items_; }

  // Hands the storage over to a caller that releases it later (the syntax
  // records' iterative destruction). The list is unusable afterwards.
  std::shared_ptr<const void> ReleaseStorage() noexcept { return std::move(items_); }

 private:
  static const std::shared_ptr<const std::vector<T>>& SharedEmpty() {
    static const std::shared_ptr<const std::vector<T>> empty = std::make_shared<const std::vector<T>>();
    return empty;
  }

  std::shared_ptr<const std::vector<T>> items_;
};

}  // namespace velkor

template <class T>
struct std::hash<velkor::ImmutableList<T>> {
  std::size_t operator()(const velkor::ImmutableList<T>& list) const noexcept {
    return std::hash<const void*>{}(list.Identity());
  }
};
