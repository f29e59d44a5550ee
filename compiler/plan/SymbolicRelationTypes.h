#pragma once
// What an extension member does to the relation it is applied to, without
// reference to a concrete table: relation variables (T0 the receiver, T1 to T5
// the table-kind arguments) combined by concatenation, added and removed
// columns and nullability, plus the two per-member semantics records that
// travel in a compilation result.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "syntax/ImmutableList.h"
#include "syntax/SourceLocation.h"

namespace velkor {

// The only scalar kind: the dialect's type text. An empty name marks a type
// the compiler could not resolve.
struct ConcreteSymbolicScalarType {
  std::string Name;
  const std::string& DisplayName() const noexcept { return Name; }
  friend bool operator==(const ConcreteSymbolicScalarType&, const ConcreteSymbolicScalarType&) = default;
};
using SymbolicScalarType = ConcreteSymbolicScalarType;

// The five properties shared by both column records.
#define VELKOR_SYMBOLIC_COLUMN_MEMBERS                 \
  std::string Name;                                    \
  SymbolicScalarType Type;                             \
  std::optional<int> RelationVariableIndex;            \
  std::optional<std::string> RelationInstance;         \
  std::optional<std::string> OriginalColumnIdentity;

// A column of a written or derived type (additions, removals, contracts).
struct SymbolicTypedColumn {
  VELKOR_SYMBOLIC_COLUMN_MEMBERS
  friend bool operator==(const SymbolicTypedColumn&, const SymbolicTypedColumn&) = default;
};

// A column of an instantiated relation.
struct SymbolicRelationColumn {
  VELKOR_SYMBOLIC_COLUMN_MEMBERS
  friend bool operator==(const SymbolicRelationColumn&, const SymbolicRelationColumn&) = default;
  static SymbolicRelationColumn From(const SymbolicTypedColumn& c) {
    return {c.Name, c.Type, c.RelationVariableIndex, c.RelationInstance, c.OriginalColumnIdentity};
  }
  SymbolicTypedColumn ToTyped() const {
    return {Name, Type, RelationVariableIndex, RelationInstance, OriginalColumnIdentity};
  }
};
#undef VELKOR_SYMBOLIC_COLUMN_MEMBERS

using SymbolicColumnList = ImmutableList<SymbolicTypedColumn>;

enum class SymbolicRelationTypeKind { Variable, Nullability, Concatenation, ColumnAddition, ColumnRemoval };

class SymbolicRelationType;
using SymbolicRelationTypePtr = std::shared_ptr<const SymbolicRelationType>;

// Abstract base; the kinds below are its only subclasses.
class SymbolicRelationType {
 public:
  virtual ~SymbolicRelationType() = default;
  SymbolicRelationTypeKind Kind() const noexcept { return kind_; }
  template <class T>
  const T* As() const noexcept {
    return kind_ == T::StaticKind ? static_cast<const T*>(this) : nullptr;
  }
  // Same kind and every property equal (column lists by identity).
  friend bool operator==(const SymbolicRelationType& a, const SymbolicRelationType& b);
  // The record text form, for debugging and test failures.
  std::string ToString() const;

 protected:
  explicit SymbolicRelationType(SymbolicRelationTypeKind kind) : kind_(kind) {}

