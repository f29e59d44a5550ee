// Compile-time imports: bound declarations in front of a module's own
// statements, extension origins, value inlining and chains of imports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ProjectTestSupport.h"
#include "project/ProjectCompileTimeImports.h"
#include "syntax/SyntaxNodes.h"
#include "tests/support/TestEnvironment.h"

namespace velkor {
namespace {

using testing::ParseModules;
using Strings = std::vector<std::string>;

// Checks how compile-time declarations of one module end up in the documents of the modules that
// import it. Most tests parse a few in-memory sources, pass them to
// BuildCompileTimeImportedDocuments and look up the result by source path. Outline then flattens a
// document into short strings, so that order, renaming and origin can be compared at once. The
// last two tests skip parsing: they build expressions by hand and call
// SubstituteCompileTimeValueReferences with a map of values. The provider text below mixes values,
// aliases, a table and an extension, so a case can show which kinds travel and which stay behind.
const char* kProvider =
    "val x = 2\n"
    "type t = [a: Int32]\n"
    "table rel [a: Int32]\n"
    "extension T {\n"
    "  method f() = rel.select(a)\n"
    "  column g = a + 1\n"
    "}\n";

// One line per statement: kind, name and, for extensions, members and origin.
Strings Outline(const VelkorDocumentPtr& document) {
  Strings lines;
  for (const VelkorStatementPtr& statement : document->Statements()) {
    if (const auto* value = statement->As<ValueDeclarationStatement>()) {
      lines.push_back("val " + value->Name());
    } else if (const auto* alias = statement->As<TypeAliasStatement>()) {
      lines.push_back("type " + alias->Name());
    } else if (const auto* extension = statement->As<ExtensionDeclarationStatement>()) {
      // Members are appended in declaration order, so the provider's T gives "extension method:f
      // column:g" before the origin is added.
      std::string line = "extension";
      for (const ExtensionMemberDeclarationPtr& member : extension->Members()) {
        if (const auto* method = member->As<ExtensionMethodDeclaration>()) line += " method:" + method->Name();
        if (const auto* column = member->As<ExtensionColumnDeclaration>()) line += " column:" + column->Name();
      }
      // An extension without an origin prints as "<own>", which keeps a module's own extension
      // apart from an imported one in the expected lists.
      lines.push_back(line + " from " + extension->OriginModule().value_or("<own>"));
    } else {
      // Other statements show only their kind. That is how an import appears as "ImportStatement",
      // and a table brought in by mistake would show up as an extra entry.
      lines.push_back(std::string(statement->KindName()));
    }
  }
  return lines;
}

TEST(ProjectCompileTimeImports, WhatAnImportBringsIn) {
  struct Case {
    const char* Why;
    std::string Consumer;
    Strings Expected;
  };
  // In the first case the table rel is missing from the expected list although m declares it:
  // tables are not compile-time declarations. Imported statements come before the import statement
  // itself, and the consumer's own statements follow.
  const Case cases[] = {
      {"without bindings: every compile-time declaration, in the provider's order",
       "import m\nval own = 1\n",
       {"val x", "type t", "extension method:f column:g from m", "ImportStatement", "val own"}},
      {"a binding of an extension member brings only that member, renamed",
       "import m { f -> h }\n",
       {"extension method:h from m", "ImportStatement"}},
      {"a binding naming a table brings no statement", "import m { rel -> r }\n", {"ImportStatement"}},
      {"bindings rename values and type aliases, case ignored",
       "import m { X -> y, T -> u }\n",
       {"val y", "type u", "ImportStatement"}},
      {"the origin is the module name as written in the import",
       "import M { g -> g }\n",
       {"extension column:g from M", "ImportStatement"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    // The provider is listed first, so modules[0] is m.velkor in the identity check at the end of
    // the loop.
    const std::vector<ParsedProjectModule> modules =
        ParseModules({{"m.velkor", kProvider}, {"use.velkor", c.Consumer}});
    const ProjectCompileTimeDocuments documents = ProjectCompileTimeImports::BuildCompileTimeImportedDocuments(modules);
    // The result holds one document for every module, those without imports included. The
    // assertion stops the test before the lookups by path.
    ASSERT_EQ(documents.size(), 2u);
    EXPECT_EQ(Outline(documents.at("use.velkor")), c.Expected);
    // The provider imports nothing and keeps its very document.
    EXPECT_EQ(documents.at("m.velkor"), modules[0].Document);
  }
}

TEST(ProjectCompileTimeImports, ChainsPassOnUnderTheIntermediateModule) {
  const std::vector<ParsedProjectModule> modules =
      ParseModules({{"a.velkor", "import b\n"},
                    {"b.velkor", "import c\nval bv = 1\n"},
                    {"c.velkor", "val cv = 2\nextension T {\n  column k = 1\n}\n"}});
  const ProjectCompileTimeDocuments documents = ProjectCompileTimeImports::BuildCompileTimeImportedDocuments(modules);
  // The document of b already starts with what c gave it, so a receives cv and k ahead of bv. The
  // import statement of b does not travel. The origin of k is set anew at each step: c as seen in
  // b, b as seen in a.
  EXPECT_EQ(Outline(documents.at("a.velkor")),
            (Strings{"val cv", "extension column:k from b", "val bv", "ImportStatement"}));
  EXPECT_EQ(Outline(documents.at("b.velkor")),
            (Strings{"val cv", "extension column:k from c", "ImportStatement", "val bv"}));
}

TEST(ProjectCompileTimeImports, ImportCyclesEnd) {
  const std::vector<ParsedProjectModule> modules =
      ParseModules({{"a.velkor", "import b\nval av = 1\n"}, {"b.velkor", "import a\nval bv = 2\n"}});
  const ProjectCompileTimeDocuments documents = ProjectCompileTimeImports::BuildCompileTimeImportedDocuments(modules);
  // b, built while a was being built, took a as parsed; a then receives what
  // b holds, its own value included.
  EXPECT_EQ(Outline(documents.at("b.velkor")), (Strings{"val av", "ImportStatement", "val bv"}));
  // Here av appears twice: first the copy that went to b and came back, then the module's own
  // declaration behind its import. Nothing removes the duplicate.
  EXPECT_EQ(Outline(documents.at("a.velkor")), (Strings{"val av", "val bv", "ImportStatement", "val av"}));
}

TEST(ProjectCompileTimeImports, OwnValuesInlineImportedOnes) {
  // m and n both declare x, with 2 and 5, so two.velkor can show which import decides. The value
  // self refers to its own name and would never finish if it were expanded without a stop.
  const std::vector<ParsedProjectModule> modules =
      ParseModules({{"m.velkor", "val x = 2\nval self = self + 1\n"},
                    {"n.velkor", "val x = 5\n"},
                    {"use.velkor", "import m\nval y = x + 1\nval z = (self)\n"},
                    {"two.velkor", "import m\nimport n\nval w = x\nval l = apply(x -> x + 1)\n"}});
  const ProjectCompileTimeDocuments documents = ProjectCompileTimeImports::BuildCompileTimeImportedDocuments(modules);
  // Returns the value of the first declaration with that name in statement order. For x in
  // two.velkor this would be the 2 from m, although references to x take the 5 from n; the checks
  // therefore read w instead.
  const auto value = [&](const std::string& path, const std::string& name) -> VelkorExpressionPtr {
    for (const VelkorStatementPtr& statement : documents.at(path)->Statements())
      if (const auto* v = statement->As<ValueDeclarationStatement>(); v != nullptr && v->Name() == name)
        return v->Value();
    return nullptr;
  };
  // y = 2 + 1: the literal from m stands as the left operand, with m's span.
  const auto* y = value("use.velkor", "y")->As<BinaryExpression>();
  // The pointer is used on the next line, so a null result must end the test here.
  ASSERT_NE(y, nullptr);
  const auto* two = y->Left()->As<LiteralExpression>();
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->Text(), "2");
  // The expected span is read from the parsed document of m, where the first statement is val x =
  // 2. The inlined literal thus still points into the provider's source, not to the place where x
  // was used.
  EXPECT_EQ(two->Span(), modules[0].Document->Statements()[0]->As<ValueDeclarationStatement>()->Value()->Span());
  // An imported value that refers to itself stays a reference.
  const auto* z = value("use.velkor", "z")->As<ParenthesizedExpression>();
  // The parentheses survive as a node of their own, with the inlined value inside: (self) becomes
  // (self + 1).
  ASSERT_NE(z, nullptr);
  const auto* self = z->Inner()->As<BinaryExpression>();
  ASSERT_NE(self, nullptr);
  // Expansion happened once: the left operand inside the inlined value is the name again, not
  // another self + 1.
  EXPECT_EQ(self->Left()->As<IdentifierExpression>()->Name(), "self");
  // Two imports of x: both declarations stay, the later one's value wins.
  EXPECT_EQ(Outline(documents.at("two.velkor")),
            (Strings{"val x", "val self", "val x", "ImportStatement", "ImportStatement", "val w", "val l"}));
  // w = x becomes the bare literal 5, from n, which is imported after m.
  EXPECT_EQ(value("two.velkor", "w")->As<LiteralExpression>()->Text(), "5");
}

TEST(ProjectCompileTimeImports, SubstitutionCases) {
  // All the hand-made nodes share one empty span, since positions play no part in these checks.
  const SourceSpan span{};
  const auto id = [&](const char* name) { return std::make_shared<const IdentifierExpression>(name, span); };
  const auto lit = [&](const char* text) {
    return std::make_shared<const LiteralExpression>(text, LiteralKind::Integer, span);
  };
  ProjectCompileTimeImports::ValueMap values;
  values.Set("x", lit("7"));
  // a and b form a loop of two, unlike the value self above, which refers directly to itself.
  values.Set("a", id("b"));
  values.Set("b", id("a"));
  // A lambda's parameter does not shield its body.
  const auto lambda = std::make_shared<const LambdaExpression>(StringList{"x"}, id("x"), span);
  const VelkorExpressionPtr substituted =
      ProjectCompileTimeImports::SubstituteCompileTimeValueReferences(lambda, values);
  // x -> x turns into x -> 7: the parameter list is no scope for the substitution.
  EXPECT_EQ(substituted->As<LambdaExpression>()->Body()->As<LiteralExpression>()->Text(), "7");
  // A function's name is never replaced; its arguments are.
  const auto call = std::make_shared<const FunctionCallExpression>("x", NodeList<VelkorExpression>{id("x")}, span);
  const VelkorExpressionPtr callResult = ProjectCompileTimeImports::SubstituteCompileTimeValueReferences(call, values);
  const auto* called = callResult->As<FunctionCallExpression>();
  // The call x(x) becomes x(7), so the same name is treated differently depending on where it
  // stands.
  EXPECT_EQ(called->Name(), "x");
  EXPECT_EQ(called->Arguments()[0]->As<LiteralExpression>()->Text(), "7");
  // Values that refer to each other end as a reference.
  const VelkorExpressionPtr loop = ProjectCompileTimeImports::SubstituteCompileTimeValueReferences(id("a"), values);
  // From a the values lead to b and from there back to a, so the result is the identifier a and
  // the call returns.
  EXPECT_EQ(loop->As<IdentifierExpression>()->Name(), "a");
}

TEST(ProjectCompileTimeImports, LongValueChainsDoNotExhaustTheStack) {
  // v0 = 1, v1 = v0 + 1, ... each inlining the one before: nesting grows
  // with the chain, and inlining stops at its bound instead of the stack.
  const SourceSpan span{};
  ProjectCompileTimeImports::ValueMap values;
  values.Set("v0", std::make_shared<const LiteralExpression>("1", LiteralKind::Integer, span));
  constexpr int kChain = 20000;
  // Each entry is a small expression that names its predecessor, so the map itself holds no deep
  // nesting. Depth arises only while the substitution follows the names from v19999 down.
  for (int i = 1; i < kChain; ++i)
    values.Set("v" + std::to_string(i),
               std::make_shared<const BinaryExpression>(
                   std::make_shared<const IdentifierExpression>("v" + std::to_string(i - 1), span), "+",
                   std::make_shared<const LiteralExpression>("1", LiteralKind::Integer, span), span));
  // The result lives inside the lambda, so releasing its nested nodes takes place on the small
  // stack as well, not just building them.
  testing::RunOnSmallStack([&] {
    const VelkorExpressionPtr result = ProjectCompileTimeImports::SubstituteCompileTimeValueReferences(
        std::make_shared<const IdentifierExpression>("v" + std::to_string(kChain - 1), span), values);
    // Only the return with some expression is checked. How far the chain was inlined is left open,
    // so the bound can change without touching this test.
    EXPECT_NE(result, nullptr);
  });
}

}  // namespace
}  // namespace velkor
