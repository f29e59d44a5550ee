/*
 * Reads type texts into ClickHouseTypeRef values and answers questions about types. Parse runs
 * TypeParser, which looks plain names up in a table and takes composite types apart by recursion;
 * it returns a type for any text, and what it cannot place gets the Unknown family. IsWellFormed
 * runs TypeSyntax, a separate strict grammar that only says yes or no. Neither calls the other, so
 * a caller who needs a valid text must ask for that apart from parsing. Both share the name table
 * and the nesting limit.
 */
#include "clickhouse/schema/ClickHouseTypes.h"

#include <unicode/uchar.h>

#include <array>
#include <utility>
#include <vector>

#include "syntax/Expressions.h"
#include "syntax/Text.h"

namespace velkor {
namespace {

// Composite types nest through recursion; past this depth the rest of the
// text is kept whole as an unknown type instead of being split further.
constexpr int kMaxTypeNesting = 64;

// Spelling must be in upper case, since it is compared with upper-cased input. SqlName is the form
// that ends up in the parsed type.
struct PlainName {
  std::string_view Spelling;
  std::string_view SqlName;
  ClickHouseTypeFamily Family;
};

// Several spellings may lead to one type: TINYINT and INT8 both give Int8. The Integer family
// holds the types whose values fit a signed 32-bit integer, which is why UInt16 is Integer and
// UInt32 is BigInteger. Spellings of several words have one space between words, and TypeSyntax
// also takes from here which word sequences form a type name.
constexpr std::array kPlainNames{
    PlainName{"BOOL", "Bool", ClickHouseTypeFamily::Boolean},
    PlainName{"BOOLEAN", "Bool", ClickHouseTypeFamily::Boolean},
    PlainName{"INT8", "Int8", ClickHouseTypeFamily::Integer},
    PlainName{"TINYINT", "Int8", ClickHouseTypeFamily::Integer},
    PlainName{"INT16", "Int16", ClickHouseTypeFamily::Integer},
    PlainName{"SMALLINT", "Int16", ClickHouseTypeFamily::Integer},
    PlainName{"INT", "Int32", ClickHouseTypeFamily::Integer},
    PlainName{"INT32", "Int32", ClickHouseTypeFamily::Integer},
    PlainName{"INTEGER", "Int32", ClickHouseTypeFamily::Integer},
    PlainName{"UINT8", "UInt8", ClickHouseTypeFamily::Integer},
    PlainName{"UINT16", "UInt16", ClickHouseTypeFamily::Integer},
    PlainName{"INT64", "Int64", ClickHouseTypeFamily::BigInteger},
    PlainName{"BIGINT", "Int64", ClickHouseTypeFamily::BigInteger},
    PlainName{"UINT32", "UInt32", ClickHouseTypeFamily::BigInteger},
    PlainName{"UINT64", "UInt64", ClickHouseTypeFamily::BigInteger},
    PlainName{"INT128", "Int128", ClickHouseTypeFamily::BigInteger},
    PlainName{"INT256", "Int256", ClickHouseTypeFamily::BigInteger},
    PlainName{"UINT128", "UInt128", ClickHouseTypeFamily::BigInteger},
    PlainName{"UINT256", "UInt256", ClickHouseTypeFamily::BigInteger},
    PlainName{"FLOAT", "Float32", ClickHouseTypeFamily::Float},
    PlainName{"FLOAT32", "Float32", ClickHouseTypeFamily::Float},
    PlainName{"REAL", "Float32", ClickHouseTypeFamily::Float},
    PlainName{"FLOAT64", "Float64", ClickHouseTypeFamily::Float},
    PlainName{"DOUBLE", "Float64", ClickHouseTypeFamily::Float},
    PlainName{"DOUBLE PRECISION", "Float64", ClickHouseTypeFamily::Float},
    PlainName{"DECIMAL", "Decimal", ClickHouseTypeFamily::Decimal},
    PlainName{"DEC", "Decimal", ClickHouseTypeFamily::Decimal},
    PlainName{"NUMERIC", "Decimal", ClickHouseTypeFamily::Decimal},
    PlainName{"STRING", "String", ClickHouseTypeFamily::Text},
    PlainName{"TEXT", "String", ClickHouseTypeFamily::Text},
    PlainName{"CHAR", "String", ClickHouseTypeFamily::Text},
    PlainName{"VARCHAR", "String", ClickHouseTypeFamily::Text},
    PlainName{"CHARACTER", "String", ClickHouseTypeFamily::Text},
    PlainName{"CHARACTER VARYING", "String", ClickHouseTypeFamily::Text},
    PlainName{"FIXEDSTRING", "FixedString", ClickHouseTypeFamily::Text},
    PlainName{"UUID", "UUID", ClickHouseTypeFamily::Text},
    PlainName{"IPV4", "IPv4", ClickHouseTypeFamily::Text},
    PlainName{"IPV6", "IPv6", ClickHouseTypeFamily::Text},
    PlainName{"DATE", "Date", ClickHouseTypeFamily::Date},
    PlainName{"DATE32", "Date32", ClickHouseTypeFamily::Date},
    PlainName{"DATETIME", "DateTime", ClickHouseTypeFamily::DateTime},
    PlainName{"TIMESTAMP", "DateTime", ClickHouseTypeFamily::DateTime},
    PlainName{"TIMESTAMPTZ", "DateTime", ClickHouseTypeFamily::DateTime},
    PlainName{"TIMESTAMP WITH TIME ZONE", "DateTime", ClickHouseTypeFamily::DateTime},
    PlainName{"DATETIME64", "DateTime64", ClickHouseTypeFamily::DateTime},
    PlainName{"JSON", "JSON", ClickHouseTypeFamily::Json},
    PlainName{"OBJECT('JSON')", "Object('json')", ClickHouseTypeFamily::Json},
    PlainName{"OBJECT(\"JSON\")", "Object('json')", ClickHouseTypeFamily::Json},
    PlainName{"NOTHING", "Nothing", ClickHouseTypeFamily::Unknown},
};

// Position equals the numeric value of the family, and the array is read in both directions, by
// FamilyName and by TryParseFamilyName. Changing the order or a spelling changes both.
constexpr std::array<std::string_view, 19> kFamilyNames{
    "unknown", "boolean", "integer", "bigInteger", "text",           "json",     "date",
    "datetime", "timestamp", "numeric", "float",  "decimal", "lowCardinality", "nullable", "array",
    "map",      "tuple",     "nested",  "object"};

ClickHouseTypeRef PlainType(const std::string& text, std::string sqlName, ClickHouseTypeFamily family,
                            ImmutableList<std::string> wrappers = nullptr) {
  // The descriptor takes a copy of sqlName; only after that may the name be moved into the result.
  auto info = std::make_shared<const ClickHouseTypeInfo>(ClickHouseTypes::BuildTypeInfo(
      text, sqlName, family, ClickHouseTypeNullability::Unknown, std::nullopt, std::nullopt, std::nullopt,
      std::nullopt, std::move(wrappers)));
  return ClickHouseTypeRef(text, std::move(sqlName), family, std::move(info));
}

// Splits "Head(args)" at its top-level parentheses: the first opening
// parenthesis must not start the text and its match must be the last
// character. No quote handling, so a parenthesis inside quotes counts.
bool TrySplitTypeModifier(std::string_view text, std::string_view& head, std::string_view& argumentPart) {
  int depth = 0;
  std::optional<std::size_t> start;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '(') {
      // Only the first opening parenthesis at depth 0 is recorded, since that is where the head
      // ends.
      if (depth == 0 && !start) start = i;
      ++depth;
    } else if (c == ')') {
      --depth;
      if (depth < 0) return false;
      // The group closed before the end of the text, as in "A(b)(c)" or "A(b) c", so this is not a
      // single head with arguments.
      if (depth == 0 && i != text.size() - 1) return false;
    }
  }
  if (!start || *start == 0 || depth != 0 || text.empty() || text.back() != ')') return false;
  head = text::Trim(text.substr(0, *start));
  // The parentheses stay on the argument part: "Decimal(10, 2)" gives "Decimal" and "(10, 2)". The
  // caller strips them.
  argumentPart = text::Trim(text.substr(*start));
  return !head.empty() && !argumentPart.empty();
}

