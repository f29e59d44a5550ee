// The records an incremental mapping takes over after an edit must be those
// a full mapping of the new text builds, spans included, and the document's
// dump joined from kept parts must be the dump of the whole document.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "frontend/TreeSitterVelkorDocumentMapper.h"
#include "frontend/VelkorIncrementalMapping.h"
#include "frontend/VelkorTreeSitterLspDocument.h"
#include "syntax/SyntaxDump.h"
#include "treesitter/TreeSitterNativeLanguage.h"
#include "syntax/SyntaxNodes.h"
#include "syntax/SyntaxSpanShift.h"
#include "syntax/Text.h"
#include "syntax/VelkorParseResult.h"
#include "tests/support/TestEnvironment.h"

namespace velkor {
namespace {

std::string Describe(const VelkorParseResult& result) {
  SyntaxDumpOptions options;
  options.Spans = true;
  std::string out = SyntaxDump::Render(result.Document(), options);
  for (const VelkorDiagnostic& diagnostic : result.Diagnostics())
    out += "\n" + TreeSitterVelkorDocumentMapper::DiagnosticKey(diagnostic);
  return out;
}

// Applies the edit to the document and checks the incremental mapping of the
// new tree against a full one; returns how many nodes were taken over.
std::size_t EditAndCompare(VelkorTreeSitterLspDocument& document, VelkorIncrementalMapping& mapping,
                           const VelkorTextEdit& edit) {
  VelkorMappingChange change;
  change.PreviousText = document.CurrentSourceText();
  change.Edit = edit;
  document.ApplyEdit(edit);
  change.ChangedRanges = &document.ChangedRanges();
  SCOPED_TRACE("text " + nlohmann::json(document.Text()).dump());
  const VelkorParseResult taken = mapping.Map(document.RootNode(), &document.SyntaxDiagnostics(), &change);
  TreeSitterVelkorDocumentMapper mapper;
  const VelkorParseResult full = mapper.Map(document.Text(), document.RootNode(), &document.SyntaxDiagnostics());
  EXPECT_EQ(Describe(taken), Describe(full));
  EXPECT_EQ(mapping.DocumentDump(), SyntaxDump::Render(full.Document()));
  return mapping.ReusedNodes();
}

const std::string kDocument =
    "table t [id: UInt64, name: String, amount: Float64]\n"
    "t\n  .where(id > 1)\n  .select(id, name, amount * 2 -> doubled)\n  .orderBy(id)\n  .limit(10)\n"
    "t.where(name == '\xF0\x9F\x98\x80').select(id -> key)\n"
    "\n"
    "u.select(amount -> total)\n"
    "t.select(id -> key).where(key == 2)\n";

struct EditCase {
  const char* Name;
  std::string Text;
  std::int32_t Start;
  std::int32_t End;
  std::string Inserted;
  // Whether some statement must be taken over rather than mapped again.
  bool Reuses;
};

std::int32_t At(const std::string& text, const std::string& needle) {
  return static_cast<std::int32_t>(SourceText::From(text)->ByteToUtf16(text.find(needle)));
}

TEST(IncrementalMappingTest, EditsMapLikeAFullMapping) {
  const std::string crlf = "table t [id: UInt64]\r\nt.select(id)\r\nt.where(id > 1)\r\n";
  const std::vector<EditCase> cases = {
      {"blank inside a statement", kDocument, At(kDocument, ".where(name"), At(kDocument, ".where(name"), " ", true},
      {"letter into a name", kDocument, At(kDocument, "key)."), At(kDocument, "key)."), "x", true},
      {"line break between statements", kDocument, At(kDocument, "u.select"), At(kDocument, "u.select"), "\n",
       true},
      {"joining two statements", kDocument, At(kDocument, "u.select") - 1, At(kDocument, "u.select"), "", true},
      {"splitting a statement", kDocument, At(kDocument, ".select(id)\n"), At(kDocument, ".select(id)\n"), "\n",
       true},
      {"astral character before later statements", kDocument, At(kDocument, "'\xF0\x9F\x98\x80'") + 1,
       At(kDocument, "'\xF0\x9F\x98\x80'") + 1, "\xF0\x9F\x98\x81", true},
      {"half a surrogate pair replaced", kDocument, At(kDocument, "'\xF0\x9F\x98\x80'") + 2,
       At(kDocument, "'\xF0\x9F\x98\x80'") + 3, "x", true},
      {"statement inserted on the first line", kDocument, 0, 0, "table u [a: String]\n", true},
      {"text after the last statement", kDocument, SourceText::From(kDocument)->Length() - 1,
       SourceText::From(kDocument)->Length() - 1, "\nu.select(a)", true},
      {"unclosed string", kDocument, At(kDocument, "u.select"), At(kDocument, "u.select"), "'", false},
      {"blank in a CRLF text", crlf, At(crlf, "t.select"), At(crlf, "t.select"), " ", true},
      {"CR removed from a CRLF line end", crlf, At(crlf, "\r\nt.where"), At(crlf, "\r\nt.where") + 1, "", true},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<VelkorTreeSitterLspDocument> document = VelkorTreeSitterLspDocument::Create(c.Text);
    VelkorIncrementalMapping mapping;
    const VelkorParseResult opened = mapping.Map(document->RootNode(), &document->SyntaxDiagnostics(), nullptr);
    EXPECT_EQ(mapping.ReusedNodes(), 0u);
    EXPECT_TRUE(opened.Diagnostics().empty()) << Describe(opened);
    EXPECT_EQ(mapping.DocumentDump(), SyntaxDump::Render(opened.Document()));
    const std::size_t reused = EditAndCompare(*document, mapping, VelkorTextEdit{c.Start, c.End, c.Inserted, false});
    if (c.Reuses) {
      EXPECT_GT(reused, 0u);
    }
    document->Dispose();
  }
}

TEST(IncrementalMappingTest, RandomEditsInARowMapLikeAFullMapping) {
  const std::uint32_t seed = testing::TestSeed(20261217);
  SCOPED_TRACE(testing::SeedTrace(seed));
  std::mt19937 random(seed);
  const std::vector<std::string> insertions = {"\n", " ", "x", "id", "table u [a: String]\n", "t.select(id)\n",
                                               "'\xF0\x9F\x98\x80'", "\xC3\xA9", ".where(id == 1)", ")", "(", "",
                                               "\r\n", "'", "id * 2 -> d"};
  std::unique_ptr<VelkorTreeSitterLspDocument> document = VelkorTreeSitterLspDocument::Create(kDocument);
  VelkorIncrementalMapping mapping;
  mapping.Map(document->RootNode(), &document->SyntaxDiagnostics(), nullptr);
  std::size_t reused = 0;
  // An edit that leaves a syntax error is undone, so most edits start from a
  // clean text whose statements may be taken over.
  for (int step = 0; step < 300; ++step) {
    const std::shared_ptr<const SourceText> before = document->CurrentSourceText();
    const std::int32_t length = before->Length();
    const std::int32_t start = static_cast<std::int32_t>(random() % static_cast<std::uint32_t>(length + 1));
    const std::int32_t end = std::min(length, start + static_cast<std::int32_t>(random() % 5));
    const std::string inserted = insertions[random() % insertions.size()];
    SCOPED_TRACE("step " + std::to_string(step));
    reused += EditAndCompare(*document, mapping, VelkorTextEdit{start, end, inserted, false});
    if (!document->SyntaxDiagnostics().empty()) {
      const std::string removed = before->Text().substr(before->Utf16ToByte(start),
                                                        before->Utf16ToByte(end) - before->Utf16ToByte(start));
      const std::int32_t insertedEnd = start + static_cast<std::int32_t>(text::Utf16Length(inserted));
      EditAndCompare(*document, mapping, VelkorTextEdit{start, insertedEnd, removed, false});
    }
    if (HasFailure()) break;
  }
  EXPECT_GT(reused, 0u);
  document->Dispose();
}

TEST(IncrementalMappingTest, ShiftedCopyMovesEveryPosition) {
  const std::string text = "t\n  .where(name == 'a')\n  .select(id, amount * 2 -> doubled)\n";
  const std::string moved = "\n\n  \n" + text;
  TreeSitterVelkorDocumentMapper mapper;
  const VelkorParseResult before = mapper.Map(text);
  const VelkorParseResult after = mapper.Map(moved);
  ASSERT_EQ(before.Document()->Statements().size(), 1u) << Describe(before);
  const VelkorNodePtr shifted = ShiftSpans(*before.Document()->Statements().front(), 5, 3);
  ASSERT_NE(shifted, nullptr);
  SyntaxDumpOptions options;
  options.Spans = true;
  EXPECT_EQ(SyntaxDump::Render(shifted, options), SyntaxDump::Render(after.Document()->Statements().front(), options));
}

// TreeShape with every node's rows and columns as the runtime reports them:
// a moved tree must carry the points a parse gives, not only the bytes.
std::string MovedTreeShape(const VelkorTreeSitterNode& root) {
  std::string out;
  std::vector<VelkorTreeSitterNode> stack{root};
  const TreeSitterNativeLanguage& language = root.Language();
  while (!stack.empty()) {
    const VelkorTreeSitterNode node = stack.back();
    stack.pop_back();
    const TreeSitterPoint start = language.NodeStartPoint(node.Handle());
    const TreeSitterPoint end = language.NodeEndPoint(node.Handle());
    out += std::string(node.Type()) + " " + std::to_string(node.StartByte()) + "-" + std::to_string(node.EndByte()) +
           " " + std::to_string(start.Row) + ":" + std::to_string(start.Column) + "-" + std::to_string(end.Row) + ":" +
           std::to_string(end.Column) + " " + node.Span().ToString() + "\n";
    std::vector<VelkorTreeSitterNode> children = node.Children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
  return out;
}

// Blanks added or removed in the whitespace between tokens of a clean tree
// move the tree without a parse; every other edit is parsed. Either way the
// tree equals a fresh parse of the new text, points included.
TEST(IncrementalMappingTest, BlankEditsBetweenTokensMoveTheTree) {
  struct Case {
    const char* Name;
    std::string Text;
    std::int32_t Start;
    std::int32_t End;
    std::string Inserted;
    bool Moves;
  };
  const std::vector<Case> cases = {
      {"indenting a line", "t\n  .where(a)\n", 2, 2, " ", true},
      {"a tab right before a token", "t\n  .where(a)\n", 4, 4, "\t", true},
      {"one of two blanks removed", "t.where(a ==  1)", 13, 14, "", true},
      {"blanks replaced by other blanks", "t.where(a ==  1)", 13, 14, "\t\t\t", true},
      {"before the first token", "  t.select(a)", 0, 0, " ", true},
      {"after the last token", "t.select(a)\n", 12, 12, "  ", true},
      {"the only blank removed", "t.where(a == 1)", 9, 10, "", false},
      {"right after a token", "t.where(a == 1)", 9, 9, " ", false},
      {"between adjacent tokens", "t.where(a)", 1, 1, " ", false},
      {"a blank inside a comment", "t // a b\nu", 6, 6, " ", true},
      {"text where a comment ends", "t // ab\nu", 7, 7, " c\xC3\xA9", true},
      {"text removed from a comment", "t // ab\nu", 4, 6, "", true},
      {"between the comment's slashes", "t // ab\nu", 3, 3, "x", false},
      {"a line feed in a comment", "t // ab\nu", 5, 5, "\n", false},
      {"a NUL in a comment", "t // ab\nu", 5, 5, std::string(1, '\0'), false},
      {"the comment's line feed removed", "t // ab\nu", 7, 8, "", false},
      {"a comment and the token after", "t // ab\nu.select(a)", 6, 9, "", false},
      {"inside a string", "t.where(a == 'x y')", 15, 15, " ", false},
      {"a line feed in the indentation", "t\n  .where(a)\n", 3, 3, "\n", true},
      {"a blank line removed", "t.select(a)\n\n\nu.select(b)\n", 12, 13, "", true},
      {"a line feed for blanks", "t\n  .where(a)\n", 1, 3, " \t", false},
      {"blanks for a line feed", "t \n .where(a)\n", 2, 4, "\n\n", true},
      {"a carriage return", "t\n  .where(a)\n", 2, 2, "\r", false},
      {"a blank and a token removed", "t\n  .where(a)\n", 3, 5, "", false},
      {"a tree with errors", "t\n  .where(a\n", 2, 2, " ", false},
      {"nothing at all", "t\n  .where(a)\n", 2, 2, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto document = VelkorTreeSitterLspDocument::Create(c.Text);
    EXPECT_EQ(document->IsLayoutEdit(VelkorTextEdit{c.Start, c.End, c.Inserted, false}), c.Moves);
    document->ApplyEdit(VelkorTextEdit{c.Start, c.End, c.Inserted, false});
    EXPECT_EQ(document->LastEditMovedTokens(), c.Moves);
    if (c.Moves) {
      EXPECT_TRUE(document->ChangedRanges().empty());
    }
    auto fresh = VelkorTreeSitterLspDocument::Create(document->Text());
    EXPECT_EQ(MovedTreeShape(document->RootNode()), MovedTreeShape(fresh->RootNode()));
    EXPECT_EQ(document->SyntaxDiagnostics(), fresh->SyntaxDiagnostics());
  }
}

// Long runs of blank edits between parsed ones: the moved tree keeps equal
// to a fresh parse, and the parse after moves still sees every change.
TEST(IncrementalMappingTest, MovedTreesEqualAFreshParse) {
  const std::uint32_t seed = velkor::testing::TestSeed(20261218);
  SCOPED_TRACE(velkor::testing::SeedTrace(seed));
  std::mt19937 random(seed);
  const std::vector<std::string> blanks{" ", "\t", "  ", "", "\n", " \n\t"};
  const std::vector<std::string> commentText{"x", " ", "\xC3\xA9", "\xF0\x9F\x98\x80", "/", "", "\n", "a\rb"};
  const std::vector<std::string> pieces{"t", ".select(a)", "\n", "(", "\xC3\xA9", "// c\n", "'a b'", "x"};
  const std::string initial =
      "table t [id: UInt64, name: String]\n"
      "t\n  .where(id > 1) // a comment\n  .select(id, '\xF0\x9F\x98\x80 x' -> s)\n"
      "t.where(name == 'a  b').select(id)\n";
  auto document = VelkorTreeSitterLspDocument::Create(initial);
  int moved = 0;
  for (int step = 0; step < 400; ++step) {
    // Now and then the text starts over, so that broken texts do not last.
    if (step % 25 == 24) {
      document->ApplyEdit(VelkorTextEdit{0, 0, initial, true});
      continue;
    }
    const SourceText& current = *document->CurrentSourceText();
    std::int32_t start = static_cast<std::int32_t>(random() % static_cast<unsigned>(current.Length() + 1));
    // Most blank edits go where whitespace already is, the rest anywhere.
    const auto afterWhitespace = [&](std::int32_t at) {
      const char c = at > 0 ? current.Text()[current.Utf16ToByte(at - 1)] : '\n';
      return c == ' ' || c == '\t' || c == '\n';
    };
    if (step % 25 != 12 && random() % 16 != 0) {
      while (start < current.Length() && !afterWhitespace(start)) ++start;
    }
    std::int32_t end = start;
    std::string inserted;
    const std::size_t comment = current.Text().find("//");
    if (step % 25 == 12) {
      end = std::min(current.Length(), start + static_cast<std::int32_t>(random() % 3));
      inserted = pieces[random() % pieces.size()];
    } else if (step % 5 == 2 && comment != std::string::npos) {
      // Typing in the comment, slashes and line end included, or a character
      // of it removed.
      const std::int32_t from = current.ByteToUtf16(comment);
      const std::int32_t lineEnd = current.ByteToUtf16(std::min(current.Text().find('\n', comment), current.Text().size()));
      start = from + static_cast<std::int32_t>(random() % static_cast<unsigned>(lineEnd - from + 1));
      end = start < lineEnd && random() % 3 == 0 ? start + 1 : start;
      inserted = commentText[random() % commentText.size()];
    } else {
      // Blanks removed where there are some, or typed anywhere.
      const std::int32_t wanted = static_cast<std::int32_t>(random() % 3);
      const auto blankAt = [&](std::int32_t at) {
        const char c = current.Text()[current.Utf16ToByte(at)];
        return c == ' ' || c == '\t' || c == '\n';
      };
      while (end < current.Length() && end - start < wanted && blankAt(end)) ++end;
      inserted = blanks[random() % blanks.size()];
    }
    document->ApplyEdit(VelkorTextEdit{start, end, inserted, false});
    moved += document->LastEditMovedTokens() ? 1 : 0;
    auto fresh = VelkorTreeSitterLspDocument::Create(document->Text());
    ASSERT_EQ(MovedTreeShape(document->RootNode()), MovedTreeShape(fresh->RootNode()))
        << "step " << step << ": " << document->Text();
    ASSERT_EQ(document->SyntaxDiagnostics(), fresh->SyntaxDiagnostics()) << "step " << step;
  }
  EXPECT_GT(moved, 60);
}

}  // namespace
}  // namespace velkor
