// The full parse of a 1 MB document of queries and expressions through the
// language's own grammar, split into its parts: the tree-sitter parse alone,
// the mapping of an existing tree onto the syntax model, and the whole
// parse entry (macro expansion, parse, mapping). The mapping should cost no
// more than half the tree-sitter parse it follows.
//
// Each benchmark warms up first: a first parse or mapping in a fresh heap
// spends most of its time faulting in new pages, and whichever benchmark ran
// first would otherwise carry that cost alone, so the two sides of a ratio
// would not measure the same thing.
//
// The grammar is the build's own library unless
// VELKOR_TREE_SITTER_PARSER_LIBRARY names another.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "frontend/TreeSitterVelkorDocumentMapper.h"
#include "frontend/VelkorParser.h"
#include "frontend/VelkorTreeSitterLspDocument.h"

namespace {

constexpr double kWarmUpSeconds = 1.0;
constexpr double kMinSeconds = 2.0;

const bool kGrammarChosen = [] {
  if (!std::getenv("VELKOR_TREE_SITTER_PARSER_LIBRARY"))
    setenv("VELKOR_TREE_SITTER_PARSER_LIBRARY", VELKOR_GRAMMAR_LIBRARY_DEFAULT, 1);
  return true;
}();

// Every family of the mapping: sources, bindings, steps of each kind,
// operators, calls, windows, CASE, JSON paths and relation literals.
std::string MegabyteQueryDocument() {
  std::string text;
  for (int i = 0; text.size() < (1u << 20); ++i) {
    const std::string n = std::to_string(i);
    text += "view v" + n + " = with { a = t.where(x > " + n + " and y != 'k') } a.innerJoin(u.as(o) on a.id == o.id)" +
            ".select(id -> key, -1 - -2 * c, f(d, e -> e + 1), [1, 2]).orderBy(key.desc).limit(10, 20)\n";
    text += "val w" + n + " = case when a < b then row_number().over { partitionBy(a) orderBy(b) } else " +
            "get(j, 'k').asTextOr('n/a') end\n";
    text += "x" + n + ".group { by(a -> k) aggregate(sum(b).filter(b > 0) -> total) having(total > 1) }" +
            ".arrayJoin(tags -> tag).settings(max_threads = 2).unionAll(y.select(*))\n";
    text += "view r" + n + " = <[a, b 1, 2, 3, 4]>.where(a == 1)\n";
    text += "view j" + n + " = jsonTable(doc, [id -> $.id.asInt]).select(id)\n";
  }
  return text;
}

void BM_TreeSitterParse(benchmark::State& state) {
  const std::string text = MegabyteQueryDocument();
  for (auto _ : state) {
    auto document = velkor::VelkorTreeSitterLspDocument::Create(text);
    benchmark::DoNotOptimize(document->RootNode());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_TreeSitterParse)->Unit(benchmark::kMillisecond)->MinWarmUpTime(kWarmUpSeconds)->MinTime(kMinSeconds);

void BM_MapTree(benchmark::State& state) {
  const std::string text = MegabyteQueryDocument();
  auto document = velkor::VelkorTreeSitterLspDocument::Create(text);
  velkor::TreeSitterVelkorDocumentMapper mapper;
  for (auto _ : state) {
    velkor::VelkorParseResult result = mapper.Map(text, document->RootNode(), &document->SyntaxDiagnostics());
    if (!result.Diagnostics().empty()) {
      state.SkipWithError(("the benchmark document should map cleanly: " + result.Diagnostics()[0].ToString()).c_str());
      break;
    }
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_MapTree)->Unit(benchmark::kMillisecond)->MinWarmUpTime(kWarmUpSeconds)->MinTime(kMinSeconds);

// What the language server does after a keystroke: the incremental re-parse
// of a one-character edit, then the mapping of the whole new tree.
void BM_EditThenMap(benchmark::State& state) {
  auto document = velkor::VelkorTreeSitterLspDocument::Create(MegabyteQueryDocument());
  const std::int32_t at = static_cast<std::int32_t>(document->Text().rfind("view v", document->Text().size() / 2)) + 6;
  velkor::TreeSitterVelkorDocumentMapper mapper;
  bool inserted = false;
  for (auto _ : state) {
    // Alternately add and remove a character inside a view name.
    document->ApplyEdit(inserted ? velkor::VelkorTextEdit{at, at + 1, "", false}
                                 : velkor::VelkorTextEdit{at, at, "x", false});
    inserted = !inserted;
    benchmark::DoNotOptimize(mapper.Map(document->Text(), document->RootNode(), &document->SyntaxDiagnostics()));
  }
}
BENCHMARK(BM_EditThenMap)->Unit(benchmark::kMillisecond)->MinWarmUpTime(kWarmUpSeconds);

void BM_FullParse(benchmark::State& state) {
  const std::string text = MegabyteQueryDocument();
  const velkor::VelkorParser parser;
  for (auto _ : state) benchmark::DoNotOptimize(parser.Parse(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FullParse)->Unit(benchmark::kMillisecond)->MinWarmUpTime(kWarmUpSeconds)->MinTime(kMinSeconds);

}  // namespace
