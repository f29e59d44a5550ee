#pragma once
// Each record is declared once through its field table (see ReverseIrRecord.h).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "contracts/ReverseIrRecord.h"

namespace velkor {

// How a literal's text is to be read.
enum class ReverseIrLiteralKind : std::int32_t { Null = 0, Boolean = 1, Number = 2, String = 3, DateTime = 4 };

template <>
struct contract::EnumNames<ReverseIrLiteralKind> {
  static constexpr std::string_view Names[] = {"Null", "Boolean", "Number", "String", "DateTime"};
};

// A name reference, its bare parts outermost first.
#define VELKOR_FIELDS_ReverseIrIdentifierExpression(F, K) \
  F(K, ImmutableList<std::string>, Parts, Required)
VELKOR_REVERSE_IR_RECORD(ReverseIrIdentifierExpression, ReverseIrExpression)

// A literal as written in the SQL text.
#define VELKOR_FIELDS_ReverseIrLiteralExpression(F, K) \
  F(K, std::string, Text, Required)                    \
  F(K, ReverseIrLiteralKind, Kind, Required)
VELKOR_REVERSE_IR_RECORD(ReverseIrLiteralExpression, ReverseIrExpression)

// A query parameter placeholder, sigil included.
#define VELKOR_FIELDS_ReverseIrParameterExpression(F, K) \
  F(K, std::string, Name, Required)
VELKOR_REVERSE_IR_RECORD(ReverseIrParameterExpression, ReverseIrExpression)

// A prefix operator ("+", "-", "~" or "NOT") over an operand.
#define VELKOR_FIELDS_ReverseIrUnaryExpression(F, K) \
  F(K, std::string, Operator, Required)              \
  F(K, ReverseIrExpressionPtr, Operand, Required)
VELKOR_REVERSE_IR_RECORD(ReverseIrUnaryExpression, ReverseIrExpression)

// Parentheses that form a node of their own.
#define VELKOR_FIELDS_ReverseIrParenthesizedExpression(F, K) \
  F(K, ReverseIrExpressionPtr, Expression, Required)
VELKOR_REVERSE_IR_RECORD(ReverseIrParenthesizedExpression, ReverseIrExpression)

// An infix operator, its SQL text in upper case.
#define VELKOR_FIELDS_ReverseIrBinaryExpression(F, K) \
  F(K, ReverseIrExpressionPtr, Left, Required)        \
  F(K, std::string, Operator, Required)               \
  F(K, ReverseIrExpressionPtr, Right, Required)
VELKOR_REVERSE_IR_RECORD(ReverseIrBinaryExpression, ReverseIrExpression)

// A function call; `Distinct` when the argument list opens with DISTINCT.
#define VELKOR_FIELDS_ReverseIrFunctionExpression(F, K)            \
  F(K, ImmutableList<std::string>, NameParts, Required)            \
  F(K, ImmutableList<ReverseIrExpressionPtr>, Arguments, Required) \
  F(K, bool, Distinct, Required)
VELKOR_REVERSE_IR_RECORD(ReverseIrFunctionExpression, ReverseIrExpression)

// A bracketed array literal.
#define VELKOR_FIELDS_ReverseIrArrayExpression(F, K)           \
  F(K, ImmutableList<ReverseIrExpressionPtr>, Items, Required)
VELKOR_REVERSE_IR_RECORD(ReverseIrArrayExpression, ReverseIrExpression)

// An expression evaluated over a window.
#define VELKOR_FIELDS_ReverseIrWindowExpression(F, K)                \
  F(K, ReverseIrExpressionPtr, Function, Required)                   \
  F(K, ImmutableList<ReverseIrExpressionPtr>, PartitionBy, Required) \
  F(K, ImmutableList<ReverseIrOrderingPtr>, OrderBy, Required)
VELKOR_REVERSE_IR_RECORD(ReverseIrWindowExpression, ReverseIrExpression)

// An aggregate whose input rows are restricted by a condition.
#define VELKOR_FIELDS_ReverseIrFilteredExpression(F, K) \
  F(K, ReverseIrExpressionPtr, Expression, Required)    \
  F(K, ReverseIrExpressionPtr, Predicate, Required)
VELKOR_REVERSE_IR_RECORD(ReverseIrFilteredExpression, ReverseIrExpression)

// A simple case (with `Operand`) or a searched case (without).
#define VELKOR_FIELDS_ReverseIrCaseExpression(F, K)               \
  F(K, ReverseIrExpressionPtr, Operand, Optional)                 \
  F(K, ImmutableList<ReverseIrCaseBranchPtr>, Branches, Required) \
  F(K, ReverseIrExpressionPtr, Else, Optional)
VELKOR_REVERSE_IR_RECORD(ReverseIrCaseExpression, ReverseIrExpression)

// A star, restricted to one source by its qualifier parts when any.
#define VELKOR_FIELDS_ReverseIrStarExpression(F, K)     \
  F(K, ImmutableList<std::string>, Qualifier, Required)
VELKOR_REVERSE_IR_RECORD(ReverseIrStarExpression, ReverseIrExpression)

// An expression with no structured form, named by a short label.
#define VELKOR_FIELDS_ReverseIrUnsupportedExpression(F, K) \
  F(K, std::string, ExpressionKind, Required)
VELKOR_REVERSE_IR_RECORD(ReverseIrUnsupportedExpression, ReverseIrExpression)

// One WHEN/THEN branch of a case expression.
#define VELKOR_FIELDS_ReverseIrCaseBranch(F, K) \
  F(K, ReverseIrExpressionPtr, When, Required)  \
  F(K, ReverseIrExpressionPtr, Then, Required)
VELKOR_REVERSE_IR_RECORD(ReverseIrCaseBranch, ReverseIrNode)

}  // namespace velkor
