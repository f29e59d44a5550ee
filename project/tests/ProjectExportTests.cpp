// Export inference, physical names, SQL module exports and module catalogs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ProjectTestSupport.h"
#include "clickhouse/schema/ClickHouseCatalog.h"
#include "clickhouse/schema/ClickHouseTypes.h"
#include "clickhouse/sql/ClickHouseTreeSitterSqlParser.h"
#include "clickhouse/sql/ISqlDialectParser.h"
#include "clickhouse/sql/SqlDialectParserRegistry.h"
#include "compiler/ClickHouseCompiler.h"
#include "project/ProjectExportInference.h"
#include "project/ProjectModuleCatalogs.h"
#include "syntax/SyntaxNodes.h"

namespace velkor {
namespace {

using testing::ParseModules;
using testing::SourceFiles;
using Strings = std::vector<std::string>;

// "export -> schema.name [col: Type, ...]" for every export of a module.
Strings Describe(const ProjectExports& exports, const std::string& module) {
  Strings lines;
  const ProjectExportMapPtr* map = exports.Find(module);
  if (map == nullptr) return {"<no entry>"};
  for (const auto& [name, table] : **map) {
    // The left name is the export key and the right one the table's physical name; the two differ
    // once a module has a schema header, as in daily -> analytics.sales_orders_daily. An empty
    // schema drops its dot too, so a plain module reads t -> t.
    std::string line =
        name + " -> " + (table->SchemaName().empty() ? "" : table->SchemaName() + ".") + table->Name() + " [";
    bool first = true;
    for (const ClickHouseColumn& column : table->Columns()) {
      line += (first ? "" : ", ") + column.Name() + ": " + column.Type().DisplayName();
      first = false;
    }
    lines.push_back(line + "]");
  }
  return lines;
}

// The catalog is empty, so a column type in the result has to come from the modules themselves.
ProjectExports Infer(const std::vector<ParsedProjectModule>& modules, std::int32_t* passes = nullptr) {
  return ProjectExportInference::InferProjectExports(modules, ClickHouseCatalog::Empty(), passes);
}

// The module path, joined with underscores, goes in front of the declared name, and the schema
// header in front of that: table daily in module sales.orders under schema analytics becomes
// analytics.sales_orders_daily. The export key stays the short daily.
TEST(ProjectExports, PhysicalNamesOfTheWorkedExample) {
  const std::vector<ParsedProjectModule> modules =
      ParseModules({{"sales/orders.velkor",
                     "schema analytics\ntable daily [id: Int32, total: Float64]\nindex by_id on daily using minmax (id)\n"}});
  const ProjectExports exports = Infer(modules);
  EXPECT_EQ(Describe(exports, "sales.orders"),
            Strings{"daily -> analytics.sales_orders_daily [id: Int32, total: Float64]"});

  // The rewrite looks names up under the module's entry in the exports, so inference has to run
  // first. Statement 0 is the schema header, which puts the table at 1 and the index at 2.
  const VelkorDocumentPtr renamed =
      ProjectExportInference::ApplyPhysicalRelationNames(modules[0].Document, "sales.orders", exports);
  const auto* table = renamed->Statements()[1]->As<TableDeclarationStatement>();
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->Name(), "analytics.sales_orders_daily");
  const auto* index = renamed->Statements()[2]->As<IndexDeclarationStatement>();
  ASSERT_NE(index, nullptr);
  // An index refers to its table by name, so the reference has to follow the rename or it would
  // point at a relation that is not created. The index's own name is no relation and stays by_id.
  EXPECT_EQ(index->TableName(), "analytics.sales_orders_daily");
  EXPECT_EQ(index->Name(), "by_id");
  EXPECT_EQ(renamed->Span(), modules[0].Document->Span());

