// The edit road of the language server, measured through the real program
// over a pipe: a clean 5,000-line document is opened, then 1,000
// single-character edits are sent one at a time, each waiting for its
// publishDiagnostics. Two replays, each in a fresh server:
//   spaces  a blank inserted in the indentation of a statement's line: the
//           syntax model keeps its meaning, so the previous compile stands;
//   names   a letter typed into a column alias: the syntax model changes
//           and the document is compiled again;
//   comments (only when asked for) a letter typed at the end of a line
//           comment that every block's indented line then carries: layout
//           only, like spaces, but inside a token;
//   project (only when asked for) the document is a module of a project
//           on disk, beside a 2-line module that imports it; the editor
//           opens the small module and types into a column alias there, so
//           every keystroke is a project-aware snapshot of that module.
// `--document views` makes the statements of a block views (one reading
// the view before it), which is what the compile and the project's export
// inference meet in a module of views; `queries` (the default) keeps the
// tables and queries the earlier figures were taken with.
// For each replay the program prints the median, the 95th percentile and the
// maximum of the time from writing didChange to reading its
// publishDiagnostics, and the server's resident memory after the first edit
// and after the last. The server's CPU time per edit is printed as well: on
// a shared machine it moves less than the wall times do.
//
// From a Release build:
//   bin/velkor_lsp_edit_bench [--lines N] [--edits N] [--mode spaces|names|comments|project|both]
//                             [--document queries|views] [--program PATH]
// (--program runs another build of the server, to compare two versions.)
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/support/LspServerProcess.h"

namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

constexpr int kBlockLines = 10;
// Within a block: the line that is indented by the space edits, and the
// line whose alias the name edits type into.
constexpr int kIndentedLine = 2;
constexpr int kAliasLine = 3;

bool views = false;

std::string Block(int i) {
  const std::string n = std::to_string(i);
  if (views)
    return "table t" + n + " [id: UInt64, name: String, amount: Float64]\n" +
           "view v" + n + " = t" + n + "\n" +
           "  .where(id > " + n + ")\n" +
           "  .select(id, name, amount * 2 -> doubled" + n + ")\n" +
           "  .orderBy(id)\n" +
           "  .limit(10)\n" +
           "view k" + n + " = v" + n + ".where(name == 'a').select(id -> key" + n + ")\n" +
           "\n" +
           "view s" + n + " = t" + n + ".select(amount -> total" + n + ")\n" +
           "\n";
  return "table t" + n + " [id: UInt64, name: String, amount: Float64]\n" +
         "t" + n + "\n" +
         "  .where(id > " + n + ")\n" +
         "  .select(id, name, amount * 2 -> doubled" + n + ")\n" +
         "  .orderBy(id)\n" +
         "  .limit(10)\n" +
         "t" + n + ".where(name == 'a').select(id -> key" + n + ")\n" +
         "\n" +
         "t" + n + ".select(amount -> total" + n + ")\n" +
         "\n";
}

std::string program = VELKOR_LSP_PROGRAM;
std::string workspaceRoot;

class Server {
 public:
  Server() : process_(ProcessOptions()) {}

  void Send(const Json& message) { process_.Send(message); }
  Json Receive() { return process_.Receive(); }

  // The diagnostics published for `version`, skipping anything else.
  Json WaitForDiagnostics(int version) {
    for (;;) {
      Json message = Receive();
      if (message.value("method", "") == "textDocument/publishDiagnostics" &&
          message["params"].value("version", -1) == version)
        return message["params"]["diagnostics"];
    }
  }

