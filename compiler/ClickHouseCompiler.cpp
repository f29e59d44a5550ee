/*
 * Turns Velkor text, or a parsed document, into ClickHouse SQL records, optional rendered text and
 * diagnostics. The text overload parses first and then takes one of two routes: text with parse
 * errors that looks like native SQL is checked and kept as it stands, while the rest goes to the
 * document overload together with its parse diagnostics. The document overload lowers with a
 * DiagnosticBag, and that bag decides whether SQL is returned. On both routes one error is enough
 * to withhold the SQL document and its text, though the diagnostics are still returned.
 */
#include "compiler/ClickHouseCompiler.h"

#include <algorithm>

#include "clickhouse/sql/ClickHouseSqlSemanticChecker.h"
#include "clickhouse/sql/ClickHouseTreeSitterSqlParser.h"
#include "clickhouse/sql/ISqlDialectParser.h"
#include "clickhouse/sql/SqlDialectParserRegistry.h"
#include "compiler/lower/ClickHouseLowerer.h"
#include "compiler/render/ClickHouseSqlRenderer.h"
#include "frontend/VelkorParser.h"
#include "support/ResourceLimitOperation.h"
#include "syntax/SourceText.h"

namespace velkor {

namespace {

// Only Error severity counts, so lesser findings alone do not hold back the SQL; an empty list
// gives false.
bool AnyError(const std::vector<VelkorDiagnostic>& diagnostics) {
  return std::any_of(diagnostics.begin(), diagnostics.end(),
                     [](const VelkorDiagnostic& d) { return d.Severity() == DiagnosticSeverity::Error; });
}

}  // namespace

bool ClickHouseCompilationResult::HasErrors() const { return AnyError(Diagnostics); }

ClickHouseCompiler::ClickHouseCompiler() : sqlParser_(SqlDialectParserRegistry::Resolve("clickhouse").SqlParser()) {}

ClickHouseCompilationResult ClickHouseCompiler::Compile(std::string_view text, const ClickHouseCatalogPtr& catalog,
                                                        std::optional<ClickHouseVersion> version, bool render) const {
  ResourceLimitOperation::Checkpoint();
  const ClickHouseVersion target = version.value_or(ClickHouseVersion::Default());
  const ClickHouseCatalogPtr& effective = catalog ? catalog : ClickHouseCatalog::Empty();
  const VelkorParseResult parsed = VelkorParser().Parse(text);
  const std::vector<VelkorDiagnostic>& parseDiagnostics = parsed.Diagnostics().Items();
  // Both conditions are needed: text that parses as Velkor is not taken for SQL, and broken Velkor
  // text that does not look like SQL keeps its own parse errors.
  if (AnyError(parseDiagnostics) && sqlParser_.LooksLikeNativeSql(text)) {
    // Text that is ClickHouse SQL already: checked against the catalog and
    // passed through statement by statement.
    const SqlDialectParseResult sql = sqlParser_.Parse(text);
    ResourceLimitOperation::Checkpoint();
    const ClickHouseSqlSemanticCheckResult check = ClickHouseSqlSemanticChecker::Check(text, *effective, target, sql);
    ResourceLimitOperation::Checkpoint();
    // Only the checker's findings are returned here; the Velkor parse errors that led into this
    // branch are dropped.
    std::vector<VelkorDiagnostic> diagnostics(check.Diagnostics().begin(), check.Diagnostics().end());
    const bool failed = AnyError(diagnostics);
    std::optional<std::string> rendered;
    if (render && !failed) rendered = ClickHouseSqlRenderer().Render(sql.Document());
    // The result still carries a document, with no statements and a span over the whole text, so
    // Document is not null on this route.
    const SourceText source{std::string(text)};
    auto document = std::make_shared<const VelkorDocument>(NodeList<VelkorStatement>(),
                                                           source.GetSpan(0, source.Length()));
    return ClickHouseCompilationResult(std::move(document), failed ? nullptr : sql.DocumentPtr(), std::move(rendered),
                                       std::move(diagnostics));
  }
  return Compile(parsed.Document(), effective, target, render, &parseDiagnostics);
}

ClickHouseCompilationResult ClickHouseCompiler::Compile(const VelkorDocumentPtr& document,
                                                        const ClickHouseCatalogPtr& catalog,
                                                        std::optional<ClickHouseVersion> version, bool render,
                                                        const std::vector<VelkorDiagnostic>* parseDiagnostics) const {
  ResourceLimitOperation::Checkpoint();
  const ClickHouseVersion target = version.value_or(ClickHouseVersion::Default());
  // Starting from the parse diagnostics makes a parse error count as a failure below, while
  // lowering still runs and can add its own findings.
  DiagnosticBag bag(parseDiagnostics ? *parseDiagnostics : std::vector<VelkorDiagnostic>());
  ClickHouseLowerer lowerer(catalog ? catalog : ClickHouseCatalog::Empty(), target, bag);
  auto lowered = std::make_shared<const SqlDocument>(lowerer.Lower(*document));
  ResourceLimitOperation::Checkpoint();
  // Read before the bag's diagnostics are moved into the result, since the moved-from list no
  // longer tells whether an error occurred.
  const bool failed = bag.HasErrors();
  std::optional<std::string> sql;
  if (render && !failed) sql = ClickHouseSqlRenderer().Render(*lowered);
  ResourceLimitOperation::Checkpoint();
  auto shapes = std::make_shared<const ClickHouseCompilationResult::RelationShapeMap>(lowerer.RelationShapes());
  ClickHouseCompilationResult result(document, failed ? nullptr : lowered, std::move(sql), std::move(bag.Diagnostics));
  result.RelationShapes = shapes;
  result.RelationShapeDetails = shapes;
  result.ExtensionMethodSemantics = lowerer.ExtensionMethodSemantics();
  result.ExtensionColumnSemantics = lowerer.ExtensionColumnSemantics();
  return result;
}

}  // namespace velkor
