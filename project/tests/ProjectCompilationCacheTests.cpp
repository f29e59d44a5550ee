// The compilation cache file read back: what makes a file unreadable (an
// empty cache for the build), what is skipped, and the round trip of a
// written file.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "project/ClickHouseProjectCompiler.h"

namespace velkor {
namespace {

TEST(ProjectCompilationCache, ReadingCases) {
  struct Case {
    const char* Why;
    const char* Text;
    bool Readable;
    int Entries = 0;
  };
  const std::vector<Case> cases = {
      {"null is a new cache", "null", true},
      {"an empty object is a new cache", "{}", true},
      {"another version is used as it is", R"({"Version": 2, "CompilerFingerprint": "f"})", true},
      {"a trailing comma", R"({"Version": 1,})", false},
      {"a comment", "// note\n{}", false},
      {"not an object: array", "[]", false},
      {"not an object: number", "5", false},
      {"not an object: string", R"("x")", false},
      {"a version in a string", R"({"Version": "1"})", false},
      {"a fractional version", R"({"Version": 1.5})", false},
      {"a version beyond 32 bits", R"({"Version": 4294967296})", false},
      {"a null string", R"({"CompilerFingerprint": null})", false},
      {"a number for a string", R"({"CompilerFingerprint": 3})", false},
      {"null entries", R"({"Entries": null})", false},
      {"entries as an array", R"({"Entries": []})", false},
      {"a null entry", R"({"Entries": {"a": null}})", false},
      {"symbols as an object", R"({"Entries": {"a": {"Symbols": {}}}})", false},
      {"an enumeration by name", R"({"Entries": {"a": {"Symbols": [{"InvalidationClass": "CompileTimeExpansion"}]}}})",
       false},
      {"an enumeration out of range", R"({"Entries": {"a": {"Dependencies": [{"DependencyKind": 2}]}}})", false},
      {"unknown properties of any shape are skipped",
       R"({"Extra": {"x": [1, {"y": null}]}, "Entries": {"a": {"More": [[]], "Symbols": [{"Other": {}}]}}, "Last": 1})",
       true, 1},
      {"the last of two equal names wins", R"({"Entries": {"a": {}, "b": {}}, "Entries": {"c": {}}})", true, 1},
      {"a cut-off file", R"({"Entries": {"a": {)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    const std::optional<ProjectCompilationCache> cache = ClickHouseProjectCompiler::ParseCache(c.Text);
    ASSERT_EQ(cache.has_value(), c.Readable);
    if (cache) {
      EXPECT_EQ(static_cast<int>(cache->Entries.size()), c.Entries);
    }
  }
}

TEST(ProjectCompilationCache, ValuesAndDefaults) {
  const std::optional<ProjectCompilationCache> cache = ClickHouseProjectCompiler::ParseCache(R"({
    "Version": 7, "GeneratedAtUtc": "2026-01-02T03:04:05+00:00",
    "Entries": {"m.velkor": {"ModuleName": "m", "OutputHash": "h",
      "Symbols": [5, null, {"Name": "v", "InvalidationClass": 1}],
      "Dependencies": [{"ProviderName": "p", "DependencyKind": 1, "Unknown": "x"}]}}})");
  ASSERT_TRUE(cache);
  EXPECT_EQ(cache->Version, 7);
  EXPECT_EQ(cache->CompilerFingerprint, "");
  EXPECT_EQ(cache->GeneratedAtUtc, "2026-01-02T03:04:05+00:00");
  const ProjectCompilationCacheEntry& entry = cache->Entries.at("m.velkor");
  EXPECT_EQ(entry.ModuleName, "m");
  EXPECT_EQ(entry.CacheKey, "");
  EXPECT_EQ(entry.OutputHash, "h");
  ASSERT_EQ(entry.Symbols.size(), 3u) << "an element that is no object stands for a record of defaults";
  EXPECT_EQ(entry.Symbols[0], VelkorProjectSymbolSummary{});
  EXPECT_EQ(entry.Symbols[1], VelkorProjectSymbolSummary{});
  EXPECT_EQ(entry.Symbols[2].Name, "v");
  EXPECT_EQ(entry.Symbols[2].InvalidationClass, VelkorProjectSymbolInvalidationClass::CompileTimeExpansion);
  ASSERT_EQ(entry.Dependencies.size(), 1u);
  EXPECT_EQ(entry.Dependencies[0].ProviderName, "p");
  EXPECT_EQ(entry.Dependencies[0].DependencyKind, VelkorProjectDependencyKind::CompileTimeExpansion);
}

TEST(ProjectCompilationCache, WhatIsWrittenReadsBack) {
  ProjectCompilationCache cache;
  cache.CompilerFingerprint = std::string(64, 'a');
  cache.GeneratedAtUtc = "2026-12-17T10:00:00.5+00:00";
  for (const char* path : {"a/b.velkor", "caf\xC3\xA9 & <x>.sql", "z\xF0\x9F\x98\x80.velkor"}) {
    ProjectCompilationCacheEntry entry{"m'+`", "k", "s", std::string("/out/") + path, "o", {}, {}};
    entry.Symbols.push_back({"m", path, "v\"1\\", "view", VelkorProjectSymbolInvalidationClass::RuntimeContract, "c",
                             "b", ""});
    entry.Dependencies.push_back(
        {"m", path, "p", "p.velkor", "v", VelkorProjectDependencyKind::CompileTimeExpansion});
    cache.Entries.emplace(path, std::move(entry));
  }
  const std::string text = ClickHouseProjectCompiler::SerializeCache(cache);
  const std::optional<ProjectCompilationCache> read = ClickHouseProjectCompiler::ParseCache(text);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, cache);
  EXPECT_EQ(ClickHouseProjectCompiler::SerializeCache(*read), text);
}

}  // namespace
}  // namespace velkor
