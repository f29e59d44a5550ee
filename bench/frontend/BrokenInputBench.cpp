// The parse entry on broken input against the same text unbroken. A broken
// text is a valid document of N lines with 1 % of its tokens deleted by a
// seeded generator, so every run sees the same text. Broken input should
// cost no more than about three times the valid file, and twice the broken
// lines about twice the time: error recovery leaves long flat ERROR nodes and
// deep unclosed nesting, which every walk must take in linear time.
//
// The grammar is the build's own library unless
// VELKOR_TREE_SITTER_PARSER_LIBRARY names another.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "frontend/VelkorParser.h"

namespace {

const bool kGrammarChosen = [] {
  if (!std::getenv("VELKOR_TREE_SITTER_PARSER_LIBRARY"))
    setenv("VELKOR_TREE_SITTER_PARSER_LIBRARY", VELKOR_GRAMMAR_LIBRARY_DEFAULT, 1);
  return true;
}();

// Valid lines of every family: queries with joins and steps, bindings,
// CASE and windows, grouping, relation literals and JSON tables.
std::string ValidDocument(int lines) {
  static const char* const kTemplates[] = {
      "view v# = with { a = t.where(x > # and y != 'k') } a.innerJoin(u.as(o) on a.id == o.id).select(id -> key, "
      "f(d, e -> e + 1), [1, 2]).orderBy(key.desc).limit(10, 20)",
      "val w# = case when a < b then row_number().over { partitionBy(a) orderBy(b) } else get(j, 'k').asTextOr('n/a') "
      "end",
      "x#.group { by(a -> k) aggregate(sum(b).filter(b > 0) -> total) having(total > 1) }.arrayJoin(tags -> tag)",
      "view r# = <[a, b 1, 2, 3, 4]>.where(a == 1)",
      "view j# = jsonTable(doc, [id -> $.id.asInt]).select(id)",
  };
  std::string text;
  for (int i = 0; i < lines; ++i) {
    std::string line = kTemplates[i % 5];
    for (std::size_t at = line.find('#'); at != std::string::npos; at = line.find('#', at))
      line.replace(at, 1, std::to_string(i));
    text += line;
    text += '\n';
  }
  return text;
}

bool IsWordByte(char c) {
  return c == '_' || c == '$' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The text with one token in a hundred deleted: a token is a run of word
// characters, a quoted string or one punctuation character; white space is
// kept, so lines stay lines.
std::string Broken(const std::string& valid, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::string text;
  text.reserve(valid.size());
  std::size_t i = 0;
  while (i < valid.size()) {
    const char c = valid[i];
    if (c == ' ' || c == '\n') {
      text += c;
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    if (IsWordByte(c)) {
      while (end < valid.size() && IsWordByte(valid[end])) ++end;
    } else if (c == '\'') {
      while (end < valid.size() && valid[end] != '\'') ++end;
      if (end < valid.size()) ++end;
    }
    if (random() % 100 != 0) text.append(valid, i, end - i);
    i = end;
  }
  return text;
}

void ParseEntry(benchmark::State& state, const std::string& text) {
  const velkor::VelkorParser parser;
  for (auto _ : state) benchmark::DoNotOptimize(parser.Parse(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["lines"] = static_cast<double>(state.range(0));
}

void BM_ParseValidLines(benchmark::State& state) {
  ParseEntry(state, ValidDocument(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_ParseValidLines)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_ParseBrokenLines(benchmark::State& state) {
  ParseEntry(state, Broken(ValidDocument(static_cast<int>(state.range(0))), 20261217));
}
BENCHMARK(BM_ParseBrokenLines)->Arg(25000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace
