// Routines, compile-time symbols and extension members through the real
// compile: registration and duplicates, declaration checks, method expansion
// with recursion, extension columns, the symbolic relation semantics the
// tracker derives, and the two cross-checks of those semantics.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/ClickHouseCompiler.h"
#include "compiler/check/DocumentDeclarations.h"
#include "compiler/check/ExtensionExpander.h"
#include "compiler/lower/ClickHouseLowerer.h"
#include "compiler/render/RelationSemanticsRenderer.h"
#include "compiler/plan/SymbolicRelationTypeAlgebra.h"
#include "compiler/tests/PlanTestSupport.h"
#include "tests/support/TestEnvironment.h"

namespace velkor {
namespace {

using namespace velkor::testing;

// Both tables have an id of type UInt64, so the contract [id: UInt64] fits either one. The
// ambiguity cases need that overlap; changing these columns also changes the receiver lists quoted
// in many expected messages.
ClickHouseCatalogPtr ExtensionCatalog() {
  return ClickHouseCatalog::FromJson(
      R"({"shop": {"tables": {
            "orders": [{"name": "id", "type": "UInt64"}, {"name": "customer_id", "type": "UInt64"},
                       {"name": "amount", "type": "Float64"}, {"name": "status", "type": "String"}],
            "customers": [{"name": "id", "type": "UInt64"}, {"name": "name", "type": "String"}]}}})",
      "schemas.json", 64);
}

// The header lets the cases write orders instead of shop.orders. It takes a line of its own, so it
// moves every reported line down by one and leaves the columns alone.
ClickHouseCompilationResult CompileAgainstCatalog(const std::string& text) {
  return ClickHouseCompiler().Compile("using shop\n" + text, ExtensionCatalog(), std::nullopt, true);
}

// "CODE: message @ line:column" with the line counted from the text after
// the `using` header.
std::vector<std::string> Lines(const ClickHouseCompilationResult& result) {
  std::vector<std::string> lines;
  for (const VelkorDiagnostic& d : result.Diagnostics)
    lines.push_back(d.Code() + ": " + d.Message() + " @ " + std::to_string(d.Span().Start.Line - 1) + ":" +
                    std::to_string(d.Span().Start.Column));
  return lines;
}

// The source is written without the `using` header. An empty expected list is a real expectation:
// the source must compile without one report.
struct DiagnosticCase {
  const char* name;
  const char* source;
  std::vector<std::string> expected;
};

