// Compile of a 20-line pipeline query, of a generated 1,000-line module and
// of the same module doubled, of queries nested as subquery sources and of
// chains of views at growing sizes, through ClickHouseCompiler::Compile on text
// (parse, lowering with validation, rendering), and the parse alone. The
// grammar is loaded and the first compile done before timing starts.
//
// BM_Shape* compile sources of one shape each from 1,000 to 16,000 lines,
// doubling, to show how the compile grows with the source: one-line views
// over the views before them, views that join an earlier view, and views
// that each carry an error. A compile linear in the source costs at most
// 2.2 times as much for twice the lines. BM_ShapeChainedJoins compiles one
// query of N chained joins (1,650 of them are about 100 KB), which ends in
// the duplicate-column diagnostic of the joins. BM_ShapeNestedBindings
// compiles one query whose `with` binding's body has a `with` of its own,
// nested N deep, and BM_ShapeWideBindings one `with` of N bindings, each
// with a nested binding that reads the binding before it.
#include <benchmark/benchmark.h>

#include <string>

#include "clickhouse/schema/ClickHouseCatalog.h"
#include "compiler/ClickHouseCompiler.h"
#include "frontend/VelkorParser.h"

namespace {

constexpr const char* kCatalog = R"json({"shop": {"tables": {
  "orders": [{"name": "id", "type": "UInt64"}, {"name": "customer_id", "type": "UInt64"},
             {"name": "amount", "type": "Decimal(10, 2)"}, {"name": "status", "type": "String"},
             {"name": "created", "type": "Date"}],
  "customers": [{"name": "id", "type": "UInt64"}, {"name": "name", "type": "String"},
                {"name": "country", "type": "String"}]}}})json";

const velkor::ClickHouseCatalogPtr& Catalog() {
  static const velkor::ClickHouseCatalogPtr catalog = velkor::ClickHouseCatalog::FromJson(kCatalog, "schemas.json", 64);
  return catalog;
}

// Twenty lines: filters, a join, added columns, grouping, ordering, limit.
const char* const kQuery =
    "with {\n"
    "  paid = shop.orders\n"
    "    .where(status == 'paid')\n"
    "    .where(amount > 10)\n"
    "}\n"
    "paid\n"
    "  .innerJoin(shop.customers.as(c) on customer_id == c.id)\n"
    "  .where(c.country == 'DE')\n"
    "  .select(id, customer_id, amount, c.name -> customer)\n"
    "  .addColumn(amount * 2 -> doubled)\n"
    "  .where(doubled > 100)\n"
    "  .group {\n"
    "    by(customer)\n"
    "    aggregate(sum(amount) -> total, count() -> orders, max(doubled) -> peak)\n"
    "    having(total > 1000)\n"
    "  }\n"
    "  .orderBy(total.desc, customer)\n"
    "  .limit(10)\n"
    "  .offset(5)\n"
    "  .distinct\n";

// Statements of five lines each: a view, a query over it, a join, a grouping.
std::string Module(int lines) {
  std::string text;
  int written = 0;
  for (int i = 0; written < lines; ++i) {
    const std::string n = std::to_string(i);
    switch (i % 4) {
      case 0:
        text += "view v" + n + " = shop.orders\n  .where(amount > " + n + ")\n  .select(id, customer_id, amount)\n"
                "  .orderBy(id)\n  .limit(100)\n";
        break;
      case 1:
        text += "v" + std::to_string(i - 1) + "\n  .where(amount < 1000)\n  .addColumn(amount * 2 -> doubled)\n"
                "  .select(id, doubled)\n  .limit(" + n + ")\n";
        break;
      case 2:
        text += "shop.orders\n  .innerJoin(shop.customers.as(c) on customer_id == c.id)\n"
                "  .where(c.country == 'C" + n + "')\n  .select(id, c.name -> customer, amount)\n  .orderBy(amount.desc)\n";
        break;
      default:
        text += "shop.orders\n  .where(status == 's" + n + "')\n  .group {\n"
                "    by(customer_id) aggregate(sum(amount) -> total, count() -> n) having(n > 1) }\n"
                "  .orderBy(total.desc)\n";
        break;
    }
    written += 5;
  }
  return text;
}

