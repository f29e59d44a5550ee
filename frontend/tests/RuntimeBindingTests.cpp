// Loading the runtime and grammar libraries by path and binding them.
#include <gtest/gtest.h>

#include "frontend/VelkorGrammar.h"
#include "frontend/VelkorTreeSitterChangedRange.h"
#include "syntax/SourceText.h"
#include "treesitter/ChildProcess.h"
#include "treesitter/TreeSitterNativeLanguage.h"
#include "frontend/tests/FrontendTestSupport.h"
#include "syntax/Exceptions.h"
#include "tests/support/TestEnvironment.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;
using Api = TreeSitterNativeLanguage::NativeTreeSitterApi;
using Grammar = VelkorGrammar;
using velkor::testing::TempDirectory;

// Entry point looked up in the grammar library. The C sources compiled below spell the same name
// out by hand, so the two must change together.
constexpr const char* kExport = "tree_sitter_velkor_current_clickhouse_docs";

// Builds the parser of the tiny fixture grammar and keeps the first part of the result, the
// library path that Load takes.
std::string TinyLibrary() { return Grammar::BuildGeneratedParser(frontendtest::TinyGrammarRoot()).first; }

// A shared library compiled from C source in a temporary folder.
fs::path CompileLibrary(const TempDirectory& dir, const std::string& name, const std::string& source) {
  // Source and library both live in the caller's folder, so that TempDirectory must stay alive
  // until the library has been loaded.
  const fs::path c = dir.Write(name + ".c", source);
  const fs::path library = dir.Path() / (name + ".so");
  ChildProcess::Run("cc", {"-shared", "-fPIC", "-o", library.string(), c.string()}, dir.Path());
  return library;
}

// Runs the action and returns the text of the E it throws. E can't be deduced, so callers name it;
// an exception of an unrelated type passes through and fails the test. If nothing is thrown, the
// failure is recorded here and the empty string only satisfies the return type.
template <typename E>
std::string Message(const std::function<void()>& action) {
  try {
    action();
  } catch (const E& e) {
    return e.what();
  }
  ADD_FAILURE() << "expected exception not thrown";
  return "";
}

TEST(NativeBinding, FailuresAreReportedInLoadOrder) {
  const std::string tiny = TinyLibrary();
  // Both paths are bad here, and the message names the runtime: it is opened before the grammar.
  // The next call has a good runtime, so the grammar path is the one reported.
  EXPECT_EQ(Message<LibraryNotFoundException>([&] { Api::Load("/nonexistent/libts.so", "/nonexistent/g.so", kExport); }),
            "Could not load native library: /nonexistent/libts.so");
  EXPECT_EQ(Message<LibraryNotFoundException>([&] { Api::Load("libtree-sitter.so", "/nonexistent/g.so", kExport); }),
            "Could not load native library: /nonexistent/g.so");
  EXPECT_EQ(Message<MissingSymbolException>([&] { Api::Load("libtree-sitter.so", tiny, "tree_sitter_other"); }),
            "Native symbol not found: tree_sitter_other");
  // The grammar library as "runtime": the first runtime function is missing.
  EXPECT_EQ(Message<MissingSymbolException>([&] { Api::Load(tiny, tiny, kExport); }),
            "Native symbol not found: ts_parser_new");
  // An empty path is rejected as a bad argument, not reported as a library that could not be
  // found.
  EXPECT_THROW(Api::Load("", tiny, kExport), ArgumentException);
}

TEST(NativeBinding, GrammarWithoutTheExportOrWithAnUnsupportedAbi) {
  TempDirectory dir;
  // A valid library that loads, but exports a different function, so the failure comes from the
  // symbol lookup and not from opening the file.
  const fs::path noExport = CompileLibrary(dir, "noexport", "int tree_sitter_something_else(void) { return 0; }\n");
  EXPECT_EQ(Message<MissingSymbolException>([&] { Api::Load("libtree-sitter.so", noExport.string(), kExport); }),
            "Native symbol not found: tree_sitter_velkor_current_clickhouse_docs");

  // The language record starts with its ABI version; 99 is no ABI the
  // runtime accepts, so it loads but the parser refuses it.
  const fs::path wrongAbi = CompileLibrary(
      dir, "wrongabi",
      "static unsigned int record[64] = {99};\n"
      "const void* tree_sitter_velkor_current_clickhouse_docs(void) { return record; }\n");
  // Loading and wrapping succeed even with the wrong version; the refusal comes only when a parser
  // is created. The display name given here becomes part of that message.
  const TreeSitterNativeLanguage language(Api::Load("libtree-sitter.so", wrongAbi.string(), kExport),
                                          "Velkor ClickHouse");
  EXPECT_EQ(Message<InvalidOperationException>([&] { language.CreateParser(); }),
            "Tree-sitter rejected the Velkor ClickHouse grammar language.");
}

