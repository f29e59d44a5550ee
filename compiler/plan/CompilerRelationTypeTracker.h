#pragma once
// Derives an extension method's relation semantics from its body: the body's
// pipeline is followed step by step on a model of the relation made of
// pieces (one use of a relation variable, a joined relation, the result of a
// nested extension method, or a group of added columns), and the final model
// becomes a symbolic relation type. The tracker knows no SQL dialect; six
// callbacks answer everything that needs the dialect's type system.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "compiler/plan/SymbolicRelationTypes.h"
#include "syntax/SyntaxNodes.h"

namespace velkor {

struct CompilerRelationTypeTrackerOptions {
  using Columns = std::vector<SymbolicTypedColumn>;
  // Columns of a written table type, name and type only; an unresolved
  // column type has an empty name.
  std::function<Columns(const TableTypeExpressionPtr&)> ResolveContract;
  // Null when the expression cannot be typed.
  std::function<std::optional<SymbolicScalarType>(const VelkorExpressionPtr&, const Columns&)> InferScalarType;
  std::function<Columns(const std::string&, const QueryExpressionPtr&)> ResolveExternalRelation;
  std::function<Columns(const QueryExpressionPtr&)> InferExternalQuery;
  // Null when the operation is no dialect step.
  std::function<std::optional<Columns>(const QueryOperation&, const Columns&)> NativeOperationAdditions;
  std::function<SymbolicScalarType(const SymbolicScalarType&)> MakeNullable;
};

class CompilerRelationTypeTracker {
 public:
  CompilerRelationTypeTracker(VelkorDocumentPtr document, CompilerRelationTypeTrackerOptions options)
      : document_(std::move(document)), options_(std::move(options)) {}

  // Never throws for user input.
  ExtensionMethodRelationSemantics TrackMethod(const ExtensionDeclarationStatement& declaration,
                                               const ExtensionMethodDeclaration& method);

  const VelkorDocumentPtr& Document() const { return document_; }
  const CompilerRelationTypeTrackerOptions& Options() const { return options_; }
  int NextInstanceNumber() const { return nextInstanceNumber_; }

  struct Piece;
  struct Field {
    std::string Name;
    SymbolicScalarType Type;
    std::string OriginalColumnIdentity;
    Piece* Owner = nullptr;
    std::optional<std::string> RelationInstance;
    std::optional<int> RelationVariableIndex;
  };
  using FieldPtr = std::shared_ptr<Field>;
  struct Piece {
    SymbolicRelationTypePtr Type;  // null for a piece of added columns only
    std::vector<FieldPtr> Fields;
  };
  using PiecePtr = std::shared_ptr<Piece>;
  struct State {
    std::vector<PiecePtr> Pieces;
    std::optional<std::string> Error;
    std::set<int> ClosedVariables;
    std::vector<FieldPtr> Fields() const;
  };

  static std::optional<std::string> DirectFieldName(const VelkorExpressionPtr& expression);
  static std::string ProjectionName(const Projection& projection, const std::string& fallback);

 private:
  // Relation names of a method, names compared ignoring case.
  using RelationNames = std::vector<std::pair<std::string, int>>;
  using Contracts = std::vector<std::vector<SymbolicTypedColumn>>;
  using MethodsUnderTracking = std::set<std::pair<int, std::string>>;
  struct Scope {
    const RelationNames& Names;
    const Contracts& ContractsByIndex;
    const ExtensionDeclarationStatement& Declaration;
    MethodsUnderTracking& Active;
  };

  State TrackMethodState(const ExtensionDeclarationStatement& declaration, const ExtensionMethodDeclaration& method,
                         MethodsUnderTracking& active);
  State TrackQuery(const QueryExpression& query, const Scope& scope);
  void ApplyOperations(State& state, const NodeList<QueryOperation>& operations, const Scope& scope);
  void ApplyExtensionOperation(State& state, const ExtensionMethodOperation& operation, const Scope& scope);
  void ApplyJoin(State& state, const JoinOperation& join, const Scope& scope);
  void ApplyAddColumns(State& state, const NodeList<Projection>& projections);
  void ApplyProjection(State& state, const std::vector<ProjectionPtr>& projections);
  void ApplyTypedProjection(State& state, const std::vector<SymbolicTypedColumn>& contract);
  static void CloseCurrentRelationVariables(State& state);
  void ApplyOuterJoinReplacements(State& state, const std::vector<PiecePtr>& joined, const std::string& kind);
  void AddRelationPiece(State& state, int index, const std::vector<SymbolicTypedColumn>& contract);
  static void AddFields(State& state, const std::vector<SymbolicRelationColumn>& columns, const std::string& origin);
  static void RemoveFields(State& state, const std::vector<FieldPtr>& fields);
  static SymbolicRelationTypePtr RenderState(const State& state);
  static std::vector<SymbolicTypedColumn> StateTypedColumns(const State& state);
  static std::vector<SymbolicRelationColumn> StateColumns(const State& state);
  std::vector<RelationVariableBinding> BuildBindings(const ExtensionDeclarationStatement& declaration,
                                                     const ExtensionMethodDeclaration& method);
  static std::string MethodSignature(const ExtensionDeclarationStatement& declaration,
                                     const ExtensionMethodDeclaration& method);
  static std::optional<int> FindRelation(const RelationNames& names, const std::string& name);

  VelkorDocumentPtr document_;
  CompilerRelationTypeTrackerOptions options_;
  int nextInstanceNumber_ = 0;
};

}  // namespace velkor