// The lists are compared whole, so a repeated report fails as surely as a missing one. That
// matters where a problem can be met several times: orders.loop() is called twice, yet its
// recursion is expected once, at the inner call inside the method body.
TEST(ExtensionMembers, DiagnosticsComeOnceInOrderWithTheirSpans) {
  // Positions show where a problem is pinned. With `column a = b` and `column b = a`, each cycle
  // is reported at the name that enters it, 1:31 for b and 2:14 for a, and the two failed
  // inferences follow at the declarations, 1:20 and 2:3. Receiver, type and parameter names match
  // in any case, so ORDERS repeats orders and A repeats a, but the native step qualify does not
  // match Qualify.
  const DiagnosticCase cases[] = {
      {"duplicate method ignores parameter names and type case",
       "extension orders {\n"
       "  method tag () (x: String) = self.select(id)\n"
       "  method tag () (y: string) = self.select(id)\n"
       "}",
       {"VELKOR_TYPE_CHECK: Extension method 'tag' with the same receiver, table-kind signature, and scalar-kind "
        "signature is already defined. @ 3:3"}},
      {"extension column of another receiver, bare and qualified",
       "extension customers { column label = name }\nshop.orders.select(label)\n"
       "shop.orders.as(o).select(o.label)",
       {"VELKOR_TYPE_CHECK: No applicable extension column 'label' for receiver '[id: UInt64, customer_id: UInt64, "
        "amount: Float64, status: String]'. Available receiver contracts: current module customers. @ 2:20",
        "VELKOR_TYPE_CHECK: No applicable extension column 'label' for relation alias 'o'. Available receiver "
        "contracts: current module customers. @ 3:26"}},
      {"same name on two receivers is no duplicate",
       "extension orders { method tag = self.select(id) }\nextension customers { method tag = self.select(id) }",
       {}},
      {"duplicate column quotes the second receiver",
       "extension orders { column total = amount }\nextension ORDERS { column total = id }",
       {"VELKOR_TYPE_CHECK: Extension column 'total' is already defined for receiver 'ORDERS'. @ 2:20"}},
      {"duplicate parameter names skip the annotation",
       "extension orders { method pair (a: [id: UInt64]) (A: Int32) => [nothing: Int8] = self.select(id) }",
       {"VELKOR_TYPE_CHECK: Extension method 'pair' has duplicate table/scalar parameter name(s): a. @ 1:20"}},
      {"annotation mismatch at the annotation",
       "extension orders { method ids => T0 ++ [x: Int32] = self.select(id) }",
       {"VELKOR_TYPE_CHECK: Extension method 'ids' return annotation 'T0 ++ [x: Int32]' does not match the derived "
        "minimum-contract result '[id: UInt64]'. @ 1:34"}},
      {"annotations that match",
       "extension orders { method ids => [id: UInt64] = self.select(id)\n"
       "  method same => T0 = self.where(id > 1)\n"
       "  method rest => T0 -- [status: String] = self.select(id, customer_id, amount) }",
       {}},
      {"T3 of a method with no table parameters has no columns",
       "extension orders { method ids => T3 = self.select(id) }",
       {"VELKOR_TYPE_CHECK: Extension method 'ids' return annotation 'T3' does not match the derived "
        "minimum-contract result '[id: UInt64]'. @ 1:34"}},
      {"column type mismatch and an uninferable column",
       "extension orders { column label: String = id\n  column odd = nowhere }",
       {"VELKOR_TYPE_CHECK: Extension column 'label' declares 'String' but its expression infers 'UInt64'. @ 1:20",
        "VELKOR_TYPE_CHECK: Cannot infer scalar type for extension column 'odd'. @ 2:3"}},
      {"unknown method once, the call dropped",
       "orders.nothing().select(id)",
       {"VELKOR_CLICKHOUSE_UNSUPPORTED_FEATURE: Unknown extension method '.nothing'. @ 1:8"}},
      {"qualify arguments",
       "orders.qualify(id > 1, id < 3)\norders.Qualify(id > 1)",
       {"VELKOR_CLICKHOUSE_UNSUPPORTED_FEATURE: ClickHouse native method '.qualify' expects 1 scalar argument, but "
        "received 2 scalar and 0 query argument(s). @ 1:8",
        "VELKOR_CLICKHOUSE_UNSUPPORTED_FEATURE: Unknown extension method '.Qualify'. @ 2:8"}},
      {"no applicable method",
       "extension orders { method tag () (x: String) = self.select(id) }\norders.tag(1)",
       {"VELKOR_TYPE_CHECK: No applicable extension method '.tag' found for receiver '[id: UInt64, customer_id: "
        "UInt64, amount: Float64, status: String]' with 0 table-kind and 1 scalar-kind argument(s). @ 2:8"}},
      {"ambiguous method names the current module",
       "extension [id: UInt64] { method tag = self.select(id) }\n"
       "extension [id: UInt64, status: String] { method tag = self.select(id) }\n"
       "orders.tag()",
       {"VELKOR_TYPE_CHECK: Extension method '.tag' is ambiguous: current module [id: UInt64], current module [id: "
        "UInt64, status: String]. Alias one imported member in its import selection. @ 3:8"}},
      {"body that starts elsewhere",
       "extension orders { method start = customers.select(id) }\norders.start()",
       {"VELKOR_TYPE_CHECK: Extension method '.start' must start from 'self' or one of its table-kind parameters (). "
        "@ 1:35"}},
      {"recursion reported once at the inner call",
       "extension orders { method loop = self.where(id > 1).loop() }\norders.loop()\norders.loop()",
       {"VELKOR_TYPE_CHECK: Recursive sticky-method expansion cycle detected at 'extensionMethod.orders.loop.()()'. "
        "@ 1:53"}},
      {"extension-column cycle",
       "extension orders { column a = b\n  column b = a }",
       {"VELKOR_TYPE_CHECK: Recursive extension-column dependency cycle: b -> a -> b. @ 1:31",
        "VELKOR_TYPE_CHECK: Recursive extension-column dependency cycle: a -> b -> a. @ 2:14",
        "VELKOR_TYPE_CHECK: Cannot infer scalar type for extension column 'a'. @ 1:20",
        "VELKOR_TYPE_CHECK: Cannot infer scalar type for extension column 'b'. @ 2:3"}},
      {"extension column on both sides of a join",
       "extension [id: UInt64] { column ident = id }\n"
       "orders.innerJoin(customers.as(c) on customer_id == c.id).select(ident)\n"
       "orders.innerJoin(customers.as(c) on customer_id == c.id).select(c.ident)",
       {"VELKOR_TYPE_CHECK: Extension column 'ident' is ambiguous: current module on orders [id: UInt64], current "
        "module on c [id: UInt64]. Qualify the relation or alias one imported member. @ 2:65"}},
      {"a view's ambiguity survives its silent inference",
       "extension [id: UInt64] { column ident = id }\n"
       "view v = orders.innerJoin(customers.as(c) on customer_id == c.id).select(ident)",
       {"VELKOR_TYPE_CHECK: Extension column 'ident' is ambiguous: current module on orders [id: UInt64], current "
        "module on c [id: UInt64]. Qualify the relation or alias one imported member. @ 2:74"}},
      {"closed and open receivers with more columns than their contract agree at the call",
       "extension [id: UInt64] { method ids = self.select(id)\n  method big = self.where(id > 1) }\n"
       "orders.ids()\norders.big().ids()",
       {}},
  };
  // The case name is printed on failure because the source alone does not say which rule was
  // meant.
  for (const DiagnosticCase& c : cases) EXPECT_EQ(Lines(CompileAgainstCatalog(c.source)), c.expected) << c.name;
}

