// The output columns of a query without its SQL: from its relational plan,
// or, while a plan is already being built, from the syntax of its pipeline.
// Also the columns of written table types.
#include <algorithm>

#include "clickhouse/schema/ClickHouseTypes.h"
#include "compiler/lower/ClickHouseLowerer.h"
#include "compiler/check/ColumnNameInference.h"

namespace velkor {

namespace {

using NameSet = std::set<std::string, text::IgnoreCaseLess>;

// The qualifier under which a step's relation is reachable, if any.
std::string StepQualifier(const QueryOperation& step) {
  // A written alias that is not blank wins over the source name.
  if (const auto* join = step.As<JoinOperation>()) {
    if (join->Alias() && !text::IsNullOrWhiteSpace(*join->Alias())) return *join->Alias();
    // Without an alias the last part between dots that is not blank is used: db.events gives
    // events, and so does db.events with a trailing dot, because the empty part after it is passed
    // over.
    std::string last;
    std::string_view rest = join->SourceName();
    while (true) {
      const std::size_t dot = rest.find('.');
      std::string part = text::Trimmed(rest.substr(0, dot));
      if (!part.empty()) last = std::move(part);
      if (dot == std::string_view::npos) break;
      rest.remove_prefix(dot + 1);
    }
    // A name made of dots and blanks alone has no usable part and is returned whole.
    return last.empty() ? join->SourceName() : last;
  }
  if (const auto* apply = step.As<CrossApplyOperation>()) return apply->Alias();
  if (const auto* apply = step.As<CrossApplySubqueryOperation>()) return apply->Alias();
  if (const auto* rows = step.As<CrossApplyRowsFromOperation>())
    return text::IsNullOrWhiteSpace(rows->Alias()) ? "rf" : rows->Alias();
  // An empty result means that the step brings in no relation of its own. The caller tests for
  // blank, which also covers a blank alias from the apply steps above.
  return {};
}

}  // namespace

// A fingerprint of the state that inference can move, made mostly of sizes and counters. Two equal
// marks around a step are taken as proof that it reported nothing and drew no name. State that
// inference newly writes to needs an entry here, or results with side effects would be remembered
// and the effects lost on reuse.
ClickHouseLowerer::InferenceMarks ClickHouseLowerer::Marks() const {
  return {diagnostics_.Diagnostics.size(),
          static_cast<std::size_t>(binder_.SubqueryAliasCounter()),
          static_cast<std::size_t>(inferenceGeneration_),
          reinterpret_cast<std::size_t>(catalog_.get()),
          binder_.ReportedSourceNames().size(),
          binder_.OutOfScopeBindingNames().size(),
          binder_.ReportedUnknownPlaces().size(),
          binder_.AmbiguousRoutineNames().size(),
          binder_.ReportedRoutineAmbiguities().size(),
          renderedCompileTimeValues_.Size(),
          compileTimeValueTypes_.Size(),
          reportedCompileTimeValueCycles_.size(),
          reportedExpressionIssues_.size(),
          reportedSequentialIssues_.size(),
          relationShapes_.Size(),
          declarations_.LocalRoutines().Size(),
          declarations_.CompileTimeValues().Size(),
          declarations_.TypeAliases().Size(),
          declarations_.ExtensionMethods().Size(),
          declarations_.ExtensionColumns().Size(),
          declarations_.ReportedRoutineSurfaceCount(),
          reportedExtensionIssues_.size(),
          declarations_.ExtensionMethodSemantics().size(),
          declarations_.ExtensionColumnSemantics().size(),
          replacedCompileTimeValues_.size(),
          compileTimeValueWrites_,
          takenBack_};
}

bool ClickHouseLowerer::SameStateCounts(const InferenceMarks& before, const InferenceMarks& after) const {
  // The third count is the generation of what SubqueryColumns keeps, which
  // every nested silent step moves on.
  if (before.size() != after.size()) return false;
  // The index is the position of inferenceGeneration_ in Marks, counted from zero. An entry
  // inserted ahead of it there has to move this number too.
  for (std::size_t i = 0; i < before.size(); ++i)
    if (i != 2 && before[i] != after[i]) return false;
  return true;
}

// While a log is installed, each lookup is noted with its result, even an empty one, and with
// whether the name was then an out-of-scope binding. ViewRelationShape repeats the lookups and
// compares both.
std::vector<ClickHouseTablePtr> ClickHouseLowerer::FindCatalogTables(std::string_view name) {
  std::vector<ClickHouseTablePtr> tables = catalog_->FindTables(lookupSchemas_, name);
  if (catalogLookups_)
    catalogLookups_->push_back({std::string(name), tables, binder_.OutOfScopeBindingNames().contains(name)});
  return tables;
}

// Infers a view's columns while the catalog is being built and keeps them, with everything they
// depended on, for ViewRelationShape to take up later. The inputs are copied before the inference
// runs, so that they describe the state it started from.
ClickHouseColumnList ClickHouseLowerer::InferViewColumnsForCatalog(const QueryExpressionPtr& query) {
  RememberedViewColumns entry{InferenceInputs(query), catalog_->HasTables(), {}};
  ViewPlan captured{query.get(), nullptr, nullptr};
  // The old pointers are saved before the new ones are set and put back on every way out. Without
  // that, a later lookup would write through a pointer to the local entry or plan of a call that
  // has ended.
  struct Restore {
    std::vector<CatalogLookup>*& Log;
    std::vector<CatalogLookup>* SavedLog;
    ViewPlan*& Capture;
    ViewPlan* SavedCapture;
    ~Restore() {
      Log = SavedLog;
      Capture = SavedCapture;
    }
  } restore{catalogLookups_, catalogLookups_, viewPlanCapture_, viewPlanCapture_};
  catalogLookups_ = &entry.Lookups;
  viewPlanCapture_ = &captured;
  bool clean = false;
  ClickHouseColumnList columns =
      binder_.RecordLookups(entry.Inference.Bindings, [&] { return InferQueryColumnsSilently(*query, &clean); });
  // A plan left by an earlier inference of the same query goes first, whatever the outcome, so it
  // cannot be paired with the new columns.
  viewPlans_.erase(query.get());
  // A result that is not clean is not kept, and an older one is dropped as well. ViewRelationShape
  // then finds nothing and infers the query itself.
  if (clean) {
    entry.Inference.Columns = columns;
    rememberedViewColumns_.insert_or_assign(query.get(), std::move(entry));
    if (captured.Plan) viewPlans_.emplace(query.get(), std::move(captured));
  } else {
    rememberedViewColumns_.erase(query.get());
  }
  return columns;
}

// Two null contexts are the same, and a null one differs from any other.
bool ClickHouseLowerer::SameContext(const QueryContext* a, const QueryContext* b) {
  if (!a || !b) return a == b;
  // Column lists compare by identity: the same list read from the same
  // relation, never two lists that happen to hold the same columns.
  if (a->Alias != b->Alias || a->Table != b->Table || !(a->BuiltinColumns() == b->BuiltinColumns()) ||
      a->RowQualifierCount != b->RowQualifierCount || a->HasLateral != b->HasLateral || a->IsCte != b->IsCte ||
      a->AllowUnknownColumns != b->AllowUnknownColumns || a->AliasedColumns().Size() != b->AliasedColumns().Size())
    return false;
  // The aliased relations are compared in order and with the case of their names, so the same
  // relations entered in another order count as a different context.
  for (std::size_t i = 0; i < a->AliasedColumns().Size(); ++i) {
    const auto& [nameA, columnsA] = a->AliasedColumns().Entries()[i];
    const auto& [nameB, columnsB] = b->AliasedColumns().Entries()[i];
    if (nameA != nameB || !(columnsA == columnsB)) return false;
  }
  return true;
}

ClickHouseColumnList ClickHouseLowerer::ViewRelationShape(const QueryExpressionPtr& query) {
  // Each view is shaped once: what its catalog inference left is taken out
  // here, so that no plan outlives its view's statement.
  ViewPlan plan;
  if (const auto found = viewPlans_.find(query.get()); found != viewPlans_.end()) {
    plan = std::move(found->second);
    viewPlans_.erase(found);
  }
  const auto found = rememberedViewColumns_.find(query.get());
  // With no remembered columns the view is inferred afresh, and a plan taken out above is dropped
  // with the local variable.
  if (found == rememberedViewColumns_.end()) return InferQueryColumnsSilently(*query);
  const RememberedViewColumns entry = std::move(found->second);
  rememberedViewColumns_.erase(found);
  bool same = entry.HasTables == catalog_->HasTables();
  // Each lookup is repeated against the catalog as it is now. If a view read a name that had no
  // table then and has one now, the two lists differ and the remembered columns are given up.
  for (std::size_t i = 0; same && i < entry.Lookups.size(); ++i) {
    const CatalogLookup& lookup = entry.Lookups[i];
    same = lookup.OutOfScopeBinding == binder_.OutOfScopeBindingNames().contains(lookup.Name) &&
           lookup.Tables == catalog_->FindTables(lookupSchemas_, lookup.Name);
  }
  // The generation is not asked for: the catalog has grown since, which the
  // lookups answer for.
  RememberedColumns inputs = entry.Inference;
  inputs.Generation = inferenceGeneration_;
  if (!same || !SameInferenceInputs(inputs)) return InferQueryColumnsSilently(*query);
  binder_.ReadAgain(inputs.Bindings);
  // The plan is handed on only here, after all checks have passed, so it belongs to the columns
  // returned on the next line.
  reusableViewPlan_ = std::move(plan);
  return entry.Inference.Columns;
}

// Entries match when all that inference reads is equal: the route, the generation, the bindings
// looked up, the scalar names and types, and the expansions and values in progress. The last ones
// matter because a query inferred inside its own expansion can give another result than outside
// it.
bool ClickHouseLowerer::SameInferenceInputs(const RememberedColumns& entry) const {
  if (entry.Syntactic != syntacticInference_ || entry.Generation != inferenceGeneration_ ||
      !binder_.SameLookups(entry.Bindings))
    return false;
  return entry.ScalarNames == renderer_.ScalarNamesInScope && entry.ScalarTypes == renderer_.ScalarNameTypes &&
         entry.ActiveExpansions == extensions_.ActiveExpansions() &&
         entry.ActiveColumnExpansions == extensions_.ActiveColumnExpansions() &&
         entry.ColumnExpansionStack == extensions_.ColumnExpansionStack() &&
         entry.ValuesInProgress == compileTimeValuesInProgress_;
}

// Takes a copy of the state before inference. The empty fields are filled afterwards: the bindings
// by RecordLookups, the columns or plan by the caller, and the sequence by Remember.
ClickHouseLowerer::RememberedColumns ClickHouseLowerer::InferenceInputs(const QueryExpressionPtr& query) const {
  return RememberedColumns{query,
                           syntacticInference_,
                           inferenceGeneration_,
                           {},
                           renderer_.ScalarNamesInScope,
                           renderer_.ScalarNameTypes,
                           extensions_.ActiveExpansions(),
                           extensions_.ActiveColumnExpansions(),
                           extensions_.ColumnExpansionStack(),
                           compileTimeValuesInProgress_,
                           {},
                           0,
                           nullptr};
}

void ClickHouseLowerer::Remember(RememberedColumns entry) {
  // A few states per query at most.
  std::vector<RememberedColumns>& kept = rememberedColumns_[entry.Query.get()];
  // New entries go to the back, so the front one is the oldest and makes room when the limit is
  // reached.
  if (kept.size() >= kRememberedStatesPerQuery) kept.erase(kept.begin());
  // The number rises across all queries, not per query, which lets ForgetRememberedAfter drop
  // whatever was kept after a given moment.
  entry.Sequence = ++rememberedSequence_;
  kept.push_back(std::move(entry));
}

// Returns the columns of a nested query, reusing an earlier answer if one was given in the same
// state. Entries holding a plan are passed over, because BindingPlan stores them in the same map
// with their columns left empty.
ClickHouseColumnList ClickHouseLowerer::SubqueryColumns(const QueryExpressionPtr& query) {
  if (const auto found = rememberedColumns_.find(query.get()); found != rememberedColumns_.end())
    for (const RememberedColumns& entry : found->second)
      if (!entry.Plan && SameInferenceInputs(entry)) {
        binder_.ReadAgain(entry.Bindings);
        return entry.Columns;
      }
  // The marks are taken before anything runs and compared in full, the generation included. If
  // ForgetSubqueryColumns is called during the inference, the result is returned but not kept.
  const InferenceMarks before = Marks();
  RememberedColumns entry = InferenceInputs(query);
  ClickHouseColumnList columns = binder_.RecordLookups(entry.Bindings, [&] { return InferQueryColumns(*query); });
  // Kept only when inferring it again would report nothing and move nothing
  // either.
  if (Marks() == before) {
    entry.Columns = columns;
    Remember(std::move(entry));
  }
  return columns;
}

VelkorRelationPlan ClickHouseLowerer::BindingPlan(const QueryExpressionPtr& body,
                                                  const std::function<VelkorRelationPlan()>& build) {
  // Every query level plans the bindings inside it again (its plan holds
  // theirs), so a binding's plan is kept as its columns are: built in the
  // same scope, reporting nothing and drawing no name, it is the same plan.
  if (const auto found = rememberedColumns_.find(body.get()); found != rememberedColumns_.end())
    for (const RememberedColumns& entry : found->second)
      if (entry.Plan && SameInferenceInputs(entry)) {
        binder_.ReadAgain(entry.Bindings);
        // It stands for the contexts resolved to build it.
        ++resolutions_;
        return *entry.Plan;
      }
  const InferenceMarks before = Marks();
  RememberedColumns entry = InferenceInputs(body);
  VelkorRelationPlan plan;
  binder_.RecordLookups(entry.Bindings, [&] {
    // RecordLookups works with a column list, so the plan leaves through the captured variable and
    // the empty list returned is ignored.
    plan = build();
    return ClickHouseColumnList();
  });
  if (Marks() == before) {
    // The entry holds its own copy of the plan, so what the caller does with the returned one does
    // not reach later hits.
    entry.Plan = std::make_shared<const VelkorRelationPlan>(plan);
    Remember(std::move(entry));
  }
  return plan;
}

// Clearing the map is not enough, since an inference still running could add its result
// afterwards. The new generation makes its marks differ and its entry fail SameInferenceInputs.
void ClickHouseLowerer::ForgetSubqueryColumns() {
  ++inferenceGeneration_;
  rememberedColumns_.clear();
}

// Entries with exactly the given number stay. A query whose last entry goes is removed from the
// map, and the iterator is taken from erase so that the walk can go on.
void ClickHouseLowerer::ForgetRememberedAfter(std::uint64_t sequence) {
  for (auto it = rememberedColumns_.begin(); it != rememberedColumns_.end();) {
    std::erase_if(it->second, [&](const RememberedColumns& entry) { return entry.Sequence > sequence; });
    it = it->second.empty() ? rememberedColumns_.erase(it) : std::next(it);
  }
}

// Takes one of two routes. The outermost call builds a relational plan and reads the row type of
// its root; a call made while that is going on walks the pipeline steps instead. Both end by
// attaching the lineages worked out at the start.
ClickHouseColumnList ClickHouseLowerer::InferExpandedQueryColumns(const QueryExpression& query) {
  const QueryContextPtr context = ResolveContext(query);
  const LineageMap lineages = InferQueryColumnLineages(query, context.get());
  if (!syntacticInference_) {
    // The flag sends inference calls made during plan building to the syntax route, which keeps
    // plan building from starting itself again. The guard clears it even when an exception passes.
    syntacticInference_ = true;
    struct Restore {
      bool& Flag;
      ~Restore() { Flag = false; }
    } restore{syntacticInference_};
    // The counter shows whether building the plan resolved further contexts; BindingPlan raises it
    // on a hit for the same reason.
    const std::size_t resolved = resolutions_;
    const VelkorRelationPlan plan = planBuilder_.BuildRelationPlan(query, context);
    // The plan is captured only for the view's own query, once, and only if building it resolved
    // no other context and no bindings are in scope. It then rests on the one context stored
    // beside it.
    if (viewPlanCapture_ && viewPlanCapture_->Query == &query && !viewPlanCapture_->Plan && resolutions_ == resolved &&
        binder_.Bindings().Empty()) {
      viewPlanCapture_->Context = context;
      viewPlanCapture_->Plan = std::make_shared<const VelkorRelationPlan>(plan);
    }
    std::vector<ClickHouseColumn> columns;
    // A plan without a root gives an empty column list.
    if (plan.Root)
      for (const VelkorRelColumn& column : plan.Root->RowType().Columns) columns.emplace_back(column.Name, column.Type);
    return WithInferredLineage(ClickHouseColumnList(std::move(columns)), lineages);
  }

  // The steps in order, each from the columns the one before it leaves;
  // names are typed under a context of those columns.
  std::vector<ClickHouseColumn> columns;
  // The walk starts from the columns of the source; without a context it starts from none.
  if (context) {
    const auto& own = context->Columns().OrEmpty();
    columns.assign(own.begin(), own.end());
  }
  // Builds a new context on each call, holding a copy of the columns at that moment. Changes a
  // step then makes to the list do not reach the context its own expressions are typed under.
  const auto current = [&] {
    auto rows = std::make_shared<QueryContext>();
    if (context) {
      rows->Alias = context->Alias;
      rows->MutableAliasedColumns() = context->AliasedColumns();
      rows->AllowUnknownColumns = context->AllowUnknownColumns;
    }
    rows->SetBuiltinColumns(ClickHouseColumnList(columns));
    return rows;
  };
  const auto has = [&](std::string_view name) {
    return std::any_of(columns.begin(), columns.end(),
                       [&](const ClickHouseColumn& column) { return text::EqualsIgnoreCase(column.Name(), name); });
  };
  for (const QueryOperationPtr& step : query.Operations().OrEmpty()) {
    if (!step) continue;
    if (const auto* select = step->As<SelectOperation>()) {
      // A select without projections leaves the columns as they were.
      if (select->Projections().OrEmpty().empty()) continue;
      // All projections are typed against the input of the step. In a select of a + 1 as a and a *
      // 2 as b, the second one still sees the a from before the select.
      const QueryContextPtr rows = current();
      std::vector<ClickHouseColumn> next;
      for (const ProjectionPtr& projection : select->Projections().OrEmpty())
        next.emplace_back(ColumnNameInference::OutputName(*projection, "value"),
                          InferType(projection->Expression(), rows.get()));
      columns = std::move(next);
    } else if (const auto* typed = step->As<TypedSelectOperation>()) {
      // The written type replaces the columns entirely, with its declared types.
      const auto& type = ResolveTableTypeColumns(typed->TypeExpression(), typed->Span()).OrEmpty();
      columns.assign(type.begin(), type.end());
    } else if (const auto* add = step->As<AddColumnOperation>()) {
      // The context is taken before the first column is added, so columns added in one step do not
      // see each other.
      const QueryContextPtr rows = current();
      for (const ProjectionPtr& projection : add->Projections().OrEmpty())
        columns.emplace_back(ColumnNameInference::OutputName(*projection, "value"),
                             InferType(projection->Expression(), rows.get()));
    } else if (step->Is<RemoveColumnOperation>() || step->Is<TypedRemoveColumnOperation>()) {
      NameSet removed;
      if (const auto* remove = step->As<RemoveColumnOperation>())
        for (const std::string& name : remove->ColumnNames().OrEmpty()) removed.insert(name);
      if (const auto* typed = step->As<TypedRemoveColumnOperation>())
        for (const ClickHouseColumn& column : ResolveTableTypeColumns(typed->TypeExpression(), typed->Span()).OrEmpty())
          removed.insert(column.Name());
      // Names ignore case, and every column of a removed name goes, duplicates included. A name
      // that matches nothing has no effect.
      std::erase_if(columns, [&](const ClickHouseColumn& column) { return removed.contains(column.Name()); });
    } else if (step->Is<GroupOperation>() || step->Is<TypedGroupOperation>()) {
      // Keys and aggregates are both typed on the rows before grouping; keys come first in the
      // output.
      const QueryContextPtr rows = current();
      std::vector<ClickHouseColumn> next;
      if (const auto* group = step->As<GroupOperation>()) {
        for (const ProjectionPtr& key : group->ByProjections().OrEmpty())
          next.emplace_back(ColumnNameInference::OutputName(*key, "group_key"),
                            InferType(key->Expression(), rows.get()));
        for (const ProjectionPtr& aggregate : group->Aggregates().OrEmpty())
          next.emplace_back(ColumnNameInference::OutputName(*aggregate, "value"),
                            InferType(aggregate->Expression(), rows.get()));
      } else {
        // The keys of a typed group take the types declared for them, so no expression is inferred
        // for them here.
        const auto* typed = step->As<TypedGroupOperation>();
        for (const ClickHouseColumn& column : ResolveTableTypeColumns(typed->TypeExpression(), typed->Span()).OrEmpty())
          next.push_back(column);
        for (const ProjectionPtr& aggregate : typed->Aggregates().OrEmpty())
          next.emplace_back(ColumnNameInference::OutputName(*aggregate, "value"),
                            InferType(aggregate->Expression(), rows.get()));
      }
      columns = std::move(next);
    } else if (const auto* method = step->As<ExtensionMethodOperation>()) {
      for (const std::string& alias : ColumnNameInference::ClickHouseArrayJoinAliases(*method)) {
        // An alias that already names a column is skipped. The check sees aliases added earlier in
        // this loop, so one repeated in the same step is added once.
        if (alias.empty() || has(alias)) continue;
        columns.emplace_back(alias, ClickHouseTypes::Parse("UNKNOWN"),
                             std::make_shared<const ClickHouseColumnLineage>(
                                 "nativeArrayJoin", "added by array join alias " + alias, alias, std::nullopt, alias,
                                 std::nullopt, query.Span()));
      }
    } else if (const std::string qualifier = StepQualifier(*step); !text::IsNullOrWhiteSpace(qualifier) && context) {
      // A joined or applied relation's columns follow.
      if (const ClickHouseColumnList* joined = context->FindAliasedColumns(qualifier))
        for (const ClickHouseColumn& column : joined->OrEmpty()) columns.push_back(column);
    }
  }
  return WithInferredLineage(ClickHouseColumnList(std::move(columns)), lineages);
}

// Appends the keys and aggregates of the last group step to the list. With no group step it
// returns false and leaves the list untouched.
bool ClickHouseLowerer::TryInferGroupedOutputColumns(const QueryExpression& query, const QueryContext* context,
                                                     std::vector<ClickHouseColumn>& columns) {
  struct Candidate {
    SourceSpan Span;
    std::vector<ProjectionPtr> Keys;
    NodeList<Projection> Aggregates;
  };
  std::vector<Candidate> candidates;
  for (const QueryOperationPtr& step : query.Operations().OrEmpty()) {
    if (const auto* group = step->As<GroupOperation>()) {
      std::vector<ProjectionPtr> keys;
      for (const ProjectionPtr& key : group->ByProjections().OrEmpty()) keys.push_back(key);
      candidates.push_back({group->Span(), std::move(keys), group->Aggregates()});
    } else if (const auto* typed = step->As<TypedGroupOperation>()) {
      // A typed group counts as a group by its type's column names.
      std::vector<ProjectionPtr> keys;
      // The type supplies only the names here. Each becomes an identifier typed from the context
      // below, unlike in the syntax route, which takes the declared types.
      for (const ClickHouseColumn& column : ResolveTableTypeColumns(typed->TypeExpression(), typed->Span()).OrEmpty())
        keys.push_back(MakeNode<Projection>(MakeNode<IdentifierExpression>(column.Name(), typed->Span()), std::nullopt,
                                            typed->Span()));
      candidates.push_back({typed->Span(), std::move(keys), typed->Aggregates()});
    }
  }
  if (candidates.empty()) return false;
  // The group that stands last in the source decides, not the one last in the list of operations:
  // with groups starting at 40 and 90, the one at 90 gives the columns. Equal offsets keep their
  // step order.
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return a.Span.Start.Offset < b.Span.Start.Offset;
  });
  const Candidate& last = candidates.back();
  for (const ProjectionPtr& key : last.Keys)
    columns.emplace_back(ColumnNameInference::OutputName(*key, "group_key"), InferType(key->Expression(), context));
  for (const ProjectionPtr& aggregate : last.Aggregates.OrEmpty())
    columns.emplace_back(ColumnNameInference::OutputName(*aggregate, "value"),
                         InferType(aggregate->Expression(), context));
  return true;
}

