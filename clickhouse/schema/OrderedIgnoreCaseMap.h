#pragma once
// A map whose keys compare ordinally ignoring case and whose iteration
// follows the order in which keys were first inserted. Replacing the value of
// a key keeps the key's place and its first spelling. Lookups are O(1) on
// average through a hash index beside the ordered entries.
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "syntax/Text.h"

namespace velkor {

template <class V>
class OrderedIgnoreCaseMap {
 public:
  using Entry = std::pair<std::string, V>;
  using const_iterator = typename std::vector<Entry>::const_iterator;

  OrderedIgnoreCaseMap() = default;

  // Inserts or replaces; returns true when the key was new.
  bool Set(std::string key, V value) {
    if (auto it = index_.find(std::string_view(key)); it != index_.end()) {
      entries_[it->second].second = std::move(value);
      return false;
    }
    index_.emplace(key, entries_.size());
    entries_.emplace_back(std::move(key), std::move(value));
    return true;
  }

  const V* Find(std::string_view key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }
  V* FindMutable(std::string_view key) {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }
  bool Contains(std::string_view key) const { return index_.find(key) != index_.end(); }

  std::size_t Size() const { return entries_.size(); }
  bool Empty() const { return entries_.empty(); }
  const std::vector<Entry>& Entries() const { return entries_; }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

  // Removes the keys inserted after the first `size` ones, the latest first.
  void Truncate(std::size_t size) {
    while (entries_.size() > size) {
      index_.erase(index_.find(std::string_view(entries_.back().first)));
      entries_.pop_back();
    }
  }

  void Reserve(std::size_t count) {
    entries_.reserve(count);
    index_.reserve(count);
  }

 private:
  std::vector<Entry> entries_;
  std::unordered_map<std::string, std::size_t, text::IgnoreCaseHash, text::IgnoreCaseEqual> index_;
};

}  // namespace velkor
