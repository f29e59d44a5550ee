/*
 * Turns the constant rows below into one set of lookup tables, and supplies the helpers that look
 * up documentation, scan identifiers, compare names and spans, walk queries and render
 * declarations. Table accessors hand out references into a single object created on first use,
 * while hover lookup consults that object before it turns to the ClickHouse function inventory.
 * The query walk uses an explicit stack and returns shared handles in a fixed order. Apart from
 * the tables there is no shared state, so the helpers depend only on their arguments.
 */
#include "lsp/LspLanguageTables.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "clickhouse/schema/ClickHouseColumn.h"
#include "clickhouse/schema/ClickHouseFunctionInventory.h"
#include "lsp/LspDocuments.h"
#include "syntax/SourceLocation.h"
#include "syntax/SyntaxNodes.h"
#include "syntax/Text.h"

namespace velkor::lsp {
namespace {

// First is the label or key and Second its text. Both point to string literals, so the rows can be
// constexpr and own nothing; Tables copies them into strings.
struct Row {
  const char* First;
  const char* Second;
};

// Operation methods and their signatures.
constexpr Row kOperations[] = {
    {"where", "where(condition) -> relation"},
    {"select", "select(expr -> alias, ...) -> relation"},
    {"addColumn", "addColumn(expr -> alias) -> relation"},
    {"removeColumn", "removeColumn(column) -> relation"},
    {"innerJoin", "innerJoin(query on condition) -> relation"},
    {"leftJoin", "leftJoin(query on condition) -> relation"},
    {"rightJoin", "rightJoin(query on condition) -> relation"},
    {"fullJoin", "fullJoin(query on condition) -> relation"},
    {"groupBy", "groupBy(key, ...) -> relation"},
    {"having", "having(condition) -> relation"},
    {"orderBy", "orderBy(expr, ...) -> relation"},
    {"limit", "limit(count) -> relation"},
    {"offset", "offset(count) -> relation"},
    {"distinct", "distinct() -> relation"},
    {"union", "union(query) -> relation"},
    {"unionAll", "unionAll(query) -> relation"},
    {"prewhere", "prewhere(condition) -> relation"},
    {"arrayJoin", "arrayJoin(expr -> alias) -> relation"},
    {"leftArrayJoin", "leftArrayJoin(expr -> alias) -> relation"},
    {"limitBy", "limitBy(count, key, ...) -> relation"},
    {"sample", "sample(ratio) -> relation"},
    {"settings", "settings(name = value, ...) -> relation"},
    {"format", "format(formatName) -> relation"},
};

// These rows feed completion only. Tables makes no hover key or operation signature from them, so
// hovering "sum" goes on to the function inventory.
constexpr Row kFunctions[] = {
    {"lower", "lower(value) -> String"}, {"upper", "upper(value) -> String"}, {"count", "count(expr) -> UInt64"},
    {"sum", "sum(expr) -> numeric"},     {"avg", "avg(expr) -> numeric"},     {"min", "min(expr) -> value"},
    {"max", "max(expr) -> value"},
};

// Clause keywords first; everything after them is a declared type name.
constexpr std::size_t kClauseKeywordCount = 3;
// Position carries meaning here: Tables treats the rows from index kClauseKeywordCount on as type
// names. A new clause keyword must go among the first rows and raise the count, or it would be
// accepted as a type; a new type goes after them.
constexpr Row kKeywordsAndTypes[] = {
    {"SAMPLE", "ClickHouse SAMPLE clause"},
    {"FORMAT", "ClickHouse FORMAT clause"},
    {"SETTINGS", "ClickHouse SETTINGS clause"},
    {"Nested", "Nested(field Type, ...)"},
    {"JSON", "JSON declared type"},
    {"Object", "Object('json') declared type"},
    {"Object('json')", "Object('json') declared type"},
    {"Map", "Map(K, V)"},
    {"Tuple", "Tuple(...)"},
    {"Int8", "signed 8-bit integer"},
    {"Int16", "signed 16-bit integer"},
    {"Int32", "signed 32-bit integer"},
    {"Int64", "signed 64-bit integer"},
    {"UInt8", "unsigned 8-bit integer"},
    {"UInt16", "unsigned 16-bit integer"},
    {"UInt32", "unsigned 32-bit integer"},
    {"UInt64", "unsigned 64-bit integer"},
    {"Float32", "32-bit floating point"},
    {"Float64", "64-bit floating point"},
    {"boolean", "boolean alias normalized to Bool"},
    {"tinyint", "tinyint alias normalized to Int8"},
    {"integer", "integer alias normalized to Int32"},
    {"bigint", "bigint alias normalized to Int64"},
    {"double precision", "double precision alias normalized to Float64"},
    {"varchar", "varchar(n) alias normalized to String"},
    {"char", "char(n) alias normalized to FixedString(n)"},
    {"text", "text alias normalized to String"},
    {"timestamp", "timestamp alias normalized to DateTime64"},
};

// A keyword of several words is one key with its space, so "materialized view" and "view" are
// separate entries. The row order becomes the order of DeclarationKeywords.
constexpr Row kDeclarations[] = {
    {"schema", "schema name"},
    {"using", "using schema_name"},
    {"import", "import module.name { exported -> local }"},
    {"val", "val name = scalar_expression"},
    {"type", "type name = [column: ScalarType, ...]"},
    {"extension", "extension [column: ScalarType, ...] { ... } \u00B7 receiver-bound methods and scalar columns"},
    {"table", "table name [column: ScalarType, ...]"},
    {"strict table", "strict table name [column: ScalarType, ...]"},
    {"view", "view name = relation_expression"},
    {"materialized view", "materialized view name = relation_expression"},
    {"function", "function name(param: ScalarType) = scalar_expression"},
    {"table function", "table function name(param: ScalarType) => [column: ScalarType, ...] = relation_expression"},
    {"procedure", "procedure name(param: ScalarType) { ... }"},
    {"call", "call procedure_name(argument, ...)"},
};

// Entered in both the aggregate and the window table, so a name such as "sum" answers true to both
// queries, while the names in kWindowOnly answer true to the window query alone.
constexpr const char* kAggregates[] = {"count",     "sum",            "avg",  "min",      "max",
                                       "groupArray", "groupUniqArray", "uniq", "uniqExact"};
constexpr const char* kWindowOnly[] = {"row_number", "rank",        "dense_rank", "lag",
                                       "lead",       "first_value", "last_value"};

// Filled entirely by the constructor and reached afterwards through a const reference, which is
// why the accessors can return the members without copying or locking.
struct Tables {
  std::vector<LspCompletionSpec> Specs;
  std::vector<std::string> Keywords;
  OrderedIgnoreCaseMap<std::string> Templates;
  OrderedIgnoreCaseMap<bool> ScalarTypes;
  OrderedIgnoreCaseMap<std::string> Signatures;
  OrderedIgnoreCaseMap<bool> Aggregates;
  OrderedIgnoreCaseMap<bool> Windows;
  // Lower-case key -> text.
  OrderedIgnoreCaseMap<std::string> Documentation;