void Compile(benchmark::State& state, const std::string& text) {
  const velkor::ClickHouseCompiler compiler;
  // Loads the grammar and checks that the text compiles without errors.
  const velkor::ClickHouseCompilationResult first = compiler.Compile(text, Catalog(), std::nullopt, true);
  if (!first.Sql || first.HasErrors()) {
    state.SkipWithError(first.Diagnostics.empty() ? "no SQL" : first.Diagnostics.front().Message().c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(compiler.Compile(text, Catalog(), std::nullopt, true));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The parse alone (the front end's share of a compile), for comparison.
void Parse(benchmark::State& state, const std::string& text) {
  const velkor::VelkorParser parser;
  benchmark::DoNotOptimize(parser.Parse(text));
  for (auto _ : state) benchmark::DoNotOptimize(parser.Parse(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_Compile20LineQuery(benchmark::State& state) { Compile(state, kQuery); }
BENCHMARK(BM_Compile20LineQuery)->Unit(benchmark::kMicrosecond);

void BM_Compile1000LineModule(benchmark::State& state) { Compile(state, Module(1000)); }
BENCHMARK(BM_Compile1000LineModule)->Unit(benchmark::kMillisecond);

void BM_Compile2000LineModule(benchmark::State& state) { Compile(state, Module(2000)); }
BENCHMARK(BM_Compile2000LineModule)->Unit(benchmark::kMillisecond);

// A query nested `depth` times as a subquery source, each level with a
// step: every level asks for the columns of the levels inside it.
std::string NestedSubqueries(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += "(";
  text += "shop.orders.limit(1)";
  for (int i = 0; i < depth; ++i) text += ").limit(1)";
  return text + "\n";
}

// Views, each reading the one before: every view is added to the catalog
// before the next one is inferred.
std::string ViewChain(int views) {
  std::string text = "using shop\nview v0 = orders\n";
  for (int i = 1; i < views; ++i)
    text += "view v" + std::to_string(i) + " = v" + std::to_string(i - 1) + ".where(amount > " + std::to_string(i) + ")\n";
  return text;
}

void BM_CompileNestedSubqueries(benchmark::State& state) {
  Compile(state, NestedSubqueries(static_cast<int>(state.range(0))));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CompileNestedSubqueries)->Arg(15)->Arg(30)->Arg(60)->Arg(120)->Complexity()->Unit(benchmark::kMillisecond);

void BM_CompileViewChain(benchmark::State& state) {
  Compile(state, ViewChain(static_cast<int>(state.range(0))));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CompileViewChain)->Arg(500)->Arg(1000)->Arg(2000)->Arg(4000)->Complexity()->Unit(benchmark::kMillisecond);

void BM_Parse20LineQuery(benchmark::State& state) { Parse(state, kQuery); }
BENCHMARK(BM_Parse20LineQuery)->Unit(benchmark::kMicrosecond);

void BM_Parse1000LineModule(benchmark::State& state) { Parse(state, Module(1000)); }
BENCHMARK(BM_Parse1000LineModule)->Unit(benchmark::kMillisecond);

// One-line views, each reading one of the views before it.
std::string ManyViews(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) {
    const std::string n = std::to_string(i);
    const std::string source = i == 0 ? "shop.orders" : "v" + std::to_string(i / 2);
    text += "view v" + n + " = " + source + ".where(amount > " + n + ").select(id, customer_id, amount)\n";
  }
  return text;
}

// Views of two lines that join the catalog and an earlier view.
std::string ManyJoins(int lines) {
  std::string text = "view j0 = shop.orders.select(id, customer_id, amount)\n";
  for (int i = 1; 2 * i < lines; ++i) {
    const std::string n = std::to_string(i);
    text += "view j" + n + " = j" + std::to_string(i / 2) +
            ".innerJoin(shop.customers.as(c) on customer_id == c.id)\n"
            "  .where(c.country == 'C" + n + "').select(id, customer_id, amount, c.name -> customer)"
            ".select(id, customer_id, amount)\n";
  }
  return text;
}

// One query joining the customers N times, each under an alias of its own.
std::string ChainedJoins(int joins) {
  std::string text = "shop.orders";
  for (int i = 0; i < joins; ++i) {
    const std::string alias = "c" + std::to_string(i);
    text += ".innerJoin(shop.customers.as(" + alias + ") on customer_id == " + alias + ".id)";
  }
  return text + "\n";
}

// One-line views that each name a column the source lacks: one error a line.
std::string ManyDiagnostics(int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) {
    const std::string n = std::to_string(i);
    const std::string source = i == 0 ? "shop.orders" : "d" + std::to_string(i / 2);
    text += "view d" + n + " = " + source + ".where(missing" + n + " > 1).select(id, customer_id, amount)\n";
  }
  return text;
}

// Compiles the text whatever it reports; the counters say how many lines
// and diagnostics it had.
void CompileShape(benchmark::State& state, std::string (*generate)(int)) {
  const int lines = static_cast<int>(state.range(0));
  const std::string text = generate(lines);
  const velkor::ClickHouseCompiler compiler;
  std::size_t diagnostics = 0;
  for (auto _ : state) {
    const velkor::ClickHouseCompilationResult result = compiler.Compile(text, Catalog(), std::nullopt, true);
    diagnostics = result.Diagnostics.size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["lines"] = lines;
  state.counters["diagnostics"] = static_cast<double>(diagnostics);
}

void BM_ShapeViews(benchmark::State& state) { CompileShape(state, ManyViews); }
BENCHMARK(BM_ShapeViews)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Arg(16000)->Unit(benchmark::kMillisecond);

void BM_ShapeJoins(benchmark::State& state) { CompileShape(state, ManyJoins); }
BENCHMARK(BM_ShapeJoins)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Arg(16000)->Unit(benchmark::kMillisecond);

void BM_ShapeDiagnostics(benchmark::State& state) { CompileShape(state, ManyDiagnostics); }
BENCHMARK(BM_ShapeDiagnostics)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Arg(16000)->Unit(benchmark::kMillisecond);

void BM_ShapeChainedJoins(benchmark::State& state) { CompileShape(state, ChainedJoins); }
BENCHMARK(BM_ShapeChainedJoins)->Arg(200)->Arg(400)->Arg(800)->Arg(1650)->Unit(benchmark::kMillisecond);

// `with` bindings nested `depth` deep: each binding's body is a query with
// a `with` of its own around the next level.
std::string NestedBindings(int depth) {
  std::string query = "shop.orders.where(amount > 0).select(id, amount)";
  for (int i = depth - 1; i >= 0; --i) {
    const std::string name = "c" + std::to_string(i);
    query = "with { " + name + " = " + query + " } " + name + ".select(id, amount + 1 -> amount)";
  }
  return query + "\n";
}

// One `with` of `width` bindings, each a nested `with` over the one before.
std::string WideBindings(int width) {
  std::string text = "with {\n  b0 = shop.orders.select(id, amount)\n";
  for (int i = 1; i < width; ++i) {
    const std::string n = std::to_string(i);
    text += "  b" + n + " = with { i" + n + " = b" + std::to_string(i - 1) + ".where(amount > " + n + ") } i" + n +
            ".select(id, amount)\n";
  }
  return text + "}\nb" + std::to_string(width - 1) + ".select(id, amount)\n";
}

void BM_ShapeNestedBindings(benchmark::State& state) { CompileShape(state, NestedBindings); }
BENCHMARK(BM_ShapeNestedBindings)->Arg(5)->Arg(10)->Arg(20)->Arg(40)->Arg(80)->Unit(benchmark::kMillisecond);

void BM_ShapeWideBindings(benchmark::State& state) { CompileShape(state, WideBindings); }
BENCHMARK(BM_ShapeWideBindings)->Arg(250)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
