#include "lsp/NativeLspServer.h"

#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "lsp/JsonRpcConnection.h"
#include "lsp/JsonRpcProtocolException.h"
#include "lsp/LspConnectionException.h"
#include "lsp/LspKinds.h"
#include "support/PathContainmentPolicy.h"
#include "support/ResourceLimitException.h"

namespace velkor::lsp {

using Json = nlohmann::ordered_json;

namespace {

constexpr std::int32_t kInternalError = -32603;

// One announced capability and the methods that must all be served for it.
struct Capability {
  const char* name;
  std::vector<const char*> methods;
  Json (*value)();
};

Json True() { return true; }

// In the order the capabilities object announces them.
const std::vector<Capability>& Capabilities() {
  static const std::vector<Capability> table = {
      {"textDocumentSync",
       {"textDocument/didOpen", "textDocument/didChange", "textDocument/didClose"},
       [] { return Json{{"openClose", true}, {"change", 2}}; }},
      {"completionProvider",
       {"textDocument/completion"},
       [] { return Json{{"triggerCharacters", Json::array({".", ">"})}}; }},
      {"hoverProvider", {"textDocument/hover"}, True},
      {"signatureHelpProvider",
       {"textDocument/signatureHelp"},
       [] { return Json{{"triggerCharacters", Json::array({"("})}}; }},
      {"definitionProvider", {"textDocument/definition"}, True},
      {"referencesProvider", {"textDocument/references"}, True},
      {"documentHighlightProvider", {"textDocument/documentHighlight"}, True},
      {"documentSymbolProvider", {"textDocument/documentSymbol"}, True},
      {"semanticTokensProvider",
       {"textDocument/semanticTokens/full"},
       [] {
         Json legend = Json::object();
         Json tokenTypes = Json::array();
         for (const LspSemanticTokenType type : kSemanticTokenLegend) tokenTypes.push_back(ToString(type));
         legend["tokenTypes"] = std::move(tokenTypes);
         legend["tokenModifiers"] = Json::array();
         Json provider = Json::object();
         provider["legend"] = std::move(legend);
         provider["full"] = true;
         return provider;
       }},
      {"inlayHintProvider", {"textDocument/inlayHint"}, True},
      {"documentFormattingProvider", {"textDocument/formatting"}, True},
      {"workspaceSymbolProvider", {"workspace/symbol"}, True},
  };
  return table;
}

}  // namespace

// The route types are members here rather than file-local: a file-local
// type as the field of a class with linkage is refused when sources are
// compiled together in one unit.
struct NativeLspServer::Routes {
  enum class AnswerKind { Dispatcher, Handler, None };
  struct Route {
    AnswerKind kind = AnswerKind::None;
    RequestHandler request;
    ConnectionHandler connection;
  };
  std::map<std::string, Route, std::less<>> byMethod;
};

NativeLspServer::NativeLspServer(LspOptions options)
    : options_(std::move(options)), routes_(std::make_unique<Routes>()) {
  workspaceRoot_ =
      PathContainmentPolicy::Resolve(options_.WorkspaceRoot(), ".", PathContainmentTarget::ExistingDirectory)
          .LexicalPath();

  AddRequest<LspNoParams>("initialize", [this](const LspNoParams&) { return InitializeResult(); });
  AddNotification<LspNoParams>("initialized", [](JsonRpcConnection&, const LspNoParams&) {});
  AddRequest<LspNoParams>("shutdown", [](const LspNoParams&) { return Json(nullptr); });
}

NativeLspServer::~NativeLspServer() = default;

void NativeLspServer::AddRequest(std::string method, RequestHandler handler) {
  routes_->byMethod[std::move(method)] = Routes::Route{Routes::AnswerKind::Dispatcher, std::move(handler), {}};
}

void NativeLspServer::AddRequestAnsweredByHandler(std::string method, ConnectionHandler handler) {
  routes_->byMethod[std::move(method)] = Routes::Route{Routes::AnswerKind::Handler, {}, std::move(handler)};
}

void NativeLspServer::AddNotification(std::string method, ConnectionHandler handler) {
  routes_->byMethod[std::move(method)] = Routes::Route{Routes::AnswerKind::None, {}, std::move(handler)};
}

bool NativeLspServer::Serves(std::string_view method) const {
  return routes_->byMethod.find(method) != routes_->byMethod.end();
}

bool NativeLspServer::Handle(JsonRpcConnection& connection, const std::optional<std::string>& method, const Json* id,
                             const Json& params) {
  if (!method) return false;
  const auto found = routes_->byMethod.find(*method);
  if (found == routes_->byMethod.end()) return false;
  const Routes::Route& route = found->second;
  try {
    switch (route.kind) {
      case Routes::AnswerKind::Dispatcher: {
        const Json result = route.request(params);
        connection.Response(id, &result);
        break;
      }
      case Routes::AnswerKind::Handler:
        route.connection(connection, id, params);
        break;
      case Routes::AnswerKind::None:
        // A notification handler never sees an id: it must not answer.
        route.connection(connection, nullptr, params);
        break;
    }
  } catch (const ResourceLimitException&) {
    throw;
  } catch (const JsonRpcProtocolException&) {
    throw;
  } catch (const LspStreamException&) {
    // The client is gone: nothing can be answered on this connection.
    throw;
  } catch (const JsonRpcFramingException&) {
    throw;
  } catch (const Json::exception& failure) {
    // A member of params of an unexpected kind or missing: the client's
    // mistake, answered like any other invalid params.
    throw JsonRpcProtocolException(JsonRpcProtocolException::kInvalidParams,
                                   std::string("Invalid params: ") + failure.what());
  } catch (const std::exception& failure) {
    // A failure while handling one message (an unreadable workspace file, a
    // path that leaves the root) fails that message only; the server and
    // its open documents go on.
    throw JsonRpcProtocolException(kInternalError, std::string("Internal error: ") + failure.what());
  }
  return true;
}

Json NativeLspServer::InitializeResult() const {
  Json capabilities = Json::object();
  for (const Capability& capability : Capabilities()) {
    bool served = true;
    for (const char* method : capability.methods) served = served && Serves(method);
    if (served) capabilities[capability.name] = capability.value();
  }
  Json serverInfo = Json::object();
  serverInfo["name"] = kServerName;
  serverInfo["version"] = kServerVersion;
  Json result = Json::object();
  result["capabilities"] = std::move(capabilities);
  result["serverInfo"] = std::move(serverInfo);
  return result;
}

}  // namespace velkor::lsp
