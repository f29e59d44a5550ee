/*
 * Describes each statement as a list of typed properties: a VELKOR_FIELDS_ macro holds the list,
 * and the VELKOR_RECORD line after it names the record and its base. Statements derive from
 * VelkorStatement, while the parts they hold, such as ImportBinding, derive from VelkorNode and
 * are reached through record pointers or NodeList properties. The syntax dump visits the
 * properties in the order written here, both to print a record and to compare two of them, so
 * moving an entry changes the printed text. Queries and routine bodies hang below their statement
 * as nested records, which the dump expands in place.
 */
#pragma once
// Top-level statements of a document (the extension declaration lives in
// ExtensionDeclarations.h) and the small records they are made of. Dotted
// names are stored joined by "."; a missing required name is "".
#include "syntax/SyntaxRecord.h"

namespace velkor {

// Header statements read by the document's schema helpers.
#define VELKOR_FIELDS_SchemaStatement(F, K) F(K, std::string, SchemaName)
// How a property is declared decides how its absence shows in the dump. A null record pointer or
// an empty optional is left out, while an empty string, an empty list and a false bool are still
// written. A table named t with no columns and no constraint therefore prints Name="t" Columns=[]
// and nothing for WithoutOverlaps. Likewise an index without a Method differs from one whose
// Method is an empty string when two trees are compared. The dump handles strings, bools, enums,
// record pointers, lists and optionals; another property type fails its static_assert until
// support is added there.
VELKOR_RECORD(SchemaStatement, VelkorStatement)

#define VELKOR_FIELDS_UsingStatement(F, K) F(K, std::string, SchemaName)
VELKOR_RECORD(UsingStatement, VelkorStatement)

// Relations.
#define VELKOR_FIELDS_TableDeclarationStatement(F, K) \
  F(K, std::string, Name)                             \
  F(K, NodeList<ColumnDeclaration>, Columns)          \
  F(K, WithoutOverlapsConstraintPtr, WithoutOverlaps)
VELKOR_RECORD(TableDeclarationStatement, VelkorStatement)

#define VELKOR_FIELDS_IndexDeclarationStatement(F, K) \
  F(K, std::string, Name)                             \
  F(K, std::string, TableName)                        \
  F(K, NodeList<VelkorExpression>, Expressions)       \
  F(K, std::optional<std::string>, Method)            \
  F(K, VelkorExpressionPtr, Predicate)                \
  F(K, bool, Unique)
VELKOR_RECORD(IndexDeclarationStatement, VelkorStatement)

#define VELKOR_FIELDS_ViewStatement(F, K) \
  F(K, std::string, Name)                 \
  F(K, QueryExpressionPtr, Query)
VELKOR_RECORD(ViewStatement, VelkorStatement)

#define VELKOR_FIELDS_MaterializedViewStatement(F, K) \
  F(K, std::string, Name)                             \
  F(K, QueryExpressionPtr, Query)
VELKOR_RECORD(MaterializedViewStatement, VelkorStatement)

#define VELKOR_FIELDS_RefreshMaterializedViewStatement(F, K) F(K, std::string, Name)
VELKOR_RECORD(RefreshMaterializedViewStatement, VelkorStatement)

#define VELKOR_FIELDS_DropMaterializedViewStatement(F, K) F(K, std::string, Name)
VELKOR_RECORD(DropMaterializedViewStatement, VelkorStatement)

// Queries, values, types and modules.
#define VELKOR_FIELDS_QueryStatement(F, K) F(K, QueryExpressionPtr, Query)
VELKOR_RECORD(QueryStatement, VelkorStatement)

#define VELKOR_FIELDS_ValueDeclarationStatement(F, K) \
  F(K, std::string, Name)                             \
  F(K, VelkorExpressionPtr, Value)
VELKOR_RECORD(ValueDeclarationStatement, VelkorStatement)

#define VELKOR_FIELDS_TypeAliasStatement(F, K) \
  F(K, std::string, Name)                      \
  F(K, TableTypeExpressionPtr, Definition)
VELKOR_RECORD(TypeAliasStatement, VelkorStatement)

#define VELKOR_FIELDS_ImportStatement(F, K) \
  F(K, std::string, ModuleName)             \
  F(K, NodeList<ImportBinding>, Bindings)
VELKOR_RECORD(ImportStatement, VelkorStatement)

// Routines.
#define VELKOR_FIELDS_FunctionDeclarationStatement(F, K) \
  F(K, std::string, Name)                                \
  F(K, NodeList<RoutineParameter>, Parameters)           \
  F(K, VelkorExpressionPtr, Body)
VELKOR_RECORD(FunctionDeclarationStatement, VelkorStatement)

#define VELKOR_FIELDS_TableFunctionDeclarationStatement(F, K) \
  F(K, std::string, Name)                                     \
  F(K, NodeList<RoutineParameter>, Parameters)                \
  F(K, NodeList<ColumnDeclaration>, ReturnColumns)            \
  F(K, QueryExpressionPtr, Body)
VELKOR_RECORD(TableFunctionDeclarationStatement, VelkorStatement)

#define VELKOR_FIELDS_ProcedureDeclarationStatement(F, K) \
  F(K, std::string, Name)                                 \
  F(K, NodeList<RoutineParameter>, Parameters)            \
  F(K, NodeList<ExecutableStatement>, Body)
VELKOR_RECORD(ProcedureDeclarationStatement, VelkorStatement)

#define VELKOR_FIELDS_CallStatement(F, K) F(K, RoutineCallPtr, Call)
VELKOR_RECORD(CallStatement, VelkorStatement)

// Raw SQL and constructs the compiler rejects.
#define VELKOR_FIELDS_RawSqlStatement(F, K) F(K, std::string, Sql)
VELKOR_RECORD(RawSqlStatement, VelkorStatement)

#define VELKOR_FIELDS_UnsupportedNativeRoutineWrapperStatement(F, K) F(K, std::string, Kind)
VELKOR_RECORD(UnsupportedNativeRoutineWrapperStatement, VelkorStatement)

#define VELKOR_FIELDS_RemovedSyntaxStatement(F, K) \
  F(K, std::string, Feature)                       \
  F(K, std::string, DisplayText)
VELKOR_RECORD(RemovedSyntaxStatement, VelkorStatement)

// Parts of statements.
#define VELKOR_FIELDS_ImportBinding(F, K) \
  F(K, std::string, ExportedName)         \
  F(K, std::string, LocalName)
VELKOR_RECORD(ImportBinding, VelkorNode)

#define VELKOR_FIELDS_WithoutOverlapsConstraint(F, K) \
  F(K, std::string, KeyColumn)                        \
  F(K, std::string, PeriodColumn)
VELKOR_RECORD(WithoutOverlapsConstraint, VelkorNode)

}  // namespace velkor
