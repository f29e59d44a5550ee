#pragma once
// The steps of a query's pipeline and the projection and assignment records
// they are made of.
#include "syntax/SyntaxRecord.h"

namespace velkor {

#define VELKOR_FIELDS_WhereOperation(F) F(VelkorExpressionPtr, Predicate)
VELKOR_RECORD(WhereOperation, QueryOperation)

#define VELKOR_FIELDS_SelectOperation(F) F(NodeList<Projection>, Projections)
VELKOR_RECORD(SelectOperation, QueryOperation)

#define VELKOR_FIELDS_TypedSelectOperation(F) F(TableTypeExpressionPtr, TypeExpression)
VELKOR_RECORD(TypedSelectOperation, QueryOperation)

#define VELKOR_FIELDS_AddColumnOperation(F) F(NodeList<Projection>, Projections)
VELKOR_RECORD(AddColumnOperation, QueryOperation)

#define VELKOR_FIELDS_RemovedQueryOperation(F) \
  F(std::string, Feature)                      \
  F(std::string, DisplayText)
VELKOR_RECORD(RemovedQueryOperation, QueryOperation)

#define VELKOR_FIELDS_RemoveColumnOperation(F) F(StringList, ColumnNames)
VELKOR_RECORD(RemoveColumnOperation, QueryOperation)

#define VELKOR_FIELDS_TypedRemoveColumnOperation(F) F(TableTypeExpressionPtr, TypeExpression)
VELKOR_RECORD(TypedRemoveColumnOperation, QueryOperation)

#define VELKOR_FIELDS_DistinctOperation(F)
VELKOR_RECORD(DistinctOperation, QueryOperation)

#define VELKOR_FIELDS_DistinctOnOperation(F) F(NodeList<VelkorExpression>, Expressions)
VELKOR_RECORD(DistinctOnOperation, QueryOperation)

#define VELKOR_FIELDS_RowShapeOperation(F) F(NodeList<ColumnDeclaration>, Columns)
VELKOR_RECORD(RowShapeOperation, QueryOperation)

#define VELKOR_FIELDS_OrderByOperation(F) F(NodeList<Ordering>, Orderings)
VELKOR_RECORD(OrderByOperation, QueryOperation)

#define VELKOR_FIELDS_LimitOperation(F) F(VelkorExpressionPtr, Count)
VELKOR_RECORD(LimitOperation, QueryOperation)

#define VELKOR_FIELDS_OffsetOperation(F) F(VelkorExpressionPtr, Count)
VELKOR_RECORD(OffsetOperation, QueryOperation)

#define VELKOR_FIELDS_QualifyOperation(F) F(VelkorExpressionPtr, Predicate)
VELKOR_RECORD(QualifyOperation, QueryOperation)

#define VELKOR_FIELDS_AliasOperation(F) F(std::string, Alias)
VELKOR_RECORD(AliasOperation, QueryOperation)

#define VELKOR_FIELDS_CrossApplyOperation(F) \
  F(JsonTableSourcePtr, Source)              \
  F(std::string, Alias)
VELKOR_RECORD(CrossApplyOperation, QueryOperation)

#define VELKOR_FIELDS_CrossApplyRowsFromOperation(F) \
  F(RowsFromWithOrdinalitySourcePtr, Source)         \
  F(std::string, Alias)
VELKOR_RECORD(CrossApplyRowsFromOperation, QueryOperation)

#define VELKOR_FIELDS_CrossApplySubqueryOperation(F) \
  F(QueryExpressionPtr, Query)                       \
  F(std::string, Alias)
VELKOR_RECORD(CrossApplySubqueryOperation, QueryOperation)

#define VELKOR_FIELDS_SetOperation(F) \
  F(std::string, Operator)            \
  F(QueryExpressionPtr, Query)
VELKOR_RECORD(SetOperation, QueryOperation)

#define VELKOR_FIELDS_JoinOperation(F)    \
  F(std::string, Kind)                    \
  F(std::string, SourceName)              \
  F(VelkorExpressionPtr, On)              \
  F(std::optional<std::string>, Alias)    \
  F(bool, IsModuleSource)                 \
  F(QueryExpressionPtr, Query)
VELKOR_RECORD(JoinOperation, QueryOperation)

// `ByProjections` is a declared property: the four-argument constructor
// computes it (one alias-less projection per key, same record and span), the
// full constructor takes it as given, and copies keep it unless replaced.
#define VELKOR_FIELDS_GroupOperation(F)   \
  F(NodeList<VelkorExpression>, By)       \
  F(NodeList<Projection>, Aggregates)     \
  F(VelkorExpressionPtr, Having)          \
  F(NodeList<Projection>, ByProjections)
VELKOR_RECORD_BEGIN(GroupOperation, QueryOperation)
GroupOperation(NodeList<VelkorExpression> By, NodeList<Projection> Aggregates, VelkorExpressionPtr Having,
               SourceSpan span);
VELKOR_RECORD_END()

#define VELKOR_FIELDS_TypedGroupOperation(F) \
  F(TableTypeExpressionPtr, TypeExpression)  \
  F(NodeList<Projection>, Aggregates)        \
  F(VelkorExpressionPtr, Having)
VELKOR_RECORD(TypedGroupOperation, QueryOperation)

#define VELKOR_FIELDS_InsertOperation(F) F(std::string, TargetName)
VELKOR_RECORD(InsertOperation, QueryOperation)

#define VELKOR_FIELDS_UpdateOperation(F) \
  F(std::string, TargetName)             \
  F(NodeList<Assignment>, Assignments)   \
  F(VelkorExpressionPtr, Predicate)
VELKOR_RECORD(UpdateOperation, QueryOperation)

#define VELKOR_FIELDS_DeleteOperation(F) F(std::optional<std::string>, TargetName)
VELKOR_RECORD(DeleteOperation, QueryOperation)

#define VELKOR_FIELDS_ReturningOperation(F) F(NodeList<Projection>, Projections)
VELKOR_RECORD(ReturningOperation, QueryOperation)

#define VELKOR_FIELDS_ReturningWithOperation(F) \
  F(std::string, OldAlias)                      \
  F(std::string, NewAlias)                      \
  F(NodeList<Projection>, Projections)
VELKOR_RECORD(ReturningWithOperation, QueryOperation)

#define VELKOR_FIELDS_MergeIntoOperation(F)     \
  F(std::string, TargetName)                    \
  F(VelkorExpressionPtr, On)                    \
  F(NodeList<Assignment>, MatchedAssignments)   \
  F(StringList, InsertColumns)
VELKOR_RECORD(MergeIntoOperation, QueryOperation)

#define VELKOR_FIELDS_ExtensionMethodOperation(F) \
  F(std::string, Name)                            \
  F(NodeList<QueryExpression>, QueryArguments)    \
  F(NodeList<VelkorExpression>, Arguments)
VELKOR_RECORD(ExtensionMethodOperation, QueryOperation)

#define VELKOR_FIELDS_Projection(F)    \
  F(VelkorExpressionPtr, Expression)   \
  F(std::optional<std::string>, Alias)
VELKOR_RECORD(Projection, VelkorNode)

#define VELKOR_FIELDS_Assignment(F) \
  F(VelkorExpressionPtr, Value)     \
  F(std::string, TargetName)
VELKOR_RECORD(Assignment, VelkorNode)

}  // namespace velkor
