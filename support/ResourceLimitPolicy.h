#pragma once
// Process-wide limits, each read from a `VELKOR_LIMIT_` environment variable
// with a built-in default and a hard maximum, validated as a whole.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "support/ResourceLimitFailure.h"

namespace velkor {

class ResourceLimitPolicy {
 public:
  // Maps a variable name to its value, or nullopt when it is not set.
  using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

  // Defaults of the ten limits.
  static constexpr std::int32_t kDefaultMaxProtocolHeaderBytes = 16384;
  static constexpr std::int32_t kDefaultMaxProtocolMessageBytes = 8388608;
  static constexpr std::int32_t kDefaultMaxJsonDepth = 64;
  static constexpr std::int32_t kDefaultMaxDocumentBytes = 4194304;
  static constexpr std::int32_t kDefaultMaxWorkspaceFiles = 10000;
  static constexpr std::int32_t kDefaultMaxResultItems = 1000;
  static constexpr std::int32_t kDefaultMaxPreviewRows = 500;
  static constexpr std::int32_t kDefaultMaxSchemaObjects = 10000;
  static constexpr std::int32_t kDefaultOperationTimeoutMs = 30000;
  static constexpr std::int32_t kDefaultDatabaseTimeoutMs = 30000;

  // Reads the ten variables (through `lookup`, or the process environment when
  // it is empty) and validates the result. Throws ResourceLimitException of
  // kind InvalidConfiguration naming the first bad variable in table order.
  static ResourceLimitPolicy FromEnvironment(const EnvironmentLookup& lookup = {});
  // The built-in defaults, without reading the environment.
  static ResourceLimitPolicy Defaults();

  // Checks the cross-limit invariants; throws InvalidConfiguration.
  static void Validate(const ResourceLimitPolicy& policy);
  // "VELKOR_LIMIT_..." text of a failure kind; ArgumentOutOfRangeException
  // naming "failure" for a value outside the enumeration.
  static std::string FailureCode(ResourceLimitFailure failure);
  // One limit: unset or blank gives `defaultValue`; otherwise a decimal
  // integer (surrounding white space and a sign allowed) from 1 to `maximum`.
  static std::int32_t ReadInt(const EnvironmentLookup& lookup, std::string_view variableName,
                              std::int32_t defaultValue, std::int32_t maximum);

  std::int32_t MaxProtocolHeaderBytes() const { return maxProtocolHeaderBytes_; }
  std::int32_t MaxProtocolMessageBytes() const { return maxProtocolMessageBytes_; }
  std::int32_t MaxJsonDepth() const { return maxJsonDepth_; }
  std::int32_t MaxDocumentBytes() const { return maxDocumentBytes_; }
  std::int32_t MaxWorkspaceFiles() const { return maxWorkspaceFiles_; }
  std::int32_t MaxResultItems() const { return maxResultItems_; }
  std::int32_t MaxPreviewRows() const { return maxPreviewRows_; }
  std::int32_t MaxSchemaObjects() const { return maxSchemaObjects_; }
  std::chrono::milliseconds OperationTimeout() const { return operationTimeout_; }
  std::chrono::milliseconds DatabaseTimeout() const { return databaseTimeout_; }

  friend bool operator==(const ResourceLimitPolicy&, const ResourceLimitPolicy&) = default;
  // "ResourceLimitPolicy { MaxProtocolHeaderBytes = 16384, ..., OperationTimeout = 00:00:30, ... }"
  std::string ToString() const;

 private:
  ResourceLimitPolicy() = default;

  std::int32_t maxProtocolHeaderBytes_ = kDefaultMaxProtocolHeaderBytes;
  std::int32_t maxProtocolMessageBytes_ = kDefaultMaxProtocolMessageBytes;
  std::int32_t maxJsonDepth_ = kDefaultMaxJsonDepth;
  std::int32_t maxDocumentBytes_ = kDefaultMaxDocumentBytes;
  std::int32_t maxWorkspaceFiles_ = kDefaultMaxWorkspaceFiles;
  std::int32_t maxResultItems_ = kDefaultMaxResultItems;
  std::int32_t maxPreviewRows_ = kDefaultMaxPreviewRows;
  std::int32_t maxSchemaObjects_ = kDefaultMaxSchemaObjects;
  std::chrono::milliseconds operationTimeout_{kDefaultOperationTimeoutMs};
  std::chrono::milliseconds databaseTimeout_{kDefaultDatabaseTimeoutMs};
};

}  // namespace velkor
