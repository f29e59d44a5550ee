// The compilation cache file read back: what makes a file unreadable (an
// empty cache for the build), what is skipped, the round trip of a written
// file and the written text itself; the stamp file beside it likewise.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "project/ClickHouseProjectCompiler.h"
#include "project/ProjectCompilationCacheJson.h"
#include "project/ProjectSourceStamps.h"
#include "tests/support/TestEnvironment.h"

namespace velkor {
namespace {

TEST(ProjectCompilationCache, ReadingCases) {
  struct Case {
    const char* Why;
    const char* Text;
    bool Readable;
    // Rows with an unreadable text leave this out, as there is no cache whose entries could be
    // counted.
    int Entries = 0;
  };
  // Two rows need their numbers. 4294967296 is 2 to the power 32, one more than 32 bits can hold,
  // so it must be refused and not wrapped to 0. With two "Entries" objects, the first holding a
  // and b and the second c, the count of 1 shows that the second replaces the first; merging them
  // would give 3.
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
    // ASSERT ends the whole test at the first row that differs, so later rows are not run; the
    // trace above names the row.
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
  // Reading does not judge the version: 7 is handed on as found, and a caller that cares has to
  // compare it.
  EXPECT_EQ(cache->Version, 7);
  // A string property that is absent reads as empty, whereas one present as null makes the whole
  // file unreadable, as the cases above show.
  EXPECT_EQ(cache->CompilerFingerprint, "");
  EXPECT_EQ(cache->GeneratedAtUtc, "2026-01-02T03:04:05+00:00");
  const ProjectCompilationCacheEntry& entry = cache->Entries.at("m.velkor");
  EXPECT_EQ(entry.ModuleName, "m");
  EXPECT_EQ(entry.CacheKey, "");
  EXPECT_EQ(entry.OutputHash, "h");
  // The elements 5 and null keep their places, so the real record is at index 2. This is looser
  // than for the entries themselves, where a null value makes the file unreadable.
  ASSERT_EQ(entry.Symbols.size(), 3u) << "an element that is no object stands for a record of defaults";
  EXPECT_EQ(entry.Symbols[0], VelkorProjectSymbolSummary{});
  EXPECT_EQ(entry.Symbols[1], VelkorProjectSymbolSummary{});
  EXPECT_EQ(entry.Symbols[2].Name, "v");
  // Enumerations are stored as numbers; 1 is CompileTimeExpansion both here and for the dependency
  // kind below.
  EXPECT_EQ(entry.Symbols[2].InvalidationClass, VelkorProjectSymbolInvalidationClass::CompileTimeExpansion);
  ASSERT_EQ(entry.Dependencies.size(), 1u);
  EXPECT_EQ(entry.Dependencies[0].ProviderName, "p");
  EXPECT_EQ(entry.Dependencies[0].DependencyKind, VelkorProjectDependencyKind::CompileTimeExpansion);
}

TEST(ProjectCompilationCache, WhatIsWrittenReadsBack) {
  ProjectCompilationCache cache;
  cache.CompilerFingerprint = std::string(64, 'a');
  cache.GeneratedAtUtc = "2026-12-17T10:00:00.5+00:00";
  // The paths serve as map keys and as values, so escaping is tried in both positions: plain ASCII
  // with a slash, a two-byte character with markup signs and spaces, and a four-byte character
  // that needs a surrogate pair.
  for (const char* path : {"a/b.velkor", "caf\xC3\xA9 & <x>.sql", "z\xF0\x9F\x98\x80.velkor"}) {
    ProjectCompilationCacheEntry entry{"m'+`", "k", "s", std::string("/out/") + path, "o", {}, {}};
    // The name holds a quote and ends in a backslash, which would swallow the closing quote of the
    // JSON string if it were written unescaped.
    entry.Symbols.push_back({"m", path, "v\"1\\", "view", VelkorProjectSymbolInvalidationClass::RuntimeContract, "c",
                             "b", ""});
    entry.Dependencies.push_back(
        {"m", path, "p", "p.velkor", "v", VelkorProjectDependencyKind::CompileTimeExpansion});
    // The entry is moved only after both lists are filled; it must not be used after this line.
    cache.Entries.emplace(path, std::move(entry));
  }
  const std::string text = ClickHouseProjectCompiler::SerializeCache(cache);
  const std::optional<ProjectCompilationCache> read = ClickHouseProjectCompiler::ParseCache(text);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, cache);
  // Writing the cache that was read must give the same bytes again, so a load and save without
  // changes leaves the text as it was.
  EXPECT_EQ(ClickHouseProjectCompiler::SerializeCache(*read), text);
}

// The file's exact text, which other tools read: two-space indentation, LF,
// a final LF, empty lists on one line, and everything outside printable
// ASCII (and " & ' + < > `) as \u with four upper-case digits, astral
// characters as surrogate pairs.
TEST(ProjectCompilationCache, WrittenTextIsPinned) {
  // A default cache is written with every property present, down to a placeholder time and an
  // empty Entries object. This literal is an ordinary string, so the backslash of the escaped plus
  // sign is doubled.
  EXPECT_EQ(ProjectCompilationCacheJson::Serialize(ProjectCompilationCache{}),
            "{\n"
            "  \"Version\": 1,\n"
            "  \"CompilerFingerprint\": \"\",\n"
            "  \"GeneratedAtUtc\": \"0001-01-01T00:00:00\\u002B00:00\",\n"
            "  \"Entries\": {}\n"
            "}\n");

  ProjectCompilationCache cache;
  cache.CompilerFingerprint = "f";
  cache.GeneratedAtUtc = "2026-12-17T10:00:00.5+00:00";
  ProjectCompilationCacheEntry entry{"m", "k", "s", "/out/caf\xC3\xA9 <1>.sql", "o", {}, {}};
  entry.Symbols.push_back({"m", "a.velkor", "v\"1\\\t'+`&", "view",
                           VelkorProjectSymbolInvalidationClass::CompileTimeExpansion, "c", "b", "e\xF0\x9F\x98\x80"});
  // RuntimeContract here and CompileTimeExpansion in the symbol above pin the written numbers 0
  // and 1. Renumbering the enumerators would change the meaning of files already on disk.
  entry.Dependencies.push_back({"n", "b.velkor", "m", "a.velkor", "v", VelkorProjectDependencyKind::RuntimeContract});
  cache.Entries.emplace("a.velkor", std::move(entry));
  // The second entry has no symbols or dependencies, which pins the [] form and the comma between
  // entries.
  cache.Entries.emplace("b.velkor", ProjectCompilationCacheEntry{"n", "k2", "s2", "/out/b.sql", "o2", {}, {}});
  EXPECT_EQ(ProjectCompilationCacheJson::Serialize(cache), R"({
  "Version": 1,
  "CompilerFingerprint": "f",
  "GeneratedAtUtc": "2026-12-17T10:00:00.5\u002B00:00",
  "Entries": {
    "a.velkor": {
      "ModuleName": "m",
      "CacheKey": "k",
      "SourceHash": "s",
      "OutputPath": "/out/caf\u00E9 \u003C1\u003E.sql",
      "OutputHash": "o",
      "Symbols": [
        {
          "ModuleName": "m",
          "RelativeSourcePath": "a.velkor",
          "Name": "v\u00221\\\t\u0027\u002B\u0060\u0026",
          "Kind": "view",
          "InvalidationClass": 1,
          "ContractHash": "c",
          "BodyHash": "b",
          "ExpansionHash": "e\uD83D\uDE00"
        }
      ],
      "Dependencies": [
        {
          "ConsumerModuleName": "n",
          "ConsumerRelativeSourcePath": "b.velkor",
          "ProviderModuleName": "m",
          "ProviderRelativeSourcePath": "a.velkor",
          "ProviderName": "v",
          "DependencyKind": 0
        }
      ]
    },
    "b.velkor": {
      "ModuleName": "n",
      "CacheKey": "k2",
      "SourceHash": "s2",
      "OutputPath": "/out/b.sql",
      "OutputHash": "o2",
      "Symbols": [],
      "Dependencies": []
    }
  }
}
)");
}

