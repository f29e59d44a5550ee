/*
 * Reads a native tree node through the language object's calls and pairs the answers with the
 * shared source text. Byte offsets from tree-sitter pass through ByteToUtf16 before they become
 * spans or slices. Child queries hand on the same language pointer and text, so a child can be
 * queried just like its parent, and null handles are dropped instead of wrapped. Field lookups
 * take one of two paths: by numeric field id when the API has symbols, by comparing names when it
 * has not.
 */
#include "frontend/VelkorTreeSitterNode.h"

#include <algorithm>

#include "treesitter/TreeSitterNativeLanguage.h"

namespace velkor {

std::string_view VelkorTreeSitterNode::Type() const { return language_->NodeTypeView(handle_); }

std::uint16_t VelkorTreeSitterNode::Symbol() const { return language_->NodeSymbol(handle_); }

namespace {

// The location of a UTF-16 offset as SourceText::GetLocation gives it, found
// without a search when the node's row (tree-sitter counts LF alone, as the
// line table does) holds the offset; any other row falls back to the search.
SourceLocation LocationOnRow(const SourceText& text, std::int32_t offset, std::uint32_t row) {
  const std::vector<std::int32_t>& starts = text.LineStarts();
  if (row < starts.size() && starts[row] <= offset && (row + 1 == starts.size() || offset < starts[row + 1]))
    return SourceLocation{static_cast<std::int32_t>(row + 1), offset - starts[row] + 1, offset};
  return text.GetLocation(offset);
}

}  // namespace

SourceSpan VelkorTreeSitterNode::Span() const {
  // The mapper asks every node it maps for its span: the rows tree-sitter
  // keeps spare two searches of the line table per span.
  const std::uint32_t startByte = language_->NodeStartByte(handle_);
  // An end before the start is raised to the start, so the span is empty and never reversed. The
  // end row may then not hold the offset, in which case LocationOnRow searches.
  const std::uint32_t endByte = std::max(startByte, language_->NodeEndByte(handle_));
  const std::int32_t start = sourceText_->ByteToUtf16(startByte);
  const std::int32_t end = sourceText_->ByteToUtf16(endByte);
  return SourceSpan{LocationOnRow(*sourceText_, start, language_->NodeStartPoint(handle_).Row),
                    LocationOnRow(*sourceText_, end, language_->NodeEndPoint(handle_).Row)};
}

std::string VelkorTreeSitterNode::Text() const {
  const std::uint32_t start = language_->NodeStartByte(handle_);
  const std::uint32_t end = std::max(start, language_->NodeEndByte(handle_));
  const std::int32_t from = sourceText_->ByteToUtf16(start);
  // Slice takes a start and a length in UTF-16 units, so both ends are converted before the
  // subtraction. A byte length would be too long after any non-ASCII character.
  return std::string(sourceText_->Slice(from, sourceText_->ByteToUtf16(end) - from));
}

// Raw UTF-8 byte offsets: they must not be mixed with the UTF-16 offsets of Span(), and EndByte()
// is not raised to the start as it is there.
std::uint32_t VelkorTreeSitterNode::StartByte() const { return language_->NodeStartByte(handle_); }
std::uint32_t VelkorTreeSitterNode::EndByte() const { return language_->NodeEndByte(handle_); }
bool VelkorTreeSitterNode::IsNamed() const { return language_->NodeIsNamed(handle_); }
bool VelkorTreeSitterNode::IsMissing() const { return language_->NodeIsMissing(handle_); }
bool VelkorTreeSitterNode::IsError() const { return language_->NodeIsError(handle_); }
bool VelkorTreeSitterNode::HasError() const { return language_->NodeHasError(handle_); }

std::optional<VelkorTreeSitterNode> VelkorTreeSitterNode::ChildByFieldName(std::string_view name) const {
  if (name.empty()) return std::nullopt;
  return Wrap(language_->NodeChildByFieldName(handle_, name));
}

std::vector<VelkorTreeSitterNode> VelkorTreeSitterNode::ChildrenByFieldName(std::string_view name) const {
  std::vector<VelkorTreeSitterNode> result;
  if (name.empty()) return result;
  const TreeSitterNativeLanguage::NativeTreeSitterApi& api = language_->Api();
  if (!api.HasSymbols()) {
    // An in-memory tree has no field ids: ask each child's field name (its
    // children are few).
    const std::uint32_t count = language_->NodeChildCount(handle_);
    for (std::uint32_t i = 0; i < count; ++i)
      if (language_->NodeFieldNameForChild(handle_, i) == name)
        if (std::optional<VelkorTreeSitterNode> child = Wrap(language_->NodeChild(handle_, i)))
          result.push_back(std::move(*child));
    return result;
  }
  const std::uint16_t field = api.FieldIdForName(name);
  // Tree-sitter numbers fields from 1 and answers 0 for a name the grammar does not have, so no
  // child can match.
  if (field == 0) return result;
  api.ForEachChildInField(handle_, field, [&](const TreeSitterNodeHandle& child) {
    if (!api.NodeIsNull(child)) result.emplace_back(*language_, sourceText_, child);
    return true;
  });
  return result;
}

void VelkorTreeSitterNode::VisitChildrenByFieldName(std::string_view name, void* state,
                                                    void (*visit)(void*, const VelkorTreeSitterNode&)) const {
  if (name.empty()) return;
  const TreeSitterNativeLanguage::NativeTreeSitterApi& api = language_->Api();
  if (!api.HasSymbols()) {
    // Without field ids the children come from the list built by name comparison, so both paths
    // visit the same children in the same order.
    for (const VelkorTreeSitterNode& child : ChildrenByFieldName(name)) visit(state, child);
    return;
  }
  // One node object carries every child in turn: no shared text is copied.
  VelkorTreeSitterNode child(*language_, sourceText_, TreeSitterNodeHandle{});
  api.ForEachChildInField(handle_, api.FieldIdForName(name), [&](const TreeSitterNodeHandle& handle) {
    if (!api.NodeIsNull(handle)) {
      // The visitor sees this one object again with the next handle, so a visitor that wants to
      // keep a node must copy it, not its address.
      child.handle_ = handle;
      visit(state, child);
    }
    return true;
  });
}

std::vector<VelkorTreeSitterNode> VelkorTreeSitterNode::Children() const {
  std::vector<VelkorTreeSitterNode> result;
  const TreeSitterNativeLanguage::NativeTreeSitterApi& api = language_->Api();
  // The count is known up front, so the list does not reallocate and move its nodes while it
  // grows.
  result.reserve(api.NodeChildCount(handle_));
  api.ForEachChild(handle_, [&](const TreeSitterNodeHandle& child, std::uint16_t) {
    if (!api.NodeIsNull(child)) result.emplace_back(*language_, sourceText_, child);
    return true;
  });
  return result;
}

std::vector<VelkorTreeSitterNode> VelkorTreeSitterNode::NamedChildren() const {
  std::vector<VelkorTreeSitterNode> result;
  const TreeSitterNativeLanguage::NativeTreeSitterApi& api = language_->Api();
  result.reserve(api.NodeNamedChildCount(handle_));
  api.ForEachChild(handle_, [&](const TreeSitterNodeHandle& child, std::uint16_t) {
    if (!api.NodeIsNull(child) && api.NodeIsNamed(child)) result.emplace_back(*language_, sourceText_, child);
    return true;
  });
  return result;
}

std::optional<VelkorTreeSitterNode> VelkorTreeSitterNode::Wrap(const TreeSitterNodeHandle& handle) const {
  if (language_->NodeIsNull(handle)) return std::nullopt;
  return VelkorTreeSitterNode(*language_, sourceText_, handle);
}

}  // namespace velkor
