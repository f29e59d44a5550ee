#pragma once
// The output name an expression gives a column when no alias is written,
// and the columns a ClickHouse array-join step introduces.
#include <string>
#include <string_view>
#include <vector>

#include "syntax/SyntaxKind.h"

namespace velkor {

class ColumnNameInference {
 public:
  ColumnNameInference() = delete;

  // Identifiers, calls and named arguments give their name; parentheses,
  // unary operators, filtered aggregates and JSON accessors look inside;
  // array, tuple and lambda literals give "array", "tuple" and "lambda";
  // anything else (and nothing) gives the fallback.
  static std::string InferColumnName(const VelkorExpression* expression, std::string_view fallback);

  // A projection's output name: its alias, else its expression's inferred
  // name with the fallback.
  static std::string OutputName(const Projection& projection, std::string_view fallback);

  // For a step named exactly "arrayJoin" or "leftArrayJoin": per scalar
  // argument, the name after "->" (the last part of a qualified name), else
  // the argument's inferred name with the fallback "value". Nothing for any
  // other step.
  static std::vector<std::string> ClickHouseArrayJoinAliases(const ExtensionMethodOperation& step);

  // The aliases of the array-join steps after the set operation whose right
  // side is `setQuery`: the plan puts them on the source's row already, and
  // the set operation's left side does not have them.
  static std::vector<std::string> ArrayJoinAliasesAfter(const QueryExpression& query, const QueryExpression* setQuery);
};

}  // namespace velkor
