// A pipeline becomes one SELECT whose clauses come from its steps in a
// fixed order: FROM (joins, array joins), WHERE, GROUP BY, HAVING, the
// select list, DISTINCT, ORDER BY, LIMIT BY, LIMIT and OFFSET, then the set
// operations. Steps written in another order mean the same only in some
// cases: a filter after a select reads the select's columns, a limit before
// a filter keeps other rows than one after it, an ordering or a filter after
// a union applies to the whole union. Where the one SELECT would mean
// something else, or name what it cannot see, the steps before become a
// subquery and the pipeline goes on from there; a filter right after a
// grouping becomes part of its HAVING. A pipeline the one SELECT expresses
// keeps its SQL as it is.
#include <algorithm>
#include <utility>

#include "compiler/lower/ClickHouseLowerer.h"
#include "compiler/check/ColumnNameInference.h"
#include "compiler/check/ExtensionExpressionRewriter.h"
#include "compiler/plan/VelkorRelRowTypes.h"

namespace velkor {

namespace {

using NameSet = std::set<std::string, text::IgnoreCaseLess>;

}  // namespace

// The stage record below holds it, so it is not file-local.
namespace pipeline_staging {

// One column of the rows at a step: its name, the relation it is read from
// (when it still is a column of a relation of the stage's FROM), and
// whether it is exactly that column.
struct StageColumn {
  std::string Name;
  std::optional<std::string> Qualifier;
  bool Base = false;
  // The FROM column it carries, under its own name or renamed; empty for a
  // computed column.
  std::string Source;
};

}  // namespace pipeline_staging

namespace {

using pipeline_staging::StageColumn;

struct ColumnRead {
  std::optional<std::string> Qualifier;
  std::string Name;
};

// The columns an expression reads, bare or qualified, outside the lambdas
// that bind them; walked without recursion.
std::vector<ColumnRead> ExpressionReads(const VelkorExpressionPtr& root) {
  std::vector<ColumnRead> reads;
  struct Pending {
    VelkorNodePtr Node;
    std::shared_ptr<const NameSet> Parameters;
  };
  std::vector<Pending> pending{{root, std::make_shared<const NameSet>()}};
  while (!pending.empty()) {
    Pending item = std::move(pending.back());
    pending.pop_back();
    if (!item.Node) continue;
    std::shared_ptr<const NameSet> parameters = item.Parameters;
    if (const auto* identifier = item.Node->As<IdentifierExpression>()) {
      if (!parameters->contains(identifier->Name())) reads.push_back({std::nullopt, identifier->Name()});
      continue;
    }
    if (const auto* qualified = item.Node->As<QualifiedIdentifierExpression>()) {
      const auto& parts = qualified->Parts();
      if (parts.size() == 2 && !parameters->contains(parts[0])) reads.push_back({parts[0], parts[1]});
      continue;
    }
    if (item.Node->Is<QueryExpression>()) continue;
    if (const auto* lambda = item.Node->As<LambdaExpression>()) {
      auto inner = std::make_shared<NameSet>(*parameters);
      for (const std::string& parameter : lambda->Parameters().OrEmpty()) inner->insert(parameter);
      parameters = std::move(inner);
    }
    VisitChildren(*item.Node, [&](const VelkorNodePtr& child) { pending.push_back({child, parameters}); });
  }
  return reads;
}

// Every expression a step holds, each passed through a rewrite; the step
// itself when nothing changed.
QueryOperationPtr MapStepExpressions(const QueryOperationPtr& step,
                                     const std::function<VelkorExpressionPtr(const VelkorExpressionPtr&)>& map) {
  if (!step) return step;
  bool changed = false;
  const auto one = [&](const VelkorExpressionPtr& expression) {
    VelkorExpressionPtr mapped = expression ? map(expression) : expression;
    changed = changed || mapped != expression;
    return mapped;
  };
  const auto list = [&](const NodeList<VelkorExpression>& expressions) {
    std::vector<VelkorExpressionPtr> out;
    for (const VelkorExpressionPtr& expression : expressions.OrEmpty()) out.push_back(one(expression));
    return NodeList<VelkorExpression>(std::move(out));
  };
  const auto projections = [&](const NodeList<Projection>& items) {
    std::vector<ProjectionPtr> out;
    for (const ProjectionPtr& projection : items.OrEmpty()) {
      VelkorExpressionPtr mapped = one(projection->Expression());
      out.push_back(mapped == projection->Expression() ? projection : projection->WithExpression(mapped));
    }
    return NodeList<Projection>(std::move(out));
  };
  QueryOperationPtr out;
  if (const auto* where = step->As<WhereOperation>()) {
    out = where->WithPredicate(one(where->Predicate()));
  } else if (const auto* select = step->As<SelectOperation>()) {
    out = select->WithProjections(projections(select->Projections()));
  } else if (const auto* add = step->As<AddColumnOperation>()) {
    out = add->WithProjections(projections(add->Projections()));
  } else if (const auto* group = step->As<GroupOperation>()) {
    out = MakeNode<GroupOperation>(list(group->By()), projections(group->Aggregates()), one(group->Having()),
                                   projections(group->ByProjections()), group->Span());
  } else if (const auto* typedGroup = step->As<TypedGroupOperation>()) {
    out = MakeNode<TypedGroupOperation>(typedGroup->TypeExpression(), projections(typedGroup->Aggregates()),
                                        one(typedGroup->Having()), typedGroup->Span());
  } else if (const auto* join = step->As<JoinOperation>()) {
    out = join->WithOn(one(join->On()));
  } else if (const auto* order = step->As<OrderByOperation>()) {
    std::vector<OrderingPtr> orderings;
    for (const OrderingPtr& ordering : order->Orderings().OrEmpty()) {
      VelkorExpressionPtr mapped = one(ordering->Expression());
      orderings.push_back(mapped == ordering->Expression() ? ordering : ordering->WithExpression(mapped));
    }
    out = order->WithOrderings(NodeList<Ordering>(std::move(orderings)));
  } else if (const auto* qualify = step->As<QualifyOperation>()) {
    out = qualify->WithPredicate(one(qualify->Predicate()));
  } else if (const auto* distinctOn = step->As<DistinctOnOperation>()) {
    out = distinctOn->WithExpressions(list(distinctOn->Expressions()));
  } else if (const auto* call = step->As<ExtensionMethodOperation>()) {
    out = call->WithArguments(list(call->Arguments()));
  }
  return changed && out ? out : step;
}

// The expression with every bare name of the map replaced by its value,
// except inside calls of the aggregates named, which read the rows grouped.
VelkorExpressionPtr ReplaceNames(const VelkorExpressionPtr& expression,
                                 const std::vector<std::pair<std::string, VelkorExpressionPtr>>& names,
                                 const NameSet& aggregates, int depth) {
  if (!expression || depth > kMaxExtensionRewriteDepth) return expression;
  if (expression->Is<FilteredAggregateExpression>()) return expression;
  if (const auto* call = expression->As<FunctionCallExpression>(); call && aggregates.contains(call->Name()))
    return expression;
  if (const auto* identifier = expression->As<IdentifierExpression>()) {
    for (const auto& [name, value] : names)
      if (text::EqualsIgnoreCase(name, identifier->Name())) return value;
    return expression;
  }
  if (const auto* lambda = expression->As<LambdaExpression>()) {
    std::vector<std::pair<std::string, VelkorExpressionPtr>> inner;
    for (const auto& entry : names)
      if (std::none_of(lambda->Parameters().OrEmpty().begin(), lambda->Parameters().OrEmpty().end(),
                       [&](const std::string& parameter) { return text::EqualsIgnoreCase(parameter, entry.first); }))
        inner.push_back(entry);
    VelkorExpressionPtr body = ReplaceNames(lambda->Body(), inner, aggregates, depth + 1);
    return body == lambda->Body() ? expression : lambda->WithBody(body);
  }
  return RebuildExpressionChildren(
      expression, [&](const VelkorExpressionPtr& child) { return ReplaceNames(child, names, aggregates, depth + 1); });
}

// A qualified name whose relation is a subquery of the stage now is read
// bare there.
VelkorExpressionPtr UnqualifyNames(const VelkorExpressionPtr& expression, const NameSet& qualifiers, int depth) {
  if (!expression || depth > kMaxExtensionRewriteDepth) return expression;
  if (const auto* qualified = expression->As<QualifiedIdentifierExpression>()) {
    const auto& parts = qualified->Parts();
    if (parts.size() == 2 && qualifiers.contains(parts[0]))
      return MakeNode<IdentifierExpression>(parts[1], expression->Span());
    return expression;
  }
  return RebuildExpressionChildren(
      expression, [&](const VelkorExpressionPtr& child) { return UnqualifyNames(child, qualifiers, depth + 1); });
}

bool IsNativeStep(const QueryOperation& step, std::string_view name) {
  const auto* call = step.As<ExtensionMethodOperation>();
  return call && call->Name() == name;
}

const VelkorExpression* Unparenthesized(const VelkorExpressionPtr& expression) {
  const VelkorExpression* inner = expression.get();
  while (inner && inner->Is<ParenthesizedExpression>()) inner = inner->As<ParenthesizedExpression>()->Inner().get();
  return inner;
}

}  // namespace

// The state of the stage being filled: its source's columns, the rows after
// the steps so far, and which clauses of the one SELECT they have used.
struct ClickHouseLowerer::PipelineStage {
  QuerySourcePtr Source;
  std::vector<QueryOperationPtr> Steps;
  std::optional<std::string> Alias;
  // A catalog table read directly: its columns are written qualified.
  ClickHouseTablePtr Table;
  std::vector<pipeline_staging::StageColumn> From;
  std::vector<pipeline_staging::StageColumn> Row;
  bool First = true;
  bool Projected = false;
  // Columns were removed: the FROM still has them.
  bool Removed = false;
  bool Grouped = false;
  bool ProjectedAfterGroup = false;
  std::size_t GroupAt = 0;
  bool Filtered = false;
  bool Joined = false;
  // A left, right or full join: the statement's SETTINGS make its missing
  // side NULL, which a set operation's SETTINGS would not.
  bool OuterJoined = false;
  bool ArrayJoined = false;
  bool Distinct = false;
  bool Sorted = false;
  // The stage's last ordering: the order its rows leave it in, and the
  // columns it reads as they were where it stands.
  QueryOperationPtr LastOrder;
  std::vector<std::pair<std::string, pipeline_staging::StageColumn>> LastOrderColumns;
  bool Limited = false;
  std::optional<std::size_t> LimitAt;  // the position of the stage's limit step
  bool Offset = false;
  bool LimitedBy = false;
  bool Qualified = false;
  bool Sampled = false;
  // A window function is computed where the select list is written, after
  // the WHERE and the GROUP BY of the SQL.
  bool Windowed = false;
  NameSet QualifyReads;
  // Names an ordering or a LIMIT BY reads, and those of them a select or
  // grouping of the stage computed: ORDER BY and LIMIT BY come after the
  // select list, which has to keep such names.
  NameSet SortReads;
  NameSet SortDerivedReads;
  std::vector<std::string> SetOperators;
  // Names read where the SQL writes them bare: a later select list alias of
  // the same name would take their place.
  NameSet BareReads;
};

namespace {

using Stage = ClickHouseLowerer::PipelineStage;

const StageColumn* FindRow(const std::vector<StageColumn>& row, const ColumnRead& read) {
  for (const StageColumn& column : row) {
    if (!text::EqualsIgnoreCase(column.Name, read.Name)) continue;
    if (read.Qualifier && !(column.Qualifier && text::EqualsIgnoreCase(*column.Qualifier, *read.Qualifier))) continue;
    return &column;
  }
  return nullptr;
}

bool IsFromColumn(const Stage& stage, const std::string& name) {
  return std::any_of(stage.From.begin(), stage.From.end(),
                     [&](const StageColumn& column) { return text::EqualsIgnoreCase(column.Name, name); });
}

// A read the one SELECT resolves to another column than the pipeline does:
// a column an earlier select or grouping of the stage computed or renamed,
// or a FROM column another relation of the same name hides.
bool ReadsDerived(const Stage& stage, const std::vector<ColumnRead>& reads) {
  for (const ColumnRead& read : reads) {
    const StageColumn* column = FindRow(stage.Row, read);
    if (!column) continue;
    if (!column->Base) return true;
    if (!read.Qualifier) {
      const StageColumn* flat = FindRow(stage.From, read);
      if (flat && flat->Qualifier != column->Qualifier) return true;
    }
  }
  return false;
}

// A read of a computed column named like a FROM column: the SQL may write
// it qualified, which reads the FROM column.
bool ReadsShadowingDerived(const Stage& stage, const std::vector<ColumnRead>& reads) {
  for (const ColumnRead& read : reads) {
    const StageColumn* column = FindRow(stage.Row, read);
    if (column && !column->Base && IsFromColumn(stage, column->Name)) return true;
  }
  return false;
}

std::vector<ColumnRead> ProjectionReads(const NodeList<Projection>& projections) {
  std::vector<ColumnRead> reads;
  for (const ProjectionPtr& projection : projections.OrEmpty()) {
    std::vector<ColumnRead> some = ExpressionReads(projection->Expression());
    reads.insert(reads.end(), some.begin(), some.end());
  }
  return reads;
}

void NoteBareReads(Stage& stage, const std::vector<std::string>& names, bool preProjection) {
  for (const std::string& name : names) {
    // A filter over a catalog table writes the table's columns qualified.
    if (preProjection && stage.Table && stage.Table->FindColumn(name)) continue;
    stage.BareReads.insert(name);
  }
}

// Whether a select right after the stage's grouping reads the grouping's
// named outputs only where their expressions can take their place.
bool GroupOutputsInline(const Stage& stage, const SelectOperation& select) {
  const auto* group = stage.Steps[stage.GroupAt]->As<GroupOperation>();
  if (!group) return true;
  std::vector<ProjectionPtr> grouped;
  NameSet named;
  for (const ProjectionPtr& key : group->ByProjections().OrEmpty()) {
    grouped.push_back(key);
    if (key->Alias()) named.insert(*key->Alias());
  }
  for (const ProjectionPtr& aggregate : group->Aggregates().OrEmpty()) {
    grouped.push_back(aggregate);
    if (aggregate->Alias()) named.insert(*aggregate->Alias());
  }
  const NodeList<Projection> written = select.Projections();
  if (InlineGroupedOutputs(written, NodeList<Projection>(std::move(grouped))) != written) return true;
  for (const ColumnRead& read : ProjectionReads(written))
    if (named.contains(read.Name)) return false;
  return true;
}

// The column of the stage's rows a projection passes on as it is (under
// its own name or another), or none for a computed one.
// A name qualified by a relation out of sight (`dropped`) is found bare.
const StageColumn* ProjectedColumn(const Stage& stage, const Projection& projection, const NameSet& dropped = {}) {
  const VelkorExpression* inner = Unparenthesized(projection.Expression());
  if (const auto* identifier = inner ? inner->As<IdentifierExpression>() : nullptr)
    return FindRow(stage.Row, {std::nullopt, identifier->Name()});
  if (const auto* qualified = inner ? inner->As<QualifiedIdentifierExpression>() : nullptr;
      qualified && qualified->Parts().size() == 2) {
    const auto& parts = qualified->Parts();
    return FindRow(stage.Row, {dropped.contains(parts[0]) ? std::nullopt : std::optional<std::string>(parts[0]),
                               parts[1]});
  }
  return nullptr;
}

void NoteSortReads(Stage& stage, const std::vector<ColumnRead>& reads) {
  for (const ColumnRead& read : reads) {
    stage.SortReads.insert(read.Name);
    if (const StageColumn* column = FindRow(stage.Row, read); column && !column->Base)
      stage.SortDerivedReads.insert(read.Name);
  }
}

// Names of the grouping's outputs in its HAVING are the outputs, also
// where a column of the rows it groups has the same name: such a name is
// replaced by the output's expression.
bool ResolveHavingOutputs(Stage& stage) {
  bool changed = false;
  for (std::size_t at = 0; at < stage.Steps.size(); ++at) {
    QueryOperationPtr& step = stage.Steps[at];
    const auto* group = step->As<GroupOperation>();
    if (!group || !group->Having()) continue;
    // The outputs the SELECT list keeps under their names: a later select
    // names them, or none follows; removed columns leave it.
    NameSet kept;
    for (const ProjectionPtr& output : group->Aggregates().OrEmpty()) kept.insert(ProjectionOutputName(*output));
    for (const ProjectionPtr& key : group->ByProjections().OrEmpty()) kept.insert(ProjectionOutputName(*key));
    for (std::size_t later = at + 1; later < stage.Steps.size(); ++later) {
      if (const auto* select = stage.Steps[later]->As<SelectOperation>()) {
        NameSet names;
        for (const ProjectionPtr& projection : select->Projections().OrEmpty()) {
          const VelkorExpression* inner = Unparenthesized(projection->Expression());
          const auto* identifier = inner ? inner->As<IdentifierExpression>() : nullptr;
          if (identifier && text::EqualsIgnoreCase(identifier->Name(), ProjectionOutputName(*projection)) &&
              kept.contains(identifier->Name()))
            names.insert(identifier->Name());
        }
        kept = std::move(names);
      } else if (const auto* remove = stage.Steps[later]->As<RemoveColumnOperation>()) {
        for (const std::string& name : remove->ColumnNames().OrEmpty()) kept.erase(name);
      }
    }
    std::vector<std::pair<std::string, VelkorExpressionPtr>> outputs;
    for (const ProjectionPtr& aggregate : group->Aggregates().OrEmpty())
      if (aggregate->Alias() && (IsFromColumn(stage, *aggregate->Alias()) || !kept.contains(*aggregate->Alias())))
        outputs.emplace_back(*aggregate->Alias(), MakeNode<ParenthesizedExpression>(aggregate->Expression(),
                                                                                    aggregate->Expression()->Span()));
    for (const ProjectionPtr& key : group->ByProjections().OrEmpty()) {
      if (!key->Alias() || (!IsFromColumn(stage, *key->Alias()) && kept.contains(*key->Alias()))) continue;
      const VelkorExpression* inner = Unparenthesized(key->Expression());
      const auto* identifier = inner ? inner->As<IdentifierExpression>() : nullptr;
      if (identifier && text::EqualsIgnoreCase(identifier->Name(), *key->Alias())) continue;
      outputs.emplace_back(*key->Alias(),
                           MakeNode<ParenthesizedExpression>(key->Expression(), key->Expression()->Span()));
    }
    if (outputs.empty()) continue;
    NameSet aggregates{"count", "sum", "min", "max", "avg", "any", "uniq", "uniqExact", "groupArray"};
    for (const ProjectionPtr& aggregate : group->Aggregates().OrEmpty())
      if (const auto* call = aggregate->Expression() ? aggregate->Expression()->As<FunctionCallExpression>() : nullptr)
        aggregates.insert(call->Name());
    VelkorExpressionPtr having = ReplaceNames(group->Having(), outputs, aggregates, 0);
    if (having != group->Having()) {
      step = group->WithHaving(having);
      changed = true;
    }
  }
  return changed;
}

}  // namespace

QueryExpressionPtr ClickHouseLowerer::StagePipeline(const QueryExpressionPtr& query, const QueryContextPtr& context) {
  if (!query || !context || query->Operations().OrEmpty().empty()) return query;
  const SourceSpan span = query->Span();

  Stage stage;
  stage.Source = query->Source();
  stage.Alias = context->Alias;
  if (context->Table && !context->IsCte) stage.Table = context->Table;
  for (const ClickHouseColumn& column : context->Columns().OrEmpty())
    stage.From.push_back({column.Name(), context->Alias, true, column.Name()});
  stage.Row = stage.From;

  NameSet droppedQualifiers;
  std::vector<QueryOperationPtr> formats;
  bool changed = false;

  // A step taken into the stage: names qualified by a relation a cut left
  // inside an earlier stage are read bare (the step may have started the
  // stage it goes into).
  const auto push = [&](const QueryOperationPtr& step) {
    QueryOperationPtr taken = step;
    if (!droppedQualifiers.empty())
      taken = MapStepExpressions(step, [&](const VelkorExpressionPtr& e) { return UnqualifyNames(e, droppedQualifiers, 0); });
    changed = changed || taken != step;
    stage.Steps.push_back(std::move(taken));
  };

  // An extension column read by name reads what its definition reads.
  const auto withExtensionReads = [&](std::vector<ColumnRead> reads) {
    NameSet expanded;
    for (std::size_t i = 0; i < reads.size() && i < 256; ++i) {
      const ColumnRead read = reads[i];
      if (read.Qualifier || FindRow(stage.Row, read) || !expanded.insert(read.Name).second) continue;
      if (const auto* candidates = ExtensionColumns().Find(read.Name))
        for (const RegisteredExtensionColumn& candidate : *candidates)
          if (candidate.Column) {
            std::vector<ColumnRead> more = ExpressionReads(candidate.Column->Body());
            reads.insert(reads.end(), more.begin(), more.end());
          }
    }
    return reads;
  };

  // A subquery's rows keep no order outside it: the order the prefix ends
  // in is written again over its rows, where the step that starts the new
  // stage keeps an order (a filter, a select, a limit) and the ordering's
  // columns come out of the prefix.
  // The rows of a join may hold two columns of one name, told apart by
  // their relations; a subquery of them could not name both, and past it
  // neither could be read. The later step needs them under names of their
  // own, as a join's output does.
  const auto reportDuplicateColumns = [&]() {
    std::vector<std::string> names, collisions, aliases;
    for (const StageColumn& column : stage.Row) {
      const auto same = [&](const std::string& name) { return text::EqualsIgnoreCase(name, column.Name); };
      if (std::none_of(names.begin(), names.end(), same))
        names.push_back(column.Name);
      else if (std::none_of(collisions.begin(), collisions.end(), same))
        collisions.push_back(column.Name);
    }
    const JoinOperation* lastJoin = nullptr;
    for (const QueryOperationPtr& step : stage.Steps)
      if (const auto* join = step->As<JoinOperation>()) lastJoin = join;
    if (collisions.empty() || !lastJoin) return;
    for (const StageColumn& column : stage.Row)
      if (column.Qualifier && !(stage.Alias && text::EqualsIgnoreCase(*column.Qualifier, *stage.Alias)) &&
          std::none_of(aliases.begin(), aliases.end(),
                       [&](const std::string& alias) { return text::EqualsIgnoreCase(alias, *column.Qualifier); }))
        aliases.push_back(*column.Qualifier);
    std::string collisionList, aliasList;
    for (const std::string& name : collisions) collisionList += (collisionList.empty() ? "" : ", ") + name;
    for (const std::string& alias : aliases) aliasList += (aliasList.empty() ? "" : ", ") + alias;
    if (reportedExpressionIssues_.insert("join-collision:" + std::to_string(lastJoin->Span().Start.Offset)).second)
      diagnostics_.AddError("VELKOR_TYPE_CHECK",
                            "Join output has unresolved duplicate column name(s): " + collisionList +
                                ". Select or alias each colliding output explicitly. Relation aliases: " + aliasList +
                                ".",
                            lastJoin->Span());
  };

  const auto cut = [&](bool carryOrder) {
    ResolveHavingOutputs(stage);
    const QueryOperationPtr order = stage.Sorted ? stage.LastOrder : nullptr;
    const std::vector<StageColumn> leaving = stage.Row;
    const auto orderColumns = stage.LastOrderColumns;
    reportDuplicateColumns();
    auto prefix = MakeNode<QueryExpression>(stage.Source, NodeList<QueryOperation>(stage.Steps), std::nullopt, span);
    stagePrefixes_.push_back(prefix);
    // The relations of the prefix's FROM other than its own are out of
    // sight from here; their columns are read bare.
    for (const StageColumn& column : stage.From)
      if (column.Qualifier && !(stage.Alias && text::EqualsIgnoreCase(*column.Qualifier, *stage.Alias)))
        droppedQualifiers.insert(*column.Qualifier);
    const std::string alias =
        stage.Alias && !text::IsNullOrWhiteSpace(*stage.Alias) ? *stage.Alias : NextSubqueryAlias();
    Stage next;
    next.Source = MakeNode<SubquerySource>(prefix, alias, span);
    next.Alias = alias;
    next.First = false;
    for (const ClickHouseColumn& column : InferQueryColumnsSilently(prefix).OrEmpty())
      next.From.push_back({column.Name(), alias, true, column.Name()});
    next.Row = next.From;
    stage = std::move(next);
    changed = true;
    if (!carryOrder || !order) return;
    // Each column the ordering reads, under the name the prefix's rows
    // carry it by (a select may have renamed it).
    std::vector<ColumnRead> reads;
    for (const OrderingPtr& ordering : order->As<OrderByOperation>()->Orderings().OrEmpty()) {
      std::vector<ColumnRead> some = ExpressionReads(ordering->Expression());
      reads.insert(reads.end(), some.begin(), some.end());
    }
    std::vector<std::pair<std::string, VelkorExpressionPtr>> renames;
    NameSet qualifiers;
    for (ColumnRead& read : reads) {
      if (read.Qualifier) qualifiers.insert(*read.Qualifier);
      // The column as the ordering read it: a FROM column is found by what
      // it carries, a computed one by its name.
      const auto known = std::find_if(orderColumns.begin(), orderColumns.end(), [&](const auto& entry) {
        return text::EqualsIgnoreCase(entry.first, read.Name);
      });
      if (known == orderColumns.end()) return;
      const StageColumn& then = known->second;
      auto carried = std::find_if(leaving.begin(), leaving.end(), [&](const StageColumn& column) {
        return then.Source.empty() ? column.Source.empty() && text::EqualsIgnoreCase(column.Name, then.Name)
                                   : text::EqualsIgnoreCase(column.Source, then.Source) &&
                                         text::EqualsIgnoreCase(column.Name, then.Name);
      });
      if (carried == leaving.end() && !then.Source.empty())
        carried = std::find_if(leaving.begin(), leaving.end(), [&](const StageColumn& column) {
          return text::EqualsIgnoreCase(column.Source, then.Source);
        });
      if (carried == leaving.end() || !FindRow(stage.From, {std::nullopt, carried->Name})) return;
      if (!text::EqualsIgnoreCase(carried->Name, read.Name))
        renames.emplace_back(read.Name, MakeNode<IdentifierExpression>(carried->Name, order->Span()));
      read = {std::nullopt, carried->Name};
    }
    NoteSortReads(stage, reads);
    stage.Sorted = true;
    stage.LastOrder = order;
    stage.LastOrderColumns.clear();
    for (const ColumnRead& read : reads)
      if (const StageColumn* column = FindRow(stage.Row, read)) stage.LastOrderColumns.emplace_back(read.Name, *column);
    // Written qualified by the subquery's name, so that no alias of the
    // new stage's select list stands in for them.
    std::vector<std::pair<std::string, VelkorExpressionPtr>> qualified;
    for (const ColumnRead& read : reads)
      qualified.emplace_back(read.Name,
                             MakeNode<QualifiedIdentifierExpression>(StringList({alias, read.Name}), order->Span()));
    stage.Steps.push_back(MapStepExpressions(order, [&](const VelkorExpressionPtr& e) {
      return ReplaceNames(ReplaceNames(UnqualifyNames(e, qualifiers, 0), renames, {}, 0), qualified, {}, 0);
    }));
  };

  const auto& operations = query->Operations().OrEmpty();
  for (std::size_t at = 0; at < operations.size(); ++at) {
    QueryOperationPtr step = operations[at];
    if (!step) continue;
    if (!droppedQualifiers.empty()) {
      QueryOperationPtr rewritten = MapStepExpressions(
          step, [&](const VelkorExpressionPtr& e) { return UnqualifyNames(e, droppedQualifiers, 0); });
      changed = changed || rewritten != step;
      step = rewritten;
    }
    // A format names the output of the whole statement.
    if (IsNativeStep(*step, "format")) {
      formats.push_back(step);
      continue;
    }
    // A prewhere filters a table as it is read; anywhere else it is a where.
    if (const auto* call = step->As<ExtensionMethodOperation>(); call && call->Name() == "prewhere") {
      const bool atRead = stage.First && stage.Table && !stage.Projected && !stage.Grouped && !stage.Joined &&
                          !stage.ArrayJoined && !stage.Distinct && !stage.Sorted && !stage.Limited &&
                          !stage.Offset && !stage.LimitedBy && !stage.Qualified && stage.SetOperators.empty();
      if (!atRead && call->Arguments().OrEmpty().size() == 1) {
        step = MakeNode<WhereOperation>(call->Arguments().OrEmpty()[0], call->Span());
        changed = true;
      }
    }
    const bool afterSet = !stage.SetOperators.empty();
    const bool limited = stage.Limited || stage.Offset || stage.LimitedBy;

    if (const auto* where = step->As<WhereOperation>()) {
      const std::vector<ColumnRead> reads = withExtensionReads(ExpressionReads(where->Predicate()));
      if (stage.Grouped && !stage.ProjectedAfterGroup && !afterSet && !limited && !stage.Qualified && !stage.Windowed) {
        // A filter of the grouped rows is the grouping's HAVING.
        const auto* group = stage.Steps[stage.GroupAt]->As<GroupOperation>();
        if (group) {
          VelkorExpressionPtr predicate = where->Predicate();
          if (group->Having())
            predicate = MakeNode<BinaryExpression>(
                MakeNode<ParenthesizedExpression>(group->Having(), group->Having()->Span()), "and",
                MakeNode<ParenthesizedExpression>(predicate, predicate->Span()), where->Span());
          stage.Steps[stage.GroupAt] = group->WithHaving(predicate);
          changed = true;
          continue;
        }
      }
      bool split = afterSet || limited || stage.Grouped || stage.Windowed || ReadsDerived(stage, reads);
      if (stage.Qualified)
        for (const ColumnRead& read : reads) split = split || !FindRow(stage.Row, read);
      if (split) cut(true);
      std::vector<std::string> names;
      for (const ColumnRead& read : reads)
        if (!read.Qualifier) names.push_back(read.Name);
      NoteBareReads(stage, names, true);
      stage.Filtered = true;
      push(step);
      continue;
    }

    const auto* select = step->As<SelectOperation>();
    const auto* typedSelect = step->As<TypedSelectOperation>();
    const auto* add = step->As<AddColumnOperation>();
    const auto* remove = step->As<RemoveColumnOperation>();
    const auto* typedRemove = step->As<TypedRemoveColumnOperation>();
    if (select || typedSelect || add || remove || typedRemove) {
      // The columns the step leaves.
      std::vector<StageColumn> row;
      std::vector<ColumnRead> reads;
      std::vector<std::string> defined;
      if (select) {
        reads = withExtensionReads(ProjectionReads(select->Projections()));
        for (const ProjectionPtr& projection : select->Projections().OrEmpty()) {
          const std::string name = ProjectionOutputName(*projection);
          const StageColumn* source = ProjectedColumn(stage, *projection);
          if (source && text::EqualsIgnoreCase(source->Name, name)) {
            row.push_back(*source);
          } else {
            row.push_back({name, std::nullopt, false, source ? source->Source : std::string()});
            defined.push_back(name);
          }
        }
      } else if (typedSelect) {
        for (const ClickHouseColumn& column :
             ResolveTableTypeColumns(typedSelect->TypeExpression(), typedSelect->Span()).OrEmpty()) {
          reads.push_back({std::nullopt, column.Name()});
          if (const StageColumn* source = FindRow(stage.Row, {std::nullopt, column.Name()})) row.push_back(*source);
        }
      } else if (add) {
        reads = withExtensionReads(ProjectionReads(add->Projections()));
        row = stage.Row;
        for (const ProjectionPtr& projection : add->Projections().OrEmpty()) {
          row.push_back({ProjectionOutputName(*projection), std::nullopt, false, std::string()});
          defined.push_back(ProjectionOutputName(*projection));
        }
      } else {
        NameSet removed;
        if (remove)
          for (const std::string& name : remove->ColumnNames().OrEmpty()) removed.insert(name);
        if (typedRemove)
          for (const ClickHouseColumn& column :
               ResolveTableTypeColumns(typedRemove->TypeExpression(), typedRemove->Span()).OrEmpty())
            removed.insert(column.Name());
        for (const StageColumn& column : stage.Row)
          if (!removed.contains(column.Name)) row.push_back(column);
      }
      bool split = afterSet || stage.Distinct;
      // Removing a column of the select list that another item reads by its
      // name would leave that item without it.
      if (remove || typedRemove)
        for (const StageColumn& column : stage.Row)
          if (!column.Base && stage.BareReads.contains(column.Name) && !FindRow(row, {std::nullopt, column.Name}))
            split = true;
      // A grouping without keys is one row only while the select list
      // computes an aggregate: the columns a removal leaves might not.
      if ((remove || typedRemove) && stage.Grouped)
        if (const auto* group = stage.Steps[stage.GroupAt]->As<GroupOperation>(); group && group->By().OrEmpty().empty())
          split = true;
      // Whether the step leaves the column of that name as it is.
      const auto keeps = [&](const std::string& name) {
        const StageColumn* now = FindRow(stage.Row, {std::nullopt, name});
        const StageColumn* then = FindRow(row, {std::nullopt, name});
        return now && then && then->Base == now->Base && then->Qualifier == now->Qualifier &&
               text::EqualsIgnoreCase(then->Name, now->Name);
      };
      if (stage.Qualified) {
        // Outside the qualify, which reads the rows the select leaves, as
        // its ordering does.
        for (const std::string& name : stage.QualifyReads)
          if (!keeps(name)) split = true;
        for (const std::string& name : stage.SortReads)
          if (!keeps(name)) split = true;
      }
      for (const std::string& name : stage.SortDerivedReads)
        if (!keeps(name)) split = true;
      // With several relations in the FROM, or array joins, the columns are
      // written bare: a select-list alias named like one of them would
      // stand for it in the other expressions.
      if (stage.Joined || stage.ArrayJoined)
        for (const std::string& name : defined)
          if (IsFromColumn(stage, name) &&
              (stage.BareReads.contains(name) ||
               std::any_of(reads.begin(), reads.end(), [&](const ColumnRead& read) {
                 return !read.Qualifier && text::EqualsIgnoreCase(read.Name, name);
               })))
            split = true;
      const bool afterGroup = stage.Grouped && !stage.ProjectedAfterGroup;
      if (select || typedSelect) {
        // The select list is written over the FROM, or over the grouping,
        // whose outputs it names: their names give way to the outputs'
        // expressions, which a window or a lambda keeps from happening.
        if (!afterGroup && ReadsDerived(stage, reads)) split = true;
        if (afterGroup && select && !GroupOutputsInline(stage, *select)) split = true;
        // A name the grouping does not give (an extension column) reads
        // the grouping's outputs only over them.
        if (afterGroup && select)
          for (const ColumnRead& read : ProjectionReads(select->Projections()))
            if (!read.Qualifier && !FindRow(stage.Row, read) && ExtensionColumns().Contains(read.Name)) split = true;
      } else if (add) {
        // Beside the grouping's outputs it may name them; a select's
        // aliases it cannot (the SQL writes such names qualified).
        if (ReadsShadowingDerived(stage, reads) || (!afterGroup && ReadsDerived(stage, reads))) split = true;
      }
      for (const std::string& name : defined)
        if (stage.BareReads.contains(name)) split = true;
      // A joined relation's column passed on under a name an earlier step
      // of the stage read bare, there another relation's column: the select
      // list writes it with that name as its alias, which ClickHouse would
      // read in the earlier step's place. Those reads are written qualified
      // by the relation they read.
      if (select && !split && stage.Joined) {
        std::vector<std::pair<std::string, VelkorExpressionPtr>> qualify;
        bool rewritable = !stage.Projected && !stage.Grouped;
        for (const ProjectionPtr& projection : select->Projections().OrEmpty()) {
          const std::string name = ProjectionOutputName(*projection);
          const StageColumn* source = ProjectedColumn(stage, *projection);
          if (!source || !text::EqualsIgnoreCase(source->Name, name) || !stage.BareReads.contains(name)) continue;
          const StageColumn* bare = FindRow(stage.Row, {std::nullopt, name});
          if (!bare || bare == source) continue;
          if (!bare->Qualifier) rewritable = false;
          else
            qualify.emplace_back(name, MakeNode<QualifiedIdentifierExpression>(StringList({*bare->Qualifier, name}),
                                                                               projection->Span()));
        }
        if (!rewritable && !qualify.empty()) split = true;
        if (rewritable && !qualify.empty()) {
          std::vector<QueryOperationPtr> steps = stage.Steps;
          for (QueryOperationPtr& earlier : steps) {
            if (!earlier) continue;
            if (earlier->Is<WhereOperation>() || earlier->Is<JoinOperation>() || earlier->Is<OrderByOperation>() ||
                IsNativeStep(*earlier, "limitBy"))
              earlier = MapStepExpressions(earlier,
                                           [&](const VelkorExpressionPtr& e) { return ReplaceNames(e, qualify, {}, 0); });
            // A read left bare (in a step of another kind, or through an
            // extension column) keeps the select out of this stage.
            std::vector<ColumnRead> reads;
            MapStepExpressions(earlier, [&](const VelkorExpressionPtr& e) {
              std::vector<ColumnRead> some = ExpressionReads(e);
              reads.insert(reads.end(), some.begin(), some.end());
              return e;
            });
            for (const ColumnRead& read : withExtensionReads(std::move(reads)))
              if (!read.Qualifier && std::any_of(qualify.begin(), qualify.end(), [&](const auto& entry) {
                    return text::EqualsIgnoreCase(entry.first, read.Name);
                  }))
                rewritable = false;
          }
          if (rewritable) {
            stage.Steps = std::move(steps);
            for (const auto& entry : qualify) stage.BareReads.erase(entry.first);
            changed = true;
          } else {
            split = true;
          }
        }
      }
      // A window function sees the rows where the select list is written:
      // before the SQL's DISTINCT, LIMIT BY and LIMIT, and inside a qualify.
      const bool window = (select || add) && HasWindowFunction(select ? select->Projections() : add->Projections());
      if (window && (stage.Distinct || stage.Limited || stage.Offset || stage.LimitedBy || stage.Qualified))
        split = true;
      // A grouping without keys makes one row of aggregates; a select that
      // reads none of them would lose the grouping.
      if (afterGroup && select) {
        const auto* group = stage.Steps[stage.GroupAt]->As<GroupOperation>();
        if (group && group->By().OrEmpty().empty()) {
          NameSet outputs;
          for (const ProjectionPtr& aggregate : group->Aggregates().OrEmpty())
            outputs.insert(ProjectionOutputName(*aggregate));
          if (std::none_of(reads.begin(), reads.end(), [&](const ColumnRead& read) { return outputs.contains(read.Name); }))
            split = true;
        }
      }
      if (split) {
        cut(true);
        // Read again over the subquery's columns.
        if (select || add) {
          std::vector<StageColumn> again;
          if (add) again = stage.Row;
          const NodeList<Projection>& list = select ? select->Projections() : add->Projections();
          for (const ProjectionPtr& projection : list.OrEmpty()) {
            const std::string name = ProjectionOutputName(*projection);
            const StageColumn* source = select ? ProjectedColumn(stage, *projection, droppedQualifiers) : nullptr;
            if (source && text::EqualsIgnoreCase(source->Name, name))
              again.push_back(*source);
            else
              again.push_back({name, std::nullopt, false, source ? source->Source : std::string()});
          }
          row = std::move(again);
        } else {
          std::vector<StageColumn> again;
          for (const StageColumn& column : row)
            if (const StageColumn* source = FindRow(stage.Row, {std::nullopt, column.Name})) again.push_back(*source);
          row = std::move(again);
        }
      }
      std::vector<std::string> names;
      for (const ColumnRead& read : reads)
        if (!read.Qualifier) names.push_back(read.Name);
      NoteBareReads(stage, names, false);
      stage.Row = std::move(row);
      if (window) stage.Windowed = true;
      if (select || typedSelect || add) stage.Projected = true;
      if (remove || typedRemove) stage.Removed = true;
      if (stage.Grouped) stage.ProjectedAfterGroup = true;
      push(step);
      continue;
    }

    if (step->Is<GroupOperation>() || step->Is<TypedGroupOperation>()) {
      std::vector<ColumnRead> reads;
      std::vector<StageColumn> row;
      if (const auto* group = step->As<GroupOperation>()) {
        for (const VelkorExpressionPtr& key : group->By().OrEmpty()) {
          std::vector<ColumnRead> some = ExpressionReads(key);
          reads.insert(reads.end(), some.begin(), some.end());
        }
        std::vector<ColumnRead> some = ProjectionReads(group->Aggregates());
        reads.insert(reads.end(), some.begin(), some.end());
        reads = withExtensionReads(std::move(reads));
      } else {
        const auto* typed = step->As<TypedGroupOperation>();
        for (const ClickHouseColumn& column :
             ResolveTableTypeColumns(typed->TypeExpression(), typed->Span()).OrEmpty())
          reads.push_back({std::nullopt, column.Name()});
        std::vector<ColumnRead> some = ProjectionReads(typed->Aggregates());
        reads.insert(reads.end(), some.begin(), some.end());
      }
      bool split = stage.Grouped || stage.Distinct || stage.Sorted || stage.Limited || stage.Offset ||
                   stage.LimitedBy || stage.Qualified || stage.Windowed || afterSet || ReadsDerived(stage, reads);
      // An output named like a column of a FROM of several relations, or with
      // array joins, would stand for that column (see the select above).
      if (stage.Joined || stage.ArrayJoined) {
        const auto readBare = [&](const std::string& name) {
          return stage.BareReads.contains(name) || std::any_of(reads.begin(), reads.end(), [&](const ColumnRead& read) {
                   return !read.Qualifier && text::EqualsIgnoreCase(read.Name, name);
                 });
        };
        const NodeList<Projection> outputs = step->Is<GroupOperation>() ? step->As<GroupOperation>()->Aggregates()
                                                                         : step->As<TypedGroupOperation>()->Aggregates();
        for (const ProjectionPtr& output : outputs.OrEmpty())
          if (IsFromColumn(stage, ProjectionOutputName(*output)) && readBare(ProjectionOutputName(*output)))
            split = true;
        if (const auto* group = step->As<GroupOperation>())
          for (const ProjectionPtr& key : group->ByProjections().OrEmpty())
            if (key->Alias() && IsFromColumn(stage, *key->Alias()) && readBare(*key->Alias())) split = true;
      }
      if (split) cut(false);
      if (const auto* group = step->As<GroupOperation>()) {
        const auto& keys = group->ByProjections().OrEmpty();
        for (std::size_t i = 0; i < keys.size(); ++i) {
          const ProjectionPtr& key = keys[i];
          const std::string name = ProjectionOutputName(*key);
          const VelkorExpression* inner = Unparenthesized(key->Expression());
          const auto* identifier = inner ? inner->As<IdentifierExpression>() : nullptr;
          const StageColumn* source = identifier ? FindRow(stage.Row, {std::nullopt, identifier->Name()}) : nullptr;
          if (source && text::EqualsIgnoreCase(source->Name, name))
            row.push_back(*source);
          else
            row.push_back({name, std::nullopt, false, std::string()});
        }
        for (const ProjectionPtr& aggregate : group->Aggregates().OrEmpty())
          row.push_back({ProjectionOutputName(*aggregate), std::nullopt, false, std::string()});
      } else {
        const auto* typed = step->As<TypedGroupOperation>();
        for (const ClickHouseColumn& column :
             ResolveTableTypeColumns(typed->TypeExpression(), typed->Span()).OrEmpty())
          if (const StageColumn* source = FindRow(stage.Row, {std::nullopt, column.Name()})) row.push_back(*source);
        for (const ProjectionPtr& aggregate : typed->Aggregates().OrEmpty())
          row.push_back({ProjectionOutputName(*aggregate), std::nullopt, false, std::string()});
      }
      std::vector<std::string> names;
      for (const ColumnRead& read : reads)
        if (!read.Qualifier) names.push_back(read.Name);
      NoteBareReads(stage, names, true);
      stage.Row = std::move(row);
      stage.Grouped = true;
      stage.GroupAt = stage.Steps.size();
      push(step);
      continue;
    }

    if (const auto* join = step->As<JoinOperation>()) {
      const bool outer = join->Kind() == "RIGHT" || join->Kind() == "FULL";
      // SAMPLE is written after the whole FROM, where it follows a table.
      const bool split = stage.Projected || stage.Removed || stage.Grouped || stage.Distinct || stage.Sorted ||
                         stage.Limited ||
                         stage.Offset || stage.LimitedBy || stage.Qualified || stage.ArrayJoined || afterSet ||
                         stage.Sampled || (outer && stage.Filtered);
      if (split) cut(false);
      // The joined relation's columns, under its alias.
      const std::size_t reported = diagnostics_.Diagnostics.size();
      const std::size_t places = binder_.ReportedUnknownPlaces().Mark();
      const std::size_t names = binder_.ReportedSourceNames().Mark();
      const ClickHouseTablePtr table = join->IsModuleSource()
                                           ? ResolveModuleCatalogTable(join->SourceName(), join->Span())
                                           : ResolveCatalogTable(join->SourceName(), join->Span());
      TakeBackDiagnostics(reported);
      binder_.ReportedUnknownPlaces().RollBack(places);
      binder_.ReportedSourceNames().RollBack(names);
      ClickHouseColumnList columns;
      if (VelkorRelRowTypes::RequiresJoinSubquery(join->Query().get()))
        columns = InferQueryColumnsSilently(*join->Query());
      else if (table)
        columns = table->Columns();
      else if (const ClickHouseColumnList* binding = FindBindingInScope(join->SourceName()))
        columns = *binding;
      const std::string alias =
          join->Alias() && !text::IsNullOrWhiteSpace(*join->Alias())
              ? *join->Alias()
              : ClickHouseExpressionRenderer::ShortRelationName(table ? table->Name() : join->SourceName());
      for (const ClickHouseColumn& column : columns.OrEmpty()) {
        stage.From.push_back({column.Name(), alias, true, column.Name()});
        stage.Row.push_back({column.Name(), alias, true, column.Name()});
      }
      for (const ColumnRead& read : ExpressionReads(join->On()))
        if (!read.Qualifier) stage.BareReads.insert(read.Name);
      stage.Joined = true;
      if (join->Kind() != "INNER" && join->Kind() != "CROSS") stage.OuterJoined = true;
      push(step);
      continue;
    }

    if (const auto* call = step->As<ExtensionMethodOperation>()) {
      const std::string& name = call->Name();
      std::vector<ColumnRead> reads;
      for (const VelkorExpressionPtr& argument : call->Arguments().OrEmpty()) {
        std::vector<ColumnRead> some = ExpressionReads(argument);
        reads.insert(reads.end(), some.begin(), some.end());
      }
      if (name == "arrayJoin" || name == "leftArrayJoin") {
        if (stage.Projected || stage.Grouped || stage.Distinct || stage.Limited || stage.Offset || stage.LimitedBy ||
            stage.Qualified || afterSet || ReadsDerived(stage, reads))
          cut(true);
        for (const ColumnRead& read : reads)
          if (!read.Qualifier) stage.BareReads.insert(read.Name);
        for (const std::string& alias : ClickHouseArrayJoinAliases(*call)) {
          if (FindRow(stage.Row, {std::nullopt, alias})) continue;
          stage.From.push_back({alias, std::nullopt, true, alias});
          stage.Row.push_back({alias, std::nullopt, true, alias});
        }
        stage.ArrayJoined = true;
      } else if (name == "sample") {
        // Only a table read directly is sampled.
        if (!stage.First || !stage.Table || stage.Joined ||
            std::any_of(stage.Steps.begin(), stage.Steps.end(), [](const QueryOperationPtr& earlier) {
              return earlier && !earlier->Is<AliasOperation>() && !earlier->Is<WhereOperation>() &&
                     !IsNativeStep(*earlier, "prewhere") && !IsNativeStep(*earlier, "settings");
            })) {
          if (reportedExpressionIssues_.insert("sample:" + std::to_string(call->Span().Start.Offset)).second)
            diagnostics_.AddError("VELKOR_CLICKHOUSE_UNSUPPORTED_FEATURE",
                                  "sample(...) is supported by ClickHouse only on a table read directly, before the "
                                  "steps that read its rows as a subquery.",
                                  call->Span());
        }
        stage.Sampled = true;
      } else if (name == "limitBy") {
        if (stage.LimitedBy || stage.Limited || stage.Offset || stage.Qualified || afterSet ||
            ReadsShadowingDerived(stage, reads))
          cut(true);
        std::vector<std::string> names;
        for (const ColumnRead& read : reads)
          if (!read.Qualifier) names.push_back(read.Name);
        NoteBareReads(stage, names, false);
        NoteSortReads(stage, reads);
        stage.LimitedBy = true;
      }
      push(step);
      continue;
    }

    if (const auto* order = step->As<OrderByOperation>()) {
      std::vector<ColumnRead> reads;
      for (const OrderingPtr& ordering : order->Orderings().OrEmpty()) {
        std::vector<ColumnRead> some = ExpressionReads(ordering->Expression());
        reads.insert(reads.end(), some.begin(), some.end());
      }
      reads = withExtensionReads(std::move(reads));
      if (stage.Limited || stage.Offset || stage.LimitedBy || afterSet || ReadsShadowingDerived(stage, reads))
        cut(false);
      std::vector<std::string> names;
      for (const ColumnRead& read : reads)
        if (!read.Qualifier) names.push_back(read.Name);
      NoteBareReads(stage, names, false);
      NoteSortReads(stage, reads);
      stage.Sorted = true;
      stage.LastOrder = step;
      stage.LastOrderColumns.clear();
      for (const ColumnRead& read : reads)
        if (const StageColumn* column = FindRow(stage.Row, read)) stage.LastOrderColumns.emplace_back(read.Name, *column);
      push(step);
      continue;
    }

    if (step->Is<LimitOperation>()) {
      // An offset right after a limit is that limit's OFFSET (limit(n, m)
      // gives the two as well): it skips m rows, then keeps n.
      const bool withOffset =
          at + 1 < operations.size() && operations[at + 1] && operations[at + 1]->Is<OffsetOperation>();
      if (stage.Limited || afterSet || (withOffset && stage.Offset)) cut(true);
      stage.Limited = true;
      stage.LimitAt = at;
      push(step);
      continue;
    }

    if (step->Is<OffsetOperation>()) {
      const bool sameStep = stage.Limited && stage.LimitAt && *stage.LimitAt + 1 == at;
      // An OFFSET of its own cannot follow a LIMIT BY in ClickHouse.
      // ClickHouse 26 returns no rows for DISTINCT with an OFFSET but no LIMIT.
      if (stage.Offset || afterSet || (stage.Limited && !sameStep) || (stage.LimitedBy && !stage.Limited) ||
          (stage.Distinct && !sameStep))
        cut(true);
      stage.Offset = true;
      push(step);
      continue;
    }

    if (step->Is<DistinctOperation>() || step->Is<DistinctOnOperation>()) {
      if (stage.Limited || stage.Offset || stage.LimitedBy || afterSet) cut(true);
      stage.Distinct = true;
      push(step);
      continue;
    }

    if (const auto* qualify = step->As<QualifyOperation>()) {
      bool split = stage.Limited || stage.Offset || stage.LimitedBy || stage.Qualified || afterSet;
      // The ordering goes outside the qualify, over the rows it leaves.
      for (const std::string& name : stage.SortReads)
        if (!FindRow(stage.Row, {std::nullopt, name})) split = true;
      if (split) cut(true);
      for (const ColumnRead& read : ExpressionReads(qualify->Predicate())) stage.QualifyReads.insert(read.Name);
      stage.Qualified = true;
      push(step);
      continue;
    }

    if (const auto* set = step->As<SetOperation>()) {
      bool split = stage.Sorted || stage.Limited || stage.Offset || stage.LimitedBy || stage.Qualified ||
                   stage.OuterJoined;
      // Set operations of one kind chain; another kind, and any after an
      // except, would be read by ClickHouse's precedence.
      for (const std::string& earlier : stage.SetOperators)
        if (!text::EqualsIgnoreCase(earlier, set->Operator()) || text::EqualsIgnoreCase(earlier, "EXCEPT"))
          split = true;
      if (split) cut(false);
      stage.SetOperators.push_back(set->Operator());
      push(step);
      continue;
    }

    if (step->Is<CrossApplyOperation>() || step->Is<CrossApplyRowsFromOperation>() ||
        step->Is<CrossApplySubqueryOperation>()) {
      if (stage.Projected || stage.Grouped || stage.Distinct || stage.Sorted || stage.Limited || stage.Offset ||
          stage.LimitedBy || stage.Qualified || afterSet)
        cut(false);
      stage.Joined = true;
      push(step);
      continue;
    }

    // Aliases, row shapes, settings and data-changing steps take no clause.
    push(step);
  }

  if (ResolveHavingOutputs(stage)) changed = true;
  stage.Steps.insert(stage.Steps.end(), formats.begin(), formats.end());
  if (!changed && formats.empty()) return query;
  if (!changed) {
    // Formats already last keep the query as written.
    const auto& written = query->Operations().OrEmpty();
    std::size_t tail = 0;
    while (tail < written.size() && IsNativeStep(*written[written.size() - 1 - tail], "format")) ++tail;
    if (tail == formats.size()) return query;
  }
  return MakeNode<QueryExpression>(stage.Source, NodeList<QueryOperation>(std::move(stage.Steps)), query->Bindings(),
                                   span);
}

}  // namespace velkor
