/*
 * Decides whether a text may be laid out and checks the layout afterwards; the printing itself is
 * left to ParsedFormatter. Format normalises the line ends, scans the text for comments and
 * macros, then parses, and each of these stages can end in a refusal that carries the normalised
 * text. After the layout, the output is parsed again and compared with the first parse. The order
 * matters: spans are measured in the normalised text, and the macro check must precede the parse,
 * whose tree describes the expanded text. The static helpers keep no state apart from the set of
 * step names, which is built once on first use.
 */
#include "formatter/VelkorSourceFormatter.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "formatter/ParsedFormatter.h"
#include "frontend/VelkorMacroExpander.h"
#include "frontend/VelkorParser.h"
#include "syntax/DiagnosticCodes.h"
#include "syntax/SourceText.h"
#include "syntax/SyntaxDump.h"
#include "syntax/SyntaxNodes.h"
#include "syntax/Text.h"

namespace velkor {

namespace {

// The count is part of the type. A name added without raising it does not compile, while a count
// that is too high fills the rest with empty names, which would then enter the lookup set. The
// order has no effect on the lookup.
constexpr std::array<std::string_view, 49> kQueryStepMethodNames{
    "addColumn", "arrayJoin",     "as",          "asofJoin",    "crossApply",       "crossJoin",
    "delete",    "deleteFrom",    "distinct",    "distinctOn",  "except",           "forJsonAuto",
    "forJsonPath", "format",      "fullJoin",    "group",       "groupBy",          "innerJoin",
    "insert",    "insertByName",  "intersect",   "join",        "leftArrayJoin",    "leftAsofJoin",
    "leftJoin",  "limit",         "limitBy",     "mergeInto",   "offset",           "orderBy",
    "outerApply", "prewhere",     "qualify",     "removeColumn", "returning",       "returningWith",
    "rightJoin", "rowShape",      "sample",      "select",      "settings",         "tableSample",
    "tableSampleSystem", "union", "unionAll",    "unionAllByName", "unionByName",   "update",
    "where"};

// Built from the array on the first call and shared from then on. Hash and equality must ignore
// case in the same way, or two spellings of one name would land in different buckets and never be
// compared.
const std::unordered_set<std::string, text::IgnoreCaseHash, text::IgnoreCaseEqual>& QueryStepMethodNames() {
  static const auto names = [] {
    std::unordered_set<std::string, text::IgnoreCaseHash, text::IgnoreCaseEqual> set;
    for (const std::string_view name : kQueryStepMethodNames) set.emplace(name);
    return set;
  }();
  return names;
}

// Compares at each start position, so the cost grows with the product of both lengths; the callers
// here pass only diagnostic codes, which are short.
bool ContainsIgnoreCase(std::string_view text, std::string_view part) {
  if (part.size() > text.size()) return false;
  for (std::size_t i = 0; i + part.size() <= text.size(); ++i)
    if (text::EqualsIgnoreCase(text.substr(i, part.size()), part)) return true;
  return false;
}

// Takes over the text and the diagnostic and wraps them as a one-entry result. The text handed in
// is already normalised, so a refusal can still differ from the raw input in its line ends.
VelkorFormatResult Refuse(std::string text, VelkorDiagnostic diagnostic) {
  return VelkorFormatResult(std::move(text), ImmutableList<VelkorDiagnostic>({std::move(diagnostic)}));
}

// The byte index of the first "macro" that starts a line (after blanks), the
// way the macro expander looks for definitions.
std::size_t FindMacroWord(std::string_view text) {
  // Goes line by line and skips blanks and tabs before comparing. In "val a = 1\n  macro m()" the
  // second line starts at byte 10, the two blanks move the position to 12, and 12 is returned.
  std::size_t lineStart = 0;
  // After a final line break lineStart equals the text size. That is still a valid start for
  // substr, which gives an empty view there, and the next find then ends the loop.
  while (lineStart <= text.size()) {
    std::size_t at = lineStart;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    if (text.substr(at, 5) == "macro") return at;
    const std::size_t end = text.find('\n', lineStart);
    if (end == std::string_view::npos) break;
    lineStart = end + 1;
  }
  // Without a match the diagnostic points at the start of the text.
  return 0;
}

// The parse maps the macro-expanded text, whose tree no longer describes the
// written one (definitions cut out, calls filled in): printing it would drop
// the definitions.
bool DefinesMacros(std::string_view text) {
  try {
    return !VelkorMacroExpander::ExtractDefinitionTexts(text).empty();
  } catch (const VelkorMacroExpander::MacroExpansionException&) {
    // A text whose definitions the expander cannot read counts as defining macros, so it is
    // refused here instead of going on to the parse.
    return true;
  }
}

// Both conditions are needed: the fatal test itself does not look at severity, so without the
// first one a warning could stop the formatting.
bool HasFatalError(const ImmutableList<VelkorDiagnostic>& diagnostics) {
  return std::any_of(diagnostics.begin(), diagnostics.end(), [](const VelkorDiagnostic& d) {
    return d.Severity() == DiagnosticSeverity::Error && VelkorSourceFormatter::IsFatalFormatterDiagnostic(d);
  });
}

// What a program means, spans aside: the statements' dumps and the
// diagnostics' codes, severities and messages.
std::vector<std::string> StatementDumps(const VelkorParseResult& parsed) {
  // Gives one dump per statement in document order, so index i here belongs to statement i; the
  // search for the first difference relies on that. A parse without a document gives an empty
  // list.
  std::vector<std::string> dumps;
  if (!parsed.Document()) return dumps;
  for (const auto& statement : parsed.Document()->Statements()) dumps.push_back(SyntaxDump::Render(statement));
  return dumps;
}

// Compares position by position, so equal diagnostics in another order count as a difference. The
// size test comes first and keeps b[i] in range. Spans are left out because a new layout moves
// them.
bool SameDiagnostics(const ImmutableList<VelkorDiagnostic>& a, const ImmutableList<VelkorDiagnostic>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].Code() != b[i].Code() || a[i].Severity() != b[i].Severity() || a[i].Message() != b[i].Message())
      return false;
  return true;
}

