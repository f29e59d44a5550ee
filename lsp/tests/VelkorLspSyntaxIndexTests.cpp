// The syntax index over real parses: where names are placed, what the
// queries answer, deep input, and how its syntax diagnostics join the
// published list.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "frontend/VelkorParser.h"
#include "frontend/VelkorTreeSitterLspDocument.h"
#include "lsp/JsonRpcConnection.h"
#include "lsp/LspByteStream.h"
#include "lsp/LspDocuments.h"
#include "lsp/ResourceLimitGuard.h"
#include "lsp/VelkorLspSyntaxIndex.h"
#include "syntax/SourceText.h"
#include "syntax/VelkorParseResult.h"
#include "tests/support/TestEnvironment.h"

namespace velkor::lsp {
namespace {

// Parses the text and builds the whole index with no earlier version to draw on. The parse result
// ends with this function, so the returned index must not depend on it.
VelkorLspSyntaxIndex Index(const std::string& text) {
  const VelkorParseResult parsed = VelkorParser().Parse(text);
  return VelkorLspSyntaxIndex::BuildFull(text, *parsed.Document(), {}, nullptr);
}

// "text@offset:kind" of each identifier, for compact expectations.
std::string Describe(const std::vector<VelkorSyntaxIdentifier>& identifiers) {
  // Every entry ends with a blank, the last one too, so the expected strings below end with one as
  // well. Only the start of the span is shown; ends, lines and columns need a comparison of their
  // own.
  std::string out;
  for (const VelkorSyntaxIdentifier& identifier : identifiers)
    out += identifier.Text + "@" + std::to_string(identifier.Span.Start.Offset) + ":" +
           std::string(ToString(identifier.Kind)) + " ";
  return out;
}

TEST(VelkorLspSyntaxIndexTest, DeclarationsAndReferencesLieOnTheirTokens) {
  //                       0         1         2         3         4
  //                       0123456789012345678901234567890123456789012345
  const std::string text = "table t [id: UInt64]\nview v = t.select(id)\nv.where(id > 1)\n";
  const VelkorLspSyntaxIndex index = Index(text);
  // The first line has 20 characters and a line break, so the view starts at 21. Keywords are
  // listed along with the names, and the built-in type UInt64 counts as one.
  EXPECT_EQ(Describe(index.Identifiers),
            "table@0:keyword t@6:table id@9:column UInt64@13:keyword view@21:keyword v@26:view t@30:source "
            "select@32:keyword id@39:column v@43:source where@45:keyword id@51:column ");
  // The table, its column and the view, in the order of the text. NameSpan covers the name alone,
  // so for t it starts at 6 and not at the 0 of the keyword.
  ASSERT_EQ(index.Declarations.size(), 3U);
  EXPECT_EQ(index.Declarations[0].Name, "t");
  EXPECT_EQ(index.Declarations[0].NameSpan.Start.Offset, 6);
  EXPECT_TRUE(index.Declarations[0].IsDocumentSymbol);
  EXPECT_FALSE(index.Declarations[1].IsDocumentSymbol);  // the column

  // The source v resolves to the view; its references are the declared name
  // and every use as a source, in order.
  const auto source = index.TokenAtOffset(43);
  ASSERT_TRUE(source.has_value());
  EXPECT_EQ(source->Kind, VelkorSyntaxKind::Source);
  const auto definition = index.DefinitionFor(*source);
  ASSERT_TRUE(definition.has_value());
  EXPECT_EQ(definition->Kind, VelkorSyntaxKind::View);
  EXPECT_EQ(Describe(index.ReferencesFor(*source)), "v@26:view v@43:source ");
  // The end of a token is inclusive.
  ASSERT_TRUE(index.TokenAtOffset(44).has_value());
  EXPECT_EQ(index.TokenAtOffset(44)->Text, "v");
  // A keyword without any semantic identifier: every token of its text.
  EXPECT_EQ(Describe(index.ReferencesFor(*index.TokenAtOffset(33))), "select@32:keyword ");
}

TEST(VelkorLspSyntaxIndexTest, NearestDeclarationBeforeWins) {
  // The lines are 10 characters long, so the three declarations of a start at 0, 10 and 30 and the
  // use of a sits at 28. The nearest one before it is at 10.
  const std::string text = "val a = 1\nval a = 2\nval b = a\nval a = 3\n";
  const VelkorLspSyntaxIndex index = Index(text);
  const auto use = index.TokenAtOffset(static_cast<std::int32_t>(text.find("= a") + 2));
  ASSERT_TRUE(use.has_value());
  EXPECT_EQ(use->Kind, VelkorSyntaxKind::Value);
  const auto definition = index.DefinitionFor(*use);
  ASSERT_TRUE(definition.has_value());
  // Span covers the whole declaration, so it starts at the val keyword and not at the name four
  // characters later.
  EXPECT_EQ(definition->Span.Start.Offset, 10);
  // On a declared name: its own declaration, even with a nearer one before.
  const auto last = index.TokenAtOffset(static_cast<std::int32_t>(text.rfind("val a") + 4));
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(index.DefinitionFor(*last)->Span.Start.Offset, static_cast<std::int32_t>(text.rfind("val a")));
}

TEST(VelkorLspSyntaxIndexTest, NamesAndKinds) {
  // The name matches by its last part and without regard to case, so a plain T finds db.t.
  EXPECT_TRUE(VelkorLspSyntaxIndex::MatchesName("db.t", "T"));
  EXPECT_FALSE(VelkorLspSyntaxIndex::MatchesName("t", "u"));
  // The last name is spelled in UTF-8 with accented letters, which count as letters of an
  // identifier.
  for (const char* good : {"a", "_x1", "db.t", "\xC3\xA9t\xC3\xA9"}) EXPECT_TRUE(VelkorLspSyntaxIndex::IsDottedIdentifier(good)) << good;
  // Each part between dots has to be an identifier of its own, so a doubled dot, a dot at the end
  // and a leading digit are all refused.
  for (const char* bad : {"", " ", "a..b", "1a", "a-b", "a."}) EXPECT_FALSE(VelkorLspSyntaxIndex::IsDottedIdentifier(bad)) << bad;
  using K = VelkorSyntaxKind;
  // The reference comes first and the declaration second. A type may be satisfied by a table, a
  // source by a view and a using by an import, while a column reference never lands on a view.
  EXPECT_TRUE(VelkorLspSyntaxIndex::DeclarationCanSatisfyReference(K::TypeReference, K::Table));
  EXPECT_TRUE(VelkorLspSyntaxIndex::DeclarationCanSatisfyReference(K::Source, K::View));
  EXPECT_TRUE(VelkorLspSyntaxIndex::DeclarationCanSatisfyReference(K::Using, K::Import));
  EXPECT_FALSE(VelkorLspSyntaxIndex::DeclarationCanSatisfyReference(K::Column, K::View));
  EXPECT_FALSE(VelkorLspSyntaxIndex::DeclarationCanSatisfyReference(K::Schema, K::Using));
  EXPECT_EQ(SemanticTokenTypeOf(K::Alias), LspSemanticTokenType::Variable);
  // The protocol number is the index in the announced token types, counted from 0: keyword is 0,
  // variable is 6 and property is 8. A change in the order of either list has to be made in both.
  EXPECT_EQ(ProtocolNumber(SemanticTokenTypeOf(K::Column)), 8);
  EXPECT_EQ(ToString(SemanticTokenTypeOf(K::Column)), "property");
  // Keywords are recognised in upper case too, but only as whole words.
  EXPECT_TRUE(VelkorLspSyntaxIndex::IsSyntaxKeyword("SELECT"));
  EXPECT_FALSE(VelkorLspSyntaxIndex::IsSyntaxKeyword("selects"));
}

// Neither the token walk nor the reference walk grows the thread's stack
// with the depth of the input.
TEST(VelkorLspSyntaxIndexTest, DeepInputOnASmallStack) {
  // 30000 nested brackets around one name make a tree far too deep for a walk that calls itself
  // once per level on a small stack.
  const std::string text =
      "table t [id: UInt64]\nt.where(" + std::string(30000, '(') + "id" + std::string(30000, ')') + " > 1)\n";
  // Parsed outside the small stack, because only the building of the index is under test there.
  const VelkorParseResult parsed = VelkorParser().Parse(text);
  std::size_t identifiers = 0;
  velkor::testing::RunOnSmallStack([&] {
    // Only the count leaves the lambda. A walk that overflowed the stack would end the process
    // instead of failing an expectation.
    identifiers = VelkorLspSyntaxIndex::BuildFull(text, *parsed.Document(), {}, nullptr).Identifiers.size();
  });
  EXPECT_GT(identifiers, 0U);
}

VelkorDiagnostic At(const char* code, DiagnosticSeverity severity, std::int32_t line, std::int32_t offset) {
  SourceSpan span;
  span.Start = {line, 1, offset};
  span.End = {line, 5, offset + 4};
  return VelkorDiagnostic(code, severity, code, span);
}

TEST(LspDocumentsTest, SyntaxDiagnosticsJoinOnlyOnLinesWithoutCompileDiagnostics) {
  LspDocumentSnapshot snapshot;
  snapshot.Text = SourceText::From("a\nb\nc\nd\ne\n");
  snapshot.Diagnostics = {At("COMPILE", DiagnosticSeverity::Error, 4, 6)};
  VelkorLspSyntaxIndex index;
  const VelkorDiagnostic positionless("FAIL", DiagnosticSeverity::Warning, "down", SourceSpan{});
  index.SyntaxDiagnostics = {At("SYNTAX4", DiagnosticSeverity::Error, 4, 6), At("SYNTAX5", DiagnosticSeverity::Error, 5, 8),
                             At("SYNTAX5", DiagnosticSeverity::Error, 5, 8), positionless};
  snapshot.SyntaxIndex = std::make_shared<const VelkorLspSyntaxIndex>(index);
  std::string codes;
  for (const VelkorDiagnostic& diagnostic : LspDocuments::MergedDiagnostics(snapshot)) codes += diagnostic.Code() + " ";
  EXPECT_EQ(codes, "COMPILE SYNTAX5 SYNTAX5 FAIL ");

  // A positionless one already published is not repeated.
  snapshot.Diagnostics.push_back(positionless);
  codes.clear();
  for (const VelkorDiagnostic& diagnostic : LspDocuments::MergedDiagnostics(snapshot)) codes += diagnostic.Code() + " ";
  EXPECT_EQ(codes, "COMPILE FAIL SYNTAX5 SYNTAX5 ");

  // A text that defines a macro publishes no syntax diagnostics at all.
  snapshot.Text = SourceText::From("  macro(x) = 1\n");
  codes.clear();
  for (const VelkorDiagnostic& diagnostic : LspDocuments::MergedDiagnostics(snapshot)) codes += diagnostic.Code() + " ";
  EXPECT_EQ(codes, "COMPILE FAIL ");

  const nlohmann::ordered_json info = LspDocuments::DiagnosticJsonRpc(snapshot, At("I", DiagnosticSeverity::Info, 3, 4));
  EXPECT_EQ(info.dump(),
            R"({"range":{"start":{"line":2,"character":0},"end":{"line":2,"character":4}},"severity":3,"code":"I",)"
            R"("source":"velkor-clickhouse-native-prototype","message":"I"})");
  // Without a position the range is the start of the document, as a protocol range cannot be left
  // out or negative.
  EXPECT_EQ(LspDocuments::DiagnosticJsonRpc(snapshot, positionless)["range"].dump(),
            R"({"start":{"line":0,"character":0},"end":{"line":0,"character":0}})");
}

TEST(LspDocumentsTest, PositionsOfRequests) {
  LspDocumentSnapshot snapshot;
  snapshot.Uri = "file:///a";
  // The line break is two characters here, so the second line starts at offset 22. Counting it as
  // one would shift the positions on that line.
  const std::string text = "table t [id: UInt64]\r\nt.select(id)";
  snapshot.Text = SourceText::From(text);
  snapshot.SyntaxIndex = std::make_shared<const VelkorLspSyntaxIndex>(Index(text));
  const auto at = [&](const char* position) {
    const auto identifier =
        LspDocuments::IdentifierAtPosition(snapshot, LspPosition::FromJson(nlohmann::ordered_json::parse(position)));
    return identifier ? identifier->Text + ":" + std::string(ToString(identifier->Kind)) : std::string("none");
  };
  EXPECT_EQ(at(R"({"line":1,"character":0})"), "t:source");
  // In the second line id covers characters 9 and 10, so 11 is the position right behind it and
  // still finds the name. Character 7 of the first line is the same case for t.
  EXPECT_EQ(at(R"({"line":1,"character":11})"), "id:column");
  EXPECT_EQ(at(R"({"line":0,"character":7})"), "t:table");
  // The arguments are an offset and a length: 22 is the start of the second line, and 8 characters
  // from there reach the opening bracket.
  EXPECT_EQ(LspDocuments::RangeForOffset(snapshot, 22, 8).dump(),
            R"({"start":{"line":1,"character":0},"end":{"line":1,"character":8}})");
  const auto uri = [](const char* params) {
    return ReadParams<LspTextDocumentPositionParams>(nlohmann::ordered_json::parse(params)).Uri;
  };
  EXPECT_EQ(uri(R"({"textDocument":{"uri":"u"}})"), "u");
  // A missing document, one that is not an object and a null uri are all read without a refusal
  // and lead to the same fallback.
  for (const char* params : {R"({})", R"({"textDocument":1})", R"({"textDocument":{"uri":null}})"})
    EXPECT_EQ(uri(params), "") << params;
}

TEST(LspDocumentsTest, MacroDefinitions) {
  // The word may stand after blanks and on a later line, and needs neither brackets nor a body
  // behind it.
  for (const char* text : {"macro", "  macro(x)", "\tmacro x", "a\nmacro\r\n"})
    EXPECT_TRUE(LspDocuments::ContainsMacroDefinition(text)) << text;
  // The word has to be the first on its line and end there as a word: a letter, a digit or an
  // underscore behind it makes it another name.
  for (const char* text : {"macros", "macro_x", "x macro", "amacro", "macro1"})
    EXPECT_FALSE(LspDocuments::ContainsMacroDefinition(text)) << text;
}

}  // namespace
}  // namespace velkor::lsp