// A call is replaced by the method's body with the arguments written in. In orders.where(id >
// 1).orderBy(id).big(10).select(id), the steps before the call become the subquery _q1, n becomes
// 10 in the body's filter, and the final select applies to the outer query. A receiver with no
// steps is wrapped in the same way. An extension column needs no subquery: o.total leads through
// price to amount and keeps total as its output name.
TEST(ExtensionMembers, ExpansionWritesTheBodyIntoThePipeline) {
  const struct {
    const char* name;
    const char* source;
    const char* sql;
  } cases[] = {
      {"self after two steps becomes a subquery, later steps follow the body",
       "extension orders { method big () (n: Float64) = self.where(amount > n) }\n"
       "orders.where(id > 1).orderBy(id).big(10).select(id)",
       "SELECT `id`\nFROM (SELECT `orders`.`id`, `orders`.`customer_id`, `orders`.`amount`, `orders`.`status`\n"
       "        FROM `shop`.`orders` AS `orders`\n        WHERE `orders`.`id` > 1\n        ORDER BY `id`) AS `_q1`\n"
       "WHERE `amount` > 10;"},
      {"a lambda parameter keeps its own name",
       "extension orders { method m () (x: Int32) = self.where(arrayExists(x -> x > 1, [x])) }\norders.m(7)",
       "SELECT *\nFROM (SELECT `orders`.`id`, `orders`.`customer_id`, `orders`.`amount`, `orders`.`status`\n"
       "        FROM `shop`.`orders` AS `orders`) AS `_q1`\nWHERE arrayExists(x -> x > 1, [7]);"},
      {"extension columns qualified by the relation's alias",
       "extension orders { column price = amount\n  column total = price }\norders.as(o).select(o.total)",
       "SELECT `o`.`amount` AS `total`\nFROM `shop`.`orders` AS `o`;"},
      {"native steps pass through",
       "orders.limitBy(1, id).select(id)",
       "SELECT `orders`.`id`\nFROM `shop`.`orders` AS `orders` LIMIT 1 BY `orders`.`id`;"},
  };
  for (const auto& c : cases) {
    // In the lambda case the argument 7 replaces the x in the array but not the x bound by the
    // lambda, which gives arrayExists(x -> x > 1, [7]).
    const ClickHouseCompilationResult result = CompileAgainstCatalog(c.source);
    // The reports are checked before the SQL so that a failed compile shows its cause and not just
    // missing text.
    EXPECT_EQ(Lines(result), std::vector<std::string>()) << c.name;
    // A compile without SQL yields the marker text, which matches no expected query and avoids
    // reading an empty optional.
    EXPECT_EQ(result.Sql.value_or("<none>"), c.sql) << c.name;
  }
}

TEST(ExtensionMembers, RecursionThroughSeveralLevelsOfSelfEnds) {
  // A ring of methods, each reading the previous one's result as `self`.
  std::string source = "extension orders {\n";
  // No method calls itself directly, so the recursion can only be noticed after following six
  // calls.
  constexpr int kRing = 6;
  // The remainder closes the ring: m0 calls m1 and so on, until m5 calls m0 because (5 + 1) % 6 is
  // 0.
  for (int i = 0; i < kRing; ++i)
    source += "  method m" + std::to_string(i) + " = self.where(id > " + std::to_string(i) + ").m" +
              std::to_string((i + 1) % kRing) + "()\n";
  // The ring is entered at two points, so the second call meets recursion that the first has
  // already walked through.
  source += "}\norders.m0()\norders.m3()";
  const ClickHouseCompilationResult result = CompileAgainstCatalog(source);
  std::vector<std::string> lines = Lines(result);
  // Reaching this line shows that the expansion ended, and a report must say why. Without this
  // check the loop below would pass on an empty list.
  ASSERT_FALSE(lines.empty());
  for (const std::string& line : lines) EXPECT_NE(line.find("Recursive"), std::string::npos) << line;
  // Each recursion key is reported once.
  std::sort(lines.begin(), lines.end());
  // unique only finds equal neighbours, which is why the lines are sorted first. It returns the
  // end iterator when it had nothing to drop.
  EXPECT_EQ(std::unique(lines.begin(), lines.end()), lines.end());
  // Each record names its own method, whichever one it is: starting from m2, the walk passes
  // through the others and comes back to m2.
  for (const auto& semantics : result.ExtensionMethodSemantics)
    EXPECT_EQ(semantics.IncompleteReason, "Recursive extension-method expansion reaches '" + semantics.Id.Name + "'.");
}

