/*
 * Measures a document or a JSON-RPC body against its limit and throws ResourceLimitException once
 * the value is greater than the limit; a value equal to it passes, and the size errors give both
 * numbers.
 */
#include "lsp/ResourceLimitGuard.h"

#include <string>

#include "support/ResourceLimitException.h"

namespace velkor::lsp {

void ResourceLimitGuard::RequireDocument(std::string_view text, const std::optional<ResourceLimitPolicy>& policy) {
  const ResourceLimitPolicy limits = policy ? *policy : ResourceLimitPolicy::FromEnvironment();
  if (text.size() > static_cast<std::size_t>(limits.MaxDocumentBytes())) {
    throw ResourceLimitException(ResourceLimitFailure::DocumentBytesExceeded,
                                 "Document is " + std::to_string(text.size()) + " bytes; the limit is " +
                                     std::to_string(limits.MaxDocumentBytes()) + " bytes.");
  }
}

void ResourceLimitGuard::RequireMessageBytes(std::int64_t byteCount, const ResourceLimitPolicy& policy) {
  if (byteCount > policy.MaxProtocolMessageBytes()) {
    throw ResourceLimitException(ResourceLimitFailure::ProtocolMessageBytesExceeded,
                                 "JSON-RPC body is " + std::to_string(byteCount) + " bytes; the limit is " +
                                     std::to_string(policy.MaxProtocolMessageBytes()) + " bytes.");
  }
}

// Brackets are counted without pairing them up, so this bounds how deep a parser would have to go
// and does not check syntax.
void ResourceLimitGuard::RequireJsonDepth(std::string_view body, const ResourceLimitPolicy& policy) {
  std::int64_t depth = 0;
  bool inString = false;
  bool escaped = false;
  for (const char byte : body) {
    if (inString) {
      if (byte == '"' && !escaped) {
        inString = false;
      } else {
        // A backslash escapes the next byte unless it is itself escaped: in a string ending in \\"
        // the second backslash clears the flag, so the quote closes the string.
        escaped = byte == '\\' && !escaped;
        continue;
      }
      escaped = false;
      continue;
    }
    if (byte == '"') {
      inString = true;
      escaped = false;
    } else if (byte == '[' || byte == '{') {
      // With a limit of 2, [[ passes and the third opening bracket throws.
      if (++depth > policy.MaxJsonDepth()) {
        throw ResourceLimitException(
            ResourceLimitFailure::JsonDepthExceeded,
            "JSON nesting exceeds the limit of " + std::to_string(policy.MaxJsonDepth()) + ".");
      }
    } else if (byte == ']' || byte == '}') {
      --depth;
    }
  }
}

}  // namespace velkor::lsp
