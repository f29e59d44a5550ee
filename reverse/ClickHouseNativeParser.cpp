#include "reverse/ClickHouseNativeParser.h"

#include <algorithm>
#include <optional>
#include <set>

#include "clickhouse/sql/ClickHouseSqlSemanticChecker.h"
#include "clickhouse/sql/ClickHouseTreeSitterSqlParser.h"
#include "compiler/ClickHouseCompiler.h"
#include "frontend/VelkorParser.h"
#include "reverse/ClickHouseReverseEmission.h"
#include "support/ResourceLimitOperation.h"
#include "syntax/DiagnosticCodes.h"
#include "syntax/SourceText.h"
#include "syntax/Text.h"

namespace velkor {

namespace {

bool HasError(const std::vector<VelkorDiagnostic>& diagnostics) {
  return std::any_of(diagnostics.begin(), diagnostics.end(),
                     [](const VelkorDiagnostic& d) { return d.Severity() == DiagnosticSeverity::Error; });
}

// The number of UTF-16 code units of leading white space.
std::int64_t LeadingWhiteSpace(std::string_view text) {
  const std::string_view rest = text::TrimStart(text);
  return static_cast<std::int64_t>(text::Utf16Length(text.substr(0, text.size() - rest.size())));
}

VelkorDiagnostic RefusalDiagnostic(const SourceText& source, std::int64_t start, std::string_view trimmed) {
  const std::int64_t length = std::min<std::int64_t>(32, static_cast<std::int64_t>(text::Utf16Length(trimmed)));
  return VelkorDiagnostic(codes::kSqlParseError, DiagnosticSeverity::Error,
                          ClickHouseNativeParser::kUnsupportedSurfaceMessage, source.GetSpan(start, length));
}

// The statement of the emitted text a position of it lies in.
const ClickHouseReverseEmittedStatement* StatementAt(const std::vector<ClickHouseReverseEmittedStatement>& statements,
                                                     const SourceSpan& span) {
  for (const ClickHouseReverseEmittedStatement& statement : statements)
    if (statement.FirstLine <= span.Start.Line && span.Start.Line <= statement.LastLine) return &statement;
  return nullptr;
}

// A refusal speaks of the SQL the user wrote: a diagnostic of the emitted
// text, which the user never sees, is placed on the statement it was
// written for.
std::vector<VelkorDiagnostic> AtSqlPositions(const std::vector<VelkorDiagnostic>& diagnostics,
                                             const std::vector<ClickHouseReverseEmittedStatement>& statements,
                                             std::string_view sql) {
  std::vector<VelkorDiagnostic> placed;
  std::optional<SourceSpan> start;
  for (const VelkorDiagnostic& d : diagnostics) {
    SourceSpan span;
    if (const ClickHouseReverseEmittedStatement* statement = StatementAt(statements, d.Span())) {
      span = statement->Sql;
    } else if (!statements.empty()) {
      span = statements.front().Sql;
    } else {
      if (!start) {
        const SourceText source{std::string(sql)};
        start = source.GetSpan(0, std::min<std::int64_t>(1, source.Length()));
      }
      span = *start;
    }
    placed.emplace_back(d.Code(), d.Severity(), d.Message(), span, d.Properties());
  }
  return placed;
}

// The text between the first pair of single quotes of a message.
std::string QuotedName(const std::string& message) {
  const std::size_t open = message.find('\'');
  const std::size_t close = open == std::string::npos ? std::string::npos : message.rfind('\'');
  if (close == std::string::npos || close <= open) return {};
  return message.substr(open + 1, close - open - 1);
}

bool IsPlainName(std::string_view name) {
  if (name.empty()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

std::string Dotted(const std::vector<std::string>& parts, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count && i < parts.size(); ++i) out += (i ? "." : "") + parts[i];
  return out;
}

// Whether a compile error speaks of a name the check cannot know. A table
// the catalog does not hold has no known columns, exactly as when there is
// no catalog at all: the unknown table itself, a column of it, and a column
// whose relation cannot be told are not held against the translation. A
// column qualified by a name that no relation of the statement answers to
// stays an error: that qualifier lost its relation in the translation.
bool SpeaksOfUnknowableName(const VelkorDiagnostic& d, const SourceText& text,
                            const std::vector<ClickHouseReverseEmittedStatement>& statements,
                            const ClickHouseCatalog& catalog) {
  if (d.Severity() != DiagnosticSeverity::Error) return false;
  const bool source = d.Code() == codes::kClickHouseUnknownSource;
  if (!source && d.Code() != codes::kClickHouseUnknownColumn) return false;
  const ClickHouseReverseEmittedStatement* statement = StatementAt(statements, d.Span());
  if (statement == nullptr) return false;
  const auto known = [&](const std::vector<std::string>& table) {
    return !catalog.FindTables({}, Dotted(table, table.size())).empty();
  };
  std::vector<const std::vector<std::string>*> unknown;
  for (const ClickHouseReverseRelation& relation : statement->Relations)
    if (!relation.Table.empty() && !known(relation.Table)) unknown.push_back(&relation.Table);
  if (unknown.empty()) return false;
  if (source) {
    if (d.Message().rfind("Unknown query source '", 0) != 0) return false;
    const std::string name = QuotedName(d.Message());
    return std::any_of(unknown.begin(), unknown.end(), [&](const std::vector<std::string>* table) {
      return text::EqualsIgnoreCase(name, Dotted(*table, table->size())) || text::EqualsIgnoreCase(name, table->back());
    });
  }
  const std::string written(text::Trim(text.Slice(d.Span().Start.Offset, d.Span().End.Offset - d.Span().Start.Offset)));
  std::vector<std::string> parts;
  for (std::size_t start = 0;;) {
    const std::size_t dot = written.find('.', start);
    parts.push_back(written.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  if (!std::all_of(parts.begin(), parts.end(), [](const std::string& part) { return IsPlainName(part); })) return true;
  for (std::size_t count = parts.size() - 1; count >= 1; --count) {
    const std::string qualifier = Dotted(parts, count);
    for (const ClickHouseReverseRelation& relation : statement->Relations) {
      const bool answers = std::any_of(relation.Qualifiers.begin(), relation.Qualifiers.end(),
                                       [&](const std::string& name) { return text::EqualsIgnoreCase(name, qualifier); });
      if (answers) return relation.Table.empty() || !known(relation.Table);
    }
  }
  return parts.size() == 1;
}

// The select items of joined relations that ClickHouse names after their
// qualifier: a relation joined before holds a column of the same name, as
// the catalog or that relation's own query says. Where neither tells, the
// name is not held against the translation, as no name is without a catalog.
std::vector<VelkorDiagnostic> QualifierNamedColumns(const std::vector<ClickHouseReverseEmittedStatement>& statements,
                                                    const ClickHouseCatalog& catalog) {
  std::vector<VelkorDiagnostic> refusals;
  for (const ClickHouseReverseEmittedStatement& statement : statements) {
    for (const ClickHouseReverseJoinedColumn& item : statement.JoinedColumns) {
      const auto holds = [&](std::size_t index) {
        const ClickHouseReverseRelation& relation = statement.Relations[index];
        if (relation.Columns)
          return std::any_of(relation.Columns->begin(), relation.Columns->end(),
                             [&](const std::string& name) { return text::EqualsIgnoreCase(name, item.Column); });
        if (relation.Table.empty()) return false;
        const auto tables = catalog.FindTables({}, Dotted(relation.Table, relation.Table.size()));
        return std::any_of(tables.begin(), tables.end(),
                           [&](const auto& table) { return table->FindColumn(item.Column) != nullptr; });
      };
      if (std::none_of(item.Earlier.begin(), item.Earlier.end(), holds)) continue;
      refusals.emplace_back(
          "VELKOR_REVERSE_IR_EMIT_UNSUPPORTED", DiagnosticSeverity::Error,
          "The select item '" + item.Written + "' has no alias, and its column would be named '" + item.Column +
              "' rather than '" + item.Written + "': a relation joined before it has a column '" + item.Column + "'.",
          item.Sql,
          MakeDiagnosticProperties({{"dialect", "clickhouse"}, {"kind", "columnName"}}));
    }
  }
  return refusals;
}

// CTEs and tables that share a name. The language reads a source name as
// the catalog's table before a binding of that name, and the text names the
// statement's source by its last name under a using line: either way the
// compiled query would read the one where the SQL reads the other.
std::vector<VelkorDiagnostic> BindingsNamedLikeTables(const std::vector<ClickHouseReverseEmittedStatement>& statements,
                                                      const ClickHouseCatalog& catalog) {
  std::vector<VelkorDiagnostic> refusals;
  const auto refuse = [&](const ClickHouseReverseEmittedStatement& statement, const std::string& message) {
    refusals.emplace_back("VELKOR_REVERSE_IR_EMIT_UNSUPPORTED", DiagnosticSeverity::Error, message, statement.Sql,
                          MakeDiagnosticProperties({{"dialect", "clickhouse"}, {"kind", "binding"}}));
  };
  for (const ClickHouseReverseEmittedStatement& statement : statements) {
    std::set<std::string, text::IgnoreCaseLess> said;
    for (const std::string& binding : statement.Bindings) {
      if (!said.insert(binding).second) continue;
      const auto tables = catalog.FindTables({}, binding);
      if (!tables.empty()) {
        refuse(statement, "The CTE '" + binding + "' is named like the table '" + tables.front()->SchemaName() + "." +
                              tables.front()->Name() + "', which the language would read in its place.");
        continue;
      }
      // The statement's own source, which a using line lets the text name
      // by its last name; every other table is written in full.
      if (statement.Relations.empty()) continue;
      const std::vector<std::string>& table = statement.Relations.front().Table;
      if (table.size() >= 2 && text::EqualsIgnoreCase(table.back(), binding))
        refuse(statement, "The table '" + Dotted(table, table.size()) + "' is named like the CTE '" + binding +
                              "', which the language would read in its place.");
    }
  }
  return refusals;
}

}  // namespace

bool ClickHouseNativeParser::StartsWithUnsupportedReverseSurface(std::string_view text) {
  for (const char* phrase : {"create publication", "alter publication", "drop publication", "create subscription",
                             "alter subscription", "drop subscription"})
    if (text::StartsWithIgnoreCase(text, phrase)) return true;
  return false;
}

std::optional<VelkorDiagnostic> ClickHouseNativeParser::UnsupportedReverseDiagnostic(std::string_view sql) {
  const std::string_view trimmed = text::TrimStart(sql);
  if (!StartsWithUnsupportedReverseSurface(trimmed)) return std::nullopt;
  const SourceText source{std::string(sql)};
  return RefusalDiagnostic(source, LeadingWhiteSpace(sql), trimmed);
}

std::optional<VelkorDiagnostic> ClickHouseNativeParser::UnsupportedReverseDiagnostic(std::string_view sql,
                                                                                     std::string_view statementText,
                                                                                     const SourceSpan& statementSpan) {
  const std::string_view trimmed = text::TrimStart(statementText);
  if (!StartsWithUnsupportedReverseSurface(trimmed)) return std::nullopt;
  const SourceText source{std::string(sql)};
  return RefusalDiagnostic(source, statementSpan.Start.Offset + LeadingWhiteSpace(statementText), trimmed);
}

ClickHouseReverseResult ClickHouseNativeParser::ValidateRenderedReverse(std::string_view text,
                                                                        const ClickHouseCatalogPtr& catalog,
                                                                        const ClickHouseVersion& version,
                                                                        std::vector<VelkorDiagnostic> prior) {
  const VelkorParseResult parsed = VelkorParser().Parse(text);
  ResourceLimitOperation::Checkpoint();
  std::vector<VelkorDiagnostic> diagnostics = std::move(prior);
  diagnostics.insert(diagnostics.end(), parsed.Diagnostics().begin(), parsed.Diagnostics().end());
  if (HasError(diagnostics)) return {std::nullopt, std::move(diagnostics), nullptr};
  const ClickHouseCompilationResult compiled = ClickHouseCompiler().Compile(parsed.Document(), catalog, version, false);
  ResourceLimitOperation::Checkpoint();
  diagnostics.insert(diagnostics.end(), compiled.Diagnostics.begin(), compiled.Diagnostics.end());
  if (HasError(diagnostics)) return {std::nullopt, std::move(diagnostics), parsed.Document()};
  return {std::string(text), std::move(diagnostics), parsed.Document()};
}

ClickHouseReverseResult ClickHouseNativeParser::Reverse(std::string_view sql, const ClickHouseCatalogPtr& catalog,
                                                        const ClickHouseVersion& version) const {
  ResourceLimitOperation::Checkpoint();
  if (std::optional<VelkorDiagnostic> refusal = UnsupportedReverseDiagnostic(sql))
    return {std::nullopt, {std::move(*refusal)}, nullptr};

  ClickHouseReverseEmission emitted = ClickHouseReverseEmission::Emit(sql);
  ResourceLimitOperation::Checkpoint();
  if (emitted.Text) {
    // What only the catalog can tell (a column's name, a CTE read as a
    // table) refuses the text as an emission refusal would.
    std::vector<VelkorDiagnostic> refusals = BindingsNamedLikeTables(emitted.Statements, *catalog);
    for (VelkorDiagnostic& renamed : QualifierNamedColumns(emitted.Statements, *catalog)) refusals.push_back(std::move(renamed));
    if (!refusals.empty()) {
      emitted.Text.reset();
      emitted.Refusals = std::move(refusals);
    }
  }
  if (emitted.Text) {
    // The text is proven as the driver's validation does, except that a
    // name the catalog cannot know is not held against it, and a refusal
    // is placed on the SQL.
    const std::string& text = *emitted.Text;
    const VelkorParseResult parsed = VelkorParser().Parse(text);
    ResourceLimitOperation::Checkpoint();
    std::vector<VelkorDiagnostic> diagnostics = parsed.Diagnostics().ToVector();
    if (HasError(diagnostics)) return {std::nullopt, AtSqlPositions(diagnostics, emitted.Statements, sql), nullptr};
    const ClickHouseCompilationResult compiled =
        ClickHouseCompiler().Compile(parsed.Document(), catalog, version, false);
    ResourceLimitOperation::Checkpoint();
    const SourceText written{text};
    for (const VelkorDiagnostic& d : compiled.Diagnostics)
      if (!SpeaksOfUnknowableName(d, written, emitted.Statements, *catalog)) diagnostics.push_back(d);
    if (HasError(diagnostics))
      return {std::nullopt, AtSqlPositions(diagnostics, emitted.Statements, sql), parsed.Document()};
    return {text, std::move(diagnostics), parsed.Document()};
  }

  const ClickHouseTreeSitterSqlParser parser;
  const SqlDialectParseResult parsed = parser.Parse(sql);
  ResourceLimitOperation::Checkpoint();
  const ClickHouseSqlSemanticCheckResult check = ClickHouseSqlSemanticChecker::Check(sql, *catalog, version, parsed);
  ResourceLimitOperation::Checkpoint();
  std::vector<VelkorDiagnostic> diagnostics = check.Diagnostics();
  // The SQL check speaks for the text; the reasons the translation was
  // refused follow it as information, since the check alone does not say
  // which construct stood in the way (nor knows the ClickHouse-only clauses).
  const auto withReasons = [&](std::vector<VelkorDiagnostic> list) {
    for (const VelkorDiagnostic& reason : emitted.Refusals)
      list.emplace_back(reason.Code(), DiagnosticSeverity::Info, reason.Message(), reason.Span(), reason.Properties());
    return list;
  };
  if (HasError(diagnostics)) return {std::nullopt, withReasons(std::move(diagnostics)), nullptr};
  for (const SqlDialectParsedStatement& statement : parsed.Statements()) {
    if (std::optional<VelkorDiagnostic> refusal = UnsupportedReverseDiagnostic(sql, statement.RawText(), statement.Span())) {
      diagnostics.push_back(std::move(*refusal));
      return {std::nullopt, withReasons(std::move(diagnostics)), nullptr};
    }
  }
  const SourceText source{std::string(sql)};
  diagnostics.emplace_back(codes::kClickHouseUnsupportedFeature, DiagnosticSeverity::Error, kStructuredRefusalMessage,
                           source.GetSpan(0, std::min<std::int64_t>(1, source.Length())));
  return {std::nullopt, withReasons(std::move(diagnostics)), nullptr};
}

}  // namespace velkor
