/*
 * Turns in-memory sources into the inputs and readable outputs that stage tests compare. MakeItems
 * feeds ParseModules, while Render and SpanText flatten results to plain strings, so a failed
 * comparison prints something legible.
 */
#include "ProjectTestSupport.h"

#include <algorithm>

#include "project/ProjectModuleParser.h"
#include "syntax/Text.h"

namespace velkor::testing {

std::vector<CompileWorkItem> MakeItems(SourceFiles files) {
  // Pairs compare by path first and byte by byte, so "B.sql" comes before "a.sql". The list is a
  // copy; the caller's order is untouched.
  std::sort(files.begin(), files.end());
  std::vector<CompileWorkItem> items;
  for (auto& [path, text] : files) {
    CompileWorkItem item;
    item.SourcePath = "/project/src/" + path;
    item.RelativeSourcePath = path;
    item.SourceText = text;
    item.Kind = text::EndsWithIgnoreCase(path, ".sql") ? CompileWorkItemKind::Sql : CompileWorkItemKind::Velkor;
    items.push_back(std::move(item));
  }
  return items;
}

std::vector<ParsedProjectModule> ParseModules(const SourceFiles& files) {
  return ProjectModuleParser::ParseProjectModules(MakeItems(files));
}

std::vector<std::string> Render(const std::vector<ProjectSourceDiagnostic>& diagnostics) {
  std::vector<std::string> rendered;
  for (const ProjectSourceDiagnostic& d : diagnostics)
    rendered.push_back(d.RelativeSourcePath + " | " + d.Diagnostic.Code() + " | " + d.Diagnostic.Message());
  return rendered;
}

std::string SpanText(const SourceSpan& span) {
  return std::to_string(span.Start.Line) + ":" + std::to_string(span.Start.Column) + "-" +
         std::to_string(span.End.Line) + ":" + std::to_string(span.End.Column);
}

}  // namespace velkor::testing
