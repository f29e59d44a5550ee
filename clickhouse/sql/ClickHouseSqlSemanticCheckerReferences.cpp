// The checks inside one SELECT once its sources are known: select-list
// column references, DISTINCT ON and ORDER BY names, qualified references in
// predicate and grouping texts, and routine calls.
#include <algorithm>
#include <optional>

#include "clickhouse/schema/ClickHouseFunctionInventory.h"
#include "clickhouse/schema/ClickHouseBuiltinFunctionNames.h"
#include "clickhouse/schema/ClickHouseTypes.h"
#include "clickhouse/sql/ClickHouseSqlSemanticCheckerContext.h"
#include "syntax/DiagnosticCodes.h"
#include "syntax/Text.h"

namespace velkor {

namespace {

using References = ClickHouseSqlSemanticCheckerReferences;
using ColumnList = References::ColumnList;
using SourceMap = References::SourceMap;
using Context = References::Context;

bool IsIdentifierStart(char c) { return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsIdentifierPart(char c) { return IsIdentifierStart(c) || c == '$' || (c >= '0' && c <= '9'); }

// The name of the marker column of an open source; no ClickHouse column
// is called so.
constexpr std::string_view kOpenMarker = "*";

bool HasColumn(const ColumnList& list, std::string_view column) { return References::HasColumn(list, column); }

const ClickHouseColumn* FindColumn(const ColumnList& list, std::string_view column) {
  for (const ClickHouseColumn& c : list)
    if (text::EqualsIgnoreCase(c.Name(), column)) return &c;
  return nullptr;
}

// Types whose values have parts that a dotted name reads: Nested, Tuple,
// Map, JSON, Array (size0), Nullable (null), and any type nobody knows.
bool HasSubcolumns(const ClickHouseTypeRef& type) {
  switch (type.Family()) {
    case ClickHouseTypeFamily::Boolean:
    case ClickHouseTypeFamily::Integer:
    case ClickHouseTypeFamily::BigInteger:
    case ClickHouseTypeFamily::Text:
    case ClickHouseTypeFamily::Date:
    case ClickHouseTypeFamily::DateTime:
    case ClickHouseTypeFamily::Timestamp:
    case ClickHouseTypeFamily::Numeric:
    case ClickHouseTypeFamily::Float:
    case ClickHouseTypeFamily::Decimal:
      return false;
    default:
      return true;
  }
}

std::string JoinParts(const std::vector<std::string>& parts, std::size_t from, std::size_t to) {
  std::string joined;
  for (std::size_t i = from; i < to; ++i) joined += (i == from ? "" : ".") + parts[i];
  return joined;
}

// Whether parts[at..] read a column of the list that has parts (or a
// flattened Nested column named by several of them).
bool ReadsSubcolumnOf(const ColumnList& list, const std::vector<std::string>& parts, std::size_t at) {
  if (at + 1 >= parts.size()) return false;
  if (const ClickHouseColumn* column = FindColumn(list, parts[at]); column && HasSubcolumns(column->Type()))
    return true;
  for (std::size_t end = at + 2; end <= parts.size(); ++end)
    if (FindColumn(list, JoinParts(parts, at, end))) return true;
  return false;
}

// The parameter lists of "(a, b) -> ..." lambdas, answered from one pass
// over the text: the matching "(" of every ")" and the comma-separated
// entries between commas are found once, so a text with many lambdas (or
// lambdas nested inside each other's parameter lists) stays linear.
class LambdaParameterLists {
 public:
  LambdaParameterLists(std::string_view text, std::string_view name) : text_(text), name_(name) {
    std::vector<std::size_t> open;
    openOf_.assign(text.size(), -1);
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '(') {
        open.push_back(i);
      } else if (text[i] == ')' && !open.empty()) {
        openOf_[i] = static_cast<std::int64_t>(open.back());
        open.pop_back();
      } else if (text[i] == ',') {
        commas_.push_back(i);
      }
    }
    // Trimmed bounds beside each comma; the white-space runs before (or
    // after) distinct commas are disjoint, so this is linear too.
    afterComma_.reserve(commas_.size());
    beforeComma_.reserve(commas_.size());
    for (const std::size_t comma : commas_) {
      afterComma_.push_back(text.size() - text::TrimStart(text.substr(comma + 1)).size());
      beforeComma_.push_back(text::TrimEnd(text.substr(0, comma)).size());
    }
    matchesBefore_.assign(commas_.size() + 1, 0);
    for (std::size_t k = 0; k + 1 < commas_.size(); ++k)
      matchesBefore_[k + 1] =
          matchesBefore_[k] + (EntryIs(commas_[k], afterComma_[k], commas_[k + 1], beforeComma_[k + 1]) ? 1 : 0);
  }

