#pragma once
// What the statement metadata of the SQL analysis leaves out. The metadata
// describes a query by a few texts and lists, and some constructs leave no
// trace there (a set operation keeps one branch, SELECT DISTINCT, a USING
// join, a comma-separated FROM list, a FROM subquery, NULLS FIRST, a LIMIT
// with two numbers, a nested query's ORDER BY taken for the outer one). A
// translation from such metadata would mean something else than the SQL, so
// this walk over the statement's own parse tree names the first such
// construct and the producer refuses the statement.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velkor {

struct ClickHouseReverseStatementShape {
  // Byte range of the top-level statement node in the text.
  std::size_t StartByte = 0;
  std::size_t EndByte = 0;
  // The first construct the metadata cannot carry; absent when none.
  std::optional<std::string> Refusal;
  // The statement's own SELECT is SELECT DISTINCT (without ON).
  bool Distinct = false;
  // The metadata gives a query the last ORDER BY anywhere below it: for a
  // query without an ORDER BY of its own that is a window's, which orders
  // no rows. Such lists, and the lists that are a query's own, by `OrderKey`.
  std::vector<std::string> WindowOrderKeys;
  std::vector<std::string> OwnOrderKeys;
};

class ClickHouseReverseQueryShape {
 public:
  ClickHouseReverseQueryShape() = delete;

  // One entry per top-level statement of the text, in text order. The walk
  // keeps its own stack, so it is linear in the tree and never deepens the
  // call stack.
  static std::vector<ClickHouseReverseStatementShape> Inspect(std::string_view sql);

  // One ORDER BY list as text: each item's expression text and direction.
  static std::string OrderKey(const std::vector<std::pair<std::string, bool>>& items);
};

}  // namespace velkor
