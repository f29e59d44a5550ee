// The generated bodies of the syntax record kinds of one group: scalar expressions, table types, extension members and the parts of larger constructs.
#include <utility>

#include "syntax/SyntaxRecordFamily.h"

namespace velkor {

VELKOR_SYNTAX_EXPRESSION_KINDS(VELKOR_SYNTAX_DEFINE_RECORD)

}  // namespace velkor
