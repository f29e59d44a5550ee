// The catalog file reader ("schemas.json"). Tolerant of unknown properties,
// missing names and types and unknown object kinds; strict about malformed
// JSON, nesting depth and the few structural kinds listed in the header.
#include <unicode/uchar.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <sstream>
#include <unordered_map>

#include "clickhouse/schema/ClickHouseCatalog.h"
#include "clickhouse/schema/ClickHouseCatalogJsonException.h"
#include "clickhouse/schema/ClickHouseTypes.h"
#include "support/ResourceLimitException.h"
#include "support/ResourceLimitPolicy.h"
#include "syntax/Text.h"

namespace velkor {
namespace {

// The policy never allows more than this; an explicit limit is clamped to it
// so the recursive walk below stays shallow.
constexpr std::int32_t kMaxJsonDepthCeiling = 128;

// A JSON value that keeps every object member in document order, repeated
// names included, so "the last occurrence counts" and "members are read in
// order" can both be honoured.
struct JsonNode {
  enum class Kind : std::uint8_t { Null, Boolean, Integer, Unsigned, Float, String, Array, Object };
  // Only the field that matches the kind carries a value; the rest keep their defaults. A Float
  // carries none, because the builder drops the number.
  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t integer = 0;
  std::uint64_t unsignedValue = 0;
  std::string text;
  std::vector<JsonNode> items;
  std::vector<std::pair<std::string, JsonNode>> members;

  bool IsObject() const { return kind == Kind::Object; }
  bool IsArray() const { return kind == Kind::Array; }
  bool IsString() const { return kind == Kind::String; }

  // The last member of that name, or nullptr.
  const JsonNode* Member(std::string_view name) const {
    // Answering nullptr for other kinds lets callers look up names on array elements without
    // checking first that each one is an object.
    if (!IsObject()) return nullptr;
    // The search runs from the back, so {"a":1,"a":2} yields 2 for "a".
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
      if (it->first == name) return &it->second;
    }
    return nullptr;
  }
};

// The three number kinds share one wording, since the difference matters to the reader here and
// not to someone fixing a file. Each text has its article, so it fits after "not" in the message
// of `WrongKind`.
std::string_view KindName(JsonNode::Kind kind) {
  switch (kind) {
    case JsonNode::Kind::Null:
      return "null";
    case JsonNode::Kind::Boolean:
      return "a boolean";
    case JsonNode::Kind::Integer:
    case JsonNode::Kind::Unsigned:
    case JsonNode::Kind::Float:
      return "a number";
    case JsonNode::Kind::String:
      return "a string";
    case JsonNode::Kind::Array:
      return "an array";
    case JsonNode::Kind::Object:
      return "an object";
  }
  return "a value";
}

std::string Prefix(std::string_view sourceName) {
  return sourceName.empty() ? std::string("catalog JSON: ") : std::string(sourceName) + ": ";
}

// Line and column (1-based, the column in characters) of a byte offset.
std::pair<std::size_t, std::size_t> LineAndColumn(std::string_view text, std::size_t offset) {
  // An offset past the end counts as the end, which keeps both loops below inside the text.
  offset = std::min(offset, text.size());
  std::size_t line = 1, lineStart = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      lineStart = i + 1;
    }
  }
  std::size_t column = 1;
  for (std::size_t i = lineStart; i < offset; ++i) {
    // UTF-8 continuation bytes have the form 10xxxxxx and are not counted. For a bracket after one
    // two-byte letter, offset 2 gives column 2, not 3.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
  }
  return {line, column};
}

