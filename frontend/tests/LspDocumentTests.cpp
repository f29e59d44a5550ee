// The incremental editor document and the node view, through the small
// fixture grammar.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "frontend/TreeSitterClickHouseSyntaxGate.h"
#include "treesitter/TreeSitterNativeLanguage.h"
#include "frontend/VelkorTreeSitterLspDocument.h"
#include "syntax/Exceptions.h"
#include "tests/support/TestEnvironment.h"

namespace velkor {
namespace {

using Document = VelkorTreeSitterLspDocument;

// The offsets count UTF-16 units, not bytes: in the surrogate case below, offset 2 of "a😀b" lies
// between the two halves of the emoji. The final false makes this an edit of a range; with true,
// as in CreateEditAndVersions, the new text replaces the whole document.
VelkorTextEdit Edit(std::int32_t start, std::int32_t oldEnd, std::string text) {
  return VelkorTextEdit{start, oldEnd, std::move(text), false};
}

// Structure of a tree: every node's type, byte range and flags, in order.
std::string TreeShape(const VelkorTreeSitterNode& root) {
  std::string out;
  std::vector<std::pair<VelkorTreeSitterNode, int>> stack{{root, 0}};
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    out += std::string(static_cast<std::size_t>(depth), ' ') + std::string(node.Type()) + " " +
           std::to_string(node.StartByte()) + "-" + std::to_string(node.EndByte()) +
           (node.IsMissing() ? " missing" : "") + (node.IsError() ? " error" : "") + "\n";
    std::vector<VelkorTreeSitterNode> children = node.Children();
    // Pushed last to first, so the first child is popped next and the lines come out parent first,
    // in source order. The depth goes into the indent, so equal nodes nested differently still
    // give different strings.
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.emplace_back(*it, depth + 1);
  }
  return out;
}

// Expected holds start, old end and new end, first as bytes and then as zero-based row and byte
// column. In "replace across lines" the edit covers units 2 to 5, but the é takes two bytes, so
// the old end is byte 6, at row 2, column 0. The new text "Z" ends at byte 3, at row 1, column 1.
TEST(InputEdit, BytesAndPointsOfAnEdit) {
  struct Case {
    const char* Name;
    const char* Text;
    VelkorTextEdit Change;
    TreeSitterInputEdit Expected;
  };
  const Case cases[] = {
      {"two-byte insert", "ab", Edit(2, 2, "\xC3\xA9"), {2, 2, 4, {0, 2}, {0, 2}, {0, 4}}},
      {"line feed insert", "ab", Edit(1, 1, "x\ny"), {1, 1, 4, {0, 1}, {0, 1}, {1, 1}}},
      {"carriage return is no line end", "a\rb\nc", Edit(2, 3, ""), {2, 3, 2, {0, 2}, {0, 3}, {0, 2}}},
      {"replace across lines", "a\n\xC3\xA9" "b\nc", Edit(2, 5, "Z"), {2, 6, 3, {1, 0}, {2, 0}, {1, 1}}},
      {"offsets clamp", "ab", Edit(2, 2, ""), {2, 2, 2, {0, 2}, {0, 2}, {0, 2}}},
      // Between the halves of 😀: the whole character is replaced and each
      // orphaned half becomes U+FFFD (3 bytes).
      {"surrogate split", "a\xF0\x9F\x98\x80" "b", Edit(2, 2, "x"), {1, 5, 8, {0, 1}, {0, 5}, {0, 8}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Document::BuildInputEdit(SourceText(c.Text), c.Change), c.Expected)
        << c.Name << ": " << Document::BuildInputEdit(SourceText(c.Text), c.Change).ToString();
  }
  // The replacement text behind the surrogate case: 3 + 1 + 3 = 7 bytes after the "a", which is
  // why the new end there is byte 8.
  EXPECT_EQ(Document::NewTextForEdit(SourceText("a\xF0\x9F\x98\x80" "b"), Edit(2, 2, "x")),
            "a\xEF\xBF\xBDx\xEF\xBF\xBD" "b");
}

TEST(LspDocument, CreateEditAndVersions) {
  auto document = Document::Create("");
  EXPECT_EQ(document->Version(), 1);
  EXPECT_TRUE(document->ChangedRanges().empty());
  EXPECT_TRUE(document->SyntaxDiagnostics().empty());
  EXPECT_FALSE(document->LastEditWasIncremental());

  document->ApplyEdit(Edit(0, 0, "t.select(a;"));
  EXPECT_EQ(document->Version(), 2);
  EXPECT_TRUE(document->LastEditWasIncremental());
  ASSERT_EQ(document->SyntaxDiagnostics().size(), 1u);
  EXPECT_EQ(document->SyntaxDiagnostics()[0].Message(), "Expected ')' to close select(...).");

  // Offset 10 is the ';' of "t.select(a;", so the bracket lands before it and the diagnostic must
  // go away.
  document->ApplyEdit(Edit(10, 10, ")"));
  EXPECT_EQ(document->Text(), "t.select(a);");
  EXPECT_EQ(document->Version(), 3);
  EXPECT_TRUE(document->SyntaxDiagnostics().empty());
  EXPECT_FALSE(document->ChangedRanges().empty());

  // With the flag set the offsets don't matter: 99 and -5 would be refused in a ranged edit. A
  // whole replacement still counts as a new version, but it is not incremental and leaves no
  // changed ranges.
  document->ApplyEdit(VelkorTextEdit{99, -5, "u;", true});
  EXPECT_EQ(document->Text(), "u;");
  EXPECT_EQ(document->Version(), 4);
  EXPECT_FALSE(document->LastEditWasIncremental());
  EXPECT_TRUE(document->ChangedRanges().empty());
}

TEST(LspDocument, RejectedEditsChangeNothing) {
  auto document = Document::Create("ab;");
  // The text has length 3, so these are an end past the text, a negative start, an end before its
  // start and a start past the text.
  const VelkorTextEdit rejected[] = {Edit(0, 4, ""), Edit(-1, 0, "x"), Edit(2, 1, "x"), Edit(4, 4, "x")};
  for (const VelkorTextEdit& edit : rejected) {
    try {
      document->ApplyEdit(edit);
      FAIL() << edit.StartOffset << "-" << edit.OldEndOffset;
    } catch (const ArgumentOutOfRangeException& e) {
      EXPECT_STREQ(e.what(), "Tree-sitter edit range is outside the current document.");
    }
    EXPECT_EQ(document->Version(), 1);
    EXPECT_EQ(document->Text(), "ab;");
  }
  document->ApplyEdit(Edit(3, 3, "\n"));  // at the very end is fine
  EXPECT_EQ(document->Version(), 2);
}

TEST(LspDocument, DisposedDocumentRefusesUse) {
  auto document = Document::Create("t;");
  document->Dispose();
  // A second Dispose must do nothing rather than throw.
  document->Dispose();
  EXPECT_THROW(document->RootNode(), ObjectDisposedException);
  EXPECT_THROW(document->ApplyEdit(Edit(0, 0, "x")), ObjectDisposedException);
  try {
    document->ReplaceSource("u;");
    FAIL();
  } catch (const ObjectDisposedException& e) {
    EXPECT_NE(std::string(e.what()).find("VelkorTreeSitterLspDocument"), std::string::npos);
  }
  // Text and version stay readable after disposal, and they show that the refused calls changed
  // nothing.
  EXPECT_EQ(document->Text(), "t;");
  EXPECT_EQ(document->Version(), 1);
}

// Random edits, including non-ASCII text and line breaks, must always leave
// the same tree and diagnostics as parsing the resulting text afresh.
TEST(LspDocument, IncrementalTreeEqualsAFreshParse) {
  const std::uint32_t seed = velkor::testing::TestSeed(12345);
  SCOPED_TRACE(velkor::testing::SeedTrace(seed));
  std::mt19937 random(seed);
  const std::vector<std::string> pieces{"t",  ".select(",  "a",  ", ", ")",   ";", "\n",     "\xC3\xA9", "[",
                                        "]", "view v = ", "\xF0\x9F\x98\x80", "(", ".where(", " ", "\r\n", "{"};
  auto document = Document::Create("view v = t.select(a, b);\nt.where([x]);\n");
  for (int step = 0; step < 300; ++step) {
    const SourceText& current = *document->CurrentSourceText();
    const std::int32_t length = current.Length();
    // The + 1 lets an edit start at the very end and keeps the modulus above zero once the text is
    // empty. An offset may also fall inside a surrogate pair, since one of the pieces is an emoji.
    std::int32_t start = static_cast<std::int32_t>(random() % static_cast<unsigned>(length + 1));
    std::int32_t end = std::min(length, start + static_cast<std::int32_t>(random() % 4));
    const std::string inserted = random() % 3 == 0 ? "" : pieces[random() % pieces.size()];
    document->ApplyEdit(Edit(start, end, inserted));
    auto fresh = Document::Create(document->Text());
    // The edited document is carried from step to step while the fresh one is parsed anew, so a
    // wrong reuse of old nodes would pile up. The assertion is fatal because later steps would
    // only repeat the first mismatch.
    ASSERT_EQ(TreeShape(document->RootNode()), TreeShape(fresh->RootNode())) << "step " << step << ": " << document->Text();
    ASSERT_EQ(document->SyntaxDiagnostics(), fresh->SyntaxDiagnostics()) << "step " << step;
  }
}

TEST(LspDocument, ChangedRangesCarrySpansOverTheNewText) {
  auto document = Document::Create("\xC3\xA9;\nt.where(a);");
  document->ApplyEdit(Edit(11, 12, "["));  // ")" becomes "[": the where step breaks
  ASSERT_FALSE(document->ChangedRanges().empty());
  for (const VelkorTreeSitterChangedRange& range : document->ChangedRanges()) {
    // Ranges are in bytes and spans in UTF-16 units. The é on the first line takes two bytes but
    // one unit, so on the second line the two counts differ by one and a mix-up would show.
    EXPECT_EQ(range.Span, document->CurrentSourceText()->GetSpanOfBytes(range.StartByte, range.EndByte));
    EXPECT_EQ(range.StartPoint.Row, 1u);
  }
}

TEST(TreeSitterNode, ChildrenFieldsTextAndSpans) {
  auto document = Document::Create("\xF0\x9F\x98\x80;\nt.select(a, \xC3\xA9, f(b));");
  const VelkorTreeSitterNode root = document->RootNode();
  EXPECT_EQ(root.Type(), "source_file");
  const std::vector<VelkorTreeSitterNode> statements = root.NamedChildren();
  ASSERT_EQ(statements.size(), 2u);
  // at() throws on a missing child, where plain indexing would be undefined behaviour.
  const VelkorTreeSitterNode query = statements[1].NamedChildren().at(0);
  EXPECT_EQ(query.ChildByFieldName("source")->Text(), "t");
  EXPECT_FALSE(query.ChildByFieldName("").has_value());
  EXPECT_FALSE(query.ChildByFieldName("no_such_field").has_value());
  EXPECT_TRUE(query.ChildrenByFieldName("").empty());

  const VelkorTreeSitterNode select = query.NamedChildren().at(1);
  EXPECT_EQ(select.Type(), "select_step");
  std::vector<std::string> items;
  for (const VelkorTreeSitterNode& item : select.ChildrenByFieldName("item")) items.push_back(item.Text());
  EXPECT_EQ(items, (std::vector<std::string>{"a", "\xC3\xA9", "f(b)"}));
  // All children include the anonymous punctuation.
  EXPECT_EQ(select.Children().size(), 9u);
  EXPECT_EQ(select.Children()[0].Type(), ".");
  EXPECT_FALSE(select.Children()[0].IsNamed());

  // The emoji takes two units, so ';' is offset 2, the line feed 3, 't' 4 and the é 16. Its column
  // is 16 - 4 + 1 = 13. In bytes the é would start at 18, so this also shows that offsets are not
  // bytes.
  const SourceSpan span = select.ChildrenByFieldName("item")[1].Span();
  EXPECT_EQ(span.ToString(), "2:13-2:14");
  EXPECT_EQ(span.Start.Offset, 16);
  EXPECT_EQ(&root.Source(), &select.Source());  // one shared text, not copies
}

}  // namespace
}  // namespace velkor
