/*
 * Lays out source text from its tokens alone, with no syntax tree. Tokenize cuts the text into
 * words, literals, comments, operators and punctuation and drops the whitespace; Render then
 * collects the tokens into one pending line and asks NeedsSpace where a blank goes. Semicolons,
 * braces and query-step dots hand that line to FlushLine, which trims it and passes it to
 * AppendWrappedLine for indentation and breaks at commas. The brace, parenthesis and bracket
 * depths live inside one Render call, so nothing carries over to the next.
 */
#include "formatter/RawTokenFormatter.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>

#include "formatter/VelkorSourceFormatter.h"
#include "syntax/Text.h"

namespace velkor {

namespace {

bool IsLetter(char32_t c) {
  if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
  return u_isalpha(static_cast<UChar32>(c)) != 0;
}
bool IsDigit(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  return u_isdigit(static_cast<UChar32>(c)) != 0;
}

char32_t PeekCodePoint(std::string_view text, std::size_t pos, std::size_t* next = nullptr) {
  std::size_t cursor = pos;
  const char32_t c = text::DecodeUtf8(text, cursor);
  if (next) *next = std::max(cursor, pos + 1);
  return c;
}

// Tried before single characters, so that "<=" stays one token and no blank can be put inside it.
constexpr std::array<std::string_view, 9> kTwoCharacterOperators{"!=", "&&", "->", ":=", "<=", "==", "=>", ">=", "||"};

// Widths count UTF-16 units; for ASCII that equals the byte count, so the conversion is skipped.
std::size_t Length(std::string_view text) { return text::IsAscii(text) ? text.size() : text::Utf16Length(text); }

void AppendIndentedLine(std::string& output, std::string_view text, std::size_t indentation) {
  output.append(indentation, ' ');
  output.append(text);
  output += '\n';
}

void FlushLine(std::string& output, std::string& line, int level, const VelkorFormatOptions& options) {
  const std::string text = text::Trimmed(line);
  line.clear();
  // An empty line is dropped, which lets Render flush freely, for instance at a "}" that directly
  // follows "{".
  if (text.empty()) return;
  if (!output.empty() && output.back() != '\n') output += '\n';
  RawTokenFormatter::AppendWrappedLine(output, text, level, options);
}

}  // namespace

std::vector<FormatToken> RawTokenFormatter::Tokenize(std::string_view text) {
  std::vector<FormatToken> tokens;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    const char32_t c = PeekCodePoint(text, pos, &next);
    if (text::IsWhiteSpace(c)) {
      pos = next;
      continue;
    }
    const std::size_t start = pos;
    if (c == '/' && pos + 1 < text.size() && text[pos + 1] == '*') {
      const std::size_t close = text.find("*/", pos + 2);
      pos = close == std::string_view::npos ? text.size() : close + 2;
      tokens.push_back({std::string(text.substr(start, pos - start)), FormatTokenKind::Comment});
    } else if (c == '\'' || c == '"') {
      const char quote = static_cast<char>(c);
      pos += 1;
      while (pos < text.size()) {
        // A backslash takes the next byte with it, so an escaped quote does not end the literal.
        if (text[pos] == '\\' && pos + 1 < text.size()) {
          pos += 2;
        } else if (text[pos] == quote) {
          if (pos + 1 < text.size() && text[pos + 1] == quote) {
            pos += 2;
          } else {
            pos += 1;
            break;
          }
        } else {
          pos += 1;
        }
      }
      pos = std::min(pos, text.size());
      tokens.push_back({std::string(text.substr(start, pos - start)), FormatTokenKind::Literal});
    } else if (IsLetter(c) || c == '_') {
      pos = next;
      while (pos < text.size()) {
        std::size_t after = pos;
        const char32_t d = PeekCodePoint(text, pos, &after);
        if (!(IsLetter(d) || IsDigit(d) || d == '_')) break;
        pos = after;
      }
      tokens.push_back({std::string(text.substr(start, pos - start)), FormatTokenKind::Word});
    } else if (IsDigit(c)) {
      pos = next;
      while (pos < text.size()) {
        std::size_t after = pos;
        const char32_t d = PeekCodePoint(text, pos, &after);
        // Dots are taken with the digits, so 1.5 stays one token and its dot never reaches
        // Render's test for query steps.
        if (!(IsDigit(d) || d == '.')) break;
        pos = after;
      }
      tokens.push_back({std::string(text.substr(start, pos - start)), FormatTokenKind::Literal});
    } else if (pos + 1 < text.size() &&
               std::find(kTwoCharacterOperators.begin(), kTwoCharacterOperators.end(), text.substr(pos, 2)) !=
                   kTwoCharacterOperators.end()) {
      tokens.push_back({std::string(text.substr(pos, 2)), FormatTokenKind::Operator});
      pos += 2;
    } else {
      pos = next;
      tokens.push_back({std::string(text.substr(start, pos - start)),
                        VelkorSourceFormatter::IsOperatorCharacter(c) ? FormatTokenKind::Operator
                                                                      : FormatTokenKind::Punctuation});
    }
  }
  return tokens;
}

