#include <iostream>
#include <string_view>

int main(int argc, char** argv) {
  constexpr std::string_view kUsage = "Usage: velkor <command> [options] [input]\n";
  if (argc < 2) {
    std::cout << kUsage;
    return 0;
  }
  const std::string_view command = argv[1];
  if (command == "help" || command == "--help" || command == "-h") {
    std::cout << kUsage;
    return 0;
  }
  std::cerr << "Unknown command '" << command << "'.\n" << kUsage;
  return 2;
}