// The stamp file: files' stamps and the cache's seal read back as written;
// any damage makes the whole file read as nothing (a slower build, never a
// trusted half).
TEST(ProjectSourceStampFile, WrittenReadsBackAndDamageReadsAsNothing) {
  const std::string hash(64, 'a');
  ProjectSourceStamps::File file;
  file.Files["/p/src/a.velkor"] = ProjectSourceStamp{{12, 1'000'000'001, 1'000'000'002, 7}, hash};
  // The values probe the limits: a zero, a negative number, and 2 to the power 64 less 1, which
  // needs an unsigned 64-bit field. The path has spaces and can do without quoting because it is
  // the last item on its line.
  file.Files["/p/generated/a with space.sql"] = ProjectSourceStamp{{0, -5, 3, 18446744073709551615ull}, hash};
  file.Cache = ProjectCacheSeal{{3'000'000, 4, 5, 6}, std::string(64, 'f')};
  const std::string text = ProjectSourceStamps::Serialize(file);
  EXPECT_EQ(ProjectSourceStamps::Parse(text), file);
  // The seal is optional: a file without one must read back without one, its stamps intact.
  ProjectSourceStamps::File unsealed = file;
  unsealed.Cache.reset();
  EXPECT_EQ(ProjectSourceStamps::Parse(ProjectSourceStamps::Serialize(unsealed)), unsealed);

  const std::string seal = "cache 3000000 4 5 6 " + std::string(64, 'f') + "\n";
  // The damaged texts below are cut from this text and rely on the seal line being spelled like
  // this and standing last.
  ASSERT_NE(text.find(seal), std::string::npos) << text;
  struct Case {
    const char* Why;
    std::string Text;
  };
  // The cuts count back from the final LF. Dropping 1 character removes just that LF; dropping 2
  // and adding z swaps the digest's last digit for a letter outside hexadecimal; dropping 3 leaves
  // 62 digits where 64 are needed. The rows with a whole text of their own carry the valid header,
  // so only their stamp or seal line can be at fault.
  for (const Case& c : {
           Case{"the previous version's header", "velkor-source-stamps 1\n" + text.substr(text.find('\n') + 1)},
           Case{"no header", text.substr(text.find('\n') + 1)},
           Case{"the last line cut short", text.substr(0, text.size() - 1)},
           Case{"a seal twice", text + seal},
           Case{"a seal's digest not a hash", text.substr(0, text.size() - 2) + "z\n"},
           Case{"a seal's digest too short", text.substr(0, text.size() - 3) + "\n"},
           Case{"a seal without its inode", "velkor-source-stamps 2\ncache 1 2 3 " + std::string(64, 'f') + "\n"},
           Case{"a file's hash in capitals", "velkor-source-stamps 2\n1 2 3 4 " + std::string(64, 'A') + " /p/a.sql\n"},
           Case{"a file without a path", "velkor-source-stamps 2\n1 2 3 4 " + hash + "\n"},
       }) {
    SCOPED_TRACE(c.Why);
    // Parse reports damage as a default File, not as an error, so a caller cannot tell it from a
    // file with no stamps. Lines that were still good are dropped too.
    EXPECT_EQ(ProjectSourceStamps::Parse(c.Text), ProjectSourceStamps::File{});
  }
}

