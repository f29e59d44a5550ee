#include "clickhouse/schema/ClickHouseBuiltinFunctionNames.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "syntax/Text.h"

namespace velkor {

namespace {

using ExactSet = std::unordered_set<std::string>;
using AnyCaseSet = std::unordered_set<std::string, text::IgnoreCaseHash, text::IgnoreCaseEqual>;

// Names ClickHouse knows as written, and those it knows in any letter case.
struct NameSet {
  ExactSet Exact;
  AnyCaseSet AnyCase;

  void Add(std::string name, bool anyCase) {
    if (anyCase)
      AnyCase.insert(std::move(name));
    else
      Exact.insert(std::move(name));
  }
  bool Contains(std::string_view name) const {
    return Exact.count(std::string(name)) != 0 || AnyCase.count(name) != 0;
  }
};

struct FunctionNames {
  NameSet Functions;   // plain functions
  NameSet Aggregates;  // aggregate and window functions, which combinators may follow
  NameSet Tables;      // table functions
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
    const std::string_view line = text::Trim(data.substr(start, end - start));
    start = end + 1;
    if (line.empty() || line.front() == '#') continue;
    // kind, letter case, then the name: the rest of the line (a data type
    // such as DOUBLE PRECISION has a blank in it).
    const std::size_t first = line.find(' ');
    if (first == std::string_view::npos) continue;
    const std::size_t second = line.find(' ', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view kind = line.substr(0, first);
    const bool anyCase = line.substr(first + 1, second - first - 1) == "anycase";
    std::string name(text::Trim(line.substr(second + 1)));
    if (kind == "aggregate") {
      names.LongestAggregate = std::max(names.LongestAggregate, name.size());
      names.Aggregates.Add(std::move(name), anyCase);
    } else if (kind == "combinator") {
      names.Combinators.push_back(std::move(name));
    } else if (kind == "function") {
      names.Functions.Add(std::move(name), anyCase);
    } else if (kind == "table") {
      names.Tables.Add(std::move(name), anyCase);
    }
    // Data types ("type") name no routine.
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
      if (current.size() <= combinator.size() || !current.ends_with(combinator)) continue;
      const std::string_view stem = current.substr(0, current.size() - combinator.size());
      if (visited[stem.size()]) continue;
      visited[stem.size()] = true;
      // Only a short stem can be an aggregate's name; hashing the long ones
      // would make a long chain quadratic.
      if (stem.size() <= names.LongestAggregate && names.Aggregates.Contains(stem)) return true;
      pending.push_back(stem.size());
    }
  }
  return false;
}

}  // namespace

bool ClickHouseBuiltinFunctionNames::Contains(std::string_view name) {
  const FunctionNames& names = Names();
  if (names.Functions.Contains(name) || names.Aggregates.Contains(name) || names.Tables.Contains(name)) return true;
  return IsCombinedAggregate(names, name);
}

bool ClickHouseBuiltinFunctionNames::IsTableFunction(std::string_view name) { return Names().Tables.Contains(name); }

}  // namespace velkor
