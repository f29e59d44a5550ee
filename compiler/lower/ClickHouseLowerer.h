#pragma once
// Lowers one parsed document into ClickHouse SQL records: the document's
// schema headers, its declared tables and views (added to the catalog before
// any statement is lowered), then every statement in order. It serves the
// plan builder, the expression renderer and the plan-to-SELECT lowering as
// the one source of names of a compile: catalog tables, declared relations,
// `with` bindings in scope and generated subquery aliases.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "clickhouse/schema/ClickHouseCallableSignature.h"
#include "clickhouse/schema/ClickHouseCatalog.h"
#include "clickhouse/schema/ClickHouseFunctionSpec.h"
#include "clickhouse/schema/ClickHouseVersion.h"
#include "clickhouse/schema/OrderedIgnoreCaseMap.h"
#include "clickhouse/schema/SqlDocument.h"
#include "compiler/check/ColumnNameInference.h"
#include "compiler/check/DocumentDeclarations.h"
#include "compiler/check/ExpressionValidation.h"
#include "compiler/check/ExtensionExpander.h"
#include "compiler/check/ScalarTypeInference.h"
#include "compiler/check/SelectValidation.h"
#include "compiler/lower/QueryBinder.h"
#include "compiler/lower/RelSqlLowerer.h"
#include "compiler/lower/ReportedDiagnosticIndex.h"
#include "compiler/lower/ReportedOnceSet.h"
#include "compiler/lower/SourceReads.h"
#include "compiler/plan/SymbolicRelationTypes.h"
#include "compiler/plan/VelkorRelPlanBuilder.h"
#include "compiler/plan/VelkorRelPlanObserver.h"
#include "compiler/render/ClickHouseExpressionRenderer.h"
#include "syntax/SyntaxNodes.h"
#include "syntax/Text.h"

