// The span-shifted copies of the expression kinds and of the parts of larger
// constructs.
#include "syntax/SyntaxSpanShifter.h"

namespace velkor {

VELKOR_SYNTAX_EXPRESSION_KINDS(VELKOR_SYNTAX_DEFINE_SHIFT_COPY)

}  // namespace velkor
