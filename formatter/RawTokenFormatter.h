#pragma once
// Re-emits source text without a syntax tree: tokens re-spaced by a fixed
// rule, new lines at ';', around braces and before top-level query steps,
// indentation by brace depth, long lines wrapped at commas.
#include <string>
#include <string_view>
#include <vector>

#include "formatter/VelkorFormatOptions.h"

namespace velkor {

enum class FormatTokenKind { None = 0, Word = 1, Literal = 2, Operator = 3, Punctuation = 4, Comment = 5 };

struct FormatToken {
  std::string Text;
  FormatTokenKind Kind = FormatTokenKind::None;
  friend bool operator==(const FormatToken&, const FormatToken&) = default;
};

class RawTokenFormatter {
 public:
  RawTokenFormatter() = delete;

  // The re-laid-out text without a final line end; empty without tokens.
  static std::string Render(std::string_view text, const VelkorFormatOptions& options);
  static std::vector<FormatToken> Tokenize(std::string_view text);
  // Pieces cut after every ',' outside quoted literals, each keeping its
  // comma; the rest after the last comma is the last piece.
  static std::vector<std::string> SplitCommaSegments(std::string_view text);
  static void AppendWrappedLine(std::string& output, std::string_view text, int level,
                                const VelkorFormatOptions& options);
  static bool NeedsSpace(std::string_view line, std::string_view token, FormatTokenKind previous,
                         FormatTokenKind kind);
};

}  // namespace velkor
