// Module parsing and the project diagnostics of the validators, message by
// message, through small in-memory projects.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ProjectTestSupport.h"
#include "clickhouse/schema/ClickHouseCatalog.h"
#include "frontend/VelkorParser.h"
#include "project/ProjectExportInference.h"
#include "project/ProjectModuleParser.h"
#include "project/ProjectModuleValidator.h"
#include "syntax/SyntaxNodes.h"
#include "tests/support/TestEnvironment.h"

namespace velkor {
namespace {

using testing::MakeItems;
using testing::ParseModules;
using testing::Render;
using testing::SourceFiles;
using testing::SpanText;
using Strings = std::vector<std::string>;

// Every validator over the project, in the driver's order.
Strings Validate(const SourceFiles& files) {
  const std::vector<ParsedProjectModule> modules = ParseModules(files);
  // The exports come from the same parsed modules and serve the last two validators; the import
  // check needs the modules alone. Results are appended in a fixed order because the expected
  // lists are compared line by line.
  const ProjectExports exports = ProjectExportInference::InferProjectExports(modules, ClickHouseCatalog::Empty());
  Strings all = Render(ProjectModuleValidator::ValidateProjectImports(modules));
  for (std::string& line : Render(ProjectModuleValidator::ValidateProjectModules(modules, exports)))
    all.push_back(std::move(line));
  for (std::string& line : Render(ProjectModuleValidator::ValidateProjectModuleSources(modules, exports)))
    all.push_back(std::move(line));
  return all;
}

TEST(ProjectModuleValidation, Messages) {
  struct Case {
    const char* Why;
    SourceFiles Files;
    // Each line reads path, code and message, separated by bars; an empty list means that the
    // project draws no diagnostics.
    Strings Expected;
  };
  // In the longer cycle the path a, b, c is open when c imports a, which gives a -> b -> c -> a,
  // and then b, which gives b -> c -> b; both are reported in c.velkor, where the closing imports
  // stand. Physical names can collide because underscores join the module path as well: table b_x
  // in module a and table x in module a.b both become s.a_b_x, and the source later in path order
  // carries the diagnostic.
  const Case cases[] = {
      {"every import statement of a missing module is reported",
       {{"a.velkor", "import zed\nimport zed\n"}},
       {"a.velkor | VELKOR_TYPE_CHECK | Module 'a' imports missing module 'zed'.",
        "a.velkor | VELKOR_TYPE_CHECK | Module 'a' imports missing module 'zed'."}},
      {"missing imports come module by module, ordered by name within one",
       {{"b.velkor", "import zz\nimport Yy\n"}, {"a.velkor", "import q\n"}},
       {"a.velkor | VELKOR_TYPE_CHECK | Module 'a' imports missing module 'q'.",
        "b.velkor | VELKOR_TYPE_CHECK | Module 'b' imports missing module 'Yy'.",
        "b.velkor | VELKOR_TYPE_CHECK | Module 'b' imports missing module 'zz'."}},
      {"a cycle is reported once, at the import that closes it",
       {{"a.velkor", "import b\n"}, {"b.velkor", "import a\n"}},
       {"b.velkor | VELKOR_TYPE_CHECK | Module import cycle detected: a -> b -> a."}},
      {"a module importing itself",
       {{"m.velkor", "import m\n"}},
       {"m.velkor | VELKOR_TYPE_CHECK | Module import cycle detected: m -> m."}},
      {"names resolve ignoring case; the cycle shows them as written",
       {{"a.velkor", "import B\n"}, {"b.velkor", "import A\n"}},
       {"b.velkor | VELKOR_TYPE_CHECK | Module import cycle detected: a -> B -> A."}},
      {"a longer cycle through a shared module",
       {{"a.velkor", "import b\n"}, {"b.velkor", "import c\n"}, {"c.velkor", "import a\nimport b\n"}},
       {"c.velkor | VELKOR_TYPE_CHECK | Module import cycle detected: a -> b -> c -> a.",
        "c.velkor | VELKOR_TYPE_CHECK | Module import cycle detected: b -> c -> b."}},
      {"an import of a .sql module is valid",
       {{"a.velkor", "import raw\nview v = t.select(a)\n"}, {"raw.sql", "CREATE VIEW w AS SELECT 1 AS a;\n"}},
       {}},
      {"a path segment with an underscore",
       {{"sales/daily_orders.velkor", "view v = t.select(a)\n"}},
       {"sales/daily_orders.velkor | VELKOR_TYPE_CHECK | Module path segment 'daily_orders' in module "
        "'sales.daily_orders' must not contain underscores because physical SQL names use underscores as "
        "separators."}},
      {"two schema headers after a view",
       {{"m.velkor", "view v = t.select(a)\nschema one\nschema two\n"}},
       {"m.velkor | VELKOR_TYPE_CHECK | Module 'm' declares multiple schema headers; declare exactly one physical "
        "schema.",
        "m.velkor | VELKOR_TYPE_CHECK | Module 'm' must declare its schema header before relation and routine "
        "statements."}},
      {"imports and using statements may precede the header",
       {{"m.velkor", "import n\nusing other\nschema s\nview v = t.select(a)\n"}, {"n.velkor", "val x = 1\n"}},
       {}},
      {"a using of the header's own schema, in another letter case",
       {{"m.velkor", "schema Sales\nusing sales\nusing other\n"}},
       {"m.velkor | VELKOR_TYPE_CHECK | Schema 'Sales' is already active from the schema header; remove redundant "
        "using 'sales'."}},
      {"two modules producing one physical name",
       {{"a.velkor", "schema s\ntable b_x [id: Int32]\n"}, {"a/b.velkor", "schema s\ntable x [id: Int32]\n"}},
       {"a/b.velkor | VELKOR_TYPE_CHECK | Physical relation name 's.a_b_x' is produced by multiple module exports: "
        "a.b_x, a.b.x."}},
      {"a .sql view carrying the schema itself collides too",
       {{"a/b.velkor", "schema s\ntable x [id: Int32]\n"}, {"z.sql", "CREATE VIEW s.a_b_x AS SELECT 1 AS id;\n"}},
       {"z.sql | VELKOR_TYPE_CHECK | Physical relation name 's.a_b_x' is produced by multiple module exports: "
        "a.b.x, z.a_b_x."}},
      {"module sources that name nothing, or a module without schema",
       {{"lib/plain.velkor", "table t [a: Int32]\n"},
        {"use/it.velkor", "view v = \"sales.orders.missing\".select(a)\nview w = \"lib.plain.t\".select(a)\n"}},
       {"use/it.velkor | VELKOR_CLICKHOUSE_UNKNOWN_SOURCE | Module source 'sales.orders.missing' was not found.",
        "use/it.velkor | VELKOR_TYPE_CHECK | Module source 'lib.plain.t' resolves to module 'lib.plain', but that "
        "module does not declare a schema header."}},
      {"a .sql view created without a schema cannot be a module source",
       {{"raw/views.sql", "CREATE VIEW daily AS SELECT 1 AS a;\n"},
        {"use.velkor", "view v = \"raw.views.daily\".select(a)\n"}},
       {"use.velkor | VELKOR_TYPE_CHECK | Module source 'raw.views.daily' resolves to module 'raw.views', but that "
        "module does not declare a schema header."}},
      {"a join's own subquery is not walked unless the join is a module source",
       {{"use.velkor",
         "view v = t.innerJoin(u.union(\"x.y.four\") on a == b).innerJoin(\"x.y.five\".where(true) on a == b)\n"}},
       {"use.velkor | VELKOR_CLICKHOUSE_UNKNOWN_SOURCE | Module source 'x.y.five' was not found."}},
      {"module sources inside joins, set operations and bindings are checked",
       {{"sales/orders.velkor", "schema s\ntable daily [a: Int32]\n"},
        {"use/it.velkor",
         "view v = with { b = \"x.y.one\".select(a) } t.innerJoin(\"x.y.two\" on a == b).union(\"x.y.three\")\n"
         "view ok = \"sales.orders.daily\".select(a)\n"}},
       {"use/it.velkor | VELKOR_CLICKHOUSE_UNKNOWN_SOURCE | Module source 'x.y.one' was not found.",
        "use/it.velkor | VELKOR_CLICKHOUSE_UNKNOWN_SOURCE | Module source 'x.y.two' was not found.",
        "use/it.velkor | VELKOR_CLICKHOUSE_UNKNOWN_SOURCE | Module source 'x.y.three' was not found."}},
  };
  // A quoted name such as lib.plain.t is taken as export t of module lib.plain. If nothing is
  // found, the unknown-source message follows; if the module exists without a schema header, the
  // other one does. Where sources are nested, one, two and three are reported in the order of the
  // text, from the binding, the join and the union, and the valid sales.orders.daily adds nothing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    EXPECT_EQ(Validate(c.Files), c.Expected);
  }
}

TEST(ProjectModuleValidation, CycleDiagnosticSitsAtTheClosingImport) {
  // The closing import stands after a view, so its position differs from the start of the module,
  // and a diagnostic placed there by default would be noticed.
  const std::vector<ParsedProjectModule> modules =
      ParseModules({{"a.velkor", "import b\n"}, {"b.velkor", "view v = t.select(a)\nimport a\n"}});
  const std::vector<ProjectSourceDiagnostic> diagnostics = ProjectModuleValidator::ValidateProjectImports(modules);
  ASSERT_EQ(diagnostics.size(), 1u);
  // The text import a has eight characters, so with columns counted from 1 the exclusive end is 9.
  EXPECT_EQ(SpanText(diagnostics[0].Diagnostic.Span()), "2:1-2:9");
  EXPECT_EQ(diagnostics[0].Diagnostic.Severity(), DiagnosticSeverity::Error);
}

TEST(ProjectModuleValidation, LongImportChainDoesNotExhaustTheStack) {
  SourceFiles files;
  constexpr int kModules = 3000;
  // Each module imports the next and the last one imports m00000 again, so the imports lead
  // through 3000 modules before the single cycle closes. Zero padding makes path order equal to
  // number order, which puts m00000 at the start of the reported cycle and m02999 at its end.
  for (int i = 0; i < kModules; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "m%05d", i);
    char next[16];
    std::snprintf(next, sizeof next, "m%05d", (i + 1) % kModules);
    files.push_back({std::string(name) + ".velkor", "import " + std::string(next) + "\n"});
  }
  // Parsing happens outside the small stack, so the import validation alone has to manage with
  // little of it. A check that recursed once per import would need 3000 nested calls here.
  std::vector<ParsedProjectModule> modules = ParseModules(files);
  testing::RunOnSmallStack([&] {
    const Strings diagnostics = Render(ProjectModuleValidator::ValidateProjectImports(modules));
    ASSERT_EQ(diagnostics.size(), 1u);
    // The full message would name the whole cycle, so just its beginning is compared: rfind with
    // position 0 can match only at the start and otherwise gives npos.
    EXPECT_EQ(
        diagnostics[0].rfind("m02999.velkor | VELKOR_TYPE_CHECK | Module import cycle detected: m00000 -> m00001", 0),
        0u);
  });
}

