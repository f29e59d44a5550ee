#pragma once
// A query (a source, its pipeline and optional named bindings), the query
// sources, and the records they are made of.
#include "syntax/SyntaxRecord.h"

namespace velkor {

// `Bindings` is absent when the query has no bindings block, empty when the
// block is empty.
#define VELKOR_FIELDS_QueryExpression(F)         \
  F(QuerySourcePtr, Source)                      \
  F(NodeList<QueryOperation>, Operations)        \
  F(std::optional<NodeList<QueryBinding>>, Bindings)
VELKOR_RECORD(QueryExpression, VelkorNode)

#define VELKOR_FIELDS_QueryBinding(F) \
  F(std::string, Name)                \
  F(QueryExpressionPtr, Query)
VELKOR_RECORD(QueryBinding, VelkorNode)

#define VELKOR_FIELDS_TableSource(F) F(std::string, Name)
VELKOR_RECORD(TableSource, QuerySource)

#define VELKOR_FIELDS_ModuleSource(F) F(std::string, FullName)
VELKOR_RECORD(ModuleSource, QuerySource)

#define VELKOR_FIELDS_TableFunctionSource(F) \
  F(std::string, Name)                       \
  F(NodeList<VelkorExpression>, Arguments)
VELKOR_RECORD(TableFunctionSource, QuerySource)

#define VELKOR_FIELDS_SubquerySource(F) \
  F(QueryExpressionPtr, Query)          \
  F(std::string, Alias)
VELKOR_RECORD(SubquerySource, QuerySource)

#define VELKOR_FIELDS_JsonTableSource(F) \
  F(VelkorExpressionPtr, Json)           \
  F(VelkorExpressionPtr, Path)           \
  F(std::string, ColumnName)             \
  F(std::string, ColumnType)             \
  F(VelkorExpressionPtr, ColumnPath)
VELKOR_RECORD(JsonTableSource, QuerySource)

#define VELKOR_FIELDS_RowsFromWithOrdinalitySource(F) F(VelkorExpressionPtr, FunctionCall)
VELKOR_RECORD(RowsFromWithOrdinalitySource, QuerySource)

#define VELKOR_FIELDS_SingleRowRelationSource(F) F(NodeList<RelationLiteralField>, Fields)
VELKOR_RECORD(SingleRowRelationSource, QuerySource)

using RelationLiteralRow = NodeList<RelationLiteralField>;
#define VELKOR_FIELDS_MultiRowRelationSource(F) F(ImmutableList<RelationLiteralRow>, Rows)
VELKOR_RECORD(MultiRowRelationSource, QuerySource)

#define VELKOR_FIELDS_RelationLiteralField(F) \
  F(std::string, Name)                        \
  F(VelkorExpressionPtr, Value)
VELKOR_RECORD(RelationLiteralField, VelkorNode)

}  // namespace velkor
