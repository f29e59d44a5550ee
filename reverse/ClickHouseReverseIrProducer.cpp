#include "reverse/ClickHouseReverseIrProducer.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>
#include <set>

#include "clickhouse/schema/ClickHouseFunctionInventory.h"
#include "clickhouse/sql/ClickHouseTreeSitterSqlParser.h"
#include "contracts/ClickHouseBackendContractMapper.h"
#include "reverse/ClickHouseReverseExpressionParser.h"
#include "clickhouse/sql/ClickHouseReverseNativeClauseParser.h"
#include "reverse/ClickHouseReverseQueryShape.h"
#include "support/ResourceLimitOperation.h"
#include "syntax/SourceText.h"
#include "syntax/Text.h"

namespace velkor {

namespace {

using Expr = ClickHouseReverseExpressionParser;
using Clauses = ClickHouseReverseNativeClauseParser;
using Ops = std::vector<ReverseIrOperationPtr>;

constexpr char kRowsFromOrdinality[] = "VELKOR_REVERSE_IR_ROWS_FROM_ORDINALITY";
constexpr char kJsonTable[] = "VELKOR_REVERSE_IR_JSON_TABLE";
constexpr char kJoinSource[] = "VELKOR_REVERSE_IR_CLICKHOUSE_JOIN_SOURCE";
constexpr char kDocumentDiagnostics[] = "VELKOR_REVERSE_IR_DOCUMENT_DIAGNOSTICS";

ReverseIrNodeState Lossless() { return ReverseIrNodeState::Lossless(); }

bool IsLossless(const ReverseIrNode& node) { return node.State().Fidelity() == ReverseIrFidelity::Lossless; }

bool IsBlank(const std::optional<std::string>& text) { return !text || text::IsNullOrWhiteSpace(*text); }

bool IsTrueText(std::string_view text) { return text::EqualsIgnoreCase(text::Trim(text), "TRUE"); }

template <class T>
ImmutableList<T> ListOf(std::vector<T> items) {
  return ImmutableList<T>(std::move(items));
}

// A refusal raised while mapping a statement: the statement becomes an
// unsupported statement naming the reason.
struct Refusal {
  std::string Reason;
};

// Every expression node below and including the root, visited with an
// explicit stack (expressions nest up to the parser's cap, but records may be
// deeper); `visit` returns false to stop the walk.
template <class Visit>
void WalkExpression(const ReverseIrNode* root, const Visit& visit) {
  std::vector<const ReverseIrNode*> pending{root};
  while (!pending.empty()) {
    const ReverseIrNode* node = pending.back();
    pending.pop_back();
    if (node == nullptr) continue;
    if (!visit(*node)) return;
    if (const auto* unary = node->As<ReverseIrUnaryExpression>()) {
      pending.push_back(unary->Operand().get());
    } else if (const auto* paren = node->As<ReverseIrParenthesizedExpression>()) {
      pending.push_back(paren->Expression().get());
    } else if (const auto* binary = node->As<ReverseIrBinaryExpression>()) {
      pending.push_back(binary->Left().get());
      pending.push_back(binary->Right().get());
    } else if (const auto* call = node->As<ReverseIrFunctionExpression>()) {
      for (const auto& argument : call->Arguments()) pending.push_back(argument.get());
    } else if (const auto* array = node->As<ReverseIrArrayExpression>()) {
      for (const auto& item : array->Items()) pending.push_back(item.get());
    } else if (const auto* window = node->As<ReverseIrWindowExpression>()) {
      pending.push_back(window->Function().get());
      for (const auto& key : window->PartitionBy()) pending.push_back(key.get());
      for (const auto& key : window->OrderBy()) pending.push_back(key->Expression().get());
    } else if (const auto* caseExpression = node->As<ReverseIrCaseExpression>()) {
      pending.push_back(caseExpression->Operand().get());
      pending.push_back(caseExpression->Else().get());
      for (const auto& branch : caseExpression->Branches()) {
        pending.push_back(branch->When().get());
        pending.push_back(branch->Then().get());
      }
    }
  }
}

// Every single-part identifier the expression reads.
void CollectNames(const ReverseIrNode* root, std::vector<std::string>& names) {
  WalkExpression(root, [&](const ReverseIrNode& node) {
    if (const auto* id = node.As<ReverseIrIdentifierExpression>(); id && id->Parts().size() == 1)
      names.push_back(id->Parts()[0]);
    return true;
  });
}

// The expression with every single-part name that is one of the aliases
// replaced by the alias's value. Records nest no deeper than the expression
// parser allows, plus one alias value.
ReverseIrExpressionPtr SubstituteAliases(const ReverseIrExpressionPtr& expression,
                                         const std::vector<std::pair<std::string, ReverseIrExpressionPtr>>& aliases) {
  if (!expression || aliases.empty()) return expression;
  const auto each = [&](const ImmutableList<ReverseIrExpressionPtr>& items, bool& changed) {
    std::vector<ReverseIrExpressionPtr> out;
    for (const auto& item : items) {
      out.push_back(SubstituteAliases(item, aliases));
      changed = changed || out.back() != item;
    }
    return ImmutableList<ReverseIrExpressionPtr>(std::move(out));
  };
  if (const auto* id = expression->As<ReverseIrIdentifierExpression>()) {
    if (id->Parts().size() == 1)
      for (const auto& [alias, value] : aliases)
        if (id->Parts()[0] == alias) return value;
    return expression;
  }
  if (const auto* unary = expression->As<ReverseIrUnaryExpression>()) {
    ReverseIrExpressionPtr operand = SubstituteAliases(unary->Operand(), aliases);
    return operand == unary->Operand() ? expression : unary->WithOperand(std::move(operand));
  }
  if (const auto* paren = expression->As<ReverseIrParenthesizedExpression>()) {
    ReverseIrExpressionPtr inner = SubstituteAliases(paren->Expression(), aliases);
    return inner == paren->Expression() ? expression : paren->WithExpression(std::move(inner));
  }
  if (const auto* binary = expression->As<ReverseIrBinaryExpression>()) {
    ReverseIrExpressionPtr left = SubstituteAliases(binary->Left(), aliases);
    ReverseIrExpressionPtr right = SubstituteAliases(binary->Right(), aliases);
    if (left == binary->Left() && right == binary->Right()) return expression;
    return binary->WithLeft(std::move(left))->WithRight(std::move(right));
  }
  if (const auto* call = expression->As<ReverseIrFunctionExpression>()) {
    bool changed = false;
    ImmutableList<ReverseIrExpressionPtr> arguments = each(call->Arguments(), changed);
    return changed ? call->WithArguments(std::move(arguments)) : expression;
  }
  if (const auto* array = expression->As<ReverseIrArrayExpression>()) {
    bool changed = false;
    ImmutableList<ReverseIrExpressionPtr> items = each(array->Items(), changed);
    return changed ? array->WithItems(std::move(items)) : expression;
  }
  if (const auto* caseExpression = expression->As<ReverseIrCaseExpression>()) {
    bool changed = false;
    std::vector<ReverseIrCaseBranchPtr> branches;
    for (const auto& branch : caseExpression->Branches()) {
      ReverseIrExpressionPtr when = SubstituteAliases(branch->When(), aliases);
      ReverseIrExpressionPtr then = SubstituteAliases(branch->Then(), aliases);
      if (when == branch->When() && then == branch->Then()) {
        branches.push_back(branch);
        continue;
      }
      changed = true;
      branches.push_back(branch->WithWhen(std::move(when))->WithThen(std::move(then)));
    }
    ReverseIrExpressionPtr operand = SubstituteAliases(caseExpression->Operand(), aliases);
    ReverseIrExpressionPtr otherwise = SubstituteAliases(caseExpression->Else(), aliases);
    if (!changed && operand == caseExpression->Operand() && otherwise == caseExpression->Else()) return expression;
    return caseExpression->WithBranches(ImmutableList<ReverseIrCaseBranchPtr>(std::move(branches)))
        ->WithOperand(std::move(operand))
        ->WithElse(std::move(otherwise));
  }
  if (const auto* window = expression->As<ReverseIrWindowExpression>()) {
    bool changed = false;
    ReverseIrExpressionPtr function = SubstituteAliases(window->Function(), aliases);
    ImmutableList<ReverseIrExpressionPtr> partitionBy = each(window->PartitionBy(), changed);
    std::vector<ReverseIrOrderingPtr> orderBy;
    for (const auto& ordering : window->OrderBy()) {
      ReverseIrExpressionPtr key = SubstituteAliases(ordering->Expression(), aliases);
      changed = changed || key != ordering->Expression();
      orderBy.push_back(key == ordering->Expression() ? ordering : ordering->WithExpression(std::move(key)));
    }
    if (!changed && function == window->Function()) return expression;
    return window->WithFunction(std::move(function))
        ->WithPartitionBy(std::move(partitionBy))
        ->WithOrderBy(ImmutableList<ReverseIrOrderingPtr>(std::move(orderBy)));
  }
  // Any other expression names nothing.
  return expression;
}

// Whether every call in the expression is of a function known to compute
// row by row.
bool CallsOnlyKnownScalars(const ReverseIrExpressionPtr& expression) {
  bool scalar = true;
  WalkExpression(expression.get(), [&](const ReverseIrNode& node) {
    if (node.Is<ReverseIrWindowExpression>()) scalar = false;
    if (const auto* call = node.As<ReverseIrFunctionExpression>()) {
      const ClickHouseFunctionSpec* spec =
          call->NameParts().size() == 1 ? ClickHouseFunctionInventory::Find(call->NameParts()[0]) : nullptr;
      scalar = spec != nullptr && spec->Kind() == ClickHouseFunctionKind::Scalar;
    }
    return scalar;
  });
  return scalar;
}

// The select list's computed aliases with their values as ClickHouse reads
// them anywhere in the query: an alias read inside another alias's value is
// that alias's value in turn, except an alias's own name, which in its own
// value is the column. A cycle of aliases, which ClickHouse rejects, is
// refused.
std::vector<std::pair<std::string, ReverseIrExpressionPtr>> AliasValues(
    const std::vector<ReverseIrProjectionPtr>& projections) {
  std::vector<std::pair<std::string, ReverseIrExpressionPtr>> values;
  for (const auto& projection : projections) {
    if (!projection->Alias()) continue;
    const auto* id = projection->Expression()->As<ReverseIrIdentifierExpression>();
    const bool computed = id == nullptr || id->Parts().size() != 1 || id->Parts()[0] != *projection->Alias();
    const bool known = std::any_of(values.begin(), values.end(), [&](const auto& v) { return v.first == *projection->Alias(); });
    if (computed && !known) values.emplace_back(*projection->Alias(), projection->Expression());
  }
  std::vector<ReverseIrExpressionPtr> resolved(values.size());
  std::vector<bool> resolving(values.size(), false);
  const std::function<ReverseIrExpressionPtr(std::size_t)> resolve = [&](std::size_t index) -> ReverseIrExpressionPtr {
    if (resolved[index]) return resolved[index];
    if (resolving[index]) throw Refusal{"the select-list aliases '" + values[index].first + "' read each other"};
    resolving[index] = true;
    std::vector<std::string> names;
    CollectNames(values[index].second.get(), names);
    std::vector<std::pair<std::string, ReverseIrExpressionPtr>> reads;
    for (std::size_t k = 0; k < values.size(); ++k)
      if (k != index && std::find(names.begin(), names.end(), values[k].first) != names.end())
        reads.emplace_back(values[k].first, resolve(k));
    resolving[index] = false;
    resolved[index] = SubstituteAliases(values[index].second, reads);
    return resolved[index];
  };
  for (std::size_t k = 0; k < values.size(); ++k) values[k].second = resolve(k);
  return values;
}

// A select item reads an alias of the list wherever the alias stands. The
// language reads, in a select, the alias of an earlier item (by a nested
// step, which holds a value computed row by row only) and a column for any
// other name; a grouping block reads no alias of its own items. Any other
// read of an alias is refused. In its own value an alias's name is the
// column.
//
// A window reads an alias as ClickHouse does, which the language's nested
// step does not give it: such a read is refused. Without a join, the
// language writes a column without its qualifier, so a qualified column
// named like another item's alias would read that alias: refused too.
void CheckSelectListAliasReads(const std::vector<ReverseIrProjectionPtr>& projections, bool grouped, bool joined) {
  for (std::size_t i = 0; i < projections.size(); ++i) {
    std::vector<std::string> names;
    CollectNames(projections[i]->Expression().get(), names);
    std::vector<std::string> windowNames;
    std::vector<std::string> qualifiedNames;
    WalkExpression(projections[i]->Expression().get(), [&](const ReverseIrNode& node) {
      if (node.Is<ReverseIrWindowExpression>()) CollectNames(&node, windowNames);
      if (const auto* id = node.As<ReverseIrIdentifierExpression>(); id && id->Parts().size() > 1)
        qualifiedNames.push_back(id->Parts().back());
      return true;
    });
    for (std::size_t k = 0; k < projections.size(); ++k) {
      const ReverseIrProjection& definer = *projections[k];
      if (!definer.Alias()) continue;
      const auto* id = definer.Expression()->As<ReverseIrIdentifierExpression>();
      if (id != nullptr && id->Parts().size() == 1 && id->Parts()[0] == *definer.Alias()) continue;
      if (k == i) continue;
      if (!joined && std::find(qualifiedNames.begin(), qualifiedNames.end(), *definer.Alias()) != qualifiedNames.end())
        throw Refusal{"a select item reads a column named like the alias '" + *definer.Alias() + "' of another item"};
      if (std::find(windowNames.begin(), windowNames.end(), *definer.Alias()) != windowNames.end())
        throw Refusal{"a window reads the select-list alias '" + *definer.Alias() + "'"};
      if (std::find(names.begin(), names.end(), *definer.Alias()) == names.end()) continue;
      if (grouped || k > i || !CallsOnlyKnownScalars(definer.Expression()))
        throw Refusal{"a select item reads the alias '" + *definer.Alias() + "' of " +
                      (grouped ? "an item of a grouped select" : k > i ? "a later item" : "an item the language cannot nest")};
    }
  }
}

// What the head of a CREATE VIEW (the text before the AS of its query) says
// that the language's view cannot: a column list, which picks and names the
// view's columns, or TEMPORARY, a view that lives as long as the session.
std::optional<std::string> ViewHeadRefusal(std::string_view text) {
  std::string word;
  const auto ends = [&]() -> std::optional<std::string> {
    std::optional<std::string> reason;
    if (text::EqualsIgnoreCase(word, "TEMPORARY")) reason = "a temporary view";
    word.clear();
    return reason;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
      word += c;
      continue;
    }
    const bool as = text::EqualsIgnoreCase(word, "AS");
    if (std::optional<std::string> reason = ends()) return reason;
    if (as) return std::nullopt;
    if (c == '-' && i + 1 < text.size() && text[i + 1] == '-') {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      const std::size_t close = text.find("*/", i + 2);
      i = close == std::string_view::npos ? text.size() : close + 1;
    } else if (c == '`' || c == '"' || c == '\'') {
      const std::size_t close = text.find(c, i + 1);
      i = close == std::string_view::npos ? text.size() : close;
    } else if (c == '(') {
      return "a view with a column list";
    }
  }
  return ends();
}

class Producer {
 public:
  explicit Producer(const SourceText& common) : common_(common) {}