TEST(ProjectModuleValidation, CollidingModuleNamesNameBothFiles) {
  struct Case {
    SourceFiles Files;
    std::string Expected;
  };
  // The diagnostic goes to the source that is later in ordinal path order, not in the order
  // listed: upper case sorts before lower case, x.sql before x.velkor although it is listed
  // second, and the dot in a.b.velkor before the slash in a/b.velkor. The last pair clashes
  // because a slash in the path becomes a dot in the module name.
  const Case cases[] = {
      {{{"Orders.velkor", "view v = t.select(a)\n"}, {"orders.velkor", "view w = t.select(a)\n"}},
       "orders.velkor | VELKOR_TYPE_CHECK | Module 'orders' of source 'orders.velkor' collides with module 'Orders' "
       "of source 'Orders.velkor'; module names ignore letter case, so rename one of the sources."},
      {{{"x.velkor", "view v = t.select(a)\n"}, {"x.sql", "SELECT 1;\n"}},
       "x.velkor | VELKOR_TYPE_CHECK | Module 'x' of source 'x.velkor' collides with module 'x' of source 'x.sql'; "
       "module names ignore letter case, so rename one of the sources."},
      {{{"a.b.velkor", "view v = t.select(a)\n"}, {"a/b.velkor", "view w = t.select(a)\n"}},
       "a/b.velkor | VELKOR_TYPE_CHECK | Module 'a.b' of source 'a/b.velkor' collides with module 'a.b' of source "
       "'a.b.velkor'; module names ignore letter case, so rename one of the sources."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Expected);
    const std::vector<CompileWorkItem> items = MakeItems(c.Files);
    const std::vector<ProjectSourceDiagnostic> diagnostics = ProjectModuleValidator::ValidateModuleNames(items);
    EXPECT_EQ(Render(diagnostics), Strings{c.Expected});
    ASSERT_EQ(diagnostics.size(), 1u);
    // The clash is about the file's name and not about anything in its text, so the diagnostic
    // points to the very start.
    EXPECT_EQ(diagnostics[0].Diagnostic.Span().Start.Offset, 0);
    // The later stages take the first module of a name and do not fail on
    // the second.
    const std::vector<ParsedProjectModule> modules = ProjectModuleParser::ParseProjectModules(items);
    EXPECT_NO_THROW(ProjectModuleValidator::ValidateProjectImports(modules));
    EXPECT_NO_THROW(ProjectExportInference::InferProjectExports(modules, ClickHouseCatalog::Empty()));
  }
  EXPECT_TRUE(ProjectModuleValidator::ValidateModuleNames(MakeItems({{"a.velkor", ""}, {"b.velkor", ""}})).empty());
}

