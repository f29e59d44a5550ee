#pragma once
// The protocol side of the shared resource limits: header budget (checked by
// the connection while reading), body size, JSON nesting and document size.
// Each check throws ResourceLimitException.
#include <cstdint>
#include <optional>
#include <string_view>

#include "support/ResourceLimitPolicy.h"

namespace velkor::lsp {

class ResourceLimitGuard {
 public:
  ResourceLimitGuard() = delete;

  // Without a policy the environment is read now.
  static void RequireDocument(std::string_view text, const std::optional<ResourceLimitPolicy>& policy = std::nullopt);
  static void RequireMessageBytes(std::int64_t byteCount, const ResourceLimitPolicy& policy);
  // One pass over the raw body, before any parser sees it: brackets outside
  // strings, escapes honoured.
  static void RequireJsonDepth(std::string_view body, const ResourceLimitPolicy& policy);
};

}  // namespace velkor::lsp