  ReverseIrStatementPtr MapStatement(const SqlDialectParsedStatement& statement,
                                     const ClickHouseReverseNativeClauses* clauses,
                                     const ClickHouseReverseStatementShape* shape,
                                     std::vector<BackendDiagnostic>& diagnostics) {
    const BackendSourceSpan span = Expr::Span(statement.Span());
    const std::string& kind = statement.NodeKind();
    const SqlDialectStatementMetadata& metadata = statement.Metadata();
    const bool query = (kind == "select_statement" || kind == "with_statement") && HasQueryMetadata(metadata);
    const bool view = (kind == "create_view_statement" || kind == "create_materialized_view_statement") &&
                      metadata.DeclaredObject && HasQueryMetadata(metadata);
    if (!query && !view)
      return UnsupportedStatement(kind, "ClickHouse statement metadata '" + kind + "' has no structured reverse IR mapping.",
                                  span, diagnostics, std::nullopt);
    try {
      if (shape == nullptr) throw Refusal{"the statement could not be matched with its parse tree"};
      if (shape->Refusal) throw Refusal{*shape->Refusal};
      if (clauses == nullptr) throw Refusal{"the statement could not be matched with its ClickHouse clauses"};
      if (kind == "create_view_statement")
        if (std::optional<std::string> head = ViewHeadRefusal(statement.RawText())) throw Refusal{*head};
      if (clauses->Final) throw Refusal{"FINAL"};
      if (!clauses->Problems.empty()) throw Refusal{clauses->Problems[0]};
      depth_ = 0;
      cteNames_.clear();
      shape_ = shape;
      ReverseIrQueryPtr mapped = MapQuery(metadata, span, shape->Distinct);
      mapped = GraftClauses(mapped, *clauses, span);
      mapped = PinJoinNulls(mapped, JoinNullsSetting(*clauses, span), true);
      ReverseIrNodeState state = mapped->State();
      if (query) return std::make_shared<const ReverseIrQueryStatement>(std::move(mapped), span, std::move(state));
      return std::make_shared<const ReverseIrViewStatement>(metadata.DeclaredObject->Key(), std::move(mapped),
                                                            kind == "create_materialized_view_statement", span,
                                                            std::move(state));
    } catch (const Refusal& refusal) {
      return UnsupportedStatement(kind,
                                  "ClickHouse statement '" + kind + "' cannot be reversed faithfully: " +
                                      refusal.Reason + ".",
                                  span, diagnostics, refusal.Reason);
    }
  }