TEST(ProjectModuleParsing, SqlModulesHaveAnEmptyDocumentOverTheWholeText) {
  const std::vector<ParsedProjectModule> modules =
      ParseModules({{"raw/views.sql", "CREATE VIEW analytics.daily AS SELECT 1 AS a;\nSELECT 2;\n"}});
  ASSERT_EQ(modules.size(), 1u);
  EXPECT_EQ(modules[0].ModuleName, "raw.views");
  EXPECT_TRUE(modules[0].Document->Statements().empty());
  EXPECT_EQ(modules[0].Document->Span().Start.Offset, 0);
  // The first statement takes 46 characters with its line feed and the second 10, so the span ends
  // at 56, the length of the whole text.
  EXPECT_EQ(modules[0].Document->Span().End.Offset, 56);
  EXPECT_TRUE(modules[0].Diagnostics.empty());
  ASSERT_EQ(modules[0].SqlTableExports->Size(), 1u);
}

// Imported macro definitions are parsed in front of the module's text, but
// what the module reports stays where the module's own text has it.
TEST(ProjectModuleParsing, ImportedMacrosKeepTheModulesOwnPositions) {
  // The unfinished where on the last line makes the parser report diagnostics, whose positions are
  // checked further down.
  const std::string own = "import lib.macros\n\nmkview(t)\nview w = t.where(\n";
  const std::vector<ParsedProjectModule> modules = ParseModules(
      {{"lib/macros.velkor", "macro mkview(src: relation) = <{view v = $src.select(a)}>\n\nval unused = 1\n"},
       {"use.velkor", own}});
  const ParsedProjectModule& use = modules[1];
  ASSERT_EQ(use.RelativeSourcePath, "use.velkor");
  const NodeList<VelkorStatement>& statements = use.Document->Statements();
  ASSERT_GE(statements.size(), 2u);
  // Statement 0 is the module's own import, 17 characters long from 1:1. The definition parsed in
  // front of it adds no statement and does not shift it.
  EXPECT_EQ(SpanText(statements[0]->Span()), "1:1-1:18");
  const auto* view = statements[1]->As<ViewStatement>();
  ASSERT_NE(view, nullptr) << statements[1]->ToString();
  // The view is written in the macro's body, in another file, yet it is positioned at the call
  // mkview(t), which is the place in this module's text that produced it.
  EXPECT_EQ(view->Span().Start.Line, 3);
  EXPECT_EQ(view->Span().Start.Offset, static_cast<std::int32_t>(own.find("mkview")));
  // The macro was applied: the view selects from t.
  EXPECT_EQ(view->Name(), "v");
  // Parsed the plain way, definitions and text as one, the same diagnostics
  // sit three line feeds later (the definition's own line feed and the two
  // that join it to the text).
  const std::string combined = "macro mkview(src: relation) = <{view v = $src.select(a)}>" + std::string("\n\n") + own;
  const VelkorParseResult plain = VelkorParser().Parse(combined);
  // The counts must agree before the loop indexes both lists, and the list must not be empty, or
  // the loop would compare nothing and pass.
  ASSERT_EQ(use.Diagnostics.size(), plain.Diagnostics().size());
  ASSERT_FALSE(use.Diagnostics.empty());
  for (std::size_t i = 0; i < plain.Diagnostics().size(); ++i) {
    const VelkorDiagnostic& mine = use.Diagnostics[i];
    const VelkorDiagnostic& theirs = plain.Diagnostics()[i];
    SCOPED_TRACE(theirs.ToString());
    EXPECT_EQ(mine.Message(), theirs.Message());
    // Lines and offsets are both 3 apart while columns agree: in the positions of the combined
    // text the definition counts just for its line feeds, not for its length.
    EXPECT_EQ(mine.Span().Start.Line + 3, theirs.Span().Start.Line);
    EXPECT_EQ(mine.Span().Start.Column, theirs.Span().Start.Column);
    EXPECT_EQ(mine.Span().Start.Offset + 3, theirs.Span().Start.Offset);
    EXPECT_EQ(mine.Span().End.Offset + 3, theirs.Span().End.Offset);
  }
  EXPECT_EQ(use.Document->Span().Start.Offset, 0);
}

