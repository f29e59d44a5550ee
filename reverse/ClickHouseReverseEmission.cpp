/*
 * Turns SQL into reverse IR, asks the emitter for source text, and returns either that text with
 * facts about each statement or a list of refusals. On success, a worklist walk over each query
 * records its relations, CTE names and the qualified select items of joined relations, which the
 * native parser later checks against the catalog. On failure, the emitter's errors come first,
 * followed by the IR nodes that hold a reason of their own. Both paths send their spans through
 * one position mapper, so what they report points into the SQL as written rather than the text
 * with clauses cut out.
 */
#include "reverse/ClickHouseReverseEmission.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "reverse/ClickHouseReverseIrProducer.h"
#include "clickhouse/sql/ClickHouseReverseNativeClauseParser.h"
#include "reverse/ReverseIrDialectHooks.h"
#include "reverse/ReverseIrVelkorEmitter.h"
#include "syntax/SourceText.h"
#include "syntax/Text.h"

namespace velkor {

namespace {

// The nodes below the root that are not lossless for a reason of their own
// (not only because of a child), in pre-order: the constructs that stood in
// the way, which the emitter's refusal of an ancestor does not name.
std::vector<const ReverseIrNode*> OwnReasons(const ReverseIrNode& root) {
  std::vector<const ReverseIrNode*> reasons;
  std::vector<const ReverseIrNode*> pending{&root};
  const auto push = [&](const auto& child) {
    // Absent children, such as a CASE without an ELSE, are dropped here, so a popped node is never
    // null.
    if (child) pending.push_back(child.get());
  };
  const auto pushAll = [&](const auto& list) {
    // The stack pops last in, first out, so lists go on backwards to be visited in their own
    // order.
    for (auto it = list.Items().rbegin(); it != list.Items().rend(); ++it) push(*it);
  };
  while (!pending.empty()) {
    const ReverseIrNode* node = pending.back();
    pending.pop_back();
    // A lossless node ends the descent. A cause deeper down is found only if each node on the way
    // to it is marked as not lossless too.
    if (node->State().Fidelity() == ReverseIrFidelity::Lossless) continue;
    const std::string code = node->State().Code().value_or("");
    // These codes keep the node itself out of the list, but its children are still pushed below,
    // since the cause is looked for there.
    if (code != "VELKOR_REVERSE_IR_UNSUPPORTED_CHILD" && code != "VELKOR_REVERSE_IR_LOSSY_CHILD" &&
        code != "VELKOR_REVERSE_IR_DOCUMENT_DIAGNOSTICS")
      reasons.push_back(node);
    // A node type without a branch in this chain is treated as a leaf. A new IR node with children
    // needs a branch here, or reasons beneath it go unreported.
    if (const auto* document = node->As<ReverseIrDocument>()) pushAll(document->Statements());
    else if (const auto* statement = node->As<ReverseIrQueryStatement>()) push(statement->Query());
    else if (const auto* view = node->As<ReverseIrViewStatement>()) push(view->Query());
    else if (const auto* query = node->As<ReverseIrQuery>()) {
      // Pushed in reverse of the visit: bindings come out first, then the source, then the
      // operations.
      pushAll(query->Operations());
      push(query->Source());
      pushAll(query->Bindings());
    } else if (const auto* binding = node->As<ReverseIrBinding>()) push(binding->Query());
    else if (const auto* subquery = node->As<ReverseIrSubquerySource>()) push(subquery->Query());
    else if (const auto* function = node->As<ReverseIrFunctionSource>()) pushAll(function->Arguments());
    else if (const auto* project = node->As<ReverseIrProjectOperation>()) pushAll(project->Projections());
    else if (const auto* projection = node->As<ReverseIrProjection>()) push(projection->Expression());
    else if (const auto* filter = node->As<ReverseIrFilterOperation>()) push(filter->Predicate());
    else if (const auto* join = node->As<ReverseIrJoinOperation>()) {
      push(join->Predicate());
      push(join->Source());
    } else if (const auto* group = node->As<ReverseIrGroupOperation>()) pushAll(group->Keys());
    else if (const auto* having = node->As<ReverseIrHavingOperation>()) push(having->Predicate());
    else if (const auto* order = node->As<ReverseIrOrderOperation>()) pushAll(order->Orderings());
    else if (const auto* ordering = node->As<ReverseIrOrdering>()) push(ordering->Expression());
    else if (const auto* limit = node->As<ReverseIrLimitOperation>()) push(limit->Count());
    else if (const auto* offset = node->As<ReverseIrOffsetOperation>()) push(offset->Count());
    else if (const auto* distinct = node->As<ReverseIrDistinctOperation>()) pushAll(distinct->On());
    else if (const auto* semi = node->As<ReverseIrSemiJoinOperation>()) {
      push(semi->Left());
      push(semi->Query());
    } else if (const auto* arrayJoin = node->As<ReverseIrArrayJoinOperation>()) pushAll(arrayJoin->Expressions());
    else if (const auto* settings = node->As<ReverseIrSettingsOperation>()) pushAll(settings->Settings());
    else if (const auto* assignment = node->As<ReverseIrAssignment>()) push(assignment->Value());
    else if (const auto* extension = node->As<ReverseIrExtensionOperation>()) pushAll(extension->Arguments());
    else if (const auto* unary = node->As<ReverseIrUnaryExpression>()) push(unary->Operand());
    else if (const auto* paren = node->As<ReverseIrParenthesizedExpression>()) push(paren->Expression());
    else if (const auto* binary = node->As<ReverseIrBinaryExpression>()) {
      // Right goes on before left so that the left operand is visited first.
      push(binary->Right());
      push(binary->Left());
    } else if (const auto* call = node->As<ReverseIrFunctionExpression>()) pushAll(call->Arguments());
    else if (const auto* array = node->As<ReverseIrArrayExpression>()) pushAll(array->Items());
    else if (const auto* window = node->As<ReverseIrWindowExpression>()) {
      pushAll(window->OrderBy());
      pushAll(window->PartitionBy());
      push(window->Function());
    } else if (const auto* caseExpression = node->As<ReverseIrCaseExpression>()) {
      push(caseExpression->Else());
      pushAll(caseExpression->Branches());
      push(caseExpression->Operand());
    } else if (const auto* branch = node->As<ReverseIrCaseBranch>()) {
      push(branch->Then());
      push(branch->When());
    }
  }
  return reasons;
}

// Positions of the SQL text: a reverse IR span lies in the text with the
// ClickHouse-only clauses cut out, which after the first cut no longer
// matches the text the user wrote; the scan's cuts place it back there.
class SqlPositions {
 public:
  // Each member is built from the one before it, so the declaration order of source_, scan_ and
  // common_ must stay as it is.
  explicit SqlPositions(std::string sql)
      : source_(sql), scan_(ClickHouseReverseNativeClauseParser::ParseStatements(source_.Text())),
        common_(scan_.CommonSql) {}