// Parses the layout again and compares it with the input's parse: the
// statements spans aside, and the diagnostics by code, severity and message.
// `span` receives the place of the first difference in the input.
bool ReadsBackAsTheSameProgram(const VelkorParseResult& parsed, const std::string& formatted, const SourceText& source,
                               SourceSpan& span) {
  const VelkorParseResult reparsed = VelkorParser().Parse(formatted);
  if (!HasFatalError(reparsed.Diagnostics()) && SameDiagnostics(parsed.Diagnostics(), reparsed.Diagnostics()) &&
      SyntaxDump::SameIgnoringSpans(parsed.Document(), reparsed.Document()))
    return true;
  // Only a refusal looks for the place of the first difference.
  const std::vector<std::string> before = StatementDumps(parsed);
  const std::vector<std::string> after = StatementDumps(reparsed);
  const auto& was = parsed.Diagnostics();
  const auto& is = reparsed.Diagnostics();
  // Walks the input's diagnostics only, since the span must lie in the input. One that appears
  // just in the second parse finds no place here and leaves the span to the statement search
  // below.
  for (std::size_t i = 0; i < was.size(); ++i) {
    if (i >= is.size() || was[i].Code() != is[i].Code() || was[i].Message() != is[i].Message()) {
      span = was[i].Span();
      break;
    }
  }
  // A place found through the diagnostics wins; the statements are searched only while the span is
  // still empty.
  if (span.IsEmpty() && parsed.Document()) {
    const auto& statements = parsed.Document()->Statements();
    for (std::size_t i = 0; i < statements.size(); ++i) {
      // `before` has an entry for each of these statements, but `after` may be shorter, so its
      // size is tested before it is indexed. A statement the layout lost therefore counts as the
      // first difference. If the layout only added statements at the end, nothing matches and the
      // span stays empty.
      if (i >= after.size() || before[i] != after[i]) {
        span = source.GetSpan(statements[i]->Span().Start.Offset, 0);
        break;
      }
    }
  }
  return false;
}

}  // namespace

bool VelkorSourceFormatter::IsQueryStepMethodName(std::string_view name) {
  // A string_view does not convert to std::string implicitly, so this lookup compiles only while
  // the hash and the equality are both transparent.
  return QueryStepMethodNames().contains(name);
}

bool VelkorSourceFormatter::IsOperatorCharacter(char32_t c) {
  switch (c) {
    case '=': case '<': case '>': case '+': case '-': case '*': case '/': case '!': case ':':
      return true;
    default:
      return false;
  }
}

std::string VelkorSourceFormatter::NormalizeLineEndings(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // The output never grows beyond the input, so the one reserve is enough. A CR writes an LF and
  // swallows an LF right after it: "a\r\n\rb" becomes "a\n\nb".
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// In 'a''b' with start 0, the quote at 2 is followed by another, so the scan jumps to 4, passes b
// and returns 5. Two literals written without a gap are for the same reason read as one.
std::size_t VelkorSourceFormatter::SkipQuotedLiteral(std::string_view text, std::size_t start, char quote) {
  std::size_t i = start + 1;
  while (i < text.size()) {
    const char c = text[i];
    if (c == quote) {
      if (i + 1 >= text.size() || text[i + 1] != quote) return i;
      i += 2;
    } else if (c == '\\' && i + 1 < text.size()) {
      i += 2;
    } else {
      i += 1;
    }
  }
  // An unclosed literal yields the last index, not the size, so a caller that adds one lands
  // exactly at the end. The test for an empty text keeps the subtraction from wrapping round.
  return text.empty() ? 0 : text.size() - 1;
}

std::size_t VelkorSourceFormatter::FindLineComment(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      // Lands on the closing quote, and the loop's own increment then steps past it; otherwise the
      // closing quote would open a new literal.
      i = SkipQuotedLiteral(text, i, c);
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      return i;
    }
  }
  return std::string_view::npos;
}

