/*
 * Simulates stepping through a view's query, keeping for a session little more than two counters
 * and a scenario. Start resolves the target and stores the session, Command moves the counters,
 * and DebugFrames derives the frame stack from them afresh for each answer, so no frame is ever
 * stored. The steps themselves run no SQL; Evaluate queries ClickHouse when a preview statement
 * and a database URL exist, and otherwise answers with a synthetic row. Sessions live in one map
 * whose counter, clock_, orders starts and ends so that Trim can drop the oldest.
 */
#include "lsp/LspDebugSessions.h"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <limits>
#include <random>
#include <vector>

#include "clickhouse/schema/ClickHouseTypes.h"
#include "lsp/ClickHouseDebugPreviewExecutor.h"
#include "lsp/ClickHouseHttpClient.h"
#include "lsp/LspDebugPipeline.h"
#include "lsp/LspDocuments.h"
#include "lsp/LspFailureAnswers.h"
#include "lsp/LspLiveColumnMetadata.h"
#include "lsp/LspProjectSnapshots.h"
#include "lsp/NativeLspServer.h"
#include "project/ClickHouseWorkspaceCatalogCache.h"
#include "project/ProjectFiles.h"
#include "support/ResourceLimitException.h"
#include "support/ResourceLimitOperation.h"
#include "support/ResourceLimitPolicy.h"
#include "syntax/Exceptions.h"
#include "syntax/Text.h"

namespace velkor::lsp {

struct NativeDebugSession {
  std::string SessionId;
  std::string Uri;
  std::string DisplayName;
  // Set once in Start from the display name, and decides which frames DebugFrames can add below
  // the root.
  std::string Scenario;
  std::int32_t DeclarationLine = 0;
  std::int32_t QueryStartLine = 0;
  std::int32_t QueryEndLine = 0;
  // The client's bindings, echoed and never interpreted.
  nlohmann::ordered_json Bindings = nlohmann::ordered_json::array();
  std::int32_t RowLimit = 100;
  // Frame depth, and the position inside the innermost frame.
  std::int32_t StepInCount = 0;
  std::int32_t NextCount = 0;
  // Set by "continue". DebugState then answers without frames, while Evaluate still builds them
  // from the counters.
  bool Completed = false;
  // Taken when the session starts, for DebugState to compare with the current one. Empty means the
  // source could not be read then, which turns the stale check off for this session.
  std::string SourceFingerprint;
};

// The stop reason is the one recorded by Start or Command at that moment, not recomputed when
// History is answered.
struct NativeDebugHistoryEntry {
  std::int32_t Ordinal = 0;
  std::string Action;
  std::string StopReason;
};

// Owned through a unique_ptr in the map, so a pointer from Find stays valid while other sessions
// are added, and ends only when this session is erased.
struct LspDebugSessions::Stored {
  NativeDebugSession Session;
  std::deque<NativeDebugHistoryEntry> History;
  // Keeps counting when old entries are dropped, so ordinals are not positions in the deque: after
  // one drop the front entry has ordinal 1.
  std::int32_t NextOrdinal = 0;
  // Positions on the store's own counter, for dropping the oldest.
  std::uint64_t Started = 0;
  std::uint64_t Ended = 0;  // 0 while active
};

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kUnknownSession = "Unknown native debug session.";

Json Step(const std::string& id, const std::string& label, std::int32_t line, bool executed,
          const std::optional<std::string>& intoName = std::nullopt,
          const std::optional<std::string>& intoUri = std::nullopt) {
  return LspDebugPipeline::DebugStep(id, label, line, executed, intoName, intoUri);
}

// Offers the step into the next view only while this frame is innermost, at depth 1. No step here
// is marked executed, because NextCount does not affect this frame.
Json RegionalSteps(const NativeDebugSession& session) {
  return Json::array(
      {Step("regional.source", "source", 1, false,
            session.StepInCount == 1 ? std::optional<std::string>("main.imported_active_users") : std::nullopt),
       Step("regional.join", "join", 2, false), Step("regional.select", "select", 3, false)});
}

// The step-into target appears only at depth 2, while this frame is innermost. It carries a URI as
// well as a name because the next frame belongs to another document, whereas the outer frames
// share the session's own.
Json ImportedSteps(const NativeDebugSession& session, const std::string& baseUsersUri) {
  const bool into = session.StepInCount == 2;
  return Json::array({Step("imported.source", "source", 1, false,
                           into ? std::optional<std::string>("shared.base_users.active_users") : std::nullopt,
                           into ? std::optional<std::string>(baseUsersUri) : std::nullopt),
                      Step("imported.where", "where", 2, false), Step("imported.select", "select", 3, false)});
}

// The steps are marked executed from the top as NextCount grows: 0 marks none, 2 marks source and
// where, and 3 or more marks all three.
Json BaseUsersSteps(const NativeDebugSession& session) {
  return Json::array({Step("base.source", "source", 1, session.NextCount > 0),
                      Step("base.where", "where", 2, session.NextCount > 1),
                      Step("base.select", "select", 3, session.NextCount > 2)});
}

Json PreviewQuerySteps(const NativeDebugSession& session) {
  return Json::array(
      {Step("preview.query.source", "source", 1, session.NextCount > 0, std::string("main.regional_revenue")),
       Step("preview.query.where", "where", 2, session.NextCount > 1),
       Step("preview.query.select", "select", 3, session.NextCount > 2)});
}

// A step with no state, or with one that is not a string, counts as not executed.
bool IsExecuted(const Json& step) {
  const auto state = step.find("state");
  return state != step.end() && state->is_string() && text::EqualsIgnoreCase(state->get<std::string>(), "executed");
}

// Gives the index of the first step still to run, or the number of steps when all have run.
// DebugFrame relies on that one-past-the-end value to recognise a frame ready to return.
std::int32_t NextIndex(const Json& steps) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (!IsExecuted(steps[i])) return static_cast<std::int32_t>(i);
  }
  return static_cast<std::int32_t>(steps.size());
}