  // Takes UTF-16 offsets in the cut text, turns them into bytes, finds the statement whose range
  // holds the start, and maps both ends back through that statement's cuts. With a statement at
  // bytes 0 to 20 of the cut text, a span of 15 to 25 is mapped as 15 to 20, so it cannot run into
  // the next statement.
  SourceSpan StatementSpan(const BackendSourceSpan& span) const {
    const std::size_t start = common_.Utf16ToByte(span.Start.Offset);
    const std::size_t end = std::max(start, common_.Utf16ToByte(span.End.Offset));
    for (const ClickHouseReverseStatementClauses& statement : scan_.Statements) {
      // Both bounds are inclusive, so a start exactly at a statement's end still belongs to it;
      // where two ranges touch, the earlier statement wins.
      if (start < statement.CommonStart || start > statement.CommonEnd) continue;
      const std::size_t inputStart = statement.InputOffset(start);
      return source_.GetSpanOfBytes(inputStart, std::max(inputStart, statement.InputOffset(std::min(end, statement.CommonEnd))));
    }
    // A start outside every statement falls back to the first character of the SQL, or to an empty
    // span when the SQL is empty.
    return source_.GetSpan(0, std::min<std::int64_t>(1, source_.Length()));
  }

 private:
  SourceText source_;
  ClickHouseReverseClauseScan scan_;
  SourceText common_;
};

// The names of a query's columns when its select list names every item.
std::optional<std::vector<std::string>> OutputNames(const ReverseIrQuery& query) {
  // If the query has several projections, the last one decides the names.
  const ReverseIrProjectOperation* project = nullptr;
  for (const auto& operation : query.Operations())
    if (const auto* step = operation->As<ReverseIrProjectOperation>()) project = step;
  if (project == nullptr) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& projection : project->Projections()) {
    if (projection->Alias() && !text::IsNullOrWhiteSpace(*projection->Alias())) {
      names.push_back(*projection->Alias());
    } else if (const auto* name = projection->Expression() ? projection->Expression()->As<ReverseIrIdentifierExpression>()
                                                            : nullptr;
               name != nullptr && !name->Parts().empty()) {
      // An unaliased column goes by its last part, so a.b yields b.
      names.push_back(name->Parts().Items().back());
    } else {
      // One item without a knowable name makes the whole list unknown. A partial list would let a
      // caller conclude that a column is absent when it is merely unnamed.
      return std::nullopt;
    }
  }
  return names;
}

// The relations of a query and of the queries nested in it, and the select
// items that read a column of a relation joined after another.
void CollectRelations(const ReverseIrQuery& root, const SqlPositions& positions,
                      ClickHouseReverseEmittedStatement& statement) {
  // Query points into the IR document, which must outlive the walk.
  struct Pending {
    const ReverseIrQuery* Query;
    std::vector<std::pair<std::string, const ReverseIrQuery*>> Bindings;  // the bindings in scope
    // Whether its column names are part of what the statement means (an
    // IN subquery's are not: only its values are read).
    bool NamesMatter;
  };
  std::vector<ClickHouseReverseRelation>& relations = statement.Relations;
  // The root is popped first, so its source, when it has one, becomes Relations[0]; the check of
  // CTE names against tables reads that entry as the statement's own source.
  std::vector<Pending> pending{{&root, {}, true}};
  while (!pending.empty()) {
    // Moved out before the pop because the pushes below may reallocate the vector.
    Pending current = std::move(pending.back());
    pending.pop_back();
    const ReverseIrQuery& query = *current.Query;
    // Entries before this index come from the enclosing queries, those after it from this query's
    // own list.
    const std::size_t enclosing = current.Bindings.size();
    for (const auto& binding : query.Bindings()) {
      current.Bindings.emplace_back(binding->Name(), binding->Query().get());
      statement.Bindings.push_back(binding->Name());
    }
    // A body sees the whole list but reads its own name from around it.
    for (const auto& binding : query.Bindings()) {
      // Only this query's entry of that name is removed; an outer one stays. In WITH t AS (SELECT
      // * FROM t), the inner t is thus an outer CTE t if there is one, and otherwise a table.
      auto scope = current.Bindings;
      scope.erase(std::remove_if(scope.begin() + static_cast<std::ptrdiff_t>(enclosing), scope.end(),
                                 [&](const auto& bound) { return text::EqualsIgnoreCase(bound.first, binding->Name()); }),
                  scope.end());
      pending.push_back({binding->Query().get(), std::move(scope), true});
    }
    // Nested queries are only queued, so this query's relations sit together from this index to
    // the end of the vector until the next one is popped.
    const std::size_t first = relations.size();
    const auto add = [&](const ReverseIrSource* source) {
      if (source == nullptr) return;
      ClickHouseReverseRelation relation;
      std::optional<std::string> alias;
      if (const auto* table = source->As<ReverseIrTableSource>()) {
        alias = table->Alias();
        const auto& parts = table->NameParts();
        // Only a one-part name can mean a CTE; db.t is taken as a table. The search runs from the
        // back, so the innermost binding wins.
        const ReverseIrQuery* bound = nullptr;
        if (parts.size() == 1)
          for (auto it = current.Bindings.rbegin(); it != current.Bindings.rend() && bound == nullptr; ++it)
            if (text::EqualsIgnoreCase(it->first, parts[0])) bound = it->second;
        // Without an alias, db.t answers to both t and db.t; with alias x it answers to x alone.
        if (!parts.empty() && (!alias || text::IsNullOrWhiteSpace(*alias))) {
          relation.Qualifiers.push_back(parts.back());
          std::string dotted;
          for (const std::string& part : parts) dotted += (dotted.empty() ? "" : ".") + part;
          relation.Qualifiers.push_back(std::move(dotted));
        }
        // An empty Table tells the catalog checks that this is no catalog table. For a CTE the
        // columns come from its query instead, and stay unset when that query does not name them
        // all.
        if (bound == nullptr) relation.Table = parts.ToVector();
        else relation.Columns = OutputNames(*bound);
      } else if (const auto* function = source->As<ReverseIrFunctionSource>()) {
        alias = function->Alias();
        if (!function->NameParts().empty() && (!alias || text::IsNullOrWhiteSpace(*alias)))
          relation.Qualifiers.push_back(function->NameParts().back());
      } else if (const auto* subquery = source->As<ReverseIrSubquerySource>()) {
        alias = subquery->Alias();
        relation.Columns = OutputNames(*subquery->Query());
        pending.push_back({subquery->Query().get(), current.Bindings, true});
      }
      if (alias && !text::IsNullOrWhiteSpace(*alias)) relation.Qualifiers.push_back(*alias);
      // Pushed for every source that is present, even one of a type not handled above, so
      // positions follow the join order.
      relations.push_back(std::move(relation));
    };
    add(query.Source().get());
    for (const auto& operation : query.Operations()) {
      // A semi join's query adds no relation here, since its columns cannot be selected; it is
      // walked on its own with the same bindings in scope.
      if (const auto* join = operation->As<ReverseIrJoinOperation>()) add(join->Source().get());
      if (const auto* semi = operation->As<ReverseIrSemiJoinOperation>())
        pending.push_back({semi->Query().get(), current.Bindings, false});
    }
    // With fewer than two relations, no column can clash with one joined earlier.
    if (!current.NamesMatter || relations.size() - first < 2) continue;
    for (const auto& operation : query.Operations()) {
      const auto* project = operation->As<ReverseIrProjectOperation>();
      if (project == nullptr) continue;
      for (const auto& projection : project->Projections()) {
        if (projection->Alias() && !text::IsNullOrWhiteSpace(*projection->Alias())) continue;
        const auto* name =
            projection->Expression() ? projection->Expression()->As<ReverseIrIdentifierExpression>() : nullptr;
        // An unqualified name does not say which relation it reads, so it is left out.
        if (name == nullptr || name->Parts().size() < 2) continue;
        const std::vector<std::string> parts = name->Parts().ToVector();
        std::string qualifier;
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) qualifier += (i ? "." : "") + parts[i];
        // Starts at the second relation, as the first has none before it. For FROM a JOIN b with
        // the item b.id, the qualifier b matches at first + 1, giving Written b.id, Column id and
        // Earlier holding just the index of a.
        for (std::size_t k = first + 1; k < relations.size(); ++k) {
          const auto& names = relations[k].Qualifiers;
          if (std::none_of(names.begin(), names.end(),
                           [&](const std::string& q) { return text::EqualsIgnoreCase(q, qualifier); }))
            continue;
          ClickHouseReverseJoinedColumn item{qualifier + "." + parts.back(), parts.back(), {},
                                             positions.StatementSpan(projection->Span())};
          // These are indexes into statement.Relations, so that vector must not be reordered or
          // trimmed afterwards.
          for (std::size_t j = first; j < k; ++j) item.Earlier.push_back(j);
          statement.JoinedColumns.push_back(std::move(item));
          break;
        }
      }
    }
  }
}

}  // namespace

