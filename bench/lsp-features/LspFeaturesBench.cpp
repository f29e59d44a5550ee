// Feature requests against the real language server over a pipe, on a
// generated document of 5,000 lines (tables, views with five-step
// pipelines, extensions), with a catalog of three tables in the workspace.
// The server is started and the document opened (and compiled) once per
// benchmark; each iteration is one request written and its answer read:
// completion at two cursors, the document's outline (documentSymbol), and
// workspace/symbol, which also reads and compiles the workspace's "src"
// files that are not open (here one more document of 5,000 lines).
//
// From a Release build, compare medians (a shared machine makes the mean
// noisy):
//   bin/velkor_lsp_features_bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/support/LspServerProcess.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

constexpr int kDocumentLines = 5000;

// The generated document and the protocol positions of the cursors at its
// end: inside the parentheses of a where, and right after a relation's dot.
struct Document {
  std::string Text;
  int WhereLine = 0;
  int WhereCharacter = 0;
  int DotLine = 0;
  int DotCharacter = 0;
};

Document Generate() {
  Document document;
  std::string& text = document.Text;
  // Not a table first: a document that starts with "table" and has a syntax
  // error (the empty where below) is read as one table declaration.
  text += "view first = users.limit(1)\n";
  int lines = 1;
  for (int i = 0; lines < kDocumentLines - 4; ++i) {
    const std::string n = std::to_string(i);
    text += "table t" + n + " [id: UInt64, name: String, amount: Float64]\n";
    text += "view v" + n + " = t" + n + "\n";
    text += "  .where(id > " + n + ")\n";
    text += "  .addColumn(amount * 2 -> doubled)\n";
    text += "  .select(id, name, doubled)\n";
    text += "  .orderBy(id)\n";
    text += "  .limit(10)\n";
    lines += 7;
    if (i % 10 == 0) {
      text += "extension [id: UInt64, name: String] {\n  method m" + n + " = self.where(id > " + n +
              ")\n  column c" + n + ": UInt64 = id * 2\n}\n";
      lines += 4;
    }
  }
  const std::string where = "users.where(";
  document.WhereLine = lines;
  document.WhereCharacter = static_cast<int>(where.size());
  text += where + ")\n";
  document.DotLine = lines + 1;
  // Right after the dot of a complete step, so the document still parses.
  document.DotCharacter = 6;
  text += "users.limit(1)\n";
  return document;
}

// The language server started in `workspace`, shut down when it goes.
class Server : public velkor::bench::LspServerProcess {
 public:
  explicit Server(const fs::path& workspace)
      : LspServerProcess({VELKOR_LSP_PROGRAM, {}, workspace.string(), /*QuietErrors=*/true, /*ShutDownOnClose=*/true}) {}
};

fs::path Workspace() {
  static const fs::path folder = [] {
    const fs::path path = fs::temp_directory_path() / ("velkor-lsp-features-bench-" + std::to_string(getpid()));
    fs::create_directories(path);
    std::ofstream(path / "schemas.json")
        << R"({"shop": {"tables": {)"
        << R"("users": [{"name": "id", "type": "UInt64"}, {"name": "name", "type": "String"}],)"
        << R"("orders": [{"name": "id", "type": "UInt64"}, {"name": "user_id", "type": "UInt64"}],)"
        << R"("events": [{"name": "ts", "type": "DateTime"}]}}})";
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(fs::temp_directory_path() / ("velkor-lsp-features-bench-" + std::to_string(getpid())), ignored);
    });
    return path;
  }();
  return folder;
}

const char* const kUri = "file:///bench/large.velkor";

