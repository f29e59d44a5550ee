#pragma once
// Serves the language server on standard input and output, or on a TCP
// listener one client at a time, and runs the loop that reads a message,
// hands it to the server inside an operation scope and maps failures and
// unknown methods to JSON-RPC errors. One message is handled and answered
// before the next is read; there are no threads.
#include <cstdint>
#include <functional>
#include <string>

namespace velkor::lsp {

class ILspMessageHandler;
class JsonRpcConnection;
class LspOptions;

class LspHost {
 public:
  LspHost() = delete;

  // Called once the TCP listener is bound, with the address and the port
  // actually bound (port 0 asks the system for a free one).
  using ListeningCallback = std::function<void(const std::string& host, std::int32_t port)>;

  // Returns 0. Throws ArgumentException for a TCP host that is not a numeric
  // loopback address or a port outside 0..65535.
  static std::int32_t Run(const LspOptions& options, ILspMessageHandler& handler,
                          const ListeningCallback& listening = {});
  // True when the client sent "exit"; false when its input ended or a read
  // failed on a limit or a parse error (both answered before returning).
  static bool RunConnection(JsonRpcConnection& rpc, ILspMessageHandler& handler);

  // Whether `host` is a numeric IPv4 or IPv6 loopback address (127.0.0.0/8,
  // ::1, or an IPv4-mapped 127 address).
  static bool IsLoopbackAddress(const std::string& host);
};

}  // namespace velkor::lsp
