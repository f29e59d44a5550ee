/*
 * Latches the initialized and shutdown flags as method names go by; nothing here clears them, and
 * an absent or unlisted method changes neither and yields kOther.
 */
#include "lsp/JsonRpcLifecycle.h"

namespace velkor::lsp {

std::int32_t JsonRpcLifecycle::Observe(const std::optional<std::string>& method) {
  if (!method) return kOther;
  if (*method == "initialize") {
    initialized_ = true;
    return kInitialize;
  }
  if (*method == "initialized") {
    initialized_ = true;
    return kInitialized;
  }
  if (*method == "shutdown") {
    shutdownRequested_ = true;
    return kShutdown;
  }
  if (*method == "exit") return kExit;
  if (*method == "$/cancelRequest") return kCancelRequest;
  return kOther;
}

}  // namespace velkor::lsp
