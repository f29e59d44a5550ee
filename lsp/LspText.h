#pragma once
// Arithmetic on editor text in the protocol's units: positions are a line and
// a character counted in UTF-16 code units, and CR, LF and CRLF each end a
// line, exactly as the editor counts them. A character past the end of its
// line stands for the line's end; it never runs into the next line. Every
// crossing between UTF-16 offsets and the UTF-8 text goes through SourceText.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "lsp/LspProtocol.h"
#include "support/ResourceLimitPolicy.h"
#include "syntax/SourceText.h"

namespace velkor::lsp {

// One applied change: [StartOffset, OldEndOffset) of the text as it stood
// before this change, replaced by ReplacementText. A whole-text change holds
// 0, the old length and the new text.
struct LspContentEdit {
  std::int32_t StartOffset = 0;
  std::int32_t OldEndOffset = 0;
  std::string ReplacementText;
  bool IsFullDocument = false;

  friend bool operator==(const LspContentEdit&, const LspContentEdit&) = default;
};

struct LspContentChanges {
  std::string Text;
  // In application order; each edit's offsets refer to the text the previous
  // one produced.
  std::vector<LspContentEdit> Edits;

  friend bool operator==(const LspContentChanges&, const LspContentChanges&) = default;
};

class LspText {
 public:
  LspText() = delete;

  // The new text after the notification's changes (none: the old text, no
  // edits). A change without a range replaces the whole text, and a ranged
  // change places its ends as `OffsetAtPosition` does, so a range outside
  // the text is clamped to it. Each intermediate text is checked against the
  // document size limit (ResourceLimitException), which applies nothing of
  // the notification.
  static LspContentChanges ApplyContentChanges(const std::string& oldText, std::vector<LspContentChange> contentChanges,
                                               const std::optional<ResourceLimitPolicy>& policy);

  // Offsets where each line starts (UTF-16), line breaks CR, LF and CRLF.
  static std::vector<std::int32_t> LineStarts(const SourceText& text);

  // A line past the last one gives the text's end, a character past its
  // line's end gives the line's end.
  static std::int32_t OffsetAtPosition(const SourceText& text, const LspPosition& position);
  static std::int32_t OffsetAtPosition(const SourceText& text, const std::vector<std::int32_t>& lineStarts,
                                       const LspPosition& position);
  // {"line", "character"} of an offset clamped to the text. An offset inside
  // a CRLF pair counts as the end of its line.
  static nlohmann::ordered_json LineCharacter(const SourceText& text, std::int64_t offset);
  static nlohmann::ordered_json LineCharacter(const SourceText& text, const std::vector<std::int32_t>& lineStarts,
                                              std::int64_t offset);
};

}  // namespace velkor::lsp
