/*
 * Builds a language on first request, shares it between threads, and lets a holder create one
 * parser from it when first asked. A failed build is remembered too: later callers get the same
 * exception and build_ does not run again.
 */
#include "frontend/TreeSitterLanguageSlot.h"

#include "frontend/TreeSitterNativeLanguage.h"

namespace velkor {

const TreeSitterNativeLanguage& TreeSitterLanguageSlot::Language() {
  requested_.store(true, std::memory_order_relaxed);
  if (const TreeSitterNativeLanguage* ready = ready_.load(std::memory_order_acquire)) return *ready;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!attempted_) {
    attempted_ = true;
    try {
      value_ = build_();
      // Stored after value_ is set; release pairs with the acquire load above, so readers without
      // the lock see a finished object.
      ready_.store(value_.get(), std::memory_order_release);
    } catch (...) {
      failure_ = std::current_exception();
    }
  }
  if (failure_) std::rethrow_exception(failure_);
  return *value_;
}

TreeSitterLanguageSlot::ThreadParserHolder::~ThreadParserHolder() {
  const TreeSitterNativeLanguage* language = slot_.Ready();
  if (parser_ != nullptr && language != nullptr) language->DeleteParser(parser_);
}

TSParser* TreeSitterLanguageSlot::ThreadParserHolder::Parser() {
  if (parser_ == nullptr) parser_ = slot_.Language().CreateParser();
  return parser_;
}

}  // namespace velkor
