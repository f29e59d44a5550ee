#pragma once
// How written expression text becomes record contents, shared by the mapper
// and by code that builds expressions itself (literal normalisation and
// lambda parameter lists).
#include <string>
#include <string_view>
#include <vector>

#include "syntax/Expressions.h"
#include "syntax/DiagnosticCodes.h"
#include "syntax/VelkorDiagnostic.h"

namespace velkor {

struct ClassifiedLiteral {
  std::string Text;
  LiteralKind Kind;
};

struct LambdaParameterNames {
  StringList Parameters;
  // Names left out because they repeat an earlier parameter ignoring letter
  // case, in written order; the lambda's arity changes, so callers report
  // each of them (DroppedLambdaParameterWarning).
  std::vector<std::string> DroppedDuplicates;
};

class ExpressionRules {
 public:
  static constexpr std::string_view kDuplicateLambdaParameterCode = codes::kDuplicateLambdaParameter;

  // The literal's text trimmed, then: true/false in any case -> Boolean
  // "TRUE"/"FALSE"; null -> Null "NULL"; optional "-" and decimal digits ->
  // Integer; quoted in single quotes -> String (quotes kept); else Raw.
  static ClassifiedLiteral ClassifyLiteral(std::string_view text);

  // Keeps the written names in order, dropping blank ones and any that
  // repeats an earlier one ignoring letter case.
  static LambdaParameterNames NormalizeLambdaParameters(const std::vector<std::string>& written);

  // The warning for a parameter dropped as a case-insensitive duplicate.
  static VelkorDiagnostic DroppedLambdaParameterWarning(const std::string& name, SourceSpan span);
};

}  // namespace velkor