// A stamped file's text is given only while the file is the one stamped
// and unchanged, and never through a link.
TEST(ProjectSourceStampFile, ReadStampedTrustsOnlyTheStampedFile) {
  testing::TempDirectory dir;
  // The text starts with the three bytes of a UTF-8 byte order mark, which ReadStamped leaves out
  // of what it returns.
  const std::filesystem::path path = dir.Write("out.sql", "\xEF\xBB\xBFSELECT 1\n");
  const std::optional<ProjectFileStamp> stamp = ProjectSourceStamps::StatOutput(path.string());
  ASSERT_TRUE(stamp);
  EXPECT_EQ(ProjectSourceStamps::ReadStamped(path.string(), *stamp), "SELECT 1\n");
  // Each altered copy differs from the true stamp in a single field, so each refusal can be put
  // down to that field. The copy is taken afresh below for the same reason.
  ProjectFileStamp other = *stamp;
  other.Size += 1;
  EXPECT_EQ(ProjectSourceStamps::ReadStamped(path.string(), other), std::nullopt);
  other = *stamp;
  other.ChangedNs -= 1;
  EXPECT_EQ(ProjectSourceStamps::ReadStamped(path.string(), other), std::nullopt);
  // The link leads to the very file that was stamped, so the two refusals below come from the link
  // itself and not from other contents.
  std::filesystem::create_symlink(path, dir.Path() / "link.sql");
  EXPECT_EQ(ProjectSourceStamps::ReadStamped((dir.Path() / "link.sql").string(), *stamp), std::nullopt);
  EXPECT_EQ(ProjectSourceStamps::StatOutput((dir.Path() / "link.sql").string()), std::nullopt);
  // Rewritten with the same size: the change time moves.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << "\xEF\xBB\xBFSELECT 2\n";
  // Both texts are 12 bytes long, mark included, so size cannot tell them apart. The temporary
  // stream above is destroyed at the end of its statement, which flushes and closes the file
  // before this read.
  EXPECT_EQ(ProjectSourceStamps::ReadStamped(path.string(), *stamp), std::nullopt);
  // A missing file gives the same empty result as a changed one and does not throw.
  EXPECT_EQ(ProjectSourceStamps::ReadStamped((dir.Path() / "missing.sql").string(), *stamp), std::nullopt);
}

}  // namespace
}  // namespace velkor
