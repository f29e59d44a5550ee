#include <iostream>
#include <string_view>

int main(int argc, char** argv) {
  constexpr std::string_view kUsage =
      "Usage: Velkor.ClickHouseNative.Lsp [--tcp] [--host <address>] [--port <port>] "
      "[--workspace-root <path>] [--target-dialect-version <version>]\n";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    }
    std::cerr << "Unknown option '" << arg << "'.\n" << kUsage;
    return 2;
  }
  std::cerr << "The language server is not available in this build.\n";
  return 2;
}
