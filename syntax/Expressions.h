/*
 * Declares the scalar expressions as records, each made from a field macro and a record macro that
 * uses it. Larger expressions hold smaller ones through pointers or node lists, so an expression
 * forms a tree that ends in names, literals, stars and similar leaves. The case branch and the
 * descriptor column take the plain node base instead, so they go in the lists typed for them and
 * not wherever an expression is expected. The order of entries in a field macro is the order in
 * which the record machinery visits and prints the fields.
 */
#pragma once
// Scalar expressions and the two records they are built from (a branch of a
// case expression and a column of a JSON table descriptor).
#include <cstdint>
#include <string_view>

#include "syntax/SyntaxRecord.h"

namespace velkor {

// ExpressionRules::ClassifyLiteral picks the kind: -7 is Integer, while 1.5 is Raw because the dot
// is not a digit. Raw is the catch-all and not an error. LiteralExpression stores text and kind as
// separate fields, so code that builds one itself has to supply a pair that agrees.
enum class LiteralKind : std::int32_t { Boolean = 0, Integer = 1, String = 2, Null = 3, Raw = 4 };

std::string_view ToString(LiteralKind kind);

// One entry feeds several generated pieces. From this one the macros in RecordFields.h and
// RecordMachinery.h make the visit of Name_ under the label "Name", the constructor initialiser
// and the copy method WithName, so renaming an entry changes the member, the printed label and the
// method together.
#define VELKOR_FIELDS_IdentifierExpression(F, K) F(K, std::string, Name)
// The second argument is the base, which decides where the record fits: as a VelkorExpression it
// can fill a VelkorExpressionPtr field such as Left of BinaryExpression.
VELKOR_RECORD(IdentifierExpression, VelkorExpression)

#define VELKOR_FIELDS_QualifiedIdentifierExpression(F, K) F(K, StringList, Parts)
VELKOR_RECORD(QualifiedIdentifierExpression, VelkorExpression)

#define VELKOR_FIELDS_LiteralExpression(F, K) \
  F(K, std::string, Text)                     \
  F(K, LiteralKind, Kind)
VELKOR_RECORD(LiteralExpression, VelkorExpression)

#define VELKOR_FIELDS_BinaryExpression(F, K) \
  F(K, VelkorExpressionPtr, Left)            \
  F(K, std::string, Operator)                \
  F(K, VelkorExpressionPtr, Right)
VELKOR_RECORD(BinaryExpression, VelkorExpression)

#define VELKOR_FIELDS_UnaryExpression(F, K) \
  F(K, std::string, Operator)               \
  F(K, VelkorExpressionPtr, Operand)
VELKOR_RECORD(UnaryExpression, VelkorExpression)

#define VELKOR_FIELDS_ParenthesizedExpression(F, K) F(K, VelkorExpressionPtr, Inner)
VELKOR_RECORD(ParenthesizedExpression, VelkorExpression)

#define VELKOR_FIELDS_FunctionCallExpression(F, K) \
  F(K, std::string, Name)                          \
  F(K, NodeList<VelkorExpression>, Arguments)
VELKOR_RECORD(FunctionCallExpression, VelkorExpression)

#define VELKOR_FIELDS_NamedArgumentExpression(F, K) \
  F(K, std::string, Name)                           \
  F(K, VelkorExpressionPtr, Value)
VELKOR_RECORD(NamedArgumentExpression, VelkorExpression)

#define VELKOR_FIELDS_ArrayLiteralExpression(F, K) F(K, NodeList<VelkorExpression>, Elements)
VELKOR_RECORD(ArrayLiteralExpression, VelkorExpression)

#define VELKOR_FIELDS_TupleLiteralExpression(F, K) F(K, NodeList<VelkorExpression>, Elements)
VELKOR_RECORD(TupleLiteralExpression, VelkorExpression)

#define VELKOR_FIELDS_LambdaExpression(F, K) \
  F(K, StringList, Parameters)               \
  F(K, VelkorExpressionPtr, Body)
VELKOR_RECORD(LambdaExpression, VelkorExpression)

#define VELKOR_FIELDS_FilteredAggregateExpression(F, K) \
  F(K, FunctionCallExpressionPtr, Aggregate)            \
  F(K, VelkorExpressionPtr, Predicate)
VELKOR_RECORD(FilteredAggregateExpression, VelkorExpression)

#define VELKOR_FIELDS_StarExpression(F, K)
VELKOR_RECORD(StarExpression, VelkorExpression)

#define VELKOR_FIELDS_MissingExpression(F, K)
VELKOR_RECORD(MissingExpression, VelkorExpression)

#define VELKOR_FIELDS_CaseExpression(F, K)        \
  F(K, NodeList<CaseWhenExpression>, WhenClauses) \
  F(K, VelkorExpressionPtr, ElseExpression)
VELKOR_RECORD(CaseExpression, VelkorExpression)

#define VELKOR_FIELDS_RelativeJsonPathExpression(F, K) F(K, std::string, Path)
VELKOR_RECORD(RelativeJsonPathExpression, VelkorExpression)

#define VELKOR_FIELDS_JsonTableDescriptorExpression(F, K) F(K, NodeList<JsonTableDescriptorColumnExpression>, Columns)
VELKOR_RECORD(JsonTableDescriptorExpression, VelkorExpression)

#define VELKOR_FIELDS_JsonAccessorExpression(F, K) \
  F(K, VelkorExpressionPtr, Receiver)              \
  F(K, std::string, Accessor)                      \
  F(K, VelkorExpressionPtr, Fallback)
VELKOR_RECORD(JsonAccessorExpression, VelkorExpression)

#define VELKOR_FIELDS_WindowExpression(F, K)    \
  F(K, FunctionCallExpressionPtr, Function)     \
  F(K, NodeList<VelkorExpression>, PartitionBy) \
  F(K, NodeList<Ordering>, OrderBy)
VELKOR_RECORD(WindowExpression, VelkorExpression)

#define VELKOR_FIELDS_CaseWhenExpression(F, K) \
  F(K, VelkorExpressionPtr, Condition)         \
  F(K, VelkorExpressionPtr, Value)
VELKOR_RECORD(CaseWhenExpression, VelkorNode)

#define VELKOR_FIELDS_JsonTableDescriptorColumnExpression(F, K) \
  F(K, std::string, Name)                                       \
  F(K, std::string, Path)                                       \
  F(K, std::string, ColumnType)
VELKOR_RECORD(JsonTableDescriptorColumnExpression, VelkorNode)

}  // namespace velkor