  // The "(" that matches the ")" at `close`, as a backward scan counting
  // parentheses finds it; -1 without one.
  std::int64_t MatchingOpen(std::size_t close) const { return openOf_[close]; }

  // Whether an entry of text[open + 1, close), split at every comma, equals
  // the name once trimmed.
  bool ListHasName(std::size_t open, std::size_t close) const {
    const auto first =
        static_cast<std::size_t>(std::lower_bound(commas_.begin(), commas_.end(), open + 1) - commas_.begin());
    const auto end =
        static_cast<std::size_t>(std::lower_bound(commas_.begin(), commas_.end(), close) - commas_.begin());
    const std::size_t openStart = text_.size() - text::TrimStart(text_.substr(open + 1)).size();
    const std::size_t closeEnd = text::TrimEnd(text_.substr(0, close)).size();
    if (first >= end) return EntryIs(open, openStart, close, closeEnd);
    const std::size_t last = end - 1;
    return EntryIs(open, openStart, commas_[first], beforeComma_[first]) ||
           EntryIs(commas_[last], afterComma_[last], close, closeEnd) || matchesBefore_[last] != matchesBefore_[first];
  }

 private:
  // The entry between the delimiters at `from` and `to` (both excluded),
  // whose first non-blank byte is `start` and whose trimmed end is `end`.
  bool EntryIs(std::size_t from, std::size_t start, std::size_t to, std::size_t end) const {
    if (to == from + 1) return false;
    if (start >= to || end <= start) return name_.empty();
    return text::EqualsIgnoreCase(text_.substr(start, end - start), name_);
  }

  std::string_view text_;
  std::string_view name_;
  std::vector<std::int64_t> openOf_;
  std::vector<std::size_t> commas_;
  std::vector<std::size_t> afterComma_;
  std::vector<std::size_t> beforeComma_;
  // Interior entries (between commas k and k + 1) that match, before k.
  std::vector<std::size_t> matchesBefore_;
};

}  // namespace

// --- Open sources and sub-columns ---

References::ColumnList References::OpenColumns() {
  return ImmutableList(std::vector<ClickHouseColumn>{ClickHouseColumn(std::string(kOpenMarker), Context::UnknownType())});
}

bool References::HasColumn(const ColumnList& columns, std::string_view column) {
  return std::any_of(columns.begin(), columns.end(), [column](const ClickHouseColumn& c) {
    return c.Name() == kOpenMarker || text::EqualsIgnoreCase(c.Name(), column);
  });
}

bool References::IsSubcolumnPath(const std::vector<std::string>& parts, const SourceMap& sources) {
  if (parts.size() < 2) return false;
  // The first part a column of any source (n.names, json.a.b) ...
  for (const auto& [name, list] : sources)
    if (ReadsSubcolumnOf(list, parts, 0)) return true;
  // ... or the leading parts a source and the next its column (t.n.names,
  // db.t.json.a).
  for (std::size_t at = 1; at + 1 < parts.size(); ++at) {
    const ColumnList* list = sources.Find(JoinParts(parts, 0, at));
    if (!list) list = sources.Find(parts[at - 1]);
    if (list && ReadsSubcolumnOf(*list, parts, at)) return true;
  }
  return false;
}

bool References::NamesColumn(std::string_view qualifier, const SourceMap& sources) {
  const std::string prefix = std::string(qualifier) + ".";
  for (const auto& [name, list] : sources) {
    for (const ClickHouseColumn& column : list) {
      if (column.Name() == kOpenMarker) continue;
      if (text::EqualsIgnoreCase(column.Name(), qualifier) || text::StartsWithIgnoreCase(column.Name(), prefix))
        return true;
    }
  }
  return false;
}

// --- Scanners ---