  static bool HasQueryMetadata(const SqlDialectStatementMetadata& metadata) {
    return metadata.SelectDetails.has_value() && !metadata.SelectProjections.empty();
  }

 private:
  static ReverseIrStatementPtr UnsupportedStatement(const std::string& kind, std::string message,
                                                    const BackendSourceSpan& span,
                                                    std::vector<BackendDiagnostic>& diagnostics,
                                                    const std::optional<std::string>& reason) {
    DiagnosticProperties properties{{"statementKind", kind}};
    if (reason) properties.emplace_back("construct", *reason);
    diagnostics.emplace_back(ClickHouseReverseIrProducer::kUnsupportedStatementCode, BackendDiagnosticSeverity::Error,
                             message, span, MakeDiagnosticProperties(std::move(properties)));
    return std::make_shared<const ReverseIrUnsupportedStatement>(
        kind, span, ReverseIrNodeState::Unsupported(ClickHouseReverseIrProducer::kUnsupportedStatementCode, message));
  }

  ReverseIrExpressionPtr Parse(std::string_view text, const BackendSourceSpan& span) const {
    return Expr::ParseExpression(text, span);
  }

  // --- Queries ---

  ReverseIrQueryPtr MapQuery(const SqlDialectStatementMetadata& metadata, const BackendSourceSpan& span,
                             bool distinct) {
    ResourceLimitOperation::Checkpoint();
    struct Level {
      int& Depth;
      explicit Level(int& depth) : Depth(depth) {
        if (++Depth > ClickHouseReverseIrProducer::kMaxQueryDepth) {
          --Depth;
          throw Refusal{"queries nested deeper than " + std::to_string(ClickHouseReverseIrProducer::kMaxQueryDepth) +
                        " levels"};
        }
      }
      ~Level() { --Depth; }
    } level(depth_);
    // A nested query the analysis could not describe (too deep for it, or of
    // a form it does not read) has no faithful translation.
    if (!HasQueryMetadata(metadata)) throw Refusal{"a nested query without structured metadata"};
    const SqlDialectSelectDetails& details = *metadata.SelectDetails;

    // The query's WITH list is in scope for the query, every body of the
    // list and the queries inside. ClickHouse tells CTE names apart by
    // letter case where the language does not: two names in scope that
    // differ only so would become one.
    struct Scope {
      std::multiset<std::string, text::IgnoreCaseLess>& Names;
      std::vector<std::multiset<std::string, text::IgnoreCaseLess>::iterator> Entered;
      ~Scope() {
        for (const auto& entered : Entered) Names.erase(entered);
      }
    } scope{cteNames_, {}};
    for (const SqlDialectCommonTableExpression& cte : details.CommonTableExpressions) {
      const auto [first, last] = cteNames_.equal_range(cte.Name);
      for (auto it = first; it != last; ++it)
        if (*it != cte.Name)
          throw Refusal{"the CTE names '" + *it + "' and '" + cte.Name + "', which differ only in letter case"};
      scope.Entered.push_back(cteNames_.insert(cte.Name));
    }
    std::vector<ReverseIrBindingPtr> bindings;
    for (const SqlDialectCommonTableExpression& cte : details.CommonTableExpressions) {
      if (!cte.Query) throw Refusal{"a common table expression without structured metadata"};
      ReverseIrQueryPtr body = MapQuery(*cte.Query, span, false);
      ReverseIrNodeState state = body->State();
      bindings.push_back(std::make_shared<const ReverseIrBinding>(cte.Name, std::move(body), false, span, std::move(state)));
    }
    ReverseIrSourcePtr source = MapSource(metadata, details, span);

    // Names the select list gives its values; ClickHouse lets every clause
    // read them, so a clause that does must not be moved before the list.
    std::vector<std::pair<std::string, std::string>> aliases;  // alias, value text
    for (const SqlDialectSelectProjection& projection : metadata.SelectProjections) {
      const std::optional<std::string> alias = ProjectionAlias(projection);
      if (alias) aliases.emplace_back(*alias, projection.ValueText);
    }
    const auto refuseAliasReads = [&](const ReverseIrExpressionPtr& expression, std::string_view clause) {
      std::vector<std::string> names;
      CollectNames(expression.get(), names);
      for (const std::string& name : names)
        for (const auto& [alias, value] : aliases)
          if (name == alias && text::Trim(value) != name)
            throw Refusal{std::string(clause) + " reads the select-list alias '" + alias + "'"};
    };

    // The select list, each item with the alias values it reads.
    std::vector<ReverseIrProjectionPtr> projections;
    for (const SqlDialectSelectProjection& projection : metadata.SelectProjections)
      projections.push_back(MapProjection(projection, span));
    CheckSelectListAliasReads(projections, !details.GroupBy.empty(), !details.Joins.empty());
    const std::vector<std::pair<std::string, ReverseIrExpressionPtr>> aliasValues = AliasValues(projections);

    Ops operations;
    AddJoinOperations(details, metadata, span, operations, refuseAliasReads);
    if (!IsBlank(details.WherePredicate)) {
      Ops semiJoin;
      if (TryMapSimpleInSubquery(*details.WherePredicate, span, metadata, semiJoin)) {
        for (const auto& operation : semiJoin) {
          if (const auto* filter = operation->As<ReverseIrFilterOperation>()) refuseAliasReads(filter->Predicate(), "WHERE");
          if (const auto* semi = operation->As<ReverseIrSemiJoinOperation>()) refuseAliasReads(semi->Left(), "WHERE");
        }
        operations.insert(operations.end(), semiJoin.begin(), semiJoin.end());
      } else {
        ReverseIrExpressionPtr predicate = Parse(*details.WherePredicate, span);
        refuseAliasReads(predicate, "WHERE");
        ReverseIrNodeState state = predicate->State();
        operations.push_back(std::make_shared<const ReverseIrFilterOperation>(std::move(predicate), span, std::move(state)));
      }
    }
    if (!details.GroupBy.empty()) {
      std::vector<ReverseIrExpressionPtr> keys;
      for (const std::string& key : details.GroupBy) {
        // A key that names a select-list alias groups by that alias's value.
        const auto alias = std::find_if(projections.begin(), projections.end(), [&](const ReverseIrProjectionPtr& p) {
          return p->Alias() && *p->Alias() == text::Trim(key);
        });
        if (alias != projections.end()) {
          keys.push_back((*alias)->Expression());
          continue;
        }
        keys.push_back(Parse(key, span));
        RefusePositional(keys.back(), "GROUP BY");
        refuseAliasReads(keys.back(), "GROUP BY");
      }
      ReverseIrNodeState state = Expr::AggregateOf(keys, "group");
      operations.push_back(std::make_shared<const ReverseIrGroupOperation>(ListOf(std::move(keys)), span, std::move(state)));
    }
    if (!IsBlank(details.HavingPredicate)) {
      // HAVING reads a select-list alias before a column of that name; the
      // language reads the column first. The alias's value says the same
      // in both.
      ReverseIrExpressionPtr predicate = SubstituteAliases(Parse(*details.HavingPredicate, span), aliasValues);
      ReverseIrNodeState state = predicate->State();
      operations.push_back(std::make_shared<const ReverseIrHavingOperation>(std::move(predicate), span, std::move(state)));
    }
    {
      ReverseIrNodeState state = Expr::AggregateOf(projections, "project");
      operations.push_back(
          std::make_shared<const ReverseIrProjectOperation>(ListOf(std::move(projections)), span, std::move(state)));
    }
    if (!metadata.SelectDistinctOn.empty()) {
      std::vector<ReverseIrExpressionPtr> on;
      for (const SqlDialectExpressionReference& item : metadata.SelectDistinctOn) on.push_back(Parse(item.ExpressionText, span));
      ReverseIrNodeState state = Expr::AggregateOf(on, "distinct");
      operations.push_back(std::make_shared<const ReverseIrDistinctOperation>(ListOf(std::move(on)), span, std::move(state)));
    } else if (distinct) {
      operations.push_back(
          std::make_shared<const ReverseIrDistinctOperation>(ImmutableList<ReverseIrExpressionPtr>(), span, Lossless()));
    }
    if (!metadata.SelectOrderBy.empty() && !IsWindowOrdering(metadata.SelectOrderBy)) {
      std::vector<ReverseIrOrderingPtr> orderings;
      for (const SqlDialectOrderItem& item : metadata.SelectOrderBy) {
        ReverseIrExpressionPtr expression = Parse(item.ExpressionText, span);
        RefusePositional(expression, "ORDER BY");
        // A bare alias is rewritten where the ordering moves; an alias read
        // inside a larger key would change meaning there.
        if (!expression->Is<ReverseIrIdentifierExpression>()) refuseAliasReads(expression, "ORDER BY");
        ReverseIrNodeState state = expression->State();
        orderings.push_back(
            std::make_shared<const ReverseIrOrdering>(std::move(expression), item.Descending, false, span, std::move(state)));
      }
      ReverseIrNodeState state = Expr::AggregateOf(orderings, "order");
      operations.push_back(std::make_shared<const ReverseIrOrderOperation>(ListOf(std::move(orderings)), span, std::move(state)));
    }
    if (!IsBlank(details.Limit)) {
      ReverseIrExpressionPtr count = Parse(*details.Limit, span);
      ReverseIrNodeState state = count->State();
      operations.push_back(std::make_shared<const ReverseIrLimitOperation>(std::move(count), span, std::move(state)));
    }
    if (!IsBlank(details.Offset)) {
      ReverseIrExpressionPtr count = Parse(*details.Offset, span);
      ReverseIrNodeState state = count->State();
      operations.push_back(std::make_shared<const ReverseIrOffsetOperation>(std::move(count), span, std::move(state)));
    }
    return MakeQuery(ListOf(std::move(bindings)), std::move(source), std::move(operations), span, "query");
  }