// Both parts must hold: the code ignoring case, the opening words of the message exactly. An error
// of the same code with other wording is fatal.
bool VelkorSourceFormatter::IsRecoverableMapperDiagnostic(const VelkorDiagnostic& diagnostic) {
  return ContainsIgnoreCase(diagnostic.Code(), "PARSE_ERROR") &&
         (diagnostic.Message().starts_with("Could not map Tree-sitter ") ||
          diagnostic.Message().starts_with("Expected Tree-sitter "));
}

// Everything is fatal except unsupported features and recoverable mapper errors. Severity plays no
// part in the answer, so callers test it themselves.
bool VelkorSourceFormatter::IsFatalFormatterDiagnostic(const VelkorDiagnostic& diagnostic) {
  if (text::EqualsIgnoreCase(diagnostic.Code(), codes::kClickHouseUnsupportedFeature)) return false;
  if (ContainsIgnoreCase(diagnostic.Code(), "UNSUPPORTED_FEATURE")) return false;
  return !IsRecoverableMapperDiagnostic(diagnostic);
}

VelkorFormatResult VelkorSourceFormatter::Format(std::string_view input, const VelkorFormatOptions* options) const {
  const VelkorFormatOptions& settings = options ? *options : VelkorFormatOptions::Default();
  // Normalised before anything is measured, so byte indexes, spans and the text of a refusal all
  // refer to the same string.
  std::string text = NormalizeLineEndings(input);
  const std::shared_ptr<const SourceText> source = SourceText::From(text);

  // The scan yields a byte index while GetSpan is given a UTF-16 offset, hence the conversion;
  // without it the column would be off after non-ASCII characters. The length 2 covers the two
  // slashes.
  if (const std::size_t comment = FindLineComment(text); comment != std::string_view::npos) {
    return Refuse(std::move(text), VelkorDiagnostic(codes::kUnsupportedComments, DiagnosticSeverity::Error,
                                                    "Line comments are not supported by the formatter yet.",
                                                    source->GetSpan(source->ByteToUtf16(comment), 2)));
  }
  if (DefinesMacros(text)) {
    return Refuse(std::move(text),
                  VelkorDiagnostic(codes::kFormatMacroDefinitions, DiagnosticSeverity::Error,
                                   "Macro definitions are not supported by the formatter yet.",
                                   source->GetSpan(source->ByteToUtf16(FindMacroWord(text)), 5)));
  }

  const VelkorParseResult parsed = VelkorParser().Parse(text);
  // All fatal errors are gathered before returning, so this refusal can carry several diagnostics,
  // unlike those made by Refuse.
  std::vector<VelkorDiagnostic> fatal;
  for (const VelkorDiagnostic& diagnostic : parsed.Diagnostics())
    if (diagnostic.Severity() == DiagnosticSeverity::Error && IsFatalFormatterDiagnostic(diagnostic))
      fatal.push_back(diagnostic);
  if (!fatal.empty()) return VelkorFormatResult(std::move(text), ImmutableList<VelkorDiagnostic>(std::move(fatal)));

  std::string formatted;
  SourceSpan span = SourceSpan::None;
  // Only the layout runs inside the try, as the nesting limit is reported by exception. A parse
  // without a document gives an empty layout, which the check below still has to accept.
  try {
    const formatting::ParsedFormatter layout(source, parsed.Diagnostics(), settings);
    formatted = parsed.Document() ? layout.Format(*parsed.Document()) : std::string();
  } catch (const formatting::NestingTooDeep&) {
    return Refuse(std::move(text), VelkorDiagnostic(codes::kFormatNestingDepth, DiagnosticSeverity::Error,
                                                    "The text is nested more than " +
                                                        std::to_string(kMaxNestingDepth) +
                                                        " levels deep; the formatter left it unchanged.",
                                                    SourceSpan::None));
  }

  // The layout must read back as the same program; where it does not, the
  // text is left as written rather than changed in meaning. A text that is
  // already formatted reads back as itself.
  const bool unchanged = formatted == std::string_view(text).substr(0, text.size() - (text.ends_with('\n') ? 1 : 0));
  // The layout ends without a line break, so one is taken off the input before comparing: "val a =
  // 1\n" matches the layout "val a = 1" and skips the second parse.
  if (!unchanged && !ReadsBackAsTheSameProgram(parsed, formatted, *source, span)) {
    return Refuse(std::move(text),
                  VelkorDiagnostic(codes::kFormatChangedProgram, DiagnosticSeverity::Error,
                                   "The formatted text would not read back as the same program; the formatter left "
                                   "it unchanged.",
                                   span));
  }

  // One final line break of the input is kept.
  if (!text.empty() && text.back() == '\n') formatted += '\n';
  // Fatal errors have already returned above, so the errors left at this point are tolerated ones,
  // and the filter drops them. What remains is below Error, which makes Ok() true for each
  // formatted result.
  std::vector<VelkorDiagnostic> kept;
  for (const VelkorDiagnostic& diagnostic : parsed.Diagnostics())
    if (diagnostic.Severity() != DiagnosticSeverity::Error || IsFatalFormatterDiagnostic(diagnostic))
      kept.push_back(diagnostic);
  return VelkorFormatResult(std::move(formatted), ImmutableList<VelkorDiagnostic>(std::move(kept)));
}

}  // namespace velkor
