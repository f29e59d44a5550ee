#pragma once
// Answers whether a diagnostic was reported already, among the first n of
// the compile's list, without walking the list: an inner stage of a staged
// query reports again much of what the query it was cut from reported, and
// a search of the whole list for each of those cost the square of the
// number of reports in a source with many of them. The list only ever
// changes at its end; whoever cuts it back says so, and what was indexed
// past the cut goes.
#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "syntax/VelkorDiagnostic.h"

namespace velkor {

class ReportedDiagnosticIndex {
 public:
  // Whether one of list[0, count) equals the diagnostic.
  bool Contains(const std::vector<VelkorDiagnostic>& list, std::size_t count, const VelkorDiagnostic& diagnostic) {
    while (hashes_.size() < count && hashes_.size() < list.size()) {
      const std::size_t hash = Hash(list[hashes_.size()]);
      positions_.emplace(hash, hashes_.size());
      hashes_.push_back(hash);
    }
    const auto [first, last] = positions_.equal_range(Hash(diagnostic));
    for (auto it = first; it != last; ++it)
      if (it->second < count && it->second < list.size() && list[it->second] == diagnostic) return true;
    return false;
  }

  // The list was cut back to `size` entries.
  void Truncated(std::size_t size) {
    while (hashes_.size() > size) {
      const std::size_t index = hashes_.size() - 1;
      const auto [first, last] = positions_.equal_range(hashes_.back());
      for (auto it = first; it != last; ++it)
        if (it->second == index) {
          positions_.erase(it);
          break;
        }
      hashes_.pop_back();
    }
  }

 private:
  // Equal diagnostics hash alike: the hash reads part of what equality
  // compares.
  static std::size_t Hash(const VelkorDiagnostic& diagnostic) {
    std::size_t hash = std::hash<std::string>()(diagnostic.Message());
    hash = hash * 31 + std::hash<std::string>()(diagnostic.Code());
    hash = hash * 31 + static_cast<std::size_t>(diagnostic.Span().Start.Offset);
    return hash * 31 + static_cast<std::size_t>(diagnostic.Span().End.Offset);
  }

  std::vector<std::size_t> hashes_;
  std::unordered_multimap<std::size_t, std::size_t> positions_;
};

}  // namespace velkor
