/*
 * Helpers that turn a parse result into text a test can compare, or hand back the single query or
 * value it holds. DumpResult writes the statements first and the diagnostics after them, each on
 * lines of its own. OnlyQuery and OnlyValue record a test failure and return null when the
 * document has another shape.
 */
#include "frontend/tests/MapExpressionTestSupport.h"

#include <gtest/gtest.h>

#include "frontend/tests/MapDeclarationTestSupport.h"
#include "syntax/SyntaxDump.h"

namespace velkor::frontendtest {

std::string Dump(const VelkorNodePtr& node) { return SyntaxDump::Render(node, {.Width = kDumpWidth}); }

std::string DumpResult(const VelkorParseResult& result, const std::string& text) {
  std::string dump;
  for (const VelkorStatementPtr& statement : result.Document()->Statements()) dump += Dump(statement) + "\n";
  // Quoted, the ends and line breaks of a covered text stay visible.
  for (const VelkorDiagnostic& diagnostic : result.Diagnostics())
    dump += "! " + DescribeCovering(diagnostic, SyntaxDump::Quote(Covered(diagnostic.Span(), text))) + "\n";
  return dump;
}

QueryExpressionPtr OnlyQuery(const VelkorParseResult& result) {
  const auto& statements = result.Document()->Statements();
  EXPECT_EQ(statements.size(), 1u);
  // EXPECT_EQ records a failure but does not leave the function, so this check keeps statements[0]
  // from being read in an empty document.
  if (statements.size() != 1) return nullptr;
  if (const auto* query = statements[0]->As<QueryStatement>()) return query->Query();
  if (const auto* view = statements[0]->As<ViewStatement>()) return view->Query();
  ADD_FAILURE() << "not a query: " << Dump(statements[0]);
  return nullptr;
}

VelkorExpressionPtr OnlyValue(const VelkorParseResult& result) {
  const auto& statements = result.Document()->Statements();
  EXPECT_EQ(statements.size(), 1u);
  if (statements.size() != 1) return nullptr;
  if (const auto* value = statements[0]->As<ValueDeclarationStatement>()) return value->Value();
  ADD_FAILURE() << "not a value: " << Dump(statements[0]);
  return nullptr;
}

}  // namespace velkor::frontendtest
