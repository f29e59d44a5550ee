#pragma once
// What kind of place the completion cursor is in. The decision reads, in a
// fixed order, the chain of concrete-tree nodes around the cursor, the
// statements of the syntax model with their spans, and plain text before the
// cursor; each kind picks exactly one item provider. The text routines here
// (line prefix, last unclosed bracket, dot before the word, qualifier,
// innermost query) are shared by the providers.
//
// Offsets are UTF-16 code units into the snapshot's text, which the
// providers read as UTF-16 so that offsets index it directly.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/VelkorTreeSitterNode.h"
#include "syntax/SyntaxKind.h"

namespace velkor {
class VelkorTreeSitterLspDocument;
}  // namespace velkor

namespace velkor::lsp {

struct LspDocumentSnapshot;

enum class StrictCompletionContextKind : std::int32_t {
  None = 0,
  ResultAnnotation = 1,
  ImportSelection = 2,
  ExtensionMemberBoundary = 3,
  RelationOperation = 4,
  RelationOperand = 5,
  ScalarExpression = 6,
  ScalarSuffix = 7,
  ScalarType = 8,
  RelationType = 9,
  TopLevel = 10,
};
std::string_view ToString(StrictCompletionContextKind kind);

struct StrictCompletionContext {
  StrictCompletionContextKind Kind = StrictCompletionContextKind::None;
  // Only for ScalarExpression after "name." (that name).
  std::optional<std::string> Qualifier;

  friend bool operator==(const StrictCompletionContext&, const StrictCompletionContext&) = default;
  std::string ToString() const;
};

using StrictNodePath = std::vector<VelkorTreeSitterNode>;

// One completion request's view of a document: the snapshot, its text as
// UTF-16, the open document's tree (nullptr for a document that is not
// open) and the document's queries in walk order.
struct LspCompletionDocument {
  LspCompletionDocument(const LspDocumentSnapshot& snapshot, const VelkorTreeSitterLspDocument* tree);

  const LspDocumentSnapshot& Snapshot;
  const VelkorTreeSitterLspDocument* Tree;
  std::u16string Text;
  std::vector<QueryExpressionPtr> Queries;

  std::int64_t Clamp(std::int64_t offset) const;
};

StrictCompletionContext ClassifyStrictCompletionContext(const LspCompletionDocument& document, std::int64_t offset);

// Root first; every node contains the offset (both ends inclusive); empty
// without a tree.
StrictNodePath StrictCompletionNodePath(const VelkorTreeSitterLspDocument* tree, std::int64_t offset);
// The cursor's line before the cursor.
std::u16string_view StrictLinePrefix(std::u16string_view text, std::int64_t offset);
// Index of the last unclosed `open` before the offset, or -1; quotes and
// comments are not considered.
std::int64_t StrictLastUnclosed(std::u16string_view text, std::int64_t offset, char16_t open, char16_t close);
// Index of a '.' right before the word being typed.
std::optional<std::int64_t> StrictDotOffset(std::u16string_view text, std::int64_t offset);
// The name before "name.word" at the end of the text.
std::optional<std::u16string> CompletionQualifier(std::u16string_view textBefore);
// The innermost query at the offset (its end may lie up to two characters
// before the offset), or nullptr.
QueryExpressionPtr StrictQuery(const LspCompletionDocument& document, std::int64_t offset);
// Whether the cursor lies between an extension method's "=>" and its
// body's "="; the region start (after "=>") and the "=" index.
bool TryFindExtensionResultAnnotationRegion(std::u16string_view text, std::int64_t offset, std::int64_t& start,
                                            std::int64_t& equals);

// Text helpers of the completion providers. Needles are ASCII; case is
// ignored ordinally (simple upper-case mapping).
namespace completion_text {
bool EqualsIgnoreCase(char16_t a, char16_t b);
// Last index at which `needle` lies wholly inside [0, end), or npos.
std::size_t FindLastIgnoreCase(std::u16string_view text, std::u16string_view needle, std::size_t end);
bool ContainsIgnoreCase(std::u16string_view text, std::u16string_view needle);
bool IsWhiteSpace(char16_t c);
std::u16string_view Trim(std::u16string_view text);
std::u16string_view TrimEnd(std::u16string_view text);
std::u16string_view TrimStart(std::u16string_view text);
std::string Utf8(std::u16string_view text);
std::u16string Utf16(std::string_view text);
}  // namespace completion_text

}  // namespace velkor::lsp
