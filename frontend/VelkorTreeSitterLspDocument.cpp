#include "frontend/VelkorTreeSitterLspDocument.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "frontend/TreeSitterClickHouseSyntaxGate.h"
#include "frontend/VelkorGrammar.h"
#include "treesitter/TreeSitterNativeLanguage.h"
#include "syntax/Exceptions.h"
#include "syntax/Text.h"

namespace velkor {

namespace {

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

// One end of an edit in the old text's bytes. `Split` is set when the
// UTF-16 offset falls between the halves of a surrogate pair.
struct EditEnd {
  std::size_t CharStart = 0;
  std::size_t CharEnd = 0;
  bool Split = false;
};

EditEnd Locate(const SourceText& text, std::int64_t offset) {
  offset = std::clamp<std::int64_t>(offset, 0, text.Length());
  const std::size_t byte = text.Utf16ToByte(offset);
  EditEnd end{byte, byte, false};
  if (text.ByteToUtf16(byte) != offset) {
    end.Split = true;
    end.CharEnd = byte + text::Utf8SequenceLength(text.Text(), byte);
  }
  return end;
}

// The replaced old bytes and the bytes put in their place. A split pair is
// replaced whole; its half that survives in UTF-16 terms becomes U+FFFD,
// which is what that lone half encodes to.
struct ByteEdit {
  std::size_t StartByte = 0;
  std::size_t OldEndByte = 0;
  std::string Inserted;
};

ByteEdit ToByteEdit(const SourceText& text, const VelkorTextEdit& edit) {
  const EditEnd start = Locate(text, edit.StartOffset);
  const EditEnd oldEnd = Locate(text, std::max<std::int64_t>(edit.StartOffset, edit.OldEndOffset));
  ByteEdit result;
  result.StartByte = start.CharStart;
  result.OldEndByte = oldEnd.Split ? oldEnd.CharEnd : oldEnd.CharStart;
  if (start.Split) result.Inserted += kReplacementUtf8;
  result.Inserted += edit.ReplacementText;
  if (oldEnd.Split) result.Inserted += kReplacementUtf8;
  return result;
}

TreeSitterPoint PointAtByte(const SourceText& text, std::size_t byte) {
  const SourceLocation location = text.GetLocation(text.ByteToUtf16(byte));
  const std::size_t lineStart = text.Utf16ToByte(text.LineStarts()[static_cast<std::size_t>(location.Line - 1)]);
  return {static_cast<std::uint32_t>(location.Line - 1), static_cast<std::uint32_t>(byte - lineStart)};
}

TreeSitterPoint AdvancePoint(TreeSitterPoint point, std::string_view inserted) {
  const std::size_t lastLineFeed = inserted.rfind('\n');
  if (lastLineFeed == std::string_view::npos)
    return {point.Row, point.Column + static_cast<std::uint32_t>(inserted.size())};
  std::uint32_t rows = 0;
  for (char c : inserted) rows += c == '\n';
  return {point.Row + rows, static_cast<std::uint32_t>(inserted.size() - lastLineFeed - 1)};
}

// Whitespace the grammar skips between any two tokens; a carriage return is
// left out, as it decides whether a line feed ends a line of its own.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

bool AllBlank(std::string_view text) {
  for (const char c : text) {
    if (!IsBlank(c)) return false;
  }
  return true;
}

// Whether [start, end) (an insertion point when equal) lies in the
// whitespace between two leaves of the tree, with at least one byte of that
// whitespace between the leaf before and `start`. That byte stops the lexer
// after the leaf before exactly as it did, and the leaf after is lexed from
// the same bytes after skipping the extras, so blanks added or removed there
// change no token.
bool LiesInGap(const TreeSitterNativeLanguage& language, const TreeSitterNodeHandle& root, std::uint32_t start,
               std::uint32_t end) {
  bool hasPrevious = false;
  std::uint32_t previousEnd = 0;
  bool inGap = true;
  // Only the nodes that straddle the edit are entered: a path or two down
  // from the root, never the whole tree.
  std::vector<TreeSitterNodeHandle> pending{root};
  while (!pending.empty() && inGap) {
    const TreeSitterNodeHandle node = pending.back();
    pending.pop_back();
    language.ForEachChild(node, [&](const TreeSitterNodeHandle& child, std::uint16_t) {
      const std::uint32_t childStart = language.NodeStartByte(child);
      const std::uint32_t childEnd = language.NodeEndByte(child);
      if (childEnd <= start) {
        if (!hasPrevious || childEnd > previousEnd) previousEnd = childEnd;
        hasPrevious = true;
        return true;
      }
      if (childStart >= end) return false;
      if (language.NodeChildCount(child) == 0) {
        inGap = false;
        return false;
      }
      pending.push_back(child);
      return true;
    });
  }
  return inGap && (!hasPrevious || previousEnd < start);
}

// Whether [start, end) (an insertion point when equal) lies inside one line
// comment after its "//", its end included. Text without line breaks put
// there keeps the comment one token ending where it did (at its line break
// or the end of the text), and comments are extras, which sit anywhere.
bool LiesInComment(const TreeSitterNativeLanguage& language, const TreeSitterNodeHandle& root, std::uint32_t start,
                   std::uint32_t end) {
  bool inComment = false;
  std::vector<TreeSitterNodeHandle> pending{root};
  while (!pending.empty() && !inComment) {
    const TreeSitterNodeHandle node = pending.back();
    pending.pop_back();
    language.ForEachChild(node, [&](const TreeSitterNodeHandle& child, std::uint16_t) {
      const std::uint32_t childStart = language.NodeStartByte(child);
      const std::uint32_t childEnd = language.NodeEndByte(child);
      if (childEnd < end) return true;
      if (childStart > start) return false;
      if (language.NodeChildCount(child) != 0) {
        pending.push_back(child);
      } else if (language.NodeTypeView(child) == "line_comment" && childStart + 2 <= start) {
        inComment = true;
        return false;
      }
      return true;
    });
  }
  return inComment;
}

bool HasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// Control characters other than a tab are left to a real parse: a NUL, for
// one, ends a comment for the lexer.
bool HasControlCharacter(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t') return true;
  }
  return false;
}

VelkorTreeSitterPoint ToPublicPoint(const TreeSitterPoint& point) { return {point.Row, point.Column}; }

std::int32_t NextVersion(std::int32_t version) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(version) + 1U);
}

}  // namespace

