// Operations printed from their source text: apply methods, settings steps,
// cross-applied sub-queries and operation kinds without a form of their own.
#include <unicode/uchar.h>

#include <algorithm>
#include <array>

#include "formatter/ParsedFormatter.h"
#include "formatter/RawTokenFormatter.h"
#include "formatter/VelkorSourceFormatter.h"
#include "frontend/VelkorParser.h"
#include "syntax/SourceText.h"
#include "syntax/SyntaxNodes.h"
#include "syntax/Text.h"

namespace velkor::formatting {

namespace {

std::string StripTrailingLineEnds(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Calls `atTopLevelDot(index)` for each '.' outside literals and brackets;
// stops when it returns true.
template <class Visit>
void ScanTopLevelDots(std::string_view text, Visit atTopLevelDot) {
  // A closer without an opener leaves its counter at zero instead of going negative, so in
  // "a).where(x)" the dot still counts as top level.
  int parens = 0, brackets = 0, braces = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '\'':
      case '"':
        i = VelkorSourceFormatter::SkipQuotedLiteral(text, i, c);
        break;
      case '(': ++parens; break;
      case ')': parens = std::max(0, parens - 1); break;
      case '[': ++brackets; break;
      case ']': brackets = std::max(0, brackets - 1); break;
      case '{': ++braces; break;
      case '}': braces = std::max(0, braces - 1); break;
      case '.':
        if (parens == 0 && brackets == 0 && braces == 0 && atTopLevelDot(i)) return;
        break;
      default: break;
    }
  }
}

// A dot followed by "as" is not a step here, in any letter case, so ".as(x)" stays attached to the
// step before it.
bool IsStepAt(std::string_view text, std::size_t dot) {
  const std::string name = ParsedFormatter::ReadIdentifier(text, dot + 1);
  return !text::EqualsIgnoreCase(name, "as") && VelkorSourceFormatter::IsQueryStepMethodName(name);
}

}  // namespace

// Collects letters, digits and underscores from start and stops at the first other character. A
// leading digit is accepted, and a start at or past the end gives an empty string.
std::string ParsedFormatter::ReadIdentifier(std::string_view text, std::size_t start) {
  std::size_t pos = start;
  while (pos < text.size()) {
    std::size_t next = pos;
    const char32_t c = text::DecodeUtf8(text, next);
    // Setting bit 0x20 folds ASCII capitals onto small letters ('Q' 0x51 becomes 0x71 'q'), so one
    // range test covers both; wider code points go to ICU.
    const bool ok = c < 0x80 ? ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || (c >= '0' && c <= '9') || c == '_'
                             : u_isalpha(static_cast<UChar32>(c)) != 0 || u_isdigit(static_cast<UChar32>(c)) != 0;
    if (!ok) break;
    // Moves at least one byte, so the loop ends even when the decoder does not advance.
    pos = std::max(next, pos + 1);
  }
  return std::string(text.substr(std::min(start, text.size()), pos > start ? pos - start : 0));
}

bool ParsedFormatter::IsApplyMethod(std::string_view name) {
  return text::EqualsIgnoreCase(name, "crossApply") || text::EqualsIgnoreCase(name, "outerApply") ||
         text::EqualsIgnoreCase(name, "innerApply");
}

bool ParsedFormatter::ContainsTopLevelQueryStep(std::string_view text) {
  bool found = false;
  ScanTopLevelDots(text, [&](std::size_t dot) { return found = IsStepAt(text, dot); });
  return found;
}

// Cuts the text before each top-level step dot. If both names are steps, ".where(a).select(b)" has
// points 0 and 9 and gives ".where(a)" and ".select(b)".
std::vector<std::string> ParsedFormatter::SplitRawOperations(std::string_view text) {
  std::vector<std::size_t> points;
  ScanTopLevelDots(text, [&](std::size_t dot) {
    if (IsStepAt(text, dot)) points.push_back(dot);
    return false;
  });
  // Text that does not start with a step dot comes back whole, since cutting at the points would
  // drop what stands before the first one. The size test comes first because front() needs a
  // non-empty vector.
  if (points.size() <= 1 || points.front() != 0) return {std::string(text)};
  std::vector<std::string> parts;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const std::size_t end = i + 1 < points.size() ? points[i + 1] : text.size();
    parts.push_back(text::Trimmed(text.substr(points[i], end - points[i])));
  }
  return parts;
}

// Returns the index of the blank before "on": 6 for "orders on a == b", npos for "f(x on y)"
// because that one is inside parentheses.
std::size_t ParsedFormatter::IndexOfTopLevelOn(std::string_view text) {
  int parens = 0, brackets = 0, braces = 0;
  // Adding 4 on the left avoids the unsigned wrap-around that size() - 4 would give for texts
  // shorter than four bytes.
  for (std::size_t i = 0; i + 4 <= text.size(); ++i) {
    const char c = text[i];
    if (c == '\'' || c == '"') {
      i = VelkorSourceFormatter::SkipQuotedLiteral(text, i, c);
      continue;
    }
    if (c == '(') ++parens;
    if (c == ')') parens = std::max(0, parens - 1);
    if (c == '[') ++brackets;
    if (c == ']') brackets = std::max(0, brackets - 1);
    if (c == '{') ++braces;
    if (c == '}') braces = std::max(0, braces - 1);
    if (parens == 0 && brackets == 0 && braces == 0 && text.substr(i, 4) == " on ") return i;
  }
  return std::string_view::npos;
}