  // The compiler creates the table under that name.
  const ClickHouseCompilationResult compiled =
      ClickHouseCompiler().Compile(renamed, ClickHouseCatalog::Empty(), std::nullopt, true);
  ASSERT_TRUE(compiled.Sql) << (compiled.Diagnostics.empty() ? "" : compiled.Diagnostics[0].ToString());
  EXPECT_NE(compiled.Sql->find("sales_orders_daily"), std::string::npos) << *compiled.Sql;
}

TEST(ProjectExports, WithoutSchemaNamesStayAsWritten) {
  const std::vector<ParsedProjectModule> modules =
      ParseModules({{"plain.velkor", "table t [a: String]\nview v = t.select(a)\n"}});
  const ProjectExports exports = Infer(modules);
  EXPECT_EQ(Describe(exports, "plain"), (Strings{"t -> t [a: String]", "v -> v [a: String]"}));
  // Names unchanged: the rewrite leaves every statement as it was.
  const VelkorDocumentPtr renamed =
      ProjectExportInference::ApplyPhysicalRelationNames(modules[0].Document, "plain", exports);
  for (std::size_t i = 0; i < renamed->Statements().size(); ++i)
    EXPECT_TRUE(NodeEquals(renamed->Statements()[i], modules[0].Document->Statements()[i]));
  // A module the exports do not know keeps its very document.
  EXPECT_EQ(ProjectExportInference::ApplyPhysicalRelationNames(modules[0].Document, "other", exports),
            modules[0].Document);
}

TEST(ProjectExports, DeclarationsInsideProceduresGetPhysicalNames) {
  const SourceSpan span{};
  // The tree is built by hand, innermost node first: a table, the embedded statement that wraps
  // it, a loop around that and a procedure around the loop. A rewrite that handled top-level
  // statements alone would miss this table.
  const auto table =
      std::make_shared<const TableDeclarationStatement>("daily", NodeList<ColumnDeclaration>(), nullptr, span);
  const auto embedded = std::make_shared<const ProcedureEmbeddedStatement>(table, span);
  const auto loop = std::make_shared<const ProcedureLoopStatement>(NodeList<ExecutableStatement>{embedded}, span);
  const auto procedure = std::make_shared<const ProcedureDeclarationStatement>(
      "p", NodeList<RoutineParameter>(), NodeList<ExecutableStatement>{loop}, span);
  ProjectExportMap map;
  // The rewrite needs just the schema and the name of the export, so this table carries no column
  // list.
  map.Set("daily", std::make_shared<const ClickHouseTable>("s", "m_daily", nullptr));
  const VelkorStatementPtr rewritten = ProjectExportInference::ApplyPhysicalRelationNames(procedure, map);
  const auto* body = rewritten->As<ProcedureDeclarationStatement>()->Body()[0]->As<ProcedureLoopStatement>();
  const VelkorStatementPtr& inner = body->Body()[0]->As<ProcedureEmbeddedStatement>()->Statement();
  EXPECT_EQ(inner->As<TableDeclarationStatement>()->Name(), "s.m_daily");
}

TEST(ProjectExports, PassesSettleViewsOverLaterModules) {
  struct Case {
    const char* Why;
    SourceFiles Files;
    // The exact count, so that a project needing more or fewer rounds than before is noticed even
    // when its columns come out right.
    std::int32_t Passes;
    std::string Module;
    Strings Expected;
  };
  // A module sees this pass's exports of the modules before it in path order, but the previous
  // pass's of those after it. In the first case a comes before b, so va finds no columns in pass
  // 1; that pass still types vb as x: Int32, and pass 2 hands this to va. In the cycle neither
  // view rests on a table, so x is still UNKNOWN when the passes run out.
  const Case cases[] = {
      {"a view of A over a view of B gets its columns in the second pass",
       {{"a.velkor", "import b\nview va = vb.select(x)\n"},
        {"b.velkor", "table t [x: Int32]\nview vb = t.select(x)\n"}},
       2,
       "a",
       {"va -> va [x: Int32]"}},
      {"a view cycle between two modules stops at the bound",
       {{"a.velkor", "import b\nview va = vb.select(x)\n"}, {"b.velkor", "import a\nview vb = va.select(x)\n"}},
       2,
       "b",
       {"vb -> vb [x: UNKNOWN]"}},
      {"one module runs one pass", {{"a.velkor", "table t [x: Int32]\n"}}, 1, "a", {"t -> t [x: Int32]"}},
      {"a later declaration of the same name replaces the earlier one",
       {{"a.velkor", "table t [x: Int32]\ntable T [y: String]\n"}},
       1,
       "a",
       {"t -> T [y: String]"}},
      {"a view sees the declarations above it",
       {{"a.velkor", "schema s\ntable t [x: Int32]\nview v = t.select(x)\n"}},
       1,
       "a",
       {"t -> s.a_t [x: Int32]", "v -> s.a_v [x: Int32]"}},
      {"modules of one schema see each other without imports",
       {{"a.velkor", "schema s\nview va = tb.select(y)\n"}, {"b.velkor", "schema s\ntable tb [y: Date]\n"}},
       2,
       "a",
       {"va -> s.a_va [y: Date]"}},
      {"a view over a later view of its own module gets its columns in the second pass",
       {{"a.velkor", "table t [x: Int32]\nview v1 = v2.select(x)\nview v2 = t.select(x)\n"},
        {"b.velkor", "table u [z: Int32]\n"}},
       2,
       "a",
       {"t -> t [x: Int32]", "v1 -> v1 [x: Int32]", "v2 -> v2 [x: Int32]"}},
      {"so does a view joining a later view of its own module",
       {{"a.velkor", "table t [x: Int32]\ntable u [y: String]\nview v1 = t.innerJoin(v2 on x == w).select(x, w)\nview v2 = u.select(y -> w)\n"},
        {"b.velkor", "table u [z: Int32]\n"}},
       2,
       "a",
       {"t -> t [x: Int32]", "u -> u [y: String]", "v1 -> v1 [x: Int32, w: String]", "v2 -> v2 [w: String]"}},
      {"a .sql module exports its views",
       {{"raw.sql", "CREATE VIEW analytics.daily AS SELECT 1 AS a;\n"}},
       1,
       "raw",
       {"daily -> analytics.daily [a: UNKNOWN]"}},
  };
  // Two more rules show in the cases. A name declared again in another letter case keeps its first
  // spelling as the key but takes the later table, hence t -> T [y: String]. And the unrelated
  // b.velkor beside the views over later views makes those projects two modules large; the
  // single-module cases run one pass, which would be too few for v1.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    std::int32_t passes = 0;
    const ProjectExports exports = Infer(ParseModules(c.Files), &passes);
    EXPECT_EQ(passes, c.Passes);
    EXPECT_EQ(Describe(exports, c.Module), c.Expected);
  }
  // An empty project still counts as one pass and gives exports without modules, not an error.
  std::int32_t passes = 0;
  EXPECT_EQ(Infer({}, &passes).Size(), 0u);
  EXPECT_EQ(passes, 1);
}

