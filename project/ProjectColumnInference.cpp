/*
 * Works out, without compiling, which columns a query yields: their names, types and lineage.
 * InferQueryColumns takes the source table's columns from the catalog and replays the query's
 * operations over them in written order, keeping four pieces of scope: the visible columns, the
 * source's own columns, the names that mean the source, and the joined relations by name. Each
 * projection goes through ProjectColumn, which asks for a name, a type and a lineage in turn, all
 * against the scope as it stands at that operation. Whatever cannot be resolved becomes the type
 * UNKNOWN or an empty column list rather than an error.
 */
#include "project/ProjectColumnInference.h"

#include "clickhouse/schema/ClickHouseFunctionInventory.h"
#include "clickhouse/schema/ClickHouseFunctionSpec.h"
#include "clickhouse/schema/ClickHouseTypes.h"
#include "syntax/SyntaxNodes.h"
#include "syntax/Text.h"

namespace velkor {

namespace {

using Columns = ProjectColumnInference::Columns;
using Relations = ProjectColumnInference::Relations;
using Qualifiers = ProjectColumnInference::Qualifiers;

ClickHouseTypeRef Type(std::string_view text) { return ClickHouseTypes::Parse(text); }

// Missing and whitespace-only names count as the same thing, so callers can dereference the
// optional once this returns false.
bool IsBlank(const std::optional<std::string>& text) { return !text || text::IsNullOrWhiteSpace(*text); }

// Gives a catalog column the lineage of the relation it was read from. For relation db.events and
// column id the expression is db.events.id, and with prefix "joined from" the summary reads
// "joined from db.events.id".
ClickHouseColumn WithProjectSourceLineage(const ClickHouseColumn& column, const std::string& kind,
                                          const std::string& prefix, const std::string& relation,
                                          const SourceSpan& span) {
  // Lineage already on the column wins, so a column that carries an earlier origin keeps pointing
  // there instead of at the relation it is read through now.
  if (column.Lineage()) return column;
  // A blank relation leaves the bare column name, which avoids a leading dot.
  const std::string expression = text::IsNullOrWhiteSpace(relation) ? column.Name() : relation + "." + column.Name();
  return ClickHouseColumn(column.Name(), column.Type(),
                          std::make_shared<const ClickHouseColumnLineage>(kind, prefix + " " + expression, expression,
                                                                          relation, column.Name(), span, span));
}

Columns SourceColumns(const ClickHouseCatalog::TablePtr& table, const std::string& kind, const std::string& prefix,
                      const std::string& relation, const SourceSpan& span) {
  Columns columns;
  // A table that is not in the catalog contributes no columns; the query is still processed, and
  // names that would have come from it end up with type UNKNOWN.
  if (!table) return columns;
  for (const ClickHouseColumn& column : table->Columns())
    columns.push_back(WithProjectSourceLineage(column, kind, prefix, relation, span));
  return columns;
}

// When several tables match the name under the lookup schemas, the first one the catalog returns
// is used. Null means no match, and callers have to handle it.
ClickHouseCatalog::TablePtr FirstTable(const ClickHouseCatalog& catalog, const std::vector<std::string>& lookup,
                                       std::string_view name) {
  const std::vector<ClickHouseCatalog::TablePtr> tables = catalog.FindTables(lookup, name);
  return tables.empty() ? nullptr : tables.front();
}

// Decides from lineage alone whether a column may be meant by a qualifier. The added dot makes the
// suffix test respect name parts: relation db.events matches events and db.events, but not vents.
bool ColumnMatchesQualifier(const ClickHouseColumn& column, std::string_view qualifier) {
  const auto& lineage = column.Lineage();
  // Without a recorded relation there is nothing to contradict the qualifier, so the column is
  // accepted.
  if (!lineage || IsBlank(lineage->SourceRelation())) return true;
  const std::string& relation = *lineage->SourceRelation();
  return text::EqualsIgnoreCase(relation, qualifier) ||
         text::EndsWithIgnoreCase(relation, "." + std::string(qualifier));
}

// Names the origin rather than the current column: a column now called total whose lineage is
// relation db.orders, column amount, gives db.orders.amount. Without a relation only the column
// part is returned.
std::string ColumnReference(const ClickHouseColumn& column) {
  const auto& lineage = column.Lineage();
  const std::string columnPart = lineage && lineage->SourceColumn() ? *lineage->SourceColumn() : column.Name();
  if (!lineage || IsBlank(lineage->SourceRelation())) return columnPart;
  return *lineage->SourceRelation() + "." + columnPart;
}

// The last column a plain or two-part reference names.
std::optional<ClickHouseColumn> ProjectionSource(const VelkorExpressionPtr& expression, const Columns& columns) {
  // Only a direct reference, possibly in parentheses, has a source column. Every other expression
  // returns nothing, which ProjectionLineage takes to mean a computed column.
  if (!expression) return std::nullopt;
  if (const auto* identifier = expression->As<IdentifierExpression>()) {
    for (auto it = columns.rbegin(); it != columns.rend(); ++it)
      if (text::EqualsIgnoreCase(it->Name(), identifier->Name())) return *it;
    return std::nullopt;
  }
  if (const auto* qualified = expression->As<QualifiedIdentifierExpression>()) {
    // The first part is treated as the relation and the second as the column, so references with
    // any other number of parts are not traced.
    if (qualified->Parts().size() != 2) return std::nullopt;
    for (auto it = columns.rbegin(); it != columns.rend(); ++it)
      if (text::EqualsIgnoreCase(it->Name(), qualified->Parts()[1]) &&
          ColumnMatchesQualifier(*it, qualified->Parts()[0]))
        return *it;
    return std::nullopt;
  }
  if (const auto* parenthesized = expression->As<ParenthesizedExpression>())
    return ProjectionSource(parenthesized->Inner(), columns);
  return std::nullopt;
}

// Builds lineage in two forms. With no source column it records only the summary and the
// expression label. With one it carries the original relation and column forward, so origins
// survive a chain of selects. Projecting amount as total from db.orders in a select gives kind
// select.rename and summary "renamed from db.orders.amount".
std::shared_ptr<const ClickHouseColumnLineage> ProjectionLineage(const Projection& projection, const Columns& columns,
                                                                 const std::string& name, const std::string& kind,
                                                                 const std::string& summaryText) {
  const VelkorExpressionPtr& expression = projection.Expression();
  const std::string label = ProjectColumnInference::ProjectExpressionLabel(expression);
  const std::optional<ClickHouseColumn> source = ProjectionSource(expression, columns);
  if (!source)
    return std::make_shared<const ClickHouseColumnLineage>(kind, summaryText + ": " + label, label, std::nullopt,
                                                           std::nullopt, std::nullopt, projection.Span());
  const std::string reference = ColumnReference(*source);
  // The comparison is with the column's name in the current scope, not its original one, so a
  // column renamed in an earlier step and then selected unchanged counts as selected.
  const bool sameName = text::EqualsIgnoreCase(name, source->Name());
  const auto& lineage = source->Lineage();
  return std::make_shared<const ClickHouseColumnLineage>(
      sameName ? kind : kind + ".rename", (sameName ? "selected from " : "renamed from ") + reference, label,
      lineage ? lineage->SourceRelation() : std::nullopt,
      lineage && lineage->SourceColumn() ? lineage->SourceColumn() : std::optional<std::string>(source->Name()),
      expression ? std::optional<SourceSpan>(expression->Span()) : std::nullopt, projection.Span());
}

// Turns one projection into an output column. An explicit alias beats the inferred name. The type
// may come from current, base or a joined relation, whereas the lineage is looked up in current
// only.
ClickHouseColumn ProjectColumn(const Projection& projection, const std::string& kind, const std::string& summaryText,
                               const Columns& current, const Columns& base, const Qualifiers& qualifiers,
                               const Relations& relations) {
  const std::string name =
      projection.Alias() ? *projection.Alias() : ProjectColumnInference::InferProjectionName(projection.Expression());
  ClickHouseTypeRef type =
      ProjectColumnInference::InferProjectionType(projection.Expression(), current, base, qualifiers, relations);
  return ClickHouseColumn(name, std::move(type), ProjectionLineage(projection, current, name, kind, summaryText));
}

// Resolves the first part of a two-part reference in a fixed order: names of the source, then
// joined relations, then any visible column with the qualifier ignored. The last step is what lets
// o.id still find id after a select has cleared the qualifiers.
std::optional<ClickHouseColumn> ResolveQualifiedColumn(std::string_view qualifier, std::string_view name,
                                                       const Columns& current, const Columns& base,
                                                       const Qualifiers& qualifiers, const Relations& relations) {
  // Searching base rather than current keeps joined columns out: with id in both orders and
  // customers, a qualifier for orders can only reach the id of orders.
  if (qualifiers.Contains(qualifier)) return ProjectColumnInference::FindColumn(base, name);
  if (const Columns* relation = relations.Find(qualifier)) return ProjectColumnInference::FindColumn(*relation, name);
  return ProjectColumnInference::FindColumn(current, name);
}

// Only the presence of a key matters here; the stored value is never read.
void AddQualifiers(Qualifiers& qualifiers, const std::vector<std::optional<std::string>>& names) {
  for (std::string& name : ProjectColumnInference::RelationQualifiers(names)) qualifiers.Set(std::move(name), true);
}

}  // namespace

// The first match wins, ignoring case. Joins append their columns, so for a plain name found on
// both sides the type comes from the source's column.
std::optional<ClickHouseColumn> ProjectColumnInference::FindColumn(const Columns& columns, std::string_view name) {
  for (const ClickHouseColumn& column : columns)
    if (text::EqualsIgnoreCase(column.Name(), name)) return column;
  return std::nullopt;
}

// Joins schema and name with a dot, as in db.events, and returns whichever part is present when
// the other is blank. With both missing the result is empty.
std::string ProjectColumnInference::SourceRelationName(std::string_view schema,
                                                       const std::optional<std::string>& name) {
  if (text::IsNullOrWhiteSpace(schema)) return name.value_or("");
  if (IsBlank(name)) return std::string(schema);
  return std::string(schema) + "." + *name;
}

// Lists the names a relation can be addressed by: each given name and, where it is dotted, its
// last part. Input db.events and events yields db.events, events, events; blanks are skipped and
// duplicates stay.
std::vector<std::string> ProjectColumnInference::RelationQualifiers(
    const std::vector<std::optional<std::string>>& names) {
  std::vector<std::string> qualifiers;
  for (const std::optional<std::string>& name : names) {
    if (IsBlank(name)) continue;
    qualifiers.push_back(*name);
    const std::vector<std::string> parts = text::SplitDottedName(*name);
    const std::string last = parts.empty() ? *name : parts.back();
    if (!text::EqualsIgnoreCase(last, *name)) qualifiers.push_back(last);
  }
  return qualifiers;
}

// Collects relation names as written, without consulting the catalog, and repeats are kept. A
// query's source and joins come before the names in its cross-applied subqueries, and those are
// visited last one first: source a, join b, then subqueries over c and d give a, b, d, c.
std::vector<std::string> ProjectColumnInference::RelationNamesRead(const QueryExpressionPtr& query) {
  std::vector<std::string> names;
  // Nested cross-applies wait on an explicit stack.
  std::vector<const QueryExpression*> pending{query.get()};
  while (!pending.empty()) {
    const QueryExpression* next = pending.back();
    pending.pop_back();
    const auto* source = next && next->Source() ? next->Source()->As<TableSource>() : nullptr;
    // A null query, or one whose source is not a table, is skipped together with its joins and
    // subqueries, just as InferQueryColumns gives no columns for it.
    if (source == nullptr) continue;
    names.push_back(source->Name());
    for (const QueryOperationPtr& operation : next->Operations()) {
      if (!operation) continue;
      if (const auto* join = operation->As<JoinOperation>())
        names.push_back(join->SourceName());
      else if (const auto* apply = operation->As<CrossApplySubqueryOperation>())
        pending.push_back(apply->Query().get());
    }
  }
  return names;
}

// Replays the operations in order, as each changes what later ones can see. current holds the
// visible columns and becomes the result; base holds only the source's columns and serves
// qualified lookups. Joins extend current and relations, while select and group replace
// everything. A missing query or a source that is not a table gives an empty list. An unknown
// table gives empty scopes, yet a later select still yields named columns.
ImmutableList<ClickHouseColumn> ProjectColumnInference::InferQueryColumns(const QueryExpressionPtr& query,
                                                                          const std::vector<std::string>& lookupSchemas,
                                                                          const ClickHouseCatalog& catalog) {
  if (!query || !query->Source()) return {};
  const auto* source = query->Source()->As<TableSource>();
  if (source == nullptr) return {};
  const ClickHouseCatalog::TablePtr table = FirstTable(catalog, lookupSchemas, source->Name());
  Columns base =
      SourceColumns(table, "source", "source",
                    table ? SourceRelationName(table->SchemaName(), table->Name()) : source->Name(), source->Span());
  // Both start equal and diverge as soon as a join or an added column extends current alone.
  Columns current = base;
  Qualifiers qualifiers;
  // The name as written and the catalog name both count, so the source can be addressed either way
  // whichever schema it was found in.
  AddQualifiers(qualifiers, {source->Name(), table ? std::optional<std::string>(table->Name()) : std::nullopt});
  Relations relations;

  for (const QueryOperationPtr& operation : query->Operations()) {
    if (!operation) continue;
    switch (operation->NodeKind()) {
      case SyntaxKind::AliasOperation:
        // An alias is added to the earlier names and does not replace them, so both orders.id and
        // o.id resolve.
        AddQualifiers(qualifiers, {operation->As<AliasOperation>()->Alias()});
        break;
      case SyntaxKind::JoinOperation: {
        const auto* join = operation->As<JoinOperation>();
        const ClickHouseCatalog::TablePtr joined = FirstTable(catalog, lookupSchemas, join->SourceName());
        const Columns columns = SourceColumns(
            joined, "join", "joined from",
            joined ? SourceRelationName(joined->SchemaName(), joined->Name()) : join->SourceName(), join->Span());
        std::string alias;
        if (!IsBlank(join->Alias())) {
          alias = *join->Alias();
        } else {
          // Without an alias the last part of the written name stands in, so a join of
          // db.customers can be addressed as customers.
          const std::vector<std::string> parts = text::SplitDottedName(join->SourceName());
          alias = parts.empty() ? join->SourceName() : parts.back();
        }
        // All names of the joined relation map to the same columns. Alias c on db.customers
        // registers c, db.customers and customers.
        for (std::string& name : RelationQualifiers(
                 {alias, join->SourceName(), joined ? std::optional<std::string>(joined->Name()) : std::nullopt}))
          relations.Set(std::move(name), columns);
        // Joined columns go after the visible ones and never into base, which keeps the source's
        // qualifiers limited to the source.
        current.insert(current.end(), columns.begin(), columns.end());
        break;
      }
      case SyntaxKind::CrossApplyOperation: {
        const auto* apply = operation->As<CrossApplyOperation>();
        // This break leaves the switch, not the loop: the operation adds nothing and the next one
        // is still processed.
        if (!apply->Source()) break;
        const std::string& alias = apply->Alias();
        const std::string& columnName = apply->Source()->ColumnName();
        ClickHouseColumn column(columnName, Type(apply->Source()->ColumnType()),
                                std::make_shared<const ClickHouseColumnLineage>(
                                    "join", "joined from " + alias + "." + columnName, alias + "." + columnName, alias,
                                    columnName, apply->Span(), apply->Span()));
        // The relation takes its copy before the column is moved into current on the next line;
        // swapping the two would register a moved-from column.
        relations.Set(alias, Columns{column});
        current.push_back(std::move(column));
        break;
      }
      case SyntaxKind::CrossApplySubqueryOperation: {
        const auto* apply = operation->As<CrossApplySubqueryOperation>();
        // The subquery is inferred in a scope of its own and sees none of the outer columns. Its
        // result columns already carry lineage from inside, which is passed on unchanged.
        const ImmutableList<ClickHouseColumn> columns = InferQueryColumns(apply->Query(), lookupSchemas, catalog);
        relations.Set(apply->Alias(), columns.ToVector());
        current.insert(current.end(), columns.begin(), columns.end());
        break;
      }
      case SyntaxKind::SelectOperation: {
        // Results gather in a separate list so that each projection is resolved against the
        // columns before the select; one projection cannot refer to the alias of another.
        Columns selected;
        for (const ProjectionPtr& projection : operation->As<SelectOperation>()->Projections())
          if (projection)
            selected.push_back(ProjectColumn(*projection, "select", "computed by select expression", current, base,
                                             qualifiers, relations));
        // The selected columns become the new source. Qualifiers and relations must be cleared
        // with them, or a qualified name would keep resolving to columns the select did not keep.
        current = selected;
        base = std::move(selected);
        qualifiers = Qualifiers();
        relations = Relations();
        break;
      }
      case SyntaxKind::GroupOperation: {
        // A grouped relation has its keys and its aggregates, nothing else:
        // a view that groups exports what its SELECT writes, so a module
        // reading it is compiled against those columns.
        const auto* group = operation->As<GroupOperation>();
        Columns grouped;
        for (const ProjectionPtr& key : group->ByProjections())
          if (key)
            grouped.push_back(ProjectColumn(*key, "group", "grouped by", current, base, qualifiers, relations));
        for (const ProjectionPtr& aggregate : group->Aggregates())
          if (aggregate)
            grouped.push_back(ProjectColumn(*aggregate, "aggregate", "computed by aggregate", current, base,
                                            qualifiers, relations));
        // The scope restarts as after a select, with keys first and aggregates after them in
        // written order.
        current = grouped;
        base = std::move(grouped);
        qualifiers = Qualifiers();
        relations = Relations();
        break;
      }
      case SyntaxKind::AddColumnOperation:
        // Columns are appended one at a time, so unlike in a select a later projection sees the
        // earlier ones: after adding a, a projection b that refers to a takes its type.
        for (const ProjectionPtr& projection : operation->As<AddColumnOperation>()->Projections())
          if (projection)
            current.push_back(ProjectColumn(*projection, "addColumn", "added by addColumn expression", current, base,
                                            qualifiers, relations));
        break;
      case SyntaxKind::RemoveColumnOperation: {
        const StringList& names = operation->As<RemoveColumnOperation>()->ColumnNames();
        // Every visible column with a listed name goes, including same-named columns from
        // different relations. base and relations are left as they were.
        std::erase_if(current, [&](const ClickHouseColumn& column) {
          for (const std::string& name : names)
            if (text::EqualsIgnoreCase(column.Name(), name)) return true;
          return false;
        });
        break;
      }
      // Operations of other kinds leave the set of columns unchanged.
      default:
        break;
    }
  }
  return current;
}

// Chooses the name of a projection without an alias. References and calls give their last part, so
// o.id becomes id; wrappers such as parentheses, a unary operator or a JSON accessor take the name
// of what they wrap. Other kinds, such as a binary expression, become value. Names are not made
// unique, so two such projections are both called value.
std::string ProjectColumnInference::InferProjectionName(const VelkorExpressionPtr& expression) {
  if (!expression) return "value";
  switch (expression->NodeKind()) {
    case SyntaxKind::IdentifierExpression:
      return expression->As<IdentifierExpression>()->Name();
    case SyntaxKind::QualifiedIdentifierExpression: {
      const StringList& parts = expression->As<QualifiedIdentifierExpression>()->Parts();
      return parts.empty() ? "value" : parts.back();
    }
    case SyntaxKind::FunctionCallExpression: {
      const std::vector<std::string> parts = text::SplitDottedName(expression->As<FunctionCallExpression>()->Name());
      return parts.empty() ? "value" : parts.back();
    }
    case SyntaxKind::NamedArgumentExpression:
      return expression->As<NamedArgumentExpression>()->Name();
    case SyntaxKind::JsonAccessorExpression:
      return InferProjectionName(expression->As<JsonAccessorExpression>()->Receiver());
    case SyntaxKind::UnaryExpression:
      return InferProjectionName(expression->As<UnaryExpression>()->Operand());
    case SyntaxKind::ParenthesizedExpression:
      return InferProjectionName(expression->As<ParenthesizedExpression>()->Inner());
    case SyntaxKind::ArrayLiteralExpression:
      return "array";
    case SyntaxKind::TupleLiteralExpression:
      return "tuple";
    case SyntaxKind::LambdaExpression:
      return "lambda";
    default:
      return "value";
  }
}

// Infers a type from the form of the expression, recursing through wrappers and never failing.
// Kinds without a case of their own, such as binary and window expressions, end as UNKNOWN. Null
// children need no checks at the call sites because the function starts by handling null.
ClickHouseTypeRef ProjectColumnInference::InferProjectionType(const VelkorExpressionPtr& expression,
                                                              const Columns& current, const Columns& base,
                                                              const Qualifiers& qualifiers,
                                                              const Relations& relations) {
  const auto orUnknown = [](const std::optional<ClickHouseColumn>& column) {
    return column ? column->Type() : Type("UNKNOWN");
  };
  if (!expression) return Type("UNKNOWN");
  switch (expression->NodeKind()) {
    case SyntaxKind::IdentifierExpression:
      return orUnknown(FindColumn(current, expression->As<IdentifierExpression>()->Name()));
    case SyntaxKind::QualifiedIdentifierExpression: {
      const StringList& parts = expression->As<QualifiedIdentifierExpression>()->Parts();
      if (parts.size() == 2)
        return orUnknown(ResolveQualifiedColumn(parts[0], parts[1], current, base, qualifiers, relations));
      // With three or more parts, or just one, the qualifier is dropped and the last part is
      // looked up among the visible columns.
      return orUnknown(FindColumn(current, parts.empty() ? std::string() : parts.back()));
    }
    case SyntaxKind::LiteralExpression:
      return ClickHouseTypes::InferLiteral(*expression->As<LiteralExpression>());
    case SyntaxKind::CaseExpression: {
      const auto* caseExpression = expression->As<CaseExpression>();
      // The first branch whose type is known decides, and the ELSE value is tried only after them.
      // Branch types are not reconciled: if the first THEN is unknown and the second is a text
      // column, the result is that column's type.
      for (const CaseWhenExpressionPtr& when : caseExpression->WhenClauses()) {
        if (!when) continue;
        ClickHouseTypeRef type = InferProjectionType(when->Value(), current, base, qualifiers, relations);
        if (type.Family() != ClickHouseTypeFamily::Unknown) return type;
      }
      if (caseExpression->ElseExpression()) {
        ClickHouseTypeRef type =
            InferProjectionType(caseExpression->ElseExpression(), current, base, qualifiers, relations);
        if (type.Family() != ClickHouseTypeFamily::Unknown) return type;
      }
      return Type("UNKNOWN");
    }
    case SyntaxKind::RelativeJsonPathExpression:
      return Type("TEXT");
    case SyntaxKind::JsonAccessorExpression: {
      const std::string& accessor = expression->As<JsonAccessorExpression>()->Accessor();
      // Accessor names are compared exactly, including case, unlike column names.
      if (accessor == "asText" || accessor == "asTextOr") return Type("TEXT");
      if (accessor == "asInt") return Type("INTEGER");
      if (accessor == "asBool") return Type("BOOLEAN");
      return Type("UNKNOWN");
    }
    case SyntaxKind::UnaryExpression:
      // The operand's type is passed through whatever the operator is.
      return InferProjectionType(expression->As<UnaryExpression>()->Operand(), current, base, qualifiers, relations);
    case SyntaxKind::ParenthesizedExpression:
      return InferProjectionType(expression->As<ParenthesizedExpression>()->Inner(), current, base, qualifiers,
                                 relations);
    case SyntaxKind::NamedArgumentExpression:
      return InferProjectionType(expression->As<NamedArgumentExpression>()->Value(), current, base, qualifiers,
                                 relations);
    case SyntaxKind::ArrayLiteralExpression:
      // Elements are not examined, so the element type stays unknown even for an array of plain
      // literals. Tuples are treated the same way.
      return Type("Array(UNKNOWN)");
    case SyntaxKind::TupleLiteralExpression:
      return Type("Tuple(UNKNOWN)");
    case SyntaxKind::FunctionCallExpression: {
      // Only the function's name is looked up; the arguments play no part in the type, and a
      // function not in the inventory is UNKNOWN.
      const ClickHouseFunctionSpec* function =
          ClickHouseFunctionInventory::Find(expression->As<FunctionCallExpression>()->Name());
      return Type(function != nullptr ? function->ReturnTypeName() : "UNKNOWN");
    }
    default:
      return Type("UNKNOWN");
  }
}

// Renders an expression as short text for lineage, not as SQL to run: a product of o.qty and 2
// reads "o.qty * 2", while call arguments are cut to "(...)" and array, tuple and lambda contents
// to one word.
std::string ProjectColumnInference::ProjectExpressionLabel(const VelkorExpressionPtr& expression) {
  if (!expression) return "Missing";
  switch (expression->NodeKind()) {
    case SyntaxKind::IdentifierExpression:
      return expression->As<IdentifierExpression>()->Name();
    case SyntaxKind::QualifiedIdentifierExpression: {
      std::string label;
      for (const std::string& part : expression->As<QualifiedIdentifierExpression>()->Parts())
        label += (label.empty() ? "" : ".") + part;
      return label;
    }
    case SyntaxKind::LiteralExpression:
      return expression->As<LiteralExpression>()->Text();
    case SyntaxKind::BinaryExpression: {
      const auto* binary = expression->As<BinaryExpression>();
      return ProjectExpressionLabel(binary->Left()) + " " + binary->Operator() + " " +
             ProjectExpressionLabel(binary->Right());
    }
    case SyntaxKind::UnaryExpression: {
      const auto* unary = expression->As<UnaryExpression>();
      // No space is put between operator and operand, whereas binary operators get one on each
      // side.
      return unary->Operator() + ProjectExpressionLabel(unary->Operand());
    }
    case SyntaxKind::ParenthesizedExpression:
      return "(" + ProjectExpressionLabel(expression->As<ParenthesizedExpression>()->Inner()) + ")";
    case SyntaxKind::NamedArgumentExpression: {
      const auto* named = expression->As<NamedArgumentExpression>();
      return named->Name() + " = " + ProjectExpressionLabel(named->Value());
    }
    case SyntaxKind::ArrayLiteralExpression:
      return "array";
    case SyntaxKind::TupleLiteralExpression:
      return "tuple";
    case SyntaxKind::LambdaExpression:
      return "lambda";
    case SyntaxKind::FunctionCallExpression:
      return expression->As<FunctionCallExpression>()->Name() + "(...)";
    case SyntaxKind::FilteredAggregateExpression: {
      const auto& aggregate = expression->As<FilteredAggregateExpression>()->Aggregate();
      return (aggregate ? aggregate->Name() : std::string()) + "(...) filter";
    }
    case SyntaxKind::StarExpression:
      return "*";
    case SyntaxKind::JsonAccessorExpression: {
      const auto* accessor = expression->As<JsonAccessorExpression>();
      return ProjectExpressionLabel(accessor->Receiver()) + "." + accessor->Accessor();
    }
    case SyntaxKind::WindowExpression: {
      const auto& function = expression->As<WindowExpression>()->Function();
      return (function ? function->Name() : std::string()) + "(...) over(...)";
    }
    default: {
      std::string name(expression->KindName());
      // Removes each occurrence of the word, whose length is the 10 passed to erase, so a kind
      // named CaseExpression would read Case. Every pass shortens the string, so the loop ends.
      for (std::size_t at = name.find("Expression"); at != std::string::npos; at = name.find("Expression"))
        name.erase(at, 10);
      return name;
    }
  }
}

}  // namespace velkor
