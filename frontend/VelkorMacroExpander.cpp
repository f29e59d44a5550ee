/*
 * Expands text macros: definitions that begin a line are cut out of the source, and calls that
 * begin a line are replaced by the macro's filled-in template. Expand runs an Expander, which
 * first extracts and parses the definitions, then walks the remaining text, reads the argument
 * groups of each call, chooses a template and substitutes the placeholders. The scanning helpers
 * share one convention: a position passed by reference moves past what was read. Failures travel
 * as exceptions up to Expand, which turns them into one error diagnostic plus the text of the
 * furthest stage reached.
 */
#include "frontend/VelkorMacroExpander.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <limits>
#include <map>
#include <optional>

#include "support/ResourceLimitOperation.h"
#include "support/ResourceLimitPolicy.h"
#include "syntax/SourceText.h"
#include "syntax/Text.h"

namespace velkor {

namespace {

using Exception = VelkorMacroExpander::MacroExpansionException;
using MacroParam = VelkorMacroExpander::MacroParam;
using MacroParamKind = VelkorMacroExpander::MacroParamKind;
using MacroDefinition = VelkorMacroExpander::MacroDefinition;
using MacroValue = VelkorMacroExpander::MacroValue;
using ExactDecimal = VelkorMacroExpander::ExactDecimal;

// --- Character classes (positions are UTF-8 byte offsets) ---

char32_t CodePointAt(std::string_view text, std::size_t pos) {
  std::size_t cursor = pos;
  return text::DecodeUtf8(text, cursor);
}

// Advances at least one byte even if the sequence length comes back as 0, so loops built on it end
// on malformed UTF-8 too.
std::size_t NextPosition(std::string_view text, std::size_t pos) {
  return pos + std::max<std::size_t>(1, text::Utf8SequenceLength(text, pos));
}

// Setting bit 0x20 folds ASCII capitals onto small letters: 'A' (0x41) becomes 'a' (0x61). The
// neighbours stay outside the range, since '@' becomes 0x60 and '[' becomes 0x7B. Other characters
// are left to ICU.
bool IsLetter(char32_t c) { return c < 0x80 ? ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') : u_isalpha(c) != 0; }
bool IsDigit(char32_t c) { return c < 0x80 ? (c >= '0' && c <= '9') : u_isdigit(c) != 0; }
bool IsIdentifierStart(char32_t c) { return c == '_' || IsLetter(c); }
bool IsIdentifierPart(char32_t c) { return c == '_' || IsLetter(c) || IsDigit(c); }

bool IsIdentifierStartAt(std::string_view text, std::size_t pos) {
  return pos < text.size() && IsIdentifierStart(CodePointAt(text, pos));
}
bool IsIdentifierPartAt(std::string_view text, std::size_t pos) {
  return pos < text.size() && IsIdentifierPart(CodePointAt(text, pos));
}

// Accepts a digit at pos as well, so callers test IsIdentifierStartAt first when a whole
// identifier is meant. Without a matching character pos comes back unchanged.
std::size_t SkipIdentifierPart(std::string_view text, std::size_t pos) {
  while (IsIdentifierPartAt(text, pos)) pos = NextPosition(text, pos);
  return pos;
}

bool IsIdentifier(std::string_view text) {
  if (!IsIdentifierStartAt(text, 0)) return false;
  return SkipIdentifierPart(text, 0) == text.size();
}


// Pieces cut at "." and trimmed, empty pieces dropped; every remaining one
// must be an identifier (so a text of dots alone passes).
bool IsDottedIdentifier(std::string_view text) {
  // "a . b" and "a..b" pass, while "a.1b" fails because the piece "1b" starts with a digit.
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    const std::string_view piece = text::Trim(text.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (!piece.empty() && !IsIdentifier(piece)) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

std::size_t SkipWhitespace(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    std::size_t next = pos;
    if (!text::IsWhiteSpace(text::DecodeUtf8(text, next))) break;
    // The maximum keeps the loop moving even if decoding did not advance.
    pos = std::max(next, pos + 1);
  }
  return pos;
}

// The whole word at pos, ignoring case: the character after it may not
// continue an identifier.
bool StartsWord(std::string_view text, std::size_t pos, std::string_view word) {
  // The first test protects the unsigned subtraction in the second from wrapping around.
  if (pos > text.size() || text.size() - pos < word.size()) return false;
  if (!text::EqualsIgnoreCase(text.substr(pos, word.size()), word)) return false;
  // For the word "macro" this accepts "macro(" and "Macro x" but refuses "macros" and "macro_1".
  return !IsIdentifierPartAt(text, pos + word.size());
}

std::size_t StartOfContainingLine(std::string_view text, std::size_t pos) {
  if (pos == 0) return 0;
  // Searching back from the byte before pos makes a line feed at pos count as the end of its own
  // line. In "ab\ncd", position 4 finds the line feed at 2 and gives 3; position 0 returned above,
  // as it has no byte before it.
  const std::size_t lineFeed = text.rfind('\n', std::min(pos, text.size()) - 1);
  return lineFeed == std::string_view::npos ? 0 : lineFeed + 1;
}

std::size_t SkipLineIndent(std::string_view text, std::size_t pos) {
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  return pos;
}

// Walks the lines from the one holding `from`; `test` is given the first
// position after each line's indentation that is at or after `from`.
template <typename Test>
std::optional<std::size_t> FindAtLineStart(std::string_view text, std::size_t from, Test test) {
  std::size_t lineStart = StartOfContainingLine(text, from);
  for (;;) {
    const std::size_t position = SkipLineIndent(text, lineStart);
    // A starting point inside a line skips the rest of that line: in "foo bar" with from at 4, the
    // line's first word lies at 0 and is passed over, so the search goes on with the next line.
    // This is what restricts definitions and calls to line starts.
    if (position >= from && test(position)) return position;
    const std::size_t lineFeed = text.find('\n', lineStart);
    if (lineFeed == std::string_view::npos) return std::nullopt;
    lineStart = lineFeed + 1;
  }
}

std::optional<std::size_t> FindLineStartWord(std::string_view text, std::size_t from, std::string_view word) {
  return FindAtLineStart(text, from, [&](std::size_t pos) { return StartsWord(text, pos, word); });
}

struct LineStartIdentifier {
  std::size_t Start = 0;
  std::size_t End = 0;
  std::string Name;
};

std::optional<LineStartIdentifier> FindLineStartIdentifier(std::string_view text, std::size_t from) {
  const std::optional<std::size_t> start =
      FindAtLineStart(text, from, [&](std::size_t pos) { return IsIdentifierStartAt(text, pos); });
  if (!start) return std::nullopt;
  const std::size_t end = SkipIdentifierPart(text, *start);
  return LineStartIdentifier{*start, end, std::string(text.substr(*start, end - *start))};
}

std::string ParseIdentifier(std::string_view text, std::size_t& pos, std::string_view label) {
  pos = SkipWhitespace(text, pos);
  // The position has already moved past white space when this throws, so a caller that caught the
  // exception could not go on from its old position.
  if (!IsIdentifierStartAt(text, pos)) throw Exception("Expected " + std::string(label) + ".");
  const std::size_t start = pos;
  pos = SkipIdentifierPart(text, pos);
  return std::string(text.substr(start, pos - start));
}

void ExpectWord(std::string_view text, std::size_t& pos, std::string_view word) {
  pos = SkipWhitespace(text, pos);
  if (!StartsWord(text, pos, word)) throw Exception("Expected '" + std::string(word) + "'.");
  pos += word.size();
}

// Skips the quoted run that starts at pos (a ' or "), returning the position
// after its closing quote, or none at the end of the text. Inside single
// quotes a doubled quote stands for one.
std::optional<std::size_t> SkipQuoted(std::string_view text, std::size_t pos) {
  const char quote = text[pos];
  for (std::size_t i = pos + 1; i < text.size(); ++i) {
    if (text[i] != quote) continue;
    // In 'a''b' the quote at index 2 is followed by another, so both are stepped over and the run
    // ends after index 5, giving 6. A backslash has no special meaning in either kind of quote.
    if (quote == '\'' && i + 1 < text.size() && text[i + 1] == '\'') {
      ++i;
      continue;
    }
    return i + 1;
  }
  return std::nullopt;
}

std::string ParseBalanced(std::string_view text, std::size_t& pos, char open, char close, std::string_view label) {
  pos = SkipWhitespace(text, pos);
  if (pos >= text.size() || text[pos] != open)
    throw Exception("Expected " + std::string(label) + " starting with '" + std::string(1, open) + "'.");
  const std::size_t contentStart = pos + 1;
  std::size_t depth = 0;
  std::size_t i = pos;
  // The scan starts on the opening character itself, so depth becomes 1 in the first round and the
  // decrement below cannot go under zero. Only the given pair is counted; other brackets are plain
  // text. From "(a, (b), ')')" the result is "a, (b), ')'", without the outer pair, and pos lands
  // after the last parenthesis.
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\'' || c == '"') {
      const std::optional<std::size_t> after = SkipQuoted(text, i);
      if (!after) break;
      i = *after;
      continue;
    }
    if (c == open) {
      ++depth;
    } else if (c == close) {
      if (--depth == 0) {
        pos = i + 1;
        return std::string(text.substr(contentStart, i - contentStart));
      }
    }
    ++i;
  }
  throw Exception("Unterminated " + std::string(label) + ".");
}

std::string ParseTemplate(std::string_view text, std::size_t& pos, std::string_view name) {
  const std::string quotedName = "'" + std::string(name) + "'";
  pos = SkipWhitespace(text, pos);
  if (text.substr(pos, 2) != "<{")
    throw Exception("Macro " + quotedName + " body requires a <{ ... }> template.");
  const std::size_t contentStart = pos + 2;
  // The brace of the opening "<{" is counted in advance, so depth 1 means the template's own
  // level. In "<{ x {y} }>" the inner pair goes to 2 and back, and the last brace ends the
  // template as "x {y}".
  std::size_t depth = 1;
  std::size_t i = contentStart;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\'' || c == '"') {
      const std::optional<std::size_t> after = SkipQuoted(text, i);
      if (!after) break;
      i = *after;
      continue;
    }
    if (c == '{') {
      ++depth;
    } else if (c == '}') {
      if (depth == 1) {
        // A closing brace on the template's own level must be followed by ">"; a stray one is
        // reported at once instead of being taken as content.
        if (i + 1 >= text.size() || text[i + 1] != '>')
          throw Exception("Macro " + quotedName + " template must close with '}>'.");
        pos = i + 2;
        return text::Trimmed(text.substr(contentStart, i - contentStart));
      }
      --depth;
    }
    ++i;
  }
  throw Exception("Unterminated template body in macro " + quotedName + ".");
}