TreeSitterInputEdit VelkorTreeSitterLspDocument::BuildInputEdit(const SourceText& oldText,
                                                                const VelkorTextEdit& edit) {
  const ByteEdit bytes = ToByteEdit(oldText, edit);
  const TreeSitterPoint startPoint = PointAtByte(oldText, bytes.StartByte);
  const TreeSitterPoint oldEndPoint =
      bytes.OldEndByte == bytes.StartByte ? startPoint : PointAtByte(oldText, bytes.OldEndByte);
  return {static_cast<std::uint32_t>(bytes.StartByte),
          static_cast<std::uint32_t>(bytes.OldEndByte),
          static_cast<std::uint32_t>(bytes.StartByte + bytes.Inserted.size()),
          startPoint,
          oldEndPoint,
          AdvancePoint(startPoint, bytes.Inserted)};
}

std::string VelkorTreeSitterLspDocument::NewTextForEdit(const SourceText& oldText, const VelkorTextEdit& edit) {
  const ByteEdit bytes = ToByteEdit(oldText, edit);
  const std::string& old = oldText.Text();
  std::string result;
  result.reserve(old.size() - (bytes.OldEndByte - bytes.StartByte) + bytes.Inserted.size());
  result.append(old, 0, bytes.StartByte);
  result.append(bytes.Inserted);
  result.append(old, bytes.OldEndByte, std::string::npos);
  return result;
}

std::unique_ptr<VelkorTreeSitterLspDocument> VelkorTreeSitterLspDocument::Create(std::string text) {
  return Create(VelkorGrammar::Language(), std::move(text));
}

std::unique_ptr<VelkorTreeSitterLspDocument> VelkorTreeSitterLspDocument::Create(
    const TreeSitterNativeLanguage& language, std::string text) {
  std::unique_ptr<VelkorTreeSitterLspDocument> document(
      new VelkorTreeSitterLspDocument(language, language.CreateParser()));
  document->ReplaceSource(std::move(text));
  return document;
}

VelkorTreeSitterLspDocument::VelkorTreeSitterLspDocument(const TreeSitterNativeLanguage& language,
                                                         TreeSitterParser parser)
    : language_(&language), parser_(std::move(parser)), text_(SourceText::From(std::string())) {}

VelkorTreeSitterNode VelkorTreeSitterLspDocument::RootNode() const {
  ThrowIfDisposed();
  if (!tree_) throw InvalidOperationException("Tree-sitter parse tree is not initialized.");
  return VelkorTreeSitterNode(*language_, text_, language_->RootNode(tree_.Get()));
}

void VelkorTreeSitterLspDocument::ReplaceSource(std::string text) {
  ThrowIfDisposed();
  std::shared_ptr<const SourceText> source = SourceText::From(std::move(text));
  TreeSitterTree tree = language_->ParseTree(parser_.Get(), nullptr, source->Text());
  if (!tree) throw InvalidOperationException("Tree-sitter returned no parse tree.");
  std::vector<VelkorDiagnostic> diagnostics =
      TreeSitterClickHouseSyntaxGate::DiagnosticsForTree(*language_, tree.Get(), *source);
  tree_ = std::move(tree);
  text_ = std::move(source);
  lastEditWasIncremental_ = false;
  lastEditMovedTokens_ = false;
  version_ = NextVersion(version_);
  changedRanges_.clear();
  syntaxDiagnostics_ = std::move(diagnostics);
}

