// "textDocument/hover" on a 5,000-line document through the real language
// server: the server runs as a child process on pipes, the document is
// opened once, and each iteration sends one hover request and waits for its
// answer, as an editor does while the pointer rests on names. The time is
// the round trip (framing, dispatch, the hover cascade over the snapshot,
// the answer); "p50_ms" and "p95_ms" are percentiles over every request of
// the run.
//
// From a Release build, compare medians of repetitions:
//   bin/velkor_lsp_hover_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/support/LspServerProcess.h"

namespace {

using Json = nlohmann::ordered_json;

// A fresh empty folder to run the server in, removed after it.
class EmptyFolder {
 public:
  EmptyFolder() {
    char folder[] = "/tmp/velkor-hover-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = folder;
  }
  ~EmptyFolder() { rmdir(path_.c_str()); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// The language server in its own empty folder, outside any workspace, shut
// down when it goes.
class LspChild {
 public:
  LspChild() : server_(Options(folder_.Path())) {}

  void Send(const Json& message) { server_.Send(message); }
  Json AnswerTo(int id) { return server_.ReceiveAnswer(id); }

 private:
  static velkor::bench::LspServerProcess::Options Options(const std::string& folder) {
    unsetenv("VELKOR_LSP_WORKSPACE_ROOT");
    return {VELKOR_LSP_PROGRAM, {}, folder, /*QuietErrors=*/true, /*ShutDownOnClose=*/true};
  }

  EmptyFolder folder_;
  velkor::bench::LspServerProcess server_;
};

constexpr int kLines = 5000;
const char* const kUri = "file:///bench/hover.velkor";

// 5,000 lines: two tables, then views in blocks of five lines (a filter, a
// grouping, a join, an extension column, a type alias), each referring to
// earlier names, so hover meets shapes, built-ins and declarations spread
// over the whole text.
std::string Document() {
  std::string text =
      "table orders [id: UInt64, customer_id: UInt64, amount: Decimal(18, 2), status: String, created: DateTime]\n"
      "table customers [id: UInt64, name: String, country: String]\n";
  int line = 2;
  for (int block = 0; line + 5 <= kLines; ++block, line += 5) {
    const std::string n = std::to_string(block);
    text += "view paid_" + n + " = orders.where(status == 'paid' and amount > " + n + ").select(id, customer_id, amount)\n";
    text += "view totals_" + n + " = paid_" + n + ".select(customer_id, amount * 2 -> total)\n";
    text += "view named_" + n + " = totals_" + n + ".innerJoin(customers on customer_id == customers.id).select(name, total)\n";
    text += "type row_" + n + " = [customer_id: UInt64, total: Decimal(38, 2)]\n";
    text += "view big_" + n + " = named_" + n + ".where(total > 100).orderBy(total).limit(10)\n";
  }
  for (; line < kLines; ++line) text += "view tail_" + std::to_string(line) + " = orders.select(id)\n";
  return text;
}

struct Target {
  int line;
  int character;
};

// The same token in blocks spread over the document: the line at
// `lineInBlock` of every 37th block, on the character `into` the first
// occurrence of `token` on that line.
std::vector<Target> Targets(const std::string& document, int lineInBlock, const std::string& token, int into) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < document.size();) {
    const std::size_t end = document.find('\n', at);
    lines.push_back(document.substr(at, end - at));
    at = end + 1;
  }
  std::vector<Target> targets;
  for (int block = 0; block < (kLines - 2) / 5; block += 37) {
    const int line = 2 + block * 5 + lineInBlock;
    const std::size_t column = lines[static_cast<std::size_t>(line)].find(token);
    if (column == std::string::npos) throw std::runtime_error("no " + token + " on line " + std::to_string(line));
    targets.push_back({line, static_cast<int>(column) + into});
  }
  return targets;
}

void Hover(benchmark::State& state, int lineInBlock, const std::string& token, int into) {
  const std::string document = Document();
  const std::vector<Target> targets = Targets(document, lineInBlock, token, into);
  LspChild server;
  server.Send(Json{{"jsonrpc", "2.0"}, {"id", 0}, {"method", "initialize"}, {"params", Json::object()}});
  server.AnswerTo(0);
  server.Send(Json{{"jsonrpc", "2.0"},
                   {"method", "textDocument/didOpen"},
                   {"params", {{"textDocument", {{"uri", kUri}, {"languageId", "velkor"}, {"version", 1}, {"text", document}}}}}});
  // An unknown method is answered at once, after the open's compile.
  server.Send(Json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "bench/barrier"}});
  server.AnswerTo(1);

  std::vector<double> milliseconds;
  int id = 2;
  std::size_t next = 0;
  bool answered = true;
  std::string unanswered;
  for (auto _ : state) {
    const Target& target = targets[next++ % targets.size()];
    const auto start = std::chrono::steady_clock::now();
    server.Send(Json{{"jsonrpc", "2.0"},
                     {"id", id},
                     {"method", "textDocument/hover"},
                     {"params",
                      {{"textDocument", {{"uri", kUri}}},
                       {"position", {{"line", target.line}, {"character", target.character}}}}}});
    const Json answer = server.AnswerTo(id++);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(elapsed);
    milliseconds.push_back(elapsed * 1000);
    if (answered && (!answer.contains("result") || answer["result"].is_null())) {
      answered = false;
      unanswered = std::to_string(target.line) + ":" + std::to_string(target.character);
    }
  }
  if (!answered) state.SkipWithError(("no hover contents at " + unanswered).c_str());
  std::sort(milliseconds.begin(), milliseconds.end());
  if (!milliseconds.empty()) {
    state.counters["p50_ms"] = milliseconds[milliseconds.size() / 2];
    state.counters["p95_ms"] = milliseconds[std::min(milliseconds.size() - 1, milliseconds.size() * 95 / 100)];
  }
}

// On a view's name: its column table.
void BM_HoverRelation(benchmark::State& state) { Hover(state, 2, "named_", 2); }
// On "where": the built-in signature.
void BM_HoverOperation(benchmark::State& state) { Hover(state, 4, "where", 2); }
// On a type alias's name: its definition.
void BM_HoverTypeAlias(benchmark::State& state) { Hover(state, 3, "row_", 2); }
// On a name used inside a view: a declaration's kind or a column's type.
void BM_HoverColumn(benchmark::State& state) { Hover(state, 4, "total >", 2); }

BENCHMARK(BM_HoverRelation)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_HoverOperation)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_HoverTypeAlias)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_HoverColumn)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
