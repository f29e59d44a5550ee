// Incremental re-parse after a one-character edit in a 1 MB document,
// against a full parse of the same text. Uses the small grammar of the
// front end's tests unless VELKOR_TREE_SITTER_GRAMMAR_ROOT or
// VELKOR_TREE_SITTER_PARSER_LIBRARY names another.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "frontend/VelkorTreeSitterLspDocument.h"

namespace {

const bool kGrammarChosen = [] {
  if (!std::getenv("VELKOR_TREE_SITTER_GRAMMAR_ROOT") && !std::getenv("VELKOR_TREE_SITTER_PARSER_LIBRARY"))
    setenv("VELKOR_TREE_SITTER_GRAMMAR_ROOT", VELKOR_SOURCE_DIR_DEFAULT "/frontend/tests/fixtures/tiny-grammar", 1);
  return true;
}();

std::string MegabyteDocument() {
  std::string text;
  for (int i = 0; text.size() < (1u << 20); ++i)
    text += "view v" + std::to_string(i) + " = t.where(a).select(b, f(c), [d, e]);\n";
  return text;
}

void BM_FullParse(benchmark::State& state) {
  auto document = velkor::VelkorTreeSitterLspDocument::Create(MegabyteDocument());
  const std::string text = document->Text();
  for (auto _ : state) document->ReplaceSource(text);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FullParse)->Unit(benchmark::kMillisecond);

void BM_IncrementalOneCharacterEdit(benchmark::State& state) {
  auto document = velkor::VelkorTreeSitterLspDocument::Create(MegabyteDocument());
  const std::int32_t middle = static_cast<std::int32_t>(document->Text().size() / 2);
  const std::int32_t at = static_cast<std::int32_t>(document->Text().rfind("t.where", middle)) + 1;
  bool inserted = false;
  for (auto _ : state) {
    // Alternately add and remove a character inside an identifier.
    document->ApplyEdit(inserted ? velkor::VelkorTextEdit{at, at + 1, "", false}
                                 : velkor::VelkorTextEdit{at, at, "x", false});
    inserted = !inserted;
  }
}
BENCHMARK(BM_IncrementalOneCharacterEdit)->Unit(benchmark::kMillisecond);

}  // namespace
