/*
 * Runs the builder at most once, under the mutex, and publishes its result through an atomic
 * pointer so later calls skip the lock.
 */
#include "treesitter/TreeSitterLanguageSlot.h"

#include "treesitter/TreeSitterNativeLanguage.h"

namespace velkor {

const TreeSitterNativeLanguage& TreeSitterLanguageSlot::Language() {
  requested_.store(true, std::memory_order_relaxed);
  if (const TreeSitterNativeLanguage* ready = ready_.load(std::memory_order_acquire)) return *ready;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!attempted_) {
    // Set before the build, so a builder that throws still counts as the one attempt.
    attempted_ = true;
    try {
      value_ = build_();
      ready_.store(value_.get(), std::memory_order_release);
    } catch (...) {
      failure_ = std::current_exception();
    }
  }
  if (failure_) std::rethrow_exception(failure_);
  return *value_;
}

TSParser* TreeSitterLanguageSlot::ThreadParserHolder::Parser() {
  if (!parser_) parser_ = slot_.Language().CreateParser();
  return parser_.Get();
}

}  // namespace velkor