  // ClickHouse reads a number as a key by position in the select list; the
  // language's steps have no such positions.
  static void RefusePositional(const ReverseIrExpressionPtr& key, std::string_view clause) {
    const auto* literal = key->As<ReverseIrLiteralExpression>();
    if (literal != nullptr && literal->Kind() == ReverseIrLiteralKind::Number)
      throw Refusal{"a " + std::string(clause) + " by position"};
  }

  // Whether the ORDER BY the metadata gives a query is a window's rather
  // than the query's own; refused when the text cannot tell.
  bool IsWindowOrdering(const ImmutableList<SqlDialectOrderItem>& items) const {
    std::vector<std::pair<std::string, bool>> texts;
    for (const SqlDialectOrderItem& item : items) texts.emplace_back(item.ExpressionText, item.Descending);
    const std::string key = ClickHouseReverseQueryShape::OrderKey(texts);
    const auto has = [&](const std::vector<std::string>& keys) {
      return std::find(keys.begin(), keys.end(), key) != keys.end();
    };
    if (!has(shape_->WindowOrderKeys)) return false;
    if (has(shape_->OwnOrderKeys))
      throw Refusal{"an ORDER BY written the same as a window's, which the analysis cannot tell apart"};
    return true;
  }

  static ReverseIrQueryPtr MakeQuery(ImmutableList<ReverseIrBindingPtr> bindings, ReverseIrSourcePtr source, Ops operations,
                                     const BackendSourceSpan& span, std::string_view label) {
    std::vector<const ReverseIrNode*> children;
    for (const auto& binding : bindings) children.push_back(binding.get());
    if (source) children.push_back(source.get());
    for (const auto& operation : operations) children.push_back(operation.get());
    ReverseIrNodeState state = Expr::AggregateState(children, label);
    return std::make_shared<const ReverseIrQuery>(std::move(bindings), std::move(source), ListOf(std::move(operations)),
                                                  span, std::move(state));
  }

  ReverseIrSourcePtr MapFunctionSource(const SqlDialectRoutineCall& call, std::optional<std::string> alias, bool lateral,
                                       const BackendSourceSpan& span, std::optional<ReverseIrNodeState> state) const {
    std::vector<ReverseIrExpressionPtr> arguments;
    for (const std::string& argument : call.Arguments) arguments.push_back(Parse(argument, span));
    ReverseIrNodeState own = state ? *state : Expr::AggregateOf(arguments, "functionSource");
    return std::make_shared<const ReverseIrFunctionSource>(call.Name.Parts, ListOf(std::move(arguments)), std::move(alias),
                                                           lateral, span, std::move(own));
  }

  ReverseIrSourcePtr MapSource(const SqlDialectStatementMetadata& metadata, const SqlDialectSelectDetails& details,
                               const BackendSourceSpan& span) const {
    if (metadata.SelectBaseRelation)
      return std::make_shared<const ReverseIrTableSource>(metadata.SelectBaseRelation->Parts, details.BaseAlias, span,
                                                          Lossless());
    if (details.FunctionSource) return MapFunctionSource(*details.FunctionSource, details.BaseAlias, false, span, std::nullopt);
    if (metadata.RowsFrom) {
      ReverseIrNodeState state =
          metadata.RowsFrom->WithOrdinality
              ? ReverseIrNodeState::Lossy(kRowsFromOrdinality, "ROWS FROM WITH ORDINALITY requires dialect-aware emission.")
              : Lossless();
      return MapFunctionSource(metadata.RowsFrom->FunctionCall, metadata.RowsFrom->Alias, false, span, state);
    }
    if (metadata.JsonTable) {
      const SqlDialectJsonTableSource& json = *metadata.JsonTable;
      std::vector<ReverseIrExpressionPtr> arguments{
          Parse(json.Context, span), Parse(json.Path, span),
          std::make_shared<const ReverseIrLiteralExpression>(json.ColumnName, ReverseIrLiteralKind::String, span, Lossless()),
          std::make_shared<const ReverseIrLiteralExpression>(json.ColumnType, ReverseIrLiteralKind::String, span, Lossless()),
          Parse(json.ColumnPath, span)};
      ReverseIrNodeState state = Expr::AggregateOf(arguments, "jsonTable");
      return std::make_shared<const ReverseIrFunctionSource>(ImmutableList<std::string>{"jsonTable"},
                                                             ListOf(std::move(arguments)), details.JsonTableAlias, false,
                                                             span, std::move(state));
    }
    return nullptr;
  }