std::int32_t LastCompletedIndex(const Json& steps) {
  // Counts down with i one above the index it reads, so the unsigned value stops at 0 instead of
  // wrapping, and an empty list falls through to -1.
  for (std::size_t i = steps.size(); i > 0; --i) {
    if (IsExecuted(steps[i - 1])) return static_cast<std::int32_t>(i - 1);
  }
  return -1;
}

Json DebugFrame(const std::string& name, const std::string& uri, std::int32_t declarationLine,
                std::int32_t queryStartLine, std::int32_t queryEndLine, const Json& bindings, Json steps, bool active) {
  // The progress values describe only the innermost frame; an outer one reports 0, -1 and no
  // pending return. For three steps with two executed, nextIndex is 2 and lastCompletedIndex 1;
  // with all three executed they become 3 and 2, and returnPending turns true.
  const std::int32_t nextIndex = active ? NextIndex(steps) : 0;
  Json frame = Json::object();
  frame["id"] = name;
  frame["name"] = name;
  frame["displayName"] = name;
  frame["uri"] = uri;
  frame["declarationLine"] = declarationLine;
  frame["queryStartLine"] = queryStartLine;
  frame["queryEndLine"] = queryEndLine;
  frame["activeLine"] = queryStartLine;
  frame["nextIndex"] = nextIndex;
  frame["lastCompletedIndex"] = active ? LastCompletedIndex(steps) : -1;
  frame["returnPending"] = active && !steps.empty() && nextIndex >= static_cast<std::int32_t>(steps.size());
  frame["bindings"] = bindings;
  // Moved last, because the progress fields above are computed from the steps.
  frame["steps"] = std::move(steps);
  return frame;
}

}  // namespace

