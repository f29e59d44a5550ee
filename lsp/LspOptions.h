#pragma once
// The language server's command line and its two environment variables,
// read once at start into one immutable record.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkor::lsp {

class LspOptions {
 public:
  using MajorVersionParser = std::function<std::int32_t(std::string_view)>;
  // Looks a variable up; nullopt when it is not set (as opposed to empty).
  using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

  static constexpr const char* kWorkspaceRootVariable = "VELKOR_LSP_WORKSPACE_ROOT";
  static constexpr const char* kTargetDialectVersionVariable = "VELKOR_LSP_TARGET_DIALECT_VERSION";

  LspOptions(bool tcp, std::string host, std::int32_t port, std::string workspaceRoot,
             std::int32_t targetDialectVersion, std::optional<std::string> backendCli);

  // Throws ArgumentException for a missing option value, the removed parser
  // backend option, a blank default version or display name, or an empty
  // parser. `environment` defaults to the process environment and
  // `currentDirectory` to the process's working directory.
  static LspOptions Parse(const std::vector<std::string>& args, std::string_view defaultVersion,
                          const MajorVersionParser& parseMajorVersion, std::string_view dialectDisplayName,
                          const EnvironmentLookup& environment = {},
                          const std::optional<std::string>& currentDirectory = std::nullopt);

  // Advances `index` and returns the argument there; "Missing value for
  // <option>." when there is none.
  static const std::string& Value(const std::vector<std::string>& args, std::size_t& index);

  bool Tcp() const { return tcp_; }
  const std::string& Host() const { return host_; }
  std::int32_t Port() const { return port_; }
  const std::string& WorkspaceRoot() const { return workspaceRoot_; }
  std::int32_t TargetDialectVersion() const { return targetDialectVersion_; }
  const std::optional<std::string>& BackendCli() const { return backendCli_; }

  friend bool operator==(const LspOptions&, const LspOptions&) = default;
  // "LspOptions { Tcp = False, Host = 127.0.0.1, ... }".
  std::string ToString() const;

 private:
  bool tcp_;
  std::string host_;
  std::int32_t port_;
  std::string workspaceRoot_;
  std::int32_t targetDialectVersion_;
  std::optional<std::string> backendCli_;
};

}  // namespace velkor::lsp