namespace velkor {

class CompilerRelationTypeTracker;
struct CompilerRelationTypeTrackerOptions;

class ClickHouseLowerer final : public RelSqlLoweringServices,
                                public VelkorRelPlanServices,
                                public ClickHouseRenderServices,
                                public VelkorRelBindingServices {
 public:
  ClickHouseLowerer(ClickHouseCatalogPtr catalog, ClickHouseVersion version, DiagnosticBag& diagnostics);
  ClickHouseLowerer(const ClickHouseLowerer&) = delete;
  ClickHouseLowerer& operator=(const ClickHouseLowerer&) = delete;

  // Called once per lowerer.
  SqlDocument Lower(const VelkorDocument& document);

  // Tells the observer (which must outlive the lowering; null for none)
  // about every query level lowered from here on.
  void ObservePlans(VelkorRelPlanObserver* observer) { planObserver_ = observer; }

  // Output columns of the document's tables, views and table functions.
  const OrderedIgnoreCaseMap<ClickHouseColumnList>& RelationShapes() const { return relationShapes_; }

  // --- Statements -------------------------------------------------------------
  SqlStatementPtr LowerQueryStatement(const QueryExpressionPtr& query);
  SqlStatementPtr LowerTable(const TableDeclarationStatement& declaration);
  SqlStatementPtr LowerIndex(const IndexDeclarationStatement& declaration);
  SqlStatementPtr LowerInsert(const QueryExpressionPtr& query, const std::shared_ptr<const InsertOperation>& insert);
  SqlSelectStatementPtr LowerRelationLiteralInsertSelect(const QueryExpression& source, const ClickHouseTable& table);
  static QueryOperationPtr FindTerminalDmlOperation(const QueryExpression& query);
  static QueryExpressionPtr QueryBeforeOperation(const QueryExpression& query, const QueryOperationPtr& step);
  static bool IsRelationLiteralSource(const QuerySourcePtr& source);
  // The ClickHouse index type an index method names, when it is one that
  // takes no arguments.
  static std::optional<std::string> ClickHouseIndexType(const std::optional<std::string>& method);
  static std::vector<RelationLiteralRow> RelationLiteralRows(const QuerySourcePtr& source);
  static std::optional<std::string> CombinePredicates(const std::vector<std::string>& texts);
  // Whether the query reads a relation of that name from around it.
  bool QueryReadsSource(const QueryExpressionPtr& query, std::string_view name) {
    return sourceReads_.Reads(query, name);
  }

  // Forwarding to the binder.
  ImmutableList<SqlCommonTableExpression> LowerBindings(const std::optional<NodeList<QueryBinding>>& bindings) {
    return binder_.LowerBindings(bindings);
  }
  void RejectRecursiveBindingsReadAfterASetOperator(const QueryExpression& query,
                                                    const ImmutableList<SqlCommonTableExpression>& ctes);
  // `clean`, when given, tells whether the inference reported nothing and
  // moved no state before it was taken back.
  ClickHouseColumnList InferQueryColumnsSilently(const QueryExpression& query, bool* clean = nullptr);
  // The same, and a clean inference is remembered as SubqueryColumns
  // remembers one, for the query nested as a source later.
  ClickHouseColumnList InferQueryColumnsSilently(const QueryExpressionPtr& query);
  // The columns of a table function's body without declared return columns:
  // its last select list, typed from the source's columns, "TEXT" otherwise.
  NodeList<ColumnDeclaration> InferReturnColumns(const QueryExpression& body);

  // --- Services of the plan, the renderer and the SELECT lowering ---------------
  SqlSelectStatementPtr LowerSelect(const QueryExpressionPtr& query, const QueryContext* enclosing) override;
  const ClickHouseColumnList* FindBindingInScope(std::string_view name) const override {
    return binder_.FindBindingInScope(name);
  }
  bool IsLocalRelation(std::string_view name) const override { return binder_.IsLocalRelation(name); }
  std::optional<std::string> DefaultSchema() const override { return defaultSchema_; }
  std::string NextSubqueryAlias() override { return binder_.NextSubqueryAlias(); }
  std::shared_ptr<void> ScopeQueryBindings(const QueryExpression& query) override {
    return binder_.ScopeQueryBindings(query);
  }

  QueryContextPtr ResolveContext(const QueryExpression& query) override;
  ClickHouseColumnList InferQueryColumns(const QueryExpression& query) override;
  ClickHouseColumnList BindingColumns(const QueryExpressionPtr& body) override { return SubqueryColumns(body); }
  VelkorRelationPlan BindingPlan(const QueryExpressionPtr& body,
                                 const std::function<VelkorRelationPlan()>& build) override;
  ClickHouseTablePtr ResolveCatalogTable(const std::string& name, const SourceSpan& span) override;

  const ClickHouseCatalog* Catalog() const override { return catalog_.get(); }
  std::vector<std::string> LookupSchemas() const override { return lookupSchemas_; }
  VelkorExpressionPtr ExpandExtensionColumns(const VelkorExpressionPtr& expression,
                                             const QueryContext* context) override;

  ClickHouseTypeRef InferType(const VelkorExpressionPtr& expression, const QueryContext* context) override {
    return types_.InferType(expression, context);
  }
  std::optional<std::string> ExtensionColumnOutputName(const VelkorExpressionPtr& expression,
                                                       const QueryContext* context) override;
  bool IsScalarNameInScope(std::string_view name) const override;

  // --- Compile-time values (CompileTimeValues.cpp) ------------------------------
  // The value's SQL text, rendered once per compile; none for other names.
  std::optional<std::string> TryRenderCompileTimeValue(std::string_view name, const SourceSpan& span) override;
  // Literals, values, 64-bit sums and negations folded to a text and a type;
  // none when the expression does not fold.
  std::optional<std::pair<std::string, ClickHouseTypeRef>> TryEvaluateCompileTimeExpression(
      const VelkorExpressionPtr& expression);
  void PrerenderCompileTimeValues(const std::string& root, const SourceSpan& span);

  // --- Sequential aliases and removed syntax (SequentialAliases.cpp) ---------------
  // Removed steps dropped and sequential aliases staged, with the bindings in
  // scope given back afterwards.
  QueryExpressionPtr StageSequentialAliases(const QueryExpressionPtr& query);
  // Whether staging could change the query or report on it: read from its
  // syntax alone, and remembered by query, since every level of a nested
  // query asks it of the levels inside.
  bool NeedsSequentialStaging(const QueryExpressionPtr& query);
  QueryExpressionPtr RewriteSequentialAliases(const QueryExpressionPtr& query);
  QueryExpressionPtr RejectRemovedQuerySyntax(const QueryExpressionPtr& query);
  bool CanResolveSequentialNameNow(const std::string& name, const QueryContext* context);
  void ReportDuplicateSequentialOutputs(const std::vector<std::optional<std::string>>& names, const SourceSpan& span);
  void ReportAddColumnInputCollisions(const std::vector<std::optional<std::string>>& names,
                                      const std::set<std::string, text::IgnoreCaseLess>& inputNames,
                                      const SourceSpan& span);

  // --- Query column inference and lineage (QueryColumnInference.cpp, ColumnLineage.cpp)
  ClickHouseColumnList InferExpandedQueryColumns(const QueryExpression& query);
  bool TryInferGroupedOutputColumns(const QueryExpression& query, const QueryContext* context,
                                    std::vector<ClickHouseColumn>& columns);
  ClickHouseColumnList ResolveTableTypeColumns(const TableTypeExpressionPtr& type, const SourceSpan& span) override;
  ClickHouseColumnList ResolveTableTypeColumns(const TableTypeExpressionPtr& type, const SourceSpan& span,
                                               std::set<std::string, text::IgnoreCaseLess>& expanding);
  ClickHouseColumnList ResolveCompositeTableTypeColumns(const CompositeTableTypeExpression& type,
                                                        const SourceSpan& span,
                                                        std::set<std::string, text::IgnoreCaseLess>& expanding);
  void ReportRelationTypeIssue(const std::string& message, const SourceSpan& span);
  // "--" keeps the left columns the right lacks, "&&" those it has; any
  // other operator concatenates (duplicates kept).
  static ClickHouseColumnList CombineTableTypeColumns(const std::string& op, const ClickHouseColumnList& left,
                                                      const ClickHouseColumnList& right);
  using LineageMap = OrderedIgnoreCaseMap<std::shared_ptr<const ClickHouseColumnLineage>>;
  LineageMap InferQueryColumnLineages(const QueryExpression& query, const QueryContext* context);
  static ClickHouseColumnList WithInferredLineage(const ClickHouseColumnList& columns, const LineageMap& lineages);
  static std::string ExpressionLabel(const VelkorExpressionPtr& expression);
  // The columns of a query nested as a subquery source. A nested query's
  // columns are asked for again by every level around it (its context, the
  // plans of the levels above, their lowering), so they are remembered,
  // while everything they were inferred from stays as it was.
  ClickHouseColumnList SubqueryColumns(const QueryExpressionPtr& query);
  // Drops what SubqueryColumns remembers: the state it was inferred in is
  // about to be given back, or the catalog changes.
  void ForgetSubqueryColumns();

  // --- Declarations and extensions (DocumentDeclarations.h, ExtensionExpander.h) ----
  DocumentDeclarations& Declarations() { return declarations_; }
  ExtensionExpander& Extensions() { return extensions_; }
  // The registries as the lowerer publishes them (the compile driver reads
  // the extension semantics here); they live in the declarations registry.
  using RegisteredExtensionColumn = DocumentDeclarations::RegisteredExtensionColumn;
  const OrderedIgnoreCaseMap<ClickHouseCallableSignature>& LocalRoutines() const {
    return declarations_.LocalRoutines();
  }
  const OrderedIgnoreCaseMap<VelkorExpressionPtr>& CompileTimeValues() const {
    return declarations_.CompileTimeValues();
  }
  const OrderedIgnoreCaseMap<TableTypeExpressionPtr>& TypeAliases() const { return declarations_.TypeAliases(); }
  const OrderedIgnoreCaseMap<std::vector<RegisteredExtensionColumn>>& ExtensionColumns() const {
    return declarations_.ExtensionColumns();
  }
  const std::vector<ExtensionMethodRelationSemantics>& ExtensionMethodSemantics() const {
    return declarations_.ExtensionMethodSemantics();
  }
  const std::vector<ExtensionColumnRelationSemantics>& ExtensionColumnSemantics() const {
    return declarations_.ExtensionColumnSemantics();
  }
  static std::string ExtensionColumnContract(const ClickHouseColumnList& columns) {
    return DocumentDeclarations::ExtensionColumnContract(columns);
  }
  static std::vector<std::string> ClickHouseArrayJoinAliases(const ExtensionMethodOperation& step) {
    return ColumnNameInference::ClickHouseArrayJoinAliases(step);
  }

  // --- Query sources (QuerySourceResolution.cpp) ----------------------------------
  std::optional<std::string> ResolveRelationAlias(const QueryExpression& query);
  QueryContextPtr AddOuterContext(const QueryContextPtr& context, const QueryContextPtr& outer) override;
  QueryContextPtr AddClickHouseNativeColumns(const QueryContextPtr& context, const QueryExpression& query);
  QueryContextPtr ResolveRelationLiteralSource(const std::vector<RelationLiteralRow>& rows, const SourceSpan& span);
  ClickHouseTablePtr ResolveModuleCatalogTable(const std::string& name, const SourceSpan& span) override;
  ClickHouseCallableSignaturePtr ResolveCatalogCallable(const std::string& name, const SourceSpan& span);

  // --- Table functions and calls (TableFunctionSources.cpp) -----------------------
  ClickHouseCallableSignaturePtr FindCallable(const std::string& name, const SourceSpan& span) override;
  // Forwards to the expression validator.
  void ValidateTableFunctionSource(const TableFunctionSource& source, const ClickHouseCallableSignaturePtr& signature) {
    expressionValidator_.ValidateTableFunctionSource(source, signature);
  }
  ClickHouseColumnList RowsFromWithOrdinalityColumns(const RowsFromWithOrdinalitySource& source,
                                                     const QueryContext* context) override;
  ClickHouseTypeRef InferRowsFromValueType(const VelkorExpressionPtr& call, const QueryContext* context);
  static bool TryArrayElementType(const ClickHouseTypeRef& type, ClickHouseTypeRef& element);
  std::string RenderJsonTable(const JsonTableSource& source, const QueryContext* context, bool qualify) override;
  std::string RenderRowsFromWithOrdinality(const RowsFromWithOrdinalitySource& source, const std::string& alias,
                                           const QueryContext* context, bool qualify) override;

  // The query with the steps that one SELECT cannot hold as written nested
  // into subqueries, and filters of grouped rows moved into the HAVING
  // (PipelineStaging.cpp); the query itself when one SELECT holds it.
  struct PipelineStage;
  QueryExpressionPtr StagePipeline(const QueryExpressionPtr& query, const QueryContextPtr& context);
  bool IsStagePrefix(const QueryExpression* query) const;
  static std::vector<VelkorRelProjectNodePtr> AddedAfterSelect(const VelkorRelNodePtr& root,
                                                               const VelkorRelAggregateNodePtr& aggregate);

  // --- Validation and scalar type inference (compiler/check) -----------------------
  ScalarTypeInferrer& TypeInferrer() { return types_; }
  ExpressionValidator& ExpressionValidation() { return expressionValidator_; }
  SelectValidator& SelectValidation() { return selectValidator_; }
  // What they read of the lowerer's state.
  ClickHouseExpressionRenderer& Renderer() { return renderer_; }
  const ClickHouseTypeRef* CompileTimeValueType(const std::string& name) const {
    return compileTimeValueTypes_.Find(name);
  }
  ReportedOnceSet& ReportedExpressionIssues() { return reportedExpressionIssues_; }
  const ReportedOnceSet& ReportedExtensionIssues() const { return reportedExtensionIssues_; }

  // --- Catalog lookups the declarations registry resolves table types with --------
  // Every catalog lookup of tables goes through here, so that the
  // inference of a view can record what it found.
  std::vector<ClickHouseTablePtr> FindCatalogTables(std::string_view name);
  static ClickHouseColumnList DeclaredColumns(const NodeList<ColumnDeclaration>& columns);

 private:
  void ValidateSchemaHeaders(const VelkorDocument& document);
  void RegisterLocalRelationTables(const VelkorDocument& document);
  void RegisterLocalRelationTable(ClickHouseCatalog::TableMap& tables, const std::string& name,
                                  const ClickHouseColumnList& columns);
  // Forwarding to the binder.
  void RememberOutOfScopeBindings(const QueryExpression& query) { binder_.RememberOutOfScopeBindings(query); }
  void RejectSourcesWithoutClickHouseSyntax(const QueryExpression& query);
  // Forwarding to the binder.
  void ReportUnknownSource(const std::string& name, const SourceSpan& span) { binder_.ReportUnknownSource(name, span); }
  SqlStatementPtr UnsupportedClickHouseDml(const QueryOperation& step, const std::string& label,
                                           const std::string& detail);
  bool RejectClickHouseReturningSteps(const QueryExpression& query);
  NodeList<Projection> OutputProjections(const QueryExpression& query, const QueryContextPtr& context,
                                         const VelkorRelationPlan& plan, const VelkorRelAggregateNodePtr& aggregate);
  // The relations a query's joins and applies add, by alias.
  void AddJoinedRelations(const QueryExpression& query, QueryContext& context);
  // A table source's context; a module export arrives resolved already.
  QueryContextPtr ResolveTableSourceContext(const QueryExpression& query, const std::string& name,
                                            const SourceSpan& span, const ClickHouseTablePtr& resolved);

  ClickHouseCatalogPtr catalog_;
  DiagnosticBag& diagnostics_;
  ClickHouseVersion version_;
  std::optional<std::string> defaultSchema_;
  std::vector<std::string> lookupSchemas_;
  OrderedIgnoreCaseMap<ClickHouseColumnList> relationShapes_;
  // The names in scope and the reports made once about them.
  QueryBinder binder_{*this, diagnostics_, reportedExpressionIssues_, syntacticInference_};
  // Whether each query asked about needs staging. An entry holds its query,
  // so that no other query can take its address while it is kept.
  struct StagingNeed {
    QueryExpressionPtr Query;
    bool Needed = false;
  };
  std::unordered_map<const QueryExpression*, StagingNeed> stagingNeeds_;
  SourceReads sourceReads_;
  // The inner stages of the staged queries being lowered: their steps were
  // checked as part of the query they came from.
  std::vector<QueryExpressionPtr> stagePrefixes_;

  // Compile-time symbols, their rendered texts and the report-once sets of
  // validation and staging; every key ignores case.
  OrderedIgnoreCaseMap<std::string> renderedCompileTimeValues_;
  OrderedIgnoreCaseMap<ClickHouseTypeRef> compileTimeValueTypes_;
  std::set<std::string, text::IgnoreCaseLess> compileTimeValuesInProgress_;
  ReportedOnceSet reportedCompileTimeValueCycles_;
  ReportedOnceSet reportedExpressionIssues_;
  ReportedOnceSet reportedSequentialIssues_;
  // Report-once keys of extension-column ambiguities and cycles.
  ReportedOnceSet reportedExtensionIssues_;
  // While a silent inference runs, the rendered values it replaces, so that
  // it can put them back (the values it adds it takes back by count).
  struct ReplacedCompileTimeValue {
    std::string Key;
    std::string Text;
    ClickHouseTypeRef Type;
  };
  std::vector<ReplacedCompileTimeValue> replacedCompileTimeValues_;
  // Every value rendered or rendered again, in place or not.
  std::size_t compileTimeValueWrites_ = 0;
  int silentInferenceDepth_ = 0;
  // Drops the diagnostics reported after the first `count` (a silent step
  // only ever adds to the list).
  void TakeBackDiagnostics(std::size_t count);
  void SetRenderedCompileTimeValue(const std::string& key, std::string text, ClickHouseTypeRef type);
  // True while a plan is built for column inference: nested inference then
  // reads the syntax instead of building plans again.
  bool syntacticInference_ = false;

  // What SubqueryColumns remembers, by query. An entry holds its query, so
  // that no other query can take its address while it is kept, and the
  // inputs of the inference beside the generation of the state it was
  // inferred in; only an inference that reported nothing and changed no
  // state is kept, so taking it again in place of inferring is the same.
  // Of the bindings in scope it holds only those the inference read: a
  // nested body is inferred under the bindings of every level around it,
  // which differ from one caller to the next while the body reads none of
  // them, or the same few.
  struct RememberedColumns {
    QueryExpressionPtr Query;
    bool Syntactic = false;
    std::uint64_t Generation = 0;
    QueryBinder::BindingLookups Bindings;
    std::set<std::string, text::IgnoreCaseLess> ScalarNames;
    std::map<std::string, ClickHouseTypeRef, text::IgnoreCaseLess> ScalarTypes;
    std::set<std::string, text::IgnoreCaseLess> ActiveExpansions;
    std::set<std::string, text::IgnoreCaseLess> ActiveColumnExpansions;
    std::vector<std::string> ColumnExpansionStack;
    std::set<std::string, text::IgnoreCaseLess> ValuesInProgress;
    ClickHouseColumnList Columns;
    // When it was remembered: a silent step drops what was remembered
    // while it ran.
    std::uint64_t Sequence = 0;
    // The plan of a binding's body, kept the same way (BindingPlan); none
    // in an entry of columns.
    std::shared_ptr<const VelkorRelationPlan> Plan;
  };
  // Every count a report, a generated name or a given-back state moves.
  using InferenceMarks = std::vector<std::size_t>;
  InferenceMarks Marks() const;
  bool SameInferenceInputs(const RememberedColumns& entry) const;
  static constexpr std::size_t kRememberedStatesPerQuery = 4;
  std::map<const QueryExpression*, std::vector<RememberedColumns>> rememberedColumns_;
  std::uint64_t inferenceGeneration_ = 0;
  std::uint64_t rememberedSequence_ = 0;
  RememberedColumns InferenceInputs(const QueryExpressionPtr& query) const;
  void Remember(RememberedColumns entry);
  // Drops what was remembered after `sequence`.
  void ForgetRememberedAfter(std::uint64_t sequence);
  // Silent steps that took back a report or a report-once key: an
  // inference in which none did is the same whatever those held.
  std::size_t takenBack_ = 0;
  ReportedDiagnosticIndex reportedIndex_;

  // A view's columns are inferred twice: for the catalog, against the
  // tables and the views before it, and again for its relation shape, when
  // every view is in. The first inference is kept with every catalog lookup
  // it made; when it reported nothing, moved nothing, and each name still
  // finds what it found then, the second one is that first one again.
  struct CatalogLookup {
    std::string Name;
    std::vector<ClickHouseTablePtr> Tables;
    // The name is a `with` binding of a statement lowered already.
    bool OutOfScopeBinding = false;
  };
  struct RememberedViewColumns {
    RememberedColumns Inference;
    bool HasTables = false;
    std::vector<CatalogLookup> Lookups;
  };
  ClickHouseColumnList InferViewColumnsForCatalog(const QueryExpressionPtr& query);
  ClickHouseColumnList ViewRelationShape(const QueryExpressionPtr& query);
  // Whether nothing a later inference could tell apart moved: the counts
  // of every report and report-once set, the generated names and the
  // compile-time values (the generation and the catalog aside).
  bool SameStateCounts(const InferenceMarks& before, const InferenceMarks& after) const;
  std::vector<CatalogLookup>* catalogLookups_ = nullptr;
  std::map<const QueryExpression*, RememberedViewColumns> rememberedViewColumns_;

  // The plan a view's catalog inference built for the view's own query,
  // with the context it was built under. Kept when building it asked for
  // no nested query's columns or context (which a plan for column
  // inference reads from the syntax), and given to the view's SELECT
  // lowering when its relation shape took that inference again: the SELECT
  // would build the same plan.
  struct ViewPlan {
    const QueryExpression* Query = nullptr;
    QueryContextPtr Context;
    std::shared_ptr<const VelkorRelationPlan> Plan;
  };
  ViewPlan* viewPlanCapture_ = nullptr;
  std::map<const QueryExpression*, ViewPlan> viewPlans_;
  ViewPlan reusableViewPlan_;
  // Counts every context resolved and every query's columns inferred.
  std::size_t resolutions_ = 0;
  static bool SameContext(const QueryContext* a, const QueryContext* b);

  VelkorRelIdCounters counters_;
  VelkorRelPlanObserver* planObserver_ = nullptr;
  VelkorRelNodeBuilder nodes_{counters_, *this};
  VelkorRelPlanBuilder planBuilder_{nodes_, *this};
  ClickHouseExpressionRenderer renderer_{*this};
  RelSqlLowerer relLowerer_{renderer_, diagnostics_, *this};
  ScalarTypeInferrer types_{*this};
  ExpressionValidator expressionValidator_{*this, types_, diagnostics_};
  SelectValidator selectValidator_{*this, expressionValidator_, diagnostics_};
  // The document's declarations, and the expansion of its extension members
  // (last: they call back into everything above).
  DocumentDeclarations declarations_{*this, diagnostics_, binder_.Bindings(), renderer_};
  ExtensionExpander extensions_{*this,    declarations_, diagnostics_, reportedExtensionIssues_, binder_.Bindings(),
                                renderer_};
};

}  // namespace velkor
