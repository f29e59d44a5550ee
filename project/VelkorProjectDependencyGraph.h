#pragma once
// A conservative scan of the raw project sources, before anything is parsed:
// the symbols each module declares (with hashes of their contract and their
// body) and an edge from a module to every other module's symbol whose name
// occurs in it as an identifier outside strings and comments, imports or
// not. The incremental build compares these with the cached ones.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "project/ProjectCompilationCache.h"

namespace velkor {

struct VelkorProjectSourceSnapshot {
  std::string ModuleName;
  std::string RelativeSourcePath;
  std::string SourceText;
  // What the module exports as the build inferred it ("schema.name:
  // columns" per export name, lower-case keys), folded into the contracts
  // so that a contract changes whenever a relation's output shape does,
  // even when the change comes from another module. May be empty.
  std::map<std::string, std::string> ExportShapes;
};

struct VelkorProjectModuleDependencyInfo {
  std::string ModuleName;
  std::string RelativeSourcePath;
  std::vector<VelkorProjectSymbolSummary> Symbols;
  std::vector<VelkorProjectDependencyEdge> Dependencies;
  std::string ImportsHash;
};

struct VelkorProjectDependencyAnalysis {
  std::vector<VelkorProjectModuleDependencyInfo> Modules;
  std::vector<VelkorProjectSymbolSummary> Symbols;
  std::vector<VelkorProjectDependencyEdge> Dependencies;
};

struct KnownIndex;

// The scans of one analysis, kept for the next analysis of the same project:
// a module's own symbols while its snapshot is the same, and its whole
// scan while, besides, the symbols known project-wide are the same.
struct VelkorProjectDependencyScanMemo {
  struct Module {
    VelkorProjectSourceSnapshot Snapshot;
    std::vector<VelkorProjectSymbolSummary> Symbols;
    VelkorProjectModuleDependencyInfo Info;
  };
  // Relative source path → the module's last scan.
  std::map<std::string, Module> Modules;
  // What the edges were resolved against (every known symbol's module,
  // path, name and class).
  std::string KnownKey;
};

class VelkorProjectDependencyGraph {
 public:
  VelkorProjectDependencyGraph() = delete;

  // `degree` threads scan the modules side by side; the result is the same
  // for every degree.
  static VelkorProjectDependencyAnalysis Analyze(std::vector<VelkorProjectSourceSnapshot> snapshots,
                                                 std::int32_t degree = 1);
  // The same, taking from `memo` what the last analysis found for the same
  // inputs and leaving this analysis's scans in it. Same result as without.
  static VelkorProjectDependencyAnalysis Analyze(std::vector<VelkorProjectSourceSnapshot> snapshots,
                                                 std::int32_t degree, VelkorProjectDependencyScanMemo* memo);
  static VelkorProjectModuleDependencyInfo AnalyzeModule(const VelkorProjectSourceSnapshot& snapshot,
                                                         const std::vector<VelkorProjectSymbolSummary>& known);
  static std::vector<VelkorProjectSymbolSummary> ExtractPreParseSymbolSummaries(
      const VelkorProjectSourceSnapshot& snapshot);
  static std::vector<VelkorProjectDependencyEdge> ExtractConservativePreParseDependencies(
      const VelkorProjectSourceSnapshot& snapshot, const std::vector<VelkorProjectSymbolSummary>& known);

  // The same with the known symbols indexed and the module's own symbols
  // already extracted.
  static VelkorProjectModuleDependencyInfo AnalyzeModule(const VelkorProjectSourceSnapshot& snapshot,
                                                         const std::vector<VelkorProjectSymbolSummary>& known,
                                                         const KnownIndex& index,
                                                         std::vector<VelkorProjectSymbolSummary> symbols);
  static std::vector<std::string> SplitLines(std::string_view text);
  static std::string StripInlineComment(std::string_view line);
  static std::string RemoveStringsAndLineCommentsForPreParseScan(std::string_view text);
  static std::string NormalizeWhitespace(std::string_view text);
  static std::string NormalizeList(std::string_view text);
  static std::string UnqualifiedSqlName(std::string_view name);
};

}  // namespace velkor
