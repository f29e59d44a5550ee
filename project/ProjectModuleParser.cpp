#include "project/ProjectModuleParser.h"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>

#include "clickhouse/schema/ClickHouseTypes.h"
#include "clickhouse/sql/ClickHouseTreeSitterSqlParser.h"
#include "clickhouse/sql/ISqlDialectParser.h"
#include "clickhouse/sql/SqlDialectParserRegistry.h"
#include "frontend/VelkorMacroExpander.h"
#include "frontend/VelkorParser.h"
#include "project/ProjectModuleCatalogs.h"
#include "project/ProjectNaming.h"
#include "project/ProjectThreadPool.h"
#include "syntax/SourceText.h"
#include "syntax/Statements.h"
#include "syntax/VelkorDocument.h"

namespace velkor {

namespace {

ParsedProjectModule ParseSqlModule(const CompileWorkItem& item) {
  const ClickHouseTreeSitterSqlParser& sqlParser = SqlDialectParserRegistry::Resolve("clickhouse").SqlParser();
  const SqlDialectParseResult parse = sqlParser.Parse(item.SourceText);
  const SourceText source(item.SourceText);
  ParsedProjectModule module;
  module.RelativeSourcePath = item.RelativeSourcePath;
  module.ModuleName = ProjectNaming::ModuleName(item.RelativeSourcePath);
  module.Document =
      std::make_shared<const VelkorDocument>(NodeList<VelkorStatement>(), source.GetSpan(0, source.Length()));
  module.Diagnostics = parse.DiagnosticList();
  module.SqlTableExports =
      std::make_shared<const ClickHouseCatalog::TableMap>(ProjectModuleCatalogs::ExtractSqlTableExports(parse));
  module.SqlCallableExports =
      std::make_shared<const ClickHouseCatalog::CallableMap>(ProjectModuleCatalogs::ExtractSqlCallableExports(parse));
  return module;
}

ParsedProjectModule FromParse(const CompileWorkItem& item, const VelkorParseResult& parse) {
  ParsedProjectModule module;
  module.RelativeSourcePath = item.RelativeSourcePath;
  module.ModuleName = ProjectNaming::ModuleName(item.RelativeSourcePath);
  module.Document = parse.Document();
  module.Diagnostics = parse.Diagnostics();
  return module;
}

// The definitions of a provider's text; a text whose definitions cannot be
// delimited gives none (its own parse reports the fault).
std::vector<std::string> DefinitionTexts(const std::string& text) {
  try {
    return VelkorMacroExpander::ExtractDefinitionTexts(text);
  } catch (const VelkorMacroExpander::MacroExpansionException&) {
    return {};
  }
}

bool OnlyLineFeeds(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == '\n'; });
}

}  // namespace

std::vector<ParsedProjectModule> ProjectModuleParser::ParseProjectModules(const std::vector<CompileWorkItem>& items) {
  return ParseProjectModules(items, 1);
}

std::vector<ParsedProjectModule> ProjectModuleParser::ParseProjectModules(const std::vector<CompileWorkItem>& items,
                                                                          std::int32_t degree) {
  return ParseProjectModules(items, degree, {});
}

std::vector<ParsedProjectModule> ProjectModuleParser::ParseProjectModules(
    const std::vector<CompileWorkItem>& items, std::int32_t degree, const std::vector<const ParsedProjectModule*>& known,
    std::vector<ParsedProjectModule>* own) {
  // The build's threads parse into the items' own slots, each with its own
  // parser, under the caller's operation, so the modules are the same for
  // every degree; the lowest-index failure leaves.
  std::vector<ParsedProjectModule> modules(items.size());
  const VelkorParser parser;
  ProjectThreadPool::ParallelFor(items.size(), degree, [&](std::size_t i) {
    if (i < known.size() && known[i] != nullptr) {
      modules[i] = *known[i];
      return;
    }
    modules[i] = items[i].Kind == CompileWorkItemKind::Sql ? ParseSqlModule(items[i])
                                                           : FromParse(items[i], parser.Parse(items[i].SourceText));
  });
  if (own != nullptr) *own = modules;
  return ReparseModulesWithImportedMacros(items, std::move(modules), parser, degree);
}