// A case declares its members without calling them, so the expected result comes from the
// declaration alone.
struct TrackerCase {
  const char* name;
  const char* members;  // the body of `extension orders { ... }`
  // Picks the record to examine, since the members may declare a helper method as well.
  const char* method;
  const char* result;   // rendered result, or the reason when it starts with "!"
  // Indexes of the relation variables expected to be closed, where 0 stands for T0. In these cases
  // a select closes the receiver, while filters, joins, addColumn and removeColumn leave it open.
  std::vector<int> closed;
};

// T0 is the receiver and T1 onwards are the table parameters; ++ adds columns, -- removes them and
// ? makes a relation nullable. Order counts: select(customer_id, id) can keep customer_id in T0,
// but id stood before it there, so id is removed with the unused columns and added again at the
// end. After the join with customers, id means the joined one, so all four receiver columns go and
// id and name are added.
TEST(ExtensionMembers, TrackerDerivesTheSymbolicResult) {
  const TrackerCase cases[] = {
      {"filter keeps the receiver", "method m = self.where(id > 1).orderBy(id)", "m", "T0", {}},
      {"select of a prefix in order records the removal",
       "method m = self.select(id, customer_id)", "m", "T0 -- [amount: Float64, status: String]", {0}},
      {"reversed order keeps the first and re-adds the second",
       "method m = self.select(customer_id, id)", "m",
       "T0 -- [id: UInt64, amount: Float64, status: String] ++ [id: UInt64]", {0}},
      {"alias equal to the name in another case passes through",
       "method m = self.select(id -> ID)", "m",
       "T0 -- [customer_id: UInt64, amount: Float64, status: String]", {0}},
      {"added column", "method m = self.addColumn(status -> s)", "m", "T0 ++ [s: String]", {}},
      {"removed column", "method m = self.removeColumn(status)", "m", "T0 -- [status: String]", {}},
      {"left join with a parameter is nullable",
       "method m (c: [cid: UInt64, name: String]) = self.leftJoin(c on customer_id == c.cid)", "m", "T0 ++ T1?", {}},
      {"full join wraps the receiver too",
       "method m (c: [cid: UInt64]) = self.fullJoin(c on customer_id == c.cid)", "m", "T0? ++ T1?", {}},
      {"catalog join adds external columns; a select takes the last of a name",
       "method m = self.innerJoin(customers.as(c) on customer_id == c.id).select(id, name)", "m",
       "T0 -- [id: UInt64, customer_id: UInt64, amount: Float64, status: String] ++ [id: UInt64, name: String]", {0}},
      {"body from a table parameter", "method m (c: [cid: UInt64]) = c.where(cid > 1)", "m", "T1", {}},
      {"nested method", "method inner = self.addColumn(status -> s)\n method m = self.inner()", "m",
       "T0 ++ [s: String]", {}},
      {"start elsewhere", "method m = customers.select(id)", "m",
       "!An extension method must start from self, a table-kind argument, or a subquery rooted in one of them.", {}},
      {"unresolvable nested method", "method m = self.nowhere()", "m",
       "!Nested extension method 'nowhere' cannot be resolved.", {}},
      {"uninferable output", "method m = self.addColumn(nowhere -> x)", "m",
       "!Cannot infer scalar type for output 'x'.", {}},
      {"six table parameters",
       "method m (a: [id: UInt64], b: [id: UInt64], c: [id: UInt64], d: [id: UInt64], e: [id: UInt64], "
       "f: [id: UInt64]) = self",
       "m", "!Extension methods support at most five table-kind arguments (T1 through T5).", {}},
      {"native step", "method m = self.settings(max_threads = 1)", "m", "T0", {}},
  };
  for (const TrackerCase& c : cases) {
    const ClickHouseCompilationResult result = CompileAgainstCatalog(std::string("extension orders {\n ") + c.members + "\n}");
    // Stays null when no record carries the name, and the ASSERT below stops the test before it is
    // dereferenced. When set, it points into result, which lives until the end of this iteration.
    const ExtensionMethodRelationSemantics* found = nullptr;
    for (const auto& semantics : result.ExtensionMethodSemantics)
      if (semantics.Id.Name == c.method) found = &semantics;
    ASSERT_NE(found, nullptr) << c.name;
    // The marker chooses between two kinds of expectation, so a rendered result must never begin
    // with it.
    if (c.result[0] == '!') {
      // Adding 1 to the pointer skips the marker and leaves the bare reason.
      EXPECT_EQ(found->IncompleteReason.value_or("<none>"), c.result + 1) << c.name;
      // A derivation that gives up must leave no partial result behind, or a reader could take it
      // for the method's type.
      EXPECT_FALSE(found->DerivedResult) << c.name;
    } else {
      // If the derivation failed unexpectedly, the reason is put in place of the result and
      // appears in the failure message, together with the compile's reports.
      EXPECT_EQ(found->RenderedResult().value_or("<incomplete: " + found->IncompleteReason.value_or("") + ">"),
                c.result)
          << c.name << "\n"
          << ::testing::PrintToString(Lines(result));
      EXPECT_EQ(found->ClosedRelationVariables.ToVector(), c.closed) << c.name;
    }
  }
}

