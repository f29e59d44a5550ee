/*
 * Either transport ends in the same place: descriptors are wrapped in a FileDescriptorStream, that
 * in a JsonRpcConnection with limits from the environment, and RunConnection loops over its
 * messages. On TCP the address is checked, bound and listened on before clients are accepted in
 * turn. One handler object serves all of them, so state it keeps carries over from client to
 * client. The result of RunConnection decides what follows: after "exit" the listener stops,
 * otherwise the next client is accepted.
 */
#include "lsp/LspHost.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>

#include <nlohmann/json.hpp>

#include "lsp/ILspMessageHandler.h"
#include "lsp/JsonRpcConnection.h"
#include "lsp/JsonRpcFraming.h"
#include "lsp/JsonRpcLifecycle.h"
#include "lsp/JsonRpcProtocolException.h"
#include "lsp/LspByteStream.h"
#include "lsp/LspConnectionException.h"
#include "lsp/LspOptions.h"
#include "support/ResourceLimitException.h"
#include "support/ResourceLimitOperation.h"
#include "syntax/Exceptions.h"

namespace velkor::lsp {

using Json = nlohmann::ordered_json;

namespace {

std::string LimitText(const ResourceLimitException& failure) { return failure.Code() + ": " + failure.Message(); }

// Closes a descriptor when the scope ends, however it ends.
class OwnedDescriptor {
 public:
  // Takes ownership of the descriptor. A negative value is allowed and never closed, so the result
  // of socket() can be wrapped before it is checked.
  explicit OwnedDescriptor(int fd) : fd_(fd) {}
  ~OwnedDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same number twice, and by the second close that number may belong to
  // another open file.
  OwnedDescriptor(const OwnedDescriptor&) = delete;
  OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

// Reads errno, so call it straight after the failing call, before another call can overwrite the
// value.
[[noreturn]] void ThrowSocketError(const std::string& what) {
  throw IoException(what + " failed: " + std::strerror(errno) + ".");
}

// The storage is large enough for either family. The length is that of the structure actually
// filled in, which bind() needs, and the family must also be the one given to socket().
struct ListenAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
  int family = AF_INET;
};

ListenAddress ParseListenAddress(const std::string& host, std::int32_t port) {
  // No authentication protects the listener, so only this machine may reach
  // it: anything but a numeric loopback address is refused before binding.
  if (!LspHost::IsLoopbackAddress(host)) {
    throw ArgumentException("--host must be a numeric loopback address such as 127.0.0.1 or ::1; '" + host +
                            "' is not one.");
  }
  // This must come before the casts to 16 bits below, which would wrap: 65536 would turn into 0
  // and bind to a free port instead of failing.
  if (port < 0 || port > 65535) throw ArgumentOutOfRangeException("--port must be between 0 and 65535.");
  ListenAddress address;
  in_addr v4{};
  in6_addr v6{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
    auto* in = reinterpret_cast<sockaddr_in*>(&address.storage);
    in->sin_family = AF_INET;
    in->sin_port = htons(static_cast<std::uint16_t>(port));
    in->sin_addr = v4;
    address.length = sizeof(sockaddr_in);
    address.family = AF_INET;
  } else {
    // The result needs no check: IsLoopbackAddress accepted the host and it did not parse as IPv4,
    // so it is valid IPv6.
    inet_pton(AF_INET6, host.c_str(), &v6);
    auto* in = reinterpret_cast<sockaddr_in6*>(&address.storage);
    in->sin6_family = AF_INET6;
    in->sin6_port = htons(static_cast<std::uint16_t>(port));
    in->sin6_addr = v6;
    address.length = sizeof(sockaddr_in6);
    address.family = AF_INET6;
  }
  return address;
}

// Asks the system rather than the options, because with port 0 the number is known only once the
// socket is bound.
std::int32_t BoundPort(int fd) {
  sockaddr_storage bound{};
  socklen_t length = sizeof(bound);
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) ThrowSocketError("getsockname");
  if (bound.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
  return ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
}

// The result is dropped because there is no next client to wait for: "exit" and the end of input
// both finish the service. Stream and framing failures are not caught here and reach the caller of
// Run.
void ServeStandardStreams(ILspMessageHandler& handler) {
  FileDescriptorStream stream(STDIN_FILENO, STDOUT_FILENO);
  JsonRpcConnection connection(stream, stream, ResourceLimitPolicy::FromEnvironment());
  LspHost::RunConnection(connection, handler);
}

void ServeTcp(const LspOptions& options, ILspMessageHandler& handler, const LspHost::ListeningCallback& listening) {
  const ListenAddress address = ParseListenAddress(options.Host(), options.Port());
  OwnedDescriptor listener(::socket(address.family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (listener.Get() < 0) ThrowSocketError("Creating the TCP listener");
  const int yes = 1;
  // Lets a restarted server bind its port while old connections still linger in TIME_WAIT. The
  // result is ignored, since the server can work without the option.
  setsockopt(listener.Get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  if (::bind(listener.Get(), reinterpret_cast<const sockaddr*>(&address.storage), address.length) != 0) {
    ThrowSocketError("Binding " + options.Host() + ":" + std::to_string(options.Port()));
  }
  if (::listen(listener.Get(), SOMAXCONN) != 0) ThrowSocketError("Listening");
  // Runs after listen(), so a client that learns the port from the callback can connect at once
  // and wait in the backlog until accept4 is reached.
  if (listening) listening(options.Host(), BoundPort(listener.Get()));

  for (;;) {
    const int client = ::accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      // A signal or a client that gave up before being accepted does not harm the listener. Other
      // errors end the server with an IoException.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      ThrowSocketError("Accepting a client");
    }
    // Declared before the stream and the connection, so it is destroyed after them and the
    // descriptor closes last on every way out of this turn.
    OwnedDescriptor clientSocket(client);
    FileDescriptorStream stream(client, client);
    // The limits are read afresh for every client.
    JsonRpcConnection connection(stream, stream, ResourceLimitPolicy::FromEnvironment());
    bool exitRequested = false;
    try {
      exitRequested = LspHost::RunConnection(connection, handler);
    } catch (const LspStreamException& failure) {
      // One client's broken stream or bad frame ends only that client.
      std::cerr << failure.what() << " The client was disconnected.\n";
    } catch (const JsonRpcFramingException& failure) {
      std::cerr << failure.what() << " The client was disconnected.\n";
    }
    if (exitRequested) return;
  }
}

// A request's error, or a log message when there is no id to answer.
void WriteRequestError(JsonRpcConnection& rpc, const Json* id, std::int32_t code, const std::string& message) {
  if (id != nullptr) {
    rpc.Write(JsonRpcFraming::Error(id, code, message));
  } else {
    // JSON-RPC does not allow a response to a notification, so the failure is sent as a
    // notification of its own; type 1 is the protocol's Error level.
    const Json logParams = {{"type", 1}, {"message", message}};
    rpc.Notify("window/logMessage", &logParams);
  }
}

}  // namespace

// inet_pton resolves no names, so "localhost" is refused like any other text that is not an
// address.
bool LspHost::IsLoopbackAddress(const std::string& host) {
  in_addr v4{};
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, host.c_str(), &v6) != 1) return false;
  if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
  return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

std::int32_t LspHost::Run(const LspOptions& options, ILspMessageHandler& handler, const ListeningCallback& listening) {
  if (options.Tcp()) {
    ServeTcp(options, handler, listening);
  } else {
    ServeStandardStreams(handler);
  }
  return 0;
}

bool LspHost::RunConnection(JsonRpcConnection& rpc, ILspMessageHandler& handler) {
  // Belongs to this call, so each TCP client starts with a fresh lifecycle.
  JsonRpcLifecycle lifecycle;
  for (;;) {
    std::optional<Json> message;
    try {
      message = rpc.Read();
    } catch (const ResourceLimitException& failure) {
      // The id is null because the message was never read, so the request it belonged to is
      // unknown.
      rpc.Write(JsonRpcFraming::Error(nullptr, JsonRpcFraming::kResourceLimit, LimitText(failure)));
      return false;
    } catch (const JsonRpcProtocolException& failure) {
      // After a frame that cannot be parsed the stream position is unknown:
      // answer once and end the connection.
      rpc.Write(JsonRpcFraming::Error(nullptr, failure.Code(), failure.what()));
      return false;
    }
    if (!message) return false;

    const auto idMember = message->find("id");
    // A missing id and a null id both mean there is nobody to answer. The pointer refers into the
    // message and is valid only for this turn of the loop.
    const Json* id = idMember != message->end() && !idMember->is_null() ? &*idMember : nullptr;

    std::optional<std::string> method;
    const auto methodMember = message->find("method");
    if (methodMember != message->end() && !methodMember->is_null()) {
      if (!methodMember->is_string()) {
        // A malformed request is this client's mistake, not the server's: it
        // is answered and the connection goes on.
        rpc.Write(JsonRpcFraming::Error(id, JsonRpcProtocolException::kInvalidRequest,
                                        "Invalid request: the method member must be a string."));
        continue;
      }
      method = methodMember->get<std::string>();
    }
    // Comes before the handler, so the message that ends the connection is never handed to it.
    if (lifecycle.Observe(method) == JsonRpcLifecycle::kExit) return true;

    const auto paramsMember = message->find("params");
    // Missing, null or array params become an empty object, so the handler can look members up by
    // name in every case.
    const Json params =
        paramsMember != message->end() && paramsMember->is_object() ? *paramsMember : Json::object();

    bool handled = false;
    try {
      // Entered inside the try, so a limit hit on entry is answered too. The scope is destroyed
      // before a catch block runs, which means the error is written outside it.
      ResourceLimitOperation scope = ResourceLimitOperation::Enter(rpc.Policy());
      handled = handler.Handle(rpc, method, id, params);
      // A deadline that passed while the handler ran still fails the message,
      // even when the handler already answered.
      scope.ThrowIfCancellationRequested();
    } catch (const ResourceLimitException& failure) {
      WriteRequestError(rpc, id, JsonRpcFraming::kResourceLimit, LimitText(failure));
      continue;
    } catch (const JsonRpcProtocolException& failure) {
      WriteRequestError(rpc, id, failure.Code(), failure.what());
      continue;
    } catch (const Json::type_error& failure) {
      // A handler read a member of params as the wrong kind (or a missing
      // one): the client sent params of the wrong shape.
      WriteRequestError(rpc, id, JsonRpcProtocolException::kInvalidParams,
                        std::string("Invalid params: ") + failure.what());
      continue;
    } catch (const Json::out_of_range& failure) {
      WriteRequestError(rpc, id, JsonRpcProtocolException::kInvalidParams,
                        std::string("Invalid params: ") + failure.what());
      continue;
    }
    // An unknown notification is dropped silently, as it has no id to answer.
    if (!handled && id != nullptr) {
      rpc.Write(JsonRpcFraming::Error(id, JsonRpcFraming::kMethodNotFound, "Unknown method: " + method.value_or("")));
    }
  }
}

}  // namespace velkor::lsp
