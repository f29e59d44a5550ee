/*
 * Builds reverse IR trees by hand, without parsing any text, so a test can start from a finished
 * document. The small helpers give their nodes a fixed position and the lossless state; the large
 * builder mixes them with direct constructor calls where a node needs another span, state or kind.
 * It works from the leaves upward, because each node takes its children as constructor arguments.
 * Several nodes hang under more than one parent, so the result is a graph of shared pointers and
 * not a strict tree. States are written out on each node and do not spread from child to parent
 * here.
 */
#pragma once
// Small builders for reverse IR test fixtures, and one document that holds
// every record kind.
#include <string>

#include "contracts/ReverseIr.h"

namespace velkor::testing {

inline BackendSourceSpan At(int line, int column, int length) {
  // Columns count from 1 and offsets from 0.
  const int offset = column - 1;
  return BackendSourceSpan{{line, column, offset}, {line, column + length, offset + length}};
}

inline ReverseIrNodeState Ok() { return ReverseIrNodeState::Lossless(); }

// One part makes a plain name and several a qualified one, so Id({"t", "g"}) is t.g. The span has
// length 1 whatever the parts are; do not compare it with the length of the name.
inline ReverseIrExpressionPtr Id(ImmutableList<std::string> parts) {
  return std::make_shared<ReverseIrIdentifierExpression>(std::move(parts), At(1, 1, 1), Ok());
}
// The text is stored as written, so a string literal brings its own quotes, as in "'one'". Any
// literal that is not a number must name its kind, or it is labelled Number.
inline ReverseIrExpressionPtr Lit(std::string text, ReverseIrLiteralKind kind = ReverseIrLiteralKind::Number) {
  return std::make_shared<ReverseIrLiteralExpression>(std::move(text), kind, At(1, 1, 1), Ok());
}
// The smallest query used here: one table without an alias, no bindings and no operations.
inline ReverseIrQueryPtr TableQuery(ImmutableList<std::string> name) {
  return std::make_shared<ReverseIrQuery>(
      ImmutableList<ReverseIrBindingPtr>{},
      std::make_shared<ReverseIrTableSource>(std::move(name), std::nullopt, At(1, 1, 5), Ok()),
      ImmutableList<ReverseIrOperationPtr>{}, At(1, 1, 5), Ok());
}

// A document in which every statement, source, operation and expression
// kind, and every record outside the families, occurs at least once.
inline ReverseIrDocumentPtr EveryRecordKindDocument() {
  using S = std::string;
  // Shared by the nodes built directly below, so parent and child often cover the same range.
  // Nodes from Id and Lit keep their own span of length 1.
  const auto span = At(1, 1, 20);
  // Carried by the project operation, the outer query and the query statement, which is the path
  // upward from the unsupported projection. A new unsupported child needs the states of its
  // parents set by hand in the same way.
  const auto lossy = ReverseIrNodeState::Lossy("VELKOR_REVERSE_IR_LOSSY_CHILD", "project contains a lossy child.");
  // Goes on the broken expression and on the projection that wraps it; from the operation upward
  // the state is only lossy.
  const auto unsupported = ReverseIrNodeState::Unsupported("VELKOR_REVERSE_IR_UNSUPPORTED_EXPRESSION", "no form");

  // Used by both the window and the order operation. The two flags hold different values, so a
  // reader that swaps them gives a different result.
  auto ordering = std::make_shared<ReverseIrOrdering>(Id({"a"}), true, false, span, Ok());
  // One call object that serves as window function, filtered aggregate and having predicate. Its
  // flag is true here and false on rowsFunction, so both values occur.
  auto count = std::make_shared<ReverseIrFunctionExpression>(
      ImmutableList<S>{"count"},
      ImmutableList<ReverseIrExpressionPtr>{std::make_shared<ReverseIrStarExpression>(ImmutableList<S>{}, span, Ok())},
      true, span, Ok());
  auto window = std::make_shared<ReverseIrWindowExpression>(count, ImmutableList<ReverseIrExpressionPtr>{Id({"t", "g"})},
                                                            ImmutableList<ReverseIrOrderingPtr>{ordering}, span, Ok());
  auto filtered = std::make_shared<ReverseIrFilteredExpression>(
      count, std::make_shared<ReverseIrBinaryExpression>(Id({"x"}), ">", Lit("1"), span, Ok()), span, Ok());
  // A case with an operand: k equal to 1 gives 'one', anything else NULL. Wrapping the else value
  // is what brings the parenthesized kind into the document.
  auto caseExpression = std::make_shared<ReverseIrCaseExpression>(
      Id({"k"}),
      ImmutableList<ReverseIrCaseBranchPtr>{
          std::make_shared<ReverseIrCaseBranch>(Lit("1"), Lit("'one'", ReverseIrLiteralKind::String), span, Ok())},
      std::make_shared<ReverseIrParenthesizedExpression>(Lit("NULL", ReverseIrLiteralKind::Null), span, Ok()), span,
      Ok());
  // Brings in the boolean and date literal kinds; it is reached only through the projection of the
  // array join.
  auto array = std::make_shared<ReverseIrArrayExpression>(
      ImmutableList<ReverseIrExpressionPtr>{Lit("TRUE", ReverseIrLiteralKind::Boolean),
                                           Lit("DATE '2024-01-01'", ReverseIrLiteralKind::DateTime)},
      span, Ok());
  // Covers the unary and the parameter kind in one expression, NOT $1, which becomes the filter
  // predicate.
  auto negated = std::make_shared<ReverseIrUnaryExpression>(
      "NOT", std::make_shared<ReverseIrParameterExpression>("$1", span, Ok()), span, Ok());
  auto broken = std::make_shared<ReverseIrUnsupportedExpression>("invalid_expression", span, unsupported);

  // The same query object appears as subquery source, set operand, semi-join input, binding and
  // statement body. Code that walks the document meets it many times at one address, so it must
  // not treat an address as a unique position.
  auto inner = TableQuery({"db", "events"});
  auto rowsFunction = std::make_shared<ReverseIrFunctionExpression>(
      ImmutableList<S>{"generate_series"}, ImmutableList<ReverseIrExpressionPtr>{Lit("1"), Lit("3")}, false, span, Ok());

  // The order serves coverage and is not that of a sensible query: limit and offset stand before
  // distinct and the set operation. Edge cases sit among the entries: the cross join has a null
  // condition, the distinct list is empty, and the values rows have unequal lengths, (1, 2) and
  // (3), under the two column names a and b.
  ImmutableList<ReverseIrOperationPtr> operations{
      std::make_shared<ReverseIrProjectOperation>(
          ImmutableList<ReverseIrProjectionPtr>{
              std::make_shared<ReverseIrProjection>(window, S("w"), span, Ok()),
              std::make_shared<ReverseIrProjection>(filtered, std::nullopt, span, Ok()),
              std::make_shared<ReverseIrProjection>(caseExpression, S(""), span, Ok()),
              std::make_shared<ReverseIrProjection>(broken, std::nullopt, span, unsupported)},
          span, lossy),
      std::make_shared<ReverseIrFilterOperation>(negated, span, Ok()),
      std::make_shared<ReverseIrJoinOperation>(
          ReverseIrJoinKind::Left,
          std::make_shared<ReverseIrTableSource>(ImmutableList<S>{"db", "users"}, S("u"), span, Ok()),
          std::make_shared<ReverseIrBinaryExpression>(Id({"u", "id"}), "=", Id({"t", "uid"}), span, Ok()), span, Ok()),
      std::make_shared<ReverseIrJoinOperation>(ReverseIrJoinKind::Cross,
                                               std::make_shared<ReverseIrValuesSource>(
                                                   ImmutableList<ImmutableList<ReverseIrExpressionPtr>>{
                                                       ImmutableList<ReverseIrExpressionPtr>{Lit("1"), Lit("2")},
                                                       ImmutableList<ReverseIrExpressionPtr>{Lit("3")}},
                                                   ImmutableList<S>{"a", "b"}, S("v"), span, Ok()),
                                               nullptr, span, Ok()),
      std::make_shared<ReverseIrApplyOperation>(std::make_shared<ReverseIrSubquerySource>(inner, "s", true, span, Ok()),
                                                true, span, Ok()),
      std::make_shared<ReverseIrApplyOperation>(
          std::make_shared<ReverseIrFunctionSource>(ImmutableList<S>{"numbers"},
                                                    ImmutableList<ReverseIrExpressionPtr>{Lit("10")}, std::nullopt,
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
      std::make_shared<ReverseIrGroupOperation>(ImmutableList<ReverseIrExpressionPtr>{Id({"t", "g"})}, span, Ok()),
      std::make_shared<ReverseIrHavingOperation>(count, span, Ok()),
      std::make_shared<ReverseIrOrderOperation>(ImmutableList<ReverseIrOrderingPtr>{ordering}, span, Ok()),
      std::make_shared<ReverseIrLimitOperation>(Lit("10"), span, Ok()),
      std::make_shared<ReverseIrOffsetOperation>(Lit("5"), span, Ok()),
      std::make_shared<ReverseIrDistinctOperation>(ImmutableList<ReverseIrExpressionPtr>{}, span, Ok()),
      std::make_shared<ReverseIrSetOperation>(ReverseIrSetKind::UnionAll, inner, span, Ok()),
      std::make_shared<ReverseIrSemiJoinOperation>(inner, Id({"user_id"}), "_in_user_id", span, Ok()),
      std::make_shared<ReverseIrArrayJoinOperation>(
          true, ImmutableList<ReverseIrProjectionPtr>{std::make_shared<ReverseIrProjection>(array, S("x"), span, Ok())},
          span, Ok()),
      std::make_shared<ReverseIrSettingsOperation>(
          ImmutableList<ReverseIrAssignmentPtr>{
              std::make_shared<ReverseIrAssignment>(ImmutableList<S>{"max_threads"}, Lit("4"), span, Ok())},
          span, Ok()),
      std::make_shared<ReverseIrExtensionOperation>(
          "limitBy", ImmutableList<ReverseIrExpressionPtr>{Lit("1"), Id({"g"})}, span, Ok()),
      std::make_shared<ReverseIrUnsupportedOperation>("window_frame", span,
                                                      ReverseIrNodeState::Unsupported("VELKOR_X", "no operation")),
  };
  // The source takes the alias t, which is what t.g and t.uid in the operations refer to.
  auto query = std::make_shared<ReverseIrQuery>(
      ImmutableList<ReverseIrBindingPtr>{std::make_shared<ReverseIrBinding>("recent", inner, true, span, Ok())},
      std::make_shared<ReverseIrTableSource>(ImmutableList<S>{"db", "t"}, S("t"), span, Ok()), operations, span, lossy);

  // Names the same table as the outer query but has no alias. Insert, update, delete and merge
  // share this one object.
  auto target = std::make_shared<ReverseIrTableSource>(ImmutableList<S>{"db", "t"}, std::nullopt, span, Ok());
  // new.id matches the second name in the returning aliases below. The update shares this list
  // although it receives no aliases.
  auto returning = ImmutableList<ReverseIrProjectionPtr>{
      std::make_shared<ReverseIrProjection>(Id({"new", "id"}), std::nullopt, span, Ok())};
  // Passed to the insert alone, as a last argument after the state; the other statements are built
  // without it.
  auto aliases = std::make_shared<ReverseIrReturningAliases>("old", "new", span, Ok());
  // The target has two parts, t.n, while the assignment in the settings operation has one.
  auto assignments = ImmutableList<ReverseIrAssignmentPtr>{
      std::make_shared<ReverseIrAssignment>(ImmutableList<S>{"t", "n"}, Lit("0"), span, Ok())};

  // Nothing checks that the list is complete, so a new statement kind has to be added here by
  // hand. The delete covers a null predicate with an empty returning list. Of the two merge
  // actions, one has assignments and no condition, the other a condition and no assignments.
  ImmutableList<ReverseIrStatementPtr> statements{
      std::make_shared<ReverseIrQueryStatement>(query, span, lossy),
      std::make_shared<ReverseIrViewStatement>("analytics.v", inner, true, span, Ok()),
      std::make_shared<ReverseIrFunctionStatement>("f", ImmutableList<S>{"a Int32"}, inner, span, Ok()),
      std::make_shared<ReverseIrInsertStatement>(target, ImmutableList<S>{"id"}, inner, returning, span, Ok(), aliases),
      std::make_shared<ReverseIrUpdateStatement>(target, assignments, Id({"ok"}), returning, span, Ok()),
      std::make_shared<ReverseIrDeleteStatement>(target, nullptr, ImmutableList<ReverseIrProjectionPtr>{}, span, Ok()),
      std::make_shared<ReverseIrMergeStatement>(
          target, inner, std::make_shared<ReverseIrBinaryExpression>(Id({"a"}), "=", Id({"b"}), span, Ok()),
          ImmutableList<ReverseIrMergeActionPtr>{
              std::make_shared<ReverseIrMergeAction>("matched", "update", nullptr, assignments,
                                                     ImmutableList<ReverseIrProjectionPtr>{}, span, Ok()),
              std::make_shared<ReverseIrMergeAction>("notmatched", "insert", Id({"c"}),
                                                     ImmutableList<ReverseIrAssignmentPtr>{}, returning, span, Ok())},
          ImmutableList<ReverseIrProjectionPtr>{}, span, Ok()),
      std::make_shared<ReverseIrCallStatement>(ImmutableList<S>{"s", "proc"},
                                               ImmutableList<ReverseIrExpressionPtr>{Lit("1")}, span, Ok()),
      std::make_shared<ReverseIrMaterializedViewCommandStatement>(ReverseIrMaterializedViewCommand::Drop,
                                                                  ImmutableList<S>{"mv"}, span, Ok()),
      std::make_shared<ReverseIrTableStatement>(
          ImmutableList<S>{"s", "t"},
          ImmutableList<ReverseIrColumnDefinitionPtr>{
              std::make_shared<ReverseIrColumnDefinition>("id", "UInt64", span, Ok())},
          ImmutableList<S>{"id"}, span, Ok()),
      std::make_shared<ReverseIrUnsupportedStatement>(
          "alter_statement", span,
          ReverseIrNodeState::Unsupported("VELKOR_REVERSE_IR_UNSUPPORTED_STATEMENT", "alter_statement has no form.")),
  };
  // The first entry repeats the code and message of the unsupported statement and has a span and a
  // property. The second has a default span and no properties, which covers a diagnostic without a
  // position.
  ImmutableList<BackendDiagnostic> diagnostics{
      BackendDiagnostic("VELKOR_REVERSE_IR_UNSUPPORTED_STATEMENT", BackendDiagnosticSeverity::Error,
                        "alter_statement has no form.", span,
                        MakeDiagnosticProperties({{"statementKind", "alter_statement"}})),
      BackendDiagnostic("sql_parse_error", BackendDiagnosticSeverity::Warning, "odd", BackendSourceSpan{})};
  // The span, offsets 0 to 200, encloses the 20 characters of the statements. The state is set by
  // hand to agree with the unsupported statement and the error above.
  return std::make_shared<ReverseIrDocument>(1, DialectIdentity::ClickHouse, statements, diagnostics, At(1, 1, 200),
                                             ReverseIrNodeState::Unsupported("VELKOR_REVERSE_IR_DOCUMENT", "errors"));
}

}  // namespace velkor::testing