  // User plus system time of the server so far, in milliseconds.
  double CpuMs() const {
    std::ifstream stat("/proc/" + std::to_string(process_.Pid()) + "/stat");
    std::string content((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command name (which may hold blanks) start at ")".
    std::istringstream fields(content.substr(content.rfind(')') + 2));
    std::string field;
    long user = 0;
    long system = 0;
    for (int i = 3; fields >> field; ++i) {
      if (i == 14) user = std::stol(field);
      if (i == 15) {
        system = std::stol(field);
        break;
      }
    }
    return 1000.0 * static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }

  // Resident memory in KiB.
  long RssKb() const {
    std::ifstream status("/proc/" + std::to_string(process_.Pid()) + "/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return 0;
  }

 private:
  static velkor::bench::LspServerProcess::Options ProcessOptions() {
    velkor::bench::LspServerProcess::Options options;
    options.Program = program;
    if (!workspaceRoot.empty()) options.Arguments = {"--workspace-root", workspaceRoot};
    return options;
  }

  velkor::bench::LspServerProcess process_;
};

Json Position(int line, int character) { return {{"line", line}, {"character", character}}; }

double Percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  const std::size_t at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

void Replay(const std::string& mode, int lines, int edits) {
  const int blocks = std::max(1, lines / kBlockLines);
  std::vector<std::string> documentLines;
  std::string text;
  for (int i = 0; i < blocks; ++i) text += Block(i);
  {
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      documentLines.push_back(text.substr(start, end - start));
  }
  if (mode == "comments") {
    text.clear();
    for (std::size_t i = 0; i < documentLines.size(); ++i) {
      if (static_cast<int>(i) % kBlockLines == kIndentedLine) documentLines[i] += " // note";
      text += documentLines[i] + "\n";
    }
  }
  std::string uri = "file:///bench/large.velkor";
  if (mode == "project") {
    // The document becomes a module of a project on disk; the editor types
    // into a small module that imports it.
    char folder[] = "/tmp/velkor-lsp-edit-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) throw std::runtime_error("mkdtemp failed");
    workspaceRoot = folder;
    std::filesystem::create_directories(workspaceRoot + "/src");
    std::ofstream(workspaceRoot + "/project.json") << R"({"input-folder": "src"})";
    std::ofstream(workspaceRoot + "/src/big.velkor") << text;
    documentLines = {"import big", "view mine = t0.where(id > 1).select(id -> key)"};
    text = documentLines[0] + "\n" + documentLines[1] + "\n";
    std::ofstream(workspaceRoot + "/src/small.velkor") << text;
    uri = "file://" + workspaceRoot + "/src/small.velkor";
  }

  Server server;
  server.Send({{"jsonrpc", "2.0"}, {"id", 0}, {"method", "initialize"}, {"params", Json::object()}});
  server.Receive();
  server.Send({{"jsonrpc", "2.0"},
               {"method", "textDocument/didOpen"},
               {"params", {{"textDocument", {{"uri", uri}, {"languageId", "velkor"}, {"version", 1}, {"text", text}}}}}});
  const Json opened = server.WaitForDiagnostics(1);

  std::vector<double> milliseconds;
  const double cpuBefore = server.CpuMs();
  long firstRss = 0;
  std::size_t published = 0;
  for (int edit = 0; edit < edits; ++edit) {
    // Spread the edits over the document in a fixed order.
    const int block = static_cast<int>((static_cast<long>(edit) * 7919) % blocks);
    int line = block * kBlockLines;
    int character = 0;
    std::string inserted;
    if (mode == "project") {
      line = 1;
      character = static_cast<int>(documentLines[1].size()) - 1;
      inserted = "x";
    } else if (mode == "spaces") {
      line += kIndentedLine;
      inserted = " ";
    } else if (mode == "comments") {
      line += kIndentedLine;
      character = static_cast<int>(documentLines[static_cast<std::size_t>(line)].size());
      inserted = "x";
    } else {
      line += kAliasLine;
      character = static_cast<int>(documentLines[static_cast<std::size_t>(line)].find("-> ") + 3);
      inserted = "x";
    }
    std::string& edited = documentLines[static_cast<std::size_t>(line)];
    edited.insert(static_cast<std::size_t>(character), inserted);
    const int version = edit + 2;
    const auto start = Clock::now();
    server.Send({{"jsonrpc", "2.0"},
                 {"method", "textDocument/didChange"},
                 {"params",
                  {{"textDocument", {{"uri", uri}, {"version", version}}},
                   {"contentChanges",
                    Json::array({{{"range", {{"start", Position(line, character)}, {"end", Position(line, character)}}},
                                  {"text", inserted}}})}}}});
    const Json diagnostics = server.WaitForDiagnostics(version);
    milliseconds.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    published += diagnostics.size();
    if (edit == 0) firstRss = server.RssKb();
  }
  const long lastRss = server.RssKb();
  const double cpuPerEdit = (server.CpuMs() - cpuBefore) / std::max(1, edits);
  server.Send({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "shutdown"}, {"params", nullptr}});
  server.Receive();
  server.Send({{"jsonrpc", "2.0"}, {"method", "exit"}, {"params", nullptr}});
  if (!workspaceRoot.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(workspaceRoot, ignored);
    workspaceRoot.clear();
  }

  std::printf("%-6s  %d lines, %d edits, diagnostics at open %zu, during replay %zu\n", mode.c_str(),
              static_cast<int>(documentLines.size()), edits, opened.size(), published);
  std::printf("        median %.1f ms  p95 %.1f ms  max %.1f ms  (server CPU %.1f ms an edit)\n",
              Percentile(milliseconds, 0.5), Percentile(milliseconds, 0.95), Percentile(milliseconds, 1.0), cpuPerEdit);
  std::printf("        RSS after first edit %ld KiB, after last %ld KiB (%+.1f %%)\n", firstRss, lastRss,
              firstRss > 0 ? 100.0 * static_cast<double>(lastRss - firstRss) / static_cast<double>(firstRss) : 0.0);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  int lines = 5000;
  int edits = 1000;
  std::string mode = "both";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--lines") lines = std::atoi(argv[i + 1]);
    else if (option == "--edits") edits = std::atoi(argv[i + 1]);
    else if (option == "--mode") mode = argv[i + 1];
    else if (option == "--program") program = argv[i + 1];
    else if (option == "--document") views = std::string(argv[i + 1]) == "views";
  }
  signal(SIGPIPE, SIG_IGN);
  try {
    if (mode == "both" || mode == "spaces") Replay("spaces", lines, edits);
    if (mode == "both" || mode == "names") Replay("names", lines, edits);
    if (mode == "comments") Replay("comments", lines, edits);
    if (mode == "project") Replay("project", lines, edits);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "velkor_lsp_edit_bench: %s\n", failure.what());
    return 1;
  }
  return 0;
}