namespace {

std::size_t SkipSingleQuotedLiteral(std::string_view text, std::size_t index) {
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

}  // namespace

namespace {

std::size_t SkipWhitespace(std::string_view text, std::size_t index) {
  while (index < text.size()) {
    std::size_t next = index;
    if (!text::IsWhiteSpace(text::DecodeUtf8(text, next))) break;
    index = next;
  }
  return index;
}

}  // namespace

namespace {

std::size_t ScanIdentifier(std::string_view text, std::size_t index) {
  while (index < text.size() && IsIdentifierPart(text[index])) ++index;
  return index;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> References::QualifiedReferences(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> pairs;
  // The last word that was no pair's qualifier; "FROM db.t" and "JOIN db.t"
  // (a subquery inside a predicate) and "IN db.t" name a table, not a column.
  std::string_view previousWord;
  std::size_t previousWordEnd = 0;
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
      previousWord = text.substr(p, end - p);
      previousWordEnd = end;
      p = end;
      continue;
    }
    const std::size_t second = SkipWhitespace(text, dot + 1);
    if (second >= text.size() || !IsIdentifierStart(text[second])) {
      p = dot + 1;
      continue;
    }
    const std::size_t secondEnd = ScanIdentifier(text, second);
    const bool namesTable = SkipWhitespace(text, previousWordEnd) == p &&
                            (text::EqualsIgnoreCase(previousWord, "FROM") || text::EqualsIgnoreCase(previousWord, "JOIN") ||
                             text::EqualsIgnoreCase(previousWord, "IN"));
    if (!namesTable)
      pairs.emplace_back(std::string(text.substr(p, end - p)), std::string(text.substr(second, secondEnd - second)));
    previousWord = {};
    p = secondEnd;
  }
  return pairs;
}

bool References::IsLambdaLocalColumn(std::string_view text, std::string_view name) {
  std::optional<LambdaParameterLists> lists;
  for (std::size_t hit = text.find("->"); hit != std::string_view::npos; hit = text.find("->", hit + 2)) {
    const std::size_t end = text::TrimEnd(text.substr(0, hit)).size();
    if (end == 0) continue;
    if (text[end - 1] == ')') {
      if (!lists) lists.emplace(text, name);
      const std::int64_t open = lists->MatchingOpen(end - 1);
      if (open < 0) continue;
      if (lists->ListHasName(static_cast<std::size_t>(open), end - 1)) return true;
      continue;
    }
    std::size_t start = end;
    while (start > 0 && IsIdentifierPart(text[start - 1])) --start;
    if (text::EqualsIgnoreCase(text.substr(start, end - start), name) && start != end) return true;
  }
  return false;
}

bool References::IsLambdaLocalColumn(const SqlDialectSelectProjection& projection, std::string_view name) {
  if (IsLambdaLocalColumn(projection.ValueText, name)) return true;
  if (!projection.Invocation) return false;
  const auto& arguments = projection.Invocation->Call.Arguments;
  return std::any_of(arguments.begin(), arguments.end(),
                     [name](const std::string& argument) { return IsLambdaLocalColumn(argument, name); });
}

// --- Source fallbacks ---

namespace {

const ColumnList* TryFindSingleSourceContainingColumn(const SourceMap& sources, std::string_view column) {
  // The last source with the column wins; whether several have it is not asked.
  const ColumnList* kept = nullptr;
  for (const auto& [name, list] : sources)
    if (HasColumn(list, column)) kept = &list;
  return kept;
}

}  // namespace

namespace {

const ColumnList* TryUseSoleSource(const SourceMap& sources) {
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

}  // namespace

// --- Column checks ---

namespace {

void ValidateUnqualifiedColumn(std::string_view column, const SourceMap& sources, const Context& context) {
  for (const auto& [name, list] : sources)
    if (HasColumn(list, column)) return;
  context.Report(codes::kClickHouseUnknownColumn, "Unknown SQL column '" + std::string(column) + "'.");
}

}  // namespace

namespace {

void ValidateColumnInSource(std::string_view column, const ColumnList& source, const Context& context) {
  if (!HasColumn(source, column))
    context.Report(codes::kClickHouseUnknownColumn, "Unknown SQL column '" + std::string(column) + "'.");
}

}  // namespace

namespace {

void ValidateColumnReference(const SqlDialectColumnReference& reference, const SourceMap& sources,
                             const Context& context, const References::AliasNames& aliases) {
  if (!reference.Qualifier) {
    if (!aliases.Contains(reference.Name)) ValidateUnqualifiedColumn(reference.Name, sources, context);
    return;
  }
  // The qualifier's last part first, so "db.t.c" is looked for under "t".
  const SqlDialectObjectName& qualifier = *reference.Qualifier;
  const ColumnList* list = sources.Find(qualifier.Name());
  if (!list) list = sources.Find(qualifier.Key());
  if (!list) list = TryFindSingleSourceContainingColumn(sources, reference.Name);
  if (list && HasColumn(*list, reference.Name)) return;
  // n.names, json.a.b, t.point.x: a part of a column, not a column of a
  // source called n, json or point.
  std::vector<std::string> parts(qualifier.Parts.begin(), qualifier.Parts.end());
  parts.push_back(reference.Name);
  if (References::IsSubcolumnPath(parts, sources)) return;
  if (!list) list = TryUseSoleSource(sources);
  if (list) {
    ValidateColumnInSource(reference.Name, *list, context);
    return;
  }
  context.Report(codes::kClickHouseUnknownSource, "Unknown SQL source or alias '" + qualifier.Key() + "'.");
}

}  // namespace

void References::ValidateQualifiedReferences(std::string_view expression, const SourceMap& sources,
                                             const Context& context) {
  for (const auto& [qualifier, column] : QualifiedReferences(expression)) {
    if (const ColumnList* list = sources.Find(qualifier)) {
      ValidateColumnInSource(column, *list, context);
    } else if (IsSubcolumnPath({qualifier, column}, sources)) {
      continue;
    } else if (TryFindSingleSourceContainingColumn(sources, column)) {
      continue;
    } else if (const ColumnList* sole = TryUseSoleSource(sources)) {
      ValidateColumnInSource(column, *sole, context);
    } else {
      context.Report(codes::kClickHouseUnknownSource,
                     "Unknown SQL source or alias '" + qualifier + "' for column '" + column + "'.");
    }
  }
}

// --- Names a query binds besides its sources ---

bool References::HasExplicitAlias(const SqlDialectSelectProjection& projection) {
  // The entry's text is its value's text followed by the alias, if any.
  return !projection.IsStar && projection.Name && projection.ExpressionText != projection.ValueText;
}

References::AliasNames::AliasNames(const std::vector<SqlDialectSelectProjection>& projections,
                                   const ImmutableList<std::string>& queryAliases) {
  for (const std::string& alias : queryAliases) queryAliases_.insert(alias);
  for (std::size_t i = 0; i < projections.size(); ++i) {
    if (!HasExplicitAlias(projections[i])) continue;
    Entries& entries = entryAliases_[*projections[i].Name];
    if (entries.Count++ == 0) entries.First = i;
  }
}

bool References::AliasNames::Contains(std::string_view name) const {
  if (queryAliases_.count(name) != 0) return true;
  const auto found = entryAliases_.find(name);
  if (found == entryAliases_.end()) return false;
  // An entry's own alias does not name what the entry reads: ClickHouse
  // rejects SELECT x + 1 AS x when no source has x.
  return found->second.Count > 1 || found->second.First != current_;
}

void References::ValidateProjectionColumns(const std::vector<SqlDialectSelectProjection>& projections,
                                           const SourceMap& sources, const Context& context,
                                           const ImmutableList<std::string>& queryAliases) {
  AliasNames aliases(projections, queryAliases);
  for (std::size_t i = 0; i < projections.size(); ++i) {
    const SqlDialectSelectProjection& projection = projections[i];
    aliases.SetCurrent(i);
    if (projection.IsStar) continue;
    if (projection.SourceColumn && !IsLambdaLocalColumn(projection, projection.SourceColumn->Name))
      ValidateColumnReference(*projection.SourceColumn, sources, context, aliases);
    if (projection.Invocation) {
      // WITH x -> x * 2 AS double SELECT double(a): a lambda the query binds.
      const SqlDialectObjectName& routine = projection.Invocation->Call.Name;
      const bool boundLambda =
          text::IsNullOrWhiteSpace(routine.Schema()) &&
          std::any_of(queryAliases.begin(), queryAliases.end(),
                      [&routine](const std::string& alias) { return text::EqualsIgnoreCase(alias, routine.Name()); });
      if (!boundLambda)
        ValidateRoutineCall(projection.Invocation->Call, *context.Catalog, *context.Diagnostics, context.Span);
      const auto& first = projection.Invocation->FirstArgumentColumn;
      if (first && !IsLambdaLocalColumn(projection, first->Name))
        ValidateColumnReference(*first, sources, context, aliases);
    }
  }
}

template <class Item>
void References::ValidateReferenceList(const std::vector<Item>& items, const SourceMap& sources, const Context& context,
                                       const std::vector<SqlDialectSelectProjection>& projections,
                                       const ImmutableList<std::string>& queryAliases) {
  std::unordered_set<std::string_view, text::IgnoreCaseHash, text::IgnoreCaseEqual> outputNames;
  for (const SqlDialectSelectProjection& projection : projections)
    if (projection.Name && !text::IsNullOrWhiteSpace(*projection.Name)) outputNames.insert(*projection.Name);
  const auto isOutputName = [&outputNames](std::string_view name) { return outputNames.count(name) != 0; };
  // ORDER BY n.names names the item "names", a part of the column n.
  const auto readsSubcolumn = [&sources](std::string_view text) {
    for (const auto& [qualifier, column] : QualifiedReferences(text))
      if (!sources.Contains(qualifier) && IsSubcolumnPath({qualifier, column}, sources)) return true;
    return false;
  };
  const AliasNames aliases(projections, queryAliases);
  for (const auto& item : items) {
    if (item.Name && !text::IsNullOrWhiteSpace(*item.Name) && !isOutputName(*item.Name) &&
        !aliases.Contains(*item.Name) && !readsSubcolumn(item.ExpressionText))
      ValidateUnqualifiedColumn(*item.Name, sources, context);
    ValidateQualifiedReferences(item.ExpressionText, sources, context);
  }
}

template void References::ValidateReferenceList<SqlDialectExpressionReference>(
    const std::vector<SqlDialectExpressionReference>&, const SourceMap&, const Context&,
    const std::vector<SqlDialectSelectProjection>&, const ImmutableList<std::string>&);
template void References::ValidateReferenceList<SqlDialectOrderItem>(const std::vector<SqlDialectOrderItem>&,
                                                                     const SourceMap&, const Context&,
                                                                     const std::vector<SqlDialectSelectProjection>&,
                                                                     const ImmutableList<std::string>&);

// --- Routines ---

namespace {

const ClickHouseFunctionSpec* FindBuiltInRoutine(const SqlDialectObjectName& name) {
  if (!text::IsNullOrWhiteSpace(name.Schema())) return nullptr;
  return ClickHouseFunctionInventory::Find(ClickHouseFunctionInventory::ShortName(name.Name()));
}

}  // namespace

namespace {

ColumnList BuiltInRoutineColumns(const SqlDialectRoutineCall& call, const ClickHouseFunctionSpec& spec) {
  if (!spec.ReturnColumns().empty()) return spec.ReturnColumns();
  return ImmutableList(
      std::vector<ClickHouseColumn>{ClickHouseColumn(call.Name.Name(), ClickHouseTypes::Parse(spec.ReturnTypeName()))});
}

}  // namespace

ColumnList References::ValidateRoutineCall(const SqlDialectRoutineCall& call, const ClickHouseCatalog& catalog,
                                           std::vector<VelkorDiagnostic>& diagnostics, const SourceSpan& span) {
  const Context context{&catalog, &diagnostics, span, nullptr};
  if (const ClickHouseFunctionSpec* spec = FindBuiltInRoutine(call.Name)) {
    const auto count = static_cast<std::int32_t>((call.Arguments).size());
    if (!spec->AllowsArgumentCount(count))
      context.Report(codes::kRoutineArgumentType,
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
  // A function ClickHouse has that the typed table leaves out: known, but
  // of a type nobody worked out.
  if (text::IsNullOrWhiteSpace(schema) && ClickHouseBuiltinFunctionNames::Contains(call.Name.Name()))
    return ImmutableList(std::vector<ClickHouseColumn>{ClickHouseColumn(call.Name.Name(), Context::UnknownType())});
  context.Report(codes::kUnknownRoutine, "Unknown SQL routine '" + call.Name.Key() + "'.");
  return ImmutableList<ClickHouseColumn>();
}

}  // namespace velkor