// Finds the first bracket that opens a level beyond the limit before the
// parser runs, so the failure can name its place.
void CheckDepth(std::string_view text, std::int32_t maxDepth, std::string_view sourceName) {
  // Counts the brackets open at the current byte. With a limit of 1, the text [[ raises it to 2 at
  // the second bracket and fails there, at column 2. Since this scan comes before parsing, it also
  // reports excess nesting in a text that has a syntax error.
  std::int64_t depth = 0;
  bool inString = false, escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Brackets inside strings open no level. The escape flag covers exactly one following
    // character, so \" does not end the string, while in \\" the second backslash is used up and
    // the quote does.
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > maxDepth) {
        const auto [line, column] = LineAndColumn(text, i);
        throw ResourceLimitException(ResourceLimitFailure::JsonDepthExceeded,
                                     Prefix(sourceName) + "line " + std::to_string(line) + ", column " +
                                         std::to_string(column) + ": JSON nesting exceeds the limit of " +
                                         std::to_string(maxDepth) + ".");
      }
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
}

// Builds `JsonNode`s from the parser's events.
class NodeBuilder : public nlohmann::json_sax<nlohmann::json> {
 public:
  NodeBuilder(std::string_view sourceName, std::int32_t maxDepth) : sourceName_(sourceName), maxDepth_(maxDepth) {}

  JsonNode Root;

  bool null() override { return Put(JsonNode{}); }
  bool boolean(bool value) override {
    JsonNode node;
    node.kind = JsonNode::Kind::Boolean;
    node.boolean = value;
    return Put(std::move(node));
  }
  // The parser reports negative integers here and non-negative ones through `number_unsigned`, so
  // `JsonInt` has to accept both kinds.
  bool number_integer(number_integer_t value) override {
    JsonNode node;
    node.kind = JsonNode::Kind::Integer;
    node.integer = value;
    return Put(std::move(node));
  }
  bool number_unsigned(number_unsigned_t value) override {
    JsonNode node;
    node.kind = JsonNode::Kind::Unsigned;
    node.unsignedValue = value;
    return Put(std::move(node));
  }
  // The value is discarded; only the kind is kept, for error messages. As a result 3.0 is not
  // accepted where an integer is read.
  bool number_float(number_float_t, const string_t&) override {
    JsonNode node;
    node.kind = JsonNode::Kind::Float;
    return Put(std::move(node));
  }
  bool string(string_t& value) override {
    JsonNode node;
    node.kind = JsonNode::Kind::String;
    // The parser hands over its own buffer by mutable reference, so the text can be moved out
    // instead of copied.
    node.text = std::move(value);
    return Put(std::move(node));
  }
  // JSON text has no binary values, but the interface requires the override.
  bool binary(binary_t&) override { return Put(JsonNode{}); }
  bool start_object(std::size_t) override { return Open(JsonNode::Kind::Object); }
  bool key(string_t& value) override {
    // Adds the member with a null placeholder, which `Slot` then hands to the value event that
    // follows. Appending without a lookup is what keeps repeated names in document order.
    stack_.back()->members.emplace_back(std::move(value), JsonNode{});
    return true;
  }
  bool end_object() override {
    // The finished container already sits in its parent, so closing it only drops the pointer.
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override { return Open(JsonNode::Kind::Array); }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }
  // Leaves by exception instead of returning false, so the caller of the parser has no result to
  // check.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    // Drop the library's "[json.exception.parse_error.101] " tag; the rest
    // names the line and column.
    std::string message = ex.what();
    if (!message.empty() && message.front() == '[') {
      if (const auto close = message.find("] "); close != std::string::npos) message.erase(0, close + 2);
    }
    throw ClickHouseCatalogJsonException(Prefix(sourceName_) + message);
  }

 private:
  // The slot the next value goes to: the root, the last member's value or a
  // new array element. Earlier slots never move while a container is open,
  // because only the innermost container grows.
  JsonNode* Slot() {
    if (stack_.empty()) return &Root;
    JsonNode* container = stack_.back();
    if (container->IsArray()) return &container->items.emplace_back();
    return &container->members.back().second;
  }
  // Stores a value that has no children, so the stack stays as it is.
  bool Put(JsonNode node) {
    *Slot() = std::move(node);
    return true;
  }
  bool Open(JsonNode::Kind kind) {
    // The stack size is the number of containers already open: with a limit of 2, the third nested
    // one is refused before it gets a slot. `CheckDepth` applies the same limit earlier and can
    // name the place; this check bounds the tree itself.
    if (static_cast<std::int64_t>(stack_.size()) >= maxDepth_) {
      throw ResourceLimitException(ResourceLimitFailure::JsonDepthExceeded,
                                   Prefix(sourceName_) + "JSON nesting exceeds the limit of " +
                                       std::to_string(maxDepth_) + ".");
    }
    JsonNode* slot = Slot();
    slot->kind = kind;
    // From here on `Slot` places values inside this container, until the matching end event pops
    // it.
    stack_.push_back(slot);
    return true;
  }

  // A view, so the caller's name must outlive the builder; it is read again when an error is
  // raised.
  std::string_view sourceName_;
  std::int32_t maxDepth_;
  // The open containers, outermost first. The pointers lead into `Root`, so the builder must not
  // be copied or moved during parsing.
  std::vector<JsonNode*> stack_;
};