  template <class RefuseAliasReads>
  void AddJoinOperations(const SqlDialectSelectDetails& details, const SqlDialectStatementMetadata& metadata,
                         const BackendSourceSpan& span, Ops& operations, const RefuseAliasReads& refuseAliasReads) {
    const auto predicateOf = [&](const std::string& text) -> ReverseIrExpressionPtr {
      if (IsTrueText(text)) return nullptr;
      ReverseIrExpressionPtr predicate = Parse(text, span);
      refuseAliasReads(predicate, "a join condition");
      return predicate;
    };
    if (metadata.SelectBaseRelation && metadata.JsonTable) {
      const ReverseIrNodeState state =
          ReverseIrNodeState::Lossy(kJsonTable, "JSON_TABLE column descriptors require dialect-aware emission.");
      std::vector<ReverseIrExpressionPtr> arguments{Parse(metadata.JsonTable->Context, span),
                                                    Parse(metadata.JsonTable->Path, span)};
      auto source = std::make_shared<const ReverseIrFunctionSource>(
          ImmutableList<std::string>{"jsonTable"}, ListOf(std::move(arguments)), details.JsonTableAlias, true, span, state);
      operations.push_back(
          std::make_shared<const ReverseIrJoinOperation>(ReverseIrJoinKind::Cross, std::move(source), nullptr, span, state));
    }
    for (const SqlDialectRowsFromJoin& join : details.RowsFromJoins) {
      ReverseIrNodeState sourceState =
          join.Source.WithOrdinality
              ? ReverseIrNodeState::Lossy(kRowsFromOrdinality, "ROWS FROM WITH ORDINALITY requires dialect-aware emission.")
              : Lossless();
      ReverseIrSourcePtr source = MapFunctionSource(join.Source.FunctionCall, join.Alias ? join.Alias : join.Source.Alias,
                                                    true, span, sourceState);
      ReverseIrExpressionPtr predicate = predicateOf(join.Predicate);
      ReverseIrNodeState state = Expr::AggregateState({source.get(), predicate.get()}, "rowsFromJoin");
      operations.push_back(std::make_shared<const ReverseIrJoinOperation>(ReverseIrJoinKind::Cross, std::move(source),
                                                                          std::move(predicate), span, std::move(state)));
    }
    for (const SqlDialectLateralSubqueryJoin& join : details.LateralSubqueryJoins) {
      if (!join.Query) throw Refusal{"a lateral subquery without structured metadata"};
      ReverseIrQueryPtr query = MapQuery(*join.Query, span, false);
      ReverseIrNodeState queryState = query->State();
      ReverseIrSourcePtr source =
          std::make_shared<const ReverseIrSubquerySource>(std::move(query), join.Alias, true, span, std::move(queryState));
      ReverseIrExpressionPtr predicate = predicateOf(join.Predicate);
      ReverseIrNodeState state = Expr::AggregateState({source.get(), predicate.get()}, "lateralJoin");
      operations.push_back(std::make_shared<const ReverseIrJoinOperation>(ReverseIrJoinKind::Cross, std::move(source),
                                                                          std::move(predicate), span, std::move(state)));
    }
    for (const SqlDialectJoin& join : details.Joins) {
      ReverseIrSourcePtr source;
      if (join.Query) {
        ReverseIrQueryPtr query = MapQuery(*join.Query, span, false);
        ReverseIrNodeState queryState = query->State();
        source = std::make_shared<const ReverseIrSubquerySource>(std::move(query), join.Alias.value_or("subquery"), false,
                                                                 span, std::move(queryState));
      } else if (join.Source) {
        source = std::make_shared<const ReverseIrTableSource>(join.Source->Parts, join.Alias, span, Lossless());
      } else {
        source = std::make_shared<const ReverseIrUnsupportedSource>(
            "clickhouse_join_source", span,
            ReverseIrNodeState::Unsupported(kJoinSource, "ClickHouse join metadata has no structured source."));
      }
      ReverseIrJoinKind kind = ReverseIrJoinKind::Inner;
      if (join.Kind == "LEFT") kind = ReverseIrJoinKind::Left;
      else if (join.Kind == "RIGHT") kind = ReverseIrJoinKind::Right;
      else if (join.Kind == "FULL") kind = ReverseIrJoinKind::Full;
      else if (join.Kind == "CROSS") kind = ReverseIrJoinKind::Cross;
      ReverseIrExpressionPtr predicate = kind == ReverseIrJoinKind::Cross ? nullptr : predicateOf(join.Predicate);
      ReverseIrNodeState state = predicate ? predicate->State() : Lossless();
      operations.push_back(
          std::make_shared<const ReverseIrJoinOperation>(kind, std::move(source), std::move(predicate), span, std::move(state)));
    }
  }

  // --- IN subqueries ---

  // «... AND x IN (SELECT c FROM u)» as the filter of the other conjuncts and
  // a semi join of x against the subquery's distinct values. Only a WHERE
  // whose IN stands in its last conjunct qualifies: under a top-level OR or
  // a NOT the rewrite would change which rows pass, so the WHERE is then
  // left to the filter (whose IN subquery has no structured form).
  bool TryMapSimpleInSubquery(const std::string& text, const BackendSourceSpan& span,
                              const SqlDialectStatementMetadata& outer, Ops& result) {
    // Words in a comment are no IN.
    const std::string predicate = ClickHouseReverseNativeClauseParser::WithoutComments(text);
    const std::size_t in = FindTopLevelWord(predicate, "IN");
    if (in == std::string::npos || in == 0) return false;
    const std::string_view right = text::Trim(std::string_view(predicate).substr(in + 2));
    if (right.size() < 2 || right.front() != '(' || MatchingParenthesis(right) != right.size() - 1) return false;
    // The joined subquery adds its column to the row: a star would show it.
    for (const SqlDialectSelectProjection& projection : outer.SelectProjections)
      if (IsStarEntry(projection)) return false;

    const ReverseIrExpressionPtr left = Parse(std::string_view(predicate).substr(0, in), span);
    if (!IsLossless(*left)) return false;
    std::vector<ReverseIrExpressionPtr> conjuncts;
    ReverseIrExpressionPtr rest = left;
    while (const auto* binary = rest->As<ReverseIrBinaryExpression>()) {
      if (binary->Operator() != "AND") break;
      conjuncts.push_back(binary->Right());
      rest = binary->Left();
    }
    conjuncts.push_back(rest);
    std::reverse(conjuncts.begin(), conjuncts.end());
    const ReverseIrExpressionPtr operand = conjuncts.back();
    conjuncts.pop_back();
    // The operand of IN binds tighter than a comparison; anything looser
    // (OR, a comparison, NOT) means the text split in the wrong place.
    if (const auto* binary = operand->As<ReverseIrBinaryExpression>())
      if (text::EqualsIgnoreCase(binary->Operator(), "OR") || text::EqualsIgnoreCase(binary->Operator(), "AND") ||
          IsComparison(binary->Operator()))
        return false;
    if (const auto* unary = operand->As<ReverseIrUnaryExpression>())
      if (unary->Operator() == "NOT") return false;

    const std::string inner(text::Trim(right.substr(1, right.size() - 2)));
    const SqlDialectParseResult parsed = ClickHouseTreeSitterSqlParser().Parse(inner);
    if (parsed.HasErrors() || parsed.Statements().size() != 1) return false;
    const SqlDialectStatementMetadata& metadata = parsed.Statements()[0].Metadata();
    if (metadata.SelectProjections.size() != 1) return false;
    ReverseIrQueryPtr query = MapQuery(metadata, span, false);
    Ops operations = query->Operations().ToVector();
    const auto project = std::find_if(operations.begin(), operations.end(),
                                      [](const auto& op) { return op->template Is<ReverseIrProjectOperation>(); });
    if (project == operations.end()) return false;
    const auto* projectOperation = (*project)->As<ReverseIrProjectOperation>();
    if (projectOperation->Projections().size() != 1) return false;
    const ReverseIrProjectionPtr& projection = projectOperation->Projections()[0];
    std::string name = "value";
    if (const auto* id = projection->Expression()->As<ReverseIrIdentifierExpression>())
      if (!id->Parts().empty()) name = id->Parts().back();
    std::string alias = "_in_";
    for (std::size_t i = 0; i < name.size();) {
      std::size_t next = i;
      const char32_t cp = text::DecodeUtf8(name, next);
      if (text::IsWordCharacter(cp)) alias.append(name, i, next - i);
      else alias.push_back('_');
      i = next;
    }
    *project = std::make_shared<const ReverseIrProjectOperation>(
        ImmutableList<ReverseIrProjectionPtr>{projection->WithAlias(alias)}, projectOperation->Span(),
        projectOperation->State());
    operations.push_back(
        std::make_shared<const ReverseIrDistinctOperation>(ImmutableList<ReverseIrExpressionPtr>(), span, Lossless()));
    ReverseIrQueryPtr subquery =
        MakeQuery(query->Bindings(), query->Source(), std::move(operations), query->Span(), "semiJoinQuery");
    ReverseIrNodeState state = Expr::AggregateState({subquery.get(), operand.get()}, "semiJoin");
    if (state.Fidelity() != ReverseIrFidelity::Lossless) return false;

    if (!conjuncts.empty()) {
      ReverseIrExpressionPtr filter = conjuncts.front();
      for (std::size_t i = 1; i < conjuncts.size(); ++i)
        filter = std::make_shared<const ReverseIrBinaryExpression>(filter, "AND", conjuncts[i], span, Lossless());
      result.push_back(std::make_shared<const ReverseIrFilterOperation>(filter, span, Lossless()));
    }
    result.push_back(std::make_shared<const ReverseIrSemiJoinOperation>(std::move(subquery), operand, alias, span,
                                                                        std::move(state)));
    return true;
  }

