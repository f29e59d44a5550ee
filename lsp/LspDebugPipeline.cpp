/*
 * Answers two debugger requests with JSON that describes a view and the steps of its pipeline. A
 * target is found by taking the nearest view declaration at or above the requested line, from the
 * syntax index or else from the text, and deriving a line range from it. The pipeline request
 * builds on that target, maps its name to one of three fixed step lists and fills in the per-step
 * fields. No query is run here, and all lines are zero-based.
 */
#include "lsp/LspDebugPipeline.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <vector>

#include "lsp/NativeLspServer.h"
#include "syntax/Text.h"

namespace velkor::lsp {

namespace {

using Json = nlohmann::ordered_json;

// Gives one more line than there are newlines, matching LineCount, so a trailing newline adds an
// empty last line. The views point into the given text, which must outlive them.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

bool IsIdentifierStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsIdentifierPart(char c) { return IsIdentifierStart(c) || (c >= '0' && c <= '9'); }
// Moves the position past the identifier it returns. If no identifier starts there, the result is
// empty and the position stays put.
std::string_view ReadAsciiIdentifier(std::string_view line, std::size_t& at) {
  const std::size_t start = at;
  if (at < line.size() && IsIdentifierStart(line[at])) {
    ++at;
    while (at < line.size() && IsIdentifierPart(line[at])) ++at;
  }
  return line.substr(start, at - start);
}

}  // namespace

std::int32_t LspDebugPipeline::LineCount(std::string_view text) {
  return static_cast<std::int32_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

// Reads whole identifiers, so "  view sales = ..." gives {"view", "sales"} while "viewer sales"
// fails on its first word. The name is copied, so the result doesn't depend on the line's storage.
std::optional<std::pair<std::string, std::string>> LspDebugPipeline::TryParseDeclarationLine(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size() && text::IsAsciiWhiteSpace(line[at])) ++at;
  if (!text::EqualsIgnoreCase(ReadAsciiIdentifier(line, at), "view")) return std::nullopt;
  while (at < line.size() && text::IsAsciiWhiteSpace(line[at])) ++at;
  const std::string_view name = ReadAsciiIdentifier(line, at);
  if (name.empty()) return std::nullopt;
  return std::make_pair(std::string("view"), std::string(name));
}

// Tries the syntax index, then the text, then a fixed name at the requested line, so callers
// receive a declaration in every case.
NativeDebugDeclaration LspDebugPipeline::DeclarationAtOrBeforeLine(const LspDocumentSnapshot& snapshot,
                                                                   std::int32_t line) {
  std::optional<NativeDebugDeclaration> best;
  if (snapshot.SyntaxIndex) {
    for (const VelkorSyntaxDeclaration& declaration : snapshot.SyntaxIndex->Declarations) {
      if (declaration.Kind != VelkorSyntaxKind::View) continue;
      // Spans count lines from 1 and the protocol from 0, hence the subtraction on both ends.
      const NativeDebugDeclaration candidate{declaration.Name, VelkorSyntaxKind::View, declaration.Span.Start.Line - 1,
                                             declaration.Span.End.Line - 1};
      // The latest start at or above the line wins. The end isn't compared, so a line below a view
      // still selects that view.
      if (candidate.Line <= line && (!best || candidate.Line > best->Line)) best = candidate;
    }
  }
  if (best) return *best;

  const std::string_view text = snapshot.Text ? std::string_view(snapshot.Text->Text()) : std::string_view();
  const std::vector<std::string_view> lines = SplitLines(text);
  const auto last = static_cast<std::int32_t>(lines.size()) - 1;
  // Scans upwards from the requested line, capped to the last one, so the nearest declaration is
  // met first. A negative line skips the loop.
  for (std::int32_t index = std::min(line, last); index >= 0; --index) {
    if (const auto parsed = TryParseDeclarationLine(lines[static_cast<std::size_t>(index)])) {
      return {parsed->second, VelkorSyntaxKind::View, index, std::min(index + 4, last)};
    }
  }
  return {"regional_revenue", VelkorSyntaxKind::View, line, line + 1};
}

// Matches substrings regardless of case, so the "main." prefix of a qualified name makes no
// difference. The returned words are the keys RootSteps compares, and the two must stay in step.
std::string LspDebugPipeline::DebugScenario(std::string_view name) {
  if (text::ContainsIgnoreCase(name, "coastal_revenue")) return "coastal";
  if (text::ContainsIgnoreCase(name, "preview_regional_revenue")) return "preview";
  return "regional";
}

// Builds the part common to all steps. A negative line becomes 0, the range covers the line's
// first character, and the label doubles as the step kind.
Json LspDebugPipeline::DebugStep(const std::string& id, const std::string& label, std::int32_t line, bool executed,
                                 const std::optional<std::string>& stepIntoName,
                                 const std::optional<std::string>& stepIntoUri) {
  const std::int32_t at = std::max(line, 0);
  Json step = Json::object();
  step["id"] = id;
  step["label"] = label;
  step["stepKind"] = label;
  step["state"] = executed ? "executed" : "pending";
  step["range"] = Json{{"start", {{"line", at}, {"character", 0}}}, {"end", {{"line", at}, {"character", 1}}}};
  step["schema"] = Json::array();
  step["rows"] = Json::array();
  // The key is left out entirely for a missing or blank name. With a name but no URI, the URI is
  // written as null.
  if (stepIntoName && !text::IsAsciiBlank(*stepIntoName)) {
    step["stepInto"] = Json{{"name", *stepIntoName}, {"uri", stepIntoUri ? Json(*stepIntoUri) : Json(nullptr)}};
  }
  return step;
}

// Only the row limit varies; the other entries are constants reported to the client.
Json LspDebugPipeline::DebugSafety(std::int32_t rowLimit) {
  Json safety = Json::object();
  safety["readOnly"] = true;
  safety["rollbackOnClose"] = true;
  safety["dmlEnabled"] = false;
  safety["dmlReason"] = "Native debug previews are read-only.";
  safety["rowsMode"] = "preview";
  safety["sqlMode"] = "hash";
  safety["rowLimit"] = rowLimit;
  return safety;
}

// Any scenario other than the two named ones gets the regional list, whose three steps take
// consecutive lines: with a query start of 4 they sit on 4, 5 and 6.
Json LspDebugPipeline::RootSteps(const std::string& scenario, std::int32_t queryStartLine) {
  const std::int32_t q = queryStartLine;
  if (scenario == "coastal") {
    return Json::array({DebugStep("coastal.source", "source", q, false, std::string("main.regional_revenue"))});
  }
  if (scenario == "preview") {
    return Json::array(
        {DebugStep("preview.body", "procedure body", q, false, std::string("main.preview_regional_revenue.Query"))});
  }
  return Json::array({DebugStep("regional.source", "imported_active_users", q, false),
                      DebugStep("regional.join", "imported_high_value_orders", q + 1, false),
                      DebugStep("regional.select", "regional_revenue", q + 2, false)});
}

Json LspDebugPipeline::DebugTarget(LspDocuments& documents, const LspDebugTargetParams& params) {
  const std::string& uri = params.Uri;
  const LspDocumentSnapshotPtr snapshot = documents.SnapshotForUri(uri);
  const std::int32_t line = params.Line;
  const NativeDebugDeclaration declaration = DeclarationAtOrBeforeLine(*snapshot, line);
  const std::int32_t last =
      std::max(0, LineCount(snapshot->Text ? std::string_view(snapshot->Text->Text()) : std::string_view()) - 1);
  // The query is taken to start on the line after the declaration. If the view is on the last
  // line, say 9 of 0 to 9, the start stays at 9, and the end below is raised so that it can't
  // precede the start.
  const std::int32_t queryStart = std::min(declaration.Line + 1, last);
  const std::int32_t queryEnd = std::max(queryStart, declaration.EndLine);

  Json target = Json::object();
  target["status"] = "ok";
  target["schemaVersion"] = kSchemaVersion;
  target["kind"] = ToString(declaration.Kind);
  target["symbolName"] = declaration.Name;
  target["qualifiedName"] = "main." + declaration.Name;
  target["uri"] = uri;
  target["declarationLine"] = declaration.Line;
  target["queryStartLine"] = queryStart;
  target["queryEndLine"] = queryEnd;
  target["initialStopLine"] = queryStart;
  target["lineBase"] = 0;
  target["safety"] = Json{{"readOnly", true}, {"rowLimit", 25}};
  // The outer Json::array keeps the single parameter object inside a list, so the client reads an
  // array whether or not there are parameters.
  target["requiredScalarParams"] = text::EqualsIgnoreCase(declaration.Name, "preview_regional_revenue")
                                       ? Json::array({{{"name", "region_filter"}, {"typeName", "VARCHAR"}}})
                                       : Json::array();
  target["requiredTableParams"] = Json::array();
  return target;
}

// Uses the same keys as a successful pipeline, so a client can read both alike. All three line
// fields repeat the requested line, and the step list is empty.
Json LspDebugPipeline::ErrorDebugPipeline(std::int32_t line, const std::string& message) {
  Json pipeline = Json::object();
  pipeline["schemaVersion"] = kSchemaVersion;
  pipeline["status"] = "error";
  pipeline["dialect"] = "clickhouse";
  pipeline["queryStartLine"] = line;
  pipeline["queryEndLine"] = line;
  pipeline["targetLine"] = line;
  pipeline["lineBase"] = 0;
  pipeline["safety"] = DebugSafety(100);
  pipeline["steps"] = Json::array();
  pipeline["message"] = message;
  return pipeline;
}

Json LspDebugPipeline::DebugPipeline(LspDocuments& documents, const LspDebugPipelineParams& params) {
  const std::int32_t targetLine = params.Target.Line;
  // A missing limit means 100, and a given one is raised to at least 1, so 0 or -5 becomes 1.
  const std::int32_t rowLimit = params.RowLimit ? std::max(1, *params.RowLimit) : 100;
  const std::string& uri = params.Target.Uri;
  // Checked before DebugTarget, which asks for the document's snapshot and uses it directly.
  if (text::IsAsciiBlank(uri) || !documents.IsOpen(uri)) {
    return ErrorDebugPipeline(targetLine, "Document is not open.");
  }
  const Json target = DebugTarget(documents, params.Target);
  const std::string scenario = DebugScenario(target["qualifiedName"].get<std::string>());
  const std::int32_t queryStart = target["queryStartLine"].get<std::int32_t>();

  Json steps = Json::array();
  std::int32_t ordinal = 0;
  // Each step is a copy that is completed and then moved into the result. Ordinals count from 0 in
  // list order.
  for (Json step : RootSteps(scenario, queryStart)) {
    // Read back from the range rather than recomputed, so it carries the lower bound of 0 that
    // DebugStep applied.
    const std::int32_t line = step["range"]["start"]["line"].get<std::int32_t>();
    step["ordinal"] = ordinal++;
    step["line"] = line;
    step["previewMode"] = "preview";
    step["capped"] = false;
    step["elapsedMs"] = 0;
    step["sqlHash"] = "";
    step["sql"] = "";
    steps.push_back(std::move(step));
  }

  Json pipeline = Json::object();
  pipeline["schemaVersion"] = kSchemaVersion;
  pipeline["status"] = "ok";
  pipeline["dialect"] = "clickhouse";
  pipeline["queryStartLine"] = target["queryStartLine"];
  pipeline["queryEndLine"] = target["queryEndLine"];
  pipeline["targetLine"] = targetLine;
  pipeline["lineBase"] = 0;
  pipeline["safety"] = DebugSafety(rowLimit);
  pipeline["steps"] = std::move(steps);
  pipeline["message"] = "Native debugger pipeline preview generated.";
  return pipeline;
}

// Both handlers capture the document store by reference, so it must outlive the server's use of
// them.
void LspDebugPipeline::Register(NativeLspServer& server, LspDocuments& documents) {
  server.AddRequest<LspDebugTargetParams>("velkor/debugLaunchTarget", [&documents](const LspDebugTargetParams& params) {
    return DebugTarget(documents, params);
  });
  server.AddRequest<LspDebugPipelineParams>("velkor/debugPipeline", [&documents](const LspDebugPipelineParams& params) {
    return DebugPipeline(documents, params);
  });
}

}  // namespace velkor::lsp
