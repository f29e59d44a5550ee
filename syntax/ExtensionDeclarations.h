#pragma once
// Extension declarations: members (methods and computed columns) attached to
// a receiver table type.
#include <vector>

#include "syntax/SyntaxRecord.h"

namespace velkor {

#define VELKOR_FIELDS_ExtensionDeclarationStatement(F) \
  F(TableTypeExpressionPtr, ReceiverType)              \
  F(NodeList<ExtensionMemberDeclaration>, Members)     \
  F(std::optional<std::string>, OriginModule)
VELKOR_RECORD_BEGIN(ExtensionDeclarationStatement, VelkorStatement)
// The members of one kind in member order; a new array on every call.
std::vector<ExtensionMethodDeclarationPtr> Methods() const;
std::vector<ExtensionColumnDeclarationPtr> Columns() const;
VELKOR_RECORD_END()

#define VELKOR_FIELDS_ExtensionMethodDeclaration(F)    \
  F(std::string, Name)                                 \
  F(NodeList<ExtensionTableParameter>, TableParameters) \
  F(NodeList<RoutineParameter>, Parameters)            \
  F(TableTypeExpressionPtr, ReturnType)                \
  F(QueryExpressionPtr, Body)
VELKOR_RECORD(ExtensionMethodDeclaration, ExtensionMemberDeclaration)

#define VELKOR_FIELDS_ExtensionColumnDeclaration(F) \
  F(std::string, Name)                              \
  F(std::optional<std::string>, TypeName)           \
  F(VelkorExpressionPtr, Body)
VELKOR_RECORD(ExtensionColumnDeclaration, ExtensionMemberDeclaration)

#define VELKOR_FIELDS_ExtensionTableParameter(F) \
  F(std::string, Name)                           \
  F(TableTypeExpressionPtr, Type)
VELKOR_RECORD(ExtensionTableParameter, VelkorNode)

}  // namespace velkor
