#pragma once
// The JSON writer and reader the contract tests share.
#include "contracts/BackendContractJson.h"

namespace velkor::testing {

// Nesting up to 64 levels, deeper than any fixture.
inline const BackendContractJsonContext& Context() {
  static const BackendContractJsonContext context(64);
  return context;
}

}  // namespace velkor::testing