// The tests run in order and the first match decides. Separators and closers come first, then the
// last character of the line, then the token kinds: "a" and "==" get a blank, "f" and "(" do not,
// but "(" after a comma does.
bool RawTokenFormatter::NeedsSpace(std::string_view line, std::string_view token, FormatTokenKind previous,
                                   FormatTokenKind kind) {
  if (token == "." || token == ",") return false;
  if (token == ")" || token == "]") return false;
  if (token == "}" || token == ";") return false;
  const char last = line.empty() ? '\0' : line.back();
  if (last == ',') return true;
  if (last == '.' || last == '(' || last == '[' || last == '{') return false;
  if (token == "(" || token == "[") return false;
  if (token == "{") return true;
  if (previous == FormatTokenKind::Operator || kind == FormatTokenKind::Operator) return true;
  const auto wordLike = [](FormatTokenKind k) {
    return k == FormatTokenKind::Word || k == FormatTokenKind::Literal || k == FormatTokenKind::Comment;
  };
  return wordLike(previous) && wordLike(kind);
}

std::string RawTokenFormatter::Render(std::string_view text, const VelkorFormatOptions& options) {
  const std::vector<FormatToken> tokens = Tokenize(text);
  std::string output;
  std::string line;
  // lineLevel is the level of the line being collected and can differ from braceDepth, as step
  // lines sit one deeper. The parenthesis and bracket depths only serve to tell whether a dot is
  // at top level.
  int braceDepth = 0, lineLevel = 0, parenDepth = 0, bracketDepth = 0;
  FormatTokenKind previous = FormatTokenKind::None;
  const auto append = [&](const FormatToken& token, FormatTokenKind previousKind) {
    if (!line.empty() && NeedsSpace(line, token.Text, previousKind, token.Kind)) line += ' ';
    line += token.Text;
  };
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const FormatToken& token = tokens[i];
    const std::string& t = token.Text;
    if (t == "(" || t == ")" || t == "[" || t == "]") {
      if (t == "(") ++parenDepth;
      if (t == ")") parenDepth = std::max(0, parenDepth - 1);
      if (t == "[") ++bracketDepth;
      if (t == "]") bracketDepth = std::max(0, bracketDepth - 1);
      append(token, previous);
      previous = token.Kind;
    } else if (t == ";") {
      append(token, previous);
      FlushLine(output, line, lineLevel, options);
      previous = FormatTokenKind::None;
    } else if (t == "{") {
      append(token, previous);
      // The line with the brace is flushed before the depth rises, so "a { b; }" gives "a {" at
      // level 0, "b;" at level 1 and "}" at level 0.
      FlushLine(output, line, lineLevel, options);
      ++braceDepth;
      lineLevel = braceDepth;
      previous = FormatTokenKind::None;
    } else if (t == "}") {
      // Text still pending belongs inside the block, so it is flushed before the depth drops.
      FlushLine(output, line, lineLevel, options);
      braceDepth = std::max(0, braceDepth - 1);
      append(token, FormatTokenKind::None);
      lineLevel = braceDepth;
      previous = FormatTokenKind::Punctuation;
      // The line stays open when "else", "," or ")" follows, so that token lands behind the brace
      // instead of on a new line.
      const bool staysOnLine =
          i + 1 < tokens.size() && (tokens[i + 1].Text == "else" || tokens[i + 1].Text == "," || tokens[i + 1].Text == ")");
      if (!staysOnLine) {
        FlushLine(output, line, lineLevel, options);
        previous = FormatTokenKind::None;
      }
    } else if (t == "." && parenDepth == 0 && bracketDepth == 0 && i + 1 < tokens.size() &&
               VelkorSourceFormatter::IsQueryStepMethodName(tokens[i + 1].Text)) {
      // A step dot outside parentheses and brackets starts a new line one level deeper than the
      // surrounding braces. Dots inside arguments fall through to the general case.
      FlushLine(output, line, lineLevel, options);
      lineLevel = braceDepth + 1;
      append(token, previous);
      previous = token.Kind;
    } else {
      append(token, previous);
      previous = token.Kind;
    }
  }
  FlushLine(output, line, lineLevel, options);
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return output;
}