// The tokens of `text` separated by white space at depth 0 outside quotes.
std::vector<std::string_view> SplitTopLevelWhitespace(std::string_view text) {
  // For "id Decimal(10, 2)" the result is "id" and "Decimal(10, 2)", because the space after the
  // comma lies at depth 1. The tokens are views into `text`.
  std::vector<std::string_view> tokens;
  bool single = false, dbl = false;
  int depth = 0;
  std::size_t tokenStart = 0;
  // Dropping empty tokens makes a run of white space act as one separator.
  auto flush = [&](std::size_t end) {
    auto token = text::Trim(text.substr(tokenStart, end - tokenStart));
    if (!token.empty()) tokens.push_back(token);
  };
  for (std::size_t pos = 0; pos < text.size();) {
    // Decoding moves pos past the character, so its start is kept: the token ends before the
    // separator and the next one begins after it.
    const std::size_t at = pos;
    const char32_t cp = text::DecodeUtf8(text, pos);
    if (cp == '\'' && !dbl) {
      single = !single;
    } else if (cp == '"' && !single) {
      dbl = !dbl;
    } else if (!single && !dbl) {
      if (cp == '(') {
        ++depth;
      } else if (cp == ')') {
        // A surplus closing parenthesis does not push the depth below 0, so white space after it
        // still separates tokens.
        if (depth > 0) --depth;
      } else if (depth == 0 && text::IsWhiteSpace(cp)) {
        flush(at);
        tokenStart = pos;
      }
    }
  }
  flush(text.size());
  return tokens;
}

