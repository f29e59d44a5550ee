/*
 * Maps source text or a hand-built tree into a VelkorParseResult, builds the small nodes such
 * trees need, and renders diagnostics as one-line strings for comparison. MapSource and MapFake
 * end in the same mapper call but differ in where the tree comes from and whether syntax
 * diagnostics go with it. DescribeAll and DescribeOwn pass through Describe, which cuts out the
 * covered text with Covered, to DescribeCovering, which joins the parts. The text handed to them
 * must be the one that was mapped, since spans are offsets into it.
 */
#include "frontend/tests/MapDeclarationTestSupport.h"

#include <filesystem>
#include <memory>
#include <stdexcept>

#include "frontend/TreeSitterClickHouseSyntaxGate.h"
#include "frontend/VelkorGrammar.h"
#include "treesitter/TreeSitterRuntimeLibrary.h"
#include "treesitter/TreeSitterNativeLanguage.h"
#include "frontend/VelkorTreeSitterLspDocument.h"
#include "frontend/tests/RealGrammarChildRun.h"
#include "syntax/Text.h"

namespace velkor::frontendtest {

using Gate = TreeSitterClickHouseSyntaxGate;

const TreeSitterNativeLanguage& RealGrammarLanguage() {
  // A null result is kept like a loaded one, so after a first call without the library each later
  // call throws again without another look at the disk. An exception inside the initializer leaves
  // the static unset, and the next call tries again.
  static const std::unique_ptr<const TreeSitterNativeLanguage> language =
      []() -> std::unique_ptr<const TreeSitterNativeLanguage> {
    if (!std::filesystem::exists(InstalledGrammarLibrary())) return nullptr;
    auto api = TreeSitterNativeLanguage::NativeTreeSitterApi::Load(
        TreeSitterRuntimeLibrary::Locate(), InstalledGrammarLibrary().string(), VelkorGrammar::kLanguageExport);
    return std::make_unique<const TreeSitterNativeLanguage>(std::move(api), VelkorGrammar::kDisplayName);
  }();
  if (language == nullptr)
    throw std::runtime_error("the grammar library is not built: " + InstalledGrammarLibrary().string());
  return *language;
}

VelkorParseResult MapSource(const std::string& text) {
  // The root node and the diagnostics are taken from this document, so it has to stay alive until
  // Map returns.
  auto document = VelkorTreeSitterLspDocument::Create(RealGrammarLanguage(), text);
  TreeSitterVelkorDocumentMapper mapper;
  return mapper.Map(text, document->RootNode(), &document->SyntaxDiagnostics());
}

VelkorParseResult MapFake(const FakeSyntaxTree& tree) {
  TreeSitterVelkorDocumentMapper mapper;
  return mapper.Map(tree.Text(), tree.Root(), nullptr);
}

FakeNode FakeIdentifier(std::string text) { return Leaf("identifier", std::move(text)); }

namespace {

FakeNode FakeSegment(std::string text) { return Inner("name_segment", {Field("identifier", FakeIdentifier(std::move(text)))}); }

}  // namespace

FakeNode FakeDottedName(const std::vector<std::string>& parts) {
  // The parts {"m", "n"} give segment, ".", segment; an empty list gives a node without children.
  std::vector<FakeChild> children;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) children.emplace_back(Token("."));
    children.emplace_back(Field("segment", FakeSegment(parts[i])));
  }
  return Inner("dotted_name", std::move(children));
}

FakeNode FakeName(const std::string& name) { return FakeDottedName({name}); }

FakeNode FakeTypeName(std::string name, const std::vector<std::string>& arguments) {
  std::vector<FakeChild> children{Field("segment", FakeSegment(std::move(name)))};
  if (!arguments.empty()) {
    std::vector<FakeChild> list;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
      if (i > 0) list.emplace_back(Token(","));
      // The inner call passes no arguments, which ends the recursion after one level: Map with
      // String and Int works, but an argument cannot have arguments itself.
      list.emplace_back(Field("argument", Inner("type_arg", {Field("type", FakeTypeName(arguments[i]))})));
    }
    children.emplace_back(Token("("));
    children.emplace_back(Field("arguments", Inner("type_name_list", std::move(list))));
    children.emplace_back(Token(")"));
  }
  return Inner("type_name", std::move(children));
}

FakeNode FakeQuery(const std::string& table) {
  return Inner("query_expr",
               {Field("body", Inner("standard_query_expr",
                                    {Field("source", Inner("query_source", {Field("name", FakeDottedName({table}))}))}))});
}

FakeNode FakeSource(std::vector<FakeChild> statements) { return Inner("source_file", std::move(statements)); }

std::string Covered(const SourceSpan& span, const std::string& text) {
  // Offsets count UTF-16 units, not bytes: in "é = 1" the digit is at offset 4 but at byte 5.
  const std::u16string wide = text::Utf8ToUtf16(text);
  const auto start = static_cast<std::size_t>(span.Start.Offset);
  const auto end = static_cast<std::size_t>(span.End.Offset);
  // A bad span gives a marker text instead of an exception, so the comparison fails and shows the
  // span. A negative offset becomes huge in the casts above and ends here too.
  if (start > end || end > wide.size()) return "<span " + span.ToString() + " outside the text>";
  return text::Utf16ToUtf8(std::u16string_view(wide).substr(start, end - start));
}

std::string Describe(const VelkorDiagnostic& diagnostic, const std::string& text) {
  return DescribeCovering(diagnostic, Covered(diagnostic.Span(), text));
}

std::string DescribeCovering(const VelkorDiagnostic& diagnostic, const std::string& covered) {
  std::string code = diagnostic.Code();
  if (code == "VELKOR_PARSE_ERROR")
    code = "PARSE";
  else if (code == "VELKOR_CLICKHOUSE_UNSUPPORTED_FEATURE")
    code = "UNSUPPORTED";
  std::string described = code + " | " + diagnostic.Message() + " | " + covered;
  // The suffixes appear only for the unusual case, so an expected string without them also asserts
  // error severity and no properties.
  if (diagnostic.Severity() != DiagnosticSeverity::Error) described += " | not an error";
  if (diagnostic.Properties() != nullptr) described += " | with properties";
  return described;
}

std::vector<std::string> DescribeAll(const VelkorParseResult& result, const std::string& text) {
  std::vector<std::string> all;
  for (const VelkorDiagnostic& diagnostic : result.Diagnostics()) all.push_back(Describe(diagnostic, text));
  return all;
}

std::vector<std::string> DescribeOwn(const VelkorParseResult& result, const std::string& text) {
  std::vector<std::string> own;
  for (const VelkorDiagnostic& diagnostic : result.Diagnostics()) {
    const std::string& message = diagnostic.Message();
    // rfind with position 0 matches only at the start of the message, so a message that merely
    // quotes the phrase further on is kept.
    if (message.rfind("Unsupported Tree-sitter expression node", 0) == 0 ||
        message.rfind("Unsupported Tree-sitter query node", 0) == 0)
      continue;
    own.push_back(Describe(diagnostic, text));
  }
  return own;
}

}  // namespace velkor::frontendtest
