#pragma once
// The scalar type inferrer: a shallow inference of an expression's type from
// the syntax alone, under the row a context describes. It reads the lowerer's
// services (extension-column expansion, compile-time values and their types,
// the scalar names in scope, the routines by name) through a reference to the
// lowerer, owns nothing but its recursion bound, and reports nothing.
#include "clickhouse/schema/ClickHouseTypes.h"
#include "compiler/plan/QueryContext.h"
#include "syntax/SyntaxNodes.h"

namespace velkor {

class ClickHouseLowerer;

class ScalarTypeInferrer {
 public:
  explicit ScalarTypeInferrer(ClickHouseLowerer& lowerer) : lowerer_(lowerer) {}
  ScalarTypeInferrer(const ScalarTypeInferrer&) = delete;
  ScalarTypeInferrer& operator=(const ScalarTypeInferrer&) = delete;

  // UNKNOWN when nothing tells the type; extension columns are expanded.
  ClickHouseTypeRef InferType(const VelkorExpressionPtr& expression, const QueryContext* context);
  ClickHouseTypeRef InferType(const VelkorExpressionPtr& expression, const QueryContext* context,
                              bool expandExtensionColumns);
  // Parentheses, unary operators and named arguments (whose operand carries
  // the type and the names to check), and extension-column expansions when
  // `expand` is set, peeled in a loop so a long run of them takes no stack;
  // none when a wrapper has no operand.
  VelkorExpressionPtr PeelSingleOperandWrappers(VelkorExpressionPtr expression, const QueryContext* context,
                                                bool expand);
  ClickHouseTypeRef InferBinaryResultType(const BinaryExpression& binary, const QueryContext* context);
  ClickHouseTypeRef InferCaseExpressionType(const CaseExpression& expression, const QueryContext* context);

 private:
  ClickHouseLowerer& lowerer_;
};

}  // namespace velkor
