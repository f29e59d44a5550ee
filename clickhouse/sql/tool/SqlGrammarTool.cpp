// velkor-sql-grammar [--looks-like] [SQL...]
//
// Without arguments: builds the ClickHouse SQL grammar into its cache (or
// finds it there) and loads it, printing nothing on success; setup runs it
// once so the first user command does not wait for the build.
// With texts: parses each one in this same process and prints one line per
// text, "ok <statements> <diagnostics> <kinds...>" and a line
// "diagnostic <start>-<end> <message>" for each diagnostic, or "error <message>"; then
// "looks-like-sql <true|false>". With --looks-like it only asks whether each
// text looks like SQL, then prints "grammar-requested <true|false>".
#include <cstring>
#include <exception>
#include <iostream>

#include "clickhouse/sql/ClickHouseTreeSitterSqlParser.h"

int main(int argc, char** argv) {
  using velkor::ClickHouseTreeSitterSqlParser;
  const ClickHouseTreeSitterSqlParser parser;
  if (argc < 2) {
    try {
      ClickHouseTreeSitterSqlParser::Language();
      return 0;
    } catch (const std::exception& e) {
      std::cerr << "velkor-sql-grammar: " << e.what() << "\n";
      return 1;
    }
  }
  if (std::strcmp(argv[1], "--looks-like") == 0) {
    for (int i = 2; i < argc; ++i)
      std::cout << "looks-like-sql " << (parser.LooksLikeNativeSql(argv[i]) ? "true" : "false") << "\n";
    std::cout << "grammar-requested " << (ClickHouseTreeSitterSqlParser::LanguageRequested() ? "true" : "false")
              << "\n";
    return 0;
  }
  int exitCode = 0;
  for (int i = 1; i < argc; ++i) {
    try {
      const velkor::SqlDialectParseResult result = parser.Parse(argv[i]);
      std::cout << "ok " << result.Statements().size() << " " << result.Diagnostics().size();
      for (const auto& statement : result.Statements()) std::cout << " " << statement.NodeKind();
      std::cout << "\n";
      for (const auto& diagnostic : result.Diagnostics())
        std::cout << "diagnostic " << diagnostic.Span().Start.Offset << "-" << diagnostic.Span().End.Offset << " "
                  << diagnostic.Message() << "\n";
    } catch (const std::exception& e) {
      std::cout << "error " << e.what() << "\n";
      exitCode = 1;
    }
    std::cout << "looks-like-sql " << (parser.LooksLikeNativeSql(argv[i]) ? "true" : "false") << "\n";
  }
  return exitCode;
}
