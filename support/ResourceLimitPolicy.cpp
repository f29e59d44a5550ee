/*
 * Builds the set of ten limits from environment text and gives back the fixed strings that name a
 * failure. FromEnvironment passes a variable name, a default and a hard maximum to ReadInt for
 * each limit, which turns the text into a number in range or throws. Validate then checks the two
 * rules that tie limits to each other, since these can be judged only once the values are in
 * place. Bad configuration is reported as a ResourceLimitException of kind InvalidConfiguration,
 * so no partly read policy reaches the caller.
 */
#include "support/ResourceLimitPolicy.h"

#include <cstdio>
#include <cstdlib>
#include <limits>

#include "support/ResourceLimitException.h"
#include "syntax/Exceptions.h"
#include "syntax/Text.h"

namespace velkor {
namespace {

// Hard upper bounds that ReadInt applies to configured values. A default is returned without being
// compared with its bound, so each kDefault value in the header has to stay at or below the
// matching bound here.
constexpr std::int32_t kMaxProtocolHeaderBytes = 65536;
constexpr std::int32_t kMaxProtocolMessageBytes = 67108864;
constexpr std::int32_t kMaxJsonDepth = 128;
constexpr std::int32_t kMaxDocumentBytes = 33554432;
constexpr std::int32_t kMaxWorkspaceFiles = 100000;
constexpr std::int32_t kMaxResultItems = 10000;
constexpr std::int32_t kMaxPreviewRows = 1000;
constexpr std::int32_t kMaxSchemaObjects = 100000;
constexpr std::int32_t kMaxOperationTimeoutMs = 300000;
constexpr std::int32_t kMaxDatabaseTimeoutMs = 120000;

// The name is copied into a std::string because getenv needs a terminated string and a string_view
// need not have a terminator. The result is copied too, since a later change of the environment
// may invalidate the returned pointer. A variable that is set but empty gives an empty string, not
// nullopt.
std::optional<std::string> ProcessEnvironment(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// A decimal 32-bit integer with an optional sign; nothing else.
std::optional<std::int64_t> ParseInt32(std::string_view text) {
  std::size_t pos = 0;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  // Refuses empty text and a lone sign, which would otherwise come out as 0.
  if (pos == text.size()) return std::nullopt;
  std::int64_t value = 0;
  for (; pos < text.size(); ++pos) {
    const char c = text[pos];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // Stopping inside the loop keeps a long run of digits from overflowing the 64-bit value. The
    // bound is one above the largest int32 because 2147483648 is still valid after a minus sign.
    if (value > static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1) return std::nullopt;
  }
  value = negative ? -value : value;
  // Decides the case the loop let through: "-2147483648" is accepted, "2147483648" is not.
  if (value > std::numeric_limits<std::int32_t>::max() || value < std::numeric_limits<std::int32_t>::min()) {
    return std::nullopt;
  }
  return value;
}

// Writes hh:mm:ss, with a seven-digit fraction when there are leftover milliseconds: 30000 gives
// 00:00:30 and 1500 gives 00:00:01.5000000. Multiplying by 10000 scales milliseconds to seven
// digits, and the zero padding keeps 5 ms as .0050000. Hours are not wrapped into days.
std::string FormatDuration(std::chrono::milliseconds duration) {
  const long long totalMs = duration.count();
  const long long hours = totalMs / 3600000;
  const long long minutes = totalMs / 60000 % 60;
  const long long seconds = totalMs / 1000 % 60;
  const long long ms = totalMs % 1000;
  char buffer[48];
  if (ms == 0) {
    std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld", hours, minutes, seconds);
  } else {
    std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld.%07lld", hours, minutes, seconds, ms * 10000);
  }
  return buffer;
}

}  // namespace

std::int32_t ResourceLimitPolicy::ReadInt(const EnvironmentLookup& lookup, std::string_view variableName,
                                          std::int32_t defaultValue, std::int32_t maximum) {
  const std::optional<std::string> raw = lookup ? lookup(variableName) : ProcessEnvironment(variableName);
  // Unset and blank both mean "use the default", so clearing a variable to empty text is not a
  // configuration error.
  if (!raw || text::IsNullOrWhiteSpace(*raw)) return defaultValue;
  const std::optional<std::int64_t> value = ParseInt32(text::Trim(*raw));
  // Text that is no integer and a number out of range end in the same exception: " +42 " gives 42,
  // while "0", "4k" and maximum + 1 all throw. The cast cannot lose digits because maximum is
  // itself an int32.
  if (value && *value >= 1 && *value <= maximum) return static_cast<std::int32_t>(*value);
  throw ResourceLimitException(ResourceLimitFailure::InvalidConfiguration,
                               std::string(variableName) + " must be an integer between 1 and " +
                                   std::to_string(maximum) + ".");
}

ResourceLimitPolicy ResourceLimitPolicy::FromEnvironment(const EnvironmentLookup& lookup) {
  // Settles the fallback once, so every read below goes through the same non-empty function.
  const EnvironmentLookup read = lookup ? lookup : EnvironmentLookup(ProcessEnvironment);
  ResourceLimitPolicy policy;
  // Table order: the first bad variable decides the message.
  policy.maxProtocolHeaderBytes_ =
      ReadInt(read, "VELKOR_LIMIT_PROTOCOL_HEADER_BYTES", kDefaultMaxProtocolHeaderBytes, kMaxProtocolHeaderBytes);
  policy.maxProtocolMessageBytes_ = ReadInt(read, "VELKOR_LIMIT_PROTOCOL_MESSAGE_BYTES",
                                            kDefaultMaxProtocolMessageBytes, kMaxProtocolMessageBytes);
  policy.maxJsonDepth_ = ReadInt(read, "VELKOR_LIMIT_JSON_DEPTH", kDefaultMaxJsonDepth, kMaxJsonDepth);
  policy.maxDocumentBytes_ =
      ReadInt(read, "VELKOR_LIMIT_DOCUMENT_BYTES", kDefaultMaxDocumentBytes, kMaxDocumentBytes);
  policy.maxWorkspaceFiles_ =
      ReadInt(read, "VELKOR_LIMIT_WORKSPACE_FILES", kDefaultMaxWorkspaceFiles, kMaxWorkspaceFiles);
  policy.maxResultItems_ = ReadInt(read, "VELKOR_LIMIT_RESULT_ITEMS", kDefaultMaxResultItems, kMaxResultItems);
  policy.maxPreviewRows_ = ReadInt(read, "VELKOR_LIMIT_PREVIEW_ROWS", kDefaultMaxPreviewRows, kMaxPreviewRows);
  policy.maxSchemaObjects_ =
      ReadInt(read, "VELKOR_LIMIT_SCHEMA_OBJECTS", kDefaultMaxSchemaObjects, kMaxSchemaObjects);
  policy.operationTimeout_ = std::chrono::milliseconds(
      ReadInt(read, "VELKOR_LIMIT_OPERATION_TIMEOUT_MS", kDefaultOperationTimeoutMs, kMaxOperationTimeoutMs));
  policy.databaseTimeout_ = std::chrono::milliseconds(
      ReadInt(read, "VELKOR_LIMIT_DATABASE_TIMEOUT_MS", kDefaultDatabaseTimeoutMs, kMaxDatabaseTimeoutMs));
  // Needed even though each value passed its own range: setting only the result item limit to 100
  // leaves the preview default of 500 above it and throws here.
  Validate(policy);
  return policy;
}

// Skips Validate; the defaults already satisfy both of its rules (4194304 <= 8388608 and 500 <=
// 1000) and must keep doing so when edited.
ResourceLimitPolicy ResourceLimitPolicy::Defaults() { return ResourceLimitPolicy(); }

// Equal limits pass. When both rules are broken, the document size message is the one reported.
void ResourceLimitPolicy::Validate(const ResourceLimitPolicy& policy) {
  if (policy.maxDocumentBytes_ > policy.maxProtocolMessageBytes_) {
    throw ResourceLimitException(ResourceLimitFailure::InvalidConfiguration,
                                 "MaxDocumentBytes cannot exceed MaxProtocolMessageBytes.");
  }
  if (policy.maxPreviewRows_ > policy.maxResultItems_) {
    throw ResourceLimitException(ResourceLimitFailure::InvalidConfiguration,
                                 "MaxPreviewRows cannot exceed MaxResultItems.");
  }
}

// The two timeout codes lack the _MS ending of their environment variables, so a code cannot
// always be used as a variable name. The switch has no default label; a value cast from outside
// the enumeration falls out of it to the throw.
std::string ResourceLimitPolicy::FailureCode(ResourceLimitFailure failure) {
  switch (failure) {
    case ResourceLimitFailure::ProtocolHeaderBytesExceeded: return "VELKOR_LIMIT_PROTOCOL_HEADER_BYTES";
    case ResourceLimitFailure::ProtocolMessageBytesExceeded: return "VELKOR_LIMIT_PROTOCOL_MESSAGE_BYTES";
    case ResourceLimitFailure::JsonDepthExceeded: return "VELKOR_LIMIT_JSON_DEPTH";
    case ResourceLimitFailure::DocumentBytesExceeded: return "VELKOR_LIMIT_DOCUMENT_BYTES";
    case ResourceLimitFailure::WorkspaceFileCountExceeded: return "VELKOR_LIMIT_WORKSPACE_FILES";
    case ResourceLimitFailure::ResultItemCountExceeded: return "VELKOR_LIMIT_RESULT_ITEMS";
    case ResourceLimitFailure::PreviewRowCountExceeded: return "VELKOR_LIMIT_PREVIEW_ROWS";
    case ResourceLimitFailure::SchemaObjectCountExceeded: return "VELKOR_LIMIT_SCHEMA_OBJECTS";
    case ResourceLimitFailure::OperationTimeout: return "VELKOR_LIMIT_OPERATION_TIMEOUT";
    case ResourceLimitFailure::DatabaseTimeout: return "VELKOR_LIMIT_DATABASE_TIMEOUT";
    case ResourceLimitFailure::Cancelled: return "VELKOR_LIMIT_CANCELLED";
    case ResourceLimitFailure::InvalidConfiguration: return "VELKOR_LIMIT_INVALID_CONFIGURATION";
  }
  throw ArgumentOutOfRangeException(
      "Specified argument was out of the range of valid values. (Parameter 'failure')");
}

std::string ResourceLimitPolicy::ToString() const {
  return "ResourceLimitPolicy { MaxProtocolHeaderBytes = " + std::to_string(maxProtocolHeaderBytes_) +
         ", MaxProtocolMessageBytes = " + std::to_string(maxProtocolMessageBytes_) +
         ", MaxJsonDepth = " + std::to_string(maxJsonDepth_) +
         ", MaxDocumentBytes = " + std::to_string(maxDocumentBytes_) +
         ", MaxWorkspaceFiles = " + std::to_string(maxWorkspaceFiles_) +
         ", MaxResultItems = " + std::to_string(maxResultItems_) +
         ", MaxPreviewRows = " + std::to_string(maxPreviewRows_) +
         ", MaxSchemaObjects = " + std::to_string(maxSchemaObjects_) +
         ", OperationTimeout = " + FormatDuration(operationTimeout_) +
         ", DatabaseTimeout = " + FormatDuration(databaseTimeout_) + " }";
}

}  // namespace velkor
