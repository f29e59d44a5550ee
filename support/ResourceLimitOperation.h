#pragma once
// The ambient operation scope. Entering a scope starts its deadline (the
// policy's OperationTimeout) and links the caller's cancellation; while it is
// current on a flow of control, `Checkpoint()` throws the matching
// ResourceLimitException once the caller cancelled or a deadline passed.
//
// The ambient slot is per thread. Work handed to another thread (the workers
// of a parallel loop) sees the scope only when the flow is carried over:
// capture it with `CaptureFlow()` on the starting thread and install it in the
// worker with a `FlowInstallation` (or wrap the work with `BindToCurrentFlow`).
#include <memory>
#include <optional>
#include <utility>

#include "support/CancellationToken.h"
#include "support/ResourceLimitPolicy.h"

namespace velkor {

class ResourceLimitOperation {
 public:
  class OperationState;

  // The ambient operation of one flow, captured for another thread. Empty
  // (no operation) by default.
  class CapturedFlow {
   public:
    CapturedFlow() = default;
    bool HasOperation() const noexcept { return state_ != nullptr; }

   private:
    friend class ResourceLimitOperation;
    std::shared_ptr<const OperationState> state_;
  };

  // Makes a captured flow ambient on the calling thread for its lifetime, then
  // puts back what was current before. Scopes entered on this thread meanwhile
  // nest under the captured one and never change what the capturing flow sees.
  class FlowInstallation {
   public:
    explicit FlowInstallation(const CapturedFlow& flow);
    ~FlowInstallation();
    FlowInstallation(const FlowInstallation&) = delete;
    FlowInstallation& operator=(const FlowInstallation&) = delete;

   private:
    std::shared_ptr<const OperationState> previous_;
  };

  // Enters a new scope nested in the current one. Without a policy the
  // environment is read now (its failure propagates). Throws when the scope is
  // already cancelled or timed out; the ambient slot is then unchanged.
  [[nodiscard]] static ResourceLimitOperation Enter(const std::optional<ResourceLimitPolicy>& policy = std::nullopt,
                                                    CancellationToken cancellationToken = {});

  // Throws the current scope's failure; returns at once outside any scope.
  // No allocation and no lock unless it throws.
  static void Checkpoint();
  // The current scope's linked token; the never-cancelled token outside one.
  static CancellationToken CurrentCancellationToken();

  static CapturedFlow CaptureFlow();
  // Wraps `work` so that it runs with the calling flow's operation ambient,
  // whichever thread calls it.
  template <typename Work>
  static auto BindToCurrentFlow(Work work) {
    return [flow = CaptureFlow(), work = std::move(work)](auto&&... args) mutable -> decltype(auto) {
      FlowInstallation installation(flow);
      return work(std::forward<decltype(args)>(args)...);
    };
  }

  ResourceLimitOperation(ResourceLimitOperation&& other) noexcept;
  ResourceLimitOperation& operator=(ResourceLimitOperation&& other) noexcept;
  ResourceLimitOperation(const ResourceLimitOperation&) = delete;
  ResourceLimitOperation& operator=(const ResourceLimitOperation&) = delete;
  ~ResourceLimitOperation();

  // Runs this scope's own check, whether or not it is current.
  void ThrowIfCancellationRequested() const;
  // This scope's linked token.
  CancellationToken Token() const;
  // Ends the scope once; when it is current, the nearest enclosing scope that
  // is not yet disposed becomes current again. A second call does nothing.
  void Dispose() noexcept;
  bool IsDisposed() const noexcept;

 private:
  explicit ResourceLimitOperation(std::shared_ptr<OperationState> state) noexcept;
  std::shared_ptr<OperationState> state_;
};

}  // namespace velkor