// The records outlive problems in their own declarations: the column lost cannot be typed, yet it
// keeps its entry and its place after doubled.
TEST(ExtensionMembers, SemanticsTextOfACompiledMember) {
  const ClickHouseCompilationResult result = CompileAgainstCatalog(
      "extension orders {\n"
      "  method both (other: [id: UInt64]) (n: Int32) => T0 = self.where(id > n)\n"
      "  column doubled = amount\n"
      "  column lost = nowhere\n"
      "}");
  // The size is asserted because the record is indexed on the next lines.
  ASSERT_EQ(result.ExtensionMethodSemantics.size(), 1u);
  // The detail text writes out what each variable stands for, T0 as the receiver and T1 as the
  // contract of other, and puts the written annotation beside the derived result.
  EXPECT_EQ(RelationSemanticsRenderer::MethodDetail(result.ExtensionMethodSemantics[0]),
            "T0=orders.(other: T1=[id: UInt64])(n: Int32) => T0 [annotation: T0]");
  // The signature holds the receiver, the method name and the parameter types but not the names
  // other and n, so renaming a parameter leaves it unchanged.
  EXPECT_EQ(result.ExtensionMethodSemantics[0].Signature, "orders.both.([id: UInt64])(Int32)");
  ASSERT_EQ(result.ExtensionColumnSemantics.size(), 2u);
  EXPECT_EQ(RelationSemanticsRenderer::ColumnDetail(result.ExtensionColumnSemantics[0]), "orders ++ [doubled: Float64]");
  EXPECT_EQ(result.ExtensionColumnSemantics[0].RenderedResult(), "T0 ++ [doubled: Float64]");
  // An uninferable type is shown as <unknown> in the text, while the reason is kept separately in
  // the record.
  EXPECT_EQ(RelationSemanticsRenderer::ColumnDetail(result.ExtensionColumnSemantics[1]), "orders ++ [lost: <unknown>]");
  EXPECT_EQ(result.ExtensionColumnSemantics[1].IncompleteReason, "Cannot infer scalar type for extension column 'lost'.");
}

// The call to tagged2 is wrong on purpose. Its report shows that call sites are processed, and it
// must not spoil the records of the three methods that are declared correctly.
TEST(ExtensionMembers, EveryDerivationAgreesOnAnExpandedCall) {
  // Each method's declaration check and each call-site check passed: no
  // internal mismatch, and every semantics record is complete.
  const ClickHouseCompilationResult result = CompileAgainstCatalog(
      "extension orders {\n"
      "  method ids = self.select(id, customer_id)\n"
      "  method tagged = self.addColumn(status -> s)\n"
      "  method withNames = self.innerJoin(customers.as(c) on customer_id == c.id).select(id, name)\n"
      "}\n"
      "orders.where(amount > 1).ids()\n"
      "orders.tagged().tagged2()\n"
      "orders.withNames()");
  for (const auto& semantics : result.ExtensionMethodSemantics)
    EXPECT_EQ(semantics.Status, RelationSemanticsCompletionStatus::Complete) << semantics.Id.Name;
  // The list is exact, so a mismatch from any check would appear as a second line. The position is
  // the method name: `orders.tagged().` takes 16 characters on the seventh line, so tagged2 starts
  // at column 17.
  EXPECT_EQ(Lines(result), std::vector<std::string>{
                               "VELKOR_CLICKHOUSE_UNSUPPORTED_FEATURE: Unknown extension method '.tagged2'. @ 7:17"});
}

