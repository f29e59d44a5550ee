/*
 * Declares the steps that follow a query's source, from filtering and projecting to joins,
 * grouping and data changes. A query keeps them in one list, and a step's position there is what
 * records its order, since no step refers to its neighbours. Steps reach other syntax through
 * expression pointers, through whole queries (joins, set operations, cross apply) and through
 * lists of projections or assignments. Select, remove-column and group steps also have a typed
 * form that holds a table type in place of the listed columns, projections or keys.
 */
#pragma once
// The steps of a query's pipeline and the projection and assignment records
// they are made of.
#include "syntax/SyntaxRecord.h"

namespace velkor {

// This record and QualifyOperation have the same single field, just as LimitOperation and
// OffsetOperation share Count, so only the kind tells them apart. The equality walk checks the
// kind through BaseEquals before it looks at fields, which makes two such records unequal even
// when they share one predicate. Code that handles steps has to go by kind as well.
#define VELKOR_FIELDS_WhereOperation(F, K) F(K, VelkorExpressionPtr, Predicate)
// The QueryOperation base lets the record stand in a query's list of operations; Projection and
// Assignment have the plain node base and cannot be steps. WithPredicate copies the record,
// replaces that one field and returns a pointer to const, so a query that holds the old step keeps
// it until it is given a new list.
VELKOR_RECORD(WhereOperation, QueryOperation)

#define VELKOR_FIELDS_SelectOperation(F, K) F(K, NodeList<Projection>, Projections)
VELKOR_RECORD(SelectOperation, QueryOperation)

#define VELKOR_FIELDS_TypedSelectOperation(F, K) F(K, TableTypeExpressionPtr, TypeExpression)
VELKOR_RECORD(TypedSelectOperation, QueryOperation)

#define VELKOR_FIELDS_AddColumnOperation(F, K) F(K, NodeList<Projection>, Projections)
VELKOR_RECORD(AddColumnOperation, QueryOperation)

#define VELKOR_FIELDS_RemovedQueryOperation(F, K) \
  F(K, std::string, Feature)                      \
  F(K, std::string, DisplayText)
VELKOR_RECORD(RemovedQueryOperation, QueryOperation)

#define VELKOR_FIELDS_RemoveColumnOperation(F, K) F(K, StringList, ColumnNames)
VELKOR_RECORD(RemoveColumnOperation, QueryOperation)

#define VELKOR_FIELDS_TypedRemoveColumnOperation(F, K) F(K, TableTypeExpressionPtr, TypeExpression)
VELKOR_RECORD(TypedRemoveColumnOperation, QueryOperation)

#define VELKOR_FIELDS_DistinctOperation(F, K)
VELKOR_RECORD(DistinctOperation, QueryOperation)

#define VELKOR_FIELDS_DistinctOnOperation(F, K) F(K, NodeList<VelkorExpression>, Expressions)
VELKOR_RECORD(DistinctOnOperation, QueryOperation)

#define VELKOR_FIELDS_RowShapeOperation(F, K) F(K, NodeList<ColumnDeclaration>, Columns)
VELKOR_RECORD(RowShapeOperation, QueryOperation)

#define VELKOR_FIELDS_OrderByOperation(F, K) F(K, NodeList<Ordering>, Orderings)
VELKOR_RECORD(OrderByOperation, QueryOperation)

#define VELKOR_FIELDS_LimitOperation(F, K) F(K, VelkorExpressionPtr, Count)
VELKOR_RECORD(LimitOperation, QueryOperation)

#define VELKOR_FIELDS_OffsetOperation(F, K) F(K, VelkorExpressionPtr, Count)
VELKOR_RECORD(OffsetOperation, QueryOperation)

#define VELKOR_FIELDS_QualifyOperation(F, K) F(K, VelkorExpressionPtr, Predicate)
VELKOR_RECORD(QualifyOperation, QueryOperation)

#define VELKOR_FIELDS_AliasOperation(F, K) F(K, std::string, Alias)
VELKOR_RECORD(AliasOperation, QueryOperation)

#define VELKOR_FIELDS_CrossApplyOperation(F, K) \
  F(K, JsonTableSourcePtr, Source)              \
  F(K, std::string, Alias)
VELKOR_RECORD(CrossApplyOperation, QueryOperation)

#define VELKOR_FIELDS_CrossApplyRowsFromOperation(F, K) \
  F(K, RowsFromWithOrdinalitySourcePtr, Source)         \
  F(K, std::string, Alias)
VELKOR_RECORD(CrossApplyRowsFromOperation, QueryOperation)

#define VELKOR_FIELDS_CrossApplySubqueryOperation(F, K) \
  F(K, QueryExpressionPtr, Query)                       \
  F(K, std::string, Alias)
VELKOR_RECORD(CrossApplySubqueryOperation, QueryOperation)

#define VELKOR_FIELDS_SetOperation(F, K) \
  F(K, std::string, Operator)            \
  F(K, QueryExpressionPtr, Query)
VELKOR_RECORD(SetOperation, QueryOperation)

#define VELKOR_FIELDS_JoinOperation(F, K) \
  F(K, std::string, Kind)                 \
  F(K, std::string, SourceName)           \
  F(K, VelkorExpressionPtr, On)           \
  F(K, std::optional<std::string>, Alias) \
  F(K, bool, IsModuleSource)              \
  F(K, QueryExpressionPtr, Query)
VELKOR_RECORD(JoinOperation, QueryOperation)

// `ByProjections` is a declared property: the four-argument constructor
// computes it (one alias-less projection per key, same record and span), the
// full constructor takes it as given, and copies keep it unless replaced.
#define VELKOR_FIELDS_GroupOperation(F, K) \
  F(K, NodeList<VelkorExpression>, By)     \
  F(K, NodeList<Projection>, Aggregates)   \
  F(K, VelkorExpressionPtr, Having)        \
  F(K, NodeList<Projection>, ByProjections)
VELKOR_RECORD_BEGIN(GroupOperation, QueryOperation)
GroupOperation(NodeList<VelkorExpression> By, NodeList<Projection> Aggregates, VelkorExpressionPtr Having,
               SourceSpan span);
// WithBy replaces By alone, because a generated copy method sets one field and leaves the rest, so
// ByProjections goes on describing the old keys. With keys a and b the four-argument constructor
// makes two projections; after WithBy with a, b and c, By has three entries and ByProjections
// still two. To keep them in step, replace both, or build the record again with the four-argument
// constructor, which gives projections without aliases and so loses any that were set.
VELKOR_RECORD_END()

#define VELKOR_FIELDS_TypedGroupOperation(F, K) \
  F(K, TableTypeExpressionPtr, TypeExpression)  \
  F(K, NodeList<Projection>, Aggregates)        \
  F(K, VelkorExpressionPtr, Having)
VELKOR_RECORD(TypedGroupOperation, QueryOperation)

#define VELKOR_FIELDS_InsertOperation(F, K) F(K, std::string, TargetName)
VELKOR_RECORD(InsertOperation, QueryOperation)

#define VELKOR_FIELDS_UpdateOperation(F, K) \
  F(K, std::string, TargetName)             \
  F(K, NodeList<Assignment>, Assignments)   \
  F(K, VelkorExpressionPtr, Predicate)
VELKOR_RECORD(UpdateOperation, QueryOperation)

#define VELKOR_FIELDS_DeleteOperation(F, K) F(K, std::optional<std::string>, TargetName)
VELKOR_RECORD(DeleteOperation, QueryOperation)

#define VELKOR_FIELDS_ReturningOperation(F, K) F(K, NodeList<Projection>, Projections)
VELKOR_RECORD(ReturningOperation, QueryOperation)

#define VELKOR_FIELDS_ReturningWithOperation(F, K) \
  F(K, std::string, OldAlias)                      \
  F(K, std::string, NewAlias)                      \
  F(K, NodeList<Projection>, Projections)
VELKOR_RECORD(ReturningWithOperation, QueryOperation)

#define VELKOR_FIELDS_MergeIntoOperation(F, K)   \
  F(K, std::string, TargetName)                  \
  F(K, VelkorExpressionPtr, On)                  \
  F(K, NodeList<Assignment>, MatchedAssignments) \
  F(K, StringList, InsertColumns)
VELKOR_RECORD(MergeIntoOperation, QueryOperation)

#define VELKOR_FIELDS_ExtensionMethodOperation(F, K) \
  F(K, std::string, Name)                            \
  F(K, NodeList<QueryExpression>, QueryArguments)    \
  F(K, NodeList<VelkorExpression>, Arguments)
VELKOR_RECORD(ExtensionMethodOperation, QueryOperation)

#define VELKOR_FIELDS_Projection(F, K)  \
  F(K, VelkorExpressionPtr, Expression) \
  F(K, std::optional<std::string>, Alias)
VELKOR_RECORD(Projection, VelkorNode)

#define VELKOR_FIELDS_Assignment(F, K) \
  F(K, VelkorExpressionPtr, Value)     \
  F(K, std::string, TargetName)
VELKOR_RECORD(Assignment, VelkorNode)

}  // namespace velkor
