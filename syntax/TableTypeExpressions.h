#pragma once
// Table (relation) types written in the source: by name, inline as a column
// list, or composed of two table types with "++", "--" or "&&". Their text
// form is the rendered table type (TableTypeExpressionRenderer).
#include "syntax/SyntaxRecord.h"

namespace velkor {

#define VELKOR_FIELDS_NamedTableTypeExpression(F, K) F(K, std::string, Name)
VELKOR_RECORD(NamedTableTypeExpression, TableTypeExpression)

#define VELKOR_FIELDS_InlineTableTypeExpression(F, K) F(K, NodeList<ColumnDeclaration>, Columns)
VELKOR_RECORD(InlineTableTypeExpression, TableTypeExpression)

#define VELKOR_FIELDS_CompositeTableTypeExpression(F, K) \
  F(K, TableTypeExpressionPtr, Left)                     \
  F(K, std::string, Operator)                            \
  F(K, TableTypeExpressionPtr, Right)
VELKOR_RECORD(CompositeTableTypeExpression, TableTypeExpression)

}  // namespace velkor
