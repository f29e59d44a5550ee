// The generated bodies of the syntax record kinds of one group: query sources and pipeline operations.
#include <utility>

#include "syntax/SyntaxRecordFamily.h"

namespace velkor {

VELKOR_SYNTAX_QUERY_KINDS(VELKOR_SYNTAX_DEFINE_RECORD)

}  // namespace velkor
