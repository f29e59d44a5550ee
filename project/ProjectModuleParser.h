#pragma once
// Parses every module of a project once: language sources with the language
// parser, ".sql" sources with the ClickHouse SQL parser (keeping their views
// and routines as exports); then re-parses each language module that imports
// macro definitions with those definitions in front of its own text.
#include <cstdint>
#include <string>
#include <vector>

#include "project/CompileWorkItem.h"
#include "project/ParsedProjectModule.h"
#include "syntax/VelkorParseResult.h"

namespace velkor {

class VelkorParser;

class ProjectModuleParser {
 public:
  ProjectModuleParser() = delete;

  // One module per work item, in the same order.
  static std::vector<ParsedProjectModule> ParseProjectModules(const std::vector<CompileWorkItem>& items);
  // The same on up to `degree` threads; the result does not depend on it.
  static std::vector<ParsedProjectModule> ParseProjectModules(const std::vector<CompileWorkItem>& items,
                                                              std::int32_t degree);
  // The same, with `known[i]`, when set, as item i's own parse (the parse
  // of the same text by an earlier build); imported macros are applied as
  // ever. `own`, when given, receives every item's own parse.
  static std::vector<ParsedProjectModule> ParseProjectModules(const std::vector<CompileWorkItem>& items,
                                                              std::int32_t degree,
                                                              const std::vector<const ParsedProjectModule*>& known,
                                                              std::vector<ParsedProjectModule>* own = nullptr);
  // Language modules whose direct imports define macros are parsed again
  // with those definitions; the others are returned unchanged. The first of
  // modules whose names are equal ignoring case is the one an import finds.
  // Runs on up to `degree` of the build's threads.
  static std::vector<ParsedProjectModule> ReparseModulesWithImportedMacros(const std::vector<CompileWorkItem>& items,
                                                                           std::vector<ParsedProjectModule> modules,
                                                                           const VelkorParser& parser,
                                                                           std::int32_t degree = 1);
  // Parses `ownText` with the macro definitions in front ("\n\n" between
  // them and before the text). Positions of the document and of every
  // diagnostic refer to `ownText` alone, as if it had been parsed by itself;
  // an expansion failure is placed at the start of `ownText`.
  static VelkorParseResult ParseWithDefinitions(const VelkorParser& parser, const std::vector<std::string>& definitions,
                                                const std::string& ownText);
};

}  // namespace velkor