// A JSON path such as $.schemas.sales.tables for error messages.
std::string Member(const std::string& path, std::string_view key) {
  // An empty key is never bare, because nothing would follow the dot.
  bool bare = !key.empty();
  for (const char c : key) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) bare = false;
  }
  if (bare) return path + "." + std::string(key);
  // Other keys are quoted as JSON strings: my-db under $.schemas becomes $.schemas["my-db"]. The
  // replace handler substitutes ill-formed UTF-8 instead of throwing while an error message is
  // being built.
  return path + "[" + nlohmann::json(std::string(key)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
         "]";
}

// Produces messages such as "$.schemas must be an object, not an array." It never returns, so
// callers use the value after the check without an else branch.
[[noreturn]] void WrongKind(std::string_view sourceName, const std::string& path, std::string_view expected,
                            const JsonNode& found) {
  throw InvalidOperationException(Prefix(sourceName) + path + " must be " + std::string(expected) + ", not " +
                                  std::string(KindName(found.kind)) + ".");
}

// A missing member and one of another kind both give nullptr, which is how wrong types are
// tolerated. The pointer leads into the tree and is valid only as long as the tree is.
const std::string* JsonString(const JsonNode& element, std::string_view name) {
  const JsonNode* value = element.Member(name);
  return value && value->IsString() ? &value->text : nullptr;
}

std::optional<std::int32_t> JsonInt(const JsonNode& element, std::string_view name) {
  const JsonNode* value = element.Member(name);
  if (!value) return std::nullopt;
  constexpr auto lo = std::numeric_limits<std::int32_t>::min(), hi = std::numeric_limits<std::int32_t>::max();
  // Values outside the 32-bit range count as absent instead of being cut down by the cast.
  if (value->kind == JsonNode::Kind::Integer && value->integer >= lo && value->integer <= hi) {
    return static_cast<std::int32_t>(value->integer);
  }
  // The upper bound is compared as unsigned, so large values cannot turn negative first:
  // 2147483647 is accepted, 2147483648 gives no value.
  if (value->kind == JsonNode::Kind::Unsigned && value->unsignedValue <= static_cast<std::uint64_t>(hi)) {
    return static_cast<std::int32_t>(value->unsignedValue);
  }
  return std::nullopt;
}

ImmutableList<std::string> JsonStringArray(const JsonNode& element, std::string_view name) {
  const JsonNode* value = element.Member(name);
  // A missing or non-array member gives a null list, while an array, even an empty one, goes on to
  // build a list from its items.
  if (!value || !value->IsArray()) return nullptr;
  std::vector<std::string> strings;
  for (const auto& item : value->items) {
    // Unusable items are skipped without an error: ["a", "", 3] gives the single entry "a".
    if (item.IsString() && !item.text.empty()) strings.push_back(item.text);
  }
  return ImmutableList(std::move(strings));
}

