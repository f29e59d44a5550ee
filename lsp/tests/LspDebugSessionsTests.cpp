// Debug sessions in-process: the bounds of the session store and of a
// session's history, the fixed preview statements and the base-users URI.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "lsp/LspDebugPipeline.h"
#include "lsp/LspDebugSessions.h"
#include "lsp/LspDocuments.h"
#include "tests/support/TestEnvironment.h"

namespace velkor::lsp {
namespace {

using Json = nlohmann::ordered_json;

TEST(LspDebugSessions, HistoryKeepsItsLastEntriesWithTheirOrdinals) {
  velkor::testing::TempDirectory workspace;
  LspDocuments documents(24);
  LspDebugSessions sessions(workspace.Path().string(), 24, documents);
  const std::string id = sessions.Start(LspDebugStartParams{})["sessionId"];
  // Four commands more than the history holds. Ordinals count from 1 and starting the session uses
  // none, so the first four are dropped: the oldest entry left is number 5 and the newest equals
  // the number of commands.
  const std::size_t commands = LspDebugSessions::kMaxHistoryEntries + 4;
  for (std::size_t i = 0; i < commands; ++i) sessions.Command({id, "next"});
  const Json entries = sessions.History({id})["entries"];
  ASSERT_EQ(entries.size(), LspDebugSessions::kMaxHistoryEntries);
  EXPECT_EQ(entries.front()["ordinal"], 5);
  EXPECT_EQ(entries.back()["ordinal"], static_cast<int>(commands));
}

TEST(LspDebugSessions, ActiveSessionsPastTheBoundDropTheOldestStarted) {
  velkor::testing::TempDirectory workspace;
  LspDocuments documents(24);
  LspDebugSessions sessions(workspace.Path().string(), 24, documents);
  const std::string first = sessions.Start(LspDebugStartParams{})["sessionId"];
  const std::string second = sessions.Start(LspDebugStartParams{})["sessionId"];
  // With the two sessions above, this loop brings the total to one more than the bound. Exactly
  // one has to go, so the second session still being there shows that no more than the oldest was
  // dropped.
  for (std::size_t i = 2; i < LspDebugSessions::kMaxSessions + 1; ++i) sessions.Start(LspDebugStartParams{});
  EXPECT_EQ(sessions.SessionCount(), LspDebugSessions::kMaxSessions);
  EXPECT_FALSE(sessions.HasSession(first));
  EXPECT_TRUE(sessions.HasSession(second));
}

TEST(LspDebugSessions, PreviewStatementsByName) {
  struct Case {
    std::string Text;
    std::string Starts;
  };
  // Names are matched ignoring case and may follow other words. The line break before "from" in
  // the second row matters: it shows that the column list ends at the region, without the amount
  // of the row above.
  const std::vector<Case> cases = {
      {"main.Coastal_Revenue main.regional_revenue", "select u.user_id, u.user_name, u.region, o.amount"},
      {"x main.imported_active_users", "select u.user_id, u.user_name, u.region\nfrom"},
      {"x HIGH_VALUE_ORDERS", "select o.order_id"},
      {"main.other main.other", ""},
  };
  for (const Case& c : cases) {
    // Compares as many characters as the row gives. substr shortens a range that runs past the
    // end, so a statement that is too short fails the comparison instead of throwing.
    EXPECT_EQ(LspDebugSessions::TryBuildDebugPreviewSql(c.Text).substr(0, c.Starts.size()), c.Starts) << c.Text;
  }
  // The region filter is what sets the coastal statement apart, so it is checked together with its
  // place before the ordering; the regional one must not mention the coast at all.
  EXPECT_NE(LspDebugSessions::TryBuildDebugPreviewSql("coastal_revenue").find("  and u.region = 'coast'\norder by"),
            std::string::npos);
  EXPECT_EQ(LspDebugSessions::TryBuildDebugPreviewSql("regional_revenue").find("coast"), std::string::npos);
}

TEST(LspDebugSessions, BaseUsersUri) {
  // The last segment is replaced by shared/base_users.velkor in the same folder. Escapes such as
  // %20 stay as written, and a URI that is not a file URI, or is empty, comes back unchanged.
  EXPECT_EQ(LspDebugSessions::BaseUsersUri("file:///w/src/a.velkor"), "file:///w/src/shared/base_users.velkor");
  EXPECT_EQ(LspDebugSessions::BaseUsersUri("file:///w/my%20src/a.velkor"),
            "file:///w/my%20src/shared/base_users.velkor");
  EXPECT_EQ(LspDebugSessions::BaseUsersUri("untitled:a"), "untitled:a");
  EXPECT_EQ(LspDebugSessions::BaseUsersUri(""), "");
}

TEST(LspDebugPipeline, DeclarationLinesAndScenarios) {
  struct Case {
    std::string Line;
    std::optional<std::string> Name;
  };
  // The keyword may be indented and in any case but must be a whole word, which rules out "views".
  // A name cannot start with a digit, and a line that starts as a comment does not count.
  const std::vector<Case> cases = {
      {"view a", "a"},           {"  \tVIEW   b_2 = t", "b_2"}, {"view", std::nullopt},
      {"views x", std::nullopt}, {"view 1x", std::nullopt},     {"-- view c", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto parsed = LspDebugPipeline::TryParseDeclarationLine(c.Line);
    EXPECT_EQ(parsed ? std::optional<std::string>(parsed->second) : std::nullopt, c.Name) << c.Line;
    if (parsed) {
      // The keyword comes back in lower case even for the row that writes VIEW.
      EXPECT_EQ(parsed->first, "view");
    }
  }
  // The full coastal_revenue is looked for inside the text, ignoring case. "coastal" alone is not
  // enough and falls back to regional.
  EXPECT_EQ(LspDebugPipeline::DebugScenario("main.COASTAL_REVENUE_x"), "coastal");
  EXPECT_EQ(LspDebugPipeline::DebugScenario("preview_regional_revenue"), "preview");
  EXPECT_EQ(LspDebugPipeline::DebugScenario("coastal"), "regional");

  // The text scan: no syntax index declaration above line 1, a view keyword
  // in a line the parser did not take as a declaration.
  LspDocumentSnapshot snapshot;
  snapshot.Text = SourceText::From("x\n  View scan_me\nmore\n");
  EXPECT_EQ(LspDebugPipeline::DeclarationAtOrBeforeLine(snapshot, 9),
            (NativeDebugDeclaration{"scan_me", VelkorSyntaxKind::View, 1, 3}));
  EXPECT_EQ(LspDebugPipeline::DeclarationAtOrBeforeLine(snapshot, 0),
            (NativeDebugDeclaration{"regional_revenue", VelkorSyntaxKind::View, 0, 1}));
}

}  // namespace
}  // namespace velkor::lsp
