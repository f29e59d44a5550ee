#pragma once
// The one server object of the process: its options, the resolved workspace
// root and the method table that the connection loop calls for every message
// but "exit". Features plug in as plain functions: a request handler maps
// params to the result the dispatcher writes; a handler that must write its
// own answer, and a notification handler, get the connection. Features
// register with their params struct (LspProtocol.h): the params are read
// before the handler runs, and a refusal is answered as invalid params
// without calling it. The capabilities announced to "initialize" follow the
// table, so the server only advertises what it actually serves.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "lsp/ILspMessageHandler.h"
#include "lsp/LspOptions.h"
#include "lsp/LspProtocol.h"

namespace velkor::lsp {

class NativeLspServer final : public ILspMessageHandler {
 public:
  // Returns the result the dispatcher writes as the response.
  using RequestHandler = std::function<nlohmann::ordered_json(const nlohmann::ordered_json& params)>;
  // Writes its own answer (when it is given an id) or only notifications.
  using ConnectionHandler = std::function<void(JsonRpcConnection& connection, const nlohmann::ordered_json* id,
                                               const nlohmann::ordered_json& params)>;

  static constexpr const char* kServerName = "velkor-clickhouse-native-lsp";
  static constexpr const char* kServerVersion = "0.1";

  // Resolves the workspace root as an existing directory; throws
  // PathContainmentException ("The allowed path root must be an existing
  // directory.") or ArgumentException for an empty root.
  explicit NativeLspServer(LspOptions options);
  ~NativeLspServer() override;
  NativeLspServer(const NativeLspServer&) = delete;
  NativeLspServer& operator=(const NativeLspServer&) = delete;

  // Dispatch by exact, case-sensitive method name. A request is answered even
  // without an id ("id": null); a notification is not answered even with one.
  // A handler's failure fails its message only: params of the wrong kind
  // become "invalid params", anything else but a limit or a broken stream an
  // internal error, both as JsonRpcProtocolException for the host to answer.
  bool Handle(JsonRpcConnection& connection, const std::optional<std::string>& method,
              const nlohmann::ordered_json* id, const nlohmann::ordered_json& params) override;

  // The answer to "initialize": "capabilities" for the served methods, in the
  // protocol's announced order, then "serverInfo". A new object every time.
  nlohmann::ordered_json InitializeResult() const;

  // Registration of the methods a feature serves; a later registration of the
  // same name replaces the earlier one.
  void AddRequest(std::string method, RequestHandler handler);
  void AddRequestAnsweredByHandler(std::string method, ConnectionHandler handler);
  void AddNotification(std::string method, ConnectionHandler handler);
  bool Serves(std::string_view method) const;

  // The same with the params read into `Params` first: `handler` takes
  // (const Params&) and returns the result; (JsonRpcConnection&, const
  // nlohmann::ordered_json* id, const Params&) and answers itself; or
  // (JsonRpcConnection&, const Params&) for a notification.
  template <class Params, class Handler>
  void AddRequest(std::string method, Handler handler) {
    AddRequest(std::move(method), RequestHandler([handler = std::move(handler)](const nlohmann::ordered_json& params) {
                 return nlohmann::ordered_json(handler(ReadParams<Params>(params)));
               }));
  }
  template <class Params, class Handler>
  void AddRequestAnsweredByHandler(std::string method, Handler handler) {
    AddRequestAnsweredByHandler(std::move(method),
                                ConnectionHandler([handler = std::move(handler)](JsonRpcConnection& connection,
                                                                                 const nlohmann::ordered_json* id,
                                                                                 const nlohmann::ordered_json& params) {
                                  handler(connection, id, ReadParams<Params>(params));
                                }));
  }
  template <class Params, class Handler>
  void AddNotification(std::string method, Handler handler) {
    AddNotification(
        std::move(method),
        ConnectionHandler([handler = std::move(handler)](JsonRpcConnection& connection, const nlohmann::ordered_json*,
                                                         const nlohmann::ordered_json& params) {
          handler(connection, ReadParams<Params>(params));
        }));
  }

  const LspOptions& Options() const { return options_; }
  // The workspace root, absolute and normalised (links not followed).
  const std::string& WorkspaceRoot() const { return workspaceRoot_; }

 private:
  struct Routes;
  LspOptions options_;
  std::string workspaceRoot_;
  std::unique_ptr<Routes> routes_;
};

}  // namespace velkor::lsp
