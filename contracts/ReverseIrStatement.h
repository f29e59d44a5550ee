#pragma once
// Each record is declared once through its field table (see ReverseIrRecord.h).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "contracts/ReverseIrRecord.h"

namespace velkor {

// What a materialized-view command does.
enum class ReverseIrMaterializedViewCommand : std::int32_t { Refresh = 0, Drop = 1 };

template <>
struct contract::EnumNames<ReverseIrMaterializedViewCommand> {
  static constexpr std::string_view Names[] = {"Refresh", "Drop"};
};

// A statement that runs a query.
#define VELKOR_FIELDS_ReverseIrQueryStatement(F, K) \
  F(K, ReverseIrQueryPtr, Query, Required)
VELKOR_REVERSE_IR_RECORD(ReverseIrQueryStatement, ReverseIrStatement)

// A view definition; `Name` is schema-qualified when the SQL gives a schema.
#define VELKOR_FIELDS_ReverseIrViewStatement(F, K) \
  F(K, std::string, Name, Required)                \
  F(K, ReverseIrQueryPtr, Query, Required)         \
  F(K, bool, Materialized, Required)
VELKOR_REVERSE_IR_RECORD(ReverseIrViewStatement, ReverseIrStatement)

// A function whose body is a query.
#define VELKOR_FIELDS_ReverseIrFunctionStatement(F, K)   \
  F(K, std::string, Name, Required)                      \
  F(K, ImmutableList<std::string>, Parameters, Required) \
  F(K, ReverseIrQueryPtr, Body, Required)
VELKOR_REVERSE_IR_RECORD(ReverseIrFunctionStatement, ReverseIrStatement)

// An insert of a query's rows.
#define VELKOR_FIELDS_ReverseIrInsertStatement(F, K)               \
  F(K, ReverseIrTableSourcePtr, Target, Required)                  \
  F(K, ImmutableList<std::string>, Columns, Required)              \
  F(K, ReverseIrQueryPtr, Source, Required)                        \
  F(K, ImmutableList<ReverseIrProjectionPtr>, Returning, Required) \
  F(K, ReverseIrReturningAliasesPtr, ReturningAliases, Trailing)
VELKOR_REVERSE_IR_RECORD(ReverseIrInsertStatement, ReverseIrStatement)

// An update; the predicate is absent when it applies to every row.
#define VELKOR_FIELDS_ReverseIrUpdateStatement(F, K)                 \
  F(K, ReverseIrTableSourcePtr, Target, Required)                    \
  F(K, ImmutableList<ReverseIrAssignmentPtr>, Assignments, Required) \
  F(K, ReverseIrExpressionPtr, Predicate, Optional)                  \
  F(K, ImmutableList<ReverseIrProjectionPtr>, Returning, Required)   \
  F(K, ReverseIrReturningAliasesPtr, ReturningAliases, Trailing)
VELKOR_REVERSE_IR_RECORD(ReverseIrUpdateStatement, ReverseIrStatement)

// A delete; the predicate is absent when it applies to every row.
#define VELKOR_FIELDS_ReverseIrDeleteStatement(F, K)               \
  F(K, ReverseIrTableSourcePtr, Target, Required)                  \
  F(K, ReverseIrExpressionPtr, Predicate, Optional)                \
  F(K, ImmutableList<ReverseIrProjectionPtr>, Returning, Required) \
  F(K, ReverseIrReturningAliasesPtr, ReturningAliases, Trailing)
VELKOR_REVERSE_IR_RECORD(ReverseIrDeleteStatement, ReverseIrStatement)

// A merge of a query's rows into a table.
#define VELKOR_FIELDS_ReverseIrMergeStatement(F, K)                \
  F(K, ReverseIrTableSourcePtr, Target, Required)                  \
  F(K, ReverseIrQueryPtr, Source, Required)                        \
  F(K, ReverseIrExpressionPtr, Predicate, Required)                \
  F(K, ImmutableList<ReverseIrMergeActionPtr>, Actions, Required)  \
  F(K, ImmutableList<ReverseIrProjectionPtr>, Returning, Required) \
  F(K, ReverseIrReturningAliasesPtr, ReturningAliases, Trailing)
VELKOR_REVERSE_IR_RECORD(ReverseIrMergeStatement, ReverseIrStatement)

// A routine call.
#define VELKOR_FIELDS_ReverseIrCallStatement(F, K)                 \
  F(K, ImmutableList<std::string>, NameParts, Required)            \
  F(K, ImmutableList<ReverseIrExpressionPtr>, Arguments, Required)
VELKOR_REVERSE_IR_RECORD(ReverseIrCallStatement, ReverseIrStatement)

// A refresh or drop of a materialized view.
#define VELKOR_FIELDS_ReverseIrMaterializedViewCommandStatement(F, K) \
  F(K, ReverseIrMaterializedViewCommand, Command, Required)           \
  F(K, ImmutableList<std::string>, NameParts, Required)
VELKOR_REVERSE_IR_RECORD(ReverseIrMaterializedViewCommandStatement, ReverseIrStatement)

// A table definition; `WithoutOverlapsColumns` is empty when it has no such constraint.
#define VELKOR_FIELDS_ReverseIrTableStatement(F, K)                    \
  F(K, ImmutableList<std::string>, NameParts, Required)                \
  F(K, ImmutableList<ReverseIrColumnDefinitionPtr>, Columns, Required) \
  F(K, ImmutableList<std::string>, WithoutOverlapsColumns, Required)
VELKOR_REVERSE_IR_RECORD(ReverseIrTableStatement, ReverseIrStatement)

// A statement with no structured form, named by its kind.
#define VELKOR_FIELDS_ReverseIrUnsupportedStatement(F, K) \
  F(K, std::string, StatementKind, Required)
VELKOR_REVERSE_IR_RECORD(ReverseIrUnsupportedStatement, ReverseIrStatement)

// One column of a table statement.
#define VELKOR_FIELDS_ReverseIrColumnDefinition(F, K) \
  F(K, std::string, Name, Required)                   \
  F(K, std::string, TypeName, Required)
VELKOR_REVERSE_IR_RECORD(ReverseIrColumnDefinition, ReverseIrNode)

// The names of a changed row's old and new values in a returning list.
#define VELKOR_FIELDS_ReverseIrReturningAliases(F, K) \
  F(K, std::string, OldAlias, Required)               \
  F(K, std::string, NewAlias, Required)
VELKOR_REVERSE_IR_RECORD(ReverseIrReturningAliases, ReverseIrNode)

// One WHEN clause of a merge.
#define VELKOR_FIELDS_ReverseIrMergeAction(F, K)                     \
  F(K, std::string, MatchKind, Required)                             \
  F(K, std::string, ActionKind, Required)                            \
  F(K, ReverseIrExpressionPtr, Predicate, Optional)                  \
  F(K, ImmutableList<ReverseIrAssignmentPtr>, Assignments, Required) \
  F(K, ImmutableList<ReverseIrProjectionPtr>, Projections, Required)
VELKOR_REVERSE_IR_RECORD(ReverseIrMergeAction, ReverseIrNode)

}  // namespace velkor
