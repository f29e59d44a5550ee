#pragma once
// Where the tree-sitter runtime library is loaded from, for every grammar.
#include <string>

namespace velkor {

class TreeSitterRuntimeLibrary {
 public:
  TreeSitterRuntimeLibrary() = delete;

  static constexpr const char* kVariable = "VELKOR_TREE_SITTER_RUNTIME_LIBRARY";
  static constexpr const char* kDefault = "libtree-sitter.so";

  // VELKOR_TREE_SITTER_RUNTIME_LIBRARY verbatim, else "libtree-sitter.so"
  // (left to the loader's search).
  static std::string Locate();
};

}  // namespace velkor
