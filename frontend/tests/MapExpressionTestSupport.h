#pragma once
// Mapped records as the syntax dump writes them, so the query and expression
// mapping tests compare whole records, one dump per case, instead of walking
// them by hand. Spans are left out; the tests that care about a span check it
// with Covered().
#include <cstddef>
#include <memory>
#include <string>

#include "syntax/SyntaxNodes.h"
#include "syntax/VelkorParseResult.h"

namespace velkor::frontendtest {

// The dump without spans, lines broken at kDumpWidth columns; "null" for an
// absent record.
inline constexpr std::size_t kDumpWidth = 100;
std::string Dump(const VelkorNodePtr& node);
template <class T>
std::string Dump(const std::shared_ptr<const T>& node) {
  return Dump(VelkorNodePtr(node));
}

// Every statement's dump, then one line per diagnostic: "! " followed by
// Describe() with the covered text quoted as the dump quotes strings (the
// expected part of a mapper corpus case).
std::string DumpResult(const VelkorParseResult& result, const std::string& text);

// The query of the only statement (a query, view or value statement).
QueryExpressionPtr OnlyQuery(const VelkorParseResult& result);
// The value expression of the only statement, a value declaration.
VelkorExpressionPtr OnlyValue(const VelkorParseResult& result);

}  // namespace velkor::frontendtest
