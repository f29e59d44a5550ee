/*
 * Answers the editor's requests to format a document, inspect SQL, build the project, preview SQL
 * as Velkor and compare schemas. One object, shared by the registered handlers, holds the
 * workspace root, the target version, the open documents and the catalog cache. Inspection and
 * reverse preview first settle the version and the catalog, then hand the SQL on. A catalog that
 * cannot be loaded travels as diagnostics beside an empty catalog, so those requests still get a
 * normal answer that explains the failure. The build takes its sources from the workspace root,
 * while formatting works on a snapshot of the open document.
 */
#include "lsp/LspWorkspaceCommands.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include <nlohmann/json.hpp>

#include "clickhouse/schema/ClickHouseCatalog.h"
#include "clickhouse/sql/ClickHouseJsonContext.h"
#include "clickhouse/sql/ClickHouseSqlInspector.h"
#include "clickhouse/sql/ClickHouseTreeSitterSqlParser.h"
#include "clickhouse/sql/SqlDialectParserRegistry.h"
#include "formatter/VelkorSourceFormatter.h"
#include "lsp/JsonRpcConnection.h"
#include "lsp/LspDocuments.h"
#include "lsp/LspFailureAnswers.h"
#include "lsp/LspPathPolicy.h"
#include "lsp/LspProjectSnapshots.h"
#include "lsp/LspSchemaComparison.h"
#include "lsp/LspText.h"
#include "lsp/NativeLspServer.h"
#include "project/ClickHouseProjectCompiler.h"
#include "project/ClickHouseWorkspaceCatalogCache.h"
#include "project/ProjectFiles.h"
#include "reverse/ClickHouseNativeParser.h"
#include "reverse/ClickHouseReverseIrProducer.h"
#include "support/PathContainmentPolicy.h"
#include "syntax/Exceptions.h"
#include "syntax/Text.h"