// Surrounding whitespace is ignored but case is not: " notNull " is recognised, "NOTNULL" gives
// Unknown, as does a missing text.
ClickHouseTypeNullability ParseClickHouseNullability(const std::string* text) {
  if (!text) return ClickHouseTypeNullability::Unknown;
  const auto trimmed = text::Trim(*text);
  if (trimmed == "nullable") return ClickHouseTypeNullability::Nullable;
  if (trimmed == "notNull") return ClickHouseTypeNullability::NotNull;
  return ClickHouseTypeNullability::Unknown;
}

// Catalog files repeat a handful of type texts across many columns; each
// distinct text is parsed once per file and the immutable result shared.
class TypeCache {
 public:
  ClickHouseTypeRef Parse(const std::string& text) {
    // The key is the exact text, so two spellings that differ only in spacing are parsed
    // separately.
    if (auto it = types_.find(text); it != types_.end()) return it->second;
    return types_.emplace(text, ClickHouseTypes::Parse(text)).first->second;
  }

 private:
  std::unordered_map<std::string, ClickHouseTypeRef> types_;
};

// Takes the type from a "typeInfo" object if there is one, otherwise from the text under `key`,
// then "typeName", then the literal UNKNOWN. `key` is "type" for columns and parameters and
// "returnType" for a callable's result. Missing data therefore ends in a type, not in an error.
ClickHouseTypeRef ParseCatalogType(const JsonNode& element, std::string_view key, TypeCache& cache) {
  const JsonNode* typeInfo = element.Member("typeInfo");
  if (typeInfo && typeInfo->IsObject()) {
    const std::string* sourceName = JsonString(*typeInfo, "sourceName");
    const std::string* displayName = JsonString(*typeInfo, "displayName");
    const std::string* keyed = JsonString(element, key);
    const std::string* typeName = JsonString(element, "typeName");
    // The first member that is a string wins, even an empty one. With no "sourceName", a
    // "displayName" of "Int32" is chosen before the element's own type text.
    const std::string sourceText = sourceName    ? *sourceName
                                   : displayName ? *displayName
                                   : keyed       ? *keyed
                                   : typeName    ? *typeName
                                                 : std::string("UNKNOWN");
    // This route bypasses the cache: the cache is keyed by text alone, while two elements with the
    // same text can carry different details in "typeInfo".
    const ClickHouseTypeRef parsed = ClickHouseTypes::Parse(sourceText);
    const std::string* sqlTypeName = JsonString(*typeInfo, "sqlTypeName");
    const std::string sqlName = sqlTypeName ? *sqlTypeName : parsed.SqlName();
    const std::string* familyText = JsonString(*typeInfo, "family");
    // A family name that is not recognised falls back to the family of the parsed text.
    const auto named = familyText ? ClickHouseTypes::TryParseFamilyName(*familyText) : std::nullopt;
    const ClickHouseTypeFamily family = named ? *named : parsed.Family();
    // The info keeps the family text as the file wrote it, even when it was not recognised,
    // whereas the type reference gets the resolved family. The two can therefore differ.
    auto info = std::make_shared<const ClickHouseTypeInfo>(
        displayName ? *displayName : sqlName, sourceText, sqlName,
        familyText ? *familyText : std::string(ClickHouseTypes::FamilyName(family)),
        ParseClickHouseNullability(JsonString(*typeInfo, "nullability")), JsonInt(*typeInfo, "length"),
        JsonInt(*typeInfo, "precision"), JsonInt(*typeInfo, "scale"), JsonInt(*typeInfo, "datetimePrecision"),
        JsonStringArray(*typeInfo, "wrappers"));
    return ClickHouseTypeRef(sourceText, sqlName, family, std::move(info));
  }
  if (const std::string* keyed = JsonString(element, key)) return cache.Parse(*keyed);
  if (const std::string* typeName = JsonString(element, "typeName")) return cache.Parse(*typeName);
  return cache.Parse("UNKNOWN");
}

