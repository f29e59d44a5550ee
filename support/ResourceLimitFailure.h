#pragma once
#include <cstdint>

namespace velkor {

// The kind of an exceeded limit, elapsed deadline, cancellation or bad limit
// setting. Code texts come from `ResourceLimitPolicy::FailureCode`.
enum class ResourceLimitFailure : std::int32_t {
  ProtocolHeaderBytesExceeded = 0,
  ProtocolMessageBytesExceeded = 1,
  JsonDepthExceeded = 2,
  DocumentBytesExceeded = 3,
  WorkspaceFileCountExceeded = 4,
  ResultItemCountExceeded = 5,
  PreviewRowCountExceeded = 6,
  SchemaObjectCountExceeded = 7,
  OperationTimeout = 8,
  DatabaseTimeout = 9,
  Cancelled = 10,
  InvalidConfiguration = 11,
};

}  // namespace velkor
