#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace velkor::lsp {

// The lifecycle methods one connection has seen. Only "exit" changes what the
// loop does; the flags are kept for the record and requests are served before
// "initialize" and after "shutdown" alike.
class JsonRpcLifecycle {
 public:
  static constexpr std::int32_t kOther = 0;
  static constexpr std::int32_t kInitialize = 1;
  static constexpr std::int32_t kInitialized = 2;
  static constexpr std::int32_t kShutdown = 3;
  static constexpr std::int32_t kExit = 4;
  static constexpr std::int32_t kCancelRequest = 5;

  // Compares the method exactly and returns its kind number.
  std::int32_t Observe(const std::optional<std::string>& method);

  bool Initialized() const { return initialized_; }
  bool ShutdownRequested() const { return shutdownRequested_; }

 private:
  bool initialized_ = false;
  bool shutdownRequested_ = false;
};

}  // namespace velkor::lsp
