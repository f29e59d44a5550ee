#pragma once
// Builds small projects in memory for the stage tests: work items from
// (relative path, text) pairs, parsed modules, and short renderings of
// diagnostics and spans.
#include <string>
#include <utility>
#include <vector>

#include "project/CompileWorkItem.h"
#include "project/ParsedProjectModule.h"
#include "project/ProjectSourceDiagnostic.h"

namespace velkor::testing {

using SourceFiles = std::vector<std::pair<std::string, std::string>>;

// Work items in ordinal path order, as discovery gives them; ".sql" (any
// case) makes a SQL item.
std::vector<CompileWorkItem> MakeItems(SourceFiles files);
std::vector<ParsedProjectModule> ParseModules(const SourceFiles& files);
// "path | CODE | message".
std::vector<std::string> Render(const std::vector<ProjectSourceDiagnostic>& diagnostics);
// "line:column-line:column".
std::string SpanText(const SourceSpan& span);

}  // namespace velkor::testing
