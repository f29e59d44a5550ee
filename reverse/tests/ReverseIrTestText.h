#pragma once
// A compact text of reverse IR expressions and queries for the tests:
// binary(a, "+", b), function(count, [x], distinct), and one line per
// operation of a query.
#include <string>

#include "contracts/ReverseIr.h"

namespace velkor::testing {

std::string ExpressionText(const ReverseIrExpressionPtr& expression);
std::string OperationText(const ReverseIrOperationPtr& operation);
// The source, then one operation per line.
std::string QueryText(const ReverseIrQuery& query);

}  // namespace velkor::testing