  // The order of the first three loops fixes the order of Specs: 23 operations, then 7 functions,
  // then 28 keywords and types, 58 in all.
  Tables() {
    for (const Row& row : kOperations) Specs.push_back({row.First, LspCompletionItemKind::Method, row.Second});
    for (const Row& row : kFunctions) Specs.push_back({row.First, LspCompletionItemKind::Function, row.Second});
    for (const Row& row : kKeywordsAndTypes) Specs.push_back({row.First, LspCompletionItemKind::Operator, row.Second});
    for (const Row& row : kDeclarations) {
      Keywords.emplace_back(row.First);
      Templates.Set(row.First, row.Second);
    }
    // Starts at index 3, so SAMPLE, FORMAT and SETTINGS are offered by completion but are not
    // scalar types; the other 25 rows are.
    for (std::size_t i = kClauseKeywordCount; i < std::size(kKeywordsAndTypes); ++i)
      ScalarTypes.Set(kKeywordsAndTypes[i].First, true);
    for (const Row& row : kOperations) Signatures.Set(row.First, row.Second);
    for (const char* name : kAggregates) {
      Aggregates.Set(name, true);
      Windows.Set(name, true);
    }
    for (const char* name : kWindowOnly) Windows.Set(name, true);

    // Hover keys: every operation, and every type name by its lower-case
    // first word; "Object('json')" has no key of its own and the clause
    // keywords share their keys with the operations of the same name.
    for (const Row& row : kOperations) Documentation.Set(text::ToLowerInvariant(row.First), row.Second);
    for (std::size_t i = kClauseKeywordCount; i < std::size(kKeywordsAndTypes); ++i) {
      std::string_view label = kKeywordsAndTypes[i].First;
      if (label.find('(') != std::string_view::npos) continue;
      // Hover works on one word, so "double precision" is cut at position 6 and stored as
      // "double". Without a space, find gives npos and substr keeps the whole label.
      label = label.substr(0, label.find(' '));
      Documentation.Set(text::ToLowerInvariant(label), kKeywordsAndTypes[i].Second);
    }
  }
};

// The language initializes a local static once even when several threads arrive together, and the
// later callers wait for it. Doing it on first call also avoids depending on the initialization
// order of other globals.
const Tables& TheTables() {
  static const Tables tables;
  return tables;
}

// Goes by the Unicode general category. Combining marks and letter numbers are not in the list, so
// a precomposed "é" passes, but a separate combining accent after "e" ends the identifier.
bool IsUnicodeLetterOrDigit(char32_t c) {
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_DECIMAL_DIGIT_NUMBER:
      return true;
    default:
      return false;
  }
}

// The test for the first character of an identifier, without digits. It rejects '_' as well, so
// ReadIdentifier checks for that separately.
bool IsLetterUnit(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  switch (u_charType(static_cast<UChar32>(c))) {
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

std::size_t ClampOffset(std::int64_t offset, std::size_t length) {
  // Must come before the cast: -1 converted to an unsigned size would be huge and clamp to the end
  // instead of the start. With length 10, -1 gives 0 and 25 gives 10.
  if (offset < 0) return 0;
  return std::min(static_cast<std::size_t>(offset), length);
}

// Appends to `out` without clearing it, so AllQueries can gather several roots in one list. A
// query is written when it is popped, before its children are pushed, which gives pre-order.
void CollectQueries(const QueryExpressionPtr& root, std::vector<QueryExpressionPtr>& out) {
  // Explicit stack: nested queries come from user input and may be deep.
  std::vector<QueryExpressionPtr> stack{root};
  while (!stack.empty()) {
    QueryExpressionPtr query = std::move(stack.back());
    stack.pop_back();
    // Children are checked before they are pushed, but the root is not, so a null root ends here
    // and adds nothing.
    if (!query) continue;
    out.push_back(query);
    std::vector<QueryExpressionPtr> children;
    if (const auto* subquery = query->Source() ? query->Source()->As<SubquerySource>() : nullptr)
      children.push_back(subquery->Query());
    if (query->Bindings())
      for (const auto& binding : *query->Bindings())
        if (binding) children.push_back(binding->Query());
    // Set operations and joins share this one loop so that their queries keep the order in which
    // the operations are written.
    for (const auto& operation : query->Operations()) {
      if (!operation) continue;
      if (const auto* set = operation->As<SetOperation>())
        children.push_back(set->Query());
      else if (const auto* join = operation->As<JoinOperation>())
        children.push_back(join->Query());
    }
    // The stack returns the last pushed entry first, so children go on in reverse. For children A
    // and B, B is pushed and then A; A and everything nested in it come out before B.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      if (*it) stack.push_back(std::move(*it));
  }
}

}  // namespace

// The kind is printed as its protocol number, so an operation method shows "Kind = 2".
std::string LspCompletionSpec::ToString() const {
  return "LspCompletionSpec { Label = " + Label + ", Kind = " + std::to_string(ProtocolNumber(Kind)) +
         ", Documentation = " + Documentation + " }";
}

const std::vector<LspCompletionSpec>& LspLanguageTables::BuiltInCompletionSpecs() { return TheTables().Specs; }
const std::vector<std::string>& LspLanguageTables::DeclarationKeywords() { return TheTables().Keywords; }
const OrderedIgnoreCaseMap<std::string>& LspLanguageTables::DeclarationTemplates() { return TheTables().Templates; }
const OrderedIgnoreCaseMap<bool>& LspLanguageTables::ScalarTypeNames() { return TheTables().ScalarTypes; }
// The name is looked up as given, with no trimming and no removal of arguments; "varchar" is a
// key, "varchar(20)" is not.
bool LspLanguageTables::IsScalarTypeName(std::string_view name) { return TheTables().ScalarTypes.Contains(name); }
const OrderedIgnoreCaseMap<std::string>& LspLanguageTables::OperationSignatures() { return TheTables().Signatures; }
const OrderedIgnoreCaseMap<bool>& LspLanguageTables::AggregateFunctionNames() { return TheTables().Aggregates; }
const OrderedIgnoreCaseMap<bool>& LspLanguageTables::WindowFunctionNames() { return TheTables().Windows; }
bool LspLanguageTables::IsAggregateFunctionName(std::string_view name) {
  return TheTables().Aggregates.Contains(name);
}
bool LspLanguageTables::IsWindowFunctionName(std::string_view name) { return TheTables().Windows.Contains(name); }

// Builds the argument list from the labels, cut to the maximum argument count when there is one. A
// function without a maximum is shown as open-ended.
std::string FunctionSignature(const ClickHouseFunctionSpec& spec) {
  const auto& labels = spec.ParameterLabels();
  std::string labelText;
  if (!labels.empty()) {
    std::size_t count = labels.size();
    // A negative maximum counts as 0 before it becomes unsigned, where it would otherwise cut
    // nothing. Three labels with a maximum of 2 show the first two.
    if (spec.MaxArguments()) count = std::min<std::size_t>(count, std::max(0, *spec.MaxArguments()));
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) labelText += ", ";
      labelText += labels[i];
    }
  }
  std::string suffix;
  // Adds the ellipsis only if no label already brings one. Labels "a" and "b" without a maximum
  // give "(a, b, ...)", and no labels give "(...)".
  if (!spec.MaxArguments() && labelText.find("...") == std::string::npos) suffix = labelText.empty() ? "..." : ", ...";
  return spec.Name() + "(" + labelText + suffix + ") -> " + spec.ReturnTypeName();
}