// Cuts at separators outside quoted runs and at depth 0 of (), [] and {},
// each pair counted on its own; trimmed, empty pieces dropped.
std::vector<std::string> SplitTopLevel(std::string_view text, char separator) {
  // "a, f(b, c), [d, e]" gives three pieces, and "a,,b" gives two. A surplus closing bracket makes
  // its count negative, which also stops cutting: "x), y" stays one piece.
  std::vector<std::string> pieces;
  long parentheses = 0;
  long brackets = 0;
  long braces = 0;
  std::size_t pieceStart = 0;
  const auto take = [&](std::size_t end) {
    std::string piece = text::Trimmed(text.substr(pieceStart, end - pieceStart));
    if (!piece.empty()) pieces.push_back(std::move(piece));
  };
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\'' || c == '"') {
      // An unterminated run swallows the rest of the text into the piece.
      i = SkipQuoted(text, i).value_or(text.size());
      continue;
    }
    switch (c) {
      case '(': ++parentheses; break;
      case ')': --parentheses; break;
      case '[': ++brackets; break;
      case ']': --brackets; break;
      case '{': ++braces; break;
      case '}': --braces; break;
      default:
        if (c == separator && parentheses == 0 && brackets == 0 && braces == 0) {
          take(i);
          pieceStart = i + 1;
        }
    }
    ++i;
  }
  take(text.size());
  return pieces;
}