// Works on Unicode general categories, so letters of every script count, not only ASCII ones.
bool IsLetterOrUnderscore(char32_t cp) {
  if (cp == '_') return true;
  switch (u_charType(static_cast<UChar32>(cp))) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
      return true;
    default:
      return false;
  }
}

// Digits are allowed after the first character only: "a1" passes, "1a" does not.
bool IsBareIdentifier(std::string_view text) {
  if (text.empty()) return false;
  std::size_t pos = 0;
  if (!IsLetterOrUnderscore(text::DecodeUtf8(text, pos))) return false;
  while (pos < text.size()) {
    const char32_t cp = text::DecodeUtf8(text, pos);
    if (!IsLetterOrUnderscore(cp) && u_charType(static_cast<UChar32>(cp)) != U_DECIMAL_DIGIT_NUMBER) return false;
  }
  return true;
}

// Tells "id UInt64" from a bare type: one token is no named argument, and the first token must be
// an identifier. The outputs are written only when the result is true.
bool TrySplitNamedTypeArgument(std::string_view piece, std::string& name, std::string& type) {
  const auto tokens = SplitTopLevelWhitespace(piece);
  if (tokens.size() < 2 || !IsBareIdentifier(tokens[0])) return false;
  name = std::string(tokens[0]);
  type.clear();
  for (std::size_t i = 1; i < tokens.size(); ++i) {
    // Joining with single spaces lets a type of several words match its table spelling however
    // wide the gaps were: "ts TIMESTAMP  WITH TIME ZONE" yields "TIMESTAMP WITH TIME ZONE".
    if (i > 1) type += ' ';
    type += tokens[i];
  }
  return true;
}

// Gives argument lists one spelling, so "10,2" becomes "10, 2".
std::string NormalizeTypeArgumentWhitespace(std::string_view arguments) {
  std::string out;
  for (const auto piece : text::SplitTopLevel(arguments, ',')) {
    if (!out.empty()) out += ", ";
    out += piece;
  }
  return out;
}

// An argument that is no integer still takes its slot as an empty value, so positions stay true:
// "3, 'UTC'" gives 3 and then nothing.
std::vector<std::optional<std::int32_t>> ParseModifierIntegers(std::string_view arguments) {
  std::vector<std::optional<std::int32_t>> values;
  for (const auto piece : text::SplitTopLevel(arguments, ',')) values.push_back(text::TryParseInt32(piece));
  return values;
}

// A missing argument and one that is not a number look the same to the caller: both give no value.
std::optional<std::int32_t> IntegerAt(const std::vector<std::optional<std::int32_t>>& values, std::size_t index) {
  return index < values.size() ? values[index] : std::nullopt;
}

// The ASCII-case-insensitive match of `text` against `expected` (upper case).
bool EqualsAsciiUpper(std::string_view text, std::string_view expected) {
  // Equal sizes also make the index into `expected` valid in the loop below.
  if (text.size() != expected.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Lower and upper case ASCII letters lie 32 apart: 'a' is 97 and 'A' is 65.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c != expected[i]) return false;
  }
  return true;
}

