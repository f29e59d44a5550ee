#pragma once
// The debugger's preparation: "velkor/debugLaunchTarget" finds the view
// declared at or before a line and describes it as a launch target, and
// "velkor/debugPipeline" lists the steps a session of that view stops at.
// The steps follow one of three fixed scenarios chosen by the view's name;
// the step objects and root steps are shared with the debug sessions.
// Nothing here contacts a database or changes server state.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "lsp/LspDocuments.h"
#include "lsp/LspProtocol.h"

namespace velkor::lsp {

class NativeLspServer;

struct NativeDebugDeclaration {
  std::string Name;
  VelkorSyntaxKind Kind = VelkorSyntaxKind::View;
  std::int32_t Line = 0;
  std::int32_t EndLine = 0;

  friend bool operator==(const NativeDebugDeclaration&, const NativeDebugDeclaration&) = default;
};

class LspDebugPipeline {
 public:
  static constexpr const char* kSchemaVersion = "velkor.debug.v1";

  LspDebugPipeline() = delete;

  // Serves "velkor/debugLaunchTarget" and "velkor/debugPipeline".
  static void Register(NativeLspServer& server, LspDocuments& documents);

  static nlohmann::ordered_json DebugTarget(LspDocuments& documents, const LspDebugTargetParams& params);
  static nlohmann::ordered_json DebugPipeline(LspDocuments& documents, const LspDebugPipelineParams& params);
  static nlohmann::ordered_json ErrorDebugPipeline(std::int32_t line, const std::string& message);

  static NativeDebugDeclaration DeclarationAtOrBeforeLine(const LspDocumentSnapshot& snapshot, std::int32_t line);
  // "view <name>" at the start of a line (any indentation, keyword in any
  // letter case): the kind ("view") and the name.
  static std::optional<std::pair<std::string, std::string>> TryParseDeclarationLine(std::string_view line);
  // "coastal", "preview" or "regional".
  static std::string DebugScenario(std::string_view name);
  static nlohmann::ordered_json DebugStep(const std::string& id, const std::string& label, std::int32_t line,
                                          bool executed, const std::optional<std::string>& stepIntoName = std::nullopt,
                                          const std::optional<std::string>& stepIntoUri = std::nullopt);
  static nlohmann::ordered_json DebugSafety(std::int32_t rowLimit);
  static nlohmann::ordered_json RootSteps(const std::string& scenario, std::int32_t queryStartLine);

  // Lines of a text split at line feeds, every piece counted.
  static std::int32_t LineCount(std::string_view text);
};

}  // namespace velkor::lsp
