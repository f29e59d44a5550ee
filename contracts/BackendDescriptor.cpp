/*
 * Builds a backend descriptor from arguments that pass a fixed series of checks; the first check
 * that fails throws and names its argument. The capability list is reduced to distinct entries
 * before it is stored.
 */
#include "contracts/BackendDescriptor.h"

#include <algorithm>

#include "contracts/ContractErrors.h"

namespace velkor {

BackendDescriptor::BackendDescriptor(std::int32_t contractVersion, DialectIdentity dialect, BackendVersion version,
                                     const ImmutableList<BackendCapability>& capabilities)
    : contractVersion_(contractVersion), dialect_(std::move(dialect)), version_(version) {
  if (contractVersion != kContractVersion)
    throw ContractArgumentOutOfRangeException(
        "contractVersion", "Backend contract version must be " + std::to_string(kContractVersion) + ".");
  if (dialect_.IsEmpty()) throw ContractArgumentException("dialect", "Backend dialect identity is required.");
  // A major part of 0 is refused, which covers the default version and also 0.9.
  if (version_.Major() <= 0) throw ContractArgumentException("version", "Backend version is required.");
  if (capabilities.IsAbsent()) throw ContractArgumentNullException("capabilities");

  // A linear search keeps the order of first appearance: A, B, A becomes A, B.
  std::vector<BackendCapability> distinct;
  for (const auto& capability : capabilities)
    if (std::find(distinct.begin(), distinct.end(), capability) == distinct.end()) distinct.push_back(capability);
  for (const auto& capability : distinct)
    if (capability.IsEmpty())
      throw ContractArgumentException("capabilities", "Backend capabilities cannot contain an empty identity.");
  // Stored last, once no empty identity remains possible.
  capabilities_ = ImmutableList<BackendCapability>(std::move(distinct));
}

}  // namespace velkor
