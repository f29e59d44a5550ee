// The generated bodies of the reverse IR record kinds of one group: expressions and the records outside the families.
#include <memory>
#include <utility>

#include "contracts/ReverseIrRecordFamily.h"

namespace velkor {

VELKOR_REVERSE_IR_EXPRESSION_KINDS(VELKOR_REVERSE_IR_DEFINE_RECORD)

}  // namespace velkor