LspDebugSessions::LspDebugSessions(const std::string& workspaceRoot, std::int32_t defaultMajorVersion,
                                   LspDocuments& documents)
    : workspaceRoot_(workspaceRoot),
      documents_(documents),
      catalogs_(
          LspProjectSnapshots::SharedCatalogCache(&documents, workspaceRoot, ClickHouseVersion(defaultMajorVersion))) {}

// Defined here rather than in the header because Stored is complete only in this file, and
// unique_ptr needs the complete type to delete it.
LspDebugSessions::~LspDebugSessions() = default;

void LspDebugSessions::Register(NativeLspServer& server, LspDocuments& documents) {
  // Each handler captures this shared_ptr, so all of them work on one session map, which lives as
  // long as any handler does.
  auto sessions =
      std::make_shared<LspDebugSessions>(server.WorkspaceRoot(), server.Options().TargetDialectVersion(), documents);
  server.AddRequest<LspDebugStartParams>(
      "velkor/debugSession/start", [sessions](const LspDebugStartParams& params) { return sessions->Start(params); });
  // Registers a member function that takes the common session parameters, so the five requests
  // differ only in method name and member pointer.
  const auto session = [&server, sessions](const char* method,
                                           Json (LspDebugSessions::*answer)(const LspDebugSessionParams&)) {
    server.AddRequest<LspDebugSessionParams>(
        method, [sessions, answer](const LspDebugSessionParams& params) { return ((*sessions).*answer)(params); });
  };
  session("velkor/debugSession/command", &LspDebugSessions::Command);
  session("velkor/debugSession/state", &LspDebugSessions::State);
  session("velkor/debugSession/evaluate", &LspDebugSessions::Evaluate);
  session("velkor/debugSession/history", &LspDebugSessions::History);
  session("velkor/debugSession/terminate", &LspDebugSessions::Terminate);
}

std::string LspDebugSessions::NewSessionId() const {
  // Unique within the process: a fresh draw until no session holds it.
  static std::random_device device;
  static std::mt19937_64 generator(((static_cast<std::uint64_t>(device()) << 32) ^ device()));
  static constexpr char kHex[] = "0123456789abcdef";
  while (true) {
    std::string id = "native-prototype-session-";
    for (int part = 0; part < 2; ++part) {
      const std::uint64_t bits = generator();
      // Writes each 64-bit draw as 16 hex digits, highest four bits first, leading zeros kept. Two
      // draws give every id 32 digits after the prefix.
      for (int shift = 60; shift >= 0; shift -= 4) id += kHex[(bits >> shift) & 0xF];
    }
    if (sessions_.count(id) == 0) return id;
  }
}

// Points to shared/base_users.velkor beside the given document: /work/views/main.velkor leads to
// /work/views/shared/base_users.velkor. The file is not checked for existence. A URI without a
// local path, or one whose path is not absolute, comes back unchanged.
std::string LspDebugSessions::BaseUsersUri(const std::string& uri) {
  const std::optional<std::string> path = LspPathPolicy::FileUriLocalPath(uri);
  if (!path) return uri;
  const std::filesystem::path joined = std::filesystem::path(*path).parent_path() / "shared" / "base_users.velkor";
  if (!joined.is_absolute()) return uri;
  return LspPathPolicy::FileUri(joined.lexically_normal().string());
}

std::string LspDebugSessions::RegionalRevenueSql(const std::string& extraCondition) {
  std::string sql =
      "select u.user_id, u.user_name, u.region, o.amount, o.status\nfrom analytics.users as u\n"
      "inner join analytics.orders as o on u.user_id = o.buyer_id\nwhere u.active = true\n  and o.amount >= 100\n";
  // Inserted verbatim as one more "and" term, so it must be a complete SQL condition. It has to
  // come before "order by", which ends the statement.
  if (!extraCondition.empty()) sql += "  and " + extraCondition + "\n";
  return sql + "order by u.user_id, o.order_id";
}

