/*
 * Turns written literal text and lambda parameter lists into the values that expression records
 * hold, without any state between calls. Literal tests run in a fixed sequence that ends in Raw,
 * so no text is rejected. Repeated parameter names come back beside the kept ones, ready to be
 * turned into one warning each.
 */
#include "syntax/ExpressionRules.h"

#include "syntax/Text.h"

namespace velkor {

namespace {

bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

bool IsInteger(std::string_view text) {
  // Only one sign is removed, so a lone - leaves nothing and --5 stops at its second sign; both
  // fail.
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  if (text.empty()) return false;
  for (char c : text)
    if (!IsAsciiDigit(c)) return false;
  return true;
}

}  // namespace

ClassifiedLiteral ExpressionRules::ClassifyLiteral(std::string_view written) {
  const std::string_view text = text::Trim(written);
  if (text::EqualsIgnoreCase(text, "true")) return {"TRUE", LiteralKind::Boolean};
  if (text::EqualsIgnoreCase(text, "false")) return {"FALSE", LiteralKind::Boolean};
  if (text::EqualsIgnoreCase(text, "null")) return {"NULL", LiteralKind::Null};
  if (IsInteger(text)) return {std::string(text), LiteralKind::Integer};
  // Without the size test a lone quote, being both front and back, would count as a String.
  if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'') return {std::string(text), LiteralKind::String};
  return {std::string(text), LiteralKind::Raw};
}

LambdaParameterNames ExpressionRules::NormalizeLambdaParameters(const std::vector<std::string>& written) {
  std::vector<std::string> kept;
  std::vector<std::string> dropped;
  for (const std::string& name : written) {
    if (text::IsNullOrWhiteSpace(name)) continue;
    bool repeated = false;
    // Checking the kept names is enough, since a dropped name matches one of them: x, X, y, x
    // keeps x, y and drops X, x.
    for (const std::string& earlier : kept)
      if (text::EqualsIgnoreCase(earlier, name)) repeated = true;
    (repeated ? dropped : kept).push_back(name);
  }
  return {StringList(std::move(kept)), std::move(dropped)};
}

VelkorDiagnostic ExpressionRules::DroppedLambdaParameterWarning(const std::string& name, SourceSpan span) {
  return VelkorDiagnostic(std::string(kDuplicateLambdaParameterCode), DiagnosticSeverity::Warning,
                          "Lambda parameter '" + name +
                              "' repeats an earlier parameter (ignoring letter case) and is left out.",
                          span);
}

}  // namespace velkor