  static bool IsComparison(std::string_view op) {
    for (const std::string_view comparison : {"=", "!=", "<>", "<", "<=", ">", ">=", "IS", "LIKE", "IN"})
      if (text::EqualsIgnoreCase(op, comparison)) return true;
    return false;
  }

  // The index of the first word (outside quoted runs and parentheses) equal
  // to `word` ignoring case, or npos.
  static std::size_t FindTopLevelWord(std::string_view text, std::string_view word) {
    int depth = 0;
    std::size_t i = 0;
    while (i < text.size()) {
      const char c = text[i];
      if (c == '\'' || c == '"' || c == '`') {
        i = ClickHouseReverseNativeClauseParser::SkipQuoted(text, i, c);
        continue;
      }
      if (c == '(' || c == '[') ++depth;
      if (c == ')' || c == ']') depth = std::max(0, depth - 1);
      std::size_t next = i;
      if (!text::IsWordCharacter(text::DecodeUtf8(text, next))) {
        i = next;
        continue;
      }
      std::size_t end = next;
      while (end < text.size()) {
        std::size_t after = end;
        if (!text::IsWordCharacter(text::DecodeUtf8(text, after))) break;
        end = after;
      }
      if (depth == 0 && text::EqualsIgnoreCase(text.substr(i, end - i), word)) return i;
      i = end;
    }
    return std::string_view::npos;
  }

  // The index of the ")" that closes the "(" at text[0], or npos.
  static std::size_t MatchingParenthesis(std::string_view text) {
    int depth = 0;
    std::size_t i = 0;
    while (i < text.size()) {
      const char c = text[i];
      if (c == '\'' || c == '"' || c == '`') {
        i = ClickHouseReverseNativeClauseParser::SkipQuoted(text, i, c);
        continue;
      }
      if (c == '(') ++depth;
      if (c == ')' && --depth == 0) return i;
      ++i;
    }
    return std::string_view::npos;
  }

  // --- Projections ---

  static bool IsStarEntry(const SqlDialectSelectProjection& projection) {
    const std::string_view value = text::Trim(projection.ValueText);
    return projection.IsStar && (value == "*" || (value.size() >= 2 && value.substr(value.size() - 2) == ".*"));
  }

  static std::optional<std::string> ProjectionAlias(const SqlDialectSelectProjection& projection) {
    if (IsStarEntry(projection)) return std::nullopt;
    if (text::Trim(projection.ExpressionText) == text::Trim(projection.ValueText)) return std::nullopt;
    return projection.Name;
  }

  ReverseIrProjectionPtr MapProjection(const SqlDialectSelectProjection& projection, const BackendSourceSpan& span) const {
    ReverseIrExpressionPtr expression;
    // The analysis marks any entry holding a star as one ("count(*)" too);
    // only a bare or qualified star is a star projection.
    if (IsStarEntry(projection)) {
      std::vector<std::string> qualifier;
      const std::string_view value = text::Trim(projection.ValueText);
      if (value.size() >= 2 && value.substr(value.size() - 2) == ".*")
        for (const std::string& part : Clauses::SplitTopLevel(value.substr(0, value.size() - 2), '.', false))
          qualifier.push_back(ClickHouseReverseNativeClauseParser::Unquote(part));
      expression = std::make_shared<const ReverseIrStarExpression>(ListOf(std::move(qualifier)), span, Lossless());
    } else {
      expression = Parse(projection.ValueText, span);
    }
    std::optional<std::string> alias = ProjectionAlias(projection);
    // An alias the analysis could not name would be dropped: refuse instead.
    if (!alias && !IsStarEntry(projection) && text::Trim(projection.ExpressionText) != text::Trim(projection.ValueText))
      throw Refusal{"a select-list entry whose alias could not be read"};
    ReverseIrNodeState state = expression->State();
    return std::make_shared<const ReverseIrProjection>(std::move(expression), std::move(alias), span, std::move(state));
  }

  // --- ClickHouse clauses ---

  ReverseIrOperationPtr Extension(std::string name, std::vector<ReverseIrExpressionPtr> arguments,
                                  const BackendSourceSpan& span) const {
    ReverseIrNodeState state = Expr::AggregateOf(arguments, name);
    return std::make_shared<const ReverseIrExtensionOperation>(std::move(name), ListOf(std::move(arguments)), span,
                                                               std::move(state));
  }

  template <class Predicate>
  static void InsertBefore(Ops& operations, ReverseIrOperationPtr operation, const Predicate& before) {
    const auto at = std::find_if(operations.begin(), operations.end(), before);
    operations.insert(at, std::move(operation));
  }

  // Whether the projection's alias names a value other than the column of
  // that name.
  static bool IsComputedAlias(const ReverseIrProjection& projection) {
    if (!projection.Alias()) return false;
    const auto* id = projection.Expression()->As<ReverseIrIdentifierExpression>();
    return id == nullptr || id->Parts().empty() || id->Parts().back() != *projection.Alias();
  }

  ReverseIrQueryPtr GraftClauses(const ReverseIrQueryPtr& query, const ClickHouseReverseNativeClauses& clauses,
                                 const BackendSourceSpan& span) const {
    Ops operations = query->Operations().ToVector();
    // The clauses read the select list's aliases before the columns, like
    // every clause of the query.
    std::vector<std::pair<std::string, ReverseIrExpressionPtr>> aliases;
    for (const auto& operation : operations)
      if (const auto* project = operation->As<ReverseIrProjectOperation>())
        aliases = AliasValues(project->Projections().ToVector());
    const auto refuseAliasReads = [&](const ReverseIrExpressionPtr& expression, std::string_view clause) {
      std::vector<std::string> names;
      CollectNames(expression.get(), names);
      for (const std::string& name : names)
        for (const auto& entry : aliases)
          if (name == entry.first)
            throw Refusal{std::string(clause) + " reads the select-list alias '" + entry.first + "'"};
    };
    Ops prefix;
    if (clauses.Sample) prefix.push_back(Extension("sample", {Parse(*clauses.Sample, span)}, span));
    for (const ClickHouseReverseArrayJoinClause& clause : clauses.ArrayJoins) {
      ReverseIrExpressionPtr expression = Parse(clause.Expression, span);
      refuseAliasReads(expression, "ARRAY JOIN");
      // The scanner cuts the clause at its first AS only: "a AS x, b AS y"
      // leaves an alias that is no name, which must not be written as one.
      if (clause.Alias && !IsPlainName(*clause.Alias))
        throw Refusal{"an ARRAY JOIN of several arrays or with an alias that is no plain name"};
      ReverseIrNodeState state = expression->State();
      // Built as a vector rather than from a braced list: g++ 12 at -O3
      // reports a false free-nonheap-object on the braced form here.
      std::vector<ReverseIrProjectionPtr> projections;
      projections.push_back(
          std::make_shared<const ReverseIrProjection>(std::move(expression), clause.Alias, span, state));
      prefix.push_back(std::make_shared<const ReverseIrArrayJoinOperation>(
          clause.Left, ImmutableList<ReverseIrProjectionPtr>(std::move(projections)), span, std::move(state)));
    }
    if (clauses.Prewhere) {
      ReverseIrExpressionPtr predicate = Parse(*clauses.Prewhere, span);
      refuseAliasReads(predicate, "PREWHERE");
      prefix.push_back(Extension("prewhere", {std::move(predicate)}, span));
    }
    operations.insert(operations.begin(), prefix.begin(), prefix.end());
    const auto orderingOrPaging = [](const ReverseIrOperationPtr& op) {
      return op->Is<ReverseIrOrderOperation>() || op->Is<ReverseIrLimitOperation>() || op->Is<ReverseIrOffsetOperation>();
    };
    if (clauses.Qualify) InsertBefore(operations, Extension("qualify", {Parse(*clauses.Qualify, span)}, span), orderingOrPaging);
    if (clauses.LimitByCount) {
      std::vector<ReverseIrExpressionPtr> arguments{Parse(*clauses.LimitByCount, span)};
      // A key written as an alias means the alias's value, which the
      // language reads the same whatever the columns are named.
      // After a grouping the alias's value is no longer a row's value: an
      // aggregate, or a key the grouped rows hold only by its alias.
      const bool grouped = std::any_of(operations.begin(), operations.end(),
                                       [](const ReverseIrOperationPtr& op) { return op->Is<ReverseIrGroupOperation>(); });
      for (const std::string& key : clauses.LimitByKeys) {
        if (grouped) refuseAliasReads(Parse(key, span), "LIMIT BY of a grouped select");
        arguments.push_back(SubstituteAliases(Parse(key, span), aliases));
        RefusePositional(arguments.back(), "LIMIT BY");
      }
      // LIMIT n BY runs before a plain LIMIT and OFFSET, which both stay.
      InsertBefore(operations, Extension("limitBy", std::move(arguments), span), [](const ReverseIrOperationPtr& op) {
        return op->Is<ReverseIrLimitOperation>() || op->Is<ReverseIrOffsetOperation>();
      });
    }
    if (!clauses.Settings.empty()) {
      std::vector<ReverseIrAssignmentPtr> settings;
      for (const ClickHouseReverseSettingClause& setting : clauses.Settings) {
        std::vector<std::string> target;
        for (const std::string& part : Clauses::SplitTopLevel(setting.Name, '.', false)) target.push_back(part);
        ReverseIrExpressionPtr value = Parse(setting.Value, span);
        ReverseIrNodeState state = value->State();
        settings.push_back(std::make_shared<const ReverseIrAssignment>(ListOf(std::move(target)), std::move(value), span,
                                                                       std::move(state)));
      }
      ReverseIrNodeState state = Expr::AggregateOf(settings, "settings");
      operations.push_back(std::make_shared<const ReverseIrSettingsOperation>(ListOf(std::move(settings)), span, std::move(state)));
    }
    if (clauses.Format)
      operations.push_back(Extension("format", {Parse(*clauses.Format, span)}, span));
    MoveOrderingBeforeProjectionWhenUnaliased(operations);
    return MakeQuery(query->Bindings(), query->Source(), std::move(operations), query->Span(), "clickhouseQuery");
  }

