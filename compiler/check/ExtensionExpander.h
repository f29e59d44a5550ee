#pragma once
// Replaces a document's extension members by what they stand for, on the
// syntax tree: an extension method call in a pipeline by the body of the
// method it selects, a reference to an extension column by the column's
// expression qualified by the relation it reads.
//
// It reads the registry of the document's declarations and the renderer's
// scalar names; it adds to the report-once keys of extension-column issues
// and puts back the `with` bindings in scope it widens (both the
// lowerer's); and it asks the lowerer, held whole, for contexts, column
// inference and generated aliases. It owns the keys of the expansions in
// progress, by which recursion is cut; the silent inference reads them
// through the accessors below.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compiler/check/DocumentDeclarations.h"
#include "compiler/lower/ReportedOnceSet.h"

namespace velkor {

class ExtensionExpander {
 public:
  using RegisteredExtensionMethod = DocumentDeclarations::RegisteredExtensionMethod;
  using RegisteredExtensionColumn = DocumentDeclarations::RegisteredExtensionColumn;
  struct ResolvedExtensionColumn {
    RegisteredExtensionColumn Binding;
    std::optional<std::string> Qualifier;
    ClickHouseColumnList ReceiverColumns;
  };
  using ScalarArgumentMap = std::map<std::string, VelkorExpressionPtr, text::IgnoreCaseLess>;

  ExtensionExpander(ClickHouseLowerer& lowerer, DocumentDeclarations& declarations, DiagnosticBag& diagnostics,
                    ReportedOnceSet& reportedExtensionIssues,
                    BindingScope& bindingsInScope,
                    const ClickHouseExpressionRenderer& renderer);
  ExtensionExpander(const ExtensionExpander&) = delete;
  ExtensionExpander& operator=(const ExtensionExpander&) = delete;

  // Method expansion.
  QueryExpressionPtr ExpandCompileTimeOperations(const QueryExpressionPtr& query);
  QueryExpressionPtr ExpandExtensionMethods(const QueryExpression& query);
  // False when no step of the query or of a query inside it is an extension
  // method call to replace (ClickHouse-native steps need none), so the query
  // can be used as written.
  static bool NeedsExtensionExpansion(const QueryExpression& query);
  QueryOperationPtr ExpandNestedOperation(const QueryOperationPtr& operation);
  static bool IsClickHouseNativeQueryStep(const std::string* name);
  static QueryExpressionPtr SubstituteExtensionArguments(const QueryExpressionPtr& query, const ScalarArgumentMap& map);
  static QueryOperationPtr SubstituteExtensionArguments(const QueryOperationPtr& operation,
                                                        const ScalarArgumentMap& map);
  static ProjectionPtr SubstituteExtensionArguments(const ProjectionPtr& projection, const ScalarArgumentMap& map);
  static VelkorExpressionPtr SubstituteExtensionArguments(const VelkorExpressionPtr& expression,
                                                          const ScalarArgumentMap& map);
  static std::string ExtensionMethodKey(const RegisteredExtensionMethod& registration);

  // Extension columns.
  VelkorExpressionPtr ExpandExtensionColumns(const VelkorExpressionPtr& expression, const QueryContext* context);
  std::optional<std::string> ExtensionColumnOutputName(const VelkorExpressionPtr& expression,
                                                       const QueryContext* context);
  bool TryResolveExtensionColumn(const VelkorExpressionPtr& expression, const QueryContext* context,
                                 ResolvedExtensionColumn& resolved);
  static std::vector<std::pair<std::optional<std::string>, ClickHouseColumnList>> ExtensionReceiverScopes(
      const QueryContext& context);
  VelkorExpressionPtr QualifyExtensionReceiverFields(const VelkorExpressionPtr& expression,
                                                     const ClickHouseColumnList& receiverColumns,
                                                     const std::string& qualifier);
  static std::string ExtensionColumnKeyLabel(std::string_view key);

  // The expansions in progress: methods by key, columns by key and in the
  // order they were entered.
  const std::set<std::string, text::IgnoreCaseLess>& ActiveExpansions() const { return activeExtensionExpansions_; }
  const std::set<std::string, text::IgnoreCaseLess>& ActiveColumnExpansions() const {
    return activeExtensionColumnExpansions_;
  }
  const std::vector<std::string>& ColumnExpansionStack() const { return extensionColumnExpansionStack_; }

 private:
  bool ExpandExtensionCall(const ExtensionMethodOperation& call, const QueryExpression& input, QuerySourcePtr& source,
                           std::vector<QueryOperationPtr>& operations, std::optional<NodeList<QueryBinding>>& bindings);
  VelkorExpressionPtr ExpandExtensionColumnsIn(const VelkorExpressionPtr& expression, const QueryContext* context,
                                               int depth);

  ClickHouseLowerer& lowerer_;
  // Also checks each expanded call against its method's semantics.
  DocumentDeclarations& declarations_;
  DiagnosticBag& diagnostics_;
  // Report-once keys of extension-column ambiguities and cycles.
  ReportedOnceSet& reportedExtensionIssues_;
  BindingScope& bindingsInScope_;
  const ClickHouseExpressionRenderer& renderer_;

  std::set<std::string, text::IgnoreCaseLess> activeExtensionExpansions_;
  std::set<std::string, text::IgnoreCaseLess> activeExtensionColumnExpansions_;
  std::vector<std::string> extensionColumnExpansionStack_;
};

}  // namespace velkor
