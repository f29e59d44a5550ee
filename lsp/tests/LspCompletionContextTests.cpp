// Where the completion cursor is: one row per place, the cursor written as
// "|" in the text, against the open document's tree and syntax model, and
// the same text without a tree (a document that is not open).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "frontend/VelkorTreeSitterLspDocument.h"
#include "lsp/LspCompletionContext.h"
#include "lsp/LspDocuments.h"
#include "syntax/Text.h"

namespace velkor::lsp {
namespace {

using K = StrictCompletionContextKind;

// Offset is not an index into Text once a character outside ASCII stands before the cursor,
// because Text holds bytes and Offset counts UTF-16 units.
struct Cursor {
  std::string Text;
  std::int64_t Offset;
};

// The text without its "|" and the UTF-16 offset where it stood.
Cursor Split(const std::string& marked) {
  const std::size_t at = marked.find('|');
  // ASSERT_NE cannot be used here because it needs a function that returns void. A row without a
  // marker is therefore recorded as a failure, with its text, and the function goes on.
  EXPECT_NE(at, std::string::npos) << marked;
  return {marked.substr(0, at) + marked.substr(at + 1),
          static_cast<std::int64_t>(text::Utf16Length(std::string_view(marked).substr(0, at)))};
}

// Passing false for open leaves out the syntax tree, as for a document that is not open. The
// snapshot and the tree are declared before the completion document that refers to them, so they
// are destroyed after it.
StrictCompletionContext Classify(const std::string& marked, bool open = true) {
  static LspDocuments documents(24);
  const Cursor cursor = Split(marked);
  const LspDocumentSnapshotPtr snapshot = documents.CreateStandaloneSnapshot("file:///t.velkor", cursor.Text, 1);
  const auto tree = open ? VelkorTreeSitterLspDocument::Create(cursor.Text) : nullptr;
  const LspCompletionDocument document(*snapshot, tree.get());
  return ClassifyStrictCompletionContext(document, cursor.Offset);
}

TEST(LspCompletionContextTest, ClassifiesTheCursorPlace) {
  struct Case {
    const char* text;
    K kind;
    // Empty braces in a row mean no qualifier. A dot after a call such as count(x). has no single
    // name before it, so that row expects none although the cursor follows a dot.
    std::optional<std::string> qualifier;
    const char* why;
  };
  // Several rows come in pairs that differ in one detail. One space before "sch" turns a possible
  // statement start into a query source. With "Ui" typed, the cursor lies in the column's type,
  // while an empty place before the bracket counts as a relation type. The three rows around T0
  // move the cursor across the method's "=": up to that sign it is in the result annotation, and
  // directly after it no longer.
  const std::vector<Case> cases = {
      {"users.|", K::RelationOperation, {}, "a dot after a relation"},
      {"users.wh|", K::RelationOperation, {}, "a word typed after the dot"},
      {"users.where(u.|)", K::ScalarExpression, "u", "a name and a dot inside where"},
      {"users.where(u.na|)", K::ScalarExpression, "u", "the word after the qualifier"},
      {"users.select(count(x).|)", K::ScalarSuffix, {}, "a dot after a call"},
      {"users.where(|)", K::ScalarExpression, {}, "inside the parentheses of where"},
      {"users.Where(u.|)", K::RelationOperation, {}, "method names match exactly: Where is no scalar method"},
      {"users.leftJoin(orders|", K::RelationOperand, {}, "a join's relation"},
      {"users.leftJoin(orders on o.|", K::ScalarExpression, "o", "after on, a qualified column"},
      {"users.union(|", K::RelationOperand, {}, "a set operation's relation"},
      {"sch|", K::TopLevel, {}, "a prefix of schema at the line start"},
      {" sch|", K::RelationOperand, {}, "indented: no keyword start, but a query source"},
      {"|", K::TopLevel, {}, "an empty document"},
      {"view v = users\n|", K::TopLevel, {}, "a blank line after a statement"},
      {"val s = 'abc|'", K::None, {}, "inside a string"},
      {"// users.|", K::None, {}, "inside a comment, even after a dot"},
      {"table t [id: Ui|nt64]", K::ScalarType, {}, "inside a column's type"},
      {"table t [id: |]", K::RelationType, {}, "no column yet: the closing bracket is the nearest node"},
      {"type T = |", K::RelationType, {}, "a type alias's definition"},
      {"extension [id: UInt64] {\n  |\n}", K::ExtensionMemberBoundary, {}, "a blank line in an extension body"},
      {"extension [id: UInt64] {\n  method m(x: Int32) =>| = self\n}", K::ResultAnnotation, {},
       "between the arrow and the body's ="},
      {"extension [id: UInt64] {\n  method m(x: Int32) => T0 |= self\n}", K::ResultAnnotation, {},
       "right before the ="},
      {"extension [id: UInt64] {\n  method m(x: Int32) => T0 =| self\n}", K::None, {}, "after the ="},
      {"extension [id: UInt64] {\n  method m(x: Int32) => T0 = self.wh|ere(x > 0)\n}", K::RelationOperation, {},
       "a step name in the body"},
      {"extension [id: UInt64] {\n  method m(x: Int32) => T0 = self.|\n}", K::ExtensionMemberBoundary, {},
       "the unfinished step lies outside the method's span"},
      {"import shop.sales { a -> b, c| }", K::ImportSelection, {}, "inside an import's braces"},
  };
  for (const Case& c : cases) {
    const StrictCompletionContext context = Classify(c.text);
    SCOPED_TRACE(c.text);
    // The extra parentheses are needed because the preprocessor splits macro arguments at commas
    // inside braces.
    EXPECT_EQ(context, (StrictCompletionContext{c.kind, c.qualifier}))
        << c.why << ": " << c.text << " gave " << context.ToString();
  }
}

// Repeats some places from the table above with no tree, to fix what the model and the text can
// tell by themselves. The string row changes its answer: with a tree a cursor inside quotes gives
// None, while here the dot before the cursor is enough for RelationOperation.
TEST(LspCompletionContextTest, WithoutATreeOnlyTheModelAndTheTextDecide) {
  struct Case {
    const char* text;
    K kind;
    std::optional<std::string> qualifier;
  };
  const std::vector<Case> cases = {
      {"users.|", K::RelationOperation, {}},
      {"users.where(u.|)", K::ScalarExpression, "u"},
      // Without a tree the capital W is not a scalar-taking method.
      {"users.Where(u.|)", K::RelationOperation, {}},
      {"users.leftJoin(orders|", K::RelationOperand, {}},
      // A string is known only from the tree.
      {"val s = 'a.|'", K::RelationOperation, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Classify(c.text, false), (StrictCompletionContext{c.kind, c.qualifier})) << c.text;
}

TEST(LspCompletionContextTest, TextRoutines) {
  // The qualifier is the one name directly before the last dot, so a.b.c gives b and not a.b. A
  // closing parenthesis or nothing at all before the dot gives none.
  EXPECT_EQ(CompletionQualifier(u"u.na"), u"u");
  EXPECT_EQ(CompletionQualifier(u"a.b.c"), u"b");
  EXPECT_EQ(CompletionQualifier(u"f(x).n"), std::nullopt);
  EXPECT_EQ(CompletionQualifier(u".n"), std::nullopt);

  // The prefix runs from the start of the cursor's line up to the cursor. Offset 3 is just after
  // the line feed and gives an empty text; an offset past the end, such as 99, is treated as the
  // end.
  EXPECT_EQ(StrictLinePrefix(u"ab\ncd", 4), u"c");
  EXPECT_EQ(StrictLinePrefix(u"ab\ncd", 3), u"");
  EXPECT_EQ(StrictLinePrefix(u"ab", 0), u"");
  EXPECT_EQ(StrictLinePrefix(u"ab", 99), u"ab");

  // The parenthesis at 3 is closed at 5, which leaves the one at 1 as the last still open. The
  // result is -1 when none is open, and also for a negative offset, which has no text before it.
  EXPECT_EQ(StrictLastUnclosed(u"f(a(b)c", 7, u'(', u')'), 1);
  EXPECT_EQ(StrictLastUnclosed(u"f(a)", 4, u'(', u')'), -1);
  EXPECT_EQ(StrictLastUnclosed(u"(", -5, u'(', u')'), -1);

  // The dot is found from the end of the word after it as well as from right behind the dot. At
  // offset 0 the dot lies after the cursor and does not count.
  EXPECT_EQ(StrictDotOffset(u"a.bc", 4), 1);
  EXPECT_EQ(StrictDotOffset(u"a.bc", 2), 1);
  EXPECT_EQ(StrictDotOffset(u"a bc", 4), std::nullopt);
  EXPECT_EQ(StrictDotOffset(u".", 0), std::nullopt);

  std::int64_t start = 0;
  std::int64_t equals = 0;
  const std::u16string method = u"extension [a: Int32] {\n  method m(x: Int32) => T0 = self\n}";
  const std::int64_t arrow = static_cast<std::int64_t>(method.find(u"=>"));
  // The region starts right after the two characters of the arrow and ends at the index of the "="
  // sign, here one past the space before it.
  EXPECT_TRUE(TryFindExtensionResultAnnotationRegion(method, arrow + 3, start, equals));
  EXPECT_EQ(start, arrow + 2);
  EXPECT_EQ(equals, static_cast<std::int64_t>(method.find(u" = self")) + 1);
  // One past the "=" is already the body. The failed call overwrites start with -1, so the value
  // from the successful call above is gone afterwards.
  EXPECT_FALSE(TryFindExtensionResultAnnotationRegion(method, equals + 1, start, equals));
  EXPECT_EQ(start, -1);
  // An arrow outside any extension method.
  EXPECT_FALSE(TryFindExtensionResultAnnotationRegion(u"f(x => x) = 1", 6, start, equals));
}

}  // namespace
}  // namespace velkor::lsp