Lines ParsedFormatter::RenderRawOperation(const QueryOperation& operation, int level) const {
  const std::string text = text::Trimmed(SourceFor(operation));
  const std::vector<std::string> parts = SplitRawOperations(text);
  Lines lines;
  for (const std::string& part : parts) {
    Lines rendered = RenderRawOperationText(part, level);
    lines.insert(lines.end(), rendered.begin(), rendered.end());
  }
  return lines;
}

Lines ParsedFormatter::RenderRawOperationText(std::string_view text, int level) const {
  if (std::optional<Lines> apply = TryRenderRawApplyOperation(text, level)) return *apply;
  // An operation's span starts at its method name; the dot before it is
  // part of the step as written.
  const std::string step = text.empty() || text.front() != '.' ? "." + std::string(text) : std::string(text);
  return {Indent(level) + StripTrailingLineEnds(RawLayout(step))};
}

std::optional<Lines> ParsedFormatter::TryRenderRawApplyOperation(std::string_view raw, int level) const {
  const std::string text = raw.empty() || raw.front() != '.' ? "." + std::string(raw) : std::string(raw);
  for (const std::string_view method : {"crossApply", "outerApply", "innerApply"}) {
    const std::string prefix = "." + std::string(method) + "(";
    if (!text.starts_with(prefix) || !text.ends_with(')')) continue;
    // Drops the prefix and the final ')': ".crossApply(t)" has 14 characters and a prefix of 12,
    // which leaves 14 - 1 - 12 = 1. The prefix ends in '(' and the text in ')', so the length
    // cannot go below zero.
    const std::string body = text::Trimmed(std::string_view(text).substr(prefix.size(), text.size() - 1 - prefix.size()));
    const std::size_t on = IndexOfTopLevelOn(body);
    const std::string query = on == std::string::npos ? body : text::Trimmed(std::string_view(body).substr(0, on));
    const std::optional<std::string> condition =
        on == std::string::npos ? std::nullopt : std::optional<std::string>(text::Trimmed(std::string_view(body).substr(on + 4)));
    const std::string single = prefix + query + (condition ? " on " + *condition : "") + ")";
    // A sub-query with steps of its own is broken over several lines even when it would fit on
    // one.
    if (!ContainsTopLevelQueryStep(query) && Fits(level, single)) return Lines{Indent(level) + single};
    Lines lines{Indent(level) + prefix};
    Lines inner = RenderRawQueryText(query, level + 1);
    lines.insert(lines.end(), inner.begin(), inner.end());
    // The broken form writes the condition as a separate on(...) line, unlike the " on " of the
    // single line.
    if (condition) lines.push_back(Indent(level + 1) + "on(" + *condition + ")");
    lines.push_back(Indent(level) + ")");
    return lines;
  }
  return std::nullopt;
}

Lines ParsedFormatter::RenderRawQueryText(std::string_view text, int level) const {
  DepthScope scope(*this);
  const VelkorParseResult parsed = VelkorParser().Parse(text);
  const bool fatal = std::any_of(parsed.Diagnostics().begin(), parsed.Diagnostics().end(), [](const VelkorDiagnostic& d) {
    return d.Severity() == DiagnosticSeverity::Error && VelkorSourceFormatter::IsFatalFormatterDiagnostic(d);
  });
  std::string formatted;
  // Only a text that parses to exactly one statement without a fatal error is formatted from its
  // tree; anything else goes through RawLayout.
  if (!fatal && parsed.Document() && parsed.Document()->Statements().size() == 1) {
    // Passing depth_ on makes the nested formatter continue the depth count instead of starting
    // again; the scope above must be open first.
    ParsedFormatter fragment(SourceText::From(std::string(text)), parsed.Diagnostics(), options_, depth_);
    formatted = fragment.Format(*parsed.Document());
  } else {
    formatted = StripTrailingLineEnds(RawLayout(text));
  }
  Lines lines;
  std::size_t start = 0;
  // Every line of the result gets this level's indentation. The exit test follows the push, so an
  // empty result still gives one line.
  for (;;) {
    const std::size_t end = formatted.find('\n', start);
    lines.push_back(Indent(level) + formatted.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

std::string ParsedFormatter::RenderRawMethodFragment(std::string_view raw) const {
  std::string text = text::Trimmed(raw);
  if (text.empty() || text.front() != '.') text = "." + text;
  return text::Trimmed(StripTrailingLineEnds(RawLayout(text)));
}

}  // namespace velkor::formatting