// Columns that are absent, not an array or empty all give the same default list, so callers need
// only one check for "no columns".
ImmutableList<ClickHouseColumn> ParseCatalogColumns(const JsonNode* columns, TypeCache& cache) {
  if (!columns || !columns->IsArray() || columns->items.empty()) return ImmutableList<ClickHouseColumn>();
  std::vector<ClickHouseColumn> result;
  result.reserve(columns->items.size());
  for (const auto& element : columns->items) {
    // Each element yields a column, whatever its kind, so positions match the file. An element
    // that is just 5 becomes a column named "" of type UNKNOWN.
    const std::string* name = JsonString(element, "name");
    result.emplace_back(name ? *name : std::string(), ParseCatalogType(element, "type", cache));
  }
  return ImmutableList(std::move(result));
}

// --- Signature texts: "(Int32, String) -> UInt64", "(UInt64) -> TABLE(n UInt64)".

void SkipSignatureWhitespace(std::string_view text, std::size_t& pos) {
  while (pos < text.size()) {
    // Decodes into a copy of the position, so `pos` advances by whole characters and stays on the
    // first one that is not whitespace.
    std::size_t next = pos;
    if (!text::IsWhiteSpace(text::DecodeUtf8(text, next))) break;
    pos = next;
  }
}

// The ASCII word TABLE in any case, not followed by a letter or digit.
bool StartsSignatureWord(std::string_view text, std::size_t pos) {
  // `pos` must not exceed the text size, because the unsigned subtraction would wrap around.
  if (text.size() - pos < 5) return false;
  for (std::size_t i = 0; i < 5; ++i) {
    char c = text[pos + i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c != "TABLE"[i]) return false;
  }
  // The next character decides whether the word ends: "TABLE(" and "TABLE_X" match, "TABLES" and
  // "TABLE1" do not.
  std::size_t next = pos + 5;
  if (next >= text.size()) return true;
  const char32_t following = text::DecodeUtf8(text, next);
  return !(u_isalpha(static_cast<UChar32>(following)) || u_isdigit(static_cast<UChar32>(following)));
}

// Reads "(...)" with nested pairs counted (no quote handling); on success
// `content` is the text inside and `pos` stands after the closing parenthesis.
bool TryReadSignatureBalanced(std::string_view text, std::size_t& pos, std::string_view& content) {
  // On failure neither `pos` nor `content` is changed.
  if (pos >= text.size() || text[pos] != '(') return false;
  int depth = 0;
  for (std::size_t i = pos; i < text.size(); ++i) {
    if (text[i] == '(') {
      ++depth;
    } else if (text[i] == ')' && --depth == 0) {
      // Reached only when the first parenthesis is closed. For "(Map(String, UInt64)) -> X" the
      // content is "Map(String, UInt64)", and `pos` lands on the space before the arrow.
      content = text.substr(pos + 1, i - pos - 1);
      pos = i + 1;
      return true;
    }
  }
  return false;
}

ClickHouseColumn ParseReturnColumn(std::string_view piece) {
  // The colon is tried before whitespace, so "n: UInt64" does not end up with a name that includes
  // the colon.
  if (const auto colon = piece.find(':'); colon != std::string_view::npos) {
    return ClickHouseColumn(std::string(text::Trim(piece.substr(0, colon))),
                            ClickHouseTypes::Parse(text::Trim(piece.substr(colon + 1))));
  }
  // Only the first whitespace separates, so in "m Map(String, UInt64)" the rest stays together as
  // the type.
  if (const auto space = piece.find_first_of(" \t\r\n"); space != std::string_view::npos) {
    return ClickHouseColumn(std::string(text::Trim(piece.substr(0, space))),
                            ClickHouseTypes::Parse(text::Trim(piece.substr(space + 1))));
  }
  // A lone word is taken as the column name, with the type left UNKNOWN.
  return ClickHouseColumn(std::string(text::Trim(piece)), ClickHouseTypes::Parse("UNKNOWN"));
}