std::string CanonicalClickHouseTypeName(std::string_view name) {
  name = text::Trim(name);
  if (name.empty()) return "UNKNOWN";
  // These names are restored from a list because raising only the first letter would turn
  // "lowcardinality" into "Lowcardinality".
  for (std::string_view known : {"LowCardinality", "Nullable", "Array", "Map", "Tuple", "Nested"}) {
    if (name.size() == known.size() && EqualsAsciiUpper(name, text::ToUpperInvariant(known))) return std::string(known);
  }
  // Upper-case the first UTF-16 code unit: a character outside the BMP
  // starts with a surrogate, which has no case, and stays as it is.
  std::size_t pos = 0;
  const char32_t first = text::DecodeUtf8(name, pos);
  if (first > 0xFFFF) return std::string(name);
  // pos now stands after the first character, so this takes all of its bytes. "point" becomes
  // "Point", and the rest keeps the case it was written in.
  std::string out = text::ToUpperInvariant(name.substr(0, pos));
  out += name.substr(pos);
  return out;
}

// Keeps no state between calls; the nesting depth travels as an argument through Parse, Wrap and
// Container.
class TypeParser {
 public:
  // Tries the empty text, then a composite, then the name table, and last keeps the text as an
  // Unknown type. The trimmed input stays the source name in each case except for empty text,
  // which gets "UNKNOWN".
  ClickHouseTypeRef Parse(std::string_view input, int depth) {
    const std::string text(text::Trim(input));
    if (text.empty()) {
      auto info = std::make_shared<const ClickHouseTypeInfo>(
          ClickHouseTypes::BuildTypeInfo("UNKNOWN", "unknown", ClickHouseTypeFamily::Unknown,
                                         ClickHouseTypeNullability::Unknown));
      return ClickHouseTypeRef("UNKNOWN", "unknown", ClickHouseTypeFamily::Unknown, std::move(info));
    }
    std::string_view head, argumentPart;
    // At the depth limit the split is not even tried, so the remaining text goes on to the name
    // lookup as a whole and the recursion ends.
    if (depth < kMaxTypeNesting && TrySplitTypeModifier(text, head, argumentPart)) {
      // Removes the outer parentheses, which the split guarantees to be the first and last
      // character.
      return ParseComposite(text, head, argumentPart.substr(1, argumentPart.size() - 2), depth);
    }
    const std::string upper = text::ToUpperInvariant(text);
    // "bigint" is looked up as BIGINT and gives Int64 in the BigInteger family, while its source
    // name stays "bigint".
    for (const auto& plain : kPlainNames) {
      if (plain.Spelling == upper) return PlainType(text, std::string(plain.SqlName), plain.Family);
    }
    return PlainType(text, CanonicalClickHouseTypeName(text), ClickHouseTypeFamily::Unknown);
  }