TEST(ProjectModuleParsing, ImportedMacroFailureSitsAtTheStartOfTheModule) {
  // The module defines a macro of the same name as the imported one.
  const std::string own = "import lib.macros\nmacro pick(src: relation) = <{ $src }>\npick(t)\n";
  const std::vector<ParsedProjectModule> modules =
      ParseModules({{"lib/macros.velkor", "macro pick(src: relation) = <{ $src.select(a) }>\n"}, {"use.velkor", own}});
  const ParsedProjectModule& use = modules[1];
  ASSERT_FALSE(use.Diagnostics.empty());
  // The imported pick is read first, which makes the module's own definition the duplicate. The
  // diagnostic is not placed at that definition but covers the first character of the module,
  // 1:1-1:2.
  EXPECT_EQ(use.Diagnostics[0].Message(), "Duplicate macro definition 'pick'.");
  EXPECT_EQ(SpanText(use.Diagnostics[0].Span()), "1:1-1:2");
}

TEST(ProjectModuleParsing, OnlyDirectImportsBringMacros) {
  const std::vector<ParsedProjectModule> modules =
      ParseModules({{"a.velkor", "import b\nmkview(t)\n"},
                    {"b.velkor", "import c\n"},
                    {"c.velkor", "macro mkview(src: relation) = <{view v = $src.select(a)}>\n"}});
  // a does not see c's macro: the call stays unexpanded, exactly as when
  // a is parsed alone.
  const ParsedProjectModule alone = ParseModules({{"a.velkor", "import b\nmkview(t)\n"}})[0];
  // The module parsed as a project of its own has neither b nor c to draw on, so equal documents
  // show that a macro two imports away has no effect on a.
  EXPECT_EQ(modules[0].Document->ToString(), alone.Document->ToString());
}

}  // namespace
}  // namespace velkor
