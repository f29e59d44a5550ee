// Copies of syntax records with every position moved; the copies of the
// statement and query kinds (the others are in SyntaxSpanShiftExpressions.cpp).
#include "syntax/SyntaxSpanShift.h"

#include "syntax/SyntaxSpanShifter.h"

namespace velkor {

VelkorNodePtr SyntaxSpanShifter::Node(const VelkorNode& node) {
  if (++depth_ > kMaxSpanShiftDepth) throw SyntaxSpanShiftTooDeep{};
  VelkorNodePtr copy =
      records::Dispatch<SyntaxRecordFamily>(node, [&](const auto& record) -> VelkorNodePtr { return Copy(record); });
  --depth_;
  return copy;
}

VELKOR_SYNTAX_STATEMENT_KINDS(VELKOR_SYNTAX_DEFINE_SHIFT_COPY)
VELKOR_SYNTAX_QUERY_KINDS(VELKOR_SYNTAX_DEFINE_SHIFT_COPY)

VelkorNodePtr ShiftSpans(const VelkorNode& node, std::int32_t offsetDelta, std::int32_t lineDelta) {
  SyntaxSpanShifter shifter(offsetDelta, lineDelta);
  try {
    return shifter.Node(node);
  } catch (const SyntaxSpanShiftTooDeep&) {
    return nullptr;
  }
}

}  // namespace velkor