// This runs the whole compile and keeps only the document. No header is added here, so the
// caller's text must bring its own `using` line.
VelkorDocumentPtr ParseWithCatalog(const std::string& text) {
  return ClickHouseCompiler().Compile(text, ExtensionCatalog(), std::nullopt, false).Document;
}

// The two derivations agree on correct input, so the mismatch reports can only be reached by
// handing the checks false data directly.
TEST(ExtensionMembers, ADisagreementIsReportedAsAnInternalMismatch) {
  const VelkorDocumentPtr document =
      ParseWithCatalog("using shop\nextension orders {\n  method ids = self.select(id)\n}\norders.ids()");
  ASSERT_TRUE(document);
  // Statement 0 is the `using` line, which puts the extension block at index 1.
  const auto* declaration = document->Statements()[1]->As<ExtensionDeclarationStatement>();
  ASSERT_NE(declaration, nullptr);
  const ExtensionMethodDeclarationPtr method = declaration->Methods().front();

  DiagnosticBag bag;
  ClickHouseLowerer lowerer(ExtensionCatalog(), ClickHouseVersion::Default(), bag);
  // Lowering fills the declarations that both checks below work with, so it has to come before
  // them.
  lowerer.Lower(*document);
  // The bag is empty at this point, so every later entry comes from the forged input.
  ASSERT_TRUE(bag.Diagnostics.empty());
  ASSERT_EQ(lowerer.Declarations().ExtensionMethodSemantics().size(), 1u);

  // At the declaration: a symbolic result that claims one more column.
  ExtensionMethodRelationSemantics forged = lowerer.Declarations().ExtensionMethodSemantics()[0];
  // Only a local copy is changed. With the added column the symbolic type yields [id, extra],
  // while the body really selects [id].
  forged.DerivedResult = SymbolicRelationTypeAlgebra::Add(forged.DerivedResult, {{"extra", {"Int8"}, {}, {}, {}}});
  // The verdict is in the returned record, which is marked incomplete and carries a reason, in
  // addition to the report in the bag.
  const ExtensionMethodRelationSemantics checked =
      lowerer.Declarations().ValidateCompilerSymbolicEquivalence(*declaration, *method, forged);
  EXPECT_EQ(checked.Status, RelationSemanticsCompletionStatus::Incomplete);
  EXPECT_EQ(checked.IncompleteReason, "Canonical compiler IR rejected the symbolic result for extension method 'ids'.");
  ASSERT_EQ(bag.Diagnostics.size(), 1u);
  EXPECT_EQ(bag.Diagnostics[0].Code(), "VELKOR_CLICKHOUSE_INTERNAL_RELATION_TYPE_MISMATCH");
  // The issues part is empty because every removal and addition could be applied to the receiver's
  // columns; only the outcome differs.
  EXPECT_EQ(bag.Diagnostics[0].Message(),
            "Compiler relation-type mismatch for extension method 'ids': symbolic 'T0 -- [customer_id: UInt64, "
            "amount: Float64, status: String] ++ [extra: Int8]' instantiates to '[id: UInt64, extra: Int8]' but "
            "canonical relation IR infers '[id: UInt64]'; issues ''.");
  EXPECT_EQ(bag.Diagnostics[0].Span(), method->Span());

  // At a call site: a receiver whose columns do not lead to the expanded
  // query's columns.
  const auto expanded = Make<QueryExpression>(Make<TableSource>("customers", At(0)), NodeList<QueryOperation>(),
                                              std::nullopt, At(0));
  // The method's type removes customer_id, amount and status from its receiver, but this receiver
  // has only id. Each removal therefore raises an issue and [id] is left, while the query over
  // customers yields [id, name]. The position passed in becomes the span of the report.
  lowerer.Declarations().ValidateExtensionCallSiteRelationSemantics(
      *method, ClickHouseColumnList({ClickHouseColumn("id", ClickHouseTypes::Parse("UInt64"))}), {}, *expanded, At(3));
  // The first report is still in the bag, so the new one is the second entry.
  ASSERT_EQ(bag.Diagnostics.size(), 2u);
  EXPECT_EQ(bag.Diagnostics[1].Code(), "VELKOR_CLICKHOUSE_INTERNAL_RELATION_TYPE_MISMATCH");
  EXPECT_EQ(bag.Diagnostics[1].Message(),
            "Extension method 'ids' call-site relation type drifted: instantiated '[id: UInt64]', concrete IR "
            "'[id: UInt64, name: String]', issues 'Cannot remove 'customer_id: UInt64' because the column is absent.; "
            "Cannot remove 'amount: Float64' because the column is absent.; Cannot remove 'status: String' because "
            "the column is absent.'.");
  EXPECT_EQ(bag.Diagnostics[1].Span(), At(3));
}

