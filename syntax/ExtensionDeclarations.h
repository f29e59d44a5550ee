#pragma once
// Extension declarations: members (methods and computed columns) attached to
// a receiver table type.
#include <vector>

#include "syntax/SyntaxRecord.h"

namespace velkor {

#define VELKOR_FIELDS_ExtensionDeclarationStatement(F, K) \
  F(K, TableTypeExpressionPtr, ReceiverType)              \
  F(K, NodeList<ExtensionMemberDeclaration>, Members)     \
  F(K, std::optional<std::string>, OriginModule)
VELKOR_RECORD_BEGIN(ExtensionDeclarationStatement, VelkorStatement)
// The members of one kind in member order; a new array on every call.
std::vector<ExtensionMethodDeclarationPtr> Methods() const;
std::vector<ExtensionColumnDeclarationPtr> Columns() const;
VELKOR_RECORD_END()

#define VELKOR_FIELDS_ExtensionMethodDeclaration(F, K)     \
  F(K, std::string, Name)                                  \
  F(K, NodeList<ExtensionTableParameter>, TableParameters) \
  F(K, NodeList<RoutineParameter>, Parameters)             \
  F(K, TableTypeExpressionPtr, ReturnType)                 \
  F(K, QueryExpressionPtr, Body)
VELKOR_RECORD(ExtensionMethodDeclaration, ExtensionMemberDeclaration)

#define VELKOR_FIELDS_ExtensionColumnDeclaration(F, K) \
  F(K, std::string, Name)                              \
  F(K, std::optional<std::string>, TypeName)           \
  F(K, VelkorExpressionPtr, Body)
VELKOR_RECORD(ExtensionColumnDeclaration, ExtensionMemberDeclaration)

#define VELKOR_FIELDS_ExtensionTableParameter(F, K) \
  F(K, std::string, Name)                           \
  F(K, TableTypeExpressionPtr, Type)
VELKOR_RECORD(ExtensionTableParameter, VelkorNode)

}  // namespace velkor