// Modules that read nothing of each other are inferred side by side; what
// each module sees of the others (this pass's exports of the modules before
// it, the previous pass's of those after it) must not depend on the degree.
// Every export with its columns' full records (lineage included) and the
// number of passes, for projects whose modules read later modules, each
// other in a cycle, their schema's modules without imports, a .sql module's
// views, and a module whose name collides.
TEST(ProjectExports, TheDegreeChangesNothing) {
  // Flattens the exports into lines, so that two results compare as plain lists. Columns go
  // through their own ToString because Describe shows just name and type. The dot is written even
  // for an empty schema, which is harmless as these lines are compared only with each other.
  const auto full = [](const ProjectExports& exports) {
    Strings lines;
    for (const auto& [module, map] : exports) {
      lines.push_back("module " + module);
      for (const auto& [name, table] : *map) {
        lines.push_back(name + " -> " + table->SchemaName() + "." + table->Name());
        for (const ClickHouseColumn& column : table->Columns()) lines.push_back("  " + column.ToString());
      }
    }
    return lines;
  };
  // Four independent chains of twelve modules: step 0 declares a table, and each later step
  // imports the module before it and selects from its relation. Module c0.m3, for example, imports
  // c0.m2 and declares c0s3 over c0s2.
  SourceFiles chains;
  for (int chain = 0; chain < 4; ++chain) {
    for (int step = 0; step < 12; ++step) {
      const std::string own = "c" + std::to_string(chain) + "s" + std::to_string(step);
      std::string text = step > 0 ? "import c" + std::to_string(chain) + ".m" + std::to_string(step - 1) + "\n" : "";
      text += step == 0 ? "table " + own + " [id: UInt64, amount: Float64]\n"
                        : "view " + own + " = c" + std::to_string(chain) + "s" + std::to_string(step - 1) +
                              ".select(id, amount)\n";
      // Paths in ordinal order put m10 and m11 before m2: they read a module
      // that comes after them.
      chains.push_back({"c" + std::to_string(chain) + "/m" + std::to_string(step) + ".velkor", text});
    }
  }
  // In the third project the type of y travels against the path order: d reads tb from b, c reads
  // vd from d, and a reads vc from c. As c and a each read a later module, they wait for what the
  // previous pass found there. Modules a, c, d and g share schema s and need no imports for each
  // other, while e reaches va through the alias renamed.
  const SourceFiles projects[] = {
      chains,
      {{"a.velkor", "import b\nview va = vb.select(x)\n"}, {"b.velkor", "import a\nview vb = va.select(x)\n"}},
      {{"a.velkor", "schema s\nview va = vc.select(y, z = y)\n"},
       {"b.velkor", "schema t\ntable tb [y: Date]\n"},
       {"c.velkor", "schema s\nview vc = vd.select(y)\n"},
       {"d.velkor", "schema s\nimport b\nview vd = tb.select(y)\n"},
       {"e.velkor", "import a { va as renamed }\nview ve = renamed.select(z)\nview vf = sqlv.select(a)\n"},
       {"f.sql", "CREATE VIEW s.sqlv AS SELECT 1 AS a;\n"},
       {"g.velkor", "schema s\nview vg = sqlv.select(a)\n"},
       {"E.velkor", "table collides [q: Int32]\n"}},
  };
  for (const SourceFiles& files : projects) {
    const std::vector<ParsedProjectModule> modules = ParseModules(files);
    std::int32_t onePasses = 0;
    const Strings one = full(ProjectExportInference::InferProjectExports(modules, ClickHouseCatalog::Empty(), &onePasses, 1));
    // Degree 8 exceeds the two modules of the cycle project, so a degree larger than the project
    // is covered too.
    for (const std::int32_t degree : {2, 8}) {
      SCOPED_TRACE(files.front().first + ", degree " + std::to_string(degree));
      std::int32_t passes = 0;
      EXPECT_EQ(full(ProjectExportInference::InferProjectExports(modules, ClickHouseCatalog::Empty(), &passes, degree)),
                one);
      EXPECT_EQ(passes, onePasses);
    }
  }
  // The chains settle, the steps after m9 in a later pass than the others.
  const ProjectExports exports = Infer(ParseModules(chains));
  // In path order m10 and m11 stand between m1 and m2. The first pass types c3s0 to c3s9 but
  // leaves m10 without the columns of m9; a later pass supplies them, and m11 follows within that
  // same pass because it comes after m10.
  EXPECT_EQ(Describe(exports, "c3.m11"), Strings{"c3s11 -> c3s11 [id: UInt64, amount: Float64]"});
}

