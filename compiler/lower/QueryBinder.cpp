#include "compiler/lower/QueryBinder.h"

#include <algorithm>
#include <utility>

#include "compiler/lower/ClickHouseLowerer.h"
#include "compiler/render/ClickHouseExpressionRenderer.h"
#include "syntax/DiagnosticCodes.h"

namespace velkor {
namespace {

// Whether two lists hold the same columns: every nested level infers the
// columns of the bindings around it into lists of its own, so the same
// binding in the same scope comes back as a list equal in value only. An
// absent list is only like another absent one.
bool SameColumns(const ClickHouseColumnList& a, const ClickHouseColumnList& b) {
  if (a == b) return true;
  return a.IsAbsent() == b.IsAbsent() && a.Items() == b.Items();
}

}  // namespace

const ClickHouseColumnList* QueryBinder::FindBindingInScope(std::string_view name) const {
  const ClickHouseColumnList* found = bindingsInScope_.Find(name);
  // Each inference being remembered records what it read from the scope it
  // started in; a binding it put in scope itself comes from what it
  // inferred, which the other lookups account for.
  for (BindingLog* log : bindingLogs_) {
    const ClickHouseColumnList* start = bindingsInScope_.FindAsOf(name, log->Start);
    const bool fromStart = found ? start && *start == *found : !start;
    if (fromStart && log->Names.insert(std::string(name)).second)
      log->Lookups.push_back({std::string(name), found != nullptr, found ? *found : ClickHouseColumnList()});
  }
  return found;
}

std::shared_ptr<void> QueryBinder::ScopeQueryBindings(const QueryExpression& query) {
  if (!query.Bindings() || query.Bindings()->empty()) return nullptr;
  auto saved = std::make_shared<BindingScope::Saved>(bindingsInScope_);
  for (const QueryBindingPtr& binding : *query.Bindings()) {
    if (!binding || !binding->Query()) continue;
    if (lowerer_.QueryReadsSource(binding->Query(), binding->Name()) && !FindBindingInScope(binding->Name()))
      bindingsInScope_.Set(binding->Name(), ClickHouseColumnList());
    bindingsInScope_.Set(binding->Name(), lowerer_.InferQueryColumnsSilently(binding->Query()));
  }
  return saved;
}

ImmutableList<SqlCommonTableExpression> QueryBinder::LowerBindings(
    const std::optional<NodeList<QueryBinding>>& bindings) {
  if (!bindings || bindings->empty()) return nullptr;
  // A binding that reads its own name reads itself, unless a binding of
  // that name is in scope around this with: then it reads that one, as
  // ClickHouse reads a WITH list without RECURSIVE.
  std::vector<bool> recursive;
  for (const auto& binding : *bindings)
    recursive.push_back(lowerer_.QueryReadsSource(binding->Query(), binding->Name()) &&
                        !FindBindingInScope(binding->Name()));
  // ClickHouse names each entry of one WITH list once, and the language
  // compares the names ignoring case.
  {
    std::set<std::string, text::IgnoreCaseLess> named;
    for (const auto& binding : *bindings)
      if (!named.insert(binding->Name()).second &&
          reportedExpressionIssues_.insert("duplicate:binding@" + std::to_string(binding->Span().Start.Offset)).second)
        diagnostics_.AddError(codes::kTypeCheck,
                              "Binding '" + binding->Name() + "' is defined twice in one with: a name may be bound "
                              "once per with.",
                              binding->Span());
  }
  // Under RECURSIVE, ClickHouse reads the name in such a binding's body as
  // the binding itself once the body is a set operation, the form of a
  // recursive one.
  if (std::find(recursive.begin(), recursive.end(), true) != recursive.end())
    for (std::size_t i = 0; i < bindings->size(); ++i) {
      const QueryBindingPtr& binding = (*bindings)[i];
      const auto& steps = binding->Query()->Operations().OrEmpty();
      const bool setForm = std::any_of(steps.begin(), steps.end(),
                                       [](const QueryOperationPtr& step) { return step && step->Is<SetOperation>(); });
      if (recursive[i] || !setForm || !lowerer_.QueryReadsSource(binding->Query(), binding->Name())) continue;
      if (reportedExpressionIssues_.insert("recursive-outer:" + std::to_string(binding->Span().Start.Offset)).second)
        diagnostics_.AddError(codes::kClickHouseUnsupportedFeature,
                              "Binding '" + binding->Name() +
                                  "' reads the binding of the same name around its with, "
                                  "which a recursive binding beside it makes ClickHouse read as itself.",
                              binding->Span());
    }
  for (const auto& binding : *bindings) {
    // A binding that reads itself sees itself while its columns are worked
    // out, so its own name is not an unknown source.
    if (lowerer_.QueryReadsSource(binding->Query(), binding->Name()) && !FindBindingInScope(binding->Name()))
      bindingsInScope_.Set(binding->Name(), ClickHouseColumnList());
    // A binding's columns are read from its syntax, not from a plan.
    const bool syntactic = syntacticInference_;
    syntacticInference_ = true;
    struct Restore {
      bool& Flag;
      bool Saved;
      ~Restore() { Flag = Saved; }
    } restore{syntacticInference_, syntactic};
    bindingsInScope_.Set(binding->Name(), lowerer_.SubqueryColumns(binding->Query()));
  }
  std::vector<SqlCommonTableExpression> lowered;
  for (std::size_t i = 0; i < bindings->size(); ++i) {
    // ClickHouse evaluates a recursive WITH by appending each round's rows
    // (UNION ALL); a distinct union, intersection or difference over the
    // rounds has no ClickHouse form.
    const QueryBindingPtr& binding = (*bindings)[i];
    if (recursive[i])
      for (const QueryOperationPtr& step : binding->Query()->Operations().OrEmpty())
        if (const auto* set = step ? step->As<SetOperation>() : nullptr;
            set && !text::EqualsIgnoreCase(set->Operator(), "UNION ALL") &&
            reportedExpressionIssues_.insert("recursive-set:" + std::to_string(set->Span().Start.Offset)).second)
          diagnostics_.AddError(codes::kClickHouseUnsupportedFeature,
                                "Recursive binding '" + binding->Name() +
                                    "' is not supported by ClickHouse with this set operation: a recursive binding "
                                    "adds its rounds with unionAll.",
                                set->Span());
  }
  for (std::size_t i = 0; i < bindings->size(); ++i)
    lowered.push_back({ClickHouseExpressionRenderer::QuoteIdent((*bindings)[i]->Name()),
                       lowerer_.LowerSelect((*bindings)[i]->Query(), nullptr), recursive[i]});
  return ImmutableList<SqlCommonTableExpression>(std::move(lowered));
}

void QueryBinder::RememberOutOfScopeBindings(const QueryExpression& query) {
  if (!query.Bindings()) return;
  for (const auto& binding : *query.Bindings()) outOfScopeBindingNames_.insert(binding->Name());
}

ClickHouseColumnList QueryBinder::RecordLookups(BindingLookups& lookups,
                                                const std::function<ClickHouseColumnList()>& infer) {
  BindingLog log{bindingsInScope_.Mark(), {}, {}};
  bindingLogs_.push_back(&log);
  struct Pop {
    std::vector<BindingLog*>& Logs;
    ~Pop() { Logs.pop_back(); }
  } pop{bindingLogs_};
  ClickHouseColumnList columns = infer();
  lookups = std::move(log.Lookups);
  return columns;
}

bool QueryBinder::SameLookups(const BindingLookups& lookups) const {
  for (const BindingLookup& lookup : lookups) {
    const ClickHouseColumnList* current = bindingsInScope_.Find(lookup.Name);
    if ((current != nullptr) != lookup.Found || (current && !SameColumns(*current, lookup.Columns))) return false;
  }
  return true;
}

void QueryBinder::ReadAgain(const BindingLookups& lookups) const {
  if (bindingLogs_.empty()) return;
  for (const BindingLookup& lookup : lookups) FindBindingInScope(lookup.Name);
}

void QueryBinder::ReportUnknownSource(const std::string& name, const SourceSpan& span) {
  if (!lowerer_.Catalog()->HasTables() || reportedSourceNames_.contains(name)) return;
  // One report per place, however often the place is resolved.
  if (!reportedUnknownPlaces_.insert(name + "@" + std::to_string(span.Start.Offset)).second) return;
  diagnostics_.AddError(codes::kClickHouseUnknownSource, "Unknown query source '" + name + "'.", span);
}

std::string QueryBinder::NextSubqueryAlias() {
  const int value = subqueryAliasCounter_;
  subqueryAliasCounter_ += 2;
  return "_q" + std::to_string(value);
}

}  // namespace velkor
