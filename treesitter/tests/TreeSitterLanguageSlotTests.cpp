// The remembered-outcome language slot and the grammar cache's file writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <stdexcept>

#include "treesitter/TreeSitterGrammarCache.h"
#include "treesitter/TreeSitterLanguageSlot.h"
#include "treesitter/TreeSitterNativeLanguage.h"
#include "syntax/Exceptions.h"
#include "tests/support/TestEnvironment.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;
using velkor::testing::ReadFile;
using velkor::testing::TempDirectory;

// Never reset, so the exact numbers expected below hold only while a single test run uses
// FailingBuild.
int failingBuilds = 0;

// Raises the count before throwing, so each message carries its attempt number: a second build
// would say "build 2 failed", which tells a repeated build from a remembered failure.
std::shared_ptr<const TreeSitterNativeLanguage> FailingBuild() {
  ++failingBuilds;
  throw std::runtime_error("build " + std::to_string(failingBuilds) + " failed");
}

TEST(TreeSitterLanguageSlot, AFailedBuildIsRethrownWithoutTryingAgain) {
  TreeSitterLanguageSlot slot(&FailingBuild);
  // Constructing the slot alone must not count as a request.
  EXPECT_FALSE(slot.Requested());
  for (int i = 0; i < 3; ++i) {
    try {
      slot.Language();
      FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "build 1 failed");
    }
  }
  EXPECT_EQ(failingBuilds, 1);
  EXPECT_TRUE(slot.Requested());
  // After a failure Ready returns null instead of rethrowing, even though Requested is now true.
  EXPECT_EQ(slot.Ready(), nullptr);
  // The thread's parser holder passes the remembered failure on as well, and
  // its end deletes nothing.
  TreeSitterLanguageSlot::ThreadParserHolder holder(slot);
  EXPECT_THROW(holder.Parser(), std::runtime_error);
  EXPECT_EQ(failingBuilds, 1);
}

TEST(TreeSitterGrammarCache, WritesNeverFollowALinkAtThePath) {
  TempDirectory dir;
  const fs::path target = dir.Write("outside.txt", "kept");
  const fs::path link = dir.Path() / "grammar.js";
  // Fatal on failure, because without the link the checks below would prove nothing.
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  EXPECT_THROW(TreeSitterGrammarCache::WriteWholeFile(link, "replaced"), IoException);
  EXPECT_THROW(TreeSitterGrammarCache::CopyWholeFile(target, link), IoException);
  // An exception alone is not enough: this also catches a file that was truncated or written
  // through the link before the throw.
  EXPECT_EQ(ReadFile(target), "kept");

  const fs::path plain = dir.Path() / "tree-sitter.json";
  TreeSitterGrammarCache::WriteWholeFile(plain, "longer first content");
  // The second text is shorter on purpose: overwriting without truncation would leave "shortr
  // first content".
  TreeSitterGrammarCache::WriteWholeFile(plain, "short");
  EXPECT_EQ(ReadFile(plain), "short");
}

TEST(TreeSitterGrammarCache, BlankEnvironmentValuesCountAsUnset) {
  // The last argument, 1, makes setenv replace an existing value, which the second call relies on.
  setenv("VELKOR_SLOT_TEST_VALUE", " \t", 1);
  EXPECT_EQ(TreeSitterGrammarCache::GetEnvironment("VELKOR_SLOT_TEST_VALUE"), nullptr);
  setenv("VELKOR_SLOT_TEST_VALUE", "x", 1);
  EXPECT_STREQ(TreeSitterGrammarCache::GetEnvironment("VELKOR_SLOT_TEST_VALUE"), "x");
  // Cleans up the process-wide environment and also sets up the truly unset case.
  unsetenv("VELKOR_SLOT_TEST_VALUE");
  EXPECT_EQ(TreeSitterGrammarCache::GetEnvironment("VELKOR_SLOT_TEST_VALUE"), nullptr);
}

}  // namespace
}  // namespace velkor
