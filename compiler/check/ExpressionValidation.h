#pragma once
// The expression validator: checks a scalar expression against the columns
// visible where it stands (names resolve, comparisons and conditionals have
// comparable types, calls have the arguments their routines take, and
// constructs ClickHouse cannot express are refused), and a table function's
// arguments against its routine. Reports go to the compile's bag; nothing
// stops at the first problem.
//
// It calls many of the lowerer's services (extension columns and their
// receivers, compile-time values, the scalar names in scope, routines by
// name, the catalog, the report-once sets of expression issues and of
// extension ambiguities), so it holds a reference to the lowerer; the lowerer
// owns all that state. The types come from the scalar type inferrer. The
// validator owns nothing but its recursion bound.
#include <string>
#include <vector>

#include "clickhouse/schema/ClickHouseCallableSignature.h"
#include "clickhouse/schema/ClickHouseFunctionSpec.h"
#include "clickhouse/schema/ClickHouseTypes.h"
#include "compiler/plan/QueryContext.h"
#include "compiler/plan/VelkorRelRecords.h"
#include "syntax/SyntaxNodes.h"

namespace velkor {

class ClickHouseLowerer;
class ScalarTypeInferrer;

class ExpressionValidator {
 public:
  ExpressionValidator(ClickHouseLowerer& lowerer, ScalarTypeInferrer& types, DiagnosticBag& diagnostics)
      : lowerer_(lowerer), types_(types), diagnostics_(diagnostics) {}
  ExpressionValidator(const ExpressionValidator&) = delete;
  ExpressionValidator& operator=(const ExpressionValidator&) = delete;

  // An extension column is checked through its definition, whose own root is
  // not expanded again.
  void ValidateExpression(const VelkorExpressionPtr& expression, const QueryContext* context,
                          bool expandExtensionColumns = true);
  void ValidateLambdaExpression(const LambdaExpression& lambda, const QueryContext* context);
  void ValidateBinaryOperator(const BinaryExpression& binary, const QueryContext* context);
  // Only the values of conditionals and array literals, anywhere inside.
  void ValidateBranchTypesIn(const VelkorExpressionPtr& expression, const QueryContext* context);
  ClickHouseTypeRef BranchValueType(const VelkorExpressionPtr& expression, const QueryContext* context);
  void ValidateCommonBranchType(const std::string& construct, const std::vector<VelkorExpressionPtr>& branches,
                                const QueryContext* context, const SourceSpan& span);
  void ValidateColumnName(const std::string& name, const SourceSpan& span, const QueryContext* context);
  // Every registered receiver of an extension column, for the message of a
  // name none of them applies to.
  std::string ExtensionColumnCandidates(const std::string& name) const;
  void ValidateQualifiedColumn(const QualifiedIdentifierExpression& qualified, const QueryContext* context);

  // Table functions and calls against the routines by name.
  void ValidateTableFunctionSource(const TableFunctionSource& source, const ClickHouseCallableSignaturePtr& signature);
  void ValidateFunctionCall(const FunctionCallExpression& call);
  static std::string FormatExpectedArity(const ClickHouseFunctionSpec& spec);
  std::string FormatActualTypes(const NodeList<VelkorExpression>& arguments, const QueryContext* context);

 private:
  ClickHouseLowerer& lowerer_;
  ScalarTypeInferrer& types_;
  DiagnosticBag& diagnostics_;
};

}  // namespace velkor
