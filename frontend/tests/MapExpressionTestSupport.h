#pragma once
// A compact text form of mapped expressions, sources and pipeline steps, so
// that the query and expression mapping tests compare one line per case
// instead of walking records by hand. Spans are left out; the tests that
// care about a span check it with Covered().
#include <string>

#include "syntax/SyntaxNodes.h"
#include "syntax/VelkorParseResult.h"

namespace velkor::frontendtest {

// Identifiers as written, "Q[a,b]" for qualified names, literals as
// "Kind:text", binary "(l op r)", unary "(-u x)", calls "f(x, y)" and so on.
std::string RenderExpression(const VelkorExpressionPtr& expression);
std::string RenderOrdering(const OrderingPtr& ordering);
std::string RenderProjection(const ProjectionPtr& projection);
std::string RenderSource(const QuerySourcePtr& source);
std::string RenderOperation(const QueryOperationPtr& operation);
// "source | op | op ..." with "with{name=query; ...}" in front when the
// query has bindings.
std::string RenderQuery(const QueryExpressionPtr& query);

// The query of the only statement (a query, view or value statement).
QueryExpressionPtr OnlyQuery(const VelkorParseResult& result);
// The value expression of the only statement, a value declaration.
VelkorExpressionPtr OnlyValue(const VelkorParseResult& result);

}  // namespace velkor::frontendtest
