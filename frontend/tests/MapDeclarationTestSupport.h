#pragma once
// Helpers of the declaration, table and routine mapping tests: mapping a
// source through the language's real grammar library, mapping a hand-made
// tree, and a compact form of diagnostics that names the text each one
// covers.
#include <string>
#include <vector>

#include "frontend/TreeSitterVelkorDocumentMapper.h"
#include "frontend/tests/FakeSyntaxTree.h"
#include "syntax/SyntaxDump.h"
#include "syntax/SyntaxNodes.h"
#include "syntax/VelkorParseResult.h"

namespace velkor {
class TreeSitterNativeLanguage;
}  // namespace velkor

namespace velkor::frontendtest {

// The grammar library the build installs beside the programs, loaded once
// per process and passed explicitly (this program's process-wide grammar is
// the small fixture). The build always makes the library, so a missing one
// throws and fails the calling test.
const TreeSitterNativeLanguage& RealGrammarLanguage();

// Parses and maps the text with the real grammar, the syntax diagnostics
// handed to the mapper as the language server does.
VelkorParseResult MapSource(const std::string& text);

// Maps a hand-made tree (no syntax diagnostics).
VelkorParseResult MapFake(const FakeSyntaxTree& tree);

// One diagnostic as "<code> | <message> | <covered text>", where the code is
// shortened to PARSE or UNSUPPORTED and the covered text is the part of
// `text` between the span's offsets.
std::string Describe(const VelkorDiagnostic& diagnostic, const std::string& text);
// The same with the covered part given as it is to be written.
std::string DescribeCovering(const VelkorDiagnostic& diagnostic, const std::string& covered);
std::vector<std::string> DescribeAll(const VelkorParseResult& result, const std::string& text);

// Builders of small name nodes as the grammar shapes them.
FakeNode FakeIdentifier(std::string text);
// name_segment nodes under "segment" fields, one per part.
FakeNode FakeDottedName(const std::vector<std::string>& parts);
// A dotted name of one part.
FakeNode FakeName(const std::string& name);
// A type_name of one segment, with optional arguments (each a type name).
FakeNode FakeTypeName(std::string name, const std::vector<std::string>& arguments = {});
// A query_expr reading the named table, shaped as the grammar shapes it.
FakeNode FakeQuery(const std::string& table);
// source_file holding the statement nodes.
FakeNode FakeSource(std::vector<FakeChild> statements);

// DescribeAll without what the expression and query mappers report for
// nodes they do not map yet: the records these tests look at hold such
// nodes, but their diagnostics belong to those mappers' own tests.
std::vector<std::string> DescribeOwn(const VelkorParseResult& result, const std::string& text);

// The text a span covers.
std::string Covered(const SourceSpan& span, const std::string& text);

// The only statement of the result, cast to T (fails the test otherwise).
template <class T>
const T* Single(const VelkorParseResult& result);

}  // namespace velkor::frontendtest

#include <gtest/gtest.h>

namespace velkor::frontendtest {

template <class T>
const T* Single(const VelkorParseResult& result) {
  const auto& statements = result.Document()->Statements();
  EXPECT_EQ(statements.size(), 1u);
  if (statements.size() != 1) return nullptr;
  const T* statement = statements[0]->template As<T>();
  EXPECT_NE(statement, nullptr) << SyntaxDump::Render(statements[0], {.Width = 100});
  return statement;
}

}  // namespace velkor::frontendtest
