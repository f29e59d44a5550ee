#pragma once
// Test-only access to the built grammar library through the tree-sitter
// runtime, both opened with dlopen (the programs never link the runtime).
#include <tree_sitter/api.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace velkor::testing {

struct TreeSitterRuntime {
  uint32_t (*LanguageAbiVersion)(const TSLanguage*);
  const char* (*LanguageName)(const TSLanguage*);
  const TSLanguageMetadata* (*LanguageMetadata)(const TSLanguage*);
  uint32_t (*LanguageSymbolCount)(const TSLanguage*);
  const char* (*LanguageSymbolName)(const TSLanguage*, TSSymbol);
  TSSymbolType (*LanguageSymbolType)(const TSLanguage*, TSSymbol);
  uint32_t (*LanguageFieldCount)(const TSLanguage*);
  const char* (*LanguageFieldNameForId)(const TSLanguage*, TSFieldId);
  TSParser* (*ParserNew)();
  void (*ParserDelete)(TSParser*);
  bool (*ParserSetLanguage)(TSParser*, const TSLanguage*);
  TSTree* (*ParserParseString)(TSParser*, const TSTree*, const char*, uint32_t);
  void (*TreeDelete)(TSTree*);
  TSNode (*TreeRootNode)(const TSTree*);
  const char* (*NodeType)(TSNode);
  bool (*NodeIsNamed)(TSNode);
  bool (*NodeIsMissing)(TSNode);
  bool (*NodeIsError)(TSNode);
  bool (*NodeHasError)(TSNode);
  uint32_t (*NodeChildCount)(TSNode);
  TSNode (*NodeChild)(TSNode, uint32_t);
  const char* (*NodeFieldNameForChild)(TSNode, uint32_t);
  uint32_t (*NodeStartByte)(TSNode);
  uint32_t (*NodeEndByte)(TSNode);

  // Loaded once per process; fails the calling test when a library is missing.
  static const TreeSitterRuntime& Get();
  const TSLanguage* Language() const { return language_; }
  void* GrammarLibrary() const { return grammar_; }

 private:
  const TSLanguage* language_ = nullptr;
  void* grammar_ = nullptr;
};

// One parsed text; the tree is deleted with the object.
class ParsedText {
 public:
  explicit ParsedText(std::string text);
  ~ParsedText();
  ParsedText(const ParsedText&) = delete;
  ParsedText& operator=(const ParsedText&) = delete;

  TSNode Root() const;
  bool HasError() const;
  // Named nodes with their fields, tokens with their text, ERROR and MISSING
  // nodes as the runtime made them. A run of expression levels that only
  // pass their single `body` child on is written "(scalar_expr..X" where X is
  // the last level of the run, so fixtures stay readable while the levels
  // are still checked.
  std::string Shape() const;
  // Every token in order: named tokens as type:text, anonymous ones as their
  // text, plus ERROR and MISSING markers.
  std::string Tokens() const;

 private:
  std::string text_;
  TSParser* parser_ = nullptr;
  TSTree* tree_ = nullptr;
};

}  // namespace velkor::testing
