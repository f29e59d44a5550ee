#include "reverse/ClickHouseReverseEmission.h"

#include "reverse/ClickHouseReverseIrProducer.h"
#include "reverse/ReverseIrDialectHooks.h"
#include "reverse/ReverseIrVelkorEmitter.h"

namespace velkor {

namespace {

// The nodes below the root that are not lossless for a reason of their own
// (not only because of a child), in pre-order: the constructs that stood in
// the way, which the emitter's refusal of an ancestor does not name.
std::vector<const ReverseIrNode*> OwnReasons(const ReverseIrNode& root) {
  std::vector<const ReverseIrNode*> reasons;
  std::vector<const ReverseIrNode*> pending{&root};
  const auto push = [&](const auto& child) {
    if (child) pending.push_back(child.get());
  };
  const auto pushAll = [&](const auto& list) {
    for (auto it = list.Items().rbegin(); it != list.Items().rend(); ++it) push(*it);
  };
  while (!pending.empty()) {
    const ReverseIrNode* node = pending.back();
    pending.pop_back();
    if (node->State().Fidelity() == ReverseIrFidelity::Lossless) continue;
    const std::string code = node->State().Code().value_or("");
    if (code != "VELKOR_REVERSE_IR_UNSUPPORTED_CHILD" && code != "VELKOR_REVERSE_IR_LOSSY_CHILD" &&
        code != "VELKOR_REVERSE_IR_DOCUMENT_DIAGNOSTICS")
      reasons.push_back(node);
    if (const auto* document = node->As<ReverseIrDocument>()) pushAll(document->Statements());
    else if (const auto* statement = node->As<ReverseIrQueryStatement>()) push(statement->Query());
    else if (const auto* view = node->As<ReverseIrViewStatement>()) push(view->Query());
    else if (const auto* query = node->As<ReverseIrQuery>()) {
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

SourceSpan ToSourceSpan(const BackendSourceSpan& span) {
  return SourceSpan{{span.Start.Line, span.Start.Column, span.Start.Offset},
                    {span.End.Line, span.End.Column, span.End.Offset}};
}

}  // namespace

ClickHouseReverseEmission ClickHouseReverseEmission::Emit(std::string_view sql) {
  const ReverseIrDocumentPtr document = ClickHouseReverseIrProducer().Produce(sql);
  const ClickHouseReverseIrDialectHooks hooks;
  ReverseIrEmissionResult emitted = ReverseIrVelkorEmitter().Emit(document, hooks);
  ClickHouseReverseEmission result;
  if (emitted.Succeeded()) {
    result.Text = std::move(emitted.Text);
    return result;
  }
  for (const BackendDiagnostic& reason : emitted.Diagnostics) {
    if (reason.Severity() != BackendDiagnosticSeverity::Error) continue;
    result.Refusals.emplace_back(reason.Code(), DiagnosticSeverity::Error, reason.Message(), ToSourceSpan(reason.Span()),
                                 reason.Properties());
  }
  // An unsupported statement already said why through its diagnostic.
  for (const ReverseIrNode* node : OwnReasons(*document)) {
    if (node->Is<ReverseIrUnsupportedStatement>()) continue;
    // An operation carries its expression's own state: name it once.
    if (!result.Refusals.empty() && result.Refusals.back().Message() == node->State().Message() &&
        result.Refusals.back().Span() == ToSourceSpan(node->Span()))
      continue;
    result.Refusals.emplace_back(node->State().Code().value_or(""), DiagnosticSeverity::Error,
                                 node->State().Message().value_or(""), ToSourceSpan(node->Span()));
  }
  return result;
}

}  // namespace velkor