 private:
  // Chooses by the upper-cased head. Heads that hold types recurse with a greater depth; the
  // others treat their arguments as text or numbers.
  ClickHouseTypeRef ParseComposite(const std::string& text, std::string_view rawHead, std::string_view arguments,
                                   int depth) {
    const std::string head = text::ToUpperInvariant(text::Trim(rawHead));
    if (head == "DECIMAL" || head == "DEC") return CreateDecimal(text, "Decimal", arguments);
    if (head == "DECIMAL32" || head == "DECIMAL64" || head == "DECIMAL128" || head == "DECIMAL256") {
      // Seven is the length of "DECIMAL", so "DECIMAL64" contributes "64" and the name becomes
      // "Decimal64".
      return CreateDecimal(text, "Decimal" + head.substr(7), arguments);
    }
    // The first argument becomes the length: CHAR(10) gives FixedString(10) with length 10.
    if (head == "CHAR" || head == "CHARACTER" || head == "FIXEDSTRING") {
      std::string sqlName = "FixedString(" + NormalizeTypeArgumentWhitespace(arguments) + ")";
      auto info = std::make_shared<const ClickHouseTypeInfo>(ClickHouseTypes::BuildTypeInfo(
          text, sqlName, ClickHouseTypeFamily::Text, ClickHouseTypeNullability::Unknown,
          IntegerAt(ParseModifierIntegers(arguments), 0)));
      return ClickHouseTypeRef(text, std::move(sqlName), ClickHouseTypeFamily::Text, std::move(info));
    }
    // The length is dropped because String takes none: VARCHAR(20) becomes plain String.
    if (head == "VARCHAR" || head == "CHARACTER VARYING") return PlainType(text, "String", ClickHouseTypeFamily::Text);
    // The argument of DateTime is a time zone, so it is kept in the name and no precision is
    // recorded.
    if (head == "DATETIME") {
      return PlainType(text, "DateTime(" + NormalizeTypeArgumentWhitespace(arguments) + ")",
                       ClickHouseTypeFamily::DateTime);
    }
    // An argument turns TIMESTAMP into DateTime64: TIMESTAMP(6) gives DateTime64(6) with precision
    // 6, whereas the bare name maps to DateTime through the table.
    if (head == "DATETIME64" || head == "TIMESTAMP" || head == "TIMESTAMPTZ" || head == "TIMESTAMP WITH TIME ZONE") {
      std::string sqlName = "DateTime64(" + NormalizeTypeArgumentWhitespace(arguments) + ")";
      auto info = std::make_shared<const ClickHouseTypeInfo>(ClickHouseTypes::BuildTypeInfo(
          text, sqlName, ClickHouseTypeFamily::DateTime, ClickHouseTypeNullability::Unknown, std::nullopt,
          std::nullopt, std::nullopt, IntegerAt(ParseModifierIntegers(arguments), 0)));
      return ClickHouseTypeRef(text, std::move(sqlName), ClickHouseTypeFamily::DateTime, std::move(info));
    }
    if (head == "NULLABLE") return Wrap(text, "Nullable", arguments, ClickHouseTypeFamily::Nullable, depth);
    if (head == "LOWCARDINALITY") {
      return Wrap(text, "LowCardinality", arguments, ClickHouseTypeFamily::LowCardinality, depth);
    }
    if (head == "ARRAY") return Wrap(text, "Array", arguments, ClickHouseTypeFamily::Array, depth);
    if (head == "MAP") return Container(text, "Map", arguments, ClickHouseTypeFamily::Map, depth);
    if (head == "TUPLE") return Container(text, "Tuple", arguments, ClickHouseTypeFamily::Tuple, depth);
    if (head == "NESTED") return Container(text, "Nested", arguments, ClickHouseTypeFamily::Nested, depth);
    if (head == "OBJECT") {
      // Quotes of either kind are stripped before the comparison, so Object("JSON") and
      // Object('json') give the same name. Any other content falls through to the Unknown result
      // below.
      std::string_view inner = text::Trim(arguments);
      while (!inner.empty() && (inner.front() == '\'' || inner.front() == '"')) inner.remove_prefix(1);
      while (!inner.empty() && (inner.back() == '\'' || inner.back() == '"')) inner.remove_suffix(1);
      if (EqualsAsciiUpper(inner, "JSON")) return PlainType(text, "Object('json')", ClickHouseTypeFamily::Json);
    }
    // Uses the raw head so that inner capitals survive: "AggregateFunction" would otherwise come
    // out in upper case throughout.
    return PlainType(text, CanonicalClickHouseTypeName(rawHead) + "(" + NormalizeTypeArgumentWhitespace(arguments) + ")",
                     ClickHouseTypeFamily::Unknown);
  }

  // For "Decimal(10,2)" the name becomes "Decimal(10, 2)", the precision 10 and the scale 2. With
  // a single argument the scale stays empty.
  ClickHouseTypeRef CreateDecimal(const std::string& text, const std::string& name, std::string_view arguments) {
    std::string sqlName = name + "(" + NormalizeTypeArgumentWhitespace(arguments) + ")";
    const auto integers = ParseModifierIntegers(arguments);
    auto info = std::make_shared<const ClickHouseTypeInfo>(ClickHouseTypes::BuildTypeInfo(
        text, sqlName, ClickHouseTypeFamily::Decimal, ClickHouseTypeNullability::Unknown, std::nullopt,
        IntegerAt(integers, 0), IntegerAt(integers, 1)));
    return ClickHouseTypeRef(text, std::move(sqlName), ClickHouseTypeFamily::Decimal, std::move(info));
  }