namespace velkor::lsp {

using Json = nlohmann::ordered_json;

namespace {

// The diagnostic carries no span, because the failure concerns the catalog and not a place in the
// SQL.
VelkorDiagnostic CatalogDiagnostic(std::string message) {
  return VelkorDiagnostic(LspWorkspaceCommands::kCatalogLoadCode, DiagnosticSeverity::Error, std::move(message),
                          SourceSpan::None);
}

// The empty catalog only fills the slot. Callers tell a failure by the diagnostics, so they must
// look at those before they use the catalog.
LspInspectionCatalog CatalogFailure(std::string message) {
  return LspInspectionCatalog{ClickHouseCatalog::Empty(), {CatalogDiagnostic(std::move(message))}};
}

// Runs `work`; the failures that loading a catalog may meet (I/O and
// access, JSON, invalid operation with containment and resource limits)
// become one catalog diagnostic. A containment failure is named by its code.
template <class Work>
LspInspectionCatalog LoadOrDiagnose(Work work, const std::string& prefix) {
  return AnswerWorkspaceFailures(
      [&]() -> LspInspectionCatalog {
        // Caught inside the work, because the outer handler receives only a message string and
        // could not get at the exception's code.
        try {
          return work();
        } catch (const PathContainmentException& failure) {
          return CatalogFailure(prefix + LspPathPolicy::FailureMessage(failure));
        }
      },
      [&](const std::string& message) { return CatalogFailure(prefix + message); });
}

std::string SeverityName(DiagnosticSeverity severity) {
  switch (severity) {
    case DiagnosticSeverity::Error:
      return "error";
    case DiagnosticSeverity::Warning:
      return "warning";
    default:
      return "info";
  }
}

// Turns one-based lines and columns into the editor's zero-based ones: 7 becomes 6 and 1 becomes
// 0. Values below 1 also give 0, so a position that is not set never turns negative.
std::int32_t ZeroBased(std::int32_t value) { return value < 1 ? 0 : value - 1; }

bool IsError(const VelkorDiagnostic& diagnostic) { return diagnostic.Severity() == DiagnosticSeverity::Error; }

// A handler that writes its own answer: the id (or null) and the result.
template <class Answer>
auto Answering(Answer answer) {
  // The returned handler owns the answer function and, through its capture, a share of the
  // commands object. The result is a local that outlives the call to Response, which takes its
  // address. If the answer function throws, the exception leaves before this handler has written
  // anything.
  return [answer = std::move(answer)](JsonRpcConnection& connection, const Json* id, const auto& params) {
    const Json result = answer(params);
    connection.Response(id, &result);
  };
}

}  // namespace

// The cache is looked up with workspaceRoot_ and not with the parameter, which has been moved from
// by then. Members are initialized in the order of their declaration, so workspaceRoot_ has to
// stay declared before catalogCache_. The documents are kept by pointer and must outlive this
// object.
LspWorkspaceCommands::LspWorkspaceCommands(std::string workspaceRoot, std::int32_t targetMajorVersion,
                                           LspDocuments* documents)
    : workspaceRoot_(std::move(workspaceRoot)),
      targetMajorVersion_(targetMajorVersion),
      documents_(documents),
      catalogCache_(LspProjectSnapshots::SharedCatalogCache(documents, workspaceRoot_,
                                                            ClickHouseVersion(targetMajorVersion, 0))) {}

LspWorkspaceCommands::~LspWorkspaceCommands() = default;

void LspWorkspaceCommands::Register(NativeLspServer& server, LspDocuments& documents) {
  // Shared by the handlers and alive as long as the server's method table.
  auto commands = std::make_shared<LspWorkspaceCommands>(server.WorkspaceRoot(),
                                                         server.Options().TargetDialectVersion(), &documents);
  server.AddRequestAnsweredByHandler<LspTextDocumentParams>(
      "textDocument/formatting",
      Answering([commands](const LspTextDocumentParams& params) { return commands->Formatting(params); }));
  server.AddRequestAnsweredByHandler<LspInspectSqlParams>(
      "velkor/inspectSql",
      Answering([commands](const LspInspectSqlParams& params) { return commands->InspectSql(params); }));
  server.AddRequestAnsweredByHandler<LspNoParams>(
      "velkor/buildProject", Answering([commands](const LspNoParams&) { return commands->BuildProject(); }));
  // This request and the next return their JSON and leave writing the response to the server, so
  // they are not wrapped in Answering.
  server.AddRequest<LspReversePreviewParams>(
      "velkor/reversePreview",
      [commands](const LspReversePreviewParams& params) { return commands->ReversePreview(params); });
  server.AddRequest<LspNoParams>("velkor/schemaComparison",
                                 [commands](const LspNoParams&) { return commands->SchemaComparison(); });
}

// One module into "dist" gives "Built 1 module into dist."; a failure with 2 errors gives "Build
// failed with 2 diagnostics.", whatever the module count and output root are.
std::string LspWorkspaceCommands::BuildMessage(bool ok, std::size_t moduleCount, std::size_t errorCount,
                                               std::string_view outputRoot) {
  if (ok)
    return "Built " + std::to_string(moduleCount) + " module" + (moduleCount == 1 ? "" : "s") + " into " +
           std::string(outputRoot) + ".";
  return "Build failed with " + std::to_string(errorCount) + " diagnostic" + (errorCount == 1 ? "" : "s") + ".";
}

Json LspWorkspaceCommands::DiagnosticJson(const VelkorDiagnostic& diagnostic) {
  Json json = Json::object();
  json["code"] = diagnostic.Code();
  json["severity"] = SeverityName(diagnostic.Severity());
  json["message"] = diagnostic.Message();
  return json;
}

Json LspWorkspaceCommands::BuildProject() {
  // Answers a build that broke off with an exception, so there is no compilation result to report.
  // The output root and the hook members are left out, and a client has to accept their absence.
  const auto failed = [](const std::string& message) {
    Json answer = Json::object();
    answer["ok"] = false;
    answer["message"] = message;
    answer["diagnosticCount"] = 0;
    answer["moduleCount"] = 0;
    answer["diagnostics"] = Json::array(
        {DiagnosticJson(VelkorDiagnostic(kBuildFailureCode, DiagnosticSeverity::Error, message, SourceSpan::None))});
    return answer;
  };
  return AnswerWorkspaceFailures([&] {
    ClickHouseProjectCompilationOptions options;
    options.Incremental = true;
    options.EmitOutputs = true;
    // The build confines every path it reads or writes to the workspace root
    // and writes each output beside its target before renaming it into place.
    const ClickHouseProjectCompilationResult result = ClickHouseProjectCompiler().CompileDirectory(
        workspaceRoot_, std::string("clickhouse"), ClickHouseVersion(targetMajorVersion_, 0), std::nullopt, options,
        std::nullopt);
    // Only errors decide whether the build succeeded; warnings are passed on in the list but do
    // not fail it.
    const std::size_t errors =
        static_cast<std::size_t>(std::count_if(result.Diagnostics.begin(), result.Diagnostics.end(), IsError));
    const bool ok = errors == 0;
    Json diagnostics = Json::array();
    for (const VelkorDiagnostic& diagnostic : result.Diagnostics) diagnostics.push_back(DiagnosticJson(diagnostic));
    Json answer = Json::object();
    answer["ok"] = ok;
    answer["message"] = BuildMessage(ok, result.Modules.size(), errors, result.OutputRoot);
    // Counts errors only: with 2 errors and 3 warnings this is 2, while the list below holds 5
    // entries.
    answer["diagnosticCount"] = errors;
    // A failed build reports 0 modules even when the result lists some.
    answer["moduleCount"] = ok ? result.Modules.size() : 0;
    answer["outputRoot"] = result.OutputRoot.empty() ? Json(nullptr) : Json(result.OutputRoot);
    // No hook runs after a build: these stay constant.
    answer["postCompileHookOk"] = true;
    answer["postCompileHookDiagnosticCount"] = 0;
    answer["postCompileHookArtifactCount"] = 0;
    answer["postCompileHookOutputRoot"] = nullptr;
    answer["diagnostics"] = std::move(diagnostics);
    return answer;
  }, failed);
}

// A version named by the request wins over the server's target. Without one, the target major
// version is used with 0 as its second part.
ClickHouseVersion LspWorkspaceCommands::VersionForInspection(const std::optional<ClickHouseVersion>& requested) const {
  return requested.value_or(ClickHouseVersion(targetMajorVersion_, 0));
}

// Tries the sources in a fixed order: inline JSON, then the file the request names, then the
// workspace's catalog. A blank string counts as not given. The workspace catalog is loaded even
// when a file is named, because its settings tell whether that file is the one already cached.
LspInspectionCatalog LspWorkspaceCommands::CatalogForInspection(const LspInspectionCatalogParams& params) {
  // Every member was read before anything is loaded, so a member of the
  // wrong kind fails the request the same way whatever else it names.
  const std::optional<std::string>& inline_ = params.InlineJson;
  const std::optional<std::string>& catalogPath = params.CatalogPath;

  // Inline JSON ends the search here, so neither the cache nor a path given beside it is touched.
  if (inline_ && !text::IsNullOrWhiteSpace(*inline_)) {
    return LoadOrDiagnose(
        [&] {
          return LspInspectionCatalog{ClickHouseCatalog::FromJson(*inline_), {}};
        },
        "Could not load inline catalog: ");
  }

  // Declared outside the work so that its settings can be compared with the requested path later.
  // It stays null when the cache throws, which is why that comparison tests it first.
  std::shared_ptr<const ClickHouseWorkspaceCatalogSnapshot> snapshot;
  const LspInspectionCatalog workspace = LoadOrDiagnose(
      [&] {
        snapshot = catalogCache_->Get();
        return LspInspectionCatalog{snapshot->Catalog, snapshot->Diagnostics};
      },
      "Could not load the workspace catalog: ");
  // A file the request names is read even when the workspace's own settings
  // could not be loaded.
  if (!catalogPath || text::IsNullOrWhiteSpace(*catalogPath)) return workspace;

  std::string path;
  try {
    // A relative path is taken from the workspace root, and one that leads outside it is refused.
    // The resolved form serves both the comparison with the workspace's catalog and the failure
    // messages.
    path =
        PathContainmentPolicy::Resolve(workspaceRoot_, *catalogPath, PathContainmentTarget::ExistingFile).LexicalPath();
  } catch (const PathContainmentException& failure) {
    return CatalogFailure(LspPathPolicy::FailureMessage(failure));
  }
  // The workspace's own catalog file: the cached catalog is reused.
  if (snapshot && snapshot->Settings.CatalogPath && *snapshot->Settings.CatalogPath == path) return workspace;

  return LoadOrDiagnose(
      [&] {
        // Resolved again right before reading: the file may have been
        // replaced by a link since.
        const std::string resolved =
            PathContainmentPolicy::Resolve(workspaceRoot_, path, PathContainmentTarget::ExistingFile).LexicalPath();
        // Reads the path that was just resolved, not the earlier one, so the check and the read
        // concern the same name. Both reading and parsing run inside the work, so an I/O or JSON
        // failure becomes a diagnostic with the prefix below.
        return LspInspectionCatalog{ClickHouseCatalog::FromJson(ProjectFiles::ReadUtf8Text(resolved), resolved), {}};
      },
      "Could not load catalog '" + path + "': ");
}

// Gives an error the form of an inspection payload with no statements, so that a client can read
// it with the same code. The statement index is a fixed 0 and does not point at a statement.
Json LspWorkspaceCommands::ProtocolError(const std::string& message, const std::string& code,
                                         const std::string& phase) {
  Json diagnostic = Json::object();
  diagnostic["code"] = code;
  diagnostic["phase"] = phase;
  diagnostic["severity"] = "error";
  diagnostic["message"] = message;
  diagnostic["precision"] = "unknown";
  diagnostic["statementIndex"] = 0;
  Json payload = Json::object();
  payload["schemaVersion"] = "velkor.sql.inspect.v1";
  payload["status"] = "error";
  payload["diagnostics"] = Json::array({std::move(diagnostic)});
  payload["statements"] = Json::array();
  return payload;
}

Json LspWorkspaceCommands::InspectSql(const LspInspectSqlParams& params) {
  const std::string& sql = params.Sql;
  const ClickHouseVersion version = VersionForInspection(params.Version);
  const LspInspectionCatalog catalog = CatalogForInspection(params.Catalog);
  // One catalog diagnostic of whatever severity stops the inspection, including those the
  // workspace snapshot brings along. Only the first message is reported, under the catalog code
  // and not under the diagnostic's own.
  if (!catalog.Diagnostics.empty())
    return ProtocolError(catalog.Diagnostics.front().Message(), kCatalogLoadCode, "catalog");
  // The same lossless test as the command line's inspect-sql, so both give
  // the same payload for the same text.
  return ClickHouseJsonContext::ToJson(
      ClickHouseSqlInspector::Inspect(sql, catalog.Catalog, version, &ClickHouseReverseIrProducer::IsLossless)
          .Payload());
}

// Has the same members as the full answer of ReversePreview, so a member added there belongs here
// too. The dialect is returned as the client sent it, even when it is not supported.
Json LspWorkspaceCommands::ReversePreviewError(const std::string& dialect, const std::string& message) {
  Json answer = Json::object();
  answer["ok"] = false;
  answer["dialect"] = dialect;
  answer["canonicalVelkor"] = "";
  answer["statementCount"] = 0;
  answer["diagnostics"] = Json::array();
  answer["message"] = message;
  return answer;
}

// The severity is left out, and the statement index is a fixed 0, so a client places the
// diagnostic by its zero-based line and column alone.
Json LspWorkspaceCommands::ReversePreviewDiagnostic(const VelkorDiagnostic& diagnostic) {
  const SourceSpan& span = diagnostic.Span();
  Json json = Json::object();
  json["code"] = diagnostic.Code();
  json["message"] = diagnostic.Message();
  json["statementIndex"] = 0;
  json["line"] = ZeroBased(span.Start.Line);
  json["column"] = ZeroBased(span.Start.Column);
  json["endLine"] = ZeroBased(span.End.Line);
  json["endColumn"] = ZeroBased(span.End.Column);
  return json;
}

// The dialect and the SQL are checked before the catalog is loaded, so a request that cannot be
// answered costs no file access.
Json LspWorkspaceCommands::ReversePreview(const LspReversePreviewParams& params) {
  const std::string& dialect = params.Dialect;
  if (!params.SupportedDialect())
    return ReversePreviewError(dialect, "Unsupported dialect '" + dialect + "'. Expected 'clickhouse'.");
  const std::string& sql = params.Sql;
  if (text::IsNullOrWhiteSpace(sql)) return ReversePreviewError(dialect, "No SQL was provided for reverse preview.");
  const ClickHouseVersion version = VersionForInspection(params.Version);
  const LspInspectionCatalog catalog = CatalogForInspection(params.Catalog);

  // Counted by a separate parse of the whole SQL, before the catalog's diagnostics are considered.
  // The answer therefore gives the number of statements even when the catalog failed and nothing
  // is reversed.
  const std::size_t statementCount =
      SqlDialectParserRegistry::Resolve("clickhouse").SqlParser().Parse(sql).Statements().size();
  std::optional<std::string> source;
  std::vector<VelkorDiagnostic> diagnostics = catalog.Diagnostics;
  // Reversing needs a usable catalog, so it runs only when loading one reported nothing. For the
  // same reason, replacing the list with the result's diagnostics below loses none.
  if (diagnostics.empty()) {
    ClickHouseReverseResult result = ClickHouseNativeParser().Reverse(sql, catalog.Catalog, version);
    source = std::move(result.Velkor);
    diagnostics = std::move(result.Diagnostics);
  }
  // Trailing white space is cut and exactly one line feed added: "x  \n\n" becomes "x\n". Without
  // a source the text stays empty.
  const std::string canonical = source ? std::string(text::TrimEnd(*source)) + "\n" : std::string();
  // Tests for white space and not for emptiness, because a blank source has become a single "\n"
  // above and must still count as nothing produced.
  const bool produced = !text::IsNullOrWhiteSpace(canonical);

  Json reverseDiagnostics = Json::array();
  for (const VelkorDiagnostic& diagnostic : diagnostics)
    reverseDiagnostics.push_back(ReversePreviewDiagnostic(diagnostic));
  std::string message;
  // Text and diagnostics can come together, which is a partial preview and still counts as ok.
  // When there is no text, the first diagnostic gives the reason.
  if (produced)
    message = diagnostics.empty() ? "Reverse preview generated Velkor."
                                  : "Reverse preview generated partial Velkor with diagnostics.";
  else
    message = diagnostics.empty() ? "Reverse preview did not produce Velkor." : diagnostics.front().Message();

  Json answer = Json::object();
  answer["ok"] = produced;
  answer["dialect"] = "clickhouse";
  answer["canonicalVelkor"] = canonical;
  answer["statementCount"] = statementCount;
  answer["diagnostics"] = std::move(reverseDiagnostics);
  answer["message"] = message;
  return answer;
}

Json LspWorkspaceCommands::Formatting(const LspTextDocumentParams& params) {
  const LspDocumentSnapshotPtr snapshot = documents_->SnapshotForUri(params.Uri);
  // This refers into the snapshot, so the snapshot has to be held until the edit is built.
  const SourceText& text = *snapshot->Text;
  const VelkorFormatResult result = VelkorSourceFormatter().Format(text.Text());
  // An empty list tells the editor to change nothing. It is the answer both when formatting
  // failed, which leaves the user's text as it is, and when the text is already formatted.
  if (!result.Ok() || result.Text() == text.Text()) return Json::array();
  Json range = Json::object();
  range["start"] = LspText::LineCharacter(text, 0);
  range["end"] = LspText::LineCharacter(text, text.Length());
  Json edit = Json::object();
  edit["range"] = std::move(range);
  edit["newText"] = result.Text();
  return Json::array({std::move(edit)});
}

// Passes on the same cache that the inspection requests use, so a catalog held there can serve the
// comparison too.
Json LspWorkspaceCommands::SchemaComparison() { return LspSchemaComparison::Answer(workspaceRoot_, *catalogCache_); }

}  // namespace velkor::lsp