TEST(NativeBinding, LanguageOperationsAndTheirGuards) {
  const TreeSitterNativeLanguage language(Api::Load("libtree-sitter.so", TinyLibrary(), kExport), "Tiny");
  // The null parser is reported before anything is parsed, with the display name "Tiny" in the
  // text.
  EXPECT_EQ(Message<InvalidOperationException>([&] { language.ParseTree(nullptr, nullptr, "t;"); }),
            "Tree-sitter Tiny parser was not initialized.");
  EXPECT_EQ(Message<InvalidOperationException>([&] { language.RootNode(nullptr); }),
            "Tree-sitter Tiny parse tree is not initialized.");
  // Unlike the two calls above, comparing null trees does not throw; it reports no ranges.
  EXPECT_TRUE(language.ChangedRanges(nullptr, nullptr).empty());
  // An empty tree handle is a no-op to edit and to free.
  language.EditTree(TreeSitterTree(), TreeSitterInputEdit{});

  const TreeSitterParser parser = language.CreateParser();
  // A null old tree asks for a full parse. The text is 11 bytes on one row, which gives the end
  // byte 11 and the end point {0, 11} below.
  TreeSitterTree tree = language.ParseTree(parser.Get(), nullptr, "t.where(x);");
  ASSERT_TRUE(tree);
  const TreeSitterNodeHandle root = language.RootNode(tree.Get());
  EXPECT_EQ(language.NodeType(root), "source_file");
  EXPECT_FALSE(language.NodeIsNull(root));
  EXPECT_TRUE(language.NodeIsNull(TreeSitterNodeHandle{}));
  EXPECT_EQ(language.NodeEndByte(root), 11u);
  EXPECT_EQ(language.NodeEndPoint(root), (TreeSitterPoint{0, 11}));
  // Two steps down through named children: the root's first child, then that child's first child,
  // which is the query.
  const TreeSitterNodeHandle query = language.NodeNamedChild(language.NodeNamedChild(root, 0), 0);
  EXPECT_EQ(language.NodeType(query), "query");
  EXPECT_EQ(language.NodeFieldNameForChild(query, 0), "source");
  // A child without a field name gives an empty string, not an error.
  EXPECT_EQ(language.NodeFieldNameForChild(query, 1), "");
  EXPECT_EQ(language.NodeType(language.NodeChildByFieldName(query, "source")), "identifier");
  // An unknown field and an index past the last child both give a null node, so callers test with
  // NodeIsNull instead of catching.
  EXPECT_TRUE(language.NodeIsNull(language.NodeChildByFieldName(query, "nothing")));
  EXPECT_TRUE(language.NodeIsNull(language.NodeChild(query, 99)));
  EXPECT_FALSE(language.NodeHasError(root));

  // An incremental re-parse after an edit reports what changed.
  const TreeSitterInputEdit edit{9, 10, 10, {0, 9}, {0, 10}, {0, 10}};
  // The edit swaps byte 9, the ')', for a ']': one byte out and one in, so later offsets stay put.
  // The old tree must be told of it before the re-parse, because the parser reuses parts of that
  // tree by position.
  language.EditTree(tree, edit);
  // The result is a second tree with its own handle; the old one is still needed for the
  // comparison below.
  const TreeSitterTree edited = language.ParseTree(parser.Get(), tree.Get(), "t.where(x];");
  ASSERT_TRUE(edited);
  EXPECT_FALSE(language.ChangedRanges(tree.Get(), edited.Get()).empty());
  EXPECT_TRUE(language.NodeHasError(language.RootNode(edited.Get())));

  // Ownership moves with the handle; the moved-from one is empty and frees
  // nothing (the sanitizer build catches a double free here).
  TreeSitterTree moved = std::move(tree);
  EXPECT_FALSE(tree);
  EXPECT_TRUE(moved);
  // Assigning an empty handle gives up the tree that was held.
  moved = TreeSitterTree();
  EXPECT_FALSE(moved);
}

TEST(NativeRecords, TextFormsAndEquality) {
  EXPECT_EQ((TreeSitterPoint{2, 0}).ToString(), "TreeSitterPoint { Row = 2, Column = 0 }");
  const TreeSitterInputEdit edit{2, 2, 4, {0, 2}, {0, 2}, {0, 4}};
  EXPECT_EQ(edit.ToString(),
            "TreeSitterInputEdit { StartByte = 2, OldEndByte = 2, NewEndByte = 4, "
            "StartPoint = TreeSitterPoint { Row = 0, Column = 2 }, OldEndPoint = TreeSitterPoint { Row = 0, Column = 2 }, "
            "NewEndPoint = TreeSitterPoint { Row = 0, Column = 4 } }");
  EXPECT_EQ(edit.Hash(), (TreeSitterInputEdit{2, 2, 4, {0, 2}, {0, 2}, {0, 4}}).Hash());
  // Differs only in the last column, 5 instead of 4, so equality has to reach into the nested
  // points.
  EXPECT_NE(edit, (TreeSitterInputEdit{2, 2, 4, {0, 2}, {0, 2}, {0, 5}}));

  // The two spans come from separate SourceText objects with the same text, so a and b can be
  // equal only by value.
  const VelkorTreeSitterChangedRange a{1, 2, {0, 1}, {0, 2}, SourceText("abc").GetSpan(1, 1)};
  const VelkorTreeSitterChangedRange b{1, 2, {0, 1}, {0, 2}, SourceText("abc").GetSpan(1, 1)};
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.Hash(), b.Hash());
  EXPECT_EQ((VelkorTreeSitterPoint{2, 0}).ToString(), "VelkorTreeSitterPoint { Row = 2, Column = 0 }");
  // Searching backwards from position 0 can match only at the start, so this checks the prefix and
  // leaves the rest of the text open.
  EXPECT_EQ(a.ToString().rfind("VelkorTreeSitterChangedRange { StartByte = 1, EndByte = 2, StartPoint = ", 0), 0u);
}

}  // namespace
}  // namespace velkor
