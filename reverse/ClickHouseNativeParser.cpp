#include "reverse/ClickHouseNativeParser.h"

#include <algorithm>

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

VelkorDiagnostic Refusal(const SourceText& source, std::int64_t start, std::string_view trimmed) {
  const std::int64_t length = std::min<std::int64_t>(32, static_cast<std::int64_t>(text::Utf16Length(trimmed)));
  return VelkorDiagnostic(codes::kSqlParseError, DiagnosticSeverity::Error,
                          ClickHouseNativeParser::kUnsupportedSurfaceMessage, source.GetSpan(start, length));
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
  return Refusal(source, LeadingWhiteSpace(sql), trimmed);
}

std::optional<VelkorDiagnostic> ClickHouseNativeParser::UnsupportedReverseDiagnostic(std::string_view sql,
                                                                                     std::string_view statementText,
                                                                                     const SourceSpan& statementSpan) {
  const std::string_view trimmed = text::TrimStart(statementText);
  if (!StartsWithUnsupportedReverseSurface(trimmed)) return std::nullopt;
  const SourceText source{std::string(sql)};
  return Refusal(source, statementSpan.Start.Offset + LeadingWhiteSpace(statementText), trimmed);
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

  const ClickHouseReverseEmission emitted = ClickHouseReverseEmission::Emit(sql);
  ResourceLimitOperation::Checkpoint();
  if (emitted.Text) return ValidateRenderedReverse(*emitted.Text, catalog, version, {});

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