  // Builds a type around one inner type. The result's own family is the wrapper's, but its
  // descriptor speaks for the inner type: Nullable(Decimal(10, 2)) has family Nullable, while its
  // metadata says "decimal" with precision 10 and scale 2.
  ClickHouseTypeRef Wrap(const std::string& text, const std::string& wrapper, std::string_view arguments,
                         ClickHouseTypeFamily family, int depth) {
    const ClickHouseTypeRef inner = Parse(arguments, depth + 1);
    std::string sqlName = wrapper + "(" + inner.SqlName() + ")";
    const ClickHouseTypeInfo& innerInfo = inner.Metadata();
    // The wrapper goes in front of the inner ones, which keeps the order from the outside in:
    // LowCardinality(Nullable(String)) lists LowCardinality, then Nullable.
    std::vector<std::string> wrappers{wrapper};
    wrappers.insert(wrappers.end(), innerInfo.Wrappers().begin(), innerInfo.Wrappers().end());
    // Nullable sets the flag and other wrappers pass on what they contain, so
    // LowCardinality(Nullable(String)) still reports Nullable.
    const auto nullability =
        EqualsAsciiUpper(wrapper, "NULLABLE") ? ClickHouseTypeNullability::Nullable : innerInfo.Nullability();
    // Constructed directly because BuildTypeInfo would derive the family text from an enumeration
    // value, and here the inner descriptor's text must carry over.
    auto info = std::make_shared<const ClickHouseTypeInfo>(
        sqlName, text, sqlName, innerInfo.Family(), nullability, innerInfo.Length(), innerInfo.Precision(),
        innerInfo.Scale(), innerInfo.DatetimePrecision(), ImmutableList(std::move(wrappers)));
    return ClickHouseTypeRef(text, std::move(sqlName), family, std::move(info));
  }

  // Map, Tuple and Nested: every argument is a type, optionally preceded by
  // a field name, canonicalised one by one.
  ClickHouseTypeRef Container(const std::string& text, const std::string& name, std::string_view arguments,
                              ClickHouseTypeFamily family, int depth) {
    std::string canonical;
    bool first = true;
    for (const auto piece : text::SplitTopLevel(arguments, ',')) {
      // Joined without a space, unlike the modifier lists: "Tuple(id int, name text)" becomes
      // "Tuple(id Int32,name String)".
      if (!first) canonical += ',';
      first = false;
      std::string fieldName, fieldType;
      if (TrySplitNamedTypeArgument(piece, fieldName, fieldType)) {
        canonical += fieldName + " " + Parse(fieldType, depth + 1).SqlName();
      } else {
        canonical += Parse(piece, depth + 1).SqlName();
      }
    }
    // Only the container's own name is listed as a wrapper. Wrappers of the element types show in
    // the canonical name alone.
    return PlainType(text, name + "(" + canonical + ")", family, ImmutableList(std::vector<std::string>{name}));
  }
};

// The reader behind `IsWellFormed`: a recursive descent over one type text
// that only answers whether the whole text is a type. Strings follow the
// quoting of ClickHouse's own lexer (a backslash escapes the next character,
// a doubled quote stands for one), so what this reads as a string is a
// string to the server too.
class TypeSyntax {
 public:
  // Keeps a view, so the text must outlive the reader. The position is not reset, so one reader
  // serves one text.
  explicit TypeSyntax(std::string_view text) : text_(text) {}

  bool WholeTextIsType() {
    SkipSpace();
    if (!Type(0)) return false;
    SkipSpace();
    // Anything left over makes the text invalid: "String)" reads a complete type and then fails
    // here.
    return pos_ == text_.size();
  }

 private:
  // A run of words, optionally followed by an argument list.
  bool Type(int depth) {
    std::vector<std::string_view> words;
    if (!Words(words) || !IsTypeName(words)) return false;
    return Arguments(depth);
  }

  // An argument list is optional. On success the position is behind the closing parenthesis, or
  // directly behind the name if there is no list; after a failure it has no defined place, and the
  // callers give up.
  bool Arguments(int depth) {
    const std::size_t before = pos_;
    SkipSpace();
    if (pos_ >= text_.size() || text_[pos_] != '(') {
      pos_ = before;
      return true;
    }
    // Tested only once a parenthesis is really there. With a limit of 64, that many nested lists
    // pass and one more makes the text invalid, where TypeParser would keep the rest whole.
    if (depth >= kMaxTypeNesting) return false;
    ++pos_;
    SkipSpace();
    // An empty list such as "Tuple()" is accepted. After a comma an argument is required, so
    // "Map(String,)" fails.
    if (Peek(')')) {
      ++pos_;
      return true;
    }
    for (;;) {
      if (!Argument(depth + 1)) return false;
      SkipSpace();
      if (Peek(')')) {
        ++pos_;
        return true;
      }
      if (!Peek(',')) return false;
      ++pos_;
      SkipSpace();
    }
  }