// --- Compile-time values ---

std::string StripLeadingZeros(std::string_view digits) {
  // A text of zeros alone becomes empty, which is the form CompareMagnitudes expects for a zero
  // integer part.
  const std::size_t first = digits.find_first_not_of('0');
  return first == std::string_view::npos ? std::string() : std::string(digits.substr(first));
}

std::string StripTrailingZeros(std::string_view digits) {
  const std::size_t last = digits.find_last_not_of('0');
  return last == std::string_view::npos ? std::string() : std::string(digits.substr(0, last + 1));
}

struct SplitDecimal {
  std::string Integer;   // no leading zeros; "" for zero
  std::string Fraction;  // no trailing zeros
};

SplitDecimal Split(const ExactDecimal& value) {
  // Scale counts the digits after the point and may not exceed the number of digits, or the
  // subtraction wraps; ParseDecimal ensures this by raising it only along with a digit. Digits
  // "00120" with scale 2 split into "001" and "20", stored as "1" and "2".
  const std::size_t integerLength = value.Digits.size() - static_cast<std::size_t>(value.Scale);
  return {StripLeadingZeros(std::string_view(value.Digits).substr(0, integerLength)),
          StripTrailingZeros(std::string_view(value.Digits).substr(integerLength))};
}

bool IsZero(const ExactDecimal& value) { return value.Digits.find_first_not_of('0') == std::string::npos; }

int CompareMagnitudes(const ExactDecimal& left, const ExactDecimal& right) {
  const SplitDecimal a = Split(left);
  const SplitDecimal b = Split(right);
  // Without leading zeros the longer integer is the larger one, so 9 is below 10 although "9"
  // sorts after "10". For equal lengths text order is number order.
  if (a.Integer.size() != b.Integer.size()) return a.Integer.size() < b.Integer.size() ? -1 : 1;
  if (const int c = a.Integer.compare(b.Integer); c != 0) return c < 0 ? -1 : 1;
  // Fractions compare from the left, so "5" beats "45" just as 0.5 exceeds 0.45. Because trailing
  // zeros were removed, 1.50 equals 1.5.
  if (const int c = a.Fraction.compare(b.Fraction); c != 0) return c < 0 ? -1 : 1;
  return 0;
}

struct Arguments {
  // Parameter names are looked up ignoring case, so $Src and $src name the same argument.
  std::map<std::string, std::string, text::IgnoreCaseLess> Values;
};

// An expansion that would pass the document limit; not a MacroExpansionException,
// since nothing of the text it leaves is handed on.
struct DocumentLimitExceeded {
  std::string Macro;
};

// Placeholders filled between two looks at the operation's deadline: one
// call may fill very many.
constexpr std::size_t kPlaceholdersPerCheckpoint = 4096;

class Expander {
 public:
  // The text is kept as a view and must outlive the expander. A negative limit counts as zero.
  Expander(std::string_view text, std::int64_t maxBytes)
      : text_(text), maxBytes_(maxBytes < 0 ? 0 : static_cast<std::size_t>(maxBytes)) {}

