#pragma once
// The one view of the concrete tree that the mapper and the language server
// use: a native node together with the text it was parsed from. Positions
// cross from tree-sitter's UTF-8 bytes into UTF-16 spans through the
// SourceText shared by every node of one root, so reading a node's span or
// text is a binary search, never a walk over the source.
//
// A node is valid only while its tree lives. Copies are cheap; two objects
// for the same native node compare by position, not identity.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "treesitter/TreeSitterNativeRecords.h"
#include "syntax/SourceLocation.h"
#include "syntax/SourceText.h"

namespace velkor {

class TreeSitterNativeLanguage;

class VelkorTreeSitterNode {
 public:
  VelkorTreeSitterNode(const TreeSitterNativeLanguage& language, std::shared_ptr<const SourceText> sourceText,
                       TreeSitterNodeHandle handle)
      : language_(&language), sourceText_(std::move(sourceText)), handle_(handle) {}

  // The whole text the tree was parsed from (shared by all nodes of a root).
  const std::string& Source() const { return sourceText_->Text(); }
  const SourceText& GetSourceText() const { return *sourceText_; }
  const std::shared_ptr<const SourceText>& SourceTextPtr() const { return sourceText_; }
  const TreeSitterNodeHandle& Handle() const { return handle_; }
  const TreeSitterNativeLanguage& Language() const { return *language_; }

  // Grammar type name ("" when the runtime names none); the grammar's own
  // static text, valid as long as the process.
  std::string_view Type() const;
  // The grammar symbol (0 on an in-memory tree; see TreeSitterNodeKind).
  std::uint16_t Symbol() const;
  SourceSpan Span() const;
  // Exactly the source text the node covers.
  std::string Text() const;

  std::uint32_t StartByte() const;
  std::uint32_t EndByte() const;
  bool IsNamed() const;
  bool IsMissing() const;
  bool IsError() const;
  bool HasError() const;

  // The first child in the field; none for an empty name (no native call).
  std::optional<VelkorTreeSitterNode> ChildByFieldName(std::string_view name) const;
  // Every child carrying the field, anonymous ones included, in order.
  // The child lists walk the children once with a tree cursor: linear in
  // their number, however many there are.
  std::vector<VelkorTreeSitterNode> ChildrenByFieldName(std::string_view name) const;
  // The same children handed to `visit` one by one as they are reached,
  // without a list (the hot lists of the mapper); `visit` returns nothing.
  template <class Visitor>
  void ForEachChildByFieldName(std::string_view name, Visitor&& visit) const {
    VisitChildrenByFieldName(name, &visit, [](void* state, const VelkorTreeSitterNode& child) {
      (*static_cast<std::remove_reference_t<Visitor>*>(state))(child);
    });
  }
  std::vector<VelkorTreeSitterNode> Children() const;
  std::vector<VelkorTreeSitterNode> NamedChildren() const;
  // A node of the same tree and text, or none for the null node.
  std::optional<VelkorTreeSitterNode> Wrap(const TreeSitterNodeHandle& handle) const;

 private:
  void VisitChildrenByFieldName(std::string_view name, void* state,
                                void (*visit)(void*, const VelkorTreeSitterNode&)) const;

  const TreeSitterNativeLanguage* language_;
  std::shared_ptr<const SourceText> sourceText_;
  TreeSitterNodeHandle handle_;
};

}  // namespace velkor
