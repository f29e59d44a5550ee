#pragma once
// The names in scope of one compile and the reports made once about them.
// It owns the `with` bindings visible to the query being processed (with
// their columns), the names of bindings of statements lowered already, the
// report-once sets of unknown and ambiguous sources and routines, and the
// counter of generated subquery aliases. It puts a query's own bindings in
// scope, lowers them into common table expressions, and records, for the
// inferences the lowerer remembers, which bindings each one read.
//
// It reads the catalog, the lookup schemas and the column inference of the
// lowerer it belongs to, and lowers binding bodies through it: a reference
// to the whole lowerer, since a binding is inferred and lowered as any
// query is. The lowerer's silent inference takes back what the report-once
// sets gained through the accessors below.
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "clickhouse/schema/OrderedIgnoreCaseMap.h"
#include "clickhouse/schema/SqlDocument.h"
#include "compiler/lower/BindingScope.h"
#include "compiler/lower/ReportedOnceSet.h"
#include "compiler/plan/VelkorRelRecords.h"
#include "syntax/SyntaxNodes.h"
#include "syntax/Text.h"

namespace velkor {

class ClickHouseLowerer;

class QueryBinder {
 public:
  // `reportedExpressionIssues` and `syntacticInference` are the lowerer's:
  // binding checks report once with the expression checks, and binding
  // columns are inferred from the syntax.
  QueryBinder(ClickHouseLowerer& lowerer, DiagnosticBag& diagnostics, ReportedOnceSet& reportedExpressionIssues,
              bool& syntacticInference)
      : lowerer_(lowerer),
        diagnostics_(diagnostics),
        reportedExpressionIssues_(reportedExpressionIssues),
        syntacticInference_(syntacticInference) {}
  QueryBinder(const QueryBinder&) = delete;
  QueryBinder& operator=(const QueryBinder&) = delete;

  // --- Bindings in scope ----------------------------------------------------------
  // The columns of a binding in scope, by name ignoring case; every
  // inference being recorded notes what it read.
  const ClickHouseColumnList* FindBindingInScope(std::string_view name) const;
  bool IsLocalRelation(std::string_view name) const { return FindBindingInScope(name) != nullptr; }
  // Puts a nested query's own bindings in scope, each inferred silently;
  // they leave the scope again when the returned value goes away.
  std::shared_ptr<void> ScopeQueryBindings(const QueryExpression& query);
  // Puts the bindings in the current scope (the SELECT lowering that calls
  // this goes back to the scope it started in when it ends) and lowers each into a
  // common table expression; none for no bindings.
  ImmutableList<SqlCommonTableExpression> LowerBindings(const std::optional<NodeList<QueryBinding>>& bindings);
  // The query's bindings are out of scope for every later statement.
  void RememberOutOfScopeBindings(const QueryExpression& query);

  // --- Lookups of the inferences the lowerer remembers ------------------------------
  // A binding an inference read from the scope it started in: the name,
  // whether the scope held one, and its columns.
  struct BindingLookup {
    std::string Name;
    bool Found = false;
    ClickHouseColumnList Columns;
  };
  using BindingLookups = std::vector<BindingLookup>;
  // Runs the inference with every binding it reads from the scope it
  // started in recorded into `lookups`. A binding the inference put in
  // scope itself is no input of it: what it holds comes from the other
  // lookups.
  ClickHouseColumnList RecordLookups(BindingLookups& lookups, const std::function<ClickHouseColumnList()>& infer);
  // Whether each binding read finds the same columns again, or none again.
  bool SameLookups(const BindingLookups& lookups) const;
  // Tells the inferences being recorded that these bindings were read
  // again, when a remembered inference is taken in place of inferring.
  void ReadAgain(const BindingLookups& lookups) const;

  // --- Report-once state --------------------------------------------------------------
  // Reports an unknown source once per place, unless the name was reported
  // already or the catalog holds no tables at all.
  void ReportUnknownSource(const std::string& name, const SourceSpan& span);
  std::string NextSubqueryAlias();

  BindingScope& Bindings() { return bindingsInScope_; }
  std::set<std::string, text::IgnoreCaseLess>& OutOfScopeBindingNames() { return outOfScopeBindingNames_; }
  ReportedOnceSet& ReportedSourceNames() { return reportedSourceNames_; }
  ReportedOnceSet& ReportedUnknownPlaces() { return reportedUnknownPlaces_; }
  std::set<std::string, text::IgnoreCaseLess>& AmbiguousRoutineNames() { return ambiguousRoutineNames_; }
  ReportedOnceSet& ReportedRoutineAmbiguities() { return reportedRoutineAmbiguities_; }
  int& SubqueryAliasCounter() { return subqueryAliasCounter_; }
  const BindingScope& Bindings() const { return bindingsInScope_; }
  const std::set<std::string, text::IgnoreCaseLess>& OutOfScopeBindingNames() const { return outOfScopeBindingNames_; }
  const ReportedOnceSet& ReportedSourceNames() const { return reportedSourceNames_; }
  const ReportedOnceSet& ReportedUnknownPlaces() const { return reportedUnknownPlaces_; }
  const std::set<std::string, text::IgnoreCaseLess>& AmbiguousRoutineNames() const { return ambiguousRoutineNames_; }
  const ReportedOnceSet& ReportedRoutineAmbiguities() const { return reportedRoutineAmbiguities_; }
  int SubqueryAliasCounter() const { return subqueryAliasCounter_; }

 private:
  ClickHouseLowerer& lowerer_;
  DiagnosticBag& diagnostics_;
  ReportedOnceSet& reportedExpressionIssues_;
  bool& syntacticInference_;

  BindingScope bindingsInScope_;
  std::set<std::string, text::IgnoreCaseLess> outOfScopeBindingNames_;
  ReportedOnceSet reportedSourceNames_;
  // Name and start offset of every unknown source already reported.
  ReportedOnceSet reportedUnknownPlaces_;
  std::set<std::string, text::IgnoreCaseLess> ambiguousRoutineNames_;
  // Routine name, "@" and the start offset of every ambiguity reported.
  ReportedOnceSet reportedRoutineAmbiguities_;
  int subqueryAliasCounter_ = 1;

  // The inferences being recorded, innermost last: each with the mark of
  // the scope it started in and the names it has recorded.
  struct BindingLog {
    std::size_t Start = 0;
    std::set<std::string, text::IgnoreCaseLess> Names;
    BindingLookups Lookups;
  };
  mutable std::vector<BindingLog*> bindingLogs_;
};

}  // namespace velkor
