#pragma once
// Textual macros of the language, expanded before the text is parsed.
// Definitions ("macro name(params) = <{ template }>", or with an
// "if (condition) <{ ... }> else <{ ... }>" body) and calls stand at the
// start of a line. Expand cuts every definition out (one line feed in its
// place), fills each call's template in, and reports the first failure as
// the one diagnostic of the result, handing on the text produced so far.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "syntax/Exceptions.h"
#include "syntax/DiagnosticCodes.h"
#include "syntax/VelkorDiagnostic.h"

namespace velkor {

struct VelkorMacroExpansionResult {
  std::string Source;
  // Empty, or the one diagnostic of a failed expansion.
  std::vector<VelkorDiagnostic> Diagnostics;

  friend bool operator==(const VelkorMacroExpansionResult&, const VelkorMacroExpansionResult&) = default;
};

class VelkorMacroExpander {
 public:
  VelkorMacroExpander() = delete;

  static constexpr const char* kDiagnosticCode = codes::kTypeCheck;
  // The code of the diagnostic for an expansion past the document limit.
  static constexpr const char* kDocumentLimitCode = codes::kLimitDocumentBytes;

  // Never throws for malformed macros. The expanded text may not grow past
  // the document limit (VELKOR_LIMIT_DOCUMENT_BYTES, read only when the text
  // defines a macro): an expansion that would is one diagnostic naming the
  // macro, with an empty text handed on. Throws the operation's
  // ResourceLimitException once its deadline passes or it is cancelled.
  static VelkorMacroExpansionResult Expand(std::string_view text);
  static VelkorMacroExpansionResult Expand(std::string_view text, std::int64_t maxExpandedBytes);
  // Each definition as written, from the word macro to the end of its last
  // template, in text order. Throws MacroExpansionException when one cannot
  // be delimited.
  static std::vector<std::string> ExtractDefinitionTexts(std::string_view text);

  enum class MacroParamKind : std::int32_t { Relation = 0, Scalar = 1, Identifier = 2, RowPredicate = 3 };

  struct MacroParam {
    std::string Name;
    MacroParamKind Kind = MacroParamKind::Relation;
    friend bool operator==(const MacroParam&, const MacroParam&) = default;
  };

  struct TemplateBody {
    std::string Template;
    friend bool operator==(const TemplateBody&, const TemplateBody&) = default;
  };
  struct IfBody {
    std::string Condition;
    std::string WhenTrue;
    std::string WhenFalse;
    friend bool operator==(const IfBody&, const IfBody&) = default;
  };
  using MacroBody = std::variant<TemplateBody, IfBody>;

  struct MacroDefinition {
    std::string Name;
    std::vector<std::vector<MacroParam>> ParamGroups;  // one or two groups
    MacroBody Body;
    friend bool operator==(const MacroDefinition&, const MacroDefinition&) = default;
  };

  // An exact decimal as written: its digits, the count of them after the
  // decimal point, and the sign. 1.50 keeps its scale of 2.
  struct ExactDecimal {
    bool Negative = false;
    std::string Digits;
    std::int32_t Scale = 0;
    friend bool operator==(const ExactDecimal&, const ExactDecimal&) = default;
  };

  struct NumericValue {
    ExactDecimal Value;
    friend bool operator==(const NumericValue&, const NumericValue&) = default;
  };
  struct BooleanValue {
    bool Value = false;
    friend bool operator==(const BooleanValue&, const BooleanValue&) = default;
  };
  struct StringValue {
    std::string Value;
    friend bool operator==(const StringValue&, const StringValue&) = default;
  };
  using MacroValue = std::variant<NumericValue, BooleanValue, StringValue>;

  // The value's text in messages: the decimal as written (no group
  // separators, no plus sign), "True"/"False", or the string itself.
  static std::string Render(const MacroValue& value);
  // A decimal number: optional sign before or after, digits with "," group
  // separators and one "." point, no exponent. None for anything else.
  static std::optional<ExactDecimal> ParseDecimal(std::string_view text);
  // -1, 0 or 1; 1.0 equals 1.
  static int CompareDecimals(const ExactDecimal& left, const ExactDecimal& right);

  class MacroExpansionException : public VelkorException {
   public:
    using VelkorException::VelkorException;
  };
};

}  // namespace velkor
