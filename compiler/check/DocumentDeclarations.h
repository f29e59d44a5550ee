#pragma once
// The registry of a document's own declarations, filled before any statement
// is lowered: the routine surfaces ClickHouse refuses, the signatures of the
// document's routines, its compile-time values and table-type aliases, and
// its extension methods and columns (first registration of a duplicate
// wins). For each extension member it owns the relation semantics and the
// declaration checks, the check of an expanded call against its method's
// semantics, and the dialect callbacks the relation type tracker asks about
// ClickHouse types, catalog tables and native steps.
//
// It reads the document, the diagnostics it reports to, and the lowerer,
// whose column and type inference, catalog lookups and extension-column
// expansion it calls throughout (hence a reference to the whole lowerer).
// While a method body is checked it replaces the `with` bindings in scope
// and the renderer's scalar names (MethodContractScope) and puts them back.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "clickhouse/schema/ClickHouseCallableSignature.h"
#include "clickhouse/schema/ClickHouseCatalog.h"
#include "clickhouse/schema/OrderedIgnoreCaseMap.h"
#include "compiler/lower/BindingScope.h"
#include "compiler/plan/QueryContext.h"
#include "compiler/plan/SymbolicRelationTypes.h"
#include "syntax/SyntaxNodes.h"
#include "syntax/Text.h"
#include "syntax/VelkorDiagnostic.h"

namespace velkor {

class ClickHouseExpressionRenderer;
class ClickHouseLowerer;
class CompilerRelationTypeTracker;
struct CompilerRelationTypeTrackerOptions;

class DocumentDeclarations {
 public:
  struct RegisteredExtensionMethod {
    TableTypeExpressionPtr ReceiverType;
    ExtensionMethodDeclarationPtr Method;
    std::optional<std::string> OriginModule;
    friend bool operator==(const RegisteredExtensionMethod&, const RegisteredExtensionMethod&) = default;
  };
  struct RegisteredExtensionColumn {
    TableTypeExpressionPtr ReceiverType;
    ExtensionColumnDeclarationPtr Column;
    std::optional<std::string> OriginModule;
    friend bool operator==(const RegisteredExtensionColumn&, const RegisteredExtensionColumn&) = default;
  };

  // `bindingsInScope` and `renderer` are the lowerer's: a method body is
  // checked with its contract installed in them.
  DocumentDeclarations(ClickHouseLowerer& lowerer, DiagnosticBag& diagnostics,
                       BindingScope& bindingsInScope,
                       ClickHouseExpressionRenderer& renderer);
  DocumentDeclarations(const DocumentDeclarations&) = delete;
  DocumentDeclarations& operator=(const DocumentDeclarations&) = delete;

  // Registration, before any statement is lowered.
  void RejectUnsupportedRoutineSurfaces(const VelkorDocument& document);
  void AddUnsupportedRoutineSurfaceDiagnostic(const std::string& message, const SourceSpan& span);
  void RegisterLocalRoutines(const VelkorDocument& document);
  void RegisterCompileTimeSymbols(const VelkorDocument& document);

  const OrderedIgnoreCaseMap<ClickHouseCallableSignature>& LocalRoutines() const { return localRoutines_; }
  const OrderedIgnoreCaseMap<VelkorExpressionPtr>& CompileTimeValues() const { return compileTimeValues_; }
  const OrderedIgnoreCaseMap<TableTypeExpressionPtr>& TypeAliases() const { return typeAliases_; }
  const OrderedIgnoreCaseMap<std::vector<RegisteredExtensionMethod>>& ExtensionMethods() const {
    return extensionMethods_;
  }
  const OrderedIgnoreCaseMap<std::vector<RegisteredExtensionColumn>>& ExtensionColumns() const {
    return extensionColumns_;
  }
  const std::vector<ExtensionMethodRelationSemantics>& ExtensionMethodSemantics() const {
    return extensionMethodSemantics_;
  }
  const std::vector<ExtensionColumnRelationSemantics>& ExtensionColumnSemantics() const {
    return extensionColumnSemantics_;
  }
  // Routine surfaces reported so far.
  std::size_t ReportedRoutineSurfaceCount() const { return reportedRoutineSurfaces_.size(); }

  // Declaration checks.
  void ValidateExtensionColumnDeclarations();
  void ValidateExtensionMethodDeclarations();
  ClickHouseColumnList ResolveMethodReturnAnnotation(const RegisteredExtensionMethod& registration,
                                                     const ExtensionMethodDeclaration& method);
  static bool TryRelationVariableIndex(std::string_view name, int& index);
  static bool ExactColumnShapeEquals(const ClickHouseColumnList& a, const ClickHouseColumnList& b);

  // Columns of a written table type: aliases, catalog and declared tables,
  // inline column lists and compositions; unknown names give no columns.
  ClickHouseColumnList ResolveExtensionTypeColumns(const TableTypeExpressionPtr& type, const SourceSpan& span);
  static std::vector<std::string> ExtensionTypedColumnIssues(const ClickHouseColumnList& actual,
                                                             const ClickHouseColumnList& required);
  static std::string ExtensionColumnContract(const ClickHouseColumnList& columns);
  // The type of an expression over a receiver's columns, extension columns
  // expanded; a scalar parameter in scope has its declared type.
  ClickHouseTypeRef InferExtensionScalarType(const VelkorExpressionPtr& expression, const QueryContext* context);