  // These two record how far Run got before it threw. An extraction that fails leaves the first
  // one unset, and the second is set only when expanding a call fails after its arguments were
  // read.
  std::optional<std::string> SourceWithoutDefinitions;
  std::optional<std::string> SourceAfterFailedExpansion;

  std::string Run() {
    std::vector<std::string> definitionTexts;
    SourceWithoutDefinitions = ExtractDefinitions(text_, &definitionTexts);
    for (const std::string& definitionText : definitionTexts) {
      MacroDefinition definition = ParseDefinition(definitionText);
      if (definitions_.contains(definition.Name))
        throw Exception("Duplicate macro definition '" + definition.Name + "'.");
      // The key is copied out first because the definition is moved into the map in the same call
      // and keeps its own name.
      std::string name = definition.Name;
      definitions_.emplace(std::move(name), std::move(definition));
    }
    if (definitions_.empty()) return std::string(text_);
    return ExpandCallsInSource(*SourceWithoutDefinitions);
  }

  // The text with every definition replaced by one line feed; the
  // definitions' own texts go to `definitions`.
  static std::string ExtractDefinitions(std::string_view text, std::vector<std::string>* definitions) {
    std::string output;
    std::size_t copyFrom = 0;
    // The word "macro" at a line start is taken as a definition in every case, so what follows
    // must parse or the extraction throws. The line feed put in its place keeps the text on both
    // sides apart: "A", a definition and "B" on three lines become "A", two empty lines and "B".
    while (const std::optional<std::size_t> start = FindLineStartWord(text, copyFrom, "macro")) {
      const std::size_t end = FindDefinitionEnd(text, *start);
      output.append(text.substr(copyFrom, *start - copyFrom));
      output += '\n';
      definitions->emplace_back(text.substr(*start, end - *start));
      copyFrom = end;
    }
    output.append(text.substr(copyFrom));
    return output;
  }

 private:
  // Walks the same syntax as ParseDefinition and ParseBody but keeps nothing except the end
  // position. A change to the definition syntax has to be made in both places, since the parser
  // later sees just the piece cut here.
  static std::size_t FindDefinitionEnd(std::string_view text, std::size_t start) {
    std::size_t pos = start;
    ExpectWord(text, pos, "macro");
    ParseIdentifier(text, pos, "macro name");
    ParseBalanced(text, pos, '(', ')', "macro parameter group");
    pos = SkipWhitespace(text, pos);
    if (pos < text.size() && text[pos] == '(') ParseBalanced(text, pos, '(', ')', "macro parameter group");
    ExpectEquals(text, pos);
    // Delimiting only: template messages name "macro", not the macro.
    pos = SkipWhitespace(text, pos);
    if (StartsWord(text, pos, "if")) {
      pos += 2;
      ParseBalanced(text, pos, '(', ')', "macro if condition");
      ParseTemplate(text, pos, "macro");
      ExpectWord(text, pos, "else");
      ParseTemplate(text, pos, "macro");
    } else {
      ParseTemplate(text, pos, "macro");
    }
    return pos;
  }

  static void ExpectEquals(std::string_view text, std::size_t& pos) {
    pos = SkipWhitespace(text, pos);
    if (pos >= text.size() || text[pos] != '=') throw Exception("Macro definition requires '=' before its body.");
    ++pos;
  }

  static MacroDefinition ParseDefinition(std::string_view text) {
    std::size_t pos = 0;
    ExpectWord(text, pos, "macro");
    MacroDefinition definition;
    definition.Name = ParseIdentifier(text, pos, "macro name");
    // The group's index is passed on because it decides the default kind of its parameters; the
    // second group is optional.
    definition.ParamGroups.push_back(ParseParams(ParseBalanced(text, pos, '(', ')', "macro parameter group"), 0));
    pos = SkipWhitespace(text, pos);
    if (pos < text.size() && text[pos] == '(')
      definition.ParamGroups.push_back(ParseParams(ParseBalanced(text, pos, '(', ')', "macro parameter group"), 1));
    ExpectEquals(text, pos);
    definition.Body = ParseBody(text, pos, definition.Name);
    return definition;
  }

  static std::vector<MacroParam> ParseParams(std::string_view group, int index) {
    std::vector<MacroParam> params;
    if (text::IsNullOrWhiteSpace(group)) return params;
    for (const std::string& piece : SplitTopLevel(group, ',')) {
      // The first colon divides name and annotation, so later colons belong to the annotation.
      const std::size_t colon = piece.find(':');
      if (colon == std::string::npos)
        throw Exception("Macro parameter '" + piece + "' requires a type annotation.");
      std::string name = text::Trimmed(std::string_view(piece).substr(0, colon));
      if (!IsIdentifier(name)) throw Exception("Invalid macro parameter name '" + name + "'.");
      const std::string annotation = text::Trimmed(std::string_view(piece).substr(colon + 1));
      // The group gives the default and the annotation can override it: in "(src: table)(n: int,
      // c: identifier)" src is a Relation, n a Scalar and c an Identifier. An annotation that is
      // neither "identifier" nor contains "==>" has no effect on the kind.
      MacroParamKind kind = index == 0 ? MacroParamKind::Relation : MacroParamKind::Scalar;
      if (text::EqualsIgnoreCase(annotation, "identifier"))
        kind = MacroParamKind::Identifier;
      else if (annotation.find("==>") != std::string::npos)
        kind = MacroParamKind::RowPredicate;
      params.push_back({std::move(name), kind});
    }
    return params;
  }

