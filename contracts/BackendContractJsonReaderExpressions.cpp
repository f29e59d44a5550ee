// The JSON readers of the reverse IR's expression kinds and of the records
// outside the families.
#include "contracts/BackendContractJsonReading.h"

namespace velkor::contract_json {

VELKOR_REVERSE_IR_EXPRESSION_KINDS(VELKOR_DETAIL_DEFINE_READ)

}  // namespace velkor::contract_json