  // Relation semantics and their checks.
  void BuildExtensionRelationSemantics(const VelkorDocument& document);
  ExtensionMethodRelationSemantics TrackMethodWithScalarParameters(CompilerRelationTypeTracker& tracker,
                                                                   const ExtensionDeclarationStatement& declaration,
                                                                   const ExtensionMethodDeclaration& method);
  ExtensionColumnRelationSemantics BuildExtensionColumnSemantics(const ExtensionDeclarationStatement& declaration,
                                                                 const ExtensionColumnDeclaration& column);
  ExtensionMethodRelationSemantics ValidateCompilerSymbolicEquivalence(const ExtensionDeclarationStatement& declaration,
                                                                       const ExtensionMethodDeclaration& method,
                                                                       ExtensionMethodRelationSemantics semantics);
  void ValidateExtensionCallSiteRelationSemantics(const ExtensionMethodDeclaration& method,
                                                  const ClickHouseColumnList& receiverColumns,
                                                  const std::vector<ClickHouseColumnList>& argumentColumns,
                                                  const QueryExpression& expanded, const SourceSpan& callSpan);
  void ReportIncompleteExtensionRelationSemantics();
  static bool IsOverlappingError(const VelkorDiagnostic& diagnostic, const SourceSpan& span);
  static bool IsBlockingRelationDiagnostic(const VelkorDiagnostic& diagnostic);
  static bool SymbolicShapeEquals(const std::vector<SymbolicRelationColumn>& symbolic,
                                  const ClickHouseColumnList& columns);
  static bool SymbolicScalarMatches(std::string_view a, std::string_view b);
  static std::string RenderSymbolicColumns(const std::vector<SymbolicRelationColumn>& columns);

  // The dialect callbacks of the relation type tracker.
  CompilerRelationTypeTrackerOptions SymbolicTrackerOptions();
  std::vector<SymbolicTypedColumn> ResolveSymbolicContract(const TableTypeExpressionPtr& type);
  std::optional<SymbolicScalarType> InferSymbolicScalarType(const VelkorExpressionPtr& expression,
                                                            const std::vector<SymbolicTypedColumn>& columns);
  std::vector<SymbolicTypedColumn> ResolveExternalSymbolicRelation(const std::string& name,
                                                                   const QueryExpressionPtr& query);
  std::vector<SymbolicTypedColumn> InferExternalSymbolicQuery(const QueryExpressionPtr& query);
  std::optional<std::vector<SymbolicTypedColumn>> DialectNativeOperationAdditions(
      const QueryOperation& operation, const std::vector<SymbolicTypedColumn>& columns);
  static SymbolicScalarType MakeDialectSymbolicTypeNullable(const SymbolicScalarType& type);
  static SymbolicScalarType MakeClickHouseSymbolicTypeNullable(const SymbolicScalarType& type);
  static std::vector<SymbolicTypedColumn> SymbolicColumnsForTable(const ClickHouseTable* table);
  static SymbolicTypedColumn ToSymbolicColumn(const ClickHouseColumn& column);
  static QueryContextPtr SymbolicQueryContext(const std::vector<SymbolicTypedColumn>& columns);
  static std::string NonNullableSymbolicName(std::string_view name);
  static VelkorExpressionPtr UnwrapArrayJoinAlias(const VelkorExpressionPtr& expression);

 private:
  // Installs the minimum-contract scope of a method body (self, the table
  // parameters, the scalar parameters) and puts the previous one back.
  class MethodContractScope;
  const ExtensionMethodRelationSemantics* FindMethodSemantics(const ExtensionMethodDeclaration& method) const;
  ClickHouseColumnList ResolveExtensionTypeColumns(const TableTypeExpressionPtr& type, const SourceSpan& span,
                                                   std::set<std::string, text::IgnoreCaseLess>& visited);

  ClickHouseLowerer& lowerer_;
  DiagnosticBag& diagnostics_;
  BindingScope& bindingsInScope_;
  ClickHouseExpressionRenderer& renderer_;

  const VelkorDocument* symbolDocument_ = nullptr;
  OrderedIgnoreCaseMap<ClickHouseCallableSignature> localRoutines_;
  OrderedIgnoreCaseMap<VelkorExpressionPtr> compileTimeValues_;
  OrderedIgnoreCaseMap<TableTypeExpressionPtr> typeAliases_;
  OrderedIgnoreCaseMap<std::vector<RegisteredExtensionMethod>> extensionMethods_;
  OrderedIgnoreCaseMap<std::vector<RegisteredExtensionColumn>> extensionColumns_;
  std::set<std::string> reportedRoutineSurfaces_;
  std::vector<ExtensionMethodRelationSemantics> extensionMethodSemantics_;
  std::vector<ExtensionColumnRelationSemantics> extensionColumnSemantics_;
};

}  // namespace velkor