TEST(ProjectExports, ShapeComparison) {
  const auto table = [](std::string name, std::string type) {
    return std::make_shared<const ClickHouseTable>(
        "s", std::move(name), ImmutableList<ClickHouseColumn>{ClickHouseColumn("a", ClickHouseTypes::Parse(type))});
  };
  ProjectExportMap before;
  before.Set("t", table("m_t", "String"));
  ProjectExportMap renamed;
  renamed.Set("T", table("other_t", "string"));
  // The shape is the export name, ignoring letter case, plus the columns. Here the key is T
  // instead of t, the physical name other_t instead of m_t and the type is written in lower case,
  // and the shape still counts as the same.
  EXPECT_TRUE(ProjectExportInference::SameExportShape(before, renamed));
  ProjectExportMap retyped;
  retyped.Set("t", table("m_t", "Int32"));
  EXPECT_FALSE(ProjectExportInference::SameExportShape(before, retyped));
  ProjectExportMap other;
  other.Set("u", table("m_t", "String"));
  EXPECT_FALSE(ProjectExportInference::SameExportShape(before, other));
}

TEST(ProjectExports, SqlModuleExports) {
  const ClickHouseTreeSitterSqlParser& parser = SqlDialectParserRegistry::Resolve("clickhouse").SqlParser();
  const SqlDialectParseResult parse = parser.Parse(
      "CREATE VIEW analytics.daily AS SELECT 1 AS a;\n"
      "CREATE VIEW other.daily AS SELECT 2 AS c;\n"
      "CREATE MATERIALIZED VIEW mv AS SELECT 1 AS z;\n"
      "CREATE TABLE t (a Int32) ENGINE = Memory;\n");
  const ClickHouseCatalog::TableMap tables = ProjectModuleCatalogs::ExtractSqlTableExports(parse);
  // Four statements give two exports: both daily views share one key because the schema is not
  // part of it, mv is the second, and CREATE TABLE adds none.
  ASSERT_EQ(tables.Size(), 2u);
  // Two views of one name: the later one.
  EXPECT_EQ((*tables.Find("daily"))->SchemaName(), "other");
  EXPECT_EQ((*tables.Find("mv"))->SchemaName(), "");

  const SqlDialectParseResult routines = parser.Parse(
      "CREATE FUNCTION f() RETURNS TABLE (id bigint, name text) AS 'select 1' LANGUAGE sql;\n"
      "CREATE FUNCTION g(x int) RETURNS int AS 'select 1' LANGUAGE sql;\n"
      "CREATE PROCEDURE p(IN a int, out b int, INOUT c text) LANGUAGE sql AS 'select 1';\n");
  const ClickHouseCatalog::CallableMap callables = ProjectModuleCatalogs::ExtractSqlCallableExports(routines);
  ASSERT_EQ(callables.Size(), 3u) << routines.Diagnostics().size();
  const ClickHouseCallableSignature& f = **callables.Find("f");
  // RETURNS TABLE is split in two: the return type is the bare TABLE, and the columns id and name
  // are kept in a list of their own. The expected type passes through ClickHouseTypes::Parse as
  // well, so the check does not depend on how a type is displayed.
  EXPECT_EQ(f.ReturnType()->DisplayName(), ClickHouseTypes::Parse("TABLE").DisplayName());
  ASSERT_EQ(f.ReturnColumns().size(), 2u);
  EXPECT_EQ(f.ReturnColumns()[1].Name(), "name");
  const ClickHouseCallableSignature& g = **callables.Find("g");
  EXPECT_EQ(g.Parameters().size(), 1u);
  EXPECT_TRUE(g.ReturnColumns().empty());
  const ClickHouseCallableSignature& p = **callables.Find("p");
  EXPECT_FALSE(p.ReturnType());
  // The lower-case out parameter is dropped; IN and INOUT remain.
  ASSERT_EQ(p.Parameters().size(), 2u);
  EXPECT_EQ(p.Parameters()[1].DisplayName(), ClickHouseTypes::Parse("text").DisplayName());
}

