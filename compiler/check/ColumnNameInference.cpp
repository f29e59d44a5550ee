/*
 * Settles what output columns are called when the query writes no alias, and which names
 * array-join steps add. OutputName prefers a written alias and otherwise hands its expression to
 * InferColumnName, which walks inwards until a node names itself or the fallback applies.
 * ClickHouseArrayJoinAliases uses the same inference for arguments without a usable "->" name, and
 * ArrayJoinAliasesAfter gathers its results over part of a query's steps. The functions keep no
 * state between calls, so they may be called in any order.
 */
#include "compiler/check/ColumnNameInference.h"

#include "syntax/SyntaxNodes.h"

namespace velkor {

std::string ColumnNameInference::InferColumnName(const VelkorExpression* expression, std::string_view fallback) {
  // The wrapping kinds only pass the question inwards, so a loop serves.
  while (expression) {
    switch (expression->NodeKind()) {
      case SyntaxKind::IdentifierExpression:
        return expression->As<IdentifierExpression>()->Name();
      case SyntaxKind::QualifiedIdentifierExpression: {
        const auto& parts = expression->As<QualifiedIdentifierExpression>()->Parts();
        // Only the last part counts: a.b.c gives "c".
        return parts.empty() ? std::string(fallback) : parts.back();
      }
      case SyntaxKind::FunctionCallExpression:
        return expression->As<FunctionCallExpression>()->Name();
      case SyntaxKind::NamedArgumentExpression:
        return expression->As<NamedArgumentExpression>()->Name();
      case SyntaxKind::FilteredAggregateExpression:
        expression = expression->As<FilteredAggregateExpression>()->Aggregate().get();
        break;
      case SyntaxKind::ParenthesizedExpression:
        expression = expression->As<ParenthesizedExpression>()->Inner().get();
        break;
      case SyntaxKind::UnaryExpression:
        expression = expression->As<UnaryExpression>()->Operand().get();
        break;
      case SyntaxKind::JsonAccessorExpression:
        expression = expression->As<JsonAccessorExpression>()->Receiver().get();
        break;
      case SyntaxKind::ArrayLiteralExpression:
        return "array";
      case SyntaxKind::TupleLiteralExpression:
        return "tuple";
      case SyntaxKind::LambdaExpression:
        return "lambda";
      default:
        return std::string(fallback);
    }
  }
  // Reached when the pointer is null at the start, or when a wrapper holds no inner expression.
  return std::string(fallback);
}

std::string ColumnNameInference::OutputName(const Projection& projection, std::string_view fallback) {
  return projection.Alias() ? *projection.Alias() : InferColumnName(projection.Expression().get(), fallback);
}

std::vector<std::string> ColumnNameInference::ClickHouseArrayJoinAliases(const ExtensionMethodOperation& step) {
  std::vector<std::string> aliases;
  if (step.Name() != "arrayJoin" && step.Name() != "leftArrayJoin") return aliases;
  for (const VelkorExpressionPtr& argument : step.Arguments()) {
    const auto* arrow = argument ? argument->As<BinaryExpression>() : nullptr;
    if (arrow && arrow->Operator() == "->" && arrow->Right()) {
      if (const auto* identifier = arrow->Right()->As<IdentifierExpression>()) {
        aliases.push_back(identifier->Name());
        continue;
      }
      if (const auto* qualified = arrow->Right()->As<QualifiedIdentifierExpression>()) {
        // A qualified name without parts still adds an empty entry, so the result keeps one entry
        // per argument, in argument order.
        aliases.push_back(qualified->Parts().empty() ? std::string() : qualified->Parts().back());
        continue;
      }
    }
    // Also taken by a null argument and by an arrow whose right side is not a name; both end up as
    // "value".
    aliases.push_back(InferColumnName(argument.get(), "value"));
  }
  return aliases;
}

std::vector<std::string> ColumnNameInference::ArrayJoinAliasesAfter(const QueryExpression& query,
                                                                 const QueryExpression* setQuery) {
  std::vector<std::string> aliases;
  bool after = false;
  for (const QueryOperationPtr& step : query.Operations().OrEmpty()) {
    if (!step) continue;
    // Compared by node address, so setQuery must be the very node this query holds, not an equal
    // copy. Without a match the result stays empty.
    if (const auto* set = step->As<SetOperation>(); set && set->Query().get() == setQuery) after = true;
    if (const auto* call = step->As<ExtensionMethodOperation>(); call && after)
      for (std::string& alias : ClickHouseArrayJoinAliases(*call)) aliases.push_back(std::move(alias));
  }
  return aliases;
}

}  // namespace velkor
