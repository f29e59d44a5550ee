#pragma once
// A parser owned by exactly one handle: moving hands it on, and the
// handle that owns it last frees it with the runtime that made it. A parser
// serves one thread at a time.
#include "treesitter/TreeSitterNativeRecords.h"

namespace velkor {

class TreeSitterParser {
 public:
  using Deleter = void (*)(TSParser*);

  TreeSitterParser() = default;
  // Takes ownership of `parser` (null is an empty handle).
  TreeSitterParser(TSParser* parser, Deleter deleter) noexcept : parser_(parser), deleter_(deleter) {}
  TreeSitterParser(TreeSitterParser&& other) noexcept : parser_(other.parser_), deleter_(other.deleter_) {
    other.parser_ = nullptr;
  }
  TreeSitterParser& operator=(TreeSitterParser&& other) noexcept {
    if (this != &other) {
      Reset();
      parser_ = other.parser_;
      deleter_ = other.deleter_;
      other.parser_ = nullptr;
    }
    return *this;
  }
  TreeSitterParser(const TreeSitterParser&) = delete;
  TreeSitterParser& operator=(const TreeSitterParser&) = delete;
  ~TreeSitterParser() { Reset(); }

  TSParser* Get() const noexcept { return parser_; }
  explicit operator bool() const noexcept { return parser_ != nullptr; }
  // Frees the parser now; the handle is empty afterwards.
  void Reset() noexcept {
    if (parser_ != nullptr && deleter_ != nullptr) deleter_(parser_);
    parser_ = nullptr;
  }

 private:
  TSParser* parser_ = nullptr;
  Deleter deleter_ = nullptr;
};

}  // namespace velkor
