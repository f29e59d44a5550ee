// The generated bodies of the reverse IR record kinds of one group: statements, sources and pipeline operations.
#include <memory>
#include <utility>

#include "contracts/ReverseIrRecordFamily.h"

namespace velkor {

VELKOR_REVERSE_IR_STATEMENT_KINDS(VELKOR_REVERSE_IR_DEFINE_RECORD)

}  // namespace velkor
