#pragma once
// A set of report-once keys (names compare ordinally ignoring case) that
// only grows, and that can be put back to the size it had earlier. Silent
// inference takes back the keys it added this way: a copy of every set
// before each silent inference made a source with many reports cost the
// square of their number.
#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "syntax/Text.h"

namespace velkor {

class ReportedOnceSet {
 public:
  using Keys = std::set<std::string, text::IgnoreCaseLess>;

  // Adds the key; `.second` of the result is true when it was new.
  std::pair<Keys::const_iterator, bool> insert(std::string key) {
    auto inserted = keys_.insert(std::move(key));
    if (inserted.second) added_.push_back(inserted.first);
    return inserted;
  }
  bool contains(std::string_view key) const { return keys_.find(key) != keys_.end(); }
  std::size_t size() const { return keys_.size(); }
  Keys::const_iterator begin() const { return keys_.begin(); }
  Keys::const_iterator end() const { return keys_.end(); }

  // The state to come back to: the number of keys added so far.
  std::size_t Mark() const { return added_.size(); }
  // Removes every key added after `mark`, the latest first.
  void RollBack(std::size_t mark) {
    while (added_.size() > mark) {
      keys_.erase(added_.back());
      added_.pop_back();
    }
  }

 private:
  Keys keys_;
  // Every key in the order it was added (set iterators stay valid).
  std::vector<Keys::const_iterator> added_;
};

}  // namespace velkor
