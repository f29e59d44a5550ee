#pragma once
// What the JSON writer and reader of the backend contracts share; for
// BackendContractJson*.cpp only (the writer and the reader compile apart).
#include "contracts/BackendContractJson.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>
#include <type_traits>
#include <utility>
#include <vector>

#include "contracts/BackendDescriptor.h"
#include "contracts/BackendOperationResult.h"
#include "contracts/BackendPreviewResult.h"
#include "contracts/BackendProjectResult.h"
#include "contracts/BackendTextResult.h"
#include "contracts/ContractErrors.h"
#include "contracts/ReverseIr.h"
#include "support/ResourceLimitException.h"
#include "support/ResourceLimitPolicy.h"
#include "syntax/Text.h"

// Compile time: the reverse IR records' members come from their field tables
// as plain generated statements, one reader and one writer per record kind,
// and every value type is read and written by one out-of-line function. Type
// dispatch per member and per record (tuples of member pointers, recursive
// type lists) made this file take minutes to build.

#define VELKOR_JSON_ROOTS(X)          \
  X(BackendDescriptor)                \
  X(BackendDiagnostic)                \
  X(ImmutableList<BackendDiagnostic>) \
  X(BackendOperationResult)           \
  X(BackendTextResult)                \
  X(BackendProjectResult)             \
  X(BackendPreviewResult)             \
  X(BackendSourceSpan)                \
  X(ReverseIrDocumentPtr)             \
  X(ReverseIrStatementPtr)            \
  X(ReverseIrSourcePtr)               \
  X(ReverseIrOperationPtr)            \
  X(ReverseIrExpressionPtr)           \
  X(ReverseIrQueryPtr)

namespace velkor::contract_json {

using Json = nlohmann::ordered_json;

// A family root (a concrete record inherits the property but has a kind).
template <class T>
concept Family = requires { T::kDiscriminatorProperty; } && !requires { T::StaticKind; };
template <class T>
concept Node = std::is_base_of_v<ReverseIrNode, T>;

// "NameParts" -> "nameParts": every property name here starts with a single capital.
inline std::string JsonName(std::string_view name) {
  std::string out(name);
  if (!out.empty() && out[0] >= 'A' && out[0] <= 'Z') out[0] = static_cast<char>(out[0] - 'A' + 'a');
  return out;
}

[[noreturn]] inline void DepthExceeded(std::int32_t maxDepth) {
  throw ResourceLimitException(
      ResourceLimitFailure::JsonDepthExceeded,
      "The JSON value nests deeper than the maximum depth of " + std::to_string(maxDepth) + ".");
}

}  // namespace velkor::contract_json
