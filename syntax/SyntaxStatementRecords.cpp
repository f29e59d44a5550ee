// The generated bodies of the syntax record kinds of one group: top-level and procedure body statements.
#include <utility>

#include "syntax/SyntaxRecordFamily.h"

namespace velkor {

VELKOR_SYNTAX_STATEMENT_KINDS(VELKOR_SYNTAX_DEFINE_RECORD)

}  // namespace velkor
