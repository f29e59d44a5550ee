#pragma once
// One node type of a grammar, resolved to its symbol ids once per grammar so
// that asking whether a node is of that type compares two integers instead
// of two strings. A name may stand for a named and an anonymous symbol; both
// match, as a comparison of type names would. On an in-memory tree (no
// symbols) it compares the names.
#include <cstdint>
#include <string_view>

#include "treesitter/TreeSitterNativeLanguage.h"

namespace velkor {

class TreeSitterNodeKind {
 public:
  TreeSitterNodeKind() = default;
  TreeSitterNodeKind(const TreeSitterNativeLanguage::NativeTreeSitterApi& api, std::string_view name)
      : name_(name),
        bySymbol_(api.HasSymbols()),
        named_(bySymbol_ ? api.SymbolForName(name, true) : 0),
        anonymous_(bySymbol_ ? api.SymbolForName(name, false) : 0) {}

  std::string_view Name() const { return name_; }

  bool Matches(const TreeSitterNativeLanguage::NativeTreeSitterApi& api, const TreeSitterNodeHandle& node) const {
    if (!bySymbol_) return api.NodeTypeView(node) == name_;
    const std::uint16_t symbol = api.NodeSymbol(node);
    return symbol != 0 && (symbol == named_ || symbol == anonymous_);
  }

 private:
  std::string_view name_;
  bool bySymbol_ = false;
  std::uint16_t named_ = 0;
  std::uint16_t anonymous_ = 0;
};

}  // namespace velkor