// Picks a fixed statement by the names found in the text, and the first match wins. Evaluate
// passes the display name and the frame name together, so "main.coastal_revenue
// main.regional_revenue" matches both of the first two tests; testing coastal first keeps the
// region filter. An empty result means there is no preview statement.
std::string LspDebugSessions::TryBuildDebugPreviewSql(const std::string& text) {
  if (text::ContainsIgnoreCase(text, "coastal_revenue")) return RegionalRevenueSql("u.region = 'coast'");
  if (text::ContainsIgnoreCase(text, "regional_revenue")) return RegionalRevenueSql("");
  if (text::ContainsIgnoreCase(text, "imported_active_users") || text::ContainsIgnoreCase(text, "active_users")) {
    return "select u.user_id, u.user_name, u.region\nfrom analytics.users as u\nwhere u.active = true\n"
           "order by u.user_id";
  }
  if (text::ContainsIgnoreCase(text, "imported_high_value_orders") ||
      text::ContainsIgnoreCase(text, "high_value_orders")) {
    return "select o.order_id, o.buyer_id, o.amount, o.status\nfrom analytics.orders as o\nwhere o.amount >= 100\n"
           "order by o.order_id";
  }
  return {};
}

// An open document is fingerprinted from its current snapshot, unsaved edits included; otherwise
// the file is read from disk, provided it resolves inside the workspace and exists. Empty means
// unknown, which DebugState does not treat as a change.
std::string LspDebugSessions::DebugSourceFingerprint(const std::string& uri) {
  if (text::IsNullOrWhiteSpace(uri)) return {};
  try {
    if (documents_.IsOpen(uri)) return documents_.SnapshotForUri(uri)->SemanticFingerprint;
    const auto [inside, path] = LspPathPolicy::TryResolveDocumentUri(workspaceRoot_, uri);
    if (!inside) return {};
    const auto [exists, file] = LspPathPolicy::TryResolveExistingFile(workspaceRoot_, path);
    if (!exists) return {};
    return documents_.CreateStandaloneSnapshot(uri, ProjectFiles::ReadUtf8Text(file), 0)->SemanticFingerprint;
  } catch (const ResourceLimitException&) {
    // Resource limits must reach the caller, so they are caught ahead of the general handler,
    // which would turn them into an empty fingerprint.
    throw;
  } catch (const std::exception&) {
    return {};
  }
}

// The map keeps ownership; callers must not use the pointer after Trim or Terminate, which may
// erase the session.
LspDebugSessions::Stored* LspDebugSessions::Find(const LspDebugSessionParams& params) {
  const auto it = sessions_.find(params.SessionId);
  return it == sessions_.end() ? nullptr : it->second.get();
}

void LspDebugSessions::Append(Stored& stored, const std::string& action, const std::string& stopReason) {
  stored.History.push_back({stored.NextOrdinal++, action, stopReason});
  while (stored.History.size() > kMaxHistoryEntries) stored.History.pop_front();
}

void LspDebugSessions::Trim() {
  // Ended sessions go first, oldest ended first; then, should active
  // sessions alone pass the bound, the oldest started.
  const auto oldest = [this](bool endedOnly) {
    // Stays at end() when nothing qualifies, which must not be passed to erase. The loops below
    // ask only while their counts show that a candidate exists.
    auto chosen = sessions_.end();
    for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
      if (endedOnly && it->second->Ended == 0) continue;
      // Without endedOnly every session competes by start position, ended ones included. Positions
      // come from incrementing clock_, so no two are equal and there are no ties to settle.
      const std::uint64_t order = endedOnly ? it->second->Ended : it->second->Started;
      if (chosen == sessions_.end() || order < (endedOnly ? chosen->second->Ended : chosen->second->Started)) {
        chosen = it;
      }
    }
    return chosen;
  };
  std::size_t ended = 0;
  for (const auto& [id, stored] : sessions_) ended += stored->Ended != 0 ? 1 : 0;
  while (ended > kMaxEndedSessions) {
    sessions_.erase(oldest(true));
    --ended;
  }
  while (sessions_.size() > kMaxSessions) sessions_.erase(oldest(false));
}

