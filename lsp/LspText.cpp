/*
 * Converts between line and character positions and UTF-16 offsets, and replays an editor's list
 * of changes on a text. Both directions rest on a table of line starts whose first entry is 0, so
 * a clamped offset falls into some line. The overloads without a table build one per call; a
 * caller with several positions of one text passes its own, which must come from that same text.
 * Replaying changes builds a fresh text and table for each ranged change, since its positions
 * refer to what the change before it left.
 */
#include "lsp/LspText.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "frontend/VelkorTreeSitterLspDocument.h"
#include "lsp/ResourceLimitGuard.h"

namespace velkor::lsp {

using Json = nlohmann::ordered_json;

namespace {

// Where the content of a line ends: before its CR, LF or CRLF.
std::int32_t LineContentEnd(const SourceText& text, const std::vector<std::int32_t>& lineStarts, std::size_t line) {
  // The last line has no later start to step back from and holds no break, so it ends with the
  // text.
  if (line + 1 >= lineStarts.size()) return text.Length();
  std::int32_t end = lineStarts[line + 1];
  const std::string& bytes = text.Text();
  // Line breaks are ASCII, so the unit before a line start is one byte.
  while (end > lineStarts[line]) {
    const char c = bytes[text.Utf16ToByte(end - 1)];
    if (c != '\n' && c != '\r') break;
    --end;
  }
  return end;
}

std::int32_t OffsetInLine(const SourceText& text, const std::vector<std::int32_t>& lineStarts, std::size_t line,
                          std::int64_t character) {
  const std::int32_t start = lineStarts[line];
  const std::int32_t end = LineContentEnd(text, lineStarts, line);
  if (character <= 0) return start;
  if (character >= static_cast<std::int64_t>(end - start)) return end;
  return start + static_cast<std::int32_t>(character);
}

}  // namespace

// Scanning bytes is enough, as CR and LF never occur inside a multi-byte UTF-8 sequence.
// "a\r\nb\rc" gives 0, 3 and 5, and a text that ends in a break gets an empty last line.
std::vector<std::int32_t> LspText::LineStarts(const SourceText& text) {
  std::vector<std::int32_t> starts{0};
  const std::string& bytes = text.Text();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r') {
      // Steps onto the LF, so that a CRLF pair adds one start, after both bytes.
      if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    } else if (bytes[i] != '\n') {
      continue;
    }
    // Byte and UTF-16 counts part after non-ASCII text: in "é\nx" the second line starts at byte 3
    // but at offset 2.
    starts.push_back(text.ByteToUtf16(i + 1));
  }
  return starts;
}

std::int32_t LspText::OffsetAtPosition(const SourceText& text, const LspPosition& position) {
  return OffsetAtPosition(text, LineStarts(text), position);
}

std::int32_t LspText::OffsetAtPosition(const SourceText& text, const std::vector<std::int32_t>& lineStarts,
                                       const LspPosition& position) {
  const std::int64_t line = std::max<std::int64_t>(0, position.Line);
  if (line >= static_cast<std::int64_t>(lineStarts.size())) return text.Length();
  return OffsetInLine(text, lineStarts, static_cast<std::size_t>(line), std::max<std::int64_t>(0, position.Character));
}

Json LspText::LineCharacter(const SourceText& text, std::int64_t offset) {
  return LineCharacter(text, LineStarts(text), offset);
}

Json LspText::LineCharacter(const SourceText& text, const std::vector<std::int32_t>& lineStarts,
                            std::int64_t offset) {
  const std::int32_t clamped = static_cast<std::int32_t>(std::clamp<std::int64_t>(offset, 0, text.Length()));
  const auto after = std::upper_bound(lineStarts.begin(), lineStarts.end(), clamped);
  const std::size_t line = static_cast<std::size_t>(after - lineStarts.begin()) - 1;
  const std::int32_t character = std::min(clamped, LineContentEnd(text, lineStarts, line)) - lineStarts[line];
  Json result = Json::object();
  result["line"] = static_cast<std::int64_t>(line);
  result["character"] = character;
  return result;
}

LspContentChanges LspText::ApplyContentChanges(const std::string& oldText, std::vector<LspContentChange> contentChanges,
                                               const std::optional<ResourceLimitPolicy>& policy) {
  ResourceLimitGuard::RequireDocument(oldText, policy);
  LspContentChanges result{oldText, {}};
  if (contentChanges.empty()) return result;
  std::shared_ptr<const SourceText> current = SourceText::From(oldText);
  for (LspContentChange& change : contentChanges) {
    std::string replacement = std::move(change.Text);
    if (!change.ReplacedRange) {
      ResourceLimitGuard::RequireDocument(replacement, policy);
      // Recorded before the text is replaced: the length must be that of the old text, and the
      // replacement is moved away on the next line.
      result.Edits.push_back({0, current->Length(), replacement, true});
      current = SourceText::From(std::move(replacement));
      continue;
    }
    const std::vector<std::int32_t> lineStarts = LineStarts(*current);
    const std::int32_t start = OffsetAtPosition(*current, lineStarts, change.ReplacedRange->Start);
    const std::int32_t end = OffsetAtPosition(*current, lineStarts, change.ReplacedRange->End);
    // A range whose start lies after its end is turned round, so the edit never has a negative
    // length.
    const std::int32_t from = std::min(start, end);
    const std::int32_t to = std::max(start, end);
    VelkorTextEdit edit{from, to, replacement, false};
    std::string next = VelkorTreeSitterLspDocument::NewTextForEdit(*current, edit);
    ResourceLimitGuard::RequireDocument(next, policy);
    // The replacement was only copied into the edit above, so it can be moved here once the new
    // text has passed the size check.
    result.Edits.push_back({from, to, std::move(replacement), false});
    current = SourceText::From(std::move(next));
  }
  result.Text = current->Text();
  return result;
}

}  // namespace velkor::lsp
