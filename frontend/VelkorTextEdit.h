#pragma once
// One incremental change of an editor text, as the language server receives
// it: the replaced range [StartOffset, OldEndOffset) in UTF-16 code units of
// the text before the change, and the text put there. A full-document edit
// replaces the whole text and ignores both offsets.
#include <cstdint>
#include <string>

#include "syntax/Text.h"

namespace velkor {

struct VelkorTextEdit {
  std::int32_t StartOffset = 0;
  std::int32_t OldEndOffset = 0;
  std::string ReplacementText;
  bool IsFullDocument = false;

  // UTF-16 offset where the inserted text ends in the new text.
  std::int64_t NewEndOffset() const {
    return static_cast<std::int64_t>(StartOffset) + static_cast<std::int64_t>(text::Utf16Length(ReplacementText));
  }
  // Change of the text's UTF-16 length.
  std::int64_t LengthChange() const { return NewEndOffset() - OldEndOffset; }

  friend bool operator==(const VelkorTextEdit&, const VelkorTextEdit&) = default;
};

}  // namespace velkor