Json LspDebugSessions::Start(const LspDebugStartParams& params) {
  const Json target = LspDebugPipeline::DebugTarget(documents_, params.Target);
  NativeDebugSession session;
  // A display name sent by the client replaces the declared one, and so also decides the scenario
  // and, through Evaluate, the preview statement.
  session.DisplayName = params.DisplayName ? *params.DisplayName : target["qualifiedName"].get<std::string>();
  session.Uri = target["uri"].get<std::string>();
  session.Scenario = LspDebugPipeline::DebugScenario(session.DisplayName);
  session.SessionId = NewSessionId();
  session.DeclarationLine = target["declarationLine"].get<std::int32_t>();
  session.QueryStartLine = target["queryStartLine"].get<std::int32_t>();
  session.QueryEndLine = target["queryEndLine"].get<std::int32_t>();
  if (params.Bindings) session.Bindings = *params.Bindings;
  // A missing limit becomes 100, and others are brought into range: 0 becomes 1 and 900 becomes
  // 500.
  session.RowLimit = params.RowLimit ? std::clamp(*params.RowLimit, 1, 500) : 100;
  session.SourceFingerprint = DebugSourceFingerprint(session.Uri);

  const std::string id = session.SessionId;
  Stored& stored = *(sessions_[id] = std::make_unique<Stored>());
  stored.Session = std::move(session);
  stored.Started = ++clock_;
  Append(stored, "start", "entry");
  // The answer is built before Trim runs, since stored refers into the map that Trim may shrink.
  Json state = DebugState(stored.Session);
  Trim();
  return state;
}

Json LspDebugSessions::Command(const LspDebugSessionParams& params) {
  Stored* stored = Find(params);
  if (!stored) {
    return Json{{"status", "error"}, {"message", kUnknownSession}, {"active", false}, {"frames", Json::array()}};
  }
  const std::string& action = params.Action;
  // Changes are made on a copy and stored together below. An action that matches no branch leaves
  // the position as it was but is still added to the history.
  NativeDebugSession next = stored->Session;
  if (action == "next") {
    // Stops at the maximum instead of overflowing; "continue" sets the counter to exactly that
    // value, so a later "next" would otherwise pass it.
    if (next.NextCount < std::numeric_limits<std::int32_t>::max()) ++next.NextCount;
  } else if (action == "stepIn") {
    if (next.StepInCount < std::numeric_limits<std::int32_t>::max()) ++next.StepInCount;
  } else if (action == "stepOut") {
    // At the root frame the depth stays 0.
    next.StepInCount = std::max(0, next.StepInCount - 1);
  } else if (action == "restartFromHistory") {
    next.StepInCount = 0;
    next.NextCount = 0;
  } else if (action == "continue") {
    next.Completed = true;
    // Puts the position beyond every step that depends on NextCount, so evaluating such a frame
    // afterwards falls back to its last step, "select".
    next.NextCount = std::numeric_limits<std::int32_t>::max();
  }
  // Recorded once, so further commands on a completed session do not make it look more recently
  // ended to Trim.
  if (next.Completed && stored->Ended == 0) stored->Ended = ++clock_;
  stored->Session = std::move(next);
  Append(*stored, action, stored->Session.Completed ? "completed" : "step");
  Json state = DebugState(stored->Session);
  Trim();
  return state;
}

Json LspDebugSessions::State(const LspDebugSessionParams& params) {
  Stored* stored = Find(params);
  if (!stored) {
    return Json{{"status", "error"}, {"message", kUnknownSession}, {"active", false}, {"frames", Json::array()}};
  }
  return DebugState(stored->Session);
}