// Writes text that fits as it is and otherwise packs comma pieces greedily. With a width of 20,
// level 0 and an indent size of 2, "alpha, bravo, charlie" becomes "alpha, bravo," and "
// charlie", since the last piece would bring the first line to 21.
void RawTokenFormatter::AppendWrappedLine(std::string& output, std::string_view text, int level,
                                          const VelkorFormatOptions& options) {
  const std::size_t width = static_cast<std::size_t>(std::max(1, options.MaxLineLength));
  const std::size_t indentation =
      level < 1 || options.IndentSize < 1 ? 0 : static_cast<std::size_t>(level) * static_cast<std::size_t>(options.IndentSize);
  const std::size_t continuation = indentation + static_cast<std::size_t>(std::max(1, options.IndentSize));
  if (indentation + Length(text) <= width) {
    AppendIndentedLine(output, text, indentation);
    return;
  }
  const std::vector<std::string> pieces = SplitCommaSegments(text);
  // Without a comma outside literals there is no place to break, so the line stays longer than the
  // width.
  if (pieces.size() <= 1) {
    AppendIndentedLine(output, text, indentation);
    return;
  }
  std::string current;
  std::size_t inForce = indentation;
  for (const std::string& raw : pieces) {
    const std::string piece = text::Trimmed(raw);
    if (piece.empty()) continue;
    std::string candidate = current.empty() ? piece : current + " " + piece;
    if (!current.empty() && inForce + Length(candidate) > width) {
      AppendIndentedLine(output, current, inForce);
      current = piece;
      inForce = continuation;
    } else {
      current = std::move(candidate);
    }
  }
  if (!current.empty()) AppendIndentedLine(output, current, inForce);
}

// Each piece keeps its comma, and the pieces joined together give the text again. Brackets are not
// considered: "f(a, b), 'x,y'" gives "f(a,", " b)," and " 'x,y'".
std::vector<std::string> RawTokenFormatter::SplitCommaSegments(std::string_view text) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\'' || c == '"') {
      // A literal ends at the same quote; a doubled quote stays inside.
      std::size_t j = i + 1;
      while (j < text.size()) {
        if (text[j] == c) {
          if (j + 1 < text.size() && text[j + 1] == c) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      i = std::min(j, text.size() - 1);
    } else if (c == ',') {
      pieces.emplace_back(text.substr(start, i + 1 - start));
      start = i + 1;
    }
  }
  // Text that ends in a comma adds an empty piece here, which AppendWrappedLine skips.
  pieces.emplace_back(text.substr(start));
  return pieces;
}

}  // namespace velkor