// Columns are separated by top-level commas only, so a column typed
// Map(String, UInt64) stays one column.
std::vector<ClickHouseColumn> ParseReturnColumnList(std::string_view list) {
  std::vector<ClickHouseColumn> columns;
  for (const auto piece : text::SplitTopLevel(list, ',')) columns.push_back(ParseReturnColumn(piece));
  return columns;
}

// Reads the row shape of a return text, either TABLE(...) or [...]. An empty result means the text
// is not such a shape, and `ParseSignature` then parses it as an ordinary type.
std::vector<ClickHouseColumn> ParseReturnColumns(std::string_view text) {
  text = text::Trim(text);
  if (StartsSignatureWord(text, 0)) {
    std::size_t pos = 5;
    SkipSignatureWhitespace(text, pos);
    std::string_view content;
    if (!TryReadSignatureBalanced(text, pos, content)) return {};
    SkipSignatureWhitespace(text, pos);
    // Text after the closing parenthesis disqualifies the whole shape: "TABLE(n UInt64) x" gives
    // no columns.
    if (pos != text.size()) return {};
    return ParseReturnColumnList(content);
  }
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
    return ParseReturnColumnList(text.substr(1, text.size() - 2));
  }
  return {};
}

ClickHouseCallableSignature ParseSignature(const std::string& name, std::string_view text) {
  // The result for a text that does not fit the grammar: the callable stays known by name, with
  // null parameters and no return type, and no error is raised.
  const ClickHouseCallableSignature nothing(name, nullptr, std::nullopt, nullptr);
  std::size_t pos = 0;
  SkipSignatureWhitespace(text, pos);
  // A leading TABLE before the parameter group is accepted and skipped; it does not affect the
  // return type.
  if (StartsSignatureWord(text, pos)) {
    pos += 5;
    SkipSignatureWhitespace(text, pos);
  }
  std::string_view group;
  if (!TryReadSignatureBalanced(text, pos, group)) return nothing;
  SkipSignatureWhitespace(text, pos);
  std::optional<std::string_view> returnText;
  // Text that ends after the group is valid and has no return type. Anything else must begin with
  // the arrow, so "(Int32) UInt64" gives the bare name only.
  if (pos < text.size()) {
    if (text.substr(pos, 2) != "->") return nothing;
    returnText = text::Trim(text.substr(pos + 2));
  }
  // Parameters are split at top-level commas only: Map(String, UInt64) is
  // one parameter, not two.
  std::vector<ClickHouseTypeRef> parameters;
  for (const auto piece : text::SplitTopLevel(text::Trim(group), ',')) parameters.push_back(ClickHouseTypes::Parse(piece));
  std::vector<ClickHouseColumn> columns = returnText ? ParseReturnColumns(*returnText) : std::vector<ClickHouseColumn>();

  std::optional<ClickHouseTypeRef> returnType;
  // Columns take precedence over the plain text: "(UInt64) -> TABLE(n UInt64)" gets the return
  // type TABLE and one column n. This is settled before the columns are moved into the result.
  if (!columns.empty()) {
    returnType = ClickHouseTypes::Parse("TABLE");
  } else if (returnText) {
    returnType = ClickHouseTypes::Parse(*returnText);
  }
  return ClickHouseCallableSignature(name, ImmutableList(std::move(parameters)), std::move(returnType),
                                     columns.empty() ? nullptr : ImmutableList(std::move(columns)));
}