// Exactly one side of the result is filled in: Text and Statements when the emitter succeeds,
// otherwise Refusals with Text left unset.
ClickHouseReverseEmission ClickHouseReverseEmission::Emit(std::string_view sql) {
  const ReverseIrDocumentPtr document = ClickHouseReverseIrProducer().Produce(sql);
  const ClickHouseReverseIrDialectHooks hooks;
  ReverseIrEmissionResult emitted = ReverseIrVelkorEmitter().Emit(document, hooks);
  const SqlPositions positions(text::SanitizeUtf8(sql));
  ClickHouseReverseEmission result;
  if (emitted.Succeeded()) {
    result.Text = std::move(emitted.Text);
    for (const ReverseIrEmittedStatement& written : emitted.Statements) {
      const ReverseIrStatement& statement = *document->Statements()[written.Index];
      ClickHouseReverseEmittedStatement entry;
      entry.FirstLine = static_cast<std::int32_t>(written.FirstLine + 1);
      entry.LastLine = static_cast<std::int32_t>(written.FirstLine + written.LineCount);
      entry.Sql = positions.StatementSpan(statement.Span());
      // A statement that is neither a query nor a view still gets an entry with its lines and
      // span, but no relations.
      if (const auto* query = statement.As<ReverseIrQueryStatement>()) CollectRelations(*query->Query(), positions, entry);
      if (const auto* view = statement.As<ReverseIrViewStatement>()) CollectRelations(*view->Query(), positions, entry);
      result.Statements.push_back(std::move(entry));
    }
    return result;
  }
  // A node written more than once (the grouping block compares its items
  // several times) says why once.
  std::set<std::tuple<std::string, std::string, std::int64_t, std::int64_t>> said;
  for (const BackendDiagnostic& reason : emitted.Diagnostics) {
    if (reason.Severity() != BackendDiagnosticSeverity::Error) continue;
    const SourceSpan span = positions.StatementSpan(reason.Span());
    // Repeats are judged by code, message and mapped span together, so the same message at two
    // places is kept twice.
    if (!said.emplace(reason.Code(), reason.Message(), span.Start.Offset, span.End.Offset).second) continue;
    result.Refusals.emplace_back(reason.Code(), DiagnosticSeverity::Error, reason.Message(), span, reason.Properties());
  }
  // An unsupported statement already said why through its diagnostic.
  for (const ReverseIrNode* node : OwnReasons(*document)) {
    if (node->Is<ReverseIrUnsupportedStatement>()) continue;
    const SourceSpan span = positions.StatementSpan(node->Span());
    // An operation carries its expression's own state: name it once.
    if (!result.Refusals.empty() && result.Refusals.back().Message() == node->State().Message() &&
        result.Refusals.back().Span() == span)
      continue;
    result.Refusals.emplace_back(node->State().Code().value_or(""), DiagnosticSeverity::Error,
                                 node->State().Message().value_or(""), span);
  }
  return result;
}

}  // namespace velkor
