/*
 * Runs ClickHouse SQL for the tests by handing it to a Node child process and reading back JSON.
 * The other entry points funnel into the batch `Run`, which sends its scripts in one request on
 * the child's stdin and turns the answer into one list of outcomes per script. A statement that
 * fails is reported in its outcome, while a missing engine, a failed process or a short answer
 * throws. Callers can ask for the missing reason first to avoid that throw.
 */
#include "tests/support/ClickHouseEngine.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "tests/support/ProcessRunner.h"
#include "tests/support/TestEnvironment.h"

namespace velkor::testing {
namespace {

// An empty variable counts as unset, so both cases fall back to the default directory.
std::filesystem::path ModuleDir() {
  const char* dir = std::getenv("VELKOR_CHDB_DIR");
  return dir && *dir ? std::filesystem::path(dir) : std::filesystem::path("/opt/velkor-chdb");
}

std::filesystem::path NodeProgram() {
  for (const char* candidate : {"/usr/bin/node", "/usr/local/bin/node"})
    if (std::filesystem::exists(candidate)) return candidate;
  // The empty path means that neither candidate exists; `MissingReason` tests for it before
  // anything is launched.
  return {};
}

}  // namespace

// Serialises each row to JSON text and sorts the texts, so results compare equal whatever order
// the rows came in. The order is that of strings, not numbers: `[10]` comes before `[9]`.
// Duplicate rows are kept.
std::vector<std::string> EngineOutcome::SortedRows() const {
  std::vector<std::string> rows;
  for (const auto& row : Rows) rows.push_back(row.dump());
  std::sort(rows.begin(), rows.end());
  return rows;
}

bool ClickHouseEngine::IsAvailable() { return MissingReason().empty(); }

std::string ClickHouseEngine::MissingReason() {
  if (NodeProgram().empty()) return "node is not installed (run scripts/setup.sh)";
  if (!std::filesystem::exists(ModuleDir() / "node_modules" / "chdb" / "package.json"))
    return "the chdb package is not installed in " + ModuleDir().string() + " (run scripts/setup.sh)";
  return {};
}

std::vector<std::vector<EngineOutcome>> ClickHouseEngine::Run(const std::vector<EngineScript>& scripts) {
  if (const std::string missing = MissingReason(); !missing.empty())
    throw std::runtime_error("ClickHouse engine unavailable: " + missing);
  nlohmann::json request{{"scripts", nlohmann::json::array()}};
  for (const EngineScript& script : scripts) request["scripts"].push_back({{"statements", script.Statements}});
  ProcessOptions options;
  options.Stdin = request.dump();
  // Passes on the resolved directory, so the child also gets the default when the variable is
  // unset or empty.
  options.Environment.emplace("VELKOR_CHDB_DIR", ModuleDir().string());
  // The sanitizers' runtime options are for the project's programs, and
  // a preloaded sanitizer runtime would only slow Node down.
  options.Environment.emplace("LD_PRELOAD", kUnsetVariable);
  options.Timeout = std::chrono::minutes(10);
  const ProcessResult result =
      RunProcess(NodeProgram(), {(SourceDir() / "tests" / "support" / "chdb-runner.js").string()}, options);
  if (result.ExitCode != 0)
    throw std::runtime_error("the ClickHouse engine failed (exit " + std::to_string(result.ExitCode) +
                             "): " + result.Stderr.substr(0, 2000));
  const nlohmann::json answer = nlohmann::json::parse(result.Stdout);
  std::vector<std::vector<EngineOutcome>> outcomes;
  for (const auto& script : answer.at("scripts")) {
    auto& list = outcomes.emplace_back();
    for (const auto& item : script) {
      EngineOutcome outcome;
      outcome.Ok = item.at("ok").get<bool>();
      if (outcome.Ok) {
        outcome.Names = item.at("names").get<std::vector<std::string>>();
        outcome.Types = item.at("types").get<std::vector<std::string>>();
        outcome.Rows = item.at("rows");
      } else {
        outcome.Error = item.at("error").get<std::string>();
      }
      list.push_back(std::move(outcome));
    }
  }
  // Results are matched to scripts by position, so the counts must agree; the single-script
  // overload relies on this when it takes the front list.
  if (outcomes.size() != scripts.size()) throw std::runtime_error("the ClickHouse engine answered short");
  return outcomes;
}

std::vector<EngineOutcome> ClickHouseEngine::Run(const EngineScript& script) { return Run(std::vector{script}).front(); }

EngineOutcome ClickHouseEngine::Query(const std::string& sql) { return Run(EngineScript{{sql}}).front(); }

std::string ClickHouseEngine::Version() {
  const EngineOutcome outcome = Query("SELECT version()");
  if (!outcome.Ok || outcome.Rows.empty()) throw std::runtime_error("no version: " + outcome.Error);
  return outcome.Rows[0][0].get<std::string>();
}

// Cuts only at a semicolon directly followed by a newline. For `SELECT 1;\nSELECT 2;\n` the cuts
// fall at 8 and 18, and `start` moves 0, 10, 20, which ends the loop. Pieces left empty by the
// trimming are dropped.
std::vector<std::string> ClickHouseEngine::SplitStatements(const std::string& sql) {
  std::vector<std::string> statements;
  std::size_t start = 0;
  while (start < sql.size()) {
    std::size_t end = sql.find(";\n", start);
    // A last statement without the separator runs to the end of the text, and `start` then passes
    // the size.
    if (end == std::string::npos) end = sql.size();
    std::string statement = sql.substr(start, end - start);
    while (!statement.empty() && (statement.front() == '\n' || statement.front() == ' ')) statement.erase(0, 1);
    while (!statement.empty() && (statement.back() == '\n' || statement.back() == ';')) statement.pop_back();
    if (!statement.empty()) statements.push_back(statement);
    start = end + 2;
  }
  return statements;
}

}  // namespace velkor::testing