TEST(ProjectExports, ModuleCatalogs) {
  const std::vector<ParsedProjectModule> modules =
      ParseModules({{"m.velkor", "schema sales\ntable orders [id: Int32]\n"},
                    {"n.velkor", "view v = t.select(a)\n"},
                    {"o.velkor", "import m { orders -> mine }\n"}});
  const ProjectExports exports = Infer(modules);
  const ProjectModuleCatalogMap catalogs =
      ProjectModuleCatalogs::BuildModuleCatalogs(modules, ClickHouseCatalog::Empty(), exports);
  // Tries four spellings of one table against a module's catalog and returns those that resolve,
  // in list order. Catalogs are keyed by source path, not by module name as the exports are.
  const auto names = [&](const std::string& path) {
    Strings found;
    for (const char* name : {"orders", "m.orders", "sales.m_orders", "mine"})
      if (!catalogs.at(path)->FindTables({}, name).empty()) found.push_back(name);
    return found;
  };
  // The physical name of m's orders is sales.m_orders.
  EXPECT_EQ(names("m.velkor"), (Strings{"orders", "m.orders", "sales.m_orders"}));
  EXPECT_EQ(names("n.velkor"), (Strings{"m.orders", "sales.m_orders"}));
  // An import with a rename brings in the new name alone, so mine resolves and the bare orders
  // does not. The module-qualified and the physical name resolve here as they do in n, which has
  // no import at all.
  EXPECT_EQ(names("o.velkor"), (Strings{"m.orders", "sales.m_orders", "mine"}));
  EXPECT_EQ(catalogs.at("o.velkor")->FindTables({}, "mine").front()->Name(), "m_orders");
}