  static VelkorMacroExpander::MacroBody ParseBody(std::string_view text, std::size_t& pos, std::string_view name) {
    pos = SkipWhitespace(text, pos);
    // The word test needs no lookahead beyond this, as a plain body has to start with "<{".
    if (StartsWord(text, pos, "if")) {
      pos += 2;
      VelkorMacroExpander::IfBody body;
      body.Condition = text::Trimmed(ParseBalanced(text, pos, '(', ')', "macro if condition"));
      body.WhenTrue = ParseTemplate(text, pos, name);
      ExpectWord(text, pos, "else");
      body.WhenFalse = ParseTemplate(text, pos, name);
      return body;
    }
    return VelkorMacroExpander::TemplateBody{ParseTemplate(text, pos, name)};
  }

  std::string ExpandCallsInSource(std::string_view text) {
    std::string output;
    std::optional<std::string> lastExpanded;
    // Input before copyFrom is already in the output or was replaced; searchFrom runs ahead of it
    // while names that are no macros are passed over, so their text is copied later in one piece.
    std::size_t copyFrom = 0;
    std::size_t searchFrom = 0;
    for (;;) {
      const std::optional<LineStartIdentifier> identifier = FindLineStartIdentifier(text, searchFrom);
      if (!identifier) break;
      searchFrom = identifier->End;
      const auto found = definitions_.find(identifier->Name);
      if (found == definitions_.end()) continue;

      // Each argument group; white space after the name and after each
      // group (line breaks too) belongs to the call.
      std::size_t pos = identifier->End;
      std::vector<std::string> groups;
      // A macro's name at a line start must be followed by as many groups as the definition has,
      // otherwise this throws. Nothing has been recorded for the failure at that point, so Expand
      // falls back to the source without definitions, with no call expanded.
      for (std::size_t g = 0; g < found->second.ParamGroups.size(); ++g)
        groups.push_back(ParseBalanced(text, pos, '(', ')', "macro argument group"));
      const std::size_t callEnd = SkipWhitespace(text, pos);

      ResourceLimitOperation::Checkpoint();
      output.append(text.substr(copyFrom, identifier->Start - copyFrom));
      // Indentation before the call has just been copied, so for an indented call the output ends
      // in a blank and the expansion starts on a new line.
      if (!output.empty() && output.back() != '\n' && output.back() != '\r') output += '\n';
      try {
        output += ExpandCall(found->second, identifier->Name, groups, output.size());
      } catch (const Exception&) {
        // Keeps the expansions made so far, leaves out the failed call and adds the rest of the
        // text with its calls unexpanded. Exceeding the document limit is a different exception
        // type and passes by this handler.
        SourceAfterFailedExpansion = output + std::string(text.substr(callEnd));
        throw;
      }
      // The call took the line break after it; where the next text would
      // then run into the expansion as one token, a line break stays.
      if (callEnd < text.size() && WouldJoin(output, text, callEnd)) output += '\n';
      // Both positions continue in the input after the call. The expansion itself is not searched,
      // so a macro name produced by a template stays as text and a macro cannot expand itself
      // endlessly.
      copyFrom = callEnd;
      searchFrom = callEnd;
      lastExpanded = identifier->Name;
    }
    // The check after this needs a result above both the limit and the input: with a limit of 100,
    // text that goes from 120 to 110 bytes passes it. The error names the macro expanded last,
    // whichever one added the bytes.
    output.append(text.substr(copyFrom));
    // The text after the last call counts too, once the calls made it grow.
    if (lastExpanded && output.size() > maxBytes_ && output.size() > text.size())
      throw DocumentLimitExceeded{*lastExpanded};
    return output;
  }

  // True when the last character of `before` and the character at `pos`
  // would read as one token: both continue an identifier or a number, or
  // both are operator characters ("-" "-", "/" "/").
  static bool WouldJoin(std::string_view before, std::string_view text, std::size_t pos) {
    if (before.empty() || pos >= text.size()) return false;
    // Steps back over UTF-8 continuation bytes, which have the bit form 10xxxxxx, to the first
    // byte of the last character.
    std::size_t lastStart = before.size() - 1;
    while (lastStart > 0 && (static_cast<unsigned char>(before[lastStart]) & 0xC0) == 0x80) --lastStart;
    const char32_t last = CodePointAt(before, lastStart);
    const char32_t next = CodePointAt(text, pos);
    if (text::IsWhiteSpace(last)) return false;
    // An expansion ending in "x" before "FROM" would read as "xFROM", so it gets a line break; "x"
    // before ")" does not.
    if (IsIdentifierPart(last) && IsIdentifierPart(next)) return true;
    constexpr std::string_view kOperators = "+-*/<>=!&|:.?%^~$@#";
    const auto isOperator = [&](char32_t c) { return c < 0x80 && kOperators.find(static_cast<char>(c)) != kOperators.npos; };
    return isOperator(last) && isOperator(next);
  }

