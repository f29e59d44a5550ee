// The fingerprint decides whether an edit may keep the previous compile, so
// it must change with every edit that can change a compile's outcome, also
// inside lambdas, literals, joined subqueries and less common steps, and
// stay equal across layout and comments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/VelkorParser.h"
#include "lsp/LspDocuments.h"
#include "syntax/VelkorParseResult.h"

namespace velkor::lsp {
namespace {

// Parses a snippet and fingerprints its syntax tree alone, with no compile involved. The parse
// result stays alive until the fingerprint has been taken from its document.
std::string Fingerprint(const std::string& text) {
  const VelkorParseResult parsed = VelkorParser().Parse(text);
  // A snippet with a syntax error could make the comparisons pass or fail for the wrong reason, so
  // an error fails the test and shows the text. Lesser diagnostics are allowed.
  for (const VelkorDiagnostic& diagnostic : parsed.Diagnostics())
    EXPECT_NE(diagnostic.Severity(), DiagnosticSeverity::Error) << text << ": " << diagnostic.Message();
  return LspDocuments::SemanticFingerprint(*parsed.Document());
}

TEST(LspSemanticFingerprintTest, EveryEditOfMeaningChangesIt) {
  struct Case {
    const char* place;
    std::string before;
    std::string after;
  };
  // Each pair parses cleanly and differs in a single token, so a failure points at one kind of
  // node that the fingerprint leaves out. A named argument appears twice, once for its value and
  // once for its name; the lambda parameter changes from b to c while the body stays as it was.
  const std::vector<Case> cases = {
      {"lambda body", "val v = f(x -> x)", "val v = f(x -> y)"},
      {"lambda parameter", "val v = f((a, b) -> a + b)", "val v = f((a, c) -> a + b)"},
      {"tuple", "val v = f((1, 2))", "val v = f((1, 3))"},
      {"array", "val v = [1, 2]", "val v = [1, 3]"},
      {"named argument", "x.foo(a = 1)", "x.foo(a = 2)"},
      {"named argument name", "x.foo(a = 1)", "x.foo(b = 1)"},
      {"canonical relation rows", "view v = <[a, b 1, 2, 3, 4,]>", "view v = <[a, b 1, 2, 3, 5,]>"},
      {"relation literal rows", "view v = [{a: 1}, {a: 2}]", "view v = [{a: 1}, {a: 3}]"},
      {"join subquery", "x.innerJoin(y.where(c == 1) on a == b)", "x.innerJoin(y.where(c == 2) on a == b)"},
      {"join alias", "x.innerJoin(y.as(p) on a == b)", "x.innerJoin(y.as(q) on a == b)"},
      {"qualify", "orders.qualify(id > 1)", "orders.qualify(id > 2)"},
      {"distinctOn", "orders.distinctOn(id)", "orders.distinctOn(name)"},
      {"materialized view body", "materialized view m = x.select(a)", "materialized view m = x.select(b)"},
      {"extension method body", "extension T {\n  method m(t: T)(n: Int) => [x: Int] = t.select(x)\n}",
       "extension T {\n  method m(t: T)(n: Int) => [x: Int] = t.select(y)\n}"},
      {"extension column body", "extension T {\n  column c: Int = a + 1\n}", "extension T {\n  column c: Int = a + 2\n}"},
      {"projection alias", "x.select(a -> b)", "x.select(a -> c)"},
      {"literal", "x.where(a == 1)", "x.where(a == 2)"},
      {"operator", "x.where(a == 1)", "x.where(a != 1)"},
  };
  for (const Case& c : cases) {
    EXPECT_NE(Fingerprint(c.before), Fingerprint(c.after)) << c.place;
  }
}

TEST(LspSemanticFingerprintTest, LayoutAndCommentsLeaveItEqual) {
  // The last pair moves every token to another line or column and mixes in CRLF, a tab and
  // trailing spaces, so source positions must not enter the fingerprint.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"val v = f(x -> x)", "val  v =\n  f( x ->   x )"},
      {"x.select(a).where(b > 1)", "x.select(a).where(b > 1) // note"},
      {"table t [id: UInt64]\nt.select(id)\n", "\n\ntable t [id: UInt64]\r\n\tt.select(id)   \n"},
  };
  for (const auto& [a, b] : cases) EXPECT_EQ(Fingerprint(a), Fingerprint(b)) << a;
  // A document without statements has an empty fingerprint.
  EXPECT_EQ(Fingerprint(""), "");
}

}  // namespace
}  // namespace velkor::lsp
