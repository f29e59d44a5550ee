#pragma once
// Scalar expressions and the two records they are built from (a branch of a
// case expression and a column of a JSON table descriptor).
#include <cstdint>
#include <string_view>

#include "syntax/SyntaxRecord.h"

namespace velkor {

enum class LiteralKind : std::int32_t { Boolean = 0, Integer = 1, String = 2, Null = 3, Raw = 4 };

std::string_view ToString(LiteralKind kind);

#define VELKOR_FIELDS_IdentifierExpression(F) F(std::string, Name)
VELKOR_RECORD(IdentifierExpression, VelkorExpression)

#define VELKOR_FIELDS_QualifiedIdentifierExpression(F) F(StringList, Parts)
VELKOR_RECORD(QualifiedIdentifierExpression, VelkorExpression)

#define VELKOR_FIELDS_LiteralExpression(F) \
  F(std::string, Text)                     \
  F(LiteralKind, Kind)
VELKOR_RECORD(LiteralExpression, VelkorExpression)

#define VELKOR_FIELDS_BinaryExpression(F) \
  F(VelkorExpressionPtr, Left)            \
  F(std::string, Operator)                \
  F(VelkorExpressionPtr, Right)
VELKOR_RECORD(BinaryExpression, VelkorExpression)

#define VELKOR_FIELDS_UnaryExpression(F) \
  F(std::string, Operator)               \
  F(VelkorExpressionPtr, Operand)
VELKOR_RECORD(UnaryExpression, VelkorExpression)

#define VELKOR_FIELDS_ParenthesizedExpression(F) F(VelkorExpressionPtr, Inner)
VELKOR_RECORD(ParenthesizedExpression, VelkorExpression)

#define VELKOR_FIELDS_FunctionCallExpression(F) \
  F(std::string, Name)                          \
  F(NodeList<VelkorExpression>, Arguments)
VELKOR_RECORD(FunctionCallExpression, VelkorExpression)

#define VELKOR_FIELDS_NamedArgumentExpression(F) \
  F(std::string, Name)                           \
  F(VelkorExpressionPtr, Value)
VELKOR_RECORD(NamedArgumentExpression, VelkorExpression)

#define VELKOR_FIELDS_ArrayLiteralExpression(F) F(NodeList<VelkorExpression>, Elements)
VELKOR_RECORD(ArrayLiteralExpression, VelkorExpression)

#define VELKOR_FIELDS_TupleLiteralExpression(F) F(NodeList<VelkorExpression>, Elements)
VELKOR_RECORD(TupleLiteralExpression, VelkorExpression)

#define VELKOR_FIELDS_LambdaExpression(F) \
  F(StringList, Parameters)               \
  F(VelkorExpressionPtr, Body)
VELKOR_RECORD(LambdaExpression, VelkorExpression)

#define VELKOR_FIELDS_FilteredAggregateExpression(F) \
  F(FunctionCallExpressionPtr, Aggregate)            \
  F(VelkorExpressionPtr, Predicate)
VELKOR_RECORD(FilteredAggregateExpression, VelkorExpression)

#define VELKOR_FIELDS_StarExpression(F)
VELKOR_RECORD(StarExpression, VelkorExpression)

#define VELKOR_FIELDS_MissingExpression(F)
VELKOR_RECORD(MissingExpression, VelkorExpression)

#define VELKOR_FIELDS_CaseExpression(F)          \
  F(NodeList<CaseWhenExpression>, WhenClauses)   \
  F(VelkorExpressionPtr, ElseExpression)
VELKOR_RECORD(CaseExpression, VelkorExpression)

#define VELKOR_FIELDS_RelativeJsonPathExpression(F) F(std::string, Path)
VELKOR_RECORD(RelativeJsonPathExpression, VelkorExpression)

#define VELKOR_FIELDS_JsonTableDescriptorExpression(F) F(NodeList<JsonTableDescriptorColumnExpression>, Columns)
VELKOR_RECORD(JsonTableDescriptorExpression, VelkorExpression)

#define VELKOR_FIELDS_JsonAccessorExpression(F) \
  F(VelkorExpressionPtr, Receiver)              \
  F(std::string, Accessor)                      \
  F(VelkorExpressionPtr, Fallback)
VELKOR_RECORD(JsonAccessorExpression, VelkorExpression)

#define VELKOR_FIELDS_WindowExpression(F)      \
  F(FunctionCallExpressionPtr, Function)       \
  F(NodeList<VelkorExpression>, PartitionBy)   \
  F(NodeList<Ordering>, OrderBy)
VELKOR_RECORD(WindowExpression, VelkorExpression)

#define VELKOR_FIELDS_CaseWhenExpression(F) \
  F(VelkorExpressionPtr, Condition)         \
  F(VelkorExpressionPtr, Value)
VELKOR_RECORD(CaseWhenExpression, VelkorNode)

#define VELKOR_FIELDS_JsonTableDescriptorColumnExpression(F) \
  F(std::string, Name)                                       \
  F(std::string, Path)                                       \
  F(std::string, ColumnType)
VELKOR_RECORD(JsonTableDescriptorColumnExpression, VelkorNode)

}  // namespace velkor
