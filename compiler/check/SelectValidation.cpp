// The checks a SELECT's plan goes through before it is written as SQL:
// duplicate join outputs and aliases, set-operation operands, typed steps and
// row shapes, grouped selects and add-column overwrites; and the projections
// a query level outputs when it has no select of its own.
#include "compiler/check/SelectValidation.h"

#include <algorithm>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "clickhouse/schema/ClickHouseTypes.h"
#include "compiler/check/ColumnNameInference.h"
#include "compiler/check/ExpressionValidation.h"
#include "compiler/check/ExtensionExpressionRewriter.h"
#include "compiler/lower/ClickHouseLowerer.h"
#include "compiler/plan/VelkorRelRowTypes.h"
#include "compiler/plan/VelkorRelWalkers.h"
#include "syntax/DiagnosticCodes.h"

namespace velkor {
namespace {

using NameSet = std::set<std::string, text::IgnoreCaseLess>;

// Turns a plan's row type into the column list that TypedColumnIssues compares, keeping order and
// duplicates.
ClickHouseColumnList ToColumns(const VelkorRelRowType& rowType) {
  std::vector<ClickHouseColumn> columns;
  for (const VelkorRelColumn& column : rowType.Columns) columns.emplace_back(column.Name, column.Type);
  return ClickHouseColumnList(std::move(columns));
}

// The rows a step reads, as opposed to RowType() of the step itself, which describes what it puts
// out. The checks below mostly need the former. A node without an input reads the empty row.
const VelkorRelRowType& InputRowType(const VelkorRelNode& node) {
  return node.InputNode() ? node.InputNode()->RowType() : VelkorRelRowType::Empty();
}

// The order of the arguments matters: the first is the type at hand, the second the type asked
// for. The set-operation check asks both ways.
bool Assignable(const ClickHouseTypeRef& source, const ClickHouseTypeRef& target) {
  return ClickHouseTypes::IsAssignable(source, target);
}

// The alias of the relation a plan chain starts from, when it has one.
std::optional<std::string> LeafAlias(const VelkorRelNodePtr& root) {
  const VelkorRelNode* node = root.get();
  while (node && node->InputNode()) node = node->InputNode().get();
  // Null here means the root itself was null, since the walk stops on the last node that still
  // exists.
  if (!node) return std::nullopt;
  // Only these five kinds of leaf are asked for an alias; a chain starting from another kind
  // counts as having none.
  if (const auto* scan = node->As<VelkorRelTableScanNode>()) return scan->Alias();
  if (const auto* function = node->As<VelkorRelTableFunctionScanNode>()) return function->Alias();
  if (const auto* subquery = node->As<VelkorRelSubqueryNode>()) return subquery->Alias();
  if (const auto* rows = node->As<VelkorRelRowsFromWithOrdinalityNode>()) return rows->Alias();
  if (const auto* values = node->As<VelkorRelValuesNode>()) return values->Alias();
  return std::nullopt;
}

// The outermost select (project node of kind Project) over the aggregate,
// walking through add-column and pass-through nodes; none past another
// aggregate or a node that ends the chain.
VelkorRelProjectNodePtr GroupedSelectNode(const VelkorRelNodePtr& root, const VelkorRelAggregateNodePtr& aggregate) {
  if (!aggregate) return nullptr;
  // Walks from the outermost step inwards, so the first match is the outermost select.
  for (const VelkorRelNode* node = root.get(); node; node = node->InputNode().get()) {
    // Reaching the aggregate first means no select of the wanted kind stands over it.
    if (node == aggregate.get() || node->Is<VelkorRelAggregateNode>()) return nullptr;
    if (const auto* project = node->As<VelkorRelProjectNode>()) {
      // Project nodes of other kinds are stepped over, as is a select that does not contain the
      // aggregate. The walk uses raw pointers, so the result points at the node found but shares
      // ownership of the root.
      if (project->ProjectKind() == VelkorRelProjectKind::Project &&
          VelkorRelWalkers::ContainsRelNode(project->Input(), aggregate.get()))
        return std::static_pointer_cast<const VelkorRelProjectNode>(
            std::shared_ptr<const VelkorRelNode>(root, node));
    } else if (!VelkorRelWalkers::IsPassThrough(node->Kind())) {
      return nullptr;
    }
  }
  return nullptr;
}

// --- Folding add-column steps into the select that consumes them ---------------

using Substitutions = std::vector<std::pair<std::string, VelkorExpressionPtr>>;

// Searches from the back, so with two definitions of one name, compared without regard to case,
// the later one wins. The pointer returned leads into the list and is valid while the list is
// unchanged.
const VelkorExpressionPtr* FindSubstitution(const Substitutions& substitutions, std::string_view name) {
  for (auto it = substitutions.rbegin(); it != substitutions.rend(); ++it)
    if (text::EqualsIgnoreCase(it->first, name)) return &it->second;
  return nullptr;
}

// Bounds the recursion of Substitute. Beyond it `ok` turns false, and the callers then give up the
// rewrite rather than use a partly replaced expression.
constexpr int kMaxSubstitutionDepth = 256;

// The expression with every unqualified reference to a substituted name
// replaced by its definition (parenthesised). Lambdas and windows are left
// alone; `changed` tells whether anything was replaced, `ok` turns false
// when something could not be looked into.
VelkorExpressionPtr Substitute(const VelkorExpressionPtr& expression, const Substitutions& substitutions, int depth,
                               bool& ok) {
  // Null comes back as null, which lets optional parts such as a missing ELSE go through the same
  // call.
  if (!expression) return expression;
  if (depth > kMaxSubstitutionDepth) {
    ok = false;
    return expression;
  }
  // An untouched subtree must come back as the very same pointer. The comparisons below rely on
  // that to tell a change without comparing trees, and to reuse nodes that did not change.
  auto sub = [&](const VelkorExpressionPtr& e) { return Substitute(e, substitutions, depth + 1, ok); };
  auto subList = [&](const NodeList<VelkorExpression>& list, bool& changed) {
    std::vector<VelkorExpressionPtr> out;
    for (const VelkorExpressionPtr& e : list.OrEmpty()) {
      out.push_back(sub(e));
      changed = changed || out.back() != e;
    }
    return NodeList<VelkorExpression>(std::move(out));
  };
  // The definition put in is not itself substituted again. With `a` defined as `a + 1`, `a * 2`
  // becomes `(a + 1) * 2`, and the inner `a` stays the column underneath instead of being replaced
  // forever.
  if (const auto* identifier = expression->As<IdentifierExpression>()) {
    if (const VelkorExpressionPtr* value = FindSubstitution(substitutions, identifier->Name())) {
      const VelkorExpression& v = **value;
      // These forms hold together on their own. Others are wrapped so that operator precedence
      // cannot regroup them: with `x` defined as `a + b`, `x * 2` must become `(a + b) * 2`, not
      // `a + b * 2`.
      if (v.Is<IdentifierExpression>() || v.Is<QualifiedIdentifierExpression>() || v.Is<LiteralExpression>() ||
          v.Is<FunctionCallExpression>() || v.Is<ParenthesizedExpression>())
        return *value;
      return std::make_shared<const ParenthesizedExpression>(*value, expression->Span());
    }
    return expression;
  }
  if (const auto* binary = expression->As<BinaryExpression>()) {
    VelkorExpressionPtr left = sub(binary->Left());
    VelkorExpressionPtr right = sub(binary->Right());
    if (left == binary->Left() && right == binary->Right()) return expression;
    // The rebuilt node keeps the span of the one it replaces, so a later error still points at the
    // place in the query where the expression was written.
    return std::make_shared<const BinaryExpression>(left, binary->Operator(), right, expression->Span());
  }
  if (const auto* unary = expression->As<UnaryExpression>()) {
    VelkorExpressionPtr operand = sub(unary->Operand());
    return operand == unary->Operand() ? expression : unary->WithOperand(operand);
  }
  if (const auto* parenthesized = expression->As<ParenthesizedExpression>()) {
    VelkorExpressionPtr inner = sub(parenthesized->Inner());
    return inner == parenthesized->Inner() ? expression : parenthesized->WithInner(inner);
  }
  // Only the arguments are rewritten; a function that shares its name with an added column keeps
  // that name.
  if (const auto* call = expression->As<FunctionCallExpression>()) {
    bool changed = false;
    NodeList<VelkorExpression> arguments = subList(call->Arguments(), changed);
    return changed ? call->WithArguments(arguments) : expression;
  }
  if (const auto* named = expression->As<NamedArgumentExpression>()) {
    VelkorExpressionPtr value = sub(named->Value());
    return value == named->Value() ? expression : named->WithValue(value);
  }
  if (const auto* array = expression->As<ArrayLiteralExpression>()) {
    bool changed = false;
    NodeList<VelkorExpression> elements = subList(array->Elements(), changed);
    return changed ? array->WithElements(elements) : expression;
  }
  if (const auto* tuple = expression->As<TupleLiteralExpression>()) {
    bool changed = false;
    NodeList<VelkorExpression> elements = subList(tuple->Elements(), changed);
    return changed ? tuple->WithElements(elements) : expression;
  }
  if (const auto* caseExpression = expression->As<CaseExpression>()) {
    bool changed = false;
    std::vector<std::shared_ptr<const CaseWhenExpression>> clauses;
    for (const auto& clause : caseExpression->WhenClauses().OrEmpty()) {
      VelkorExpressionPtr condition = sub(clause->Condition());
      VelkorExpressionPtr value = sub(clause->Value());
      // A clause with nothing replaced is reused as it is, and does not count as a change.
      if (condition == clause->Condition() && value == clause->Value()) {
        clauses.push_back(clause);
        continue;
      }
      changed = true;
      clauses.push_back(std::make_shared<const CaseWhenExpression>(condition, value, clause->Span()));
    }
    // Without an ELSE both sides of the comparison below are null, so its absence is not taken for
    // a change.
    VelkorExpressionPtr otherwise = sub(caseExpression->ElseExpression());
    if (!changed && otherwise == caseExpression->ElseExpression()) return expression;
    return std::make_shared<const CaseExpression>(NodeList<CaseWhenExpression>(std::move(clauses)), otherwise,
                                                  expression->Span());
  }
  // Only the last part is compared: with `total` among the substitutions, `t.total` sets `ok` to
  // false, whatever `t` refers to.
  if (const auto* qualified = expression->As<QualifiedIdentifierExpression>()) {
    // A qualified name of an added column cannot be rewritten here.
    if (!qualified->Parts().empty() && FindSubstitution(substitutions, qualified->Parts().back())) ok = false;
    return expression;
  }
  if (expression->Is<LiteralExpression>() || expression->Is<StarExpression>() || expression->Is<MissingExpression>())
    return expression;
  // Anything else may still name an added column; it is not looked into.
  bool mentions = false;
  // Searches the subtree by name alone. A lambda body that uses a parameter named like an added
  // column therefore stops the rewrite too, which costs the folding but cannot change the meaning.
  std::vector<VelkorNodePtr> pending;
  VisitChildren(*expression, [&](const VelkorNodePtr& child) { pending.push_back(child); });
  while (!pending.empty() && !mentions) {
    const VelkorNodePtr node = pending.back();
    pending.pop_back();
    if (const auto* identifier = node->As<IdentifierExpression>())
      mentions = FindSubstitution(substitutions, identifier->Name()) != nullptr;
    VisitChildren(*node, [&](const VelkorNodePtr& child) { pending.push_back(child); });
  }
  if (mentions) ok = false;
  return expression;
}

}  // namespace

// Searches the projections with a stack of its own instead of recursion, so deep expressions use
// no call stack. Nested queries are searched as well, so a window function inside one also counts.
bool HasWindowFunction(const NodeList<Projection>& projections) {
  for (const ProjectionPtr& projection : projections.OrEmpty()) {
    std::vector<VelkorNodePtr> pending{projection ? projection->Expression() : nullptr};
    while (!pending.empty()) {
      const VelkorNodePtr node = std::move(pending.back());
      pending.pop_back();
      if (!node) continue;
      if (node->Is<WindowExpression>()) return true;
      VisitChildren(*node, [&](const VelkorNodePtr& child) { pending.push_back(child); });
    }
  }
  return false;
}

// Looks through the query's steps, not its source. The match is by name without regard to case or
// scope, so true means the name occurs, not that it resolves to that column. For a qualified name
// the last part decides.
bool OperationsNameColumn(const QueryExpression& query, std::string_view name) {
  std::vector<VelkorNodePtr> pending;
  for (const QueryOperationPtr& step : query.Operations().OrEmpty())
    if (step) pending.push_back(step);
  while (!pending.empty()) {
    const VelkorNodePtr node = std::move(pending.back());
    pending.pop_back();
    if (const auto* identifier = node->As<IdentifierExpression>(); identifier && text::EqualsIgnoreCase(identifier->Name(), name))
      return true;
    if (const auto* qualified = node->As<QualifiedIdentifierExpression>();
        qualified && !qualified->Parts().empty() && text::EqualsIgnoreCase(qualified->Parts().back(), name))
      return true;
    // Nested queries have columns of their own.
    if (node->Is<QueryExpression>()) continue;
    VisitChildren(*node, [&](const VelkorNodePtr& child) { pending.push_back(child); });
  }
  return false;
}

// --- Output names ------------------------------------------------------------------

std::string ProjectionOutputName(const Projection& projection) {
  // A blank alias counts as no alias. The name then comes from the expression, with `value` handed
  // over as the fallback. The checks and rewrites below compare outputs by this name.
  if (projection.Alias() && !text::IsNullOrWhiteSpace(*projection.Alias())) return *projection.Alias();
  return ColumnNameInference::InferColumnName(projection.Expression().get(), "value");
}

// True for a bare name, in parentheses or not, that is in the set: with `total` projected,
// `(total)` matches while `total + 1` and `t.total` do not.
bool IsProjectedNameReference(const VelkorExpressionPtr& expression, const NameSet& names) {
  const VelkorExpression* current = expression.get();
  while (current && current->Is<ParenthesizedExpression>())
    current = current->As<ParenthesizedExpression>()->Inner().get();
  const auto* identifier = current ? current->As<IdentifierExpression>() : nullptr;
  return identifier && names.contains(identifier->Name());
}

// Builds one plain reference for each declared column, in declared order and without an alias. The
// declared columns are given the span of the node.
NodeList<Projection> RelTypedProjectOutputProjections(const VelkorRelProjectNode& node) {
  std::vector<ProjectionPtr> projections;
  for (const ClickHouseColumn& column : node.TypeColumns().OrEmpty())
    projections.push_back(std::make_shared<const Projection>(
        std::make_shared<const IdentifierExpression>(column.Name(), node.Span()), std::nullopt, node.Span()));
  return NodeList<Projection>(std::move(projections));
}

// Keys come first and aggregates after them, and this order becomes the order of the output
// columns.
NodeList<Projection> AggregateOutputProjections(const VelkorRelAggregateNode& node) {
  std::vector<ProjectionPtr> projections;
  // The key projections are preferred because they can carry aliases. Without them the bare key
  // expressions serve, and their names must be inferred.
  if (!node.GroupKeyProjections().OrEmpty().empty()) {
    for (const ProjectionPtr& projection : node.GroupKeyProjections().OrEmpty()) projections.push_back(projection);
  } else {
    for (const VelkorRelScalar& key : node.GroupKeys())
      projections.push_back(std::make_shared<const Projection>(key.Syntax, std::nullopt, key.Span));
  }
  for (const ProjectionPtr& projection : node.AggregateProjections().OrEmpty()) projections.push_back(projection);
  return NodeList<Projection>(std::move(projections));
}

// --- Joins ---------------------------------------------------------------------------

void SelectValidator::ValidateJoinOutputCollisions(const VelkorRelNodePtr& root) {
  // The duplicates are looked for in the root's row type, so a collision that a later step has
  // already dropped or renamed is not reported.
  const std::vector<VelkorRelJoinNodePtr> joins = VelkorRelWalkers::FindRelJoins(root);
  if (joins.empty()) return;
  // Names and aliases in order of first appearance, counted through an
  // index: a chain of joins holds a few names many times and many aliases.
  std::vector<std::string> names;
  std::vector<int> counts;
  // The keys are views of the row type's own strings. They must not point into `names`, whose
  // short strings move when that vector grows.
  std::unordered_map<std::string_view, std::size_t, text::IgnoreCaseHash, text::IgnoreCaseEqual> nameIndex;
  for (const VelkorRelColumn& column : root->RowType().Columns) {
    // The size before the push is the index the new name will get. For columns id, name, ID the
    // names are id and name with counts 2 and 1, and the error lists `id` in its first spelling.
    const auto [it, added] = nameIndex.try_emplace(column.Name, names.size());
    if (added) {
      names.push_back(column.Name);
      counts.push_back(1);
    } else {
      ++counts[it->second];
    }
  }
  std::vector<std::string> collisions;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (counts[i] > 1) collisions.push_back(names[i]);
  if (collisions.empty()) return;
  std::vector<std::string> aliases;
  std::unordered_set<std::string_view, text::IgnoreCaseHash, text::IgnoreCaseEqual> seenAliases;
  // Lists the aliases of the joined relations, each once; the relation the chain starts from is
  // not among them.
  for (const VelkorRelJoinNodePtr& join : joins)
    if (seenAliases.insert(join->Alias()).second) aliases.push_back(join->Alias());
  // One error covers the whole set of duplicates and stands at the last join in the list.
  diagnostics_.AddError(
      codes::kTypeCheck,
      "Join output has unresolved duplicate column name(s): " + text::Join(collisions, ", ") +
          ". Select or alias each colliding output explicitly. Relation aliases: " + text::Join(aliases, ", ") + ".",
      joins.back()->Span());
}

void SelectValidator::ValidateJoinAliases(const VelkorRelNodePtr& root) {
  // Two relations under one alias would be one name in the FROM clause,
  // and the second one's columns would hide behind the first's.
  const std::vector<VelkorRelJoinNodePtr> joins = VelkorRelWalkers::FindRelJoins(root);
  if (joins.empty()) return;
  NameSet seen;
  // The relation the chain starts from has no join node of its own, so its alias is put in first.
  // Otherwise a join reusing that alias would pass unnoticed.
  if (const std::optional<std::string> alias = LeafAlias(root); alias && !text::IsNullOrWhiteSpace(*alias))
    seen.insert(*alias);
  for (const VelkorRelJoinNodePtr& join : joins) {
    // The first use of an alias stands and each repeat is reported at its own join. With the
    // aliases o, c, O, the third is an error because the set ignores case.
    if (seen.insert(join->Alias()).second) continue;
    diagnostics_.AddError(codes::kTypeCheck,
                          "Join relation alias '" + join->Alias() +
                              "' is already used by another relation of the query. Give the joined relation an "
                              "alias of its own with .as(name).",
                          join->Span());
  }
}

// --- Set operations --------------------------------------------------------------------

void SelectValidator::ValidateSetOperationCompatibility(const VelkorRelNodePtr& root, const QueryExpression* query) {
  for (const VelkorRelSetOpNodePtr& setOp : VelkorRelWalkers::FindRelSetOps(root)) {
    // The left side as it stands at the set operation: without the aliases
    // of array joins that follow it.
    NameSet later;
    // Without the query the later array joins are unknown, and the left side is taken with the
    // columns it has.
    if (query)
      for (const std::string& alias : ColumnNameInference::ArrayJoinAliasesAfter(*query, setOp->Query().get()))
        later.insert(alias);
    std::vector<VelkorRelColumn> leftColumns;
    for (const VelkorRelColumn& column : InputRowType(*setOp).Columns)
      if (!later.contains(column.Name)) leftColumns.push_back(column);
    const VelkorRelColumnList left(std::move(leftColumns));
    // A right side without a plan counts as having no columns, so it shows up as a difference in
    // column counts.
    const auto& right =
        setOp->RightPlan().Root ? setOp->RightPlan().Root->RowType().Columns : VelkorRelRowType::Empty().Columns;
    // Stops at the first repeated name and leaves the set incomplete; the sets are compared only
    // when both calls return true.
    auto distinctNames = [](const VelkorRelColumnList& columns, NameSet& names) {
      for (const VelkorRelColumn& column : columns)
        if (!names.insert(column.Name).second) return false;
      return true;
    };
    bool byName = text::ToUpperInvariant(setOp->Operator()).find("BY NAME") != std::string::npos;
    // Columns are also matched by name when both sides hold the same distinct names in some order.
    // For (id, name) against (name, id), `id` is compared with `id`. For (id, name) against (id,
    // title), the comparison goes by position.
    if (!byName && left.size() == right.size()) {
      NameSet leftNames, rightNames;
      // Both sets are sorted by the same case-blind order, so equal sets line up element by
      // element.
      byName = distinctNames(left, leftNames) && distinctNames(right, rightNames) &&
               std::equal(leftNames.begin(), leftNames.end(), rightNames.begin(), rightNames.end(),
                          [](const std::string& a, const std::string& b) { return text::EqualsIgnoreCase(a, b); });
    }
    std::vector<std::string> issues;
    if (left.size() != right.size())
      issues.push_back("T0 has " + std::to_string(left.size()) + " columns while T1 has " +
                       std::to_string(right.size()));
    // Stops at the shorter side; columns beyond it appear only through the difference in counts
    // above.
    for (std::size_t i = 0; i < std::min(left.size(), right.size()); ++i) {
      const VelkorRelColumn& l = left[i];
      const VelkorRelColumn* r = &right[i];
      if (byName) {
        auto it = std::find_if(right.begin(), right.end(),
                               [&](const VelkorRelColumn& c) { return text::EqualsIgnoreCase(c.Name, l.Name); });
        // In a by-name match the right column comes from the search, not from index i, and may sit
        // anywhere in the operand.
        r = it == right.end() ? nullptr : &*it;
        if (!r) {
          issues.push_back("T1 is missing aligned column '" + l.Name + "'");
          continue;
        }
      }
      // It is enough that one side's type can be assigned to the other's. An issue is raised only
      // when neither direction works.
      if (!Assignable(l.Type, r->Type) && !Assignable(r->Type, l.Type))
        issues.push_back((byName ? l.Name : "position " + std::to_string(i + 1)) + " is " + l.Type.DisplayName() +
                         " in T0 but " + r->Type.DisplayName() + " in T1");
    }
    // The issues of one set operation are joined into one error; further set operations in the
    // plan are checked on their own.
    if (!issues.empty())
      diagnostics_.AddError(codes::kTypeCheck,
                            "Incompatible set-operation operands for '" + setOp->Operator() +
                                "'. The result keeps the left symbolic base T0: " + text::Join(issues, "; ") + ".",
                            setOp->Span());
  }
}

// --- Typed steps and row shapes ----------------------------------------------------------

std::vector<std::string> TypedColumnIssues(const ClickHouseColumnList& actual,
                                           const ClickHouseColumnList& expected) {
  // Finds a column by name without regard to case. The first one wins if the rows hold the name
  // twice.
  auto find = [&](const std::string& name) -> const ClickHouseColumn* {
    for (const ClickHouseColumn& column : actual.OrEmpty())
      if (text::EqualsIgnoreCase(column.Name(), name)) return &column;
    return nullptr;
  };
  std::vector<std::string> missing, incompatible;
  // Goes through the expected columns only, so extra columns in the rows are no issue and neither
  // is a different order.
  for (const ClickHouseColumn& column : expected.OrEmpty()) {
    const ClickHouseColumn* found = find(column.Name());
    if (!found)
      missing.push_back(column.Name());
    else if (!Assignable(found->Type(), column.Type()))
      incompatible.push_back(column.Name() + " is " + found->Type().DisplayName() + " but " +
                             column.Type().DisplayName() + " was requested");
  }
  // At most two entries, one for missing and one for incompatible columns, and none when the rows
  // satisfy the request. Rows with just `id`, checked against `id` and `name`, give `missing
  // columns: name`.
  std::vector<std::string> issues;
  if (!missing.empty()) issues.push_back("missing columns: " + text::Join(missing, ", "));
  if (!incompatible.empty()) issues.push_back("incompatible columns: " + text::Join(incompatible, ", "));
  return issues;
}

// Writes the columns as `[id: UInt64, name: String]`. A row shape check has columns but no type
// text to quote, so its message uses this.
std::string RenderColumnContract(const ClickHouseColumnList& columns) {
  std::vector<std::string> parts;
  for (const ClickHouseColumn& column : columns.OrEmpty()) parts.push_back(column.Name() + ": " + column.Type().DisplayName());
  return "[" + text::Join(parts, ", ") + "]";
}

void SelectValidator::ValidateRelTypedColumns(const std::string& label, const std::optional<std::string>& typeText,
                                              const VelkorRelRowType& rowType,
                                              const ClickHouseColumnList& typeColumns, const SourceSpan& span) {
  // Without a type text or declared columns there is nothing to hold the rows to, and the step
  // passes without an error.
  if (!typeText || text::IsNullOrWhiteSpace(*typeText) || typeColumns.OrEmpty().empty()) return;
  const std::vector<std::string> issues = TypedColumnIssues(ToColumns(rowType), typeColumns);
  if (!issues.empty())
    diagnostics_.AddError(
        codes::kTypeCheck,
        label + " requires the current row type to satisfy '" + *typeText + "': " + text::Join(issues, "; ") + ".",
        span);
}

void SelectValidator::ValidateRelTypedAssertions(const VelkorRelNodePtr& root) {
  // Follows the chain from the outermost step inwards. A typed step is held against the rows it
  // reads, because its own row type already describes the result of the step.
  for (const VelkorRelNode* node = root.get(); node; node = node->InputNode().get()) {
    if (const auto* project = node->As<VelkorRelProjectNode>()) {
      const std::string text = project->TypeText().value_or("");
      if (project->ProjectKind() == VelkorRelProjectKind::TypedSelect)
        ValidateRelTypedColumns("select[" + text + "]", project->TypeText(), InputRowType(*project),
                                project->TypeColumns(), project->Span());
      else if (project->ProjectKind() == VelkorRelProjectKind::TypedRemoveColumn)
        ValidateRelTypedColumns("removeColumn[" + text + "]", project->TypeText(), InputRowType(*project),
                                project->TypeColumns(), project->Span());
    } else if (const auto* aggregate = node->As<VelkorRelAggregateNode>()) {
      // For a typed grouping, the declared key columns must exist in the rows before they are
      // grouped.
      if (!aggregate->TypedGroupColumns().OrEmpty().empty())
        ValidateRelTypedColumns("group { by[" + aggregate->TypedGroupTypeText().value_or("") + "] }",
                                aggregate->TypedGroupTypeText(), InputRowType(*aggregate),
                                aggregate->TypedGroupColumns(), aggregate->Span());
    } else if (node->Is<VelkorRelSetOpNode>() || !node->InputNode()) {
      // Set operations end the walk: the typed steps before them describe
      // the left operand only.
      return;
    }
  }
}

void SelectValidator::ValidateRowShapes(const VelkorRelNodePtr& root) {
  // A row shape is checked against its input at the place where it stands in the chain, so steps
  // after it have no influence on the result.
  for (const VelkorRelRowShapeNodePtr& shape : VelkorRelWalkers::FindRelRowShapes(root)) {
    const std::vector<std::string> issues = TypedColumnIssues(ToColumns(InputRowType(*shape)), shape->ExpectedColumns());
    if (!issues.empty())
      diagnostics_.AddError(codes::kTypeCheck,
                            "rowShape requires the current row type to satisfy '" +
                                RenderColumnContract(shape->ExpectedColumns()) + "': " + text::Join(issues, "; ") + ".",
                            shape->Span());
  }
}

// --- Grouping and added columns ------------------------------------------------------------

void SelectValidator::ValidateGroupedSelect(const VelkorRelNodePtr& root, const VelkorRelAggregateNodePtr& aggregate,
                                            const NodeList<Projection>& projections) {
  // Null when there is no aggregate or no select over it, and then there is nothing to check.
  const VelkorRelProjectNodePtr select = GroupedSelectNode(root, aggregate);
  if (!select) return;
  // What the select may read: the grouping's outputs and whatever later
  // steps put beside them (added columns, array-join aliases, joined
  // relations), that is the columns of the rows the select reads.
  NameSet grouped;
  // The names come from the same function that names the outputs, so a key without an alias is
  // known by its inferred name.
  for (const ProjectionPtr& projection : projections.OrEmpty()) grouped.insert(ProjectionOutputName(*projection));
  for (const VelkorRelColumn& column : InputRowType(*select).Columns) grouped.insert(column.Name);
  const auto notGrouped = [&](const std::string& name, const SourceSpan& span) {
    diagnostics_.AddError(codes::kTypeCheck, "Expression '" + name + "' is not being grouped", span);
  };
  // A bare name is checked directly and reported at the select item. A computed expression is
  // searched for the names it reads, each reported where it occurs.
  for (const VelkorRelScalar& expression : select->Expressions()) {
    const VelkorExpression* inner = expression.Syntax.get();
    while (inner && inner->Is<ParenthesizedExpression>()) inner = inner->As<ParenthesizedExpression>()->Inner().get();
    if (!inner) continue;
    // A name also passes when it is a scalar in scope or a compile-time value, as neither is read
    // from the grouped rows.
    if (inner->Is<IdentifierExpression>() || inner->Is<QualifiedIdentifierExpression>()) {
      const std::string name = ColumnNameInference::InferColumnName(inner, "");
      if (!text::IsNullOrWhiteSpace(name) && !grouped.contains(name) && !lowerer_.IsScalarNameInScope(name) &&
          !lowerer_.CompileTimeValues().Contains(name))
        notGrouped(name, expression.Span);
      continue;
    }
    // A computed expression: every column it reads must be there after the
    // grouping (its function's name is no column).
    NameSet lambdaParameters;
    // Gathers the references first and judges them after the walk. With only `country` and `total`
    // left by the grouping, `total / visits` is reported for `visits` alone, provided that name
    // means nothing else in scope.
    std::vector<VelkorNodePtr> pending{expression.Syntax};
    std::vector<std::pair<std::string, SourceSpan>> references;
    while (!pending.empty()) {
      const VelkorNodePtr node = std::move(pending.back());
      pending.pop_back();
      if (!node) continue;
      // The parameters are gathered over the whole expression before a reference is tested,
      // because the stack does not visit nodes in source order. A parameter's name is therefore
      // accepted throughout the expression, not just inside its lambda.
      if (const auto* lambda = node->As<LambdaExpression>())
        for (const std::string& parameter : lambda->Parameters().OrEmpty()) lambdaParameters.insert(parameter);
      if (const auto* identifier = node->As<IdentifierExpression>())
        references.emplace_back(identifier->Name(), identifier->Span());
      else if (const auto* qualified = node->As<QualifiedIdentifierExpression>();
               qualified && !qualified->Parts().empty())
        references.emplace_back(qualified->Parts().back(), qualified->Span());
      // A nested query is not entered, as the names in it belong to its own rows.
      if (node->Is<QueryExpression>()) continue;
      VisitChildren(*node, [&](const VelkorNodePtr& child) { pending.push_back(child); });
    }
    // The stack hands out the last child first, so the references are put back in source order and
    // errors appear in the order the text is read.
    std::sort(references.begin(), references.end(),
              [](const auto& a, const auto& b) { return a.second.Start.Offset < b.second.Start.Offset; });
    for (const auto& [name, span] : references)
      if (!grouped.contains(name) && !lambdaParameters.contains(name) && !lowerer_.IsScalarNameInScope(name) &&
          !lowerer_.CompileTimeValues().Contains(name) && !lowerer_.ExtensionColumns().Contains(name))
        notGrouped(name, span);
  }
}

void SelectValidator::ValidateAddColumnOverwrites(const NodeList<Projection>& projections,
                                                  const QueryContext* context) {
  // Without a context the existing columns are unknown, so no overwrite can be detected.
  if (!context || projections.OrEmpty().empty()) return;
  std::vector<std::string> overwritten;
  const Projection* first = nullptr;
  for (const ProjectionPtr& projection : projections.OrEmpty()) {
    const std::string name = ProjectionOutputName(*projection);
    // The context must describe the rows before the columns are added. If it already held them,
    // each added column would look like an overwrite of itself.
    if (!context->FindColumn(name)) continue;
    if (!first) first = projection.get();
    // A name added twice is listed once, in the spelling met first.
    if (std::none_of(overwritten.begin(), overwritten.end(),
                     [&](const std::string& seen) { return text::EqualsIgnoreCase(seen, name); }))
      overwritten.push_back(name);
  }
  // A single error names the overwritten columns and stands at the first projection that caused
  // one.
  if (first)
    diagnostics_.AddError(
        codes::kTypeCheck,
        "addColumn cannot overwrite existing columns without explicit resolution: " + text::Join(overwritten, ", "),
        first->Span());
}

// --- Expressions of the steps ---------------------------------------------------------------

void SelectValidator::ValidateSelectExpression(const VelkorExpressionPtr& expression, const QueryContext* context) {
  // Each call below passes the context the expression is written in.
  expressions_.ValidateExpression(expression, context);
}

// Checks the expressions that act before the select: lateral calls, join conditions, filters, and
// the grouping with its condition. What matters is the row type given to each, since it decides
// which names are found.
void SelectValidator::ValidateSourceExpressions(const QueryContextPtr& context, const VelkorRelNodePtr& root,
                                                const VelkorRelAggregateNodePtr& aggregate) {
  if (!root) return;
  // Derives a context from the level's own one for the given row type, so that names are looked up
  // in the rows a particular step works on.
  auto at = [&](const VelkorRelRowType& rowType) { return VelkorRelRowTypes::ContextForRowType(context, rowType); };
  const QueryContextPtr rootContext = at(root->RowType());
  for (const auto& rows : VelkorRelWalkers::FindRelLateralRowsFromWithOrdinality(root))
    ValidateSelectExpression(rows->FunctionCall().Syntax, rootContext.get());
  // A condition reads both sides of the join, so it is checked against the row the join puts out
  // and not against its input, which is the left side alone.
  for (const auto& join : VelkorRelWalkers::FindRelJoins(root))
    ValidateSelectExpression(join->On().Syntax, at(join->RowType()).get());
  for (const auto& filter : VelkorRelWalkers::FindRelFilters(root)) {
    // The context is kept in a local because the checks take a raw pointer, and it has to outlive
    // the loop over the predicates.
    const QueryContextPtr filterContext = at(InputRowType(*filter));
    for (const VelkorRelScalar& predicate : filter->Predicates())
      ValidateSelectExpression(predicate.Syntax, filterContext.get());
  }
  if (!aggregate) return;
  // Keys and aggregates are computed from the rows before grouping, so they are checked against
  // the aggregate's input.
  const QueryContextPtr groupContext = at(InputRowType(*aggregate));
  for (const VelkorRelScalar& key : aggregate->GroupKeys()) ValidateSelectExpression(key.Syntax, groupContext.get());
  for (const VelkorRelScalar& value : aggregate->Aggregates()) ValidateSelectExpression(value.Syntax, groupContext.get());
  if (aggregate->Having()) {
    // The condition reads the grouped rows and the group's own outputs (its
    // keys' and aggregates' names), as HAVING does in the generated SQL.
    const auto& input = InputRowType(*aggregate).Columns.OrEmpty();
    // Starts from a copy of the input columns and adds the outputs that are not there yet. Input
    // (country, amount) with output (country, total) gives (country, amount, total).
    std::vector<VelkorRelColumn> columns(input.begin(), input.end());
    for (const VelkorRelColumn& output : aggregate->RowType().Columns.OrEmpty()) {
      // On a shared name the input column stays and the output is left out, so the name is not in
      // the row twice.
      const bool known = std::any_of(columns.begin(), columns.end(), [&](const VelkorRelColumn& column) {
        return text::EqualsIgnoreCase(column.Name, output.Name);
      });
      if (!known) columns.push_back(output);
    }
    const QueryContextPtr havingContext = at(VelkorRelRowType{VelkorRelColumnList(std::move(columns))});
    ValidateSelectExpression(aggregate->Having()->Syntax, havingContext.get());
  }
}

// Checks the select's values and the added columns. With `checkProjections` set the projections
// are validated in full; otherwise just the branch types of conditionals are checked, with
// aggregate outputs replaced by their definitions.
void SelectValidator::ValidateProjectionExpressions(const QueryContextPtr& context, const VelkorRelNodePtr& root,
                                                    const NodeList<Projection>& projections, bool checkProjections,
                                                    const std::vector<VelkorRelProjectNodePtr>& addNodes) {
  if (!root) return;
  auto at = [&](const VelkorRelRowType& rowType) { return VelkorRelRowTypes::ContextForRowType(context, rowType); };
  // An aggregate's output is read as the aggregate itself, over the rows it
  // is computed from, where a conditional's values are held to one type:
  // that knows more of its type than the grouped row does.
  const VelkorRelAggregateNodePtr aggregate = VelkorRelWalkers::FindRelAggregate(root);
  // Maps an aggregate's alias to its expression. Aggregates without an alias are left out, as no
  // name leads to them.
  OrderedIgnoreCaseMap<VelkorExpressionPtr> outputs;
  if (aggregate)
    for (const ProjectionPtr& output : aggregate->AggregateProjections().OrEmpty())
      if (output && output->Alias() && output->Expression()) outputs.Set(*output->Alias(), output->Expression());
  // Replaces output names by the aggregates behind them. A found aggregate is returned without
  // being searched itself, so `sum(amount)` named `amount` is not expanded inside its own
  // argument. The function object is needed because the lambda passes itself on for the children.
  std::function<VelkorExpressionPtr(const VelkorExpressionPtr&)> inline_ = [&](const VelkorExpressionPtr& e) {
    if (!e) return e;
    if (const auto* identifier = e->As<IdentifierExpression>())
      if (const VelkorExpressionPtr* found = outputs.Find(identifier->Name())) return *found;
    return RebuildExpressionChildren(e, inline_);
  };
  // The rows the aggregate reads. Once an output name has been replaced by its aggregate, the
  // columns inside can only be found here, not in the grouped row.
  const QueryContextPtr aggregateInput =
      aggregate && aggregate->Input() ? at(aggregate->Input()->RowType()) : nullptr;
  if (checkProjections) {
    const VelkorRelProjectNodePtr project = VelkorRelWalkers::FindRelProject(root, VelkorRelProjectKind::Project);
    // Without a select node the projections are checked against the rows the whole plan puts out.
    const QueryContextPtr projectContext = at(project ? InputRowType(*project) : root->RowType());
    // A star names no single column, so there is no expression to check.
    for (const ProjectionPtr& projection : projections.OrEmpty())
      if (!projection->Expression()->Is<StarExpression>())
        ValidateSelectExpression(projection->Expression(), projectContext.get());
  } else if (const VelkorRelProjectNodePtr project =
                 VelkorRelWalkers::FindRelProject(root, VelkorRelProjectKind::Project)) {
    // A select over grouped rows reads the grouping's outputs; its values
    // still need one type wherever a conditional chooses between them.
    const QueryContextPtr projectContext = aggregateInput ? aggregateInput : at(InputRowType(*project));
    // With no aliased aggregates there is nothing to replace, and the expression is checked as
    // written.
    for (const ProjectionPtr& projection : projections.OrEmpty())
      expressions_.ValidateBranchTypesIn(outputs.Empty() ? projection->Expression() : inline_(projection->Expression()),
                            projectContext.get());
  }
  const std::vector<VelkorRelProjectNodePtr> afterGrouping =
      aggregate ? ClickHouseLowerer::AddedAfterSelect(root, aggregate) : std::vector<VelkorRelProjectNodePtr>();
  // An added column is checked against the rows it reads, so it can see columns added by steps
  // before it but not its own output.
  for (const auto& node : addNodes) {
    const QueryContextPtr addContext = at(InputRowType(*node));
    // The second check needs aggregates to put in, the rows to read them over, and a column that
    // is in the list of those added after the grouping.
    const bool grouped = !outputs.Empty() && aggregateInput &&
                         std::find(afterGrouping.begin(), afterGrouping.end(), node) != afterGrouping.end();
    for (const VelkorRelScalar& expression : node->Expressions()) {
      ValidateSelectExpression(expression.Syntax, addContext.get());
      // The names were checked above against the rows as they stand. Here `case when big then
      // total else 0 end` is checked as if `total` were written `sum(amount)`, over the rows
      // before grouping.
      if (grouped) expressions_.ValidateBranchTypesIn(inline_(expression.Syntax), aggregateInput.get());
    }
  }
}

// Checks the steps that order or cut down the result: distinct-on, sort, qualify, limit and
// offset. The two projection lists serve only to recognise orderings that name an output.
void SelectValidator::ValidateOrderingExpressions(const QueryContextPtr& context, const VelkorRelNodePtr& root,
                                                  const NodeList<Projection>& projections,
                                                  const NodeList<Projection>& added) {
  if (!root) return;
  auto at = [&](const VelkorRelRowType& rowType) { return VelkorRelRowTypes::ContextForRowType(context, rowType); };
  NameSet projected;
  // Both the selected and the added columns can be named by an ordering, so their names go into
  // one set.
  for (const NodeList<Projection>* list : {&projections, &added})
    for (const ProjectionPtr& projection : list->OrEmpty()) {
      const std::string name = ProjectionOutputName(*projection);
      if (!text::IsNullOrWhiteSpace(name)) projected.insert(name);
    }
  // The distinct-on expressions get no exemption for output names and are checked against the rows
  // that step reads.
  if (const auto distinctOn = VelkorRelWalkers::FindRelDistinctOn(root)) {
    const QueryContextPtr distinctContext = at(InputRowType(*distinctOn));
    for (const VelkorRelScalar& expression : distinctOn->Expressions())
      ValidateSelectExpression(expression.Syntax, distinctContext.get());
  }
  if (const auto sort = VelkorRelWalkers::FindRelSort(root)) {
    const QueryContextPtr sortContext = at(InputRowType(*sort));
    // An ordering by an output name is not an expression over the input.
    for (const VelkorRelOrdering& ordering : sort->Orderings())
      if (!IsProjectedNameReference(ordering.Expression.Syntax, projected))
        ValidateSelectExpression(ordering.Expression.Syntax, sortContext.get());
  }
  // The temporary context lives until the end of the full call, so handing over its raw pointer is
  // sound here.
  if (const auto qualify = VelkorRelWalkers::FindRelQualify(root))
    ValidateSelectExpression(qualify->Predicate().Syntax, at(InputRowType(*qualify)).get());
  // Limits and offsets are checked without a context: no name in them is
  // ever an unknown column.
  if (const auto limit = VelkorRelWalkers::FindRelLimit(root)) ValidateSelectExpression(limit->Count().Syntax, nullptr);
  if (const auto offset = VelkorRelWalkers::FindRelOffset(root))
    ValidateSelectExpression(offset->Count().Syntax, nullptr);
}

// --- The output of a query level -------------------------------------------------------------

NodeList<Projection> ImplicitProjections(const QueryExpression& query,
                                         const QueryContextPtr& context,
                                         const VelkorRelationPlan& plan,
                                         const NodeList<Projection>& added) {
  // Names in `added` are kept out of the candidates, so the list returned here does not repeat
  // them.
  NameSet addedNames;
  for (const ProjectionPtr& projection : added.OrEmpty()) addedNames.insert(ProjectionOutputName(*projection));
  std::vector<std::string> candidates;
  if (plan.Root)
    for (const VelkorRelColumn& column : plan.Root->RowType().Columns)
      if (!addedNames.contains(column.Name)) candidates.push_back(column.Name);
  // The generated projections have no text of their own and borrow the span of the source, or of
  // the query when it has no source.
  const SourceSpan span = query.Source() ? query.Source()->Span() : query.Span();
  auto star = [&] {
    return NodeList<Projection>({std::make_shared<const Projection>(std::make_shared<const StarExpression>(span),
                                                                    std::nullopt, span)});
  };
  // Nothing known about the source's columns (an unresolved source): all
  // of them, never an empty select list; when removals took every column
  // but added ones, those alone.
  if (candidates.empty()) {
    // An empty candidate list has two causes, told apart here: the columns are unknown, or
    // removals took them away. With removals but nothing added, the result is still a star.
    const bool removes = std::any_of(query.Operations().OrEmpty().begin(), query.Operations().OrEmpty().end(),
                                     [](const QueryOperationPtr& step) {
                                       return step && (step->Is<RemoveColumnOperation>() ||
                                                       step->Is<TypedRemoveColumnOperation>());
                                     });
    if (removes && !added.OrEmpty().empty()) return NodeList<Projection>(std::vector<ProjectionPtr>{});
    return star();
  }
  // A star leaves out what array joins add, and keeps what removeColumn
  // steps take away.
  bool arrayJoined = false;
  for (const QueryOperationPtr& step : query.Operations().OrEmpty()) {
    if (const auto* call = step ? step->As<ExtensionMethodOperation>() : nullptr;
        call && (call->Name() == "arrayJoin" || call->Name() == "leftArrayJoin"))
      arrayJoined = true;
    // The flag really means that a star would give other columns than the candidates, so removals
    // set it as well as array joins.
    if (step && (step->Is<RemoveColumnOperation>() || step->Is<TypedRemoveColumnOperation>())) arrayJoined = true;
  }
  // Over a CTE a star is kept when it means exactly the candidates: the same number of columns
  // with the same names in the same order. Any difference makes the columns be written out by
  // name.
  if (context && context->IsCte && !arrayJoined) {
    const ClickHouseColumnList own = context->Columns();
    bool same = own.OrEmpty().size() == candidates.size();
    // The sizes were compared first, so the index stays within both lists.
    for (std::size_t i = 0; same && i < candidates.size(); ++i)
      same = text::EqualsIgnoreCase(own.OrEmpty()[i].Name(), candidates[i]);
    if (same) return star();
  }
  std::vector<ProjectionPtr> projections;
  for (const std::string& name : candidates)
    projections.push_back(
        std::make_shared<const Projection>(std::make_shared<const IdentifierExpression>(name, span), std::nullopt, span));
  return NodeList<Projection>(std::move(projections));
}

// Rewrites a select over a grouping so that it uses the grouping's definitions instead of its
// aliases. With `sum(amount)` named `total`, `total / 2` becomes `sum(amount) / 2`. The same list
// comes back when nothing was replaced.
NodeList<Projection> InlineGroupedOutputs(const NodeList<Projection>& select,
                                          const NodeList<Projection>& grouped) {
  Substitutions substitutions;
  // Outputs without an alias are not replaced, so a plain key is still read by its own name.
  for (const ProjectionPtr& projection : grouped.OrEmpty())
    if (projection->Alias() && !text::IsNullOrWhiteSpace(*projection->Alias()))
      substitutions.emplace_back(*projection->Alias(), projection->Expression());
  if (substitutions.empty()) return select;
  std::vector<ProjectionPtr> out;
  bool changed = false;
  for (const ProjectionPtr& projection : select.OrEmpty()) {
    bool ok = true;
    VelkorExpressionPtr expression = Substitute(projection->Expression(), substitutions, 0, ok);
    // All or nothing: if one projection cannot be rewritten, the whole select is returned as it
    // was, and no mix of aliases and definitions arises.
    if (!ok) return select;
    if (expression == projection->Expression()) {
      out.push_back(projection);
      continue;
    }
    changed = true;
    // The old output name becomes the alias. Otherwise a bare `total` replaced by `sum(amount)`
    // would change the name of the result column.
    out.push_back(std::make_shared<const Projection>(expression, ProjectionOutputName(*projection), projection->Span()));
  }
  return changed ? NodeList<Projection>(std::move(out)) : select;
}

// Removes addColumn steps whose columns a later select consumes, writing the definitions where the
// names were used. Adding net as `price - tax`, then filtering `net > 10` and selecting `net`,
// becomes a filter on `(price - tax) > 10` and a select of `(price - tax)` named `net`. The same
// pointer comes back when nothing was folded.
QueryExpressionPtr InlineConsumedAddColumns(const QueryExpressionPtr& query) {
  if (!query) return query;
  std::vector<QueryOperationPtr> operations = query->Operations().OrEmpty().ToVector();
  // A lateral subquery draws a generated alias when planned; such a query
  // is planned once only, as written.
  for (const QueryOperationPtr& step : operations)
    if (step && step->Is<CrossApplySubqueryOperation>()) return query;
  bool changed = false;
  for (std::size_t i = 0; i < operations.size(); ++i) {
    const auto* add = operations[i] ? operations[i]->As<AddColumnOperation>() : nullptr;
    if (!add) continue;
    // The select that consumes the added columns, with only filters,
    // further added columns, limits and offsets on the way.
    std::size_t selectAt = operations.size();
    // Looks ahead for the nearest select. A step of another kind on the way, such as a sort or a
    // grouping, ends the search without one.
    for (std::size_t j = i + 1; j < operations.size(); ++j) {
      const QueryOperation& step = *operations[j];
      if (step.Is<SelectOperation>()) {
        selectAt = j;
        break;
      }
      if (!step.Is<WhereOperation>() && !step.Is<AddColumnOperation>() && !step.Is<LimitOperation>() &&
          !step.Is<OffsetOperation>())
        break;
    }
    // With no select reached, the added column may be part of the query's output, so its step must
    // stay.
    if (selectAt == operations.size()) continue;
    // A window function cannot move into a filter; such a column stays.
    if (HasWindowFunction(add->Projections())) continue;
    Substitutions substitutions;
    for (const ProjectionPtr& projection : add->Projections().OrEmpty())
      substitutions.emplace_back(ProjectionOutputName(*projection), projection->Expression());
    bool ok = true;
    // The rewrite works on a copy. If it fails halfway, the copy is dropped and the steps in
    // `operations` are still as they were.
    std::vector<QueryOperationPtr> rewritten(operations.begin(), operations.end());
    auto rewriteProjections = [&](const NodeList<Projection>& projections) {
      std::vector<ProjectionPtr> out;
      for (const ProjectionPtr& projection : projections.OrEmpty()) {
        VelkorExpressionPtr expression = Substitute(projection->Expression(), substitutions, 0, ok);
        if (expression == projection->Expression()) {
          out.push_back(projection);
          continue;
        }
        // The projection keeps the name it had.
        out.push_back(std::make_shared<const Projection>(expression, ProjectionOutputName(*projection),
                                                         projection->Span()));
      }
      return NodeList<Projection>(std::move(out));
    };
    // A select or added column that names one of the added columns after
    // an earlier item of the same step took the name of a column the
    // definition reads would read that item instead: such a column stays.
    NameSet read;
    // Collects the unqualified names that the definitions read, by walking each definition with a
    // stack.
    for (const auto& [name, definition] : substitutions) {
      std::vector<VelkorNodePtr> pending{definition};
      while (!pending.empty()) {
        const VelkorNodePtr node = std::move(pending.back());
        pending.pop_back();
        if (!node) continue;
        if (const auto* identifier = node->As<IdentifierExpression>()) read.insert(identifier->Name());
        VisitChildren(*node, [&](const VelkorNodePtr& child) { pending.push_back(child); });
      }
    }
    bool captured = false;
    // Looks at the added columns and selects between the step and the consuming select, that
    // select included. Filters, limits and offsets give no names and are skipped.
    for (std::size_t j = i + 1; j <= selectAt && !captured; ++j) {
      const NodeList<Projection>* list = nullptr;
      if (const auto* later = operations[j]->As<AddColumnOperation>()) list = &later->Projections();
      if (const auto* select = operations[j]->As<SelectOperation>()) list = &select->Projections();
      if (!list) continue;
      for (const ProjectionPtr& projection : list->OrEmpty()) {
        const auto* identifier = projection->Expression() ? projection->Expression()->As<IdentifierExpression>() : nullptr;
        const std::string name = ProjectionOutputName(*projection);
        // With `total` defined as `a + b`, an item giving the name `a` to some other column blocks
        // the folding. Selecting plain `a` does not, because the name still means the same column.
        // The position within the list is not considered, so an item after the use of `total`
        // blocks it too.
        if (read.contains(name) && !(identifier && text::EqualsIgnoreCase(identifier->Name(), name))) captured = true;
      }
    }
    if (captured) continue;
    // Rewrites up to and including the select. Steps after it read the select's outputs, whose
    // names are kept, so they need no change.
    for (std::size_t j = i + 1; j <= selectAt; ++j) {
      const QueryOperationPtr& step = operations[j];
      if (const auto* where = step->As<WhereOperation>())
        rewritten[j] = where->WithPredicate(Substitute(where->Predicate(), substitutions, 0, ok));
      else if (const auto* limit = step->As<LimitOperation>())
        rewritten[j] = limit->WithCount(Substitute(limit->Count(), substitutions, 0, ok));
      else if (const auto* offset = step->As<OffsetOperation>())
        rewritten[j] = offset->WithCount(Substitute(offset->Count(), substitutions, 0, ok));
      else if (const auto* later = step->As<AddColumnOperation>())
        rewritten[j] = later->WithProjections(rewriteProjections(later->Projections()));
      else if (const auto* select = step->As<SelectOperation>())
        rewritten[j] = select->WithProjections(rewriteProjections(select->Projections()));
    }
    // One flag gathers the outcome of all the substitutions above, so a single use that cannot be
    // rewritten keeps the added column and discards the copy.
    if (!ok) continue;
    // An offset right after a limit is that limit's OFFSET; with the added
    // column between them the offset skips rows of the limited ones, and
    // the column stays to keep the two apart.
    if (i > 0 && i + 1 < operations.size() && operations[i - 1] && operations[i - 1]->Is<LimitOperation>() &&
        operations[i + 1] && operations[i + 1]->Is<OffsetOperation>())
      continue;
    // The definitions now stand where the names were used, so the step itself can go, and the
    // steps after it move down by one.
    rewritten.erase(rewritten.begin() + static_cast<std::ptrdiff_t>(i));
    // Later rounds work on the rewritten steps, which lets chains fold one by one. With `a` as `x
    // * 2` and then `b` as `a + 1`, the first round makes `b` into `(x * 2) + 1`, and the next
    // puts that into the select.
    operations = std::move(rewritten);
    changed = true;
    // The next step has moved to index i, so the loop must visit that index again. At zero the
    // unsigned value wraps around, and the loop's increment brings it back to zero.
    --i;
  }
  if (!changed) return query;
  return query->WithOperations(NodeList<QueryOperation>(std::move(operations)));
}

}  // namespace velkor
