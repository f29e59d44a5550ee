/*
 * Writes reverse IR trees as compact one-line text that tests compare literally, so a change of
 * punctuation here changes their expected strings. A query is its source followed by its
 * operations, joined with " | "; operations write their expressions through ExpressionText, and a
 * semi join goes back to QueryText for its inner query. Node types without a form of their own
 * fall back to their record type name.
 */
#include "reverse/tests/ReverseIrTestText.h"

namespace velkor::testing {

namespace {

// Puts the separator before each part but the first, so an empty list gives an empty string. Parts
// are not quoted again: one part a.b reads the same as the two parts a and b.
std::string JoinParts(const ImmutableList<std::string>& parts, const char* separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? separator : "") + parts[i];
  return out;
}

// The callback has to return a std::string, because the separator in front of it is a plain
// character pointer and two pointers cannot be added.
template <class List, class F>
std::string JoinOf(const List& list, F f) {
  std::string out;
  for (std::size_t i = 0; i < list.size(); ++i) out += (i ? ", " : "") + f(list[i]);
  return out;
}

}  // namespace

// Accepts null, which stands for an absent child: a CASE without ELSE ends in "null", while the
// SQL literal keeps its own text, as in NULL. The function calls itself for each child, so call
// depth follows the depth of the tree.
std::string ExpressionText(const ReverseIrExpressionPtr& e) {
  if (!e) return "null";
  if (const auto* id = e->As<ReverseIrIdentifierExpression>()) return JoinParts(id->Parts(), ".");
  if (const auto* literal = e->As<ReverseIrLiteralExpression>()) return literal->Text();
  if (const auto* parameter = e->As<ReverseIrParameterExpression>()) return "parameter " + parameter->Name();
  if (const auto* unary = e->As<ReverseIrUnaryExpression>())
    return "unary(\"" + unary->Operator() + "\", " + ExpressionText(unary->Operand()) + ")";
  if (const auto* paren = e->As<ReverseIrParenthesizedExpression>()) return "(" + ExpressionText(paren->Expression()) + ")";
  if (const auto* binary = e->As<ReverseIrBinaryExpression>())
    return "binary(" + ExpressionText(binary->Left()) + ", \"" + binary->Operator() + "\", " +
           ExpressionText(binary->Right()) + ")";
  if (const auto* call = e->As<ReverseIrFunctionExpression>())
    return "function(" + JoinParts(call->NameParts(), ".") + ", [" + JoinOf(call->Arguments(), ExpressionText) + "]" +
           (call->Distinct() ? ", distinct" : "") + ")";
  if (const auto* array = e->As<ReverseIrArrayExpression>()) return "[" + JoinOf(array->Items(), ExpressionText) + "]";
  // Both lists are written even when empty, so the position tells them apart: ORDER BY x desc
  // without a partition gives [], [x desc].
  if (const auto* window = e->As<ReverseIrWindowExpression>())
    return "window(" + ExpressionText(window->Function()) + ", [" + JoinOf(window->PartitionBy(), ExpressionText) +
           "], [" + JoinOf(window->OrderBy(), [](const ReverseIrOrderingPtr& o) {
             return ExpressionText(o->Expression()) + (o->Descending() ? " desc" : " asc");
           }) + "])";
  if (const auto* c = e->As<ReverseIrCaseExpression>())
    return "case(" + ExpressionText(c->Operand()) + ", [" + JoinOf(c->Branches(), [](const ReverseIrCaseBranchPtr& b) {
             return ExpressionText(b->When()) + " => " + ExpressionText(b->Then());
           }) + "], " + ExpressionText(c->Else()) + ")";
  if (const auto* star = e->As<ReverseIrStarExpression>())
    return star->Qualifier().empty() ? "*" : JoinParts(star->Qualifier(), ".") + ".*";
  // Shows the kind only; the code and message of the state need their own checks.
  if (const auto* unsupported = e->As<ReverseIrUnsupportedExpression>())
    return "unsupported " + unsupported->ExpressionKind();
  return std::string(e->RecordTypeName());
}

