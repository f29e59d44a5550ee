#pragma once
// Private to the compiler's extension files: one rebuild of an expression
// with each direct child expression passed through a rewrite, shared by the
// substitution of extension-method arguments, the expansion of extension
// columns and the qualification of receiver columns.
#include <functional>

#include "syntax/SyntaxNodes.h"

namespace velkor {

using ExpressionRewrite = std::function<VelkorExpressionPtr(const VelkorExpressionPtr&)>;

// Operands, inner and named-argument values, CASE clauses and else, array
// and tuple elements, lambda bodies, call arguments, filtered aggregates,
// JSON accessors and windows; any other expression comes back unchanged.
// A child that comes back as the same object keeps the parent as it is.
VelkorExpressionPtr RebuildExpressionChildren(const VelkorExpressionPtr& expression, const ExpressionRewrite& rewrite);

// Deeper expressions than this are left as they are by the rewrites, so a
// pathological nesting cannot exhaust the stack.
inline constexpr int kMaxExtensionRewriteDepth = 2000;

}  // namespace velkor
