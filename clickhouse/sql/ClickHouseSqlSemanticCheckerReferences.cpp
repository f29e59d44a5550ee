// The checks inside one SELECT once its sources are known: select-list
// column references, DISTINCT ON and ORDER BY names, qualified references in
// predicate and grouping texts, and routine calls.
#include <algorithm>

#include "clickhouse/schema/ClickHouseFunctionInventory.h"
#include "clickhouse/schema/ClickHouseTypes.h"
#include "clickhouse/sql/ClickHouseSqlSemanticChecker.h"
#include "clickhouse/sql/ClickHouseSqlSemanticCheckerContext.h"
#include "syntax/Text.h"

namespace velkor {

namespace {

using ColumnList = ClickHouseSqlSemanticChecker::ColumnList;

bool IsIdentifierStart(char c) { return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsIdentifierPart(char c) { return IsIdentifierStart(c) || c == '$' || (c >= '0' && c <= '9'); }

bool HasColumn(const ColumnList& list, std::string_view column) {
  if (list.IsAbsent()) return false;
  return std::any_of(list.begin(), list.end(),
                     [column](const ClickHouseColumn& c) { return text::EqualsIgnoreCase(c.Name(), column); });
}

// Start of the code point that ends at byte `end` (exclusive).
std::size_t CodePointStartBefore(std::string_view text, std::size_t end) {
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return start;
}

// Index one past the last character before `end` that is not white space;
// 0 when only white space precedes.
std::size_t SkipWhitespaceBackward(std::string_view text, std::size_t end) {
  while (end > 0) {
    const std::size_t start = CodePointStartBefore(text, end);
    std::size_t pos = start;
    const char32_t cp = text::DecodeUtf8(text, pos);
    if (pos != end || !text::IsWhiteSpace(cp)) break;
    end = start;
  }
  return end;
}

}  // namespace

// --- Scanners ---

std::size_t ClickHouseSqlSemanticChecker::SkipSingleQuotedLiteral(std::string_view text, std::size_t index) {
  while (index < text.size()) {
    if (text[index] == '\'') {
      if (index + 1 < text.size() && text[index + 1] == '\'') {
        index += 2;
        continue;
      }
      return index + 1;
    }
    ++index;
  }
  return text.size();
}

std::size_t ClickHouseSqlSemanticChecker::SkipWhitespace(std::string_view text, std::size_t index) {
  while (index < text.size()) {
    std::size_t next = index;
    if (!text::IsWhiteSpace(text::DecodeUtf8(text, next))) break;
    index = next;
  }
  return index;
}

std::size_t ClickHouseSqlSemanticChecker::ScanIdentifier(std::string_view text, std::size_t index) {
  while (index < text.size() && IsIdentifierPart(text[index])) ++index;
  return index;
}

std::vector<std::pair<std::string, std::string>> ClickHouseSqlSemanticChecker::QualifiedReferences(
    std::string_view text) {
  std::vector<std::pair<std::string, std::string>> pairs;
  std::size_t p = 0;
  while (p < text.size()) {
    const char c = text[p];
    if (c == '\'') {
      p = SkipSingleQuotedLiteral(text, p + 1);
      continue;
    }
    // Not a start, or inside a longer word or number such as "1e5".
    if (!IsIdentifierStart(c) || (p > 0 && IsIdentifierPart(text[p - 1]))) {
      ++p;
      continue;
    }
    const std::size_t end = ScanIdentifier(text, p);
    const std::size_t dot = SkipWhitespace(text, end);
    if (dot >= text.size() || text[dot] != '.') {
      p = end;
      continue;
    }
    const std::size_t second = SkipWhitespace(text, dot + 1);
    if (second >= text.size() || !IsIdentifierStart(text[second])) {
      p = dot + 1;
      continue;
    }
    const std::size_t secondEnd = ScanIdentifier(text, second);
    pairs.emplace_back(std::string(text.substr(p, end - p)), std::string(text.substr(second, secondEnd - second)));
    p = secondEnd;
  }
  return pairs;
}

std::int64_t ClickHouseSqlSemanticChecker::FindMatchingOpenParenthesis(std::string_view text,
                                                                      std::int64_t closeIndex) {
  if (closeIndex < 0 || closeIndex >= static_cast<std::int64_t>(text.size())) return -1;
  std::int64_t depth = 0;
  for (std::int64_t i = closeIndex; i >= 0; --i) {
    if (text[static_cast<std::size_t>(i)] == ')') {
      ++depth;
    } else if (text[static_cast<std::size_t>(i)] == '(') {
      if (--depth == 0) return i;
    }
  }
  return -1;
}

bool ClickHouseSqlSemanticChecker::IsLambdaLocalColumn(std::string_view text, std::string_view name) {
  for (std::size_t hit = text.find("->"); hit != std::string_view::npos; hit = text.find("->", hit + 2)) {
    const std::size_t end = SkipWhitespaceBackward(text, hit);
    if (end == 0) continue;
    if (text[end - 1] == ')') {
      const std::int64_t open = FindMatchingOpenParenthesis(text, static_cast<std::int64_t>(end - 1));
      if (open < 0) continue;
      std::string_view inner = text.substr(static_cast<std::size_t>(open) + 1, end - 1 - static_cast<std::size_t>(open) - 1);
      while (!inner.empty()) {
        const std::size_t comma = inner.find(',');
        const std::string_view entry = inner.substr(0, comma);
        if (!entry.empty() && text::EqualsIgnoreCase(text::Trim(entry), name)) return true;
        if (comma == std::string_view::npos) break;
        inner.remove_prefix(comma + 1);
      }
      continue;
    }
    std::size_t start = end;
    while (start > 0 && IsIdentifierPart(text[start - 1])) --start;
    if (text::EqualsIgnoreCase(text.substr(start, end - start), name) && start != end) return true;
  }
  return false;
}

bool ClickHouseSqlSemanticChecker::IsLambdaLocalColumn(const SqlDialectSelectProjection& projection,
                                                       std::string_view name) {
  if (IsLambdaLocalColumn(projection.ValueText, name)) return true;
  if (!projection.Invocation) return false;
  const auto& arguments = projection.Invocation->Call.Arguments;
  if (arguments.IsAbsent()) return false;
  return std::any_of(arguments.begin(), arguments.end(),
                     [name](const std::string& argument) { return IsLambdaLocalColumn(argument, name); });
}

// --- Source fallbacks ---

const ColumnList* ClickHouseSqlSemanticChecker::TryFindSingleSourceContainingColumn(const SourceMap& sources,
                                                                                   std::string_view column) {
  // The last source with the column wins; whether several have it is not asked.
  const ColumnList* kept = nullptr;
  for (const auto& [name, list] : sources)
    if (HasColumn(list, column)) kept = &list;
  return kept;
}

const ColumnList* ClickHouseSqlSemanticChecker::TryUseSoleSource(const SourceMap& sources) {
  const ColumnList* sole = nullptr;
  for (const auto& [name, list] : sources) {
    if (!sole) {
      sole = &list;
    } else if (*sole != list) {
      return nullptr;
    }
  }
  return sole;
}

// --- Column checks ---

void ClickHouseSqlSemanticChecker::ValidateUnqualifiedColumn(std::string_view column, const SourceMap& sources,
                                                             const Context& context) {
  for (const auto& [name, list] : sources)
    if (HasColumn(list, column)) return;
  context.Report("VELKOR_CLICKHOUSE_UNKNOWN_COLUMN", "Unknown SQL column '" + std::string(column) + "'.");
}

void ClickHouseSqlSemanticChecker::ValidateColumnInSource(std::string_view column, const ColumnList& source,
                                                          const Context& context) {
  if (!HasColumn(source, column))
    context.Report("VELKOR_CLICKHOUSE_UNKNOWN_COLUMN", "Unknown SQL column '" + std::string(column) + "'.");
}

void ClickHouseSqlSemanticChecker::ValidateColumnReference(const SqlDialectColumnReference& reference,
                                                           const SourceMap& sources, const Context& context) {
  if (!reference.Qualifier) {
    ValidateUnqualifiedColumn(reference.Name, sources, context);
    return;
  }
  // The qualifier's last part first, so "db.t.c" is looked for under "t".
  const SqlDialectObjectName& qualifier = *reference.Qualifier;
  const ColumnList* list = sources.Find(qualifier.Name());
  if (!list) list = sources.Find(qualifier.Key());
  if (!list) list = TryFindSingleSourceContainingColumn(sources, reference.Name);
  if (!list) list = TryUseSoleSource(sources);
  if (list) {
    ValidateColumnInSource(reference.Name, *list, context);
    return;
  }
  context.Report("VELKOR_CLICKHOUSE_UNKNOWN_SOURCE", "Unknown SQL source or alias '" + qualifier.Key() + "'.");
}

void ClickHouseSqlSemanticChecker::ValidateQualifiedReferences(std::string_view expression, const SourceMap& sources,
                                                               const Context& context) {
  for (const auto& [qualifier, column] : QualifiedReferences(expression)) {
    if (const ColumnList* list = sources.Find(qualifier)) {
      ValidateColumnInSource(column, *list, context);
    } else if (TryFindSingleSourceContainingColumn(sources, column)) {
      continue;
    } else if (const ColumnList* sole = TryUseSoleSource(sources)) {
      ValidateColumnInSource(column, *sole, context);
    } else {
      context.Report("VELKOR_CLICKHOUSE_UNKNOWN_SOURCE",
                     "Unknown SQL source or alias '" + qualifier + "' for column '" + column + "'.");
    }
  }
}

void ClickHouseSqlSemanticChecker::ValidateProjectionColumns(const std::vector<SqlDialectSelectProjection>& projections,
                                                             const SourceMap& sources, const Context& context) {
  for (const auto& projection : projections) {
    if (projection.IsStar) continue;
    if (projection.SourceColumn && !IsLambdaLocalColumn(projection, projection.SourceColumn->Name))
      ValidateColumnReference(*projection.SourceColumn, sources, context);
    if (projection.Invocation) {
      ValidateRoutineCall(projection.Invocation->Call, *context.Catalog, *context.Diagnostics, context.Span);
      const auto& first = projection.Invocation->FirstArgumentColumn;
      if (first && !IsLambdaLocalColumn(projection, first->Name)) ValidateColumnReference(*first, sources, context);
    }
  }
}

template <class Item>
void ClickHouseSqlSemanticChecker::ValidateReferenceList(const std::vector<Item>& items, const SourceMap& sources,
                                                         const Context& context,
                                                         const std::vector<SqlDialectSelectProjection>& projections) {
  const auto isOutputName = [&projections](std::string_view name) {
    return std::any_of(projections.begin(), projections.end(), [name](const SqlDialectSelectProjection& p) {
      return p.Name && !text::IsNullOrWhiteSpace(*p.Name) && text::EqualsIgnoreCase(*p.Name, name);
    });
  };
  for (const auto& item : items) {
    if (item.Name && !text::IsNullOrWhiteSpace(*item.Name) && !isOutputName(*item.Name))
      ValidateUnqualifiedColumn(*item.Name, sources, context);
    ValidateQualifiedReferences(item.ExpressionText, sources, context);
  }
}

template void ClickHouseSqlSemanticChecker::ValidateReferenceList<SqlDialectExpressionReference>(
    const std::vector<SqlDialectExpressionReference>&, const SourceMap&, const Context&,
    const std::vector<SqlDialectSelectProjection>&);
template void ClickHouseSqlSemanticChecker::ValidateReferenceList<SqlDialectOrderItem>(
    const std::vector<SqlDialectOrderItem>&, const SourceMap&, const Context&,
    const std::vector<SqlDialectSelectProjection>&);

// --- Routines ---

const ClickHouseFunctionSpec* ClickHouseSqlSemanticChecker::FindBuiltInRoutine(const SqlDialectObjectName& name) {
  if (!text::IsNullOrWhiteSpace(name.Schema())) return nullptr;
  return ClickHouseFunctionInventory::Find(ClickHouseFunctionInventory::ShortName(name.Name()));
}

ColumnList ClickHouseSqlSemanticChecker::BuiltInRoutineColumns(const SqlDialectRoutineCall& call,
                                                               const ClickHouseFunctionSpec& spec) {
  if (!spec.ReturnColumns().empty()) return spec.ReturnColumns();
  return ImmutableList(std::vector<ClickHouseColumn>{
      ClickHouseColumn(call.Name.Name(), ClickHouseTypes::Parse(spec.ReturnTypeName()))});
}

ColumnList ClickHouseSqlSemanticChecker::ValidateRoutineCall(const SqlDialectRoutineCall& call,
                                                             const ClickHouseCatalog& catalog,
                                                             std::vector<VelkorDiagnostic>& diagnostics,
                                                             const SourceSpan& span) {
  const Context context{&catalog, &diagnostics, span};
  if (const ClickHouseFunctionSpec* spec = FindBuiltInRoutine(call.Name)) {
    const auto count = static_cast<std::int32_t>(call.Arguments.size());
    if (!spec->AllowsArgumentCount(count))
      context.Report("VELKOR_ROUTINE_ARGUMENT_TYPE",
                     "Invalid number of arguments to SQL routine '" + call.Name.Key() + "'.");
    return BuiltInRoutineColumns(call, *spec);
  }
  const std::string schema = call.Name.Schema();
  const auto callable = catalog.FindCallable(
      text::IsNullOrWhiteSpace(schema) ? std::nullopt : std::optional<std::string_view>(schema), call.Name.Name());
  if (callable) {
    if (!callable->ReturnColumns().empty()) return callable->ReturnColumns();
    if (callable->ReturnType())
      return ImmutableList(std::vector<ClickHouseColumn>{ClickHouseColumn(callable->Name(), *callable->ReturnType())});
    return ImmutableList<ClickHouseColumn>();
  }
  context.Report("VELKOR_UNKNOWN_ROUTINE", "Unknown SQL routine '" + call.Name.Key() + "'.");
  return ImmutableList<ClickHouseColumn>();
}

}  // namespace velkor
