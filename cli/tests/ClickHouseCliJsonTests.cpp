/*
 * Pins the exact JSON text of the parse envelope for a document built by hand. The nodes are
 * constructed directly, with no parser involved, then wrapped with one diagnostic in a parse
 * result whose envelope is dumped and compared as a single string, so key order and spacing count
 * as much as the values.
 */
#include <gtest/gtest.h>

#include <memory>

#include "cli/ClickHouseCliJson.h"
#include "syntax/CommonRecords.h"
#include "syntax/Statements.h"
#include "syntax/VelkorDocument.h"

namespace velkor {
namespace {

TEST(ClickHouseCliJsonTest, ParseEnvelopeSummarisesEveryStatementKind) {
  const SourceSpan span{{1, 1, 0}, {1, 2, 1}};
  NodeList<ColumnDeclaration> columns{std::make_shared<const ColumnDeclaration>("id", "UInt64", span),
                                      std::make_shared<const ColumnDeclaration>("name", "String", span)};
  // Several nodes take null pointers, so the envelope must be built without reading through them.
  // The table without columns must still give "columns":[] rather than lose the key.
  NodeList<VelkorStatement> statements{
      std::make_shared<const SchemaStatement>("analytics", span),
      std::make_shared<const UsingStatement>("", span),
      std::make_shared<const QueryStatement>(nullptr, span),
      std::make_shared<const ViewStatement>("v", nullptr, span),
      std::make_shared<const TableDeclarationStatement>("t", columns, nullptr, span),
      std::make_shared<const TableDeclarationStatement>("empty", NodeList<ColumnDeclaration>{}, nullptr, span),
      std::make_shared<const UnsupportedNativeRoutineWrapperStatement>("procedure", span),
      std::make_shared<const RefreshMaterializedViewStatement>("mv", span),
  };
  const VelkorParseResult result(
      std::make_shared<const VelkorDocument>(statements, span),
      ImmutableList<VelkorDiagnostic>{VelkorDiagnostic("VELKOR_PARSE_ERROR", DiagnosticSeverity::Error, "Bad <x>.",
                                                       SourceSpan{{2, 3, 12}, {2, 4, 13}})});
  EXPECT_EQ(ClickHouseCliJson::ParseEnvelope(result).dump(),
            R"({"version":1,"command":"parse","statementCount":8,"statements":[)"
            R"({"kind":"schema","schema":"analytics"},{"kind":"using","schema":""},{"kind":"query"},)"
            R"({"kind":"view","name":"v"},{"kind":"table","name":"t","columns":["id","name"]},)"
            R"({"kind":"table","name":"empty","columns":[]},{"kind":"unsupportedNativeRoutine","Kind":"procedure"},)"
            R"({"kind":"RefreshMaterializedViewStatement"}],)"
            R"("diagnostics":[{"code":"VELKOR_PARSE_ERROR","phase":"parse","severity":"error","message":"Bad <x>.",)"
            R"("range":{"startOffset":12,"endOffset":13,"start":{"line":1,"character":2},"end":{"line":1,"character":3}},)"
            R"("precision":"exact"}]})");
}

}  // namespace
}  // namespace velkor
