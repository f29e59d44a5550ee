/*
 * Models a query as a tree that starts at one source and carries a list of operations. A subquery
 * source and a binding each hold a whole query again, so queries nest without a fixed depth. Other
 * sources name a table or module, call a function, read JSON or hold literal rows written in
 * place.
 */
#pragma once
// A query (a source, its pipeline and optional named bindings), the query
// sources, and the records they are made of.
#include "syntax/SyntaxRecord.h"

namespace velkor {

// `Bindings` is absent when the query has no bindings block, empty when the
// block is empty.
#define VELKOR_FIELDS_QueryExpression(F, K)  \
  F(K, QuerySourcePtr, Source)               \
  F(K, NodeList<QueryOperation>, Operations) \
  F(K, std::optional<NodeList<QueryBinding>>, Bindings)
// Absence is the disengaged optional here, not the absent state that ImmutableList has of its own.
// Check the optional before reading the list, as dereferencing a disengaged one is undefined
// behaviour.
VELKOR_RECORD(QueryExpression, VelkorNode)

#define VELKOR_FIELDS_QueryBinding(F, K) \
  F(K, std::string, Name)                \
  F(K, QueryExpressionPtr, Query)
VELKOR_RECORD(QueryBinding, VelkorNode)

#define VELKOR_FIELDS_TableSource(F, K) F(K, std::string, Name)
VELKOR_RECORD(TableSource, QuerySource)

#define VELKOR_FIELDS_ModuleSource(F, K) F(K, std::string, FullName)
VELKOR_RECORD(ModuleSource, QuerySource)

#define VELKOR_FIELDS_TableFunctionSource(F, K) \
  F(K, std::string, Name)                       \
  F(K, NodeList<VelkorExpression>, Arguments)
VELKOR_RECORD(TableFunctionSource, QuerySource)

#define VELKOR_FIELDS_SubquerySource(F, K) \
  F(K, QueryExpressionPtr, Query)          \
  F(K, std::string, Alias)
VELKOR_RECORD(SubquerySource, QuerySource)

#define VELKOR_FIELDS_JsonTableSource(F, K) \
  F(K, VelkorExpressionPtr, Json)           \
  F(K, VelkorExpressionPtr, Path)           \
  F(K, std::string, ColumnName)             \
  F(K, std::string, ColumnType)             \
  F(K, VelkorExpressionPtr, ColumnPath)
VELKOR_RECORD(JsonTableSource, QuerySource)

#define VELKOR_FIELDS_RowsFromWithOrdinalitySource(F, K) F(K, VelkorExpressionPtr, FunctionCall)
VELKOR_RECORD(RowsFromWithOrdinalitySource, QuerySource)

#define VELKOR_FIELDS_SingleRowRelationSource(F, K) F(K, NodeList<RelationLiteralField>, Fields)
VELKOR_RECORD(SingleRowRelationSource, QuerySource)

using RelationLiteralRow = NodeList<RelationLiteralField>;
// Each row is a list of its own, so a row with fields a and b followed by one with only a gives
// two entries of sizes two and one. The type does not tie the rows to a common length or to common
// names.
#define VELKOR_FIELDS_MultiRowRelationSource(F, K) F(K, ImmutableList<RelationLiteralRow>, Rows)
VELKOR_RECORD(MultiRowRelationSource, QuerySource)

#define VELKOR_FIELDS_RelationLiteralField(F, K) \
  F(K, std::string, Name)                        \
  F(K, VelkorExpressionPtr, Value)
VELKOR_RECORD(RelationLiteralField, VelkorNode)

}  // namespace velkor
