// The whole parse entry (macro expansion, parse, mapping) over a 1 MB
// document whose queries call a macro, and the macro expansion alone. The
// grammar is the one the incremental benchmark chooses: the small test
// grammar unless VELKOR_TREE_SITTER_PARSER_LIBRARY names the language's own
// (build/bin/libtree-sitter-velkor-current-clickhouse-docs.so).
#include <benchmark/benchmark.h>

#include <string>

#include "frontend/VelkorMacroExpander.h"
#include "frontend/VelkorParser.h"

namespace {

std::string MegabyteDocumentWithMacros() {
  std::string text = "macro w(c: identifier) = <{.where($c)}>\n";
  for (int i = 0; text.size() < (1u << 20); ++i)
    text += "view v" + std::to_string(i) + " = t\nw(a" + std::to_string(i) + ")\n.select(b, f(c), [d, e]);\n";
  return text;
}

void BM_ParseEntry(benchmark::State& state) {
  const std::string text = MegabyteDocumentWithMacros();
  const velkor::VelkorParser parser;
  for (auto _ : state) benchmark::DoNotOptimize(parser.Parse(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseEntry)->Unit(benchmark::kMillisecond);

void BM_MacroExpansion(benchmark::State& state) {
  const std::string text = MegabyteDocumentWithMacros();
  for (auto _ : state) benchmark::DoNotOptimize(velkor::VelkorMacroExpander::Expand(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_MacroExpansion)->Unit(benchmark::kMillisecond);

}  // namespace
