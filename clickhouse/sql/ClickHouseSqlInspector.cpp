// The driver of SQL inspection: statements, diagnostics and the input hash.
// Projection types are in ClickHouseSqlInspectorProjections.cpp.
#include "clickhouse/sql/ClickHouseSqlInspector.h"

#include <algorithm>

#include "clickhouse/sql/ClickHouseReverseNativeClauseParser.h"
#include "clickhouse/sql/ClickHouseSqlInspectorInternals.h"
#include "clickhouse/sql/ClickHouseSqlSemanticChecker.h"
#include "clickhouse/sql/ClickHouseSqlVersionGate.h"
#include "clickhouse/sql/ClickHouseTreeSitterSqlParser.h"
#include "clickhouse/sql/SqlDialectParserRegistry.h"
#include "syntax/DiagnosticCodes.h"
#include "syntax/SourceText.h"
#include "syntax/Text.h"

namespace velkor {

namespace {

using Diagnostics = std::vector<ClickHouseSqlInspectionDiagnostic>;

// Gives the findings of the gate, parser or checker their report form, in the same order. They
// concern the whole text, so the statement index is fixed at 0.
Diagnostics Convert(const std::vector<VelkorDiagnostic>& diagnostics) {
  Diagnostics converted;
  converted.reserve(diagnostics.size());
  for (const auto& diagnostic : diagnostics)
    converted.push_back(ClickHouseSqlInspectorInternals::SqlInspectionDiagnostic(
        diagnostic, ClickHouseSqlInspectorInternals::DiagnosticPhase(diagnostic), 0));
  return converted;
}

ClickHouseSqlInspectionPosition PositionOf(const SourceLocation& location) {
  return {std::max(location.Line - 1, 0), std::max(location.Column - 1, 0)};
}

}  // namespace

const ClickHouseSqlInspectorInternals::ClickHouseSqlProjectionInspection&
ClickHouseSqlInspectorInternals::ClickHouseSqlProjectionInspection::Empty() {
  // Created on first use and never deleted, so references to it stay valid even while other static
  // objects are destroyed at exit.
  static const auto* empty = new ClickHouseSqlProjectionInspection(
      ImmutableList<ClickHouseColumn>(), ImmutableList<ClickHouseSqlInspectionExpressionType>());
  return *empty;
}

// Tries the lossless shortcut first, if a test was given, and otherwise runs version gate, parser,
// semantic check and projection inspection in turn. Findings do not end the run: each parsed
// statement still gets an entry.
ClickHouseSqlInspectionResult ClickHouseSqlInspector::Inspect(std::string_view sql, ClickHouseCatalogPtr catalogPtr,
                                                              const ClickHouseVersion& version,
                                                              const LosslessTest& isLossless) {
  // Takes over the pointer, so the code below must reach the catalog through this object and not
  // through catalogPtr.
  const ClickHouseSqlInspectionCatalog catalog(std::move(catalogPtr));
  using Internals = ClickHouseSqlInspectorInternals;
  const auto& empty = Internals::ClickHouseSqlProjectionInspection::Empty();

  if (isLossless) {
    // Texts with ClickHouse-only clauses that translate back without loss
    // are reported as they are, without parse, gate or semantic check.
    const std::vector<std::string> pieces = ClickHouseReverseNativeClauseParser::SplitStatements(sql);
    // One piece with a clause is enough: "SELECT a FROM t FINAL" sets Final, so its record is not
    // empty. For a text without pieces this is false, which matters because all_of below would be
    // true for an empty list.
    const bool anyClause = std::any_of(pieces.begin(), pieces.end(), [](const std::string& piece) {
      return !ClickHouseReverseNativeClauseParser::Parse(piece).IsEmpty();
    });
    // Pieces without a clause have to pass as well. A single failing piece sends the whole text
    // down the normal path, so a report never mixes the two.
    if (anyClause && std::all_of(pieces.begin(), pieces.end(),
                                 [&isLossless](const std::string& piece) { return isLossless(piece); })) {
      std::vector<ClickHouseSqlInspectionStatement> statements;
      for (std::size_t i = 0; i < pieces.size(); ++i)
        statements.push_back(Internals::SqlInspectionStatement(pieces[i], static_cast<std::int32_t>(i), pieces[i],
                                                               "select", empty,
                                                               ImmutableList<ClickHouseSqlInspectionDiagnostic>()));
      return ClickHouseSqlInspectionResult(
          ClickHouseSqlInspectionPayload(ClickHouseSqlInspectionPayload::kSchemaVersion, "ok",
                                         ImmutableList<ClickHouseSqlInspectionDiagnostic>(),
                                         ImmutableList(std::move(statements))),
          true);
    }
  }

  const SqlDialectParseResult parse = SqlDialectParserRegistry::Resolve("clickhouse").SqlParser().Parse(sql);
  const SourceText source{std::string(sql)};
  // Gate findings go before parse findings, and the report keeps that order unless the semantic
  // check replaces the list.
  std::vector<VelkorDiagnostic> analysis =
      ClickHouseSqlVersionGate::Diagnostics(sql, version, source.GetSpan(0, source.Length()));
  analysis.insert(analysis.end(), parse.Diagnostics().begin(), parse.Diagnostics().end());
  Diagnostics diagnostics = Convert(analysis);
  // Works on the converted form, where severity is lower case and the phase comes from
  // DiagnosticPhase. Warnings from the parser do not count as a failure.
  bool parseFailure = std::any_of(diagnostics.begin(), diagnostics.end(),
                                  [](const auto& d) { return d.Severity() == "error" && d.Phase() == "parse"; });

  const auto& parsed = parse.Statements();
  // One other statement turns the semantic check off for the whole text: in "SELECT 1; INSERT INTO
  // t VALUES (1)" the SELECT is not checked either. With no statements at all this is true, and
  // the check runs.
  const bool onlyQueries = std::all_of(parsed.begin(), parsed.end(), [](const SqlDialectParsedStatement& s) {
    return s.NodeKind() == "select_statement" || s.NodeKind() == "with_statement";
  });
  if (!parseFailure && onlyQueries) {
    const ClickHouseSqlSemanticCheckResult check =
        ClickHouseSqlSemanticChecker::Check(sql, catalog.Catalog(), version, parse);
    // Replaces the list instead of adding to it, so a gate or parse finding is reported from here
    // on only if the checker returns it too.
    diagnostics = Convert(check.Diagnostics());
    // The checker can report parse errors of its own, so the flag is set anew. These codes are the
    // ones DiagnosticPhase maps to "parse"; keep both places in step.
    parseFailure = std::any_of(check.Diagnostics().begin(), check.Diagnostics().end(), [](const VelkorDiagnostic& d) {
      return d.Severity() == DiagnosticSeverity::Error &&
             (d.Code() == codes::kParseError || d.Code() == codes::kSqlParseError);
    });
  }

  std::vector<ClickHouseSqlInspectionStatement> statements;
  statements.reserve(parsed.size());
  for (std::size_t i = 0; i < parsed.size(); ++i) {
    const auto index = static_cast<std::int32_t>(i);
    // After a parse failure no statement is inspected, not even one that parsed well. Each still
    // gets its index and the hash of its trimmed text, the same hash it would have after a good
    // parse.
    if (parseFailure) {
      statements.push_back(Internals::SqlInspectionStatement(text::Trim(parsed[i].RawText()), index, "", "unknown",
                                                             empty,
                                                             ImmutableList<ClickHouseSqlInspectionDiagnostic>()));
      continue;
    }
    auto [statement, own] = Internals::InspectSingleStatement(parsed[i], index, catalog);
    statements.push_back(std::move(statement));
    // Copies the statement's own findings into the payload's list; without this an unsupported
    // statement would leave the status at "ok".
    diagnostics.insert(diagnostics.end(), own.begin(), own.end());
  }

  // Has to be read before the return below, which moves the list away.
  const bool ok = diagnostics.empty();
  return ClickHouseSqlInspectionResult(
      ClickHouseSqlInspectionPayload(ClickHouseSqlInspectionPayload::kSchemaVersion, ok ? "ok" : "error",
                                     ImmutableList(std::move(diagnostics)), ImmutableList(std::move(statements))),
      ok);
}

// Picks the report by node kind and returns the findings a second time beside the statement, so
// that the caller can add them to the payload's list. Only queries have their projections
// inspected.
std::pair<ClickHouseSqlInspectionStatement, std::vector<ClickHouseSqlInspectionDiagnostic>>
ClickHouseSqlInspectorInternals::InspectSingleStatement(const SqlDialectParsedStatement& statement,
                                                        std::int32_t statementIndex,
                                                        const ClickHouseSqlInspectionCatalog& catalog) {
  // Passed on both as the view to hash and as a copy to render. Moving it into the second argument
  // could leave the hash reading an emptied string.
  const std::string text(text::Trim(statement.RawText()));
  const std::string& kind = statement.NodeKind();
  const auto noDiagnostics = ImmutableList<ClickHouseSqlInspectionDiagnostic>();
  if (kind == "insert_statement")
    return {SqlInspectionStatement(text, statementIndex, text, "insert", ClickHouseSqlProjectionInspection::Empty(),
                                   noDiagnostics),
            {}};
  if (kind == "select_statement" || kind == "with_statement")
    return {SqlInspectionStatement(text, statementIndex, text, "result_set",
                                   InspectProjectionMetadata(statement, catalog), noDiagnostics),
            {}};
  // The statement parsed, but its kind is not handled here. It is reported as an error with an
  // empty rendered text, while the hash still identifies it.
  ClickHouseSqlInspectionDiagnostic diagnostic =
      SqlInspectionDiagnostic(codes::kSqlParseError, "parse", kUnsupportedStatementMessage, statementIndex);
  return {SqlInspectionStatement(text, statementIndex, "", "unknown", ClickHouseSqlProjectionInspection::Empty(),
                                 ImmutableList(std::vector<ClickHouseSqlInspectionDiagnostic>{diagnostic})),
          {diagnostic}};
}

// Builds every statement entry, so the hash and the column types are made the same way on all
// paths. The hash covers hashedText, not renderedSql, which may be empty.
ClickHouseSqlInspectionStatement ClickHouseSqlInspectorInternals::SqlInspectionStatement(
    std::string_view hashedText, std::int32_t statementIndex, std::string renderedSql, std::string resultKind,
    const ClickHouseSqlProjectionInspection& projection, ImmutableList<ClickHouseSqlInspectionDiagnostic> diagnostics) {
  std::vector<ClickHouseSqlInspectionColumn> columns;
  // An absent list is passed over before its size is asked for and ends up as no columns.
  if (!projection.Columns().IsAbsent()) {
    columns.reserve(projection.Columns().size());
    for (const auto& column : projection.Columns()) {
      std::string typeName = ClickHouseInterfaceTypeName(column.Type().Metadata().DisplayName());
      columns.emplace_back(column.Name(), typeName, typeName);
    }
  }
  // Without columns the default list is used, so an absent and an empty projection list give the
  // same row shape.
  return ClickHouseSqlInspectionStatement(
      statementIndex, Fnv1a64Hex(hashedText), std::move(renderedSql), std::move(resultKind),
      ClickHouseSqlInspectionRowShape(columns.empty() ? ImmutableList<ClickHouseSqlInspectionColumn>()
                                                      : ImmutableList(std::move(columns))),
      projection.ExpressionTypes(), std::move(diagnostics));
}

// For findings the inspector makes itself: it has no span to report, hence the zero range and
// "unknown" precision, and the severity is fixed at "error".
ClickHouseSqlInspectionDiagnostic ClickHouseSqlInspectorInternals::SqlInspectionDiagnostic(
    std::string code, std::string phase, std::string message, std::int32_t statementIndex) {
  return ClickHouseSqlInspectionDiagnostic(std::move(code), std::move(phase), "error", std::move(message), kSourceId,
                                           ClickHouseSqlInspectionRange::Zero(), ClickHouseSqlInspectionSubject::Sql(),
                                           "unknown", statementIndex);
}

// For findings that come with a span. Offsets are passed through unchanged, while lines and
// columns go through PositionOf; severity is lowered because Inspect compares it with "error".
ClickHouseSqlInspectionDiagnostic ClickHouseSqlInspectorInternals::SqlInspectionDiagnostic(
    const VelkorDiagnostic& diagnostic, std::string phase, std::int32_t statementIndex) {
  const SourceSpan& span = diagnostic.Span();
  return ClickHouseSqlInspectionDiagnostic(
      diagnostic.Code(), std::move(phase), text::ToLowerInvariant(ToString(diagnostic.Severity())),
      diagnostic.Message(), kSourceId,
      ClickHouseSqlInspectionRange(span.Start.Offset, span.End.Offset, PositionOf(span.Start), PositionOf(span.End)),
      ClickHouseSqlInspectionSubject::Sql(), "exact", statementIndex);
}

// Any code not named here counts as "semantic". A new parse error code has to be added, or an
// error with it would not stop the inspection of statements.
std::string ClickHouseSqlInspectorInternals::DiagnosticPhase(const VelkorDiagnostic& diagnostic) {
  const std::string& code = diagnostic.Code();
  if (code == codes::kParseError || code == codes::kSqlParseError) return "parse";
  if (code == codes::kClickHouseVersionGate) return "version";
  return "semantic";
}

}  // namespace velkor
