/*
 * Checks the schema names a document derives from its header statements, and the equality and text
 * of documents and parse results. The helpers build statements with fixed spans, so documents made
 * from them differ only in what a test varies. Statement lists compare by identity, which makes
 * two documents over the same statements unequal unless they share the list object or both lists
 * are empty.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "syntax/SyntaxNodes.h"
#include "syntax/tests/SyntaxTestSupport.h"

namespace velkor {
namespace {

using namespace syntaxtest;

VelkorStatementPtr Schema(std::string name) { return std::make_shared<const SchemaStatement>(std::move(name), At(1, 1, 9)); }
VelkorStatementPtr Using(std::string name) { return std::make_shared<const UsingStatement>(std::move(name), At(2, 1, 8)); }

// Each call builds a list of its own, so two calls with the same statements give unequal documents
// unless the list is empty.
VelkorDocumentPtr Document(std::vector<VelkorStatementPtr> statements) {
  return std::make_shared<const VelkorDocument>(NodeList<VelkorStatement>(std::move(statements)), At(1, 1, 40));
}

using Names = std::vector<std::string>;

TEST(SyntaxDocument, SchemaHelpers) {
  struct Case {
    const char* name;
    std::vector<VelkorStatementPtr> statements;
    std::optional<std::string> physical;
    std::optional<std::string> defaultSchema;
    Names usingSchemas;
    Names lookupSchemas;
  };
  // A statement that is no header, for the row where no schema name can be derived. Its query is
  // null because the schema helpers are the only thing tested on it.
  const auto query = std::make_shared<const QueryStatement>(nullptr, At(3, 1, 5));
  // The last schema header gives the physical schema, and the default falls back to the last using
  // header when there is none. Lookup takes schema names first, then using names, so "b" comes
  // after "c" although it was written before it. Repeats are dropped ignoring case and the first
  // spelling stays: "A", "a", "B" gives "A", "B". An empty last name still counts as present.
  const std::vector<Case> cases = {
      {"schema, using, schema", {Schema("a"), Using("b"), Schema("c")}, "c", "c", {"b"}, {"a", "c", "b"}},
      {"only using headers", {Using("X"), Using("x"), Using("y")}, std::nullopt, "y", {"X", "y"}, {"X", "y"}},
      {"using repeats the schema", {Schema("S"), Using("s")}, "S", "S", {"s"}, {"S"}},
      {"no headers", {query}, std::nullopt, std::nullopt, {}, {}},
      {"empty name of the last header", {Schema("a"), Schema("")}, "", "", {}, {"a", ""}},
      {"repeated schema headers", {Schema("A"), Schema("a"), Using("B")}, "a", "a", {"B"}, {"A", "B"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto document = Document(c.statements);
    EXPECT_EQ(document->PhysicalSchema(), c.physical);
    EXPECT_EQ(document->DefaultSchema(), c.defaultSchema);
    EXPECT_EQ(document->UsingSchemas(), c.usingSchemas);
    EXPECT_EQ(document->LookupSchemas(), c.lookupSchemas);
  }
}

TEST(SyntaxDocument, EqualityFollowsListIdentityAndSpan) {
  const std::vector<VelkorStatementPtr> statements = {Schema("a")};
  const auto first = Document(statements);
  const auto second = Document(statements);  // same statements, another list
  EXPECT_FALSE(first->Equals(*second));
  // Passing the document its own list keeps the list's identity, so the copy is equal.
  EXPECT_TRUE(first->Equals(*first->WithStatements(first->Statements())));
  EXPECT_FALSE(first->Equals(*first->WithSpan(At(1, 1, 41))));
  // Empty lists are one shared object, so empty documents compare by span.
  EXPECT_EQ(*Document({}), *Document({}));
}

TEST(SyntaxDocument, TextForm) {
  const SchemaStatement schema("analytics", At(1, 1, 18));
  EXPECT_EQ(schema.ToString(), "SchemaStatement { Span = 1:1-1:18, SchemaName = analytics }");

  const auto document = Document({Schema("a"), Using("b")});
  EXPECT_EQ(document->ToString(),
            "VelkorDocument { Span = 1:1-1:40, Statements = List<VelkorStatement>, PhysicalSchema = a, "
            "DefaultSchema = a, UsingSchemas = List<String>, LookupSchemas = List<String> }");
  EXPECT_EQ(Document({})->ToString(),
            "VelkorDocument { Span = 1:1-1:40, Statements = List<VelkorStatement>, PhysicalSchema = , "
            "DefaultSchema = , UsingSchemas = List<String>, LookupSchemas = List<String> }");
}

TEST(SyntaxDocument, ParseResultComparesDocumentByValueAndDiagnosticsByIdentity) {
  const auto document = Document({Schema("a")});
  const ImmutableList<VelkorDiagnostic> diagnostics{
      VelkorDiagnostic("VELKOR_PARSE_ERROR", DiagnosticSeverity::Error, "bad", At(1, 1, 2))};
  const VelkorParseResult result(document, diagnostics);
  EXPECT_EQ(result, VelkorParseResult(document, diagnostics));
  EXPECT_EQ(result.Hash(), VelkorParseResult(document, diagnostics).Hash());
  // Going through a vector gives the same diagnostics new storage, which is enough to make the
  // results differ.
  EXPECT_FALSE(result == result.WithDiagnostics(diagnostics.ToVector()));
  EXPECT_EQ(result.WithDiagnostics({}), VelkorParseResult(document, {}));
  // The document compares by value and its span is part of that value, so moving it breaks
  // equality.
  EXPECT_FALSE(result == result.WithDocument(document->WithSpan(At(9, 1, 2))));
  EXPECT_EQ(VelkorParseResult(Document({}), {}).ToString(),
            "VelkorParseResult { Document = " + Document({})->ToString() + ", Diagnostics = List<VelkorDiagnostic> }");
}

}  // namespace
}  // namespace velkor