Json LspDebugSessions::History(const LspDebugSessionParams& params) {
  Stored* stored = Find(params);
  if (!stored) return Json{{"status", "error"}, {"message", kUnknownSession}, {"entries", Json::array()}};
  Json entries = Json::array();
  for (const NativeDebugHistoryEntry& entry : stored->History) {
    entries.push_back(Json{{"ordinal", entry.Ordinal}, {"action", entry.Action}, {"stopReason", entry.StopReason}});
  }
  return Json{{"status", "ok"}, {"sessionId", stored->Session.SessionId}, {"entries", std::move(entries)}};
}

// An unknown id gets the same answer, so terminating twice, or after Trim has dropped the session,
// is not an error.
Json LspDebugSessions::Terminate(const LspDebugSessionParams& params) {
  sessions_.erase(params.SessionId);
  return Json{{"status", "ok"}, {"active", false}, {"completed", true}, {"frames", Json::array()}};
}

Json LspDebugSessions::DebugState(const NativeDebugSession& session) {
  const std::string current = DebugSourceFingerprint(session.Uri);
  // Both fingerprints must be known before they are compared. A file that has since become
  // unreadable therefore leaves the session not stale.
  const bool stale = !session.SourceFingerprint.empty() && !current.empty() && session.SourceFingerprint != current;
  Json state = Json::object();
  state["status"] = "ok";
  state["schemaVersion"] = LspDebugPipeline::kSchemaVersion;
  state["sessionId"] = session.SessionId;
  state["dialect"] = "clickhouse";
  state["active"] = !session.Completed;
  state["completed"] = session.Completed;
  state["stale"] = stale;
  state["staleReason"] = stale ? Json("The source document changed after this debug session started.") : Json(nullptr);
  state["stopReason"] = session.Completed                                    ? "completed"
                        : session.StepInCount != 0 || session.NextCount != 0 ? "step"
                                                                             : "entry";
  state["frames"] = session.Completed ? Json::array() : DebugFrames(session);
  return state;
}

// Returns the root frame first and the innermost last, which Evaluate relies on. Depth is tested
// with >=, so a "coastal" session at depth 2 has three frames, and stepping in beyond depth 3 adds
// none. Scenarios other than "coastal" and "preview" have the root frame alone.
Json LspDebugSessions::DebugFrames(const NativeDebugSession& session) const {
  const std::int32_t depth = session.StepInCount;
  const Json none = Json::array();
  Json frames = Json::array();
  frames.push_back(DebugFrame(session.DisplayName, session.Uri, session.DeclarationLine, session.QueryStartLine,
                              session.QueryEndLine, session.Bindings,
                              LspDebugPipeline::RootSteps(session.Scenario, session.QueryStartLine), depth == 0));
  if (session.Scenario == "coastal") {
    const std::string baseUsersUri = BaseUsersUri(session.Uri);
    if (depth >= 1) {
      frames.push_back(DebugFrame("main.regional_revenue", session.Uri, session.DeclarationLine, session.QueryStartLine,
                                  session.QueryEndLine, none, RegionalSteps(session), depth == 1));
    }
    if (depth >= 2) {
      frames.push_back(DebugFrame("main.imported_active_users", session.Uri, session.DeclarationLine,
                                  session.QueryStartLine, session.QueryEndLine, none,
                                  ImportedSteps(session, baseUsersUri), depth == 2));
    }
    if (depth >= 3) {
      // This frame lies in another document, so its lines are constants instead of the session's
      // declaration and query lines.
      frames.push_back(
          DebugFrame("shared.base_users.active_users", baseUsersUri, 0, 1, 4, none, BaseUsersSteps(session), true));
    }
  } else if (session.Scenario == "preview" && depth >= 1) {
    frames.push_back(DebugFrame("main.preview_regional_revenue.Query", session.Uri, session.DeclarationLine,
                                session.QueryStartLine, session.QueryEndLine, session.Bindings,
                                PreviewQuerySteps(session), true));
  }
  return frames;
}

