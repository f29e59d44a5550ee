// The language server's entry: options, the one server object, the host.
#include <csignal>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "clickhouse/schema/ClickHouseVersion.h"
#include "lsp/LspCompletion.h"
#include "lsp/LspDocuments.h"
#include "lsp/LspHover.h"
#include "lsp/LspSignatureHelp.h"
#include "lsp/LspSymbols.h"
#include "lsp/LspHost.h"
#include "lsp/LspOptions.h"
#include "lsp/NativeLspServer.h"
#include "syntax/Exceptions.h"

int main(int argc, char** argv) {
  using namespace velkor;
  // A client that closes its end must fail the next write, not kill the process.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const lsp::LspOptions options = lsp::LspOptions::Parse(
        args, "24.8", [](std::string_view text) { return ClickHouseVersion::Parse(text).Major(); }, "ClickHouse");
    lsp::NativeLspServer server(options);
    lsp::LspDocuments documents(server.Options().TargetDialectVersion());
    documents.Register(server);
    lsp::LspCompletion::Register(server, documents);
    lsp::LspSymbols::Register(server, documents);
    lsp::LspHover::Register(server, documents);
    lsp::LspSignatureHelp::Register(server, documents);
    return lsp::LspHost::Run(server.Options(), server, [](const std::string& host, std::int32_t port) {
      std::cerr << "Listening on " << host << ":" << port << "\n" << std::flush;
    });
  } catch (const ArgumentException& failure) {
    std::cerr << failure.what() << "\n";
    return 2;
  } catch (const InvalidOperationException& failure) {
    std::cerr << failure.what() << "\n";
    return 2;
  } catch (const std::exception& failure) {
    // Stream and socket failures: not the caller's mistake, but still fatal here.
    std::cerr << failure.what() << "\n";
    return 1;
  }
}
