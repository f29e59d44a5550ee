#pragma once
// The fixed JSON form of the backend contracts: compact output, members in
// declaration order (reverse IR nodes: own properties, then "span" and
// "state"; family members begin with their discriminator), enumerations as
// camel-case member names, nesting bounded when reading and writing.
//
// Reading goes through the records' constructors, so their checks apply. A
// required member (a string, list or record that the record never holds
// absent) that is missing or null is refused rather than read as absent.
#include <cstdint>
#include <string>
#include <string_view>

#include "syntax/Exceptions.h"

namespace velkor {

// Malformed input or a value of the wrong JSON form.
class BackendContractJsonException : public JsonReadException {
 public:
  using JsonReadException::JsonReadException;
};

// Types that can be written and read: BackendDescriptor, BackendDiagnostic,
// ImmutableList<BackendDiagnostic>, BackendOperationResult, BackendTextResult,
// BackendProjectResult, BackendPreviewResult and the reverse IR document; for
// the reverse IR also each family pointer and ReverseIrQueryPtr. Reading a
// reverse IR record gives its pointer type (ReverseIrDocumentPtr, ...), and
// writing takes the record or the pointer.
class BackendContractJsonContext {
 public:
  // Throws ContractArgumentOutOfRangeException naming "maxDepth" below 1.
  explicit BackendContractJsonContext(std::int32_t maxDepth);

  // The shared context, created once, with the nesting limit of the
  // resource-limit policy read from the environment.
  static const BackendContractJsonContext& Default();

  std::int32_t MaxDepth() const noexcept { return maxDepth_; }

  // Throws ResourceLimitException (JsonDepthExceeded) when the value nests
  // deeper than the limit.
  template <class T>
  std::string Serialize(const T& value) const;

  // Throws BackendContractJsonException for malformed or mistyped input,
  // ResourceLimitException (JsonDepthExceeded) for too deep input, and the
  // records' own construction errors.
  template <class T>
  T Deserialize(std::string_view json) const;

 private:
  std::int32_t maxDepth_;
};

}  // namespace velkor