std::string FunctionDocumentation(const ClickHouseFunctionSpec& spec) {
  return FunctionSignature(spec) + "\n" + spec.Description();
}

// The tables come first, so a name that is both an operation or type and an inventory function is
// described by the table text. Only the second lookup shortens the name.
std::optional<std::string> HoverDocumentation(std::string_view name) {
  const std::string_view trimmed = text::Trim(name);
  if (const std::string* text = TheTables().Documentation.Find(text::ToLowerInvariant(trimmed))) return *text;
  const auto* const* spec =
      ClickHouseFunctionInventory::FunctionsByName().Find(ClickHouseFunctionInventory::ShortName(trimmed));
  // Find yields a pointer to a stored pointer, so both levels are tested before the spec is used.
  if (spec && *spec) return FunctionDocumentation(**spec);
  return std::nullopt;
}

bool IsIdentifierChar(char16_t c) {
  // ASCII is decided without ICU. This branch is also what admits '_', whose Unicode category is
  // punctuation and would fail the letter and digit test below.
  if (c < 0x80) return c == u'_' || (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  return IsUnicodeLetterOrDigit(c);
}

// The range test has to precede the cast, which keeps only the low 16 bits: U+10041 would turn
// into U+0041 and pass as "A".
bool IsIdentifierCodePoint(char32_t c) { return c <= 0xFFFF && IsIdentifierChar(static_cast<char16_t>(c)); }

// Scans backwards in two steps, first over white space and then over identifier characters. In
// "from orders  " with offset 13 the end moves back to 11 and the result is "orders". An offset
// inside a name gives only the part before it, and a run that begins with a digit is returned too,
// unlike in ReadIdentifier.
std::optional<std::u16string> IdentifierBefore(std::u16string_view text, std::int64_t offset) {
  std::size_t end = ClampOffset(offset, text.size());
  while (end > 0 && text::IsWhiteSpace(text[end - 1])) --end;
  if (end == 0) return std::nullopt;
  std::size_t start = end;
  while (start > 0 && IsIdentifierChar(text[start - 1])) --start;
  if (start == end) return std::nullopt;
  return std::u16string(text.substr(start, end - start));
}

std::optional<std::string> IdentifierBefore(std::string_view text, std::int64_t utf16Offset) {
  // The offset counts UTF-16 units, which do not line up with UTF-8 bytes beyond ASCII, so the
  // whole text is converted before the offset is applied.
  const std::u16string wide = text::Utf8ToUtf16(text);
  auto identifier = IdentifierBefore(std::u16string_view(wide), utf16Offset);
  if (!identifier) return std::nullopt;
  return text::Utf16ToUtf8(*identifier);
}

// The first character follows a stricter rule than the rest: "x2" is read whole, while at "2x"
// nothing is read and the caller has to advance `index` itself.
std::u16string ReadIdentifier(std::u16string_view text, std::size_t& index) {
  if (index >= text.size()) return {};
  if (text[index] != u'_' && !IsLetterUnit(text[index])) return {};
  const std::size_t start = index;
  ++index;
  while (index < text.size() && IsIdentifierChar(text[index])) ++index;
  return std::u16string(text.substr(start, index - start));
}

std::string ReadIdentifier(std::string_view text, std::size_t& index) {
  if (index >= text.size()) return {};
  std::size_t next = index;
  // Decodes into `next` so that `index` moves only after the first character is accepted, which
  // keeps it unchanged on failure.
  const char32_t first = text::DecodeUtf8(text, next);
  if (first != U'_' && (first > 0xFFFF || !IsLetterUnit(static_cast<char16_t>(first)))) return {};
  const std::size_t start = index;
  index = next;
  while (index < text.size()) {
    std::size_t after = index;
    // `after` is a trial position: the character that ends the identifier stays unread. For "é1 x"
    // from 0, `index` goes to 2, then 3, and stops at the space.
    if (!IsIdentifierCodePoint(text::DecodeUtf8(text, after))) break;
    index = after;
  }
  return std::string(text.substr(start, index - start));
}

// The result is a view into the argument and is valid only as long as that text. A name that ends
// in '.' gives an empty view.
std::string_view UnqualifiedName(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

// Schemas do not keep names apart here: "sales.Orders" matches "archive.orders". Code that must
// tell them apart has to look for the exact name first, as TryGetRelationShape does.
bool NamesMatch(std::string_view first, std::string_view second) {
  const std::string_view firstShort = UnqualifiedName(first);
  const std::string_view secondShort = UnqualifiedName(second);
  return text::EqualsIgnoreCase(first, second) || text::EqualsIgnoreCase(firstShort, second) ||
         text::EqualsIgnoreCase(first, secondShort) || text::EqualsIgnoreCase(firstShort, secondShort);
}

// Both ends are inclusive, so a span contains itself: 10 to 20 holds 15 to 20 but not 15 to 21. A
// Line of 0 marks a span without a position. Nothing here checks that both spans belong to the
// same text.
bool SpanContains(const SourceSpan& outer, const SourceSpan& inner) {
  return outer.Start.Line > 0 && inner.Start.Line > 0 && inner.Start.Offset >= outer.Start.Offset &&
         outer.End.Offset >= inner.End.Offset;
}

// Compares offsets alone and, unlike SpanContains, does not ask whether the spans have a position.
bool SameSpan(const SourceSpan& a, const SourceSpan& b) {
  return a.Start.Offset == b.Start.Offset && a.End.Offset == b.End.Offset;
}

const ImmutableList<ClickHouseColumn>* TryGetRelationShape(const LspDocumentSnapshot& snapshot,
                                                          std::string_view name) {
  if (!snapshot.RelationShapes) return nullptr;
  const auto& shapes = *snapshot.RelationShapes;
  // An exact key wins over the scan below, which could stop at a relation of the same name in
  // another schema. An exact hit without columns does not end the search; the scan may still find
  // a shape that has some.
  if (const auto* columns = shapes.Find(name); columns && !columns->empty()) return columns;
  for (const auto& [key, columns] : shapes)
    if (!columns.empty() && NamesMatch(key, name)) return &columns;
  return nullptr;
}

// Takes two passes, so extension method bodies come last wherever they are declared: an extension
// followed by a view gives the view's queries first. Statements of other kinds add nothing.
std::vector<QueryExpressionPtr> AllQueries(const VelkorDocument& document) {
  std::vector<QueryExpressionPtr> queries;
  for (const auto& statement : document.Statements()) {
    if (!statement) continue;
    if (const auto* query = statement->As<QueryStatement>())
      CollectQueries(query->Query(), queries);
    else if (const auto* view = statement->As<ViewStatement>())
      CollectQueries(view->Query(), queries);
  }
  for (const auto& statement : document.Statements()) {
    const auto* extension = statement ? statement->As<ExtensionDeclarationStatement>() : nullptr;
    if (!extension) continue;
    for (const auto& method : extension->Methods())
      if (method) CollectQueries(method->Body(), queries);
  }
  return queries;
}

std::vector<QueryExpressionPtr> AllQueries(const QueryExpressionPtr& query) {
  std::vector<QueryExpressionPtr> queries;
  CollectQueries(query, queries);
  return queries;
}

// ordered_json keeps insertion order, so "kind" is written before "value".
nlohmann::ordered_json MarkdownContent(std::string text) {
  nlohmann::ordered_json content;
  content["kind"] = "markdown";
  content["value"] = std::move(text);
  return content;
}

std::string EscapeMarkdown(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  // Works byte by byte, which is sound for UTF-8 because the bytes of a multi-byte character are
  // all above the ASCII range and cannot equal a backtick.
  for (const char c : text) {
    if (c == '`') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

std::string ColumnPreview(std::size_t columnCount) {
  return std::to_string(columnCount) + (columnCount == 1 ? " column" : " columns");
}

// Columns id of UInt64 and name of String give "[id: UInt64, name: String]"; the flag `first`
// keeps the separator out of the front.
std::string ColumnList(const NodeList<ColumnDeclaration>& columns) {
  if (columns.empty()) return "relation";
  std::string list = "[";
  bool first = true;
  for (const auto& column : columns) {
    if (!first) list += ", ";
    first = false;
    list += column->Name() + ": " + column->TypeName();
  }
  return list + "]";
}

// Unlike ColumnList it has no special word for an empty list, so the text can follow a routine's
// name directly.
std::string ParameterList(const NodeList<RoutineParameter>& parameters) {
  std::string list = "(";
  bool first = true;
  for (const auto& parameter : parameters) {
    if (!first) list += ", ";
    first = false;
    list += parameter->Name() + ": " + parameter->TypeName();
  }
  return list + ")";
}

}  // namespace velkor::lsp
