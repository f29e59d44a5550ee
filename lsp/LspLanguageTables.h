#pragma once
// The fixed vocabulary of the language and of ClickHouse that the feature
// handlers offer and describe (operation methods, a few functions, clause
// keywords, declared type names, declaration keywords with their templates,
// aggregate and window function names), and the small name, span, text and
// identifier routines that those handlers share. The tables are built once,
// on first use, and only read afterwards, so any thread may read them.
//
// Offsets into editor text are UTF-16 code units, as the protocol counts
// them; the scanners work on UTF-16 text and treat each code unit as one
// character (a surrogate is never a letter), with UTF-8 forms that follow
// the same rule.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "clickhouse/schema/OrderedIgnoreCaseMap.h"
#include "lsp/LspKinds.h"
#include "syntax/ImmutableList.h"
#include "syntax/SyntaxKind.h"

namespace velkor {
class ClickHouseColumn;
class ClickHouseFunctionSpec;
struct SourceSpan;
}  // namespace velkor

namespace velkor::lsp {

struct LspDocumentSnapshot;

// One built-in completion entry. `Kind` is the protocol's completion item
// kind (2 Method, 3 Function, 24 Operator).
struct LspCompletionSpec {
  std::string Label;
  LspCompletionItemKind Kind = LspCompletionItemKind::Method;
  std::string Documentation;

  friend bool operator==(const LspCompletionSpec&, const LspCompletionSpec&) = default;
  std::string ToString() const;
};

class LspLanguageTables {
 public:
  LspLanguageTables() = delete;

  // The 23 operation methods (kind 2, documented by their signature), the 7
  // functions (kind 3), then the clause keywords and declared type names
  // (kind 24): 58 entries in this order.
  static const std::vector<LspCompletionSpec>& BuiltInCompletionSpecs();
  // The 14 top-level declaration keywords in offering order.
  static const std::vector<std::string>& DeclarationKeywords();
  // Keyword -> template, ignoring case.
  static const OrderedIgnoreCaseMap<std::string>& DeclarationTemplates();
  // The 25 declared type names, ignoring case.
  static const OrderedIgnoreCaseMap<bool>& ScalarTypeNames();
  static bool IsScalarTypeName(std::string_view name);
  // Operation method -> signature text, ignoring case.
  static const OrderedIgnoreCaseMap<std::string>& OperationSignatures();
  // Calls that completion may follow with a "filter" suffix (aggregates) or
  // an "over" suffix (window functions); ignoring case.
  static const OrderedIgnoreCaseMap<bool>& AggregateFunctionNames();
  static const OrderedIgnoreCaseMap<bool>& WindowFunctionNames();
  static bool IsAggregateFunctionName(std::string_view name);
  static bool IsWindowFunctionName(std::string_view name);
};

// "name(label, label, ...) -> ReturnType" of a built-in function.
std::string FunctionSignature(const ClickHouseFunctionSpec& spec);
// The signature, a line feed, then the function's description.
std::string FunctionDocumentation(const ClickHouseFunctionSpec& spec);
// The built-in documentation of an operation method or declared type name
// (trimmed, any case), else of a built-in function by its short name.
std::optional<std::string> HoverDocumentation(std::string_view name);

// A letter (upper, lower, title-case, modifier or other), a decimal digit,
// or '_'. A surrogate code unit is none of these.
bool IsIdentifierChar(char16_t c);
// The same test for a decoded code point; one outside the basic plane is not
// an identifier character, as its surrogates would not be.
bool IsIdentifierCodePoint(char32_t c);

// The identifier that ends at `offset` once white space before it is
// skipped; none when there is nothing but white space (or nothing) before,
// or the character there is no identifier character. The offset is clamped.
std::optional<std::u16string> IdentifierBefore(std::u16string_view text, std::int64_t offset);
// UTF-8 text, UTF-16 offset; the identifier as UTF-8.
std::optional<std::string> IdentifierBefore(std::string_view text, std::int64_t utf16Offset);

// The identifier starting at `index` (a letter or '_', then identifier
// characters); leaves `index` after it. Empty, `index` unchanged, when none
// starts there.
std::u16string ReadIdentifier(std::u16string_view text, std::size_t& index);
// UTF-8 text, `index` in bytes.
std::string ReadIdentifier(std::string_view text, std::size_t& index);

// The text after the last '.', or the whole name.
std::string_view UnqualifiedName(std::string_view name);
// Equal ignoring case, or equal once either or both are unqualified: a
// qualified name matches any name with the same last part.
bool NamesMatch(std::string_view first, std::string_view second);

// Offsets only; false when either span has no position.
bool SpanContains(const SourceSpan& outer, const SourceSpan& inner);
bool SameSpan(const SourceSpan& a, const SourceSpan& b);

// The columns of a relation of the snapshot's shapes: the exact key first,
// then the first key (in map order) that NamesMatch the name. A shape with no
// columns never counts. The pointer lives as long as the snapshot.
const ImmutableList<ClickHouseColumn>* TryGetRelationShape(const LspDocumentSnapshot& snapshot,
                                                          std::string_view name);

// Every query of a document, depth-first, pre-order: the queries of query
// and view statements in statement order, then the bodies of the methods of
// every extension declaration; each query followed by its subquery source,
// its bindings' queries and the queries of its set operations and joins.
std::vector<QueryExpressionPtr> AllQueries(const VelkorDocument& document);
// The same walk from one query (the query itself first).
std::vector<QueryExpressionPtr> AllQueries(const QueryExpressionPtr& query);

// {"kind": "markdown", "value": text}.
nlohmann::ordered_json MarkdownContent(std::string text);
// Every backtick gets a backslash before it; nothing else changes.
std::string EscapeMarkdown(std::string_view text);
// "1 column", "0 columns", "3 columns".
std::string ColumnPreview(std::size_t columnCount);
// "[name: Type, ...]", or "relation" without columns.
std::string ColumnList(const NodeList<ColumnDeclaration>& columns);
// "(name: Type, ...)", "()" without parameters.
std::string ParameterList(const NodeList<RoutineParameter>& parameters);

}  // namespace velkor::lsp
