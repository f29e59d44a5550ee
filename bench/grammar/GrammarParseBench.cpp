// Parse throughput (bytes per second) of about 1 MB of mixed statements
// through the tree-sitter runtime and the built grammar library.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <tree_sitter/api.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Times full tree-sitter parses of one generated text, reaching the runtime and the grammar
// through dlopen and dlsym. Load fills this table on its first call, and the benchmark makes its
// tree-sitter calls through it. The signatures must match the C declarations by hand, because the
// cast in Bind hides a mismatch. Language points into the grammar library, which must therefore
// stay loaded.
struct Runtime {
  TSParser* (*ParserNew)();
  bool (*ParserSetLanguage)(TSParser*, const TSLanguage*);
  TSTree* (*ParseString)(TSParser*, const TSTree*, const char*, uint32_t);
  void (*TreeDelete)(TSTree*);
  const TSLanguage* Language;
};

// F is deduced from the pointer passed in, so the target's own type decides the cast. A missing
// symbol ends the process, so no caller goes on with a null pointer.
template <typename F>
void Bind(void* library, const char* name, F& target) {
  target = reinterpret_cast<F>(dlsym(library, name));
  if (!target) {
    std::fprintf(stderr, "missing symbol %s\n", name);
    std::exit(1);
  }
}

const Runtime& Load() {
  static const Runtime runtime = [] {
    Runtime r{};
    void* ts = dlopen("libtree-sitter.so", RTLD_NOW | RTLD_LOCAL);
    void* grammar = dlopen(VELKOR_GRAMMAR_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!ts || !grammar) {
      std::fprintf(stderr, "cannot load: %s\n", dlerror());
      std::exit(1);
    }
    Bind(ts, "ts_parser_new", r.ParserNew);
    Bind(ts, "ts_parser_set_language", r.ParserSetLanguage);
    Bind(ts, "ts_parser_parse_string", r.ParseString);
    Bind(ts, "ts_tree_delete", r.TreeDelete);
    // The grammar exports a function that returns its language, so the symbol is bound to a local
    // pointer and then called.
    const TSLanguage* (*language)() = nullptr;
    Bind(grammar, "tree_sitter_velkor_current_clickhouse_docs", language);
    r.Language = language();
    return r;
  }();
  return runtime;
}

// Statements of every family, repeated with distinct names up to the size.
std::string MixedSource(size_t size) {
  std::string text;
  // The size is tested only between blocks, so the text ends on a whole block and may pass the
  // requested size by part of one.
  for (int i = 0; text.size() < size; ++i) {
    const std::string n = std::to_string(i);
    text += "// block " + n + "\n";
    text += "view v" + n + " = orders.where(amount > " + n + " and status == 'open')"
            ".select(id, amount * 2 -> doubled, lower(name) -> n).orderBy(id.desc).limit(10)\n";
    text += "val c" + n + " = case when a < " + n + " then -1 else f(x, y -> y + 1) end\n";
    text += "type T" + n + " = [id: UInt64, name: Nullable(String)] ++ Base\n";
    text += "table t" + n + " { engine = MergeTree() , order_by = (id) }\n";
    text += "events.group { by(user) aggregate(count() -> n, sum(v).filter(v > 0) -> s) having(n > 1) }"
            ".innerJoin(users on user == users.id).arrayJoin(tags -> tag)\n";
    text += "val j" + n + " = [a -> $.x.y, b -> $.z.asInt]\n";
    text += "rawSql64 U0VMRUNUIDE=\n";
  }
  return text;
}

void BM_ParseMixedStatements(benchmark::State& state) {
  const auto& ts = Load();
  const std::string text = MixedSource(1 << 20);
  TSParser* parser = ts.ParserNew();
  ts.ParserSetLanguage(parser, ts.Language);
  for (auto _ : state) {
    // The null old tree makes this a full parse each time, not an incremental one.
    TSTree* tree = ts.ParseString(parser, nullptr, text.data(), static_cast<uint32_t>(text.size()));
    benchmark::DoNotOptimize(tree);
    // Freeing inside the loop keeps memory flat across iterations; its cost counts in the measured
    // time.
    ts.TreeDelete(tree);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseMixedStatements)->Unit(benchmark::kMillisecond);

}  // namespace
