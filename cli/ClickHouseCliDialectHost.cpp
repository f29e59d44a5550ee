#include "cli/ClickHouseCliDialectHost.h"

#include <algorithm>
#include <filesystem>
#include <iostream>

#include <nlohmann/json.hpp>

#include "cli/ClickHouseCliJson.h"
#include "cli/CliHost.h"
#include "cli/CliIo.h"
#include "cli/CliJson.h"
#include "cli/CliPathPolicy.h"
#include "clickhouse/schema/ClickHouseCatalog.h"
#include "clickhouse/sql/ClickHouseJsonContext.h"
#include "clickhouse/sql/ClickHouseSqlInspector.h"
#include "clickhouse/sql/ClickHouseTreeSitterSqlParser.h"
#include "compiler/ClickHouseCompiler.h"
#include "formatter/VelkorSourceFormatter.h"
#include "frontend/VelkorGrammar.h"
#include "frontend/VelkorParser.h"
#include "project/ClickHouseProjectCompiler.h"
#include "reverse/ClickHouseNativeParser.h"
#include "reverse/ClickHouseReverseIrProducer.h"
#include "support/ResourceLimitPolicy.h"
#include "syntax/Text.h"

namespace velkor {

namespace {

bool Is(std::string_view command, std::string_view word) { return text::EqualsIgnoreCase(command, word); }

int RunParse(const ClickHouseCliOptions& options, const CliSource& source);
int RunCompile(const ClickHouseCliOptions& options, const CliSource& source,
               const std::optional<std::string>& catalogText, const std::string& catalogName);
int RunReverse(const ClickHouseCliOptions& options, const CliSource& source,
               const std::optional<std::string>& catalogText, const std::string& catalogName);
int RunInspectSql(const ClickHouseCliOptions& options, const CliSource& source,
                  const std::optional<std::string>& catalogText, const std::string& catalogName);
int RunFormat(const ClickHouseCliOptions& options, const CliSource& source);
int RunDirectory(const ClickHouseCliOptions& options, const std::string& root);

}  // namespace

CliDialectSettings<ClickHouseVersion> ClickHouseCliDialectHost::Settings() {
  return CliDialectSettings<ClickHouseVersion>{
      .Dialect = "clickhouse",
      .DefaultVersion = ClickHouseVersion::Default(),
      .ParseVersion = [](std::string_view text) { return ClickHouseVersion::Parse(text); },
      .VersionOptions = {"--clickhouse-version", "--dialect-version", "--target-dialect-version"},
      .RemovedParserBackendMessage =
          "--parser-backend was removed; the ClickHouse prototype always uses tree-sitter parsing.",
  };
}

int ClickHouseCliDialectHost::Run(const std::vector<std::string>& args) {
  CliDialectAdapter<ClickHouseVersion> adapter{Settings(), &ClickHouseCliDialectHost::RunCore,
                                               &ClickHouseCliDialectHost::PrepareGrammar};
  return CliHost::Run(args, adapter);
}

void ClickHouseCliDialectHost::PrintDiagnostics(const std::vector<VelkorDiagnostic>& diagnostics) {
  PrintDiagnostics(diagnostics, {});
}

void ClickHouseCliDialectHost::PrintDiagnostics(const std::vector<VelkorDiagnostic>& diagnostics,
                                                const std::vector<std::string>& paths) {
  std::cout.flush();
  for (std::size_t i = 0; i < diagnostics.size(); ++i) {
    if (i < paths.size() && !paths[i].empty()) std::cerr << paths[i] << ": ";
    std::cerr << diagnostics[i].Code() << ": " << CliJson::DisplayString(diagnostics[i]) << '\n';
  }
  std::cerr.flush();
}

void ClickHouseCliDialectHost::PrepareGrammar(const ClickHouseCliOptions& options) {
  try {
    if (Is(options.Command, "parse") || Is(options.Command, "format")) {
      VelkorGrammar::Language();
    } else if (Is(options.Command, "lower") || Is(options.Command, "check") || Is(options.Command, "compile") ||
               Is(options.Command, "render") || Is(options.Command, "reverse")) {
      VelkorGrammar::Language();
      ClickHouseTreeSitterSqlParser::Language();
    } else if (Is(options.Command, "inspect-sql")) {
      ClickHouseTreeSitterSqlParser::Language();
    }
  } catch (...) {
    // The grammar keeps its failure and throws it again where the command
    // asks for it, which reports it as it always has.
  }
}

int ClickHouseCliDialectHost::RunCore(const ClickHouseCliOptions& options, const ResourceLimitPolicy& limits) {
  if (!Is(options.Dialect, "clickhouse"))
    throw CliUsageException("Unsupported dialect '" + options.Dialect + "'. Expected 'clickhouse'.");
  const std::string& command = options.Command;

  if (Is(command, "inspect-catalog")) {
    CliIo::WriteJson(CliIo::InspectCatalog(options.InputPath ? options.InputPath : options.CatalogPath),
                     options.OutputFormat, options.TargetPath);
    return 0;
  }

  if (options.InputPath && *options.InputPath != "-") {
    std::error_code error;
    if (std::filesystem::is_directory(*options.InputPath, error)) {
      if (!Is(command, "compile") && !Is(command, "render") && !Is(command, "check"))
        throw CliUsageException("Directory input is supported only by compile, render, and check.");
      return RunDirectory(options, *options.InputPath);
    }
  }

  const CliSource source = CliIo::ReadSource(options.InputPath, limits.MaxDocumentBytes());
  std::optional<std::string> catalogText;
  const std::optional<std::string>& catalogPath = options.CatalogPath ? options.CatalogPath : source.BesideCatalogPath;
  if (catalogPath) {
    const std::string path =
        CliPathPolicy::ResolvePath(CliPathPolicy::WorkspaceRoot(), *catalogPath, PathContainmentTarget::ExistingFile);
    catalogText = CliIo::ReadTextFile(path);
  }

  if (Is(command, "parse")) return RunParse(options, source);
  if (Is(command, "inspect-sql"))
    return RunInspectSql(options, source, catalogText, catalogPath ? *catalogPath : std::string());
  if (Is(command, "lower") || Is(command, "check") || Is(command, "compile") || Is(command, "render"))
    return RunCompile(options, source, catalogText, catalogPath ? *catalogPath : std::string());
  if (Is(command, "format")) return RunFormat(options, source);
  if (Is(command, "reverse")) return RunReverse(options, source, catalogText, catalogPath ? *catalogPath : std::string());
  throw CliUsageException("Unknown command '" + command + "'.");
}

namespace {

int RunParse(const ClickHouseCliOptions& options, const CliSource& source) {
  const VelkorParseResult result = VelkorParser().Parse(source.Text);
  CliIo::WriteJson(ClickHouseCliJson::ParseEnvelope(result), options.OutputFormat, options.TargetPath);
  const auto& diagnostics = result.Diagnostics();
  return std::any_of(diagnostics.begin(), diagnostics.end(),
                     [](const VelkorDiagnostic& d) { return d.Severity() == DiagnosticSeverity::Error; })
             ? 1
             : 0;
}

bool HasError(const std::vector<VelkorDiagnostic>& diagnostics) {
  return std::any_of(diagnostics.begin(), diagnostics.end(),
                     [](const VelkorDiagnostic& d) { return d.Severity() == DiagnosticSeverity::Error; });
}

// lower and check write JSON and fail with 1; compile and render write the
// SQL, or print the diagnostics and fail with 2.
int RunCompile(const ClickHouseCliOptions& options, const CliSource& source,
               const std::optional<std::string>& catalogText, const std::string& catalogName) {
  const ClickHouseCatalogPtr catalog =
      catalogText ? ClickHouseCatalog::FromJson(*catalogText, catalogName) : ClickHouseCatalog::Empty();
  const bool render = Is(options.Command, "compile") || Is(options.Command, "render");
  const ClickHouseCompilationResult result =
      ClickHouseCompiler().Compile(source.Text, catalog, options.Version, render);
  const bool failed = HasError(result.Diagnostics);
  if (render) {
    if (!failed && result.Sql) {
      CliIo::WriteText(*result.Sql, options.TargetPath);
      return 0;
    }
    ClickHouseCliDialectHost::PrintDiagnostics(result.Diagnostics);
    return 2;
  }
  const bool lower = Is(options.Command, "lower");
  nlohmann::ordered_json envelope = CliJson::Envelope(lower ? "lower" : "check");
  envelope["clickhouseVersion"] = options.Version.Major();
  if (lower) {
    nlohmann::ordered_json ir = nlohmann::ordered_json::array();
    std::size_t count = 0;
    if (result.SqlDocument) {
      for (const auto& statement : result.SqlDocument->Statements()) {
        ir.push_back(ClickHouseCliJson::SqlSummary(*statement));
        ++count;
      }
    }
    envelope["statementCount"] = count;
    envelope["ir"] = std::move(ir);
  }
  envelope["diagnostics"] = CliJson::DiagnosticsArray(result.Diagnostics);
  CliIo::WriteJson(envelope, options.OutputFormat, options.TargetPath);
  return failed ? 1 : 0;
}

// The payload itself is the output (no envelope); with --strict any
// diagnostic, a warning included, fails the run.
int RunInspectSql(const ClickHouseCliOptions& options, const CliSource& source,
                  const std::optional<std::string>& catalogText, const std::string& catalogName) {
  const ClickHouseCatalogPtr catalog =
      catalogText ? ClickHouseCatalog::FromJson(*catalogText, catalogName) : ClickHouseCatalog::Empty();
  // Texts with ClickHouse-only clauses that the reverse translation takes
  // without loss take the inspection's shortcut.
  const ClickHouseSqlInspectionResult result =
      ClickHouseSqlInspector::Inspect(source.Text, catalog, options.Version, &ClickHouseReverseIrProducer::IsLossless);
  CliIo::WriteJson(ClickHouseJsonContext::ToJson(result.Payload()), options.OutputFormat, options.TargetPath);
  return result.Ok() || !options.Strict ? 0 : 1;
}

// A refused text prints its diagnostics and fails with 1, and --write then
// leaves the file as it was. --check compares with line ends normalised, so
// a CRLF file that is otherwise formatted passes.
int RunFormat(const ClickHouseCliOptions& options, const CliSource& source) {
  const VelkorFormatOptions formatOptions{2, options.FormatWidth};
  const VelkorFormatResult result = VelkorSourceFormatter().Format(source.Text, formatOptions);
  if (!result.Ok()) {
    ClickHouseCliDialectHost::PrintDiagnostics(result.Diagnostics().ToVector());
    return 1;
  }
  if (options.FormatCheck) return CliIo::NormalizeForFormatComparison(source.Text) == result.Text() ? 0 : 1;
  if (options.FormatWrite) {
    if (!source.InputFilePath) throw CliUsageException("--write requires a file input.");
    // A file that is already formatted is left alone, its time stamp too.
    if (result.Text() != source.Text) CliIo::WriteRawText(result.Text(), source.InputFilePath);
    return 0;
  }
  CliIo::WriteRawText(result.Text(), options.TargetPath);
  return 0;
}

// The Velkor text when the translation succeeded and compiles again, else
// the diagnostics on standard error and exit code 1.
int RunReverse(const ClickHouseCliOptions& options, const CliSource& source,
               const std::optional<std::string>& catalogText, const std::string& catalogName) {
  const ClickHouseCatalogPtr catalog =
      catalogText ? ClickHouseCatalog::FromJson(*catalogText, catalogName) : ClickHouseCatalog::Empty();
  const ClickHouseReverseResult result = ClickHouseNativeParser().Reverse(source.Text, catalog, options.Version);
  if (result.Velkor) {
    CliIo::WriteText(*result.Velkor, options.TargetPath);
    return 0;
  }
  ClickHouseCliDialectHost::PrintDiagnostics(result.Diagnostics);
  return 1;
}

// A project folder: compile and render write one SQL file per module (and
// the cache when incremental) and print nothing on success; check compiles
// the same way but writes no file at all, neither output nor cache, and
// answers with the JSON envelope. Any Error prints every diagnostic and
// fails with 2.
int RunDirectory(const ClickHouseCliOptions& options, const std::string& root) {
  const bool check = Is(options.Command, "check");
  ClickHouseProjectCompilationOptions build;
  build.MaxDegreeOfParallelism = options.Jobs;
  build.Incremental = !check && options.Incremental;
  build.Force = options.Force;
  build.CachePath = options.CachePath;
  build.DeleteStaleOutputs = !check && options.DeleteStaleOutputs;
  build.EmitOutputs = !check;
  // Only outputs and diagnostics are shown, which lets an incremental build
  // of an unchanged project skip parsing.
  build.BuildSourceModel = false;
  build.ReadReusedOutputs = false;
  const ClickHouseProjectCompilationResult result = ClickHouseProjectCompiler().CompileDirectory(
      root, options.Dialect, options.VersionWasExplicit ? std::optional<ClickHouseVersion>(options.Version) : std::nullopt,
      options.CatalogPath, build, std::nullopt);
  // Each diagnostic is placed in its module by the source's path relative
  // to the project root: on standard error in front of its line, and in the
  // check envelope as "path" after the members every diagnostic carries.
  std::vector<std::string> paths;
  paths.reserve(result.Diagnostics.size());
  for (std::size_t i = 0; i < result.Diagnostics.size(); ++i)
    paths.push_back(i < result.DiagnosticSourcePaths.size() && !result.DiagnosticSourcePaths[i].empty()
                        ? std::filesystem::path(result.DiagnosticSourcePaths[i]).lexically_relative(root).generic_string()
                        : std::string());
  if (check) {
    nlohmann::ordered_json envelope = CliJson::Envelope("check");
    envelope["clickhouseVersion"] = options.Version.Major();
    nlohmann::ordered_json diagnostics = CliJson::DiagnosticsArray(result.Diagnostics);
    for (std::size_t i = 0; i < paths.size(); ++i)
      diagnostics[i]["path"] = paths[i].empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(paths[i]);
    envelope["diagnostics"] = std::move(diagnostics);
    CliIo::WriteJson(envelope, options.OutputFormat, options.TargetPath);
  }
  if (!HasError(result.Diagnostics)) return 0;
  ClickHouseCliDialectHost::PrintDiagnostics(result.Diagnostics, paths);
  return 2;
}

}  // namespace

}  // namespace velkor