  // `outputSize` is the length of the text expanded so far: the call's own
  // text may take what the limit leaves.
  std::string ExpandCall(const MacroDefinition& definition, const std::string& name,
                         const std::vector<std::string>& groups, std::size_t outputSize) {
    Arguments arguments;
    for (std::size_t g = 0; g < groups.size(); ++g) {
      // The caller collected one group per parameter group, so the same index is valid in both
      // lists.
      const std::vector<MacroParam>& params = definition.ParamGroups[g];
      const std::vector<std::string> values = SplitTopLevel(groups[g], ',');
      // Empty arguments were dropped by the split, so m(a,,b) counts as two. For parameters a and
      // b and the call m(x), one value is found and the message names b, the first parameter left
      // without one.
      if (values.size() < params.size())
        throw Exception("Macro '" + name + "' does not provide argument '" + params[values.size()].Name + "'.");
      if (values.size() > params.size())
        throw Exception("Macro '" + name + "' expected " + std::to_string(params.size()) +
                        " arguments in a group but received " + std::to_string(values.size()) + ".");
      for (std::size_t p = 0; p < params.size(); ++p)
        arguments.Values.insert_or_assign(params[p].Name, NormalizeArgument(name, params[p], values[p]));
    }
    // Stops at zero instead of wrapping. A call with no room left can still succeed if its
    // expansion is empty.
    const std::size_t room = maxBytes_ > outputSize ? maxBytes_ - outputSize : 0;
    if (const auto* body = std::get_if<VelkorMacroExpander::TemplateBody>(&definition.Body))
      return Substitute(body->Template, arguments, name, room);
    // Only the chosen template is substituted, so an unknown placeholder in the other branch goes
    // unreported for this call.
    const auto& body = std::get<VelkorMacroExpander::IfBody>(definition.Body);
    return Substitute(EvaluateCondition(body.Condition, arguments, name) ? body.WhenTrue : body.WhenFalse, arguments,
                      name, room);
  }

  static std::string NormalizeArgument(const std::string& name, const MacroParam& param, const std::string& value) {
    switch (param.Kind) {
      case MacroParamKind::Identifier:
        if (!IsDottedIdentifier(value))
          throw Exception("Macro '" + name + "' identifier parameter '" + param.Name +
                          "' requires an identifier argument, found '" + value + "'.");
        return value;
      case MacroParamKind::RowPredicate:
        return NormalizeRowPredicateArgument(name, param, value);
      case MacroParamKind::Relation:
      case MacroParamKind::Scalar:
        break;
    }
    return value;
  }

  static std::string NormalizeRowPredicateArgument(const std::string& name, const MacroParam& param,
                                                   const std::string& value) {
    // For "r: Row ==> r.x > 1" the label and row type serve only to check the form; the argument
    // becomes "r.x > 1".
    const std::size_t colon = value.find(':');
    if (colon == std::string::npos || value.find("==>", colon) == std::string::npos)
      throw Exception("Macro '" + name + "' row predicate parameter '" + param.Name +
                      "' requires 'label: RowType ==> predicate'.");
    return text::Trimmed(std::string_view(value).substr(value.find("==>") + 3));
  }

  // The template with its placeholders filled in; more than `room` bytes of
  // it is DocumentLimitExceeded, found before the text is made.
  static std::string Substitute(std::string_view templateText, const Arguments& arguments, const std::string& name,
                                std::size_t room) {
    std::string output;
    output.reserve(std::min(templateText.size(), room));
    std::size_t filled = 0;
    std::size_t i = 0;
    while (i < templateText.size()) {
      // A dollar sign not followed by an identifier start is ordinary text, so "$1" is copied as
      // it stands.
      if (templateText[i] == '$' && IsIdentifierStartAt(templateText, i + 1)) {
        // The placeholder takes the longest possible name: "$tableX" asks for tableX even when
        // there is a parameter called table.
        const std::size_t end = SkipIdentifierPart(templateText, i + 1);
        const std::string placeholder(templateText.substr(i + 1, end - i - 1));
        const auto found = arguments.Values.find(placeholder);
        if (found == arguments.Values.end())
          throw Exception("Macro '" + name + "' template references unknown placeholder '$" + placeholder + "'.");
        // The output never exceeds room inside this loop, so the subtraction cannot wrap. An
        // argument that fits exactly is accepted.
        if (found->second.size() > room - output.size()) throw DocumentLimitExceeded{name};
        if (++filled % kPlaceholdersPerCheckpoint == 0) ResourceLimitOperation::Checkpoint();
        output += found->second;
        // The position moves on in the template, not in the inserted value, so a "$" inside an
        // argument is not filled in again.
        i = end;
        continue;
      }
      if (output.size() == room) throw DocumentLimitExceeded{name};
      output += templateText[i++];
    }
    return output;
  }