// Starts with an empty set of open aliases, so each call from outside looks for cycles on its own.
ClickHouseColumnList ClickHouseLowerer::ResolveTableTypeColumns(const TableTypeExpressionPtr& type,
                                                                const SourceSpan& span) {
  std::set<std::string, text::IgnoreCaseLess> expanding;
  return ResolveTableTypeColumns(type, span, expanding);
}

ClickHouseColumnList ClickHouseLowerer::ResolveTableTypeColumns(const TableTypeExpressionPtr& type,
                                                                const SourceSpan& span,
                                                                std::set<std::string, text::IgnoreCaseLess>& expanding) {
  // An explicit stack, so chains of aliases of any length resolve: left
  // operands before right ones, an alias in the set while its definition is
  // resolved.
  struct Task {
    enum class Kind { Resolve, Combine, LeaveAlias } Kind;
    const TableTypeExpression* Type = nullptr;
    std::string Text;  // the operator, or the alias name
  };
  // Each Resolve task ends up adding exactly one list to the results, and Combine takes two and
  // adds one. A new kind of type has to keep to this, or a Combine would take lists that belong to
  // another operand.
  std::vector<Task> tasks{{Task::Kind::Resolve, type.get(), {}}};
  std::vector<ClickHouseColumnList> results;
  while (!tasks.empty()) {
    Task task = std::move(tasks.back());
    tasks.pop_back();
    if (task.Kind == Task::Kind::LeaveAlias) {
      // Once its definition is resolved the alias may be used again, so a type that names the same
      // alias on both sides is not taken for a cycle.
      expanding.erase(task.Text);
      continue;
    }
    if (task.Kind == Task::Kind::Combine) {
      // The left operand was resolved first and lies deeper, so the right one comes off first. The
      // order matters, since -- is not symmetric.
      ClickHouseColumnList right = std::move(results.back());
      results.pop_back();
      ClickHouseColumnList left = std::move(results.back());
      results.pop_back();
      results.push_back(CombineTableTypeColumns(task.Text, left, right));
      continue;
    }
    const TableTypeExpression* current = task.Type;
    // A null type still adds an empty list, to keep the count of results right.
    if (!current) {
      results.emplace_back();
    } else if (const auto* inline_ = current->As<InlineTableTypeExpression>()) {
      std::vector<ClickHouseColumn> columns;
      for (const ColumnDeclarationPtr& column : inline_->Columns().OrEmpty())
        columns.emplace_back(column->Name(), ClickHouseTypes::Parse(column->TypeName()));
      results.emplace_back(std::move(columns));
    } else if (const auto* named = current->As<NamedTableTypeExpression>()) {
      const std::string& name = named->Name();
      // A blank name is not looked up and gives no columns without a diagnostic.
      const TableTypeExpressionPtr* definition = text::IsNullOrWhiteSpace(name) ? nullptr : TypeAliases().Find(name);
      if (text::IsNullOrWhiteSpace(name)) {
        results.emplace_back();
      } else if (!definition) {
        // Tables and views are relations, not relation types.
        ReportRelationTypeIssue("Unknown relation type '" + name + "'.", span);
        results.emplace_back();
      } else if (!expanding.insert(name).second) {
        // The name is already in the set, so its own definition led back to it: with A defined as
        // B and B as A, resolving A reports the cycle when A comes up the second time. The empty
        // list ends the chain.
        ReportRelationTypeIssue("Cyclic relation type expansion for '" + name + "'.", span);
        results.emplace_back();
      } else {
        // The later task runs first, so the alias leaves the set after its whole definition, with
        // everything that it pushes, has been resolved.
        tasks.push_back({Task::Kind::LeaveAlias, nullptr, name});
        tasks.push_back({Task::Kind::Resolve, definition->get(), {}});
      }
    } else if (const auto* composite = current->As<CompositeTableTypeExpression>()) {
      // Pushed in reverse: the left operand is taken off first, then the right one, and the
      // operator runs when both lists are there.
      tasks.push_back({Task::Kind::Combine, nullptr, composite->Operator()});
      tasks.push_back({Task::Kind::Resolve, composite->Right().get(), {}});
      tasks.push_back({Task::Kind::Resolve, composite->Left().get(), {}});
    } else {
      results.emplace_back();
    }
  }
  return results.empty() ? ClickHouseColumnList() : std::move(results.back());
}