// Unlike ExpressionText, this needs a non-null pointer, since the first test already dereferences
// it.
std::string OperationText(const ReverseIrOperationPtr& op) {
  const auto projection = [](const ReverseIrProjectionPtr& p) {
    return ExpressionText(p->Expression()) + (p->Alias() ? " as " + *p->Alias() : "");
  };
  if (const auto* project = op->As<ReverseIrProjectOperation>()) return "project(" + JoinOf(project->Projections(), projection) + ")";
  if (const auto* filter = op->As<ReverseIrFilterOperation>()) return "filter(" + ExpressionText(filter->Predicate()) + ")";
  if (const auto* join = op->As<ReverseIrJoinOperation>()) {
    // The type name is the fallback for sources that are neither a table nor a subquery. A
    // subquery shows only its alias, so differences inside its body do not appear in the text.
    std::string source = std::string(join->Source()->RecordTypeName());
    if (const auto* table = join->Source()->As<ReverseIrTableSource>())
      source = JoinParts(table->NameParts(), ".") + (table->Alias() ? " as " + *table->Alias() : "");
    if (const auto* sub = join->Source()->As<ReverseIrSubquerySource>()) source = "subquery as " + sub->Alias();
    // The join kind is written as its enum number: the producer tests expect 0 for JOIN and 1 for
    // LEFT JOIN, so reordering the enum would break them.
    return "join " + std::to_string(static_cast<int>(join->Kind())) + " (" + source + ", " +
           ExpressionText(join->Predicate()) + ")";
  }
  if (const auto* group = op->As<ReverseIrGroupOperation>()) return "group(" + JoinOf(group->Keys(), ExpressionText) + ")";
  if (const auto* having = op->As<ReverseIrHavingOperation>()) return "having(" + ExpressionText(having->Predicate()) + ")";
  if (const auto* order = op->As<ReverseIrOrderOperation>())
    return "order(" + JoinOf(order->Orderings(), [](const ReverseIrOrderingPtr& o) {
             return ExpressionText(o->Expression()) + (o->Descending() ? " desc" : " asc");
           }) + ")";
  if (const auto* limit = op->As<ReverseIrLimitOperation>()) return "limit(" + ExpressionText(limit->Count()) + ")";
  if (const auto* offset = op->As<ReverseIrOffsetOperation>()) return "offset(" + ExpressionText(offset->Count()) + ")";
  // A plain DISTINCT has no expressions and reads distinct().
  if (const auto* distinct = op->As<ReverseIrDistinctOperation>()) return "distinct(" + JoinOf(distinct->On(), ExpressionText) + ")";
  if (const auto* semi = op->As<ReverseIrSemiJoinOperation>())
    return "semiJoin(" + ExpressionText(semi->Left()) + " in " + semi->RightAlias() + ": " +
           QueryText(*semi->Query()) + ")";
  if (const auto* arrayJoin = op->As<ReverseIrArrayJoinOperation>())
    return std::string(arrayJoin->Left() ? "leftArrayJoin(" : "arrayJoin(") + JoinOf(arrayJoin->Expressions(), projection) + ")";
  if (const auto* settings = op->As<ReverseIrSettingsOperation>())
    return "settings(" + JoinOf(settings->Settings(), [](const ReverseIrAssignmentPtr& a) {
             return JoinParts(a->Target(), ".") + " = " + ExpressionText(a->Value());
           }) + ")";
  // Extensions carry their own name, so one named sample with the argument 0.1 reads sample(0.1).
  if (const auto* extension = op->As<ReverseIrExtensionOperation>())
    return extension->Name() + "(" + JoinOf(extension->Arguments(), ExpressionText) + ")";
  // No operands are shown here, so two different operations of such a type read alike.
  return std::string(op->RecordTypeName());
}

std::string QueryText(const ReverseIrQuery& query) {
  std::string out;
  // A source other than a table gives only its type name. Without any source nothing is written,
  // and the text starts with the " | " of the first operation.
  if (const auto* table = query.Source() ? query.Source()->As<ReverseIrTableSource>() : nullptr)
    out += "from " + JoinParts(table->NameParts(), ".") + (table->Alias() ? " as " + *table->Alias() : "");
  else if (query.Source())
    out += "from " + std::string(query.Source()->RecordTypeName());
  for (const auto& op : query.Operations()) out += " | " + OperationText(op);
  return out;
}

}  // namespace velkor::testing