  // The first character decides the form: a quote starts a string or enum member, a sign or digit
  // a number, and a letter or underscore a type or a named element.
  bool Argument(int depth) {
    if (pos_ >= text_.size()) return false;
    const char c = text_[pos_];
    if (c == '\'' || c == '"') {
      if (!QuotedString()) return false;
      // An enum member: 'name' = number.
      const std::size_t before = pos_;
      SkipSpace();
      if (!Peek('=')) {
        // No equals sign follows, so the string stands alone and the white space after it is given
        // back.
        pos_ = before;
        return true;
      }
      ++pos_;
      SkipSpace();
      return Number();
    }
    if (c == '-' || c == '+' || (c >= '0' && c <= '9')) return Number();
    std::vector<std::string_view> words;
    if (!Words(words)) return false;
    // The whole run is tried as a type before a field name is split off. Otherwise DOUBLE
    // PRECISION would be read as a field called DOUBLE.
    if (IsTypeName(words)) return Arguments(depth);
    // A named element: a field name, then its type.
    words.erase(words.begin());
    // "id DOUBLE PRECISION" passes because the words after the name form a known type; "a b c"
    // fails. A single word never gets here, since it already counts as a type name.
    return IsTypeName(words) && Arguments(depth);
  }

  // Words separated by white space; stops before anything that is no word,
  // leaving the white space in front of it unread.
  bool Words(std::vector<std::string_view>& words) {
    for (;;) {
      const std::size_t start = pos_;
      if (!Word()) {
        pos_ = start;
        return !words.empty();
      }
      words.push_back(text_.substr(start, pos_ - start));
      const std::size_t afterWord = pos_;
      SkipSpace();
      std::size_t at = pos_;
      // Another word follows only after white space and only if it begins like one. In "Tuple ("
      // the position returns to just behind "Tuple".
      if (pos_ == afterWord || pos_ >= text_.size() || !IsLetterOrUnderscore(text::DecodeUtf8(text_, at))) {
        pos_ = afterWord;
        return true;
      }
    }
  }

  // The position moves only over accepted characters, so it is unchanged when there is no word.
  // The character rules are those of IsBareIdentifier.
  bool Word() {
    if (pos_ >= text_.size()) return false;
    std::size_t at = pos_;
    if (!IsLetterOrUnderscore(text::DecodeUtf8(text_, at))) return false;
    pos_ = at;
    while (pos_ < text_.size()) {
      at = pos_;
      const char32_t cp = text::DecodeUtf8(text_, at);
      if (!IsLetterOrUnderscore(cp) && u_charType(static_cast<UChar32>(cp)) != U_DECIMAL_DIGIT_NUMBER) break;
      pos_ = at;
    }
    return true;
  }

  // One word, or several that spell one of the multi-word type names.
  static bool IsTypeName(const std::vector<std::string_view>& words) {
    // Any single word passes, known or not, so IsWellFormed judges the form of a text and not
    // whether the type exists.
    if (words.size() == 1) return true;
    if (words.empty()) return false;
    std::string joined;
    for (const std::string_view word : words) {
      if (!joined.empty()) joined += ' ';
      joined += text::ToUpperInvariant(word);
    }
    for (const auto& plain : kPlainNames) {
      if (plain.Spelling == joined) return true;
    }
    return false;
  }

  // Digits are needed on both sides of a dot and after an exponent mark: "-1.5e3" is read whole,
  // while "1." fails.
  bool Number() {
    if (Peek('-') || Peek('+')) ++pos_;
    if (!Digits()) return false;
    if (Peek('.')) {
      ++pos_;
      if (!Digits()) return false;
    }
    if (Peek('e') || Peek('E')) {
      ++pos_;
      if (Peek('-') || Peek('+')) ++pos_;
      if (!Digits()) return false;
    }
    return true;
  }

  bool Digits() {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
    return pos_ > start;
  }

