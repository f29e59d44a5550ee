// Where every inferred output column of a query comes from and what last
// changed it: the pipeline is replayed over the source's columns, and the
// lineage of each final name is attached to the inferred columns.
#include <vector>

#include "compiler/lower/ClickHouseLowerer.h"
#include "compiler/check/ColumnNameInference.h"
#include "compiler/check/ExpressionDepthGuard.h"

namespace velkor {

namespace {

using Lineage = ClickHouseColumnLineage;
using LineagePtr = std::shared_ptr<const ClickHouseColumnLineage>;

// Counts the nested ExpressionLabel calls of the current thread. The guard raises it on entry and
// lowers it on every way out, so it is back at zero between top-level calls.
thread_local int labelDepth = 0;

// Joins the two parts with a dot only when both are present, so a missing schema leaves no stray
// dot.
std::string SourceRelationName(const std::string& schema, const std::string& name) {
  if (text::IsNullOrWhiteSpace(schema)) return name;
  if (text::IsNullOrWhiteSpace(name)) return schema;
  return schema + "." + name;
}

std::string Qualified(const std::string& relation, const std::string& column) {
  return text::IsNullOrWhiteSpace(relation) ? column : relation + "." + column;
}

// The origin of a column before any step has touched it. Kind "join", prefix "joined from",
// relation "o" and column "id" give the summary "joined from o.id" and the expression "o.id". The
// one span serves as both spans of the lineage.
LineagePtr SourceLineage(const std::string& kind, const std::string& summaryPrefix, const std::string& relation,
                         const std::string& column, const SourceSpan& span) {
  const std::string reference = Qualified(relation, column);
  return std::make_shared<const Lineage>(kind, summaryPrefix + " " + reference, reference, relation, column, span,
                                         span);
}

// For columns that a table type declares: the relation stays absent, so a later reference to such
// a column shows its name alone.
LineagePtr DeclaredLineage(const std::string& kind, const std::string& summary, const std::string& column,
                           const SourceSpan& span) {
  return std::make_shared<const Lineage>(kind, summary, column, std::nullopt, column, span, span);
}

// The source column's own origin, as "relation.column" or the column alone.
std::string ColumnReference(const ClickHouseColumn& column) {
  const LineagePtr& lineage = column.Lineage();
  // The recorded source column takes precedence over the current name. A column now called b that
  // came from t.a is therefore reported as t.a.
  const std::string name = lineage && lineage->SourceColumn() ? *lineage->SourceColumn() : column.Name();
  if (!lineage || text::IsAbsentOrBlank(lineage->SourceRelation())) return name;
  return *lineage->SourceRelation() + "." + name;
}

// A column without a known relation accepts any qualifier. Otherwise "db.orders" matches both
// "db.orders" and "orders"; the dot put before the qualifier keeps "myorders" from matching
// "orders".
bool ColumnReferenceMatchesQualifier(const ClickHouseColumn& column, const std::string& qualifier) {
  const LineagePtr& lineage = column.Lineage();
  if (!lineage || text::IsAbsentOrBlank(lineage->SourceRelation())) return true;
  const std::string& relation = *lineage->SourceRelation();
  return text::EqualsIgnoreCase(relation, qualifier) || text::EndsWithIgnoreCase(relation, "." + qualifier);
}

// The current column a projection takes as it is, if any.
const ClickHouseColumn* ResolveProjectionSource(VelkorExpressionPtr expression,
                                                const std::vector<ClickHouseColumn>& columns) {
  // Parentheses do not change a value, so (a) still counts as taking column a as it is.
  while (expression && expression->As<ParenthesizedExpression>())
    expression = expression->As<ParenthesizedExpression>()->Inner();
  if (!expression) return nullptr;
  if (const auto* identifier = expression->As<IdentifierExpression>()) {
    // Searched from the end, so where a name occurs twice, the column appended last is found.
    for (auto it = columns.rbegin(); it != columns.rend(); ++it)
      if (text::EqualsIgnoreCase(it->Name(), identifier->Name())) return &*it;
    return nullptr;
  }
  // Only the form qualifier.column is resolved. A name with more parts yields null and is then
  // described as a computed expression.
  if (const auto* qualified = expression->As<QualifiedIdentifierExpression>();
      qualified && qualified->Parts().size() == 2) {
    const auto& parts = qualified->Parts();
    for (auto it = columns.rbegin(); it != columns.rend(); ++it)
      if (text::EqualsIgnoreCase(it->Name(), parts[1]) && ColumnReferenceMatchesQualifier(*it, parts[0])) return &*it;
  }
  return nullptr;
}

// Builds the output column of one projection in one of two ways. A plain column keeps its origin:
// taking t.a under the name b in a select gives kind "select.rename" and "renamed from t.a".
// Anything else is computed: a + 1 gives "computed by select expression: a + 1".
ClickHouseColumn ProjectionLineageColumn(const Projection& projection, const std::vector<ClickHouseColumn>& columns,
                                         const std::string& name, const ClickHouseTypeRef& type,
                                         const std::string& kind, const std::string& prefix) {
  const VelkorExpressionPtr& expression = projection.Expression();
  const std::string label = ClickHouseLowerer::ExpressionLabel(expression);
  LineagePtr lineage;
  if (const ClickHouseColumn* source = ResolveProjectionSource(expression, columns)) {
    const std::string reference = ColumnReference(*source);
    // Compared with the source's current name, not its original one. If t.a was renamed to b
    // earlier, selecting b again is "selected from t.a", not another rename.
    const bool sameName = text::EqualsIgnoreCase(name, source->Name());
    const LineagePtr& origin = source->Lineage();
    // Relation and column are copied from the source's own lineage, so a series of renames keeps
    // pointing at the first origin rather than at the previous step.
    std::optional<std::string> relation = origin ? origin->SourceRelation() : std::nullopt;
    std::string column = origin && origin->SourceColumn() ? *origin->SourceColumn() : source->Name();
    lineage = std::make_shared<const Lineage>(
        sameName ? kind : kind + ".rename", (sameName ? "selected from " : "renamed from ") + reference, label,
        std::move(relation), std::move(column),
        expression ? std::optional<SourceSpan>(expression->Span()) : std::nullopt, projection.Span());
  } else {
    // A computed value names no relation or column. When a later step takes it over, its reference
    // is therefore just its own name at that point.
    lineage = std::make_shared<const Lineage>(kind, prefix + ": " + label, label, std::nullopt, std::nullopt,
                                              std::nullopt, projection.Span());
  }
  return ClickHouseColumn(name, type, std::move(lineage));
}

}  // namespace

// Keeps in columns the list that is visible after the steps handled so far, in order. Steps of
// other kinds leave the list alone. Types are inferred from the context passed in, while sources
// are looked up in the current list.
ClickHouseLowerer::LineageMap ClickHouseLowerer::InferQueryColumnLineages(const QueryExpression& query,
                                                                          const QueryContext* context) {
  // Without a context the list starts empty, so a plain column name finds no source and is
  // described as computed.
  std::vector<ClickHouseColumn> columns;
  // Seed: the source's columns, then the columns of every joined relation.
  if (context) {
    const SourceSpan span = query.Source() ? query.Source()->Span() : query.Span();
    std::string relation;
    // A named table gives schema.name. Otherwise the alias is used, and with neither the relation
    // is blank and references show the column name alone.
    if (context->Table && !text::IsNullOrWhiteSpace(context->Table->Name()))
      relation = SourceRelationName(context->Table->SchemaName(), context->Table->Name());
    else
      relation = context->Alias.value_or("");
    // A column that already carries a lineage keeps it, so an origin traced earlier is not
    // replaced by the name of this source.
    for (const ClickHouseColumn& column : context->Columns().OrEmpty())
      columns.push_back(column.Lineage() ? column
                                         : ClickHouseColumn(column.Name(), column.Type(),
                                                            SourceLineage("source", "source", relation, column.Name(), span)));
    // Here the qualifier stands in for the relation, so a joined column reads as qualifier.column.
    for (const auto& [qualifier, group] : context->AliasedColumns())
      for (const ClickHouseColumn& column : group.OrEmpty())
        columns.push_back(column.Lineage()
                              ? column
                              : ClickHouseColumn(column.Name(), column.Type(),
                                                 SourceLineage("join", "joined from", qualifier, column.Name(), span)));
  }

  // Removes every column of a listed name, duplicates included, ignoring case; names that match
  // nothing have no effect.
  const auto dropNames = [&](const std::set<std::string, text::IgnoreCaseLess>& names) {
    std::erase_if(columns, [&](const ClickHouseColumn& column) { return names.contains(column.Name()); });
  };
  for (const QueryOperationPtr& step : query.Operations().OrEmpty()) {
    if (const auto* select = step->As<SelectOperation>()) {
      const auto& projections = select->Projections().OrEmpty();
      // A select without projections passes the current columns on unchanged.
      if (projections.empty()) continue;
      // Collected apart from columns, because every projection of the step must be resolved
      // against the list as it was before the step.
      std::vector<ClickHouseColumn> next;
      for (std::size_t i = 0; i < projections.size(); ++i) {
        const Projection& projection = *projections[i];
        // The fallback name follows the position in the list: a second projection without a name
        // of its own becomes value2, whatever the first is called.
        next.push_back(ProjectionLineageColumn(
            projection, columns, ColumnNameInference::OutputName(projection, "value" + std::to_string(i + 1)),
            InferType(projection.Expression(), context), "select", "computed by select expression"));
      }
      columns = std::move(next);
    } else if (const auto* typed = step->As<TypedSelectOperation>()) {
      // The declared columns replace the whole list, and the origins known so far are dropped with
      // it.
      std::vector<ClickHouseColumn> next;
      for (const ClickHouseColumn& column : ResolveTableTypeColumns(typed->TypeExpression(), typed->Span()).OrEmpty())
        next.emplace_back(column.Name(), column.Type(),
                          DeclaredLineage("typedSelect", "declared by table type", column.Name(), typed->Span()));
      columns = std::move(next);
    } else if (const auto* add = step->As<AddColumnOperation>()) {
      // Gathered first and appended after the loop, so an added column cannot see another one from
      // the same step, and the pointers used for the lookup are not disturbed by a growing vector.
      std::vector<ClickHouseColumn> added;
      for (const ProjectionPtr& projection : add->Projections().OrEmpty())
        added.push_back(ProjectionLineageColumn(
            *projection, columns, ColumnNameInference::OutputName(*projection, "value"),
            InferType(projection->Expression(), context), "addColumn", "added by addColumn expression"));
      for (ClickHouseColumn& column : added) columns.push_back(std::move(column));
    } else if (const auto* remove = step->As<RemoveColumnOperation>()) {
      std::set<std::string, text::IgnoreCaseLess> names;
      for (const std::string& name : remove->ColumnNames().OrEmpty()) names.insert(name);
      dropNames(names);
    } else if (const auto* typedRemove = step->As<TypedRemoveColumnOperation>()) {
      // Only the names in the table type matter here; its column types are not compared.
      std::set<std::string, text::IgnoreCaseLess> names;
      for (const ClickHouseColumn& column :
           ResolveTableTypeColumns(typedRemove->TypeExpression(), typedRemove->Span()).OrEmpty())
        names.insert(column.Name());
      dropNames(names);
    } else if (const auto* group = step->As<GroupOperation>()) {
      // After grouping only the keys and then the aggregates remain.
      std::vector<ClickHouseColumn> next;
      for (const VelkorExpressionPtr& key : group->By().OrEmpty()) {
        const std::string label = ExpressionLabel(key);
        // A key is described by its label alone, without relation or source column, even when it
        // is a plain column. A key with no name of its own is called group_key.
        next.emplace_back(ColumnNameInference::InferColumnName(key.get(), "group_key"), InferType(key, context),
                          std::make_shared<const Lineage>("group", "grouped by " + label, label, std::nullopt,
                                                          std::nullopt, std::nullopt,
                                                          key ? std::optional<SourceSpan>(key->Span()) : std::nullopt));
      }
      // The aggregates still resolve against the columns from before the grouping, since the list
      // is replaced only after this loop.
      for (const ProjectionPtr& projection : group->Aggregates().OrEmpty())
        next.push_back(ProjectionLineageColumn(
            *projection, columns, ColumnNameInference::OutputName(*projection, "value"),
            InferType(projection->Expression(), context), "aggregate", "computed by aggregate"));
      columns = std::move(next);
    } else if (const auto* typedGroup = step->As<TypedGroupOperation>()) {
      std::vector<ClickHouseColumn> next;
      for (const ClickHouseColumn& column :
           ResolveTableTypeColumns(typedGroup->TypeExpression(), typedGroup->Span()).OrEmpty())
        next.emplace_back(column.Name(), column.Type(),
                          DeclaredLineage("typedGroup", "declared by group table type", column.Name(),
                                          typedGroup->Span()));
      columns = std::move(next);
    }
  }

  // Keyed by output name, which is how the result is later matched to the inferred columns.
  LineageMap lineages;
  for (const ClickHouseColumn& column : columns)
    lineages.Set(column.Name(), column.Lineage() ? column.Lineage()
                                                 : std::make_shared<const Lineage>(
                                                       "unknown", "lineage unavailable", column.Name(), std::nullopt,
                                                       column.Name(), query.Span(), query.Span()));
  return lineages;
}

// Fills gaps only: a column with a lineage is kept, and one whose name is not in the map stays
// without. Order and number of columns do not change.
ClickHouseColumnList ClickHouseLowerer::WithInferredLineage(const ClickHouseColumnList& columns,
                                                           const LineageMap& lineages) {
  std::vector<ClickHouseColumn> result;
  for (const ClickHouseColumn& column : columns.OrEmpty()) {
    const LineagePtr* lineage = column.Lineage() ? nullptr : lineages.Find(column.Name());
    result.push_back(lineage ? ClickHouseColumn(column.Name(), column.Type(), *lineage) : column);
  }
  return ClickHouseColumnList(std::move(result));
}

// A short description for people, not SQL that could be parsed again: arguments and nested bodies
// are cut, so sum(x) + 1 becomes "sum(...) + 1". A null expression gives "Missing".
std::string ClickHouseLowerer::ExpressionLabel(const VelkorExpressionPtr& expression) {
  if (!expression) return "Missing";
  ExpressionDepthGuard guard(labelDepth);
  // The guard has already counted this call, so the first call beyond the bound returns dots and
  // its operands are not visited.
  if (guard.TooDeep()) return "...";
  const VelkorExpression& e = *expression;
  if (const auto* identifier = e.As<IdentifierExpression>()) return identifier->Name();
  if (const auto* qualified = e.As<QualifiedIdentifierExpression>()) {
    std::string out;
    for (const std::string& part : qualified->Parts().OrEmpty()) out += (out.empty() ? "" : ".") + part;
    return out;
  }
  if (const auto* literal = e.As<LiteralExpression>()) return literal->Text();
  if (const auto* binary = e.As<BinaryExpression>()) {
    // Along the left spine, so a long chain costs no deep recursion.
    std::vector<const BinaryExpression*> spine{binary};
    // Walks down the left operands. For a + b - c the spine holds the minus and then the plus, and
    // the walk stops at a, which is not a binary expression.
    while (const auto* left = spine.back()->Left() ? spine.back()->Left()->As<BinaryExpression>() : nullptr)
      spine.push_back(left);
    std::string label = ExpressionLabel(spine.back()->Left());
    // Read backwards, from the innermost operator outwards: "a", then "a + b", then "a + b - c".
    // Right operands are labelled by a recursive call, so nesting on that side does count towards
    // the depth bound.
    for (auto it = spine.rbegin(); it != spine.rend(); ++it)
      label += " " + (*it)->Operator() + " " + ExpressionLabel((*it)->Right());
    return label;
  }
  if (const auto* unary = e.As<UnaryExpression>()) return unary->Operator() + ExpressionLabel(unary->Operand());
  if (const auto* parenthesized = e.As<ParenthesizedExpression>())
    return "(" + ExpressionLabel(parenthesized->Inner()) + ")";
  if (const auto* named = e.As<NamedArgumentExpression>()) return named->Name() + " = " + ExpressionLabel(named->Value());
  if (e.As<ArrayLiteralExpression>()) return "array";
  if (e.As<TupleLiteralExpression>()) return "tuple";
  if (e.As<LambdaExpression>()) return "lambda";
  if (const auto* call = e.As<FunctionCallExpression>()) return call->Name() + "(...)";
  if (const auto* filtered = e.As<FilteredAggregateExpression>())
    return (filtered->Aggregate() ? filtered->Aggregate()->Name() : std::string()) + "(...) filter";
  if (e.As<StarExpression>()) return "*";
  if (const auto* accessor = e.As<JsonAccessorExpression>())
    return ExpressionLabel(accessor->Receiver()) + "." + accessor->Accessor();
  if (const auto* window = e.As<WindowExpression>())
    return (window->Function() ? window->Function()->Name() : std::string()) + "(...) over(...)";
  // Remaining kinds are labelled by their kind name without its last "Expression", whose ten
  // letters are what erase removes; a name without that word is used whole.
  std::string kind(e.KindName());
  if (const std::size_t at = kind.rfind("Expression"); at != std::string::npos) kind.erase(at, 10);
  return kind;
}

}  // namespace velkor