  static bool EvaluateCondition(const std::string& condition, const Arguments& arguments, const std::string& name) {
    // The two-character operators come first, because looking for ">" early would cut "n >= 3"
    // into "n" and "= 3". The first operator in this list that occurs anywhere decides the split.
    for (std::string_view op : {">=", "<=", "==", "!=", ">", "<"}) {
      const std::size_t at = condition.find(op);
      if (at == std::string::npos) continue;
      const MacroValue left = ResolveValue(std::string_view(condition).substr(0, at), arguments, name);
      const MacroValue right = ResolveValue(std::string_view(condition).substr(at + op.size()), arguments, name);
      return CompareValues(left, op, right, name);
    }
    // Without an operator the condition has to be a boolean by itself, such as a parameter whose
    // argument is true.
    const MacroValue value = ResolveValue(condition, arguments, name);
    if (const auto* boolean = std::get_if<VelkorMacroExpander::BooleanValue>(&value)) return boolean->Value;
    throw Exception("Macro '" + name + "' if condition '" + condition + "' is not boolean; found " +
                    VelkorMacroExpander::Render(value) + ".");
  }

  static MacroValue ResolveValue(std::string_view input, const Arguments& arguments, const std::string& name) {
    std::string text = text::Trimmed(input);
    // Parameter names lead from argument to argument; more steps than there
    // are arguments means the chain came back to where it started.
    for (std::size_t steps = 0;; ++steps) {
      // With the arguments a = b and b = 5, two steps lead from a to 5 and the third lookup finds
      // nothing. With a = b and b = a the third lookup still finds a name, and two steps for two
      // arguments then raise the error.
      const auto found = arguments.Values.find(text);
      if (found == arguments.Values.end()) break;
      if (steps >= arguments.Values.size())
        throw Exception("Macro '" + name + "' compile-time value '" + text::Trimmed(input) + "' refers back to itself.");
      text = text::Trimmed(found->second);
    }
    // Literals are tried after the parameter names, in the order boolean, number, quoted text; a
    // bare word that is none of these is an error.
    if (text::EqualsIgnoreCase(text, "true")) return VelkorMacroExpander::BooleanValue{true};
    if (text::EqualsIgnoreCase(text, "false")) return VelkorMacroExpander::BooleanValue{false};
    if (std::optional<ExactDecimal> number = VelkorMacroExpander::ParseDecimal(text))
      return VelkorMacroExpander::NumericValue{std::move(*number)};
    // The length test keeps a lone quote from serving as both its opening and its closing one.
    // Doubled quotes inside are left doubled.
    if (text.size() >= 2 && (text.front() == '\'' || text.front() == '"') && text.back() == text.front())
      return VelkorMacroExpander::StringValue{text.substr(1, text.size() - 2)};
    throw Exception("Macro '" + name + "' cannot evaluate compile-time value '" + text + "'.");
  }

  static bool CompareValues(const MacroValue& left, std::string_view op, const MacroValue& right,
                            const std::string& name) {
    const auto* leftNumber = std::get_if<VelkorMacroExpander::NumericValue>(&left);
    const auto* rightNumber = std::get_if<VelkorMacroExpander::NumericValue>(&right);
    // Both sides must be of the same kind, as nothing is converted: 3 == '3' reaches the final
    // exception instead of giving false.
    if (leftNumber != nullptr && rightNumber != nullptr) {
      const int c = VelkorMacroExpander::CompareDecimals(leftNumber->Value, rightNumber->Value);
      if (op == ">=") return c >= 0;
      if (op == "<=") return c <= 0;
      if (op == "==") return c == 0;
      if (op == "!=") return c != 0;
      if (op == ">") return c > 0;
      // The operator can only be "<" here, as EvaluateCondition passes one of six and the other
      // five have returned.
      return c < 0;
    }
    const auto* leftBoolean = std::get_if<VelkorMacroExpander::BooleanValue>(&left);
    const auto* rightBoolean = std::get_if<VelkorMacroExpander::BooleanValue>(&right);
    if (leftBoolean != nullptr && rightBoolean != nullptr) {
      if (op == "==") return leftBoolean->Value == rightBoolean->Value;
      if (op == "!=") return leftBoolean->Value != rightBoolean->Value;
      throw Exception("Macro '" + name + "' cannot apply '" + std::string(op) + "' to boolean values.");
    }
    const auto* leftString = std::get_if<VelkorMacroExpander::StringValue>(&left);
    const auto* rightString = std::get_if<VelkorMacroExpander::StringValue>(&right);
    if (leftString != nullptr && rightString != nullptr) {
      if (op == "==") return leftString->Value == rightString->Value;
      if (op == "!=") return leftString->Value != rightString->Value;
      throw Exception("Macro '" + name + "' cannot apply '" + std::string(op) + "' to string values.");
    }
    throw Exception("Macro '" + name + "' cannot compare " + VelkorMacroExpander::Render(left) + " and " +
                    VelkorMacroExpander::Render(right) + ".");
  }

  std::string_view text_;
  std::size_t maxBytes_;
  // Ignores case like the argument names, so Foo and foo count as duplicates and a call may use
  // any spelling.
  std::map<std::string, MacroDefinition, text::IgnoreCaseLess> definitions_;
};

}  // namespace

