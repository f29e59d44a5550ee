/*
 * Applies a caller's rewrite to the direct children of an expression and puts the node together
 * again. It does not descend by itself: the callback recurses by calling RebuildExpressionChildren
 * for its own node, as argument substitution does. Nodes are not modified; a changed child leads
 * to a new parent, while an unchanged one lets the original pointer through. Callers rely on that
 * identity to tell cheaply whether a subtree changed, so each branch compares pointers before it
 * builds anything.
 */
#include "compiler/check/ExtensionExpressionRewriter.h"

namespace velkor {

namespace {

// Null items are kept as null without calling the rewrite. `changed` is only set here, not
// cleared, so one flag can gather changes over several lists; if it is already true on entry, a
// new list is returned even when its items are the same.
template <class T>
NodeList<T> RewriteList(const NodeList<T>& list, const ExpressionRewrite& rewrite, bool& changed) {
  std::vector<std::shared_ptr<const T>> items;
  for (const auto& item : list.OrEmpty()) {
    auto next = item ? rewrite(item) : item;
    changed = changed || next != item;
    items.push_back(std::move(next));
  }
  return changed ? NodeList<T>(std::move(items)) : list;
}

// Rewrites the arguments but does not offer the call itself to the callback, so the result is
// still a function call, as the aggregate and window nodes holding it require.
FunctionCallExpressionPtr RewriteCall(const FunctionCallExpressionPtr& call, const ExpressionRewrite& rewrite) {
  if (!call) return call;
  bool changed = false;
  auto arguments = RewriteList(call->Arguments(), rewrite, changed);
  return changed ? call->WithArguments(std::move(arguments)) : call;
}

VelkorExpressionPtr Child(const VelkorExpressionPtr& child, const ExpressionRewrite& rewrite) {
  return child ? rewrite(child) : child;
}

}  // namespace

// For `a + f(b)` the callback receives `a` and `f(b)`, but not `b`; reaching that is up to the
// callback. Null returns null.
VelkorExpressionPtr RebuildExpressionChildren(const VelkorExpressionPtr& expression, const ExpressionRewrite& rewrite) {
  if (!expression) return expression;
  const VelkorExpression& node = *expression;
  if (const auto* binary = node.As<BinaryExpression>()) {
    auto left = Child(binary->Left(), rewrite);
    auto right = Child(binary->Right(), rewrite);
    if (left == binary->Left() && right == binary->Right()) return expression;
    return std::make_shared<const BinaryExpression>(std::move(left), binary->Operator(), std::move(right),
                                                    binary->Span());
  }
  if (const auto* unary = node.As<UnaryExpression>()) {
    auto operand = Child(unary->Operand(), rewrite);
    return operand == unary->Operand() ? expression : unary->WithOperand(std::move(operand));
  }
  if (const auto* parenthesized = node.As<ParenthesizedExpression>()) {
    auto inner = Child(parenthesized->Inner(), rewrite);
    return inner == parenthesized->Inner() ? expression : parenthesized->WithInner(std::move(inner));
  }
  if (const auto* named = node.As<NamedArgumentExpression>()) {
    auto value = Child(named->Value(), rewrite);
    return value == named->Value() ? expression : named->WithValue(std::move(value));
  }
  if (const auto* caseExpression = node.As<CaseExpression>()) {
    bool changed = false;
    std::vector<CaseWhenExpressionPtr> clauses;
    for (const auto& clause : caseExpression->WhenClauses().OrEmpty()) {
      auto condition = Child(clause->Condition(), rewrite);
      auto value = Child(clause->Value(), rewrite);
      // An untouched clause is shared with the old node, so a change in one `when` does not copy
      // the others.
      if (condition == clause->Condition() && value == clause->Value()) {
        clauses.push_back(clause);
        continue;
      }
      changed = true;
      clauses.push_back(std::make_shared<const CaseWhenExpression>(std::move(condition), std::move(value), clause->Span()));
    }
    auto otherwise = Child(caseExpression->ElseExpression(), rewrite);
    if (!changed && otherwise == caseExpression->ElseExpression()) return expression;
    return std::make_shared<const CaseExpression>(NodeList<CaseWhenExpression>(std::move(clauses)), std::move(otherwise),
                                                  caseExpression->Span());
  }
  if (const auto* array = node.As<ArrayLiteralExpression>()) {
    bool changed = false;
    auto elements = RewriteList(array->Elements(), rewrite, changed);
    return changed ? array->WithElements(std::move(elements)) : expression;
  }
  if (const auto* tuple = node.As<TupleLiteralExpression>()) {
    bool changed = false;
    auto elements = RewriteList(tuple->Elements(), rewrite, changed);
    return changed ? tuple->WithElements(std::move(elements)) : expression;
  }
  // Parameters are not considered here. A rewrite that replaces names must handle lambdas before
  // it calls this function, or it would also replace the lambda's own parameters in the body.
  if (const auto* lambda = node.As<LambdaExpression>()) {
    auto body = Child(lambda->Body(), rewrite);
    return body == lambda->Body() ? expression : lambda->WithBody(std::move(body));
  }
  if (node.As<FunctionCallExpression>()) {
    auto call = RewriteCall(std::static_pointer_cast<const FunctionCallExpression>(expression), rewrite);
    return call;
  }
  if (const auto* filtered = node.As<FilteredAggregateExpression>()) {
    // The aggregate goes through RewriteCall, so only its arguments and the predicate reach the
    // callback.
    auto aggregate = RewriteCall(filtered->Aggregate(), rewrite);
    auto predicate = Child(filtered->Predicate(), rewrite);
    if (aggregate == filtered->Aggregate() && predicate == filtered->Predicate()) return expression;
    return std::make_shared<const FilteredAggregateExpression>(std::move(aggregate), std::move(predicate),
                                                               filtered->Span());
  }
  if (const auto* accessor = node.As<JsonAccessorExpression>()) {
    auto receiver = Child(accessor->Receiver(), rewrite);
    auto fallback = Child(accessor->Fallback(), rewrite);
    if (receiver == accessor->Receiver() && fallback == accessor->Fallback()) return expression;
    return std::make_shared<const JsonAccessorExpression>(std::move(receiver), accessor->Accessor(), std::move(fallback),
                                                          accessor->Span());
  }
  if (const auto* window = node.As<WindowExpression>()) {
    auto function = RewriteCall(window->Function(), rewrite);
    // Starts from the function's result and then also collects changes in the partition and
    // ordering lists, so the node is rebuilt once if any of the three differs.
    bool changed = function != window->Function();
    auto partitions = RewriteList(window->PartitionBy(), rewrite, changed);
    std::vector<OrderingPtr> orderings;
    for (const auto& ordering : window->OrderBy().OrEmpty()) {
      auto inner = Child(ordering->Expression(), rewrite);
      changed = changed || inner != ordering->Expression();
      orderings.push_back(inner == ordering->Expression() ? ordering : ordering->WithExpression(std::move(inner)));
    }
    if (!changed) return expression;
    return std::make_shared<const WindowExpression>(std::move(function), std::move(partitions),
                                                    NodeList<Ordering>(std::move(orderings)), window->Span());
  }
  // Kinds without a branch, such as identifiers, come back as they are. A new node kind with
  // children needs a branch above, or rewrites stop at it silently.
  return expression;
}

}  // namespace velkor
