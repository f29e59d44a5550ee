#pragma once
// A deep copy of a record with every position moved by the same distance:
// what a statement becomes when an edit before it shifts it as a whole.
#include <cstdint>

#include "syntax/SyntaxKind.h"

namespace velkor {

// How deep a record tree ShiftSpans copies; a deeper one is not copied.
inline constexpr std::int32_t kMaxSpanShiftDepth = 2048;

// A copy of `node` and of every record below it whose known positions (line
// above 0) moved by `offsetDelta` UTF-16 units and `lineDelta` lines, the
// columns kept: valid when no edit touched the lines the record spans except
// before its start on its first line without changing that start's column.
// Strings and string lists are shared; record lists are rebuilt, so list
// identities are new like those of a fresh mapping. Null when the tree is
// deeper than kMaxSpanShiftDepth.
VelkorNodePtr ShiftSpans(const VelkorNode& node, std::int32_t offsetDelta, std::int32_t lineDelta);

}  // namespace velkor
