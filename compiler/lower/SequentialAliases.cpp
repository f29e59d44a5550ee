// Sequential aliases: inside one select or addColumn step a projection may
// use the alias an earlier projection of the same step defines. ClickHouse
// needs such aliases computed in an inner query first, so the step is split
// into nested subqueries, one per dependency level, before the query is
// planned. The removed typed addColumn form is dropped here too.
#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "compiler/lower/ClickHouseLowerer.h"
#include "compiler/check/ExpressionDepthGuard.h"

namespace velkor {

namespace {

using NameSet = std::set<std::string, text::IgnoreCaseLess>;

// The level counter the walk's depth guard works on. It is per thread, so walks on different
// threads do not add to each other's depth.
thread_local int referenceDepth = 0;

// The bare names an expression uses, in first-use order; a lambda's own
// parameters are not references to anything outside it.
void CollectSequentialExpressionReferences(const VelkorExpressionPtr& expression, const NameSet& lambdaParameters,
                                           std::vector<std::string>& names, NameSet& seen) {
  if (!expression) return;
  ExpressionDepthGuard guard(referenceDepth);
  // Past the depth limit a subtree adds no names; those collected before it stay.
  if (guard.TooDeep()) return;
  const VelkorExpression& e = *expression;
  const auto walk = [&](const VelkorExpressionPtr& child) {
    CollectSequentialExpressionReferences(child, lambdaParameters, names, seen);
  };
  // An expression kind without a branch here contributes no names, so a new kind with operands
  // inside needs a branch, or aliases used in it go unseen by the staging below.
  if (const auto* identifier = e.As<IdentifierExpression>()) {
    // `seen` ignores case and the first spelling is kept: `Price + price` gives just "Price".
    if (!lambdaParameters.contains(identifier->Name()) && seen.insert(identifier->Name()).second)
      names.push_back(identifier->Name());
  } else if (const auto* lambda = e.As<LambdaExpression>()) {
    NameSet parameters;
    for (const std::string& parameter : lambda->Parameters().OrEmpty()) parameters.insert(parameter);
    CollectSequentialExpressionReferences(lambda->Body(), parameters, names, seen);
  } else if (const auto* binary = e.As<BinaryExpression>()) {
    // Along the left spine, so a long chain costs no deep recursion.
    std::vector<const BinaryExpression*> spine{binary};
    // For `a + b + c` the spine becomes [(a + b) + c, a + b]. The leftmost operand is walked first
    // and then the right sides from the innermost node outwards, giving a, b, c, the order in
    // which they are written.
    while (const auto* left = spine.back()->Left() ? spine.back()->Left()->As<BinaryExpression>() : nullptr)
      spine.push_back(left);
    walk(spine.back()->Left());
    for (auto it = spine.rbegin(); it != spine.rend(); ++it) walk((*it)->Right());
  } else if (const auto* unary = e.As<UnaryExpression>()) {
    walk(unary->Operand());
  } else if (const auto* parenthesized = e.As<ParenthesizedExpression>()) {
    walk(parenthesized->Inner());
  } else if (const auto* named = e.As<NamedArgumentExpression>()) {
    // The argument's name is a label and not a reference, so just the value is walked.
    walk(named->Value());
  } else if (const auto* array = e.As<ArrayLiteralExpression>()) {
    for (const auto& element : array->Elements().OrEmpty()) walk(element);
  } else if (const auto* tuple = e.As<TupleLiteralExpression>()) {
    for (const auto& element : tuple->Elements().OrEmpty()) walk(element);
  } else if (const auto* call = e.As<FunctionCallExpression>()) {
    // The function's own name is not collected, so a projection whose alias equals a function name
    // does not become a dependency of its callers.
    for (const auto& argument : call->Arguments().OrEmpty()) walk(argument);
  } else if (const auto* filtered = e.As<FilteredAggregateExpression>()) {
    walk(filtered->Aggregate());
    walk(filtered->Predicate());
  } else if (const auto* caseExpression = e.As<CaseExpression>()) {
    for (const auto& clause : caseExpression->WhenClauses().OrEmpty()) {
      if (!clause) continue;
      walk(clause->Condition());
      walk(clause->Value());
    }
    walk(caseExpression->ElseExpression());
  } else if (const auto* accessor = e.As<JsonAccessorExpression>()) {
    walk(accessor->Receiver());
    walk(accessor->Fallback());
  } else if (const auto* window = e.As<WindowExpression>()) {
    walk(window->Function());
    for (const auto& partition : window->PartitionBy().OrEmpty()) walk(partition);
    for (const auto& ordering : window->OrderBy().OrEmpty())
      if (ordering) walk(ordering->Expression());
  }
}

std::vector<std::string> SequentialExpressionReferences(const VelkorExpressionPtr& expression) {
  std::vector<std::string> names;
  NameSet seen;
  CollectSequentialExpressionReferences(expression, {}, names, seen);
  return names;
}

// Gives the step's name for messages. Anything but an addColumn comes out as "select", so it is
// meant for steps already known to be one of the two.
std::string SequentialOperationName(const QueryOperation& step) {
  return step.As<AddColumnOperation>() ? "addColumn" : "select";
}

bool IsRemovedTypedAddColumn(const QueryOperation& step) {
  const auto* removed = step.As<RemovedQueryOperation>();
  return removed && text::EqualsIgnoreCase(removed->Feature(), "addColumn[Type]");
}

// Whether staging could do anything with the step on its own: split it,
// report on it, or work out its input columns. That takes a select or
// addColumn step of two projections or more that is an addColumn, names an
// output twice, or has a projection using a name that another projection
// of the step outputs (an earlier one's alias, or a later one's, which is
// a forward reference unless the input has that column).
bool StepNeedsSequentialStaging(const QueryOperation& step) {
  const auto* select = step.As<SelectOperation>();
  const auto* add = step.As<AddColumnOperation>();
  if (!select && !add) return false;
  const NodeList<Projection> projections = select ? select->Projections().OrEmpty() : add->Projections().OrEmpty();
  // A single projection has no sibling to depend on. RewriteSequentialAliases passes such steps
  // through under the same limit, and the two tests have to stay in agreement.
  if (projections.size() <= 1) return false;
  // An addColumn is always taken up, since the rewrite also compares its outputs with the input's
  // columns, which cannot be judged from the step alone.
  if (add) return true;
  // The outputs are counted in full before any reference is looked up, so that a use of a later
  // projection's alias is found as well as a use of an earlier one's.
  std::map<std::string, int, text::IgnoreCaseLess> outputs;
  for (const ProjectionPtr& projection : projections)
    if (!text::IsAbsentOrBlank(projection->Alias()) && ++outputs[*projection->Alias()] > 1) return true;
  for (const ProjectionPtr& projection : projections) {
    const bool named = !text::IsAbsentOrBlank(projection->Alias());
    for (const std::string& reference : SequentialExpressionReferences(projection->Expression())) {
      // In `a + 1 as b, b * 2 as c` the second projection uses b, which is not its own alias, so
      // the step needs staging. In `a + 1 as a, x as c` the one match is the projection's own
      // alias, and it does not.
      const auto found = outputs.find(reference);
      if (found == outputs.end()) continue;
      // The projection's own output is the one name it may use freely.
      if (!named || !text::EqualsIgnoreCase(*projection->Alias(), reference)) return true;
    }
  }
  return false;
}

}  // namespace

bool ClickHouseLowerer::NeedsSequentialStaging(const QueryExpressionPtr& query) {
  if (!query) return false;
  // The answer is remembered under the node's address, which identifies a query only while that
  // node lives; the entry therefore carries the query pointer beside the answer.
  if (const auto found = stagingNeeds_.find(query.get()); found != stagingNeeds_.end()) return found->second.Needed;
  // A binding list that is present but empty counts as a need, because the rewrite returns such a
  // query without the list.
  bool needed = query->Bindings() && query->Bindings()->empty();  // dropped
  if (query->Bindings())
    for (const QueryBindingPtr& binding : *query->Bindings())
      needed = needed || NeedsSequentialStaging(binding->Query());
  if (const auto* subquery = query->Source() ? query->Source()->As<SubquerySource>() : nullptr)
    needed = needed || NeedsSequentialStaging(subquery->Query());
  // The nested queries of set operations and applies count too: one that needs staging makes the
  // whole query need it, since the rewrite reaches it through this level. The loop stops at the
  // first need found.
  for (const QueryOperationPtr& step : query->Operations().OrEmpty()) {
    if (needed) break;
    if (const auto* set = step->As<SetOperation>())
      needed = NeedsSequentialStaging(set->Query());
    else if (const auto* apply = step->As<CrossApplySubqueryOperation>())
      needed = NeedsSequentialStaging(apply->Query());
    needed = needed || IsRemovedTypedAddColumn(*step) || StepNeedsSequentialStaging(*step);
  }
  stagingNeeds_.emplace(query.get(), StagingNeed{query, needed});
  return needed;
}

QueryExpressionPtr ClickHouseLowerer::StageSequentialAliases(const QueryExpressionPtr& query) {
  // Every level of a nested query is staged with the level around it and
  // again when it is lowered itself: one that staging leaves as it is, which
  // most are, is not walked again.
  if (!NeedsSequentialStaging(query)) return query;
  // The rewrite enters the query's `with` names into the binder's scope as it goes, so the scope
  // is saved for the length of this call.
  const BindingScope::Saved scope(binder_.Bindings());
  // Removed steps are reported and dropped first, so this level's steps reach the rewrite, and the
  // prefixes it resolves, without them.
  return RewriteSequentialAliases(RejectRemovedQuerySyntax(query));
}

// A query that no rewrite below changed is handed back itself, not as a
// copy: the lowering of every nested level rewrites the levels inside it
// again, and what the lowerer remembers of a nested query is found by the
// query itself.
QueryExpressionPtr ClickHouseLowerer::RejectRemovedQuerySyntax(const QueryExpressionPtr& query) {
  if (!query) return query;
  bool changed = false;
  QuerySourcePtr source = query->Source();
  if (const auto* subquery = source ? source->As<SubquerySource>() : nullptr) {
    QueryExpressionPtr inner = RejectRemovedQuerySyntax(subquery->Query());
    // Pointers are compared, not contents: the recursive call returns the very node it was given
    // when it changed nothing. A rewrite that returned an equal copy would make every enclosing
    // level be rebuilt too.
    if (inner != subquery->Query()) {
      source = MakeNode<SubquerySource>(std::move(inner), subquery->Alias(), subquery->Span());
      changed = true;
    }
  }
  std::optional<NodeList<QueryBinding>> bindings = query->Bindings();
  if (query->Bindings()) {
    std::vector<QueryBindingPtr> list;
    bool bindingChanged = false;
    for (const QueryBindingPtr& binding : *query->Bindings()) {
      QueryExpressionPtr inner = RejectRemovedQuerySyntax(binding->Query());
      if (inner == binding->Query()) {
        list.push_back(binding);
        continue;
      }
      list.push_back(MakeNode<QueryBinding>(binding->Name(), std::move(inner), binding->Span()));
      bindingChanged = true;
    }
    if (bindingChanged) {
      bindings = NodeList<QueryBinding>(std::move(list));
      changed = true;
    }
  }
  std::vector<QueryOperationPtr> steps;
  for (const QueryOperationPtr& step : query->Operations().OrEmpty()) {
    // The step is left out after the report, so the steps behind it are lowered as though it had
    // not been written, and staging the returned query again finds nothing here to report a second
    // time.
    if (IsRemovedTypedAddColumn(*step)) {
      const auto* removed = step->As<RemovedQueryOperation>();
      diagnostics_.AddError("VELKOR_CLICKHOUSE_UNSUPPORTED_FEATURE",
                            "The typed form '" + removed->DisplayText() +
                                "' was removed. Declare an extension column and request it with addColumn(columnName).",
                            removed->Span());
      changed = true;
      continue;
    }
    if (const auto* set = step->As<SetOperation>()) {
      QueryExpressionPtr inner = RejectRemovedQuerySyntax(set->Query());
      if (inner != set->Query()) {
        steps.push_back(MakeNode<SetOperation>(set->Operator(), std::move(inner), set->Span()));
        changed = true;
        continue;
      }
    }
    steps.push_back(step);
  }
  if (!changed) return query;
  return MakeNode<QueryExpression>(std::move(source), NodeList<QueryOperation>(std::move(steps)), std::move(bindings),
                                   query->Span());
}

// Works from the inside out: the bindings first, then a subquery source, then the steps from first
// to last. A step whose projections use each other's aliases is replaced by a chain of subqueries
// with one select on top, and the steps after it continue from that select.
QueryExpressionPtr ClickHouseLowerer::RewriteSequentialAliases(const QueryExpressionPtr& query) {
  if (!query) return query;
  // Silent resolution: diagnostics and the report-once places are given back.
  const auto resolveSilently = [this](const QueryExpression& prefix) {
    // Both positions must be taken before resolving. The keys have to go back together with the
    // diagnostics: a key left behind would mark a place as reported although its message was
    // removed, and the later, real resolution would stay silent about it.
    const std::size_t reported = diagnostics_.Diagnostics.size();
    const std::size_t places = binder_.ReportedUnknownPlaces().Mark();
    ForgetSubqueryColumns();
    QueryContextPtr context = ResolveContext(prefix);
    ForgetSubqueryColumns();
    TakeBackDiagnostics(reported);
    binder_.ReportedUnknownPlaces().RollBack(places);
    return context;
  };

  // As with removed syntax, a query nothing was rewritten in comes back
  // itself.
  bool changed = false;
  std::optional<NodeList<QueryBinding>> bindings;
  if (query->Bindings() && !query->Bindings()->empty()) {
    std::vector<QueryBindingPtr> list;
    for (const QueryBindingPtr& binding : *query->Bindings()) {
      QueryExpressionPtr rewritten = RewriteSequentialAliases(binding->Query());
      if (rewritten == binding->Query()) {
        list.push_back(binding);
      } else {
        list.push_back(MakeNode<QueryBinding>(binding->Name(), rewritten, binding->Span()));
        changed = true;
      }
      // The columns are entered for unchanged bindings too, and right after each one, because the
      // bindings that follow and the column inference further down may read from this name.
      if (rewritten) binder_.Bindings().Set(binding->Name(), InferQueryColumnsSilently(rewritten));
    }
    bindings = changed ? NodeList<QueryBinding>(std::move(list)) : *query->Bindings();
  } else if (query->Bindings()) {
    changed = true;  // an empty binding list is dropped
  }

  QuerySourcePtr current = query->Source();
  if (const auto* subquery = current ? current->As<SubquerySource>() : nullptr) {
    QueryExpressionPtr inner = RewriteSequentialAliases(subquery->Query());
    if (inner != subquery->Query()) {
      current = MakeNode<SubquerySource>(std::move(inner), subquery->Alias(), subquery->Span());
      changed = true;
    }
  }
  // `current` and `steps` together are the query up to the step at hand. Steps pile up here until
  // a split moves them into `current` and starts the list again.
  std::vector<QueryOperationPtr> steps;

  for (QueryOperationPtr step : query->Operations().OrEmpty()) {
    if (const auto* set = step->As<SetOperation>()) {
      QueryExpressionPtr inner = RewriteSequentialAliases(set->Query());
      if (inner != set->Query()) {
        step = MakeNode<SetOperation>(set->Operator(), std::move(inner), set->Span());
        changed = true;
      }
    } else if (const auto* apply = step->As<CrossApplySubqueryOperation>()) {
      QueryExpressionPtr inner = RewriteSequentialAliases(apply->Query());
      if (inner != apply->Query()) {
        step = MakeNode<CrossApplySubqueryOperation>(std::move(inner), apply->Alias(), apply->Span());
        changed = true;
      }
    }
    const auto* select = step->As<SelectOperation>();
    const auto* add = step->As<AddColumnOperation>();
    const NodeList<Projection> projections =
        select ? select->Projections().OrEmpty() : add ? add->Projections().OrEmpty() : NodeList<Projection>();
    if ((!select && !add) || projections.size() <= 1) {
      steps.push_back(step);
      continue;
    }
    const SourceSpan span = step->Span();
    const std::size_t n = projections.size();

    // The query up to this step gives the input columns and the context;
    // they are worked out only for a step that needs them, since most steps
    // use no alias of their own.
    const auto prefix = MakeNode<QueryExpression>(current, NodeList<QueryOperation>(steps), bindings, span);
    ClickHouseColumnList inputColumns;
    NameSet inputNames;
    QueryContextPtr context;
    bool inputKnown = false;
    // Does its work on the first call and nothing afterwards, so any branch that needs the input
    // may call it. `inputColumns`, `inputNames` and `context` mean nothing before that.
    const auto knowInput = [&] {
      if (inputKnown) return;
      inputKnown = true;
      inputColumns = InferQueryColumnsSilently(prefix);
      for (const ClickHouseColumn& column : inputColumns.OrEmpty()) inputNames.insert(column.Name());
      context = resolveSilently(*prefix);
    };

    // A projection without an alias, or with a blank one, has no name here, so no other projection
    // can depend on it, even if it is a bare column.
    std::vector<std::optional<std::string>> outputNames;
    for (const ProjectionPtr& projection : projections)
      outputNames.push_back(text::IsAbsentOrBlank(projection->Alias()) ? std::nullopt : projection->Alias());
    ReportDuplicateSequentialOutputs(outputNames, span);
    // An addColumn keeps its input's columns beside the new ones, so a new name may clash with
    // them; a select replaces them and has no such clash.
    if (add) {
      knowInput();
      ReportAddColumnInputCollisions(outputNames, inputNames, span);
    }

    // Level 0 uses no earlier alias, and otherwise a level is one above the highest it depends on.
    // For `a + 1 as b, b * 2 as c, c + b as d` the levels are 0, 1 and 2, and `dependedOn` holds b
    // and c.
    std::vector<int> level(n, 0);
    std::set<std::size_t> dependedOn;
    std::map<std::string, std::size_t, text::IgnoreCaseLess> nameIndex;
    for (std::size_t i = 0; i < n; ++i) {
      const VelkorExpressionPtr& expression = projections[i]->Expression();
      const std::vector<std::string> references = SequentialExpressionReferences(expression);
      std::set<std::size_t> dependencies;
      // `nameIndex` holds just the projections before this one, so their levels are final already.
      // A name found in it counts as a dependency even when the input has a column of that name.
      for (const std::string& reference : references)
        if (auto it = nameIndex.find(reference); it != nameIndex.end()) dependencies.insert(it->second);
      for (std::size_t d : dependencies) {
        dependedOn.insert(d);
        level[i] = std::max(level[i], level[d] + 1);
      }
      for (const std::string& reference : references) {
        if (nameIndex.contains(reference)) continue;
        bool definedLater = false;
        // The search starts behind the projection itself, so its own alias is not taken for a
        // forward reference.
        for (std::size_t j = i + 1; j < n && !definedLater; ++j)
          definedLater = outputNames[j] && text::EqualsIgnoreCase(*outputNames[j], reference);
        if (!definedLater) continue;
        knowInput();
        // In `b * 2 as c, a + 1 as b` the use of b is an error only if nothing outside the step
        // supplies b. With a column b in the input, the first projection simply reads that column.
        if (inputNames.contains(reference) || CanResolveSequentialNameNow(reference, context.get())) continue;
        // Nested levels can be staged more than once, so the report is keyed by the step's
        // position, the name and the projection's index. The index lets two projections with the
        // same forward reference each get their report.
        const std::string key = "forward:" + std::to_string(span.Start.Offset) + ":" + reference + ":" +
                                std::to_string(i);
        if (reportedSequentialIssues_.insert(key).second)
          diagnostics_.AddError("VELKOR_TYPE_CHECK",
                                "Forward alias reference '" + reference +
                                    "' is not allowed; aliases are visible only to later expressions in the same " +
                                    SequentialOperationName(*step) + ".",
                                expression ? expression->Span() : projections[i]->Span());
      }
      // Entered after the projection's own references were looked up, so `a + 1 as a` does not
      // depend on itself. A repeated name points to its latest projection from here on.
      if (outputNames[i]) nameIndex[*outputNames[i]] = i;
    }
    // Without a dependency the step stays as written, so an addColumn remains an addColumn.
    if (dependedOn.empty()) {
      steps.push_back(step);
      continue;
    }
    knowInput();

    // One subquery per dependency level, each passing through every column
    // it does not compute.
    std::set<int> levels;
    // The set runs upwards, which puts level 0 innermost. There are no gaps: a projection at level
    // 2 depends on one at level 1, which is then in `dependedOn` itself.
    for (std::size_t d : dependedOn) levels.insert(level[d]);
    QueryExpressionPtr inner = prefix;
    ClickHouseColumnList columns = inputColumns;
    for (int l : levels) {
      NameSet levelNames;
      std::vector<std::size_t> members;
      for (std::size_t d : dependedOn)
        if (level[d] == l) {
          members.push_back(d);
          // The name is present, since `dependedOn` is filled from `nameIndex`, which takes named
          // projections only.
          levelNames.insert(*outputNames[d]);
        }
      std::vector<ProjectionPtr> list;
      // An incoming column is left out when this level computes an output of the same name;
      // otherwise the subquery would have that name twice.
      for (const ClickHouseColumn& column : columns.OrEmpty())
        if (!levelNames.contains(column.Name()))
          list.push_back(MakeNode<Projection>(MakeNode<IdentifierExpression>(column.Name(), span), std::nullopt, span));
      for (std::size_t d : members)
        list.push_back(MakeNode<Projection>(projections[d]->Expression(), outputNames[d], projections[d]->Span()));
      // One alias is drawn for each level and one more for the outer select's source, so two
      // levels use three. Another order or number of draws would change the aliases generated
      // after them.
      auto source = MakeNode<SubquerySource>(inner, NextSubqueryAlias(), span);
      inner = MakeNode<QueryExpression>(
          source, NodeList<QueryOperation>({MakeNode<SelectOperation>(NodeList<Projection>(std::move(list)), span)}),
          std::nullopt, span);
      // The next level passes through this level's result, aliases included. With input a and the
      // b, c, d example above, level 0 gives a, b and level 1 gives a, b, c.
      columns = InferQueryColumnsSilently(inner);
    }
    current = MakeNode<SubquerySource>(inner, NextSubqueryAlias(), span);

    std::vector<ProjectionPtr> list;
    // The result is a select, which drops what it does not list, so an addColumn has to name its
    // input columns itself. They come from `inputColumns`, as `columns` already holds the computed
    // aliases, which would then be listed twice. The example ends as a, b, c, c + b as d.
    if (add)
      for (const ClickHouseColumn& column : inputColumns.OrEmpty())
        list.push_back(MakeNode<Projection>(MakeNode<IdentifierExpression>(column.Name(), span), std::nullopt, span));
    for (std::size_t i = 0; i < n; ++i) {
      const ProjectionPtr& projection = projections[i];
      if (!dependedOn.contains(i)) {
        list.push_back(projection);
        continue;
      }
      // The name stands in for the expression, so it takes the expression's position, and a later
      // message about it points to the text the user wrote.
      const SourceSpan at = projection->Expression() ? projection->Expression()->Span() : projection->Span();
      list.push_back(
          MakeNode<Projection>(MakeNode<IdentifierExpression>(*outputNames[i], at), std::nullopt, projection->Span()));
    }
    // The earlier steps are inside the innermost subquery now; keeping them here as well would
    // apply them a second time.
    steps.clear();
    steps.push_back(MakeNode<SelectOperation>(NodeList<Projection>(std::move(list)), span));
    bindings = std::nullopt;  // they now belong to the innermost query
    changed = true;
  }
  if (!changed) return query;
  return MakeNode<QueryExpression>(std::move(current), NodeList<QueryOperation>(std::move(steps)), std::move(bindings),
                                   query->Span());
}

bool ClickHouseLowerer::CanResolveSequentialNameNow(const std::string& name, const QueryContext* context) {
  // The context may be null, in which case the compile-time values and the scalar names in scope
  // still decide.
  if (context && context->FindColumn(name)) return true;
  return CompileTimeValues().Contains(name) || renderer_.ScalarNamesInScope.contains(name);
}

void ClickHouseLowerer::ReportDuplicateSequentialOutputs(const std::vector<std::optional<std::string>>& names,
                                                         const SourceSpan& span) {
  std::vector<std::string> firstSpellings;
  std::map<std::string, int, text::IgnoreCaseLess> counts;
  for (const auto& name : names) {
    if (!name) continue;
    // The name is kept at its first appearance, so the message has the first spelling and the
    // order of the step: Total, x, total reports "Total" once.
    if (counts[*name]++ == 0) firstSpellings.push_back(*name);
  }
  std::vector<std::string> duplicates;
  for (const std::string& name : firstSpellings)
    if (counts[name] > 1) duplicates.push_back(name);
  if (duplicates.empty()) return;
  // Staging may see the same step again, so the key joins the step's position with the names, and
  // a repeat adds no second message.
  if (reportedSequentialIssues_
          .insert("duplicate:" + std::to_string(span.Start.Offset) + ":" + text::Join(duplicates, "|"))
          .second)
    diagnostics_.AddError("VELKOR_TYPE_CHECK",
                          "Projection produces duplicate output name(s): " + text::Join(duplicates, ", ") + ".", span);
}

void ClickHouseLowerer::ReportAddColumnInputCollisions(const std::vector<std::optional<std::string>>& names,
                                                       const std::set<std::string, text::IgnoreCaseLess>& inputNames,
                                                       const SourceSpan& span) {
  std::vector<std::string> collisions;
  NameSet seen;
  // A name the step itself repeats is listed once, in the step's spelling and not the input
  // column's.
  for (const auto& name : names)
    if (name && inputNames.contains(*name) && seen.insert(*name).second) collisions.push_back(*name);
  if (collisions.empty()) return;
  if (reportedSequentialIssues_
          .insert("input-collision:" + std::to_string(span.Start.Offset) + ":" + text::Join(collisions, "|"))
          .second)
    diagnostics_.AddError(
        "VELKOR_TYPE_CHECK",
        "addColumn cannot produce duplicate final output name(s): " + text::Join(collisions, ", ") + ".", span);
}

}  // namespace velkor