  // Starts on the opening quote and ends behind the closing one. Reaching the end of the text
  // first is a failure.
  bool QuotedString() {
    const char quote = text_[pos_++];
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '\\') {
        if (pos_ >= text_.size()) return false;
        // One byte is enough even before a multi-byte character, because its remaining bytes are
        // 0x80 or above and cannot be taken for a quote or backslash.
        ++pos_;
      } else if (c == quote) {
        // A quote followed by the same quote is content: 'it''s' is one string.
        if (!Peek(quote)) return true;
        ++pos_;
      }
    }
    return false;
  }

  // Decodes whole characters, so white space outside ASCII is skipped as well.
  void SkipSpace() {
    while (pos_ < text_.size()) {
      std::size_t at = pos_;
      if (!text::IsWhiteSpace(text::DecodeUtf8(text_, at))) return;
      pos_ = at;
    }
  }

  // False at the end of the text, which spares the callers a bounds check of their own.
  bool Peek(char c) const { return pos_ < text_.size() && text_[pos_] == c; }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

// Stricter than Parse: "Array(" is refused here, while Parse returns it as an Unknown type.
bool ClickHouseTypes::IsWellFormed(std::string_view text) { return TypeSyntax(text).WholeTextIsType(); }

ClickHouseTypeRef ClickHouseTypes::Parse(std::string_view text) { return TypeParser().Parse(text, 0); }

// Only the kind is known, not the value, so an integer literal counts as Int32 whatever its size.
// Other kinds become UNKNOWN, which IsAssignable lets through.
ClickHouseTypeRef ClickHouseTypes::InferLiteral(LiteralKind kind) {
  switch (kind) {
    case LiteralKind::Boolean:
      return Parse("Bool");
    case LiteralKind::Integer:
      return Parse("Int32");
    case LiteralKind::String:
      return Parse("String");
    default:
      return Parse("UNKNOWN");
  }
}

ClickHouseTypeRef ClickHouseTypes::InferLiteral(const LiteralExpression& literal) { return InferLiteral(literal.Kind()); }

// Compares only the outermost families, so Array(String) and Array(Int32) are assignable to each
// other. Unknown on either side passes. Otherwise widening goes one way: Integer to BigInteger is
// allowed, BigInteger to Integer is not.
bool ClickHouseTypes::IsAssignable(const ClickHouseTypeRef& source, const ClickHouseTypeRef& target) {
  const auto s = source.Family(), t = target.Family();
  if (s == ClickHouseTypeFamily::Unknown || t == ClickHouseTypeFamily::Unknown || s == t) return true;
  return s == ClickHouseTypeFamily::Integer &&
         (t == ClickHouseTypeFamily::BigInteger || t == ClickHouseTypeFamily::Float ||
          t == ClickHouseTypeFamily::Decimal);
}

ClickHouseTypeInfo ClickHouseTypes::BuildTypeInfo(std::string sourceName, std::string sqlTypeName,
                                                  ClickHouseTypeFamily family, ClickHouseTypeNullability nullability,
                                                  std::optional<std::int32_t> length,
                                                  std::optional<std::int32_t> precision,
                                                  std::optional<std::int32_t> scale,
                                                  std::optional<std::int32_t> datetimePrecision,
                                                  ImmutableList<std::string> wrappers) {
  // Must come before the call below, which moves sqlTypeName away. A blank name is shown as
  // "unknown".
  std::string displayName = text::IsNullOrWhiteSpace(sqlTypeName) ? std::string("unknown") : sqlTypeName;
  return ClickHouseTypeInfo(std::move(displayName), std::move(sourceName), std::move(sqlTypeName),
                            std::string(FamilyName(family)), nullability, length, precision, scale, datetimePrecision,
                            std::move(wrappers));
}

std::string_view ClickHouseTypes::FamilyName(ClickHouseTypeFamily family) {
  const auto index = static_cast<std::int32_t>(family);
  // Zero and values outside the array share the first name, "unknown". Decimal is 11 and gives
  // "decimal".
  if (index < 1 || index >= static_cast<std::int32_t>(kFamilyNames.size())) return kFamilyNames[0];
  return kFamilyNames[static_cast<std::size_t>(index)];
}

// The reverse of FamilyName, exact in letter case: "bigInteger" is found, "BigInteger" is not. The
// name "unknown" yields the Unknown family, which differs from the empty result for an unlisted
// name.
std::optional<ClickHouseTypeFamily> ClickHouseTypes::TryParseFamilyName(std::string_view name) {
  name = text::Trim(name);
  for (std::size_t i = 0; i < kFamilyNames.size(); ++i) {
    if (kFamilyNames[i] == name) return static_cast<ClickHouseTypeFamily>(i);
  }
  return std::nullopt;
}

}  // namespace velkor