// A written type is resolved by the plan, by the lineage and by the syntax
// route alike, and a binding's query more than once; its problem is
// reported once per place.
void ClickHouseLowerer::ReportRelationTypeIssue(const std::string& message, const SourceSpan& span) {
  // The message is part of the key, so two different problems at one offset are both reported. The
  // prefix keeps these keys apart from others in the shared set.
  if (reportedExpressionIssues_.insert("relation-type:" + std::to_string(span.Start.Offset) + ":" + message).second)
    diagnostics_.AddError("VELKOR_TYPE_CHECK", message, span);
}

// Both operands use the caller's set of open aliases, so a cycle through either of them is still
// noticed.
ClickHouseColumnList ClickHouseLowerer::ResolveCompositeTableTypeColumns(
    const CompositeTableTypeExpression& type, const SourceSpan& span,
    std::set<std::string, text::IgnoreCaseLess>& expanding) {
  const ClickHouseColumnList left = ResolveTableTypeColumns(type.Left(), span, expanding);
  const ClickHouseColumnList right = ResolveTableTypeColumns(type.Right(), span, expanding);
  return CombineTableTypeColumns(type.Operator(), left, right);
}

// Columns match by name, ignoring case, and the types play no part. With id and name on the left
// and ID on the right, -- leaves name and && leaves id with its left type.
ClickHouseColumnList ClickHouseLowerer::CombineTableTypeColumns(const std::string& op, const ClickHouseColumnList& left,
                                                                const ClickHouseColumnList& right) {
  const auto rightHas = [&](const ClickHouseColumn& column) {
    return std::any_of(right.begin(), right.end(),
                       [&](const ClickHouseColumn& other) { return text::EqualsIgnoreCase(other.Name(), column.Name()); });
  };
  std::vector<ClickHouseColumn> columns;
  if (op == "--") {
    for (const ClickHouseColumn& column : left)
      if (!rightHas(column)) columns.push_back(column);
  } else if (op == "&&") {
    for (const ClickHouseColumn& column : left)
      if (rightHas(column)) columns.push_back(column);
  } else {
    // Any other operator joins the lists, left before right. Duplicates are kept, so the example
    // above gives id, name and ID.
    columns = left.ToVector();
    for (const ClickHouseColumn& column : right) columns.push_back(column);
  }
  return ClickHouseColumnList(std::move(columns));
}

}  // namespace velkor