  // The value of join_use_nulls the statement runs with: its own SETTINGS
  // item, else ClickHouse's default, 0.
  ReverseIrExpressionPtr JoinNullsSetting(const ClickHouseReverseNativeClauses& clauses,
                                          const BackendSourceSpan& span) const {
    for (const ClickHouseReverseSettingClause& setting : clauses.Settings)
      if (setting.Name == "join_use_nulls") return Parse(setting.Value, span);
    return std::make_shared<const ReverseIrLiteralExpression>("0", ReverseIrLiteralKind::Number, span, Lossless());
  }

  // An outer join of ClickHouse fills the columns of a row without partner
  // with their types' defaults unless join_use_nulls says otherwise, while
  // the language's outer join gives NULLs. Every query with an outer join
  // is written with the setting it runs with, nested queries too (a
  // statement's SETTINGS reach its subqueries); the top-level query's own
  // SETTINGS, which already name it when the SQL does, gain the item.
  static ReverseIrQueryPtr PinJoinNulls(const ReverseIrQueryPtr& query, const ReverseIrExpressionPtr& value,
                                        bool topLevel) {
    Ops operations = query->Operations().ToVector();
    bool outer = false;
    for (ReverseIrOperationPtr& operation : operations) {
      if (const auto* join = operation->As<ReverseIrJoinOperation>()) {
        outer = outer || join->Kind() == ReverseIrJoinKind::Left || join->Kind() == ReverseIrJoinKind::Right ||
                join->Kind() == ReverseIrJoinKind::Full;
        if (const auto* subquery = join->Source()->As<ReverseIrSubquerySource>())
          operation = join->WithSource(subquery->WithQuery(PinJoinNulls(subquery->Query(), value, false)));
      } else if (const auto* semi = operation->As<ReverseIrSemiJoinOperation>()) {
        operation = semi->WithQuery(PinJoinNulls(semi->Query(), value, false));
      }
    }
    std::vector<ReverseIrBindingPtr> bindings;
    for (const auto& binding : query->Bindings()) bindings.push_back(binding->WithQuery(PinJoinNulls(binding->Query(), value, false)));
    ReverseIrSourcePtr source = query->Source();
    if (const auto* subquery = source ? source->As<ReverseIrSubquerySource>() : nullptr)
      source = subquery->WithQuery(PinJoinNulls(subquery->Query(), value, false));
    if (outer) {
      const auto settings = std::find_if(operations.begin(), operations.end(), [](const ReverseIrOperationPtr& op) {
        return op->Is<ReverseIrSettingsOperation>();
      });
      auto assignment = std::make_shared<const ReverseIrAssignment>(ImmutableList<std::string>{"join_use_nulls"}, value,
                                                                    query->Span(), value->State());
      if (settings == operations.end()) {
        // Before a FORMAT, which the settings precede in the SQL.
        const auto format = std::find_if(operations.begin(), operations.end(), [](const ReverseIrOperationPtr& op) {
          const auto* extension = op->As<ReverseIrExtensionOperation>();
          return extension != nullptr && extension->Name() == "format";
        });
        operations.insert(format, std::make_shared<const ReverseIrSettingsOperation>(
                                      ImmutableList<ReverseIrAssignmentPtr>{assignment}, query->Span(), value->State()));
      } else {
        const auto* own = (*settings)->As<ReverseIrSettingsOperation>();
        const bool named = std::any_of(own->Settings().begin(), own->Settings().end(), [](const ReverseIrAssignmentPtr& a) {
          return a->Target().size() == 1 && a->Target()[0] == "join_use_nulls";
        });
        if (!named || !topLevel) {
          std::vector<ReverseIrAssignmentPtr> items = own->Settings().ToVector();
          if (!named) items.push_back(assignment);
          *settings = own->WithSettings(ImmutableList<ReverseIrAssignmentPtr>(std::move(items)));
        }
      }
    }
    return MakeQuery(ImmutableList<ReverseIrBindingPtr>(std::move(bindings)), std::move(source), std::move(operations),
                     query->Span(), topLevel ? "clickhouseQuery" : "query");
  }

  static bool IsPlainName(std::string_view name) {
    if (name.empty()) return false;
    std::size_t i = 0;
    bool first = true;
    while (i < name.size()) {
      const char32_t cp = text::DecodeUtf8(name, i);
      if (!text::IsWordCharacter(cp) || (first && cp >= U'0' && cp <= U'9')) return false;
      first = false;
    }
    return true;
  }

  static void MoveOrderingBeforeProjectionWhenUnaliased(Ops& operations) {
    const auto indexOf = [&](auto predicate) -> std::ptrdiff_t {
      const auto it = std::find_if(operations.begin(), operations.end(), predicate);
      return it == operations.end() ? -1 : it - operations.begin();
    };
    const std::ptrdiff_t project = indexOf([](const auto& op) { return op->template Is<ReverseIrProjectOperation>(); });
    const std::ptrdiff_t order = indexOf([](const auto& op) { return op->template Is<ReverseIrOrderOperation>(); });
    if (project < 0 || order < 0 || order < project) return;
    if (indexOf([](const auto& op) { return op->template Is<ReverseIrGroupOperation>(); }) >= 0) return;
    if (indexOf([](const auto& op) {
          const auto* extension = op->template As<ReverseIrExtensionOperation>();
          return extension != nullptr && extension->Name() == "qualify";
        }) >= 0)
      return;
    // DISTINCT works on the projected rows; sorting before the projection
    // would sort rows DISTINCT may then reorder.
    if (indexOf([](const auto& op) { return op->template Is<ReverseIrDistinctOperation>(); }) >= 0) return;
    const auto* projectOperation = operations[project]->As<ReverseIrProjectOperation>();
    std::vector<std::pair<std::string, ReverseIrExpressionPtr>> aliases;
    for (const auto& projection : projectOperation->Projections()) {
      if (!projection->Alias() || text::IsNullOrWhiteSpace(*projection->Alias())) continue;
      const bool known = std::any_of(aliases.begin(), aliases.end(), [&](const auto& entry) {
        return text::EqualsIgnoreCase(entry.first, *projection->Alias());
      });
      if (!known) aliases.emplace_back(*projection->Alias(), projection->Expression());
    }
    const auto* orderOperation = operations[order]->As<ReverseIrOrderOperation>();
    std::vector<ReverseIrOrderingPtr> orderings;
    for (const auto& ordering : orderOperation->Orderings()) {
      ReverseIrOrderingPtr rewritten = ordering;
      if (const auto* id = ordering->Expression()->As<ReverseIrIdentifierExpression>(); id && id->Parts().size() == 1) {
        for (const auto& [alias, expression] : aliases)
          if (text::EqualsIgnoreCase(alias, id->Parts()[0])) rewritten = ordering->WithExpression(expression);
      }
      orderings.push_back(std::move(rewritten));
    }
    ReverseIrOperationPtr moved = std::make_shared<const ReverseIrOrderOperation>(
        ListOf(std::move(orderings)), orderOperation->Span(), orderOperation->State());
    operations.erase(operations.begin() + order);
    operations.insert(operations.begin() + project, std::move(moved));
  }

