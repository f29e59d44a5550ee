#pragma once
// Which relations a query reads by name from around it: its table source
// and join sources, and what its subqueries, set operations, applies and
// `with` bindings read, less the names its own bindings hide. A binding of
// the query's hides that name from the query and its other bindings; only
// its own body reads the name from around the query.
//
// The names of every nested query are worked out once and kept by query:
// each level of a nested query asks about the bindings of the levels inside
// it, whose bodies hold those levels again.
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "syntax/SyntaxNodes.h"
#include "syntax/Text.h"

namespace velkor {

class SourceReads {
 public:
  bool Reads(const QueryExpression& query, std::string_view name);
  bool Reads(const QueryExpressionPtr& query, std::string_view name);

 private:
  using NameSet = std::set<std::string, text::IgnoreCaseLess>;
  using NameSetPtr = std::shared_ptr<const NameSet>;
  NameSetPtr Names(const QueryExpressionPtr& query);
  NameSetPtr Collect(const QueryExpression& query);

  // An entry holds its query, so that no other query can take its address
  // while it is kept.
  struct Entry {
    QueryExpressionPtr Query;
    NameSetPtr Names;
  };
  std::unordered_map<const QueryExpression*, Entry> names_;
};

}  // namespace velkor