namespace velkor::lsp {
namespace {

// Tokens taken over from the previous version after an edit must be the
// tokens a full walk of the new tree finds, spans included (line, column and
// offset), also after many edits in a row, across line breaks, statement
// seams and characters outside the basic plane.
TEST(VelkorLspSyntaxIndexTest, TokensTakenOverAfterAnEditEqualAFullWalk) {
  // The trace prints the seed with a failure, so that a failing run can be repeated.
  const std::uint32_t seed = velkor::testing::TestSeed(20261219);
  SCOPED_TRACE(velkor::testing::SeedTrace(seed));
  // The numbers are drawn straight from the engine with a remainder. The standard fixes the output
  // of mt19937 but not that of its distributions, so a seed gives the same edits on different
  // libraries.
  std::mt19937 random(seed);
  // Chosen to move lines, add whole statements, bring in characters of two and four bytes, and
  // leave brackets unbalanced so that the tree holds errors.
  const std::vector<std::string> insertions = {"\n", " ", "x", "id", "table u [a: String]\n", "t.select(id)\n",
                                               "'\xF0\x9F\x98\x80'", "\xC3\xA9", ".where(id == 1)", ")", "(", ""};
  std::string text =
      "table t [id: UInt64, name: String]\n"
      "t.where(id == 1).select(id)\n"
      "t\n  .where(name == '\xF0\x9F\x98\x80')\n  .select(id -> key)\n"
      "u.select(a)\n";
  std::unique_ptr<VelkorTreeSitterLspDocument> document = VelkorTreeSitterLspDocument::Create(text);
  // The first list comes from a full walk, since there is no earlier version to take tokens from.
  auto tokens = std::make_shared<const std::vector<VelkorSyntaxIdentifier>>(
      VelkorLspSyntaxIndex::CollectSyntaxIdentifiers(document->RootNode()));
  for (int step = 0; step < 200; ++step) {
    // Has to be fetched before the edit is applied: the token list belongs to this text, and the
    // reuse below needs both texts.
    const std::shared_ptr<const SourceText> before = document->CurrentSourceText();
    const std::int32_t length = before->Length();
    // Offsets in UTF-16 units; one inside the astral character splits it,
    // which the document repairs.
    const std::int32_t start = static_cast<std::int32_t>(random() % static_cast<std::uint32_t>(length + 1));
    // Replaces up to four units, cut off at the end of the text.
    const std::int32_t end = std::min(length, start + static_cast<std::int32_t>(random() % 5));
    const std::string inserted = insertions[random() % insertions.size()];
    document->ApplyEdit(VelkorTextEdit{start, end, inserted, false});
    // Dumping the text as JSON keeps its line breaks escaped, so the trace stays on one line.
    SCOPED_TRACE("step " + std::to_string(step) + " text " + nlohmann::json(document->Text()).dump());
    VelkorSyntaxTokenReuse reuse;
    reuse.PreviousTokens = tokens;
    reuse.OldText = before;
    reuse.NewText = document->CurrentSourceText();
    // Both ends of the edit are offsets in the old text. Where it ends in the new text follows
    // from the length of what was inserted.
    reuse.EditStart = start;
    reuse.OldEditEnd = end;
    // These spans tell the walk where the tree changed beyond the typed characters. A single
    // bracket can change the meaning of tokens far away, which must then not be taken over.
    for (const VelkorTreeSitterChangedRange& changed : document->ChangedRanges()) reuse.ChangedSpans.push_back(changed.Span);
    const std::vector<VelkorSyntaxIdentifier> full = VelkorLspSyntaxIndex::CollectSyntaxIdentifiers(document->RootNode());
    std::vector<VelkorSyntaxIdentifier> taken = VelkorLspSyntaxIndex::CollectSyntaxIdentifiers(document->RootNode(), reuse);
    // Compared as text first because that gives a readable difference. The full comparison after
    // it also covers what the description leaves out, such as lines, columns and the ends of
    // spans.
    ASSERT_EQ(Describe(taken), Describe(full));
    ASSERT_TRUE(taken == full);
    // The next step builds on the list that was taken over and not on the full walk, so reuse is
    // tested on top of reuse.
    tokens = std::make_shared<const std::vector<VelkorSyntaxIdentifier>>(std::move(taken));
  }
  document->Dispose();
}

// Blanks typed into or removed from the whitespace between tokens move the
// previous version's index instead of building a new one; the moved index
// must equal the index of the same text opened afresh, spans included,
// through runs of such edits with other edits in between.
TEST(VelkorLspSyntaxIndexTest, IndexMovedByBlankEditsEqualsAFreshBuild) {
  const std::uint32_t seed = velkor::testing::TestSeed(20261220);
  SCOPED_TRACE(velkor::testing::SeedTrace(seed));
  std::mt19937 random(seed);
  // These edits may let the index be moved. The two lists after this one are for edits in a
  // comment and for edits that change the tokens.
  const std::vector<std::string> blanks = {" ", "\t", "  ", "", "\n", "\n  "};
  const std::vector<std::string> commentText = {"x", " ", "\xC3\xA9", "/", "", "\n", "key"};
  const std::vector<std::string> pieces = {"x", "\n", ".select(id)", "(", "cap", "// c\n", " -> y"};
  const std::string initial =
      "table t [id: UInt64, name: String]\n"
      "view v = t.select(id -> key)\n"
      "val cap = 3\n"
      "t\n  .where(id > cap)   // note\n  .select(id, name -> n)\n"
      "v.where(key == 1).select('\xC3\xA9 \xC3\xA9' -> e)\n"
      "t.select(name)\n";
  std::string text = initial;
  const std::string uri = "file:///w/edited.velkor";
  LspDocuments documents(25);
  MemoryStream stream;
  JsonRpcConnection connection(stream, stream, ResourceLimitPolicy::Defaults());
  // Used for the edited document once and for a fresh document in each step. Both live in the same
  // LspDocuments, so they are built under the same settings.
  const auto open = [&](const std::string& target, const std::string& body) {
    documents.DidOpen(connection, LspDidOpenParams{target, body, 1});
  };
  open(uri, text);
  // Out of 25 steps, one is a free edit, one resets the text, four go into a comment if there is
  // one, and the other 19 change blanks.
  for (int step = 0; step < 300; ++step) {
    // Offsets are in UTF-16 units, while text is indexed by bytes, so this copy does the
    // conversion in both directions.
    const std::shared_ptr<const SourceText> before = SourceText::From(text);
    std::int32_t start = static_cast<std::int32_t>(random() % static_cast<unsigned>(before->Length() + 1));
    // Most blank edits go where whitespace already is, the rest anywhere.
    const auto afterWhitespace = [&](std::int32_t at) {
      const char c = at > 0 ? text[before->Utf16ToByte(at - 1)] : '\n';
      return c == ' ' || c == '\t' || c == '\n';
    };
    // Outside the free edits, 15 of 16 starts are pushed right until they follow whitespace. The
    // rest may split a word, which must not be treated as a harmless blank edit.
    if (step % 25 != 12 && random() % 16 != 0) {
      while (start < before->Length() && !afterWhitespace(start)) ++start;
    }
    std::int32_t end = start;
    std::string inserted;
    if (step % 25 == 24) {
      // The whole text starts over, so that broken texts do not last.
      start = 0;
      end = before->Length();
      inserted = initial;
    } else if (step % 25 == 12) {
      end = std::min(before->Length(), start + static_cast<std::int32_t>(random() % 3));
      inserted = pieces[random() % pieces.size()];
    } else if (step % 5 == 2 && text.find("//") != std::string::npos) {
      // Typing in a comment, slashes and line end included, or an ASCII
      // character of it removed.
      const std::size_t comment = text.find("//");
      const std::int32_t from = before->ByteToUtf16(comment);
      // A comment on the last line may have no line break, so find gives npos and the size of the
      // text stands in for it.
      const std::int32_t lineEnd = before->ByteToUtf16(std::min(text.find('\n', comment), text.size()));
      // The range includes both ends, so typing can land before the slashes and right before the
      // line break.
      start = from + static_cast<std::int32_t>(random() % static_cast<unsigned>(lineEnd - from + 1));
      end = start;
      // Only a character of one byte is removed. The check against the line end comes first, as it
      // keeps the read inside the text and the line break in place.
      if (start < lineEnd && static_cast<unsigned char>(text[before->Utf16ToByte(start)]) < 0x80 && random() % 3 == 0)
        ++end;
      inserted = commentText[random() % commentText.size()];
    } else {
      // Blanks removed where there are some, or typed anywhere.
      const std::int32_t wanted = static_cast<std::int32_t>(random() % 3);
      while (end < before->Length() && end - start < wanted &&
             (text[before->Utf16ToByte(end)] == ' ' || text[before->Utf16ToByte(end)] == '\t' ||
              text[before->Utf16ToByte(end)] == '\n'))
        ++end;
      inserted = blanks[random() % blanks.size()];
    }
    const auto position = [&](std::int32_t offset) {
      // Locations count lines and columns from 1, the protocol from 0. They are taken from the
      // text before the edit, because that is what the range of a change refers to.
      const SourceLocation location = before->GetLocation(offset);
      return LspPosition{location.Line - 1, location.Column - 1};
    };
    documents.DidChange(
        connection,
        LspDidChangeParams{uri, step + 2, {{LspContentChange::Range{position(start), position(end)}, inserted}}});
    // Repeats the edit on the test's own copy, with the offsets turned into bytes. The check of
    // the two texts further down shows that both sides applied the same edit before their indexes
    // are compared.
    text = text.substr(0, before->Utf16ToByte(start)) + inserted + text.substr(before->Utf16ToByte(end));
    SCOPED_TRACE("step " + std::to_string(step) + " text " + nlohmann::json(text).dump());
    const LspDocumentSnapshotPtr edited = documents.SnapshotForUri(uri);
    ASSERT_EQ(edited->Text->Text(), text);
    const std::string freshUri = "file:///w/fresh.velkor";
    open(freshUri, text);
    const LspDocumentSnapshotPtr fresh = documents.SnapshotForUri(freshUri);
    const VelkorLspSyntaxIndex& a = *edited->SyntaxIndex;
    const VelkorLspSyntaxIndex& b = *fresh->SyntaxIndex;
    ASSERT_EQ(Describe(a.Identifiers), Describe(b.Identifiers));
    ASSERT_TRUE(a.Identifiers == b.Identifiers);
    ASSERT_TRUE(a.Declarations == b.Declarations);
    ASSERT_TRUE(a.SemanticTokens == b.SemanticTokens);
    ASSERT_TRUE(a.SyntaxDiagnostics == b.SyntaxDiagnostics);
    // The token list may be absent, so both sides have to agree on that before it is dereferenced.
    ASSERT_EQ(a.SyntaxTokens != nullptr, b.SyntaxTokens != nullptr);
    if (a.SyntaxTokens) {
      ASSERT_TRUE(*a.SyntaxTokens == *b.SyntaxTokens);
    }
    // The index is compared part by part above; this covers the list of diagnostics made for the
    // client as well.
    ASSERT_EQ(LspDocuments::DiagnosticsFor(*edited), LspDocuments::DiagnosticsFor(*fresh));
    // Closed again so that the next step opens the same uri as a new document and gets an index
    // with no history.
    documents.DidClose(connection, LspTextDocumentParams{freshUri});
  }
  // Without this the test would also pass if each index were built anew. The 300 steps hold at
  // least 228 blank edits, and the bound lies well below that since some of them change tokens or
  // meet a broken text.
  EXPECT_GT(documents.MovedIndexes(), 40U);
}

}  // namespace
}  // namespace velkor::lsp
