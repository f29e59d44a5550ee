/*
 * Declares the statements that a procedure body is made of. Control-flow statements hold their
 * bodies as lists of executable statements, so a loop can hold an if whose branches hold further
 * loops. Two records wrap a query or another statement so that it can take a place in such a list.
 * A case clause has the plain node base, so it belongs in the clause list of a case statement and
 * not directly in a body.
 */
#pragma once
// Statements of a procedure body. Bodies nest to any depth.
#include "syntax/SyntaxRecord.h"

namespace velkor {

// Has the same two fields as FunctionCallExpression but a different base: this one stands as a
// statement in a body and cannot be an operand of an expression.
#define VELKOR_FIELDS_RoutineCall(F, K) \
  F(K, std::string, Name)               \
  F(K, NodeList<VelkorExpression>, Arguments)
// Nested records are compared, hashed and printed from a work list and released through a queue
// (RecordMachinery.h), so a deep body costs no stack per level. A hand-written recursive walk over
// bodies would lose that.
VELKOR_RECORD(RoutineCall, ExecutableStatement)

#define VELKOR_FIELDS_ProcedureVariableDeclarationStatement(F, K) \
  F(K, std::string, Name)                                         \
  F(K, std::string, TypeName)                                     \
  F(K, VelkorExpressionPtr, InitialValue)
VELKOR_RECORD(ProcedureVariableDeclarationStatement, ExecutableStatement)

#define VELKOR_FIELDS_ProcedureAssignmentStatement(F, K) \
  F(K, std::string, TargetName)                          \
  F(K, VelkorExpressionPtr, Value)
VELKOR_RECORD(ProcedureAssignmentStatement, ExecutableStatement)

#define VELKOR_FIELDS_ProcedureIfStatement(F, K) \
  F(K, VelkorExpressionPtr, Condition)           \
  F(K, NodeList<ExecutableStatement>, ThenBody)  \
  F(K, NodeList<ExecutableStatement>, ElseBody)
VELKOR_RECORD(ProcedureIfStatement, ExecutableStatement)

#define VELKOR_FIELDS_ProcedureCaseStatement(F, K) \
  F(K, VelkorExpressionPtr, MatchExpression)       \
  F(K, NodeList<ProcedureCaseWhen>, WhenClauses)   \
  F(K, NodeList<ExecutableStatement>, ElseBody)
VELKOR_RECORD(ProcedureCaseStatement, ExecutableStatement)

#define VELKOR_FIELDS_ProcedureWhileStatement(F, K) \
  F(K, VelkorExpressionPtr, Condition)              \
  F(K, NodeList<ExecutableStatement>, Body)
VELKOR_RECORD(ProcedureWhileStatement, ExecutableStatement)

#define VELKOR_FIELDS_ProcedureForStatement(F, K) \
  F(K, std::string, VariableName)                 \
  F(K, QueryExpressionPtr, Query)                 \
  F(K, NodeList<ExecutableStatement>, Body)
VELKOR_RECORD(ProcedureForStatement, ExecutableStatement)

#define VELKOR_FIELDS_ProcedureLoopStatement(F, K) F(K, NodeList<ExecutableStatement>, Body)
VELKOR_RECORD(ProcedureLoopStatement, ExecutableStatement)

#define VELKOR_FIELDS_ProcedureReturnStatement(F, K) F(K, VelkorExpressionPtr, Value)
VELKOR_RECORD(ProcedureReturnStatement, ExecutableStatement)

#define VELKOR_FIELDS_ProcedureEmbeddedQueryStatement(F, K) F(K, QueryExpressionPtr, Query)
VELKOR_RECORD(ProcedureEmbeddedQueryStatement, ExecutableStatement)

#define VELKOR_FIELDS_ProcedureEmbeddedStatement(F, K) F(K, VelkorStatementPtr, Statement)
VELKOR_RECORD(ProcedureEmbeddedStatement, ExecutableStatement)

// One clause of a case statement.
#define VELKOR_FIELDS_ProcedureCaseWhen(F, K) \
  F(K, VelkorExpressionPtr, Condition)        \
  F(K, NodeList<ExecutableStatement>, Body)
VELKOR_RECORD(ProcedureCaseWhen, VelkorNode)

}  // namespace velkor
