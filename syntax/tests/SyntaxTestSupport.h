#pragma once
// Spans and record construction shared by the syntax tree tests.
#include <memory>
#include <utility>

#include "syntax/SourceLocation.h"

namespace velkor::syntaxtest {

// A one-line span; columns are 1-based, offsets follow from them.
inline SourceSpan At(int line, int startColumn, int endColumn) {
  return {{line, startColumn, startColumn - 1}, {line, endColumn, endColumn - 1}};
}

// A span the equality tests put on records whose span does not matter.
inline const SourceSpan S = At(1, 1, 10);

template <class T, class... Args>
std::shared_ptr<const T> Make(Args&&... args) {
  return std::make_shared<const T>(std::forward<Args>(args)...);
}

}  // namespace velkor::syntaxtest