std::vector<ParsedProjectModule> ProjectModuleParser::ReparseModulesWithImportedMacros(
    const std::vector<CompileWorkItem>& items, std::vector<ParsedProjectModule> modules, const VelkorParser& parser,
    std::int32_t degree) {
  OrderedIgnoreCaseMap<const ParsedProjectModule*> byName;
  for (const ParsedProjectModule& module : modules)
    if (!byName.Contains(module.ModuleName)) byName.Set(module.ModuleName, &module);
  std::map<std::string, const CompileWorkItem*> itemsByPath;
  for (const CompileWorkItem& item : items) itemsByPath.emplace(item.RelativeSourcePath, &item);

  // Each module's parse again is made side by side (reading the modules
  // only), then put in its place.
  std::vector<std::optional<VelkorParseResult>> reparsed(modules.size());
  ProjectThreadPool::ParallelFor(modules.size(), degree, [&](std::size_t i) {
    const ParsedProjectModule& module = modules[i];
    const auto own = itemsByPath.find(module.RelativeSourcePath);
    if (own == itemsByPath.end() || own->second->Kind != CompileWorkItemKind::Velkor || !module.Document) return;
    std::vector<std::string> definitions;
    for (const VelkorStatementPtr& statement : module.Document->Statements()) {
      const auto* import = statement->As<ImportStatement>();
      if (import == nullptr) continue;
      const ParsedProjectModule* const* provider = byName.Find(import->ModuleName());
      if (provider == nullptr) continue;
      const auto providerItem = itemsByPath.find((*provider)->RelativeSourcePath);
      if (providerItem == itemsByPath.end()) continue;
      for (std::string& definition : DefinitionTexts(providerItem->second->SourceText))
        definitions.push_back(std::move(definition));
    }
    if (!definitions.empty()) reparsed[i] = ParseWithDefinitions(parser, definitions, own->second->SourceText);
  });
  for (std::size_t i = 0; i < modules.size(); ++i) {
    if (!reparsed[i]) continue;
    modules[i].Document = reparsed[i]->Document();
    modules[i].Diagnostics = reparsed[i]->Diagnostics();
  }
  return modules;
}

VelkorParseResult ProjectModuleParser::ParseWithDefinitions(const VelkorParser& parser,
                                                            const std::vector<std::string>& definitions,
                                                            const std::string& ownText) {
  std::string prefix;
  for (const std::string& definition : definitions) {
    if (!prefix.empty()) prefix += "\n\n";
    prefix += definition;
  }
  prefix += "\n\n";
  const VelkorMacroExpansionResult expansion = VelkorMacroExpander::Expand(prefix + ownText);
  // Expansion leaves one line feed for each definition it cuts out, so the
  // definitions in front come out as a run of line feeds. Cutting that run
  // off and parsing the rest (which holds no definition any more) gives the
  // positions of the module's own text, as the editor and every other
  // diagnostic of the module count them.
  const std::string cut = VelkorMacroExpander::Expand(prefix, std::numeric_limits<std::int64_t>::max()).Source;
  std::string expandedOwn;
  if (OnlyLineFeeds(cut) && expansion.Source.compare(0, cut.size(), cut) == 0) {
    expandedOwn = expansion.Source.substr(cut.size());
  } else if (!expansion.Source.empty()) {
    // A definition of the module's own text could not be delimited: nothing
    // was expanded, and the module's own parse reports exactly that.
    return parser.Parse(ownText);
  }
  // (An expansion past the document limit hands on no text at all.)
  const VelkorParseResult parse = parser.Parse(expandedOwn);
  if (expansion.Diagnostics.empty()) return parse;
  const SourceText own(ownText);
  std::vector<VelkorDiagnostic> diagnostics;
  for (const VelkorDiagnostic& diagnostic : expansion.Diagnostics)
    diagnostics.emplace_back(diagnostic.Code(), diagnostic.Severity(), diagnostic.Message(),
                             own.GetSpan(0, ownText.empty() ? 0 : 1), diagnostic.Properties());
  diagnostics.insert(diagnostics.end(), parse.Diagnostics().begin(), parse.Diagnostics().end());
  return parse.WithDiagnostics(std::move(diagnostics));
}

}  // namespace velkor