bool VelkorTreeSitterLspDocument::IsLayoutEdit(const VelkorTextEdit& edit) const {
  if (disposed_ || !tree_ || edit.IsFullDocument || edit.StartOffset < 0 || edit.StartOffset > edit.OldEndOffset ||
      edit.OldEndOffset > text_->Length())
    return false;
  const ByteEdit bytes = ToByteEdit(*text_, edit);
  // A split character is repaired with other text than the edit's.
  if (bytes.Inserted != edit.ReplacementText) return false;
  if (bytes.Inserted.empty() && bytes.StartByte == bytes.OldEndByte) return false;
  const std::string_view removed =
      std::string_view(text_->Text()).substr(bytes.StartByte, bytes.OldEndByte - bytes.StartByte);
  const bool blank = AllBlank(removed) && AllBlank(bytes.Inserted);
  const bool singleLine = !HasLineBreak(removed) && !HasControlCharacter(bytes.Inserted);
  if (!blank && !singleLine) return false;
  // Error recovery weighs skipped bytes, so only a clean tree is position-free.
  const TreeSitterNodeHandle root = language_->RootNode(tree_.Get());
  if (language_->NodeHasError(root)) return false;
  const auto start = static_cast<std::uint32_t>(bytes.StartByte);
  const auto end = static_cast<std::uint32_t>(bytes.OldEndByte);
  return (blank && LiesInGap(*language_, root, start, end)) ||
         (singleLine && LiesInComment(*language_, root, start, end));
}

void VelkorTreeSitterLspDocument::ApplyEdit(const VelkorTextEdit& edit) {
  ThrowIfDisposed();
  lastEditMovedTokens_ = false;
  if (edit.IsFullDocument) {
    ReplaceSource(edit.ReplacementText);
    return;
  }
  if (edit.StartOffset < 0 || edit.StartOffset > edit.OldEndOffset || edit.OldEndOffset > text_->Length())
    throw ArgumentOutOfRangeException("Tree-sitter edit range is outside the current document.");
  if (IsLayoutEdit(edit)) {
    // The edited tree is the tree a parse of the new text would give: the
    // parse (which in this grammar revisits every top-level statement) is
    // left out, and nothing changed syntax.
    std::shared_ptr<const SourceText> source = SourceText::From(NewTextForEdit(*text_, edit));
    language_->EditTree(tree_, BuildInputEdit(*text_, edit));
    changedRanges_.clear();
    text_ = std::move(source);
    lastEditWasIncremental_ = true;
    lastEditMovedTokens_ = true;
    version_ = NextVersion(version_);
    return;
  }
  // Everything that can fail on the text itself happens before the old tree
  // is touched, so a rejected edit leaves the document as it was.
  std::shared_ptr<const SourceText> source = SourceText::From(NewTextForEdit(*text_, edit));
  const TreeSitterInputEdit inputEdit = BuildInputEdit(*text_, edit);
  // From here the old tree no longer matches the kept text: it leaves the
  // document, which keeps no tree until the new one is complete.
  const TreeSitterTree oldTree = std::move(tree_);
  language_->EditTree(oldTree, inputEdit);
  TreeSitterTree newTree = language_->ParseTree(parser_.Get(), oldTree.Get(), source->Text());
  if (!newTree) throw InvalidOperationException("Tree-sitter returned no parse tree.");
  std::vector<VelkorTreeSitterChangedRange> ranges;
  for (const TreeSitterRange& r : language_->ChangedRanges(oldTree.Get(), newTree.Get()))
    ranges.push_back({r.StartByte, r.EndByte, ToPublicPoint(r.StartPoint), ToPublicPoint(r.EndPoint),
                      source->GetSpanOfBytes(r.StartByte, r.EndByte)});
  std::vector<VelkorDiagnostic> diagnostics =
      TreeSitterClickHouseSyntaxGate::DiagnosticsForTree(*language_, newTree.Get(), *source);
  tree_ = std::move(newTree);
  changedRanges_ = std::move(ranges);
  text_ = std::move(source);
  lastEditWasIncremental_ = static_cast<bool>(oldTree);
  version_ = NextVersion(version_);
  syntaxDiagnostics_ = std::move(diagnostics);
}

void VelkorTreeSitterLspDocument::Dispose() {
  if (disposed_) return;
  disposed_ = true;
  tree_.Reset();
  parser_.Reset();
}

void VelkorTreeSitterLspDocument::ThrowIfDisposed() const {
  if (disposed_)
    throw ObjectDisposedException("Cannot access a disposed object.\nObject name: 'VelkorTreeSitterLspDocument'.");
}

}  // namespace velkor