  const SourceText& common_;
  int depth_ = 0;
  // The CTE names in scope of the query being mapped.
  std::multiset<std::string, text::IgnoreCaseLess> cteNames_;
  const ClickHouseReverseStatementShape* shape_ = nullptr;
};

}  // namespace

int ClickHouseReverseIrProducer::SubqueryNesting(std::string_view sql) {
  std::vector<bool> queryParentheses;
  int open = 0;
  int deepest = 0;
  std::size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    if (c == '\'' || c == '"' || c == '`') {
      i = ClickHouseReverseNativeClauseParser::SkipQuoted(sql, i, c);
      continue;
    }
    if (sql.compare(i, 2, "--") == 0) {
      i = ClickHouseReverseNativeClauseParser::SkipLineComment(sql, i);
      continue;
    }
    if (sql.compare(i, 2, "/*") == 0) {
      i = ClickHouseReverseNativeClauseParser::SkipBlockComment(sql, i);
      continue;
    }
    if (c == '(') {
      std::size_t next = i + 1;
      while (next < sql.size() && (sql[next] == ' ' || sql[next] == '\t' || sql[next] == '\n' || sql[next] == '\r'))
        ++next;
      const std::string_view rest = sql.substr(next, 6);
      const bool query = text::StartsWithIgnoreCase(rest, "SELECT") || text::StartsWithIgnoreCase(rest, "WITH");
      queryParentheses.push_back(query);
      if (query) deepest = std::max(deepest, ++open);
    } else if (c == ')' && !queryParentheses.empty()) {
      if (queryParentheses.back()) --open;
      queryParentheses.pop_back();
    }
    ++i;
  }
  return deepest;
}

ReverseIrDocumentPtr ClickHouseReverseIrProducer::Produce(std::string_view sql) const {
  // Every offset below indexes the one well-formed text the SQL parser reads.
  const std::string text = text::SanitizeUtf8(sql);
  const ClickHouseReverseClauseScan scan = ClickHouseReverseNativeClauseParser::ParseStatements(text);
  if (SubqueryNesting(scan.CommonSql) > kMaxQueryDepth) {
    // Refused before the SQL analysis sees the text: one unsupported
    // statement per statement of the text.
    const SourceText common(scan.CommonSql);
    std::vector<BackendDiagnostic> diagnostics;
    std::vector<ReverseIrStatementPtr> statements;
    const std::string message = "ClickHouse statement cannot be reversed faithfully: queries nested deeper than " +
                                std::to_string(kMaxQueryDepth) + " levels.";
    for (const ClickHouseReverseStatementClauses& statement : scan.Statements) {
      const std::string_view piece =
          std::string_view(scan.CommonSql).substr(statement.CommonStart, statement.CommonEnd - statement.CommonStart);
      const std::size_t start = statement.CommonStart + (piece.size() - text::TrimStart(piece).size());
      const std::size_t end = statement.CommonStart + text::TrimEnd(piece).size();
      const BackendSourceSpan span = Expr::Span(common.GetSpanOfBytes(start, std::max(start, end)));
      diagnostics.emplace_back(kUnsupportedStatementCode, BackendDiagnosticSeverity::Error, message, span,
                               MakeDiagnosticProperties({{"statementKind", "statement"}, {"construct", "nesting"}}));
      statements.push_back(std::make_shared<const ReverseIrUnsupportedStatement>(
          "statement", span, ReverseIrNodeState::Unsupported(kUnsupportedStatementCode, message)));
    }
    BackendSourceSpan span;
    if (!statements.empty()) {
      span.Start = statements.front()->Span().Start;
      span.End = statements.back()->Span().End;
    }
    return std::make_shared<const ReverseIrDocument>(
        ReverseIrDocument::kSchemaVersion, DialectIdentity::ClickHouse, ListOf(std::move(statements)),
        ListOf(std::move(diagnostics)), span,
        ReverseIrNodeState::Unsupported(kDocumentDiagnostics, "ClickHouse reverse IR contains error diagnostics."));
  }
  const SqlDialectParseResult parsed = ClickHouseTreeSitterSqlParser().Parse(scan.CommonSql);
  ResourceLimitOperation::Checkpoint();
  const std::vector<ClickHouseReverseStatementShape> shapes = ClickHouseReverseQueryShape::Inspect(scan.CommonSql);
  ResourceLimitOperation::Checkpoint();
  const SourceText common(scan.CommonSql);

  std::vector<BackendDiagnostic> diagnostics = ClickHouseBackendContractMapper::Diagnostics(parsed.Diagnostics()).ToVector();
  std::vector<ReverseIrStatementPtr> statements;
  Producer producer(common);
  std::vector<int> clauseUses(scan.Statements.size(), 0);
  std::vector<const ClickHouseReverseNativeClauses*> clauseOf;
  std::vector<std::size_t> clauseIndexOf;
  for (const SqlDialectParsedStatement& statement : parsed.Statements()) {
    const std::size_t startByte = common.Utf16ToByte(statement.Span().Start.Offset);
    std::size_t index = scan.Statements.size();
    for (std::size_t k = 0; k < scan.Statements.size(); ++k)
      if (scan.Statements[k].CommonStart <= startByte && startByte < std::max(scan.Statements[k].CommonEnd, scan.Statements[k].CommonStart + 1)) {
        index = k;
        break;
      }
    if (index < scan.Statements.size()) ++clauseUses[index];
    clauseIndexOf.push_back(index);
  }
  for (std::size_t i = 0; i < parsed.Statements().size(); ++i) {
    ResourceLimitOperation::Checkpoint();
    const SqlDialectParsedStatement& statement = parsed.Statements()[i];
    const std::size_t startByte = common.Utf16ToByte(statement.Span().Start.Offset);
    const ClickHouseReverseStatementShape* shape = nullptr;
    for (const ClickHouseReverseStatementShape& candidate : shapes)
      if (candidate.StartByte == startByte) shape = &candidate;
    // A statement the SQL parser and the splitter cut differently cannot say
    // which clauses are its own.
    const std::size_t index = clauseIndexOf[i];
    const ClickHouseReverseNativeClauses* clauses =
        index < scan.Statements.size() && clauseUses[index] == 1 ? &scan.Statements[index].Clauses : nullptr;
    statements.push_back(producer.MapStatement(statement, clauses, shape, diagnostics));
  }

  BackendSourceSpan span;
  if (!parsed.Statements().empty()) {
    span.Start = Expr::Span(parsed.Statements().front().Span()).Start;
    span.End = Expr::Span(parsed.Statements().back().Span()).End;
  }
  const bool errors = std::any_of(diagnostics.begin(), diagnostics.end(), [](const BackendDiagnostic& diagnostic) {
    return diagnostic.Severity() == BackendDiagnosticSeverity::Error;
  });
  ReverseIrNodeState state = errors ? ReverseIrNodeState::Unsupported(
                                          kDocumentDiagnostics, "ClickHouse reverse IR contains error diagnostics.")
                                    : Expr::AggregateOf(statements, "document");
  return std::make_shared<const ReverseIrDocument>(ReverseIrDocument::kSchemaVersion, DialectIdentity::ClickHouse,
                                                   ListOf(std::move(statements)), ListOf(std::move(diagnostics)), span,
                                                   std::move(state));
}

bool ClickHouseReverseIrProducer::IsLossless(std::string_view sql) {
  return ClickHouseReverseIrProducer().Produce(sql)->State().Fidelity() == ReverseIrFidelity::Lossless;
}

}  // namespace velkor
