#pragma once
// Statements of a procedure body. Bodies nest to any depth.
#include "syntax/SyntaxRecord.h"

namespace velkor {

#define VELKOR_FIELDS_RoutineCall(F) \
  F(std::string, Name)               \
  F(NodeList<VelkorExpression>, Arguments)
VELKOR_RECORD(RoutineCall, ExecutableStatement)

#define VELKOR_FIELDS_ProcedureVariableDeclarationStatement(F) \
  F(std::string, Name)                                         \
  F(std::string, TypeName)                                     \
  F(VelkorExpressionPtr, InitialValue)
VELKOR_RECORD(ProcedureVariableDeclarationStatement, ExecutableStatement)

#define VELKOR_FIELDS_ProcedureAssignmentStatement(F) \
  F(std::string, TargetName)                          \
  F(VelkorExpressionPtr, Value)
VELKOR_RECORD(ProcedureAssignmentStatement, ExecutableStatement)

#define VELKOR_FIELDS_ProcedureIfStatement(F)    \
  F(VelkorExpressionPtr, Condition)              \
  F(NodeList<ExecutableStatement>, ThenBody)     \
  F(NodeList<ExecutableStatement>, ElseBody)
VELKOR_RECORD(ProcedureIfStatement, ExecutableStatement)

#define VELKOR_FIELDS_ProcedureCaseStatement(F)  \
  F(VelkorExpressionPtr, MatchExpression)        \
  F(NodeList<ProcedureCaseWhen>, WhenClauses)    \
  F(NodeList<ExecutableStatement>, ElseBody)
VELKOR_RECORD(ProcedureCaseStatement, ExecutableStatement)

#define VELKOR_FIELDS_ProcedureWhileStatement(F) \
  F(VelkorExpressionPtr, Condition)              \
  F(NodeList<ExecutableStatement>, Body)
VELKOR_RECORD(ProcedureWhileStatement, ExecutableStatement)

#define VELKOR_FIELDS_ProcedureForStatement(F) \
  F(std::string, VariableName)                 \
  F(QueryExpressionPtr, Query)                 \
  F(NodeList<ExecutableStatement>, Body)
VELKOR_RECORD(ProcedureForStatement, ExecutableStatement)

#define VELKOR_FIELDS_ProcedureLoopStatement(F) F(NodeList<ExecutableStatement>, Body)
VELKOR_RECORD(ProcedureLoopStatement, ExecutableStatement)

#define VELKOR_FIELDS_ProcedureReturnStatement(F) F(VelkorExpressionPtr, Value)
VELKOR_RECORD(ProcedureReturnStatement, ExecutableStatement)

#define VELKOR_FIELDS_ProcedureEmbeddedQueryStatement(F) F(QueryExpressionPtr, Query)
VELKOR_RECORD(ProcedureEmbeddedQueryStatement, ExecutableStatement)

#define VELKOR_FIELDS_ProcedureEmbeddedStatement(F) F(VelkorStatementPtr, Statement)
VELKOR_RECORD(ProcedureEmbeddedStatement, ExecutableStatement)

// One clause of a case statement.
#define VELKOR_FIELDS_ProcedureCaseWhen(F) \
  F(VelkorExpressionPtr, Condition)        \
  F(NodeList<ExecutableStatement>, Body)
VELKOR_RECORD(ProcedureCaseWhen, VelkorNode)

}  // namespace velkor