bool EqualsAsciiIgnoreCase(std::string_view a, std::string_view b) {
  // The size comparison must come first, because `std::equal` reads as many characters from `b` as
  // `a` has. Only A to Z are folded, so the result does not depend on the locale.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

// Builds a signature from an object entry, whose parameters and result are structured JSON instead
// of the text `ParseSignature` reads.
ClickHouseCallableSignature ParseCallableObject(const JsonNode& element, const std::string& name, bool procedure,
                                                TypeCache& cache) {
  std::vector<ClickHouseTypeRef> parameters;
  if (const JsonNode* params = element.Member("params"); params && params->IsArray()) {
    for (const auto& param : params->items) parameters.push_back(ParseCatalogType(param, "type", cache));
  }
  ImmutableList<ClickHouseColumn> columns = ParseCatalogColumns(element.Member("rowShape"), cache);
  // Noted before the columns are moved, since both the return type and the final argument depend
  // on it.
  const bool hasColumns = !columns.empty();
  std::optional<ClickHouseTypeRef> returnType;
  // A row shape overrides "returnType". A procedure gets no return type at all, though its row
  // shape is still passed on.
  if (!procedure) returnType = hasColumns ? ClickHouseTypes::Parse("TABLE") : ParseCatalogType(element, "returnType", cache);
  return ClickHouseCallableSignature(name, ImmutableList(std::move(parameters)), std::move(returnType),
                                     hasColumns ? std::move(columns) : nullptr);
}

// Fills both maps of one schema from three sections, and their order matters: "objects" comes last
// so that its table entries can yield to "tables". The first two sections throw on a wrong
// structural kind, while "objects" skips what it cannot use.
void ReadSchema(const std::string& schemaName, const JsonNode& schema, const std::string& path,
                std::string_view sourceName, ClickHouseCatalog::TableMap& tables,
                ClickHouseCatalog::CallableMap& callables, TypeCache& cache) {
  if (const JsonNode* tableMembers = schema.Member("tables")) {
    if (!tableMembers->IsObject()) WrongKind(sourceName, Member(path, "tables"), "an object", *tableMembers);
    for (const auto& [tableName, table] : tableMembers->members) {
      // A table is written either as an object with "columns" or directly as the column array. An
      // object without "columns" is itself passed on, is not an array, and so gives a table
      // without columns.
      const JsonNode* columns = table.IsObject() ? table.Member("columns") : nullptr;
      tables.Set(tableName, std::make_shared<const ClickHouseTable>(schemaName, tableName,
                                                                    ParseCatalogColumns(columns ? columns : &table, cache)));
    }
  }
  if (const JsonNode* signatures = schema.Member("callableSignatures")) {
    const std::string signaturesPath = Member(path, "callableSignatures");
    if (!signatures->IsObject()) WrongKind(sourceName, signaturesPath, "an object", *signatures);
    for (const auto& [callableName, signature] : signatures->members) {
      // Null is allowed and arrives at `ParseSignature` as an empty text, which records the
      // callable by name only.
      if (!signature.IsString() && signature.kind != JsonNode::Kind::Null) {
        WrongKind(sourceName, Member(signaturesPath, callableName), "a string or null", signature);
      }
      callables.Set(callableName,
                    std::make_shared<const ClickHouseCallableSignature>(ParseSignature(callableName, signature.text)));
    }
  }
  const JsonNode* objects = schema.Member("objects");
  // A section of another kind is ignored here, unlike the two above.
  if (!objects || !objects->IsArray()) return;
  for (const auto& element : objects->items) {
    const std::string* kind = JsonString(element, "kind");
    const std::string* name = JsonString(element, "name");
    if (!name || text::IsNullOrWhiteSpace(*name)) continue;
    const std::string_view kindText = kind ? std::string_view(*kind) : std::string_view();
    if (EqualsAsciiIgnoreCase(kindText, "table")) {
      const JsonNode* columns = element.Member("columns");
      // An entry adds only tables not yet known, so "tables" or an earlier entry wins. One without
      // "columns" is skipped instead of registering an empty table.
      if (tables.Contains(*name) || !columns) continue;
      tables.Set(*name, std::make_shared<const ClickHouseTable>(schemaName, *name, ParseCatalogColumns(columns, cache)));
    } else if (EqualsAsciiIgnoreCase(kindText, "function") || EqualsAsciiIgnoreCase(kindText, "table_function") ||
               EqualsAsciiIgnoreCase(kindText, "procedure")) {
      // Unlike tables, callables are set without asking whether "callableSignatures" already
      // supplied the name.
      callables.Set(*name, std::make_shared<const ClickHouseCallableSignature>(
                               ParseCallableObject(element, *name, EqualsAsciiIgnoreCase(kindText, "procedure"), cache)));
    }
  }
}

}  // namespace

