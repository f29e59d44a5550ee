#pragma once
// Small records shared by several kinds: a named column with its type name,
// a named scalar routine parameter, and a sort key with its direction.
#include "syntax/SyntaxRecord.h"

namespace velkor {

#define VELKOR_FIELDS_ColumnDeclaration(F, K) \
  F(K, std::string, Name)                     \
  F(K, std::string, TypeName)
VELKOR_RECORD(ColumnDeclaration, VelkorNode)

#define VELKOR_FIELDS_RoutineParameter(F, K) \
  F(K, std::string, Name)                    \
  F(K, std::string, TypeName)
VELKOR_RECORD(RoutineParameter, VelkorNode)

#define VELKOR_FIELDS_Ordering(F, K)    \
  F(K, VelkorExpressionPtr, Expression) \
  F(K, bool, Descending)
VELKOR_RECORD(Ordering, VelkorNode)

}  // namespace velkor
