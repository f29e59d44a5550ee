#pragma once
// The source formatter: pretty-prints one source file of the language.
//
//   text ─ NormalizeLineEndings ─ refusals (line comments, macro
//   definitions) ─ VelkorParser ─ fatal diagnostics? ─ ParsedFormatter
//   (statements, queries, expressions; raw tokens for what the tree cannot
//   print) ─ parse the output again and compare the trees ─ final line break
//
// A pure function of its inputs: no files, no environment, no clock, no
// state between calls. Problems of the source are diagnostics of the result,
// never exceptions (a resource limit of the ambient operation still throws).
#include <cstddef>
#include <string>
#include <string_view>

#include "formatter/VelkorFormatOptions.h"
#include "formatter/VelkorFormatResult.h"

namespace velkor {

class VelkorSourceFormatter {
 public:
  // How deep the layout may recurse (statements, queries, expressions and
  // re-parsed fragments together) before the text is refused.
  static constexpr int kMaxNestingDepth = 150;

  VelkorFormatResult Format(std::string_view text, const VelkorFormatOptions* options = nullptr) const;
  VelkorFormatResult Format(std::string_view text, const VelkorFormatOptions& options) const {
    return Format(text, &options);
  }

  // Every CR LF pair, then every remaining CR, becomes LF.
  static std::string NormalizeLineEndings(std::string_view text);
  // The byte index of the first "//" outside quoted literals, or npos.
  static std::size_t FindLineComment(std::string_view text);
  // From the opening quote at `start`: the index of the closing quote, or of
  // the last character when the literal is not closed. A doubled quote and a
  // backslash-escaped character stay inside.
  static std::size_t SkipQuotedLiteral(std::string_view text, std::size_t start, char quote);
  static bool IsFatalFormatterDiagnostic(const VelkorDiagnostic& diagnostic);
  static bool IsRecoverableMapperDiagnostic(const VelkorDiagnostic& diagnostic);
  // The method names that begin a pipeline step (compared ignoring case).
  static bool IsQueryStepMethodName(std::string_view name);
  static bool IsOperatorCharacter(char32_t c);
};

}  // namespace velkor