ClickHouseCatalogPtr ClickHouseCatalog::FromJson(std::string_view text, std::string_view sourceName,
                                                 std::int32_t maxJsonDepth) {
  if (text::IsNullOrWhiteSpace(text)) return Empty();
  // Limits outside the range are adjusted, not rejected: 0 becomes 1 and 500 becomes 128.
  const std::int32_t maxDepth = std::clamp(maxJsonDepth, 1, kMaxJsonDepthCeiling);
  CheckDepth(text, maxDepth, sourceName);

  NodeBuilder builder(sourceName, maxDepth);
  // The last two arguments reject content after the JSON value and comments. The returned flag can
  // be ignored, because the builder's events either return true or throw.
  nlohmann::json::sax_parse(text, &builder, nlohmann::json::input_format_t::json, true, false);
  const JsonNode& root = builder.Root;
  if (!root.IsObject()) WrongKind(sourceName, "$", "an object", root);

  const JsonNode* schemas = root.Member("schemas");
  const std::string schemasPath = schemas ? "$.schemas" : "$";
  // Without a "schemas" member the root itself is the map of schemas. The path is then "$", so
  // errors read $.sales instead of $.schemas.sales.
  if (!schemas) schemas = &root;
  if (!schemas->IsObject()) WrongKind(sourceName, schemasPath, "an object", *schemas);

  SchemaTableMap tables;
  SchemaCallableMap callables;
  // One cache serves all schemas of this call and is gone when it ends.
  TypeCache cache;
  for (const auto& [schemaName, schema] : schemas->members) {
    const std::string path = Member(schemasPath, schemaName);
    if (!schema.IsObject()) WrongKind(sourceName, path, "an object", schema);
    // The maps start empty for each member, so a schema name that occurs twice does not have its
    // contents merged.
    TableMap schemaTables;
    CallableMap schemaCallables;
    ReadSchema(schemaName, schema, path, sourceName, schemaTables, schemaCallables, cache);
    tables.Set(schemaName, std::make_shared<const TableMap>(std::move(schemaTables)));
    callables.Set(schemaName, std::make_shared<const CallableMap>(std::move(schemaCallables)));
  }
  return Create(std::move(tables), std::move(callables));
}

ClickHouseCatalogPtr ClickHouseCatalog::FromJson(std::string_view text, std::string_view sourceName) {
  // Checked here as well, so that a blank text needs no look at the environment.
  if (text::IsNullOrWhiteSpace(text)) return Empty();
  return FromJson(text, sourceName, ResourceLimitPolicy::FromEnvironment().MaxJsonDepth());
}

ClickHouseCatalogPtr ClickHouseCatalog::FromJsonFile(const std::filesystem::path& path) {
  std::error_code error;
  // The error code overload does not throw, so a missing path, a directory and a failed status
  // query all end in the same exception.
  if (!std::filesystem::is_regular_file(path, error)) {
    throw FileNotFoundException("Could not find file '" + path.string() + "'.");
  }
  // Binary mode keeps the bytes as stored, without newline translation.
  std::ifstream stream(path, std::ios::binary);
  std::ostringstream content;
  content << stream.rdbuf();
  // A file that could not be opened has its fail bit set and is reported here. An empty file
  // leaves the stream good and becomes the empty catalog.
  if (!stream.good() && !stream.eof()) throw IoException("Could not read file '" + path.string() + "'.");
  // The path doubles as the source name, so messages about the content begin with it.
  return FromJson(content.str(), path.string());
}

}  // namespace velkor