// The statements are built as nodes, each with its own offset from 1 to 6, so a report can be
// traced to its statement without any source text.
TEST(ExtensionMembers, RoutineSurfacesAreReportedAndStillRegistered) {
  const auto parameter = NodeList<RoutineParameter>({Make<RoutineParameter>("a", "Int32", At(0))});
  // The procedure Same and the function same differ only in case, which sets up the lookup at the
  // end of the test.
  const auto document = Make<VelkorDocument>(
      NodeList<VelkorStatement>({
          Make<ProcedureDeclarationStatement>("Same", parameter, NodeList<ExecutableStatement>(), At(1)),
          Make<FunctionDeclarationStatement>("same", parameter, Int("1"), At(2)),
          Make<TableFunctionDeclarationStatement>("tf", NodeList<RoutineParameter>(), NodeList<ColumnDeclaration>(),
                                                  nullptr, At(3)),
          Make<CallStatement>(Make<RoutineCall>("same", NodeList<VelkorExpression>(), At(4)), At(4)),
          Make<RemovedSyntaxStatement>("Column Recipe", "column recipe r", At(5)),
          Make<RemovedSyntaxStatement>("other", "other", At(6)),
      }),
      At(0));
  DiagnosticBag bag;
  ClickHouseLowerer lowerer(ExtensionCatalog(), ClickHouseVersion::Default(), bag);
  lowerer.Lower(*document);
  // The offset is added in place of a line and column, since these hand-made positions differ only
  // there.
  std::vector<std::string> lines;
  for (const VelkorDiagnostic& d : bag.Diagnostics)
    lines.push_back(d.Message() + " @" + std::to_string(d.Span().Start.Offset));
  // Six statements give five reports, in statement order. The removed syntax named other has no
  // message of its own and stays silent, while Column Recipe is recognised in spite of its
  // capitals.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Dialect 'clickhouse' does not support routine modules in the native prototype. Encountered "
                       "surface: procedure. @1",
                       "ClickHouse UDF `CREATE FUNCTION` declarations are not supported by the native prototype. @2",
                       "Velkor table function modules are not supported by the native ClickHouse prototype. @3",
                       "Top-level routine calls are not supported by the native ClickHouse prototype. @4",
                       "'column recipe r' was removed; declare one or more 'column name = expression' members inside "
                       "an extension receiver block and request them by name. @5"}));
  // Being refused does not keep a routine out of the table. The lookup ignores case, and the entry
  // found has the function's spelling, not the procedure's.
  const ClickHouseCallableSignature* same = lowerer.Declarations().LocalRoutines().Find("SAME");
  ASSERT_NE(same, nullptr);
  ASSERT_TRUE(same->ReturnType());
  // The type is compared by its SQL name with a parsed TEXT, so the test does not depend on which
  // ClickHouse name the parser gives that type.
  EXPECT_EQ(same->ReturnType()->SqlName(), ClickHouseTypes::Parse("TEXT").SqlName());
  EXPECT_EQ(same->Name(), "same");
  ASSERT_NE(lowerer.Declarations().LocalRoutines().Find("tf"), nullptr);
}

