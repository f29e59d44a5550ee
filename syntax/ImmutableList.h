#pragma once
// The one list type of every record model. Lists are immutable and compare by
// identity: two lists are equal only when they share storage. Every empty
// list of an element type is the same shared object, so empty lists always
// compare equal while separately built non-empty ones never do.
//
// A list may also be absent (`nullptr`, `Absent()`), for the records whose
// members tell "no list" from "an empty list". An absent list reads as empty,
// so walking it is always safe; only `IsAbsent()` and identity tell it apart.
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
  // NOLINTNEXTLINE(google-explicit-constructor): an absent list.
  ImmutableList(std::nullptr_t) noexcept {}
  // An empty vector gives the shared empty list, wherever the list is built
  // (a JSON reader or a catalog loader included): only equality can tell
  // empty lists apart, and no output or check relies on that.
  // NOLINTNEXTLINE(google-explicit-constructor): lists are built from vectors everywhere.
  ImmutableList(std::vector<T> items)
      : items_(items.empty() ? SharedEmpty() : std::make_shared<const std::vector<T>>(std::move(items))) {}
  ImmutableList(std::initializer_list<T> items) : ImmutableList(std::vector<T>(items)) {}

  static ImmutableList Empty() { return ImmutableList(); }
  static ImmutableList Absent() noexcept { return ImmutableList(nullptr); }

  bool IsAbsent() const noexcept { return !items_; }
  // This list, or the shared empty list in place of an absent one.
  ImmutableList OrEmpty() const& { return items_ ? *this : ImmutableList(); }
  ImmutableList OrEmpty() && { return items_ ? std::move(*this) : ImmutableList(); }
  // The items; an absent list reads as empty.
  const std::vector<T>& Items() const noexcept { return items_ ? *items_ : *SharedEmpty(); }
  std::size_t size() const noexcept { return Items().size(); }
  bool empty() const noexcept { return Items().empty(); }
  const_iterator begin() const noexcept { return Items().begin(); }
  const_iterator end() const noexcept { return Items().end(); }
  const T& operator[](std::size_t i) const { return Items()[i]; }
  const T& at(std::size_t i) const { return Items().at(i); }
  const T& front() const { return Items().front(); }
  const T& back() const { return Items().back(); }
  // A fresh vector with the same elements, to build a changed list from.
  std::vector<T> ToVector() const { return Items(); }

  // The address of the shared storage (null when absent): what equality and
  // hashing look at.
  const void* Identity() const noexcept { return items_.get(); }
  std::size_t IdentityHash() const noexcept { return std::hash<const void*>{}(items_.get()); }
  friend bool operator==(const ImmutableList& a, const ImmutableList& b) noexcept { return a.items_ == b.items_; }

  // Hands the storage over to a caller that releases it later (iterative
  // destruction of deep records). The list is unusable afterwards.
  std::shared_ptr<const void> ReleaseStorage() noexcept { return std::move(items_); }

 private:
  // Held without an owner, so that copying or dropping an empty list never
  // counts references: every thread makes and drops empty lists all the
  // time, and one shared counter made them wait on each other. The storage
  // is never destroyed, so a list outliving static destruction stays valid.
  static const std::shared_ptr<const std::vector<T>>& SharedEmpty() {
    static const std::shared_ptr<const std::vector<T>> empty(std::shared_ptr<const std::vector<T>>(),
                                                             new const std::vector<T>());
    return empty;
  }

  std::shared_ptr<const std::vector<T>> items_;
};

}  // namespace velkor

template <class T>
struct std::hash<velkor::ImmutableList<T>> {
  std::size_t operator()(const velkor::ImmutableList<T>& list) const noexcept { return list.IdentityHash(); }
};