VelkorMacroExpansionResult VelkorMacroExpander::Expand(std::string_view text) {
  // Most texts define no macro: they expand to themselves without reading
  // the limits, copied once (the expander would copy them twice).
  if (!FindLineStartWord(text, 0, "macro")) return {std::string(text), {}};
  return Expand(text, ResourceLimitPolicy::FromEnvironment().MaxDocumentBytes());
}

VelkorMacroExpansionResult VelkorMacroExpander::Expand(std::string_view text, std::int64_t maxExpandedBytes) {
  Expander expander(text, maxExpandedBytes);
  const auto failed = [&](const char* code, const std::string& message, std::string source) {
    const std::shared_ptr<const SourceText> input = SourceText::From(std::string(text));
    // The diagnostic covers the first position of the original text, or nothing in an empty text,
    // rather than the place of the failing macro.
    VelkorDiagnostic diagnostic(code, DiagnosticSeverity::Error, message, input->GetSpan(0, text.empty() ? 0 : 1));
    return VelkorMacroExpansionResult{std::move(source), {std::move(diagnostic)}};
  };
  try {
    return {expander.Run(), {}};
  } catch (const MacroExpansionException& failure) {
    // The furthest stage reached wins: the partly expanded text, else the source without
    // definitions, else the input unchanged.
    std::string source = expander.SourceAfterFailedExpansion   ? *expander.SourceAfterFailedExpansion
                         : expander.SourceWithoutDefinitions ? *expander.SourceWithoutDefinitions
                                                             : std::string(text);
    return failed(kDiagnosticCode, failure.what(), std::move(source));
  } catch (const DocumentLimitExceeded& failure) {
    return failed(kDocumentLimitCode,
                  "Expanding macro '" + failure.Macro + "' makes the text larger than the document limit of " +
                      std::to_string(maxExpandedBytes) + " bytes.",
                  std::string());
  }
}

std::vector<std::string> VelkorMacroExpander::ExtractDefinitionTexts(std::string_view text) {
  std::vector<std::string> definitions;
  // No copy of a text that defines nothing.
  if (!FindLineStartWord(text, 0, "macro")) return definitions;
  // Unlike Expand, this catches nothing: a malformed definition reaches the caller as a
  // MacroExpansionException.
  Expander::ExtractDefinitions(text, &definitions);
  return definitions;
}

std::string VelkorMacroExpander::Render(const MacroValue& value) {
  if (const auto* boolean = std::get_if<BooleanValue>(&value)) return boolean->Value ? "True" : "False";
  if (const auto* string = std::get_if<StringValue>(&value)) return string->Value;
  const ExactDecimal& number = std::get<NumericValue>(value).Value;
  // Digits "0050" with scale 2 give "00" and "50", rendered as "0.50": leading zeros shrink to
  // one, while the fraction keeps its trailing zeros. A negative zero loses its sign.
  const std::size_t integerLength = number.Digits.size() - static_cast<std::size_t>(number.Scale);
  std::string integer = StripLeadingZeros(std::string_view(number.Digits).substr(0, integerLength));
  if (integer.empty()) integer = "0";
  std::string rendered = number.Negative && !IsZero(number) ? "-" : "";
  rendered += integer;
  if (number.Scale > 0) rendered += "." + number.Digits.substr(integerLength);
  return rendered;
}

std::optional<ExactDecimal> VelkorMacroExpander::ParseDecimal(std::string_view input) {
  const std::string_view text = text::Trim(input);
  // "1,234.50" becomes digits "123450" with scale 2. Being kept as text, the number has no size
  // limit and no rounding.
  ExactDecimal number;
  bool signSeen = false;
  bool digitSeen = false;
  bool pointSeen = false;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    number.Negative = text[i] == '-';
    signSeen = true;
    ++i;
  }
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      number.Digits += c;
      digitSeen = true;
      if (pointSeen) ++number.Scale;
    } else if (c == ',' && digitSeen && !pointSeen) {
      // Group separator: only between digits of the integer part.
    } else if (c == '.' && !pointSeen) {
      pointSeen = true;
    } else {
      break;
    }
  }
  // A sign may follow the number instead of leading it, so "5-" is minus five; "+5-" is refused
  // because a sign was already read.
  if (i < text.size() && !signSeen && (text[i] == '+' || text[i] == '-')) {
    number.Negative = text[i] == '-';
    ++i;
  }
  // Any character left over, such as an exponent, rejects the input, and so does a text without
  // digits like "."; "5." is accepted with scale 0.
  if (i != text.size() || !digitSeen) return std::nullopt;
  return number;
}

int VelkorMacroExpander::CompareDecimals(const ExactDecimal& left, const ExactDecimal& right) {
  // Zero has no sign here, so -0.0 and 0 compare as equal.
  const bool leftNegative = left.Negative && !IsZero(left);
  const bool rightNegative = right.Negative && !IsZero(right);
  if (leftNegative != rightNegative) return leftNegative ? -1 : 1;
  const int magnitude = CompareMagnitudes(left, right);
  // Among negative numbers the larger magnitude is the smaller value: for -3 and -2 the magnitudes
  // give 1, which turns into -1.
  return leftNegative ? -magnitude : magnitude;
}

}  // namespace velkor