TEST(ExtensionMembers, SmallHelpers) {
  int index = 0;
  // A failed parse must also overwrite the index: it holds 12 after T12, and the next row expects
  // -1. The capital T is required, a sign or a space is refused, and 99999999999, which does not
  // fit in an int, is rejected and not wrapped round.
  for (const auto& [name, valid, value] : std::vector<std::tuple<std::string, bool, int>>{
           {"T0", true, 0}, {"T12", true, 12}, {"T", false, -1}, {"t1", false, -1}, {"T-1", false, -1},
           {"T 1", false, -1}, {"T99999999999", false, -1}}) {
    EXPECT_EQ(DocumentDeclarations::TryRelationVariableIndex(name, index), valid) << name;
    EXPECT_EQ(index, value) << name;
  }
  // A type that is already nullable comes back as written, even in lower case, so it is never
  // wrapped twice.
  EXPECT_EQ(DocumentDeclarations::MakeClickHouseSymbolicTypeNullable({"nullable(String)"}).Name, "nullable(String)");
  EXPECT_EQ(DocumentDeclarations::MakeClickHouseSymbolicTypeNullable({"String"}).Name, "Nullable(String)");
  // Only the outer wrapper is taken off, and the closing bracket of the inner Array stays.
  EXPECT_EQ(DocumentDeclarations::NonNullableSymbolicName("Nullable(Array(Int8))"), "Array(Int8)");
  // Without a closing bracket there is no complete wrapper, so the text is returned unchanged.
  EXPECT_EQ(DocumentDeclarations::NonNullableSymbolicName("Nullable("), "Nullable(");
  // Nullability does not count in this match; the types inside decide.
  EXPECT_TRUE(DocumentDeclarations::SymbolicScalarMatches("Nullable(UInt64)", "UInt64"));
  // The label is the part between the relation's dot and the @ before the receiver. A key with
  // neither is its own label.
  EXPECT_EQ(ExtensionExpander::ExtensionColumnKeyLabel("o.total@orders"), "total");
  EXPECT_EQ(ExtensionExpander::ExtensionColumnKeyLabel("plain"), "plain");
  // A null name is a permitted argument and means no native step.
  EXPECT_FALSE(ExtensionExpander::IsClickHouseNativeQueryStep(nullptr));
  const std::string qualify = "qualify";
  // qualify is also answered with false, although a call to it is accepted elsewhere as a native
  // method, so this function does not cover every native name.
  EXPECT_FALSE(ExtensionExpander::IsClickHouseNativeQueryStep(&qualify));
}

}  // namespace
}  // namespace velkor

namespace velkor {
namespace {

// The extension cases of the golden corpus, compiled in-process: the
// tracker's derivation and the compiler's own inference agree on every
// declaration and every expanded call, and a case that compiles to SQL has
// complete semantics for every method it declares.
TEST(ExtensionMembers, GoldenCorpusDerivationsAgree) {
  // The paths start at the source directory, so the test does not depend on the directory it is
  // run from.
  std::ifstream corpus(testing::SourceDir() / "tests" / "e2e" / "compile" / "extensions.txt");
  std::ifstream catalogFile(testing::SourceDir() / "tests" / "e2e" / "compile" / "catalog.json");
  // If either file cannot be opened the test fails at once and does not go on with an empty
  // corpus.
  ASSERT_TRUE(corpus && catalogFile);
  std::stringstream catalogText;
  catalogText << catalogFile.rdbuf();
  const ClickHouseCatalogPtr catalog = ClickHouseCatalog::FromJson(catalogText.str(), "schemas.json", 64);
  // The flag records which outcome the corpus expects, SQL or an error; the expected text itself
  // is not kept.
  struct Case {
    std::string name, source;
    bool sql = false;
  };
  std::vector<Case> cases;
  std::string line;
  // True between a case's header and its outcome marker. The lines after the marker are expected
  // output and must not end up in the source.
  bool inSource = false;
  while (std::getline(corpus, line)) {
    // The prefix is four characters long, so substr(4) leaves the name of the case.
    if (line.starts_with("=== ")) {
      cases.push_back({line.substr(4), "", false});
      inSource = true;
    } else if (line == "--- sql" || line == "--- error") {
      // The marker belongs to the case opened last, so the corpus needs a `=== ` header before its
      // first marker.
      cases.back().sql = line == "--- sql";
      inSource = false;
    } else if (inSource) {
      // getline drops the line end, and putting it back keeps statements on separate lines.
      cases.back().source += line + "\n";
    }
  }
  // A floor on the number of cases keeps a changed corpus format from passing with nothing read.
  ASSERT_GE(cases.size(), 10u);
  int methods = 0;
  for (const Case& c : cases) {
    // The source is compiled just as the corpus has it, without the `using` header the other tests
    // add.
    const ClickHouseCompilationResult result = ClickHouseCompiler().Compile(c.source, catalog, std::nullopt, false);
    // This holds for error cases too: their source may be wrong, but the two derivations must
    // still not contradict each other.
    for (const VelkorDiagnostic& d : result.Diagnostics)
      EXPECT_NE(d.Code(), "VELKOR_CLICKHOUSE_INTERNAL_RELATION_TYPE_MISMATCH") << c.name << ": " << d.Message();
    // A case that expects an error may leave a method's semantics incomplete, so completeness is
    // asked only of cases with SQL.
    if (!c.sql) continue;
    for (const auto& semantics : result.ExtensionMethodSemantics) {
      EXPECT_EQ(semantics.Status, RelationSemanticsCompletionStatus::Complete)
          << c.name << ": " << semantics.Id.Name << ": " << semantics.IncompleteReason.value_or("");
      // Counts the records that were really compared, so the final check fails if the loops above
      // found no method at all.
      ++methods;
    }
  }
  EXPECT_GT(methods, 0);
}

}  // namespace
}  // namespace velkor
