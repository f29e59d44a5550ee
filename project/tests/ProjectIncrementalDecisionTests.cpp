// Which modules an incremental build compiles, decided from the cache of the
// previous build and the dependency scan of the current sources.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "project/ClickHouseProjectCompiler.h"
#include "project/ProjectNaming.h"
#include "project/StableHash.h"
#include "project/VelkorProjectDependencyGraph.h"
#include "tests/support/TestEnvironment.h"

namespace velkor {
namespace {

using Sources = std::map<std::string, std::string>;
using Paths = std::set<std::string>;

// Items whose outputs exist under `dir`; the cache key follows the text.
std::vector<CompileWorkItem> Items(const testing::TempDirectory& dir, const Sources& sources) {
  std::vector<CompileWorkItem> items;
  for (const auto& [path, text] : sources) {
    CompileWorkItem item;
    item.SourcePath = (dir.Path() / "src" / path).string();
    item.RelativeSourcePath = path;
    // The output is really written, since a module whose output file is gone gets compiled even
    // when nothing else changed. No file is created at SourcePath; the text travels in SourceText.
    item.OutputPath = dir.Write("out/" + path + ".sql", "SELECT 1;").string();
    item.SourceText = text;
    item.SourceHash = StableHash(text);
    item.CacheKey = StableHash(path + "\n" + item.SourceHash);
    items.push_back(std::move(item));
  }
  return items;
}

VelkorProjectDependencyAnalysis Analyze(const Sources& sources) {
  std::vector<VelkorProjectSourceSnapshot> snapshots;
  for (const auto& [path, text] : sources) snapshots.push_back({ProjectNaming::ModuleName(path), path, text, {}});
  return VelkorProjectDependencyGraph::Analyze(snapshots);
}

// The cache a build of `sources` leaves.
ProjectCompilationCache CacheOf(const std::vector<CompileWorkItem>& items, const VelkorProjectDependencyAnalysis& analysis) {
  ProjectCompilationCache cache;
  cache.CompilerFingerprint = "fingerprint";
  for (const CompileWorkItem& item : items) {
    // The entry describes what Items left on disk: the output hash is that of the text SELECT 1;
    // which Items writes to each output. Change one and the other has to follow.
    ProjectCompilationCacheEntry entry{ProjectNaming::ModuleName(item.RelativeSourcePath), item.CacheKey,
                                       item.SourceHash, item.OutputPath, StableHash("SELECT 1;"), {}, {}};
    // Symbols and dependencies come from the previous build's own scan, matched by path and not by
    // position. They are the old side of the comparison: contracts to hold against the new ones,
    // and the consumers of symbols that may be gone by now.
    for (const auto& info : analysis.Modules)
      if (info.RelativeSourcePath == item.RelativeSourcePath) {
        entry.Symbols = info.Symbols;
        entry.Dependencies = info.Dependencies;
      }
    cache.Entries.emplace(item.RelativeSourcePath, std::move(entry));
  }
  return cache;
}

// The chain runs raw, a, b, c, each reading the one before. The value cutoff of a enters b twice,
// in the filter of vb and through doubled, which c uses in turn. The view in lone reads a t that
// no module here declares.
const Sources kChain = {
    {"raw.sql", "CREATE VIEW analytics.raw AS\nSELECT\n  1 AS id,\n  2.5 AS amount;\n"},
    {"a.velkor", "import raw\n\nview va = raw.where(amount > 0).select(id, amount)\n\nval cutoff = 3\n"},
    {"b.velkor", "import a\n\nview vb = va.where(amount > cutoff).select(id, amount)\n\nval doubled = cutoff\n"},
    // Names nothing of a, only b's symbols.
    {"c.velkor", "import b\n\nview vc = vb.select(id)\n\nview vd = vb.where(id > doubled).select(id)\n"},
    {"lone.velkor", "view lone = t.select(x)\n"},
};

TEST(ProjectIncrementalDecision, CompilesChangedModulesAndTheConsumersOfChangedSymbols) {
  struct Case {
    const char* Why;
    Sources Edits;  // "" deletes the source
    // The set must match exactly, so one module too many fails as well. A deleted source does not
    // appear in it, having nothing left to compile.
    Paths Expected;
  };
  // Dropping amount from va changes its contract, so b compiles; the text of vb is untouched, so c
  // does not. Setting cutoff to 4 goes further: doubled in b expands to cutoff, its expansion
  // changes too, and c, which uses doubled, compiles although it does not name cutoff. After va is
  // renamed to wa, no symbol va is left in the new sources, but b used it in the previous build
  // and compiles.
  const Case cases[] = {
      {"nothing changed", {}, {}},
      {"a comment only", {{"a.velkor", "import raw\n// note\nview va = raw.where(amount > 0).select(id, amount)\n\nval cutoff = 3\n"}},
       {"a.velkor"}},
      {"a comment inside a view's block",
       {{"a.velkor", "import raw\n\nview va = raw.where(amount > 0).select(id, amount) // keep positive\n\nval cutoff = 3\n"}},
       {"a.velkor"}},
      {"a runtime contract stops at the direct consumers",
       {{"a.velkor", "import raw\n\nview va = raw.where(amount > 0).select(id)\n\nval cutoff = 3\n"}},
       {"a.velkor", "b.velkor"}},
      {"a filter is part of a view's contract",
       {{"a.velkor", "import raw\n\nview va = raw.where(amount > 1).select(id, amount)\n\nval cutoff = 3\n"}},
       {"a.velkor", "b.velkor"}},
      {"a compile-time expansion travels through the consumers' own expansions",
       {{"a.velkor", "import raw\n\nview va = raw.where(amount > 0).select(id, amount)\n\nval cutoff = 4\n"}},
       {"a.velkor", "b.velkor", "c.velkor"}},
      {"a multi-line SQL view without FROM is a symbol",
       {{"raw.sql", "CREATE VIEW analytics.raw AS\nSELECT\n  1 AS id;\n"}},
       {"raw.sql", "a.velkor"}},
      {"a renamed symbol: old and new consumers",
       {{"a.velkor", "import raw\n\nview wa = raw.where(amount > 0).select(id, amount)\n\nval cutoff = 3\n"}},
       {"a.velkor", "b.velkor"}},
      {"a deleted provider: its consumers", {{"lone.velkor", ""}, {"raw.sql", ""}}, {"a.velkor"}},
      {"a new module", {{"new.velkor", "view fresh = vc.select(id)\n"}}, {"new.velkor"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    testing::TempDirectory dir;
    const std::vector<CompileWorkItem> before = Items(dir, kChain);
    const ProjectCompilationCache cache = CacheOf(before, Analyze(kChain));
    Sources after = kChain;
    for (const auto& [path, text] : c.Edits) {
      if (text.empty()) after.erase(path);
      else after[path] = text;
    }
    ClickHouseProjectCompilationOptions options;
    options.Incremental = true;
    // Items writes an output for each edited source, new.velkor included, so no module is picked
    // here because of a missing file. What sets new.velkor apart is that the cache has no entry
    // for it.
    const Paths compiled = ClickHouseProjectCompiler::DetermineModulesToCompile(Items(dir, after), cache, options,
                                                                                "fingerprint", Analyze(after));
    EXPECT_EQ(compiled, c.Expected);
  }
}

TEST(ProjectIncrementalDecision, EverythingCompilesWithoutAUsableCache) {
  testing::TempDirectory dir;
  const std::vector<CompileWorkItem> items = Items(dir, kChain);
  const ProjectCompilationCache cache = CacheOf(items, Analyze(kChain));
  const Paths all = {"a.velkor", "b.velkor", "c.velkor", "lone.velkor", "raw.sql"};
  ClickHouseProjectCompilationOptions options;
  options.Incremental = true;
  // Each of the three calls that expect all modules spoils one condition for reuse and keeps the
  // same cache: first the fingerprint, then Force, then the options reset to their defaults.
  EXPECT_EQ(ClickHouseProjectCompiler::DetermineModulesToCompile(items, cache, options, "other", Analyze(kChain)), all);
  options.Force = true;
  EXPECT_EQ(ClickHouseProjectCompiler::DetermineModulesToCompile(items, cache, options, "fingerprint", Analyze(kChain)),
            all);
  options = {};
  EXPECT_EQ(ClickHouseProjectCompiler::DetermineModulesToCompile(items, cache, options, "fingerprint", Analyze(kChain)),
            all);
  // An output deleted by hand compiles its module only.
  options.Incremental = true;
  // Items come in path order, so index 1 is b.velkor. Its consumer c is not compiled along with
  // it, since the sources, and with them the contracts, are unchanged.
  std::filesystem::remove(items[1].OutputPath);
  EXPECT_EQ(ClickHouseProjectCompiler::DetermineModulesToCompile(items, cache, options, "fingerprint", Analyze(kChain)),
            Paths{items[1].RelativeSourcePath});
}

TEST(ProjectDependencyGraph, SymbolsAndEdges) {
  // No module here has an import, so edges come from the names used in the text. The module q
  // reads daily, but has orders just in a comment and n just in a string, which leaves one edge.
  // For r.sql the symbol drops the schema and the outer quotes, and the doubled quote inside the
  // name becomes a single one.
  const auto analysis = Analyze({
      {"p.velkor", "table orders [id: UInt64]\nview daily = orders.select(id)\nval n = 1\n"},
      {"q.velkor", "view x = daily.select(id) // orders\nview y = 'n'.select(id)\n"},
      {"r.sql", "CREATE OR REPLACE VIEW db.\"Odd\"\"Name\" AS\nSELECT 1;\n"},
  });
  std::vector<std::string> symbols, edges;
  for (const auto& s : analysis.Symbols) symbols.push_back(s.RelativeSourcePath + " " + s.Kind + " " + s.Name);
  for (const auto& e : analysis.Dependencies)
    edges.push_back(e.ConsumerRelativeSourcePath + " -> " + e.ProviderRelativeSourcePath + " " + e.ProviderName);
  EXPECT_EQ(symbols, (std::vector<std::string>{"p.velkor table orders", "p.velkor view daily", "p.velkor val n",
                                               "q.velkor view x", "q.velkor view y", "r.sql view Odd\"Name"}));
  // Names inside strings and after "//" are no dependencies.
  EXPECT_EQ(edges, (std::vector<std::string>{"q.velkor -> p.velkor daily"}));
}

// Long declarations, over many lines or on one line, are scanned like short
// ones; a backtracking matcher ran out of stack on a select list this long.
TEST(ProjectDependencyGraph, LongDeclarationsAreScannedLikeShortOnes) {
  // Builds two modules of 20001 columns each, the SQL one with a line per column, the velkor one
  // with all of them on a single line. Just the name of the last column varies, so a scan that
  // stopped early would see no difference between two calls.
  const auto sources = [](const std::string& lastColumn) {
    std::string sql = "CREATE VIEW shop.big AS\nSELECT\n";
    std::string velkor = "import big\n\nview wide = big.select(";
    for (int i = 0; i < 20000; ++i) {
      sql += "  " + std::to_string(i) + " AS c" + std::to_string(i) + ",\n";
      velkor += "c" + std::to_string(i) + ", ";
    }
    sql += "  0 AS " + lastColumn + "\nFROM shop.orders;\n";
    velkor += lastColumn + ")\n";
    return Sources{{"big.sql", sql}, {"wide.velkor", velkor}};
  };
  const auto before = Analyze(sources("last"));
  const auto after = Analyze(sources("final"));
  std::vector<std::string> symbols;
  for (const auto& s : before.Symbols) symbols.push_back(s.RelativeSourcePath + " " + s.Kind + " " + s.Name);
  EXPECT_EQ(symbols, (std::vector<std::string>{"big.sql view big", "wide.velkor view wide"}));
  ASSERT_EQ(before.Dependencies.size(), 1u);
  EXPECT_EQ(before.Dependencies[0].ProviderName, "big");
  // Both contracts hold their whole projection: the last column counts.
  ASSERT_EQ(after.Symbols.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) EXPECT_NE(before.Symbols[i].ContractHash, after.Symbols[i].ContractHash) << i;
}

}  // namespace
}  // namespace velkor
