#include "reverse/ClickHouseReverseEmission.h"

#include "reverse/ClickHouseReverseIrProducer.h"
#include "reverse/ReverseIrDialectHooks.h"
#include "reverse/ReverseIrVelkorEmitter.h"

namespace velkor {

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
    const BackendSourceSpan& span = reason.Span();
    result.Refusals.emplace_back(reason.Code(), DiagnosticSeverity::Error, reason.Message(),
                                 SourceSpan{{span.Start.Line, span.Start.Column, span.Start.Offset},
                                            {span.End.Line, span.End.Column, span.End.Offset}},
                                 reason.Properties());
  }
  return result;
}

}  // namespace velkor