 private:
  SymbolicRelationTypeKind kind_;
};

bool SymbolicTypesEqual(const SymbolicRelationTypePtr& a, const SymbolicRelationTypePtr& b);

class RelationTypeVariable final : public SymbolicRelationType {
 public:
  static constexpr SymbolicRelationTypeKind StaticKind = SymbolicRelationTypeKind::Variable;
  RelationTypeVariable(int index, std::optional<std::string> instanceId)
      : SymbolicRelationType(StaticKind), Index(index), InstanceId(std::move(instanceId)) {}
  std::string Name() const { return "T" + std::to_string(Index); }
  const int Index;
  const std::optional<std::string> InstanceId;
};

class RelationTypeNullability final : public SymbolicRelationType {
 public:
  static constexpr SymbolicRelationTypeKind StaticKind = SymbolicRelationTypeKind::Nullability;
  explicit RelationTypeNullability(SymbolicRelationTypePtr input)
      : SymbolicRelationType(StaticKind), Input(std::move(input)) {}
  const SymbolicRelationTypePtr Input;
};

class RelationTypeConcatenation final : public SymbolicRelationType {
 public:
  static constexpr SymbolicRelationTypeKind StaticKind = SymbolicRelationTypeKind::Concatenation;
  RelationTypeConcatenation(SymbolicRelationTypePtr left, SymbolicRelationTypePtr right)
      : SymbolicRelationType(StaticKind), Left(std::move(left)), Right(std::move(right)) {}
  const SymbolicRelationTypePtr Left;
  const SymbolicRelationTypePtr Right;
};

class RelationTypeColumnAddition final : public SymbolicRelationType {
 public:
  static constexpr SymbolicRelationTypeKind StaticKind = SymbolicRelationTypeKind::ColumnAddition;
  RelationTypeColumnAddition(SymbolicRelationTypePtr input, SymbolicColumnList columns)
      : SymbolicRelationType(StaticKind), Input(std::move(input)), Columns(std::move(columns)) {}
  const SymbolicRelationTypePtr Input;
  const SymbolicColumnList Columns;
};

class RelationTypeColumnRemoval final : public SymbolicRelationType {
 public:
  static constexpr SymbolicRelationTypeKind StaticKind = SymbolicRelationTypeKind::ColumnRemoval;
  RelationTypeColumnRemoval(SymbolicRelationTypePtr input, SymbolicColumnList columns)
      : SymbolicRelationType(StaticKind), Input(std::move(input)), Columns(std::move(columns)) {}
  const SymbolicRelationTypePtr Input;
  const SymbolicColumnList Columns;
};

// --- Member semantics -------------------------------------------------------------

struct ExtensionMemberSemanticId {
  std::string SourcePath;  // "" as built by the compiler
  int DeclarationStartOffset = 0;
  std::string MemberKind;  // "method" or "column"
  std::string Name;
  static ExtensionMemberSemanticId Method(std::string name, const SourceSpan& span);
  static ExtensionMemberSemanticId Column(std::string name, const SourceSpan& span);
  friend bool operator==(const ExtensionMemberSemanticId&, const ExtensionMemberSemanticId&) = default;
};

struct RelationVariableBinding {
  int VariableIndex = 0;
  std::string SourceName;
  std::string MinimumContract;
  SymbolicColumnList MinimumColumns;
  friend bool operator==(const RelationVariableBinding&, const RelationVariableBinding&) = default;
};

struct ScalarParameterBinding {
  std::string Name;
  std::string TypeName;
  friend bool operator==(const ScalarParameterBinding&, const ScalarParameterBinding&) = default;
};

enum class RelationSemanticsCompletionStatus { Complete = 0, Incomplete = 1 };

struct ExtensionMethodRelationSemantics {
  ExtensionMemberSemanticId Id;
  SourceSpan DeclarationSpan;
  std::optional<std::string> ModuleOrigin;
  std::string Signature;
  ImmutableList<RelationVariableBinding> VariableBindings;
  ImmutableList<ScalarParameterBinding> ScalarParameters;
  std::optional<std::string> WrittenAnnotation;
  SymbolicRelationTypePtr DerivedResult;
  RelationSemanticsCompletionStatus Status = RelationSemanticsCompletionStatus::Incomplete;
  std::optional<std::string> IncompleteReason;
  ImmutableList<int> ClosedRelationVariables;

  // Null without a derived result, else the text of the normalised result.
  std::optional<std::string> RenderedResult() const;
  // The same record without a result, marked incomplete for the reason.
  ExtensionMethodRelationSemantics AsIncomplete(std::string reason) const;
};

struct ExtensionColumnRelationSemantics {
  ExtensionMemberSemanticId Id;
  SourceSpan DeclarationSpan;
  std::optional<std::string> ModuleOrigin;
  std::string ReceiverContract;
  std::optional<std::string> WrittenAnnotation;
  std::optional<SymbolicScalarType> InferredScalarType;
  SymbolicRelationTypePtr DerivedResult;
  RelationSemanticsCompletionStatus Status = RelationSemanticsCompletionStatus::Incomplete;
  std::optional<std::string> IncompleteReason;

  std::optional<std::string> RenderedResult() const;
};

// --- Instantiation ------------------------------------------------------------------

enum class SymbolicRelationInstantiationIssueKind {
  UnboundRelationVariable = 0,
  MissingNullabilityMapper = 1,
  OutputNameCollision = 2,
  MissingRemoval = 3,
  IncompatibleRemovalType = 4,
};

struct SymbolicRelationInstantiationIssue {
  SymbolicRelationInstantiationIssueKind Kind;
  std::string Message;
  std::optional<int> RelationVariableIndex;
  std::optional<std::string> ColumnName;
  friend bool operator==(const SymbolicRelationInstantiationIssue&, const SymbolicRelationInstantiationIssue&) = default;
};

struct SymbolicRelationInstantiationResult {
  std::vector<SymbolicRelationColumn> OutputColumns;
  std::vector<SymbolicRelationInstantiationIssue> Issues;
  bool IsValid() const noexcept { return Issues.empty(); }
};

}  // namespace velkor