// Builds a one-row dataset of three String columns describing the current step, in the same shape
// as a live result. A null liveError means no query was attempted; a string is the message of one
// that failed.
Json LspDebugSessions::Synthetic(const std::string& name, const std::string& label, bool completed,
                                 const Json& liveError) const {
  const ClickHouseTypeRef stringType = ClickHouseTypes::Parse("String");
  Json evaluation = Json::object();
  evaluation["status"] = "ok";
  evaluation["displayText"] = "Native debugger preview: " + name + "/" + label;
  evaluation["executionMode"] = "synthetic";
  evaluation["liveError"] = liveError;
  evaluation["dataset"] = LspLiveColumnMetadata::DatasetJson(
      {{"frame", stringType}, {"step", stringType}, {"state", stringType}},
      Json::array({{{"frame", name}, {"step", label}, {"state", completed ? "completed" : "preview"}}}));
  return evaluation;
}

Json LspDebugSessions::Evaluate(const LspDebugSessionParams& params) {
  Stored* stored = Find(params);
  if (!stored) {
    return Json{{"status", "error"},
                {"message", kUnknownSession},
                {"dataset", {{"metadata", {{"columns", Json::array()}}}, {"rows", Json::array()}}}};
  }
  const NativeDebugSession session = stored->Session;
  // Calls DebugFrames directly rather than taking frames from DebugState, which are empty once the
  // session is completed; frames.back() needs at least the root frame.
  const Json frames = DebugFrames(session);
  const Json& frame = frames.back();
  const Json& steps = frame["steps"];
  // Starts from the last step, so a frame whose steps have all run evaluates that one; otherwise
  // the loop selects the first step still to run. The frame must have at least one step.
  const Json* step = &steps.back();
  for (const Json& candidate : steps) {
    if (!IsExecuted(candidate)) {
      step = &candidate;
      break;
    }
  }
  const std::string name = frame["displayName"].get<std::string>();
  const std::string label = (*step)["label"].get<std::string>();

  const std::string sql = TryBuildDebugPreviewSql(session.DisplayName + " " + name);
  const auto workspace = catalogs_->Get();
  const ClickHouseProjectSettings& settings = workspace->Settings;
  if (sql.empty() || !settings.DbUrl || text::IsNullOrWhiteSpace(*settings.DbUrl)) {
    return Synthetic(name, label, session.Completed, nullptr);
  }
  // Read and validated outside AnswerDatabaseFailures, so a faulty limit configuration is reported
  // as an error and not hidden behind a synthetic preview.
  const ResourceLimitPolicy policy = ResourceLimitPolicy::FromEnvironment();
  ResourceLimitPolicy::Validate(policy);
  return AnswerDatabaseFailures([&] {
    const ClickHouseDebugPreviewExecutor executor(policy);
    const ClickHouseDebugPreviewResult result = executor.ExecuteReadOnlyPreview(
        settings, sql, session.RowLimit, ResourceLimitOperation::CurrentCancellationToken());
    std::vector<std::pair<std::string, ClickHouseTypeRef>> columns;
    for (const ClickHouseDebugPreviewColumn& column : result.Schema) columns.emplace_back(column.Name, column.Type);
    Json evaluation = Json::object();
    evaluation["status"] = "ok";
    evaluation["displayText"] = "Native debugger preview (live ClickHouse): " + name + "/" + label;
    evaluation["executionMode"] = "live";
    evaluation["rolledBack"] = result.RolledBack;
    evaluation["rowLimit"] = result.RowLimit;
    evaluation["capped"] = result.Capped;
    evaluation["dataset"] = LspLiveColumnMetadata::DatasetJson(columns, result.Rows);
    // A database failure still yields a usable evaluation: the message becomes liveError in the
    // synthetic answer for the same frame and step.
    return evaluation;
  }, [&](const std::string& message) { return Synthetic(name, label, session.Completed, message); });
}

}  // namespace velkor::lsp
