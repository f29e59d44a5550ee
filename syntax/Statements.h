#pragma once
// Top-level statements of a document (the extension declaration lives in
// ExtensionDeclarations.h) and the small records they are made of. Dotted
// names are stored joined by "."; a missing required name is "".
#include "syntax/SyntaxRecord.h"

namespace velkor {

// Header statements read by the document's schema helpers.
#define VELKOR_FIELDS_SchemaStatement(F) F(std::string, SchemaName)
VELKOR_RECORD(SchemaStatement, VelkorStatement)

#define VELKOR_FIELDS_UsingStatement(F) F(std::string, SchemaName)
VELKOR_RECORD(UsingStatement, VelkorStatement)

// Relations.
#define VELKOR_FIELDS_TableDeclarationStatement(F) \
  F(std::string, Name)                             \
  F(NodeList<ColumnDeclaration>, Columns)          \
  F(WithoutOverlapsConstraintPtr, WithoutOverlaps)
VELKOR_RECORD(TableDeclarationStatement, VelkorStatement)

#define VELKOR_FIELDS_IndexDeclarationStatement(F) \
  F(std::string, Name)                             \
  F(std::string, TableName)                        \
  F(NodeList<VelkorExpression>, Expressions)       \
  F(std::optional<std::string>, Method)            \
  F(VelkorExpressionPtr, Predicate)                \
  F(bool, Unique)
VELKOR_RECORD(IndexDeclarationStatement, VelkorStatement)

#define VELKOR_FIELDS_ViewStatement(F) \
  F(std::string, Name)                 \
  F(QueryExpressionPtr, Query)
VELKOR_RECORD(ViewStatement, VelkorStatement)

#define VELKOR_FIELDS_MaterializedViewStatement(F) \
  F(std::string, Name)                             \
  F(QueryExpressionPtr, Query)
VELKOR_RECORD(MaterializedViewStatement, VelkorStatement)

#define VELKOR_FIELDS_RefreshMaterializedViewStatement(F) F(std::string, Name)
VELKOR_RECORD(RefreshMaterializedViewStatement, VelkorStatement)

#define VELKOR_FIELDS_DropMaterializedViewStatement(F) F(std::string, Name)
VELKOR_RECORD(DropMaterializedViewStatement, VelkorStatement)

// Queries, values, types and modules.
#define VELKOR_FIELDS_QueryStatement(F) F(QueryExpressionPtr, Query)
VELKOR_RECORD(QueryStatement, VelkorStatement)

#define VELKOR_FIELDS_ValueDeclarationStatement(F) \
  F(std::string, Name)                             \
  F(VelkorExpressionPtr, Value)
VELKOR_RECORD(ValueDeclarationStatement, VelkorStatement)

#define VELKOR_FIELDS_TypeAliasStatement(F) \
  F(std::string, Name)                      \
  F(TableTypeExpressionPtr, Definition)
VELKOR_RECORD(TypeAliasStatement, VelkorStatement)

#define VELKOR_FIELDS_ImportStatement(F) \
  F(std::string, ModuleName)             \
  F(NodeList<ImportBinding>, Bindings)
VELKOR_RECORD(ImportStatement, VelkorStatement)

// Routines.
#define VELKOR_FIELDS_FunctionDeclarationStatement(F) \
  F(std::string, Name)                                \
  F(NodeList<RoutineParameter>, Parameters)           \
  F(VelkorExpressionPtr, Body)
VELKOR_RECORD(FunctionDeclarationStatement, VelkorStatement)

#define VELKOR_FIELDS_TableFunctionDeclarationStatement(F) \
  F(std::string, Name)                                     \
  F(NodeList<RoutineParameter>, Parameters)                \
  F(NodeList<ColumnDeclaration>, ReturnColumns)            \
  F(QueryExpressionPtr, Body)
VELKOR_RECORD(TableFunctionDeclarationStatement, VelkorStatement)

#define VELKOR_FIELDS_ProcedureDeclarationStatement(F) \
  F(std::string, Name)                                 \
  F(NodeList<RoutineParameter>, Parameters)            \
  F(NodeList<ExecutableStatement>, Body)
VELKOR_RECORD(ProcedureDeclarationStatement, VelkorStatement)

#define VELKOR_FIELDS_CallStatement(F) F(RoutineCallPtr, Call)
VELKOR_RECORD(CallStatement, VelkorStatement)

// Raw SQL and constructs the compiler rejects.
#define VELKOR_FIELDS_RawSqlStatement(F) F(std::string, Sql)
VELKOR_RECORD(RawSqlStatement, VelkorStatement)

#define VELKOR_FIELDS_UnsupportedNativeRoutineWrapperStatement(F) F(std::string, Kind)
VELKOR_RECORD(UnsupportedNativeRoutineWrapperStatement, VelkorStatement)

#define VELKOR_FIELDS_RemovedSyntaxStatement(F) \
  F(std::string, Feature)                       \
  F(std::string, DisplayText)
VELKOR_RECORD(RemovedSyntaxStatement, VelkorStatement)

// Parts of statements.
#define VELKOR_FIELDS_ImportBinding(F) \
  F(std::string, ExportedName)         \
  F(std::string, LocalName)
VELKOR_RECORD(ImportBinding, VelkorNode)

#define VELKOR_FIELDS_WithoutOverlapsConstraint(F) \
  F(std::string, KeyColumn)                        \
  F(std::string, PeriodColumn)
VELKOR_RECORD(WithoutOverlapsConstraint, VelkorNode)

}  // namespace velkor
