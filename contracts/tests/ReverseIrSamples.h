#pragma once
// Small builders for reverse IR test fixtures, and one document that holds
// every record kind.
#include <string>

#include "contracts/ReverseIr.h"

namespace velkor::testing {

inline BackendSourceSpan At(int line, int column, int length) {
  const int offset = column - 1;
  return BackendSourceSpan{{line, column, offset}, {line, column + length, offset + length}};
}

inline ReverseIrNodeState Ok() { return ReverseIrNodeState::Lossless(); }

inline ReverseIrExpressionPtr Id(ContractList<std::string> parts) {
  return std::make_shared<ReverseIrIdentifierExpression>(std::move(parts), At(1, 1, 1), Ok());
}
inline ReverseIrExpressionPtr Lit(std::string text, ReverseIrLiteralKind kind = ReverseIrLiteralKind::Number) {
  return std::make_shared<ReverseIrLiteralExpression>(std::move(text), kind, At(1, 1, 1), Ok());
}
inline ReverseIrQueryPtr TableQuery(ContractList<std::string> name) {
  return std::make_shared<ReverseIrQuery>(
      ContractList<ReverseIrBindingPtr>{},
      std::make_shared<ReverseIrTableSource>(std::move(name), std::nullopt, At(1, 1, 5), Ok()),
      ContractList<ReverseIrOperationPtr>{}, At(1, 1, 5), Ok());
}

// A document in which every statement, source, operation and expression
// kind, and every record outside the families, occurs at least once.
inline ReverseIrDocumentPtr EveryRecordKindDocument() {
  using S = std::string;
  const auto span = At(1, 1, 20);
  const auto lossy = ReverseIrNodeState::Lossy("VELKOR_REVERSE_IR_LOSSY_CHILD", "project contains a lossy child.");
  const auto unsupported = ReverseIrNodeState::Unsupported("VELKOR_REVERSE_IR_UNSUPPORTED_EXPRESSION", "no form");

  auto ordering = std::make_shared<ReverseIrOrdering>(Id({"a"}), true, false, span, Ok());
  auto count = std::make_shared<ReverseIrFunctionExpression>(
      ContractList<S>{"count"},
      ContractList<ReverseIrExpressionPtr>{std::make_shared<ReverseIrStarExpression>(ContractList<S>{}, span, Ok())},
      true, span, Ok());
  auto window = std::make_shared<ReverseIrWindowExpression>(count, ContractList<ReverseIrExpressionPtr>{Id({"t", "g"})},
                                                            ContractList<ReverseIrOrderingPtr>{ordering}, span, Ok());
  auto filtered = std::make_shared<ReverseIrFilteredExpression>(
      count, std::make_shared<ReverseIrBinaryExpression>(Id({"x"}), ">", Lit("1"), span, Ok()), span, Ok());
  auto caseExpression = std::make_shared<ReverseIrCaseExpression>(
      Id({"k"}),
      ContractList<ReverseIrCaseBranchPtr>{
          std::make_shared<ReverseIrCaseBranch>(Lit("1"), Lit("'one'", ReverseIrLiteralKind::String), span, Ok())},
      std::make_shared<ReverseIrParenthesizedExpression>(Lit("NULL", ReverseIrLiteralKind::Null), span, Ok()), span,
      Ok());
  auto array = std::make_shared<ReverseIrArrayExpression>(
      ContractList<ReverseIrExpressionPtr>{Lit("TRUE", ReverseIrLiteralKind::Boolean),
                                           Lit("DATE '2024-01-01'", ReverseIrLiteralKind::DateTime)},
      span, Ok());
  auto negated = std::make_shared<ReverseIrUnaryExpression>(
      "NOT", std::make_shared<ReverseIrParameterExpression>("$1", span, Ok()), span, Ok());
  auto broken = std::make_shared<ReverseIrUnsupportedExpression>("invalid_expression", span, unsupported);

  auto inner = TableQuery({"db", "events"});
  auto rowsFunction = std::make_shared<ReverseIrFunctionExpression>(
      ContractList<S>{"generate_series"}, ContractList<ReverseIrExpressionPtr>{Lit("1"), Lit("3")}, false, span, Ok());

  ContractList<ReverseIrOperationPtr> operations{
      std::make_shared<ReverseIrProjectOperation>(
          ContractList<ReverseIrProjectionPtr>{
              std::make_shared<ReverseIrProjection>(window, S("w"), span, Ok()),
              std::make_shared<ReverseIrProjection>(filtered, std::nullopt, span, Ok()),
              std::make_shared<ReverseIrProjection>(caseExpression, S(""), span, Ok()),
              std::make_shared<ReverseIrProjection>(broken, std::nullopt, span, unsupported)},
          span, lossy),
      std::make_shared<ReverseIrFilterOperation>(negated, span, Ok()),
      std::make_shared<ReverseIrJoinOperation>(
          ReverseIrJoinKind::Left,
          std::make_shared<ReverseIrTableSource>(ContractList<S>{"db", "users"}, S("u"), span, Ok()),
          std::make_shared<ReverseIrBinaryExpression>(Id({"u", "id"}), "=", Id({"t", "uid"}), span, Ok()), span, Ok()),
      std::make_shared<ReverseIrJoinOperation>(ReverseIrJoinKind::Cross,
                                               std::make_shared<ReverseIrValuesSource>(
                                                   ContractList<ContractList<ReverseIrExpressionPtr>>{
                                                       ContractList<ReverseIrExpressionPtr>{Lit("1"), Lit("2")},
                                                       ContractList<ReverseIrExpressionPtr>{Lit("3")}},
                                                   ContractList<S>{"a", "b"}, S("v"), span, Ok()),
                                               nullptr, span, Ok()),
      std::make_shared<ReverseIrApplyOperation>(std::make_shared<ReverseIrSubquerySource>(inner, "s", true, span, Ok()),
                                                true, span, Ok()),
      std::make_shared<ReverseIrApplyOperation>(
          std::make_shared<ReverseIrFunctionSource>(ContractList<S>{"numbers"},
                                                    ContractList<ReverseIrExpressionPtr>{Lit("10")}, std::nullopt,
                                                    false, span, Ok()),
          false, span, Ok()),
      std::make_shared<ReverseIrApplyOperation>(
          std::make_shared<ReverseIrRowsFromSource>(rowsFunction, true, S("r"), true, span, Ok()), false, span, Ok()),
      std::make_shared<ReverseIrApplyOperation>(
          std::make_shared<ReverseIrJsonTableSource>(Id({"doc"}), Lit("'$.items'", ReverseIrLiteralKind::String), "id",
                                                     "INTEGER", Lit("'$.id'", ReverseIrLiteralKind::String),
                                                     std::nullopt, true, span, Ok()),
          false, span, Ok()),
      std::make_shared<ReverseIrApplyOperation>(
          std::make_shared<ReverseIrUnsupportedSource>(
              "clickhouse_join_source", span,
              ReverseIrNodeState::Unsupported("VELKOR_REVERSE_IR_CLICKHOUSE_JOIN_SOURCE",
                                              "ClickHouse join metadata has no structured source.")),
          false, span, ReverseIrNodeState::Unsupported("VELKOR_REVERSE_IR_UNSUPPORTED_CHILD", "apply contains one.")),
      std::make_shared<ReverseIrGroupOperation>(ContractList<ReverseIrExpressionPtr>{Id({"t", "g"})}, span, Ok()),
      std::make_shared<ReverseIrHavingOperation>(count, span, Ok()),
      std::make_shared<ReverseIrOrderOperation>(ContractList<ReverseIrOrderingPtr>{ordering}, span, Ok()),
      std::make_shared<ReverseIrLimitOperation>(Lit("10"), span, Ok()),
      std::make_shared<ReverseIrOffsetOperation>(Lit("5"), span, Ok()),
      std::make_shared<ReverseIrDistinctOperation>(ContractList<ReverseIrExpressionPtr>{}, span, Ok()),
      std::make_shared<ReverseIrSetOperation>(ReverseIrSetKind::UnionAll, inner, span, Ok()),
      std::make_shared<ReverseIrSemiJoinOperation>(inner, Id({"user_id"}), "_in_user_id", span, Ok()),
      std::make_shared<ReverseIrArrayJoinOperation>(
          true, ContractList<ReverseIrProjectionPtr>{std::make_shared<ReverseIrProjection>(array, S("x"), span, Ok())},
          span, Ok()),
      std::make_shared<ReverseIrSettingsOperation>(
          ContractList<ReverseIrAssignmentPtr>{
              std::make_shared<ReverseIrAssignment>(ContractList<S>{"max_threads"}, Lit("4"), span, Ok())},
          span, Ok()),
      std::make_shared<ReverseIrExtensionOperation>(
          "limitBy", ContractList<ReverseIrExpressionPtr>{Lit("1"), Id({"g"})}, span, Ok()),
      std::make_shared<ReverseIrUnsupportedOperation>("window_frame", span,
                                                      ReverseIrNodeState::Unsupported("VELKOR_X", "no operation")),
  };
  auto query = std::make_shared<ReverseIrQuery>(
      ContractList<ReverseIrBindingPtr>{std::make_shared<ReverseIrBinding>("recent", inner, true, span, Ok())},
      std::make_shared<ReverseIrTableSource>(ContractList<S>{"db", "t"}, S("t"), span, Ok()), operations, span, lossy);

  auto target = std::make_shared<ReverseIrTableSource>(ContractList<S>{"db", "t"}, std::nullopt, span, Ok());
  auto returning = ContractList<ReverseIrProjectionPtr>{
      std::make_shared<ReverseIrProjection>(Id({"new", "id"}), std::nullopt, span, Ok())};
  auto aliases = std::make_shared<ReverseIrReturningAliases>("old", "new", span, Ok());
  auto assignments = ContractList<ReverseIrAssignmentPtr>{
      std::make_shared<ReverseIrAssignment>(ContractList<S>{"t", "n"}, Lit("0"), span, Ok())};

  ContractList<ReverseIrStatementPtr> statements{
      std::make_shared<ReverseIrQueryStatement>(query, span, lossy),
      std::make_shared<ReverseIrViewStatement>("analytics.v", inner, true, span, Ok()),
      std::make_shared<ReverseIrFunctionStatement>("f", ContractList<S>{"a Int32"}, inner, span, Ok()),
      std::make_shared<ReverseIrInsertStatement>(target, ContractList<S>{"id"}, inner, returning, span, Ok(), aliases),
      std::make_shared<ReverseIrUpdateStatement>(target, assignments, Id({"ok"}), returning, span, Ok()),
      std::make_shared<ReverseIrDeleteStatement>(target, nullptr, ContractList<ReverseIrProjectionPtr>{}, span, Ok()),
      std::make_shared<ReverseIrMergeStatement>(
          target, inner, std::make_shared<ReverseIrBinaryExpression>(Id({"a"}), "=", Id({"b"}), span, Ok()),
          ContractList<ReverseIrMergeActionPtr>{
              std::make_shared<ReverseIrMergeAction>("matched", "update", nullptr, assignments,
                                                     ContractList<ReverseIrProjectionPtr>{}, span, Ok()),
              std::make_shared<ReverseIrMergeAction>("notmatched", "insert", Id({"c"}),
                                                     ContractList<ReverseIrAssignmentPtr>{}, returning, span, Ok())},
          ContractList<ReverseIrProjectionPtr>{}, span, Ok()),
      std::make_shared<ReverseIrCallStatement>(ContractList<S>{"s", "proc"},
                                               ContractList<ReverseIrExpressionPtr>{Lit("1")}, span, Ok()),
      std::make_shared<ReverseIrMaterializedViewCommandStatement>(ReverseIrMaterializedViewCommand::Drop,
                                                                  ContractList<S>{"mv"}, span, Ok()),
      std::make_shared<ReverseIrTableStatement>(
          ContractList<S>{"s", "t"},
          ContractList<ReverseIrColumnDefinitionPtr>{
              std::make_shared<ReverseIrColumnDefinition>("id", "UInt64", span, Ok())},
          ContractList<S>{"id"}, span, Ok()),
      std::make_shared<ReverseIrUnsupportedStatement>(
          "alter_statement", span,
          ReverseIrNodeState::Unsupported("VELKOR_REVERSE_IR_UNSUPPORTED_STATEMENT", "alter_statement has no form.")),
  };
  ContractList<BackendDiagnostic> diagnostics{
      BackendDiagnostic("VELKOR_REVERSE_IR_UNSUPPORTED_STATEMENT", BackendDiagnosticSeverity::Error,
                        "alter_statement has no form.", span,
                        MakeDiagnosticProperties({{"statementKind", "alter_statement"}})),
      BackendDiagnostic("sql_parse_error", BackendDiagnosticSeverity::Warning, "odd", BackendSourceSpan{})};
  return std::make_shared<ReverseIrDocument>(1, DialectIdentity::ClickHouse, statements, diagnostics, At(1, 1, 200),
                                             ReverseIrNodeState::Unsupported("VELKOR_REVERSE_IR_DOCUMENT", "errors"));
}

}  // namespace velkor::testing
