#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "contracts/BackendCapability.h"
#include "contracts/BackendVersion.h"
#include "contracts/ContractRecord.h"
#include "contracts/DialectIdentity.h"

namespace velkor {

// Describes one backend: contract version, dialect, version and capabilities.
class BackendDescriptor {
 public:
  static constexpr std::int32_t kContractVersion = 1;

  // Validates in order: contract version 1 (ContractArgumentOutOfRangeException
  // "contractVersion"), a dialect ("dialect"), a version with Major >= 1
  // ("version"), a present capability list ("capabilities"); keeps the first
  // of each duplicate capability and refuses the empty capability.
  BackendDescriptor(std::int32_t contractVersion, DialectIdentity dialect, BackendVersion version,
                    const ImmutableList<BackendCapability>& capabilities);

  std::int32_t ContractVersion() const noexcept { return contractVersion_; }
  const DialectIdentity& Dialect() const noexcept { return dialect_; }
  const BackendVersion& Version() const noexcept { return version_; }
  const ImmutableList<BackendCapability>& Capabilities() const noexcept { return capabilities_; }

  static constexpr auto Fields() {
    using R = BackendDescriptor;
    return std::tuple{contract::Field{"ContractVersion", &R::contractVersion_},
                      contract::Field{"Dialect", &R::dialect_}, contract::Field{"Version", &R::version_},
                      contract::Field{"Capabilities", &R::capabilities_}};
  }
  friend bool operator==(const BackendDescriptor& a, const BackendDescriptor& b) { return contract::FieldsEqual(a, b); }
  std::size_t Hash() const { return contract::FieldsHash(*this); }
  std::string ToString() const { return contract::RecordText("BackendDescriptor", *this); }

 private:
  std::int32_t contractVersion_;
  DialectIdentity dialect_;
  BackendVersion version_;
  ImmutableList<BackendCapability> capabilities_;
};

}  // namespace velkor
