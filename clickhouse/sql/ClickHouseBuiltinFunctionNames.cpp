#include "clickhouse/sql/ClickHouseBuiltinFunctionNames.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "syntax/Text.h"

namespace velkor {

namespace {

using NameSet = std::unordered_set<std::string, text::IgnoreCaseHash, text::IgnoreCaseEqual>;

struct FunctionNames {
  NameSet Functions;   // plain and table functions
  NameSet Aggregates;  // names that combinators may follow
  std::size_t LongestAggregate = 0;
  std::vector<std::string> Combinators;
};

FunctionNames Load() {
  FunctionNames names;
  const std::string_view data = ClickHouseBuiltinFunctionNames::DataText();
  std::size_t start = 0;
  while (start < data.size()) {
    std::size_t end = data.find('\n', start);
    if (end == std::string_view::npos) end = data.size();
    const std::string line = text::Trimmed(data.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line.front() == '#') continue;
    const std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) continue;
    const std::string_view kind = std::string_view(line).substr(0, blank);
    std::string name = text::Trimmed(std::string_view(line).substr(blank + 1));
    if (kind == "aggregate") {
      names.LongestAggregate = std::max(names.LongestAggregate, name.size());
      names.Aggregates.insert(std::move(name));
    } else if (kind == "combinator") {
      names.Combinators.push_back(std::move(name));
    } else {
      names.Functions.insert(std::move(name));
    }
  }
  return names;
}

const FunctionNames& Names() {
  static const FunctionNames names = Load();
  return names;
}

// An aggregate name with combinator suffixes stripped from the end, one at
// a time. Every path is tried, since one combinator may end with another's
// letters (State, MergeState); a stem is a prefix of the name, so its length
// names it and each is visited once, which keeps long chains linear.
bool IsCombinedAggregate(const FunctionNames& names, std::string_view name) {
  std::vector<bool> visited(name.size() + 1, false);
  std::vector<std::size_t> pending{name.size()};
  while (!pending.empty()) {
    const std::string_view current = name.substr(0, pending.back());
    pending.pop_back();
    for (const std::string& combinator : names.Combinators) {
      if (current.size() <= combinator.size() || !text::EndsWithIgnoreCase(current, combinator)) continue;
      const std::string_view stem = current.substr(0, current.size() - combinator.size());
      if (visited[stem.size()]) continue;
      visited[stem.size()] = true;
      // Only a short stem can be an aggregate's name; hashing the long ones
      // would make a long chain quadratic.
      if (stem.size() <= names.LongestAggregate && names.Aggregates.count(stem) != 0) return true;
      pending.push_back(stem.size());
    }
  }
  return false;
}

}  // namespace

bool ClickHouseBuiltinFunctionNames::Contains(std::string_view name) {
  const FunctionNames& names = Names();
  if (names.Functions.count(name) != 0 || names.Aggregates.count(name) != 0) return true;
  return IsCombinedAggregate(names, name);
}

}  // namespace velkor
