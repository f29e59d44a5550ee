// The JSON context of the backend contracts; writing and reading are in
// BackendContractJsonWriter.cpp and BackendContractJsonReader.cpp.
#include "contracts/BackendContractJson.h"

#include "contracts/ContractErrors.h"
#include "support/ResourceLimitPolicy.h"

namespace velkor {

BackendContractJsonContext::BackendContractJsonContext(std::int32_t maxDepth) : maxDepth_(maxDepth) {
  if (maxDepth < 1) throw ContractArgumentOutOfRangeException("maxDepth", "The maximum depth must be at least 1.");
}

const BackendContractJsonContext& BackendContractJsonContext::Default() {
  static const BackendContractJsonContext context(ResourceLimitPolicy::FromEnvironment().MaxJsonDepth());
  return context;
}

}  // namespace velkor