// Starts nothing: initialises the server and opens the generated document,
// waiting for its diagnostics (the compile of the open).
void Open(Server& server, const Document& document) {
  server.Send({{"jsonrpc", "2.0"}, {"id", 0}, {"method", "initialize"}, {"params", Json::object()}});
  server.ReceiveAnswer(0);
  server.Send({{"jsonrpc", "2.0"},
               {"method", "textDocument/didOpen"},
               {"params",
                {{"textDocument", {{"uri", kUri}, {"languageId", "velkor"}, {"version", 1}, {"text", document.Text}}}}}});
  server.ReceiveNotification("textDocument/publishDiagnostics");
}

void Completion(benchmark::State& state, bool afterDot) {
  static const Document document = Generate();
  Server server(Workspace());
  const std::string uri = kUri;
  Open(server, document);
  const Json position = afterDot ? Json{{"line", document.DotLine}, {"character", document.DotCharacter}}
                                 : Json{{"line", document.WhereLine}, {"character", document.WhereCharacter}};
  int id = 1;
  std::size_t items = 0;
  for (auto _ : state) {
    server.Send({{"jsonrpc", "2.0"},
                 {"id", id},
                 {"method", "textDocument/completion"},
                 {"params", {{"textDocument", {{"uri", uri}}}, {"position", position}}}});
    items = server.ReceiveAnswer(id)["result"]["items"].size();
    ++id;
  }
  state.counters["items"] = static_cast<double>(items);
}

void BM_CompletionInWhere(benchmark::State& state) { Completion(state, false); }
void BM_CompletionAfterDot(benchmark::State& state) { Completion(state, true); }

BENCHMARK(BM_CompletionInWhere)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CompletionAfterDot)->Unit(benchmark::kMillisecond)->UseRealTime();

// The outline of the open document: every table, view and extension member.
void BM_DocumentSymbol(benchmark::State& state) {
  static const Document document = Generate();
  Server server(Workspace());
  Open(server, document);
  int id = 1;
  std::size_t symbols = 0;
  for (auto _ : state) {
    server.Send({{"jsonrpc", "2.0"},
                 {"id", id},
                 {"method", "textDocument/documentSymbol"},
                 {"params", {{"textDocument", {{"uri", kUri}}}}}});
    symbols = server.ReceiveAnswer(id)["result"].size();
    ++id;
  }
  state.counters["symbols"] = static_cast<double>(symbols);
}
BENCHMARK(BM_DocumentSymbol)->Unit(benchmark::kMillisecond)->UseRealTime();

// A search over the open document and one more 5,000-line file under the
// workspace's "src" folder that is not open. Arg 0: the open document
// alone (no "src" file). The first request compiles the file on disk (its
// time is the counter "first_ms"); the timed ones take its kept outline,
// as every request does while the file and the open texts stay the same.
void BM_WorkspaceSymbol(benchmark::State& state) {
  static const Document document = Generate();
  const bool withSource = state.range(0) != 0;
  const fs::path source = Workspace() / "src" / "disk.velkor";
  if (withSource) {
    fs::create_directories(source.parent_path());
    std::ofstream(source) << document.Text;
  }
  {
    Server server(Workspace());
    Open(server, document);
    int id = 1;
    std::size_t symbols = 0;
    if (withSource) {
      // Past the file system's time-stamp granularity, the file's stamp
      // tells any later change, so its outline is kept.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      const auto start = std::chrono::steady_clock::now();
      server.Send({{"jsonrpc", "2.0"}, {"id", id}, {"method", "workspace/symbol"}, {"params", {{"query", "v1"}}}});
      server.ReceiveAnswer(id);
      ++id;
      state.counters["first_ms"] =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    for (auto _ : state) {
      server.Send({{"jsonrpc", "2.0"}, {"id", id}, {"method", "workspace/symbol"}, {"params", {{"query", "v1"}}}});
      symbols = server.ReceiveAnswer(id)["result"].size();
      ++id;
    }
    state.counters["symbols"] = static_cast<double>(symbols);
  }
  std::error_code ignored;
  fs::remove_all(Workspace() / "src", ignored);
}
BENCHMARK(BM_WorkspaceSymbol)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
