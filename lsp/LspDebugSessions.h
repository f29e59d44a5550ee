#pragma once
// Step-debug sessions of a view ("velkor/debugSession/..."): start, command
// ("next", "stepIn", "stepOut", "restartFromHistory", "continue"), state,
// history, evaluate and terminate. Frames and steps follow the fixed
// scenario of the view's name; evaluation runs a read-only preview of a
// fixed statement on the workspace's ClickHouse server when a db-url is
// configured, and answers a synthetic one-row dataset otherwise.
//
// Sessions live in memory only and are bounded: at most kMaxEndedSessions
// completed sessions are kept (the oldest ended goes first), at most
// kMaxSessions in all (the oldest started goes first), and a session's
// history keeps its last kMaxHistoryEntries entries.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "lsp/LspPathPolicy.h"
#include "lsp/LspProtocol.h"

namespace velkor {
class ClickHouseWorkspaceCatalogCache;
}

namespace velkor::lsp {

class LspDocuments;
class NativeLspServer;

// One session's record and its history; defined with the handlers.
struct NativeDebugSession;
struct NativeDebugHistoryEntry;

class LspDebugSessions {
 public:
  static constexpr std::size_t kMaxSessions = 256;
  static constexpr std::size_t kMaxEndedSessions = 32;
  static constexpr std::size_t kMaxHistoryEntries = 1000;

  LspDebugSessions(const std::string& workspaceRoot, std::int32_t defaultMajorVersion, LspDocuments& documents);
  ~LspDebugSessions();
  LspDebugSessions(const LspDebugSessions&) = delete;
  LspDebugSessions& operator=(const LspDebugSessions&) = delete;

  // Serves the six "velkor/debugSession/..." methods for the life of the server.
  static void Register(NativeLspServer& server, LspDocuments& documents);

  nlohmann::ordered_json Start(const LspDebugStartParams& params);
  nlohmann::ordered_json Command(const LspDebugSessionParams& params);
  nlohmann::ordered_json State(const LspDebugSessionParams& params);
  nlohmann::ordered_json History(const LspDebugSessionParams& params);
  nlohmann::ordered_json Evaluate(const LspDebugSessionParams& params);
  nlohmann::ordered_json Terminate(const LspDebugSessionParams& params);

  std::size_t SessionCount() const { return sessions_.size(); }
  bool HasSession(const std::string& id) const { return sessions_.count(id) != 0; }

  // The fixed preview statement of a frame, or "" when it has none.
  static std::string TryBuildDebugPreviewSql(const std::string& text);
  static std::string RegionalRevenueSql(const std::string& extraCondition);
  // <folder of the URI's path>/shared/base_users.velkor as a file URI, or
  // the URI itself when it is not a file URI.
  static std::string BaseUsersUri(const std::string& uri);

 private:
  struct Stored;

  Stored* Find(const LspDebugSessionParams& params);
  void Append(Stored& stored, const std::string& action, const std::string& stopReason);
  void Trim();
  nlohmann::ordered_json DebugState(const NativeDebugSession& session);
  nlohmann::ordered_json DebugFrames(const NativeDebugSession& session) const;
  nlohmann::ordered_json Synthetic(const std::string& name, const std::string& label, bool completed,
                                   const nlohmann::ordered_json& liveError) const;
  std::string DebugSourceFingerprint(const std::string& uri);
  std::string NewSessionId() const;

  std::string workspaceRoot_;
  LspDocuments& documents_;
  // The server's, shared through `documents`.
  std::shared_ptr<ClickHouseWorkspaceCatalogCache> catalogs_;
  std::map<std::string, std::unique_ptr<Stored>, LspPathPolicy::PathComparer> sessions_;
  std::uint64_t clock_ = 0;
};

}  // namespace velkor::lsp