TEST(ProjectExports, Callables) {
  const std::vector<ParsedProjectModule> modules =
      ParseModules({{"fns.sql", "CREATE FUNCTION reporting.calc(x int) RETURNS int AS 'select 1' LANGUAGE sql;\n"},
                    {"r.velkor", "schema reporting\n"},
                    {"s.velkor", "import fns { calc -> c }\n"},
                    {"t.velkor", "import fns\n"}});
  const ProjectModulesByName byName = ProjectExportInference::ModulesByName(modules);
  const ClickHouseCatalog::CallableMap same = ProjectExportInference::BuildSameSchemaCallables(modules[1], modules);
  // r.velkor has no imports; calc is visible to it because fns.sql creates the function in
  // reporting, the schema that r.velkor declares.
  ASSERT_EQ(same.Size(), 1u);
  EXPECT_EQ((*same.Find("calc"))->Name(), "calc");
  const ClickHouseCatalog::CallableMap bound = ProjectExportInference::BuildImportedCallables(modules[2], byName);
  ASSERT_EQ(bound.Size(), 1u);
  // For a callable the rename reaches the signature itself: key and Name are both c. An imported
  // table behaves differently, as mine still leads to a table named m_orders.
  EXPECT_EQ((*bound.Find("c"))->Name(), "c");
  const ClickHouseCatalog::CallableMap all = ProjectExportInference::BuildImportedCallables(modules[3], byName);
  ASSERT_EQ(all.Size(), 1u);
  EXPECT_EQ((*all.Find("reporting.calc"))->Name(), "calc");
}

TEST(ProjectExports, ExportSpansAndRelationShapes) {
  std::vector<ParsedProjectModule> modules = ParseModules(
      {{"m.velkor", "table t [a: Int32]\n\nview v = t.select(a)\n"}, {"raw.sql", "CREATE VIEW w AS SELECT 1 AS a;\n"}});
  const ProjectExports exports = Infer(modules);
  const std::vector<ProjectRelationExport> relations = ProjectModuleCatalogs::ProjectRelationExports(modules, exports);
  ASSERT_EQ(relations.size(), 3u);
  EXPECT_EQ(relations[1].FullName, "m.v");
  EXPECT_EQ(relations[1].Span.Start.Line, 3);
  // A .sql export has no declaring statement: the document's span.
  EXPECT_EQ(relations[2].Span, modules[1].Document->Span());
  // A name declared twice (in another case the second time) spans its first
  // declaration, as RelationExportSpan finds it.
  const std::vector<ParsedProjectModule> twice =
      ParseModules({{"d.velkor", "table t [a: Int32]\nview u = t.select(a)\ntable T [b: Date]\n"}});
  const std::vector<ProjectRelationExport> twiceRelations =
      ProjectModuleCatalogs::ProjectRelationExports(twice, Infer(twice));
  ASSERT_EQ(twiceRelations.size(), 2u);
  EXPECT_EQ(twiceRelations[0].Span.Start.Line, 1);
  EXPECT_EQ(twiceRelations[1].Span.Start.Line, 2);
  for (const ProjectRelationExport& relation : twiceRelations)
    EXPECT_EQ(relation.Span, ProjectModuleCatalogs::RelationExportSpan(twice[0], relation.ExportName));

  // A table function's declared columns stand over an export of its name;
  // one without return columns does not appear.
  const SourceSpan span{};
  const auto column = std::make_shared<const ColumnDeclaration>("r", "Date", span);
  std::vector<VelkorStatementPtr> statements = modules[0].Document->Statements().ToVector();
  // V differs from the view v in letter case alone, so both compete for one name. The view has
  // column a and the function column r, which shows whose columns win.
  statements.push_back(std::make_shared<const TableFunctionDeclarationStatement>(
      "V", NodeList<RoutineParameter>(), NodeList<ColumnDeclaration>{column}, nullptr, span));
  statements.push_back(std::make_shared<const TableFunctionDeclarationStatement>(
      "empty", NodeList<RoutineParameter>(), NodeList<ColumnDeclaration>(), nullptr, span));
  // The exports were inferred before this replacement and still hold the view's column a, so
  // column r can come only from the changed document.
  modules[0].Document = modules[0].Document->WithStatements(std::move(statements));
  const ProjectRelationShapesByPath shapes =
      ProjectExportInference::BuildRelationShapesByRelativeSourcePath(modules, exports);
  const ProjectRelationShapes& shape = *shapes.at("m.velkor");
  ASSERT_EQ(shape.Size(), 2u);
  EXPECT_EQ((*shape.Find("v"))[0].Name(), "r");
  EXPECT_FALSE(shape.Contains("empty"));
  EXPECT_EQ(shapes.at("raw.sql")->Size(), 1u);
}

}  // namespace
}  // namespace velkor
