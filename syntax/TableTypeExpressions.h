#pragma once
// Table (relation) types written in the source: by name, inline as a column
// list, or composed of two table types with "++", "--" or "&&". Their text
// form is the rendered table type (TableTypeExpressionRenderer).
#include "syntax/SyntaxRecord.h"

namespace velkor {

#define VELKOR_FIELDS_NamedTableTypeExpression(F) F(std::string, Name)
VELKOR_RECORD(NamedTableTypeExpression, TableTypeExpression)

#define VELKOR_FIELDS_InlineTableTypeExpression(F) F(NodeList<ColumnDeclaration>, Columns)
VELKOR_RECORD(InlineTableTypeExpression, TableTypeExpression)

#define VELKOR_FIELDS_CompositeTableTypeExpression(F) \
  F(TableTypeExpressionPtr, Left)                     \
  F(std::string, Operator)                            \
  F(TableTypeExpressionPtr, Right)
VELKOR_RECORD(CompositeTableTypeExpression, TableTypeExpression)

}  // namespace velkor
