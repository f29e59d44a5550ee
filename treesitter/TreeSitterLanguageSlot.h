#pragma once
// One process-wide tree-sitter language, built on first use, and one parser
// per thread for it. Shared by every grammar the programs load (the
// language's own and the SQL one), so the two keep the same rules.
//
// The build is attempted exactly once: its outcome, success or failure, is
// kept for the life of the process and every later call returns the same
// language or throws the same error. std::call_once would retry after an
// exception, which must not happen here.
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>

#include "treesitter/TreeSitterParser.h"

namespace velkor {

class TreeSitterNativeLanguage;

class TreeSitterLanguageSlot {
 public:
  using Builder = std::shared_ptr<const TreeSitterNativeLanguage> (*)();

  explicit TreeSitterLanguageSlot(Builder build) : build_(build) {}
  TreeSitterLanguageSlot(const TreeSitterLanguageSlot&) = delete;
  TreeSitterLanguageSlot& operator=(const TreeSitterLanguageSlot&) = delete;

  // The language, built by the first caller while others wait; a failed
  // build is rethrown without trying again.
  const TreeSitterNativeLanguage& Language();
  // Whether Language() was called yet (whatever its outcome).
  bool Requested() const { return requested_.load(std::memory_order_relaxed); }
  // The language when it is built, else null; never builds.
  const TreeSitterNativeLanguage* Ready() const { return ready_.load(std::memory_order_acquire); }

  // A thread's own parser of the slot's language. Declare it thread_local:
  // it creates the parser on first use (trying again after a failed
  // creation) and deletes it when the thread ends. Slots are meant to live
  // for the whole process, so the holder can always reach its language.
  class ThreadParserHolder {
   public:
    explicit ThreadParserHolder(TreeSitterLanguageSlot& slot) : slot_(slot) {}
    ThreadParserHolder(const ThreadParserHolder&) = delete;
    ThreadParserHolder& operator=(const ThreadParserHolder&) = delete;
    TSParser* Parser();

   private:
    TreeSitterLanguageSlot& slot_;
    TreeSitterParser parser_;
  };

 private:
  Builder build_;
  std::mutex mutex_;
  std::atomic<const TreeSitterNativeLanguage*> ready_{nullptr};
  bool attempted_ = false;
  std::shared_ptr<const TreeSitterNativeLanguage> value_;
  std::exception_ptr failure_;
  std::atomic<bool> requested_{false};
};

}  // namespace velkor
