/*
 * Opens the tree-sitter runtime and the grammar library at run time, collects their functions in
 * one shared table, and turns parsed text into strings that tests can compare. A ParsedText takes
 * the table from TreeSitterRuntime::Get, parses its text once and owns the parser and tree until
 * it is destroyed. Its Shape and Tokens methods hand the root node to a short-lived Printer, which
 * walks the tree recursively and cuts token texts out of the stored source by byte offsets.
 */
#include "grammar/tests/GrammarRuntime.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "tests/support/TestEnvironment.h"

namespace velkor::testing {
namespace {

constexpr const char* kGrammarLibrary = "libtree-sitter-velkor-current-clickhouse-docs.so";

// F is deduced from the table field, so the field's declared signature is what the symbol is cast
// to. Nothing checks it against the library, so a field must match the C declaration exactly.
template <typename F>
void Bind(void* library, const char* name, F& target) {
  void* symbol = dlsym(library, name);
  if (!symbol) throw std::runtime_error(std::string("missing runtime symbol ") + name);
  target = reinterpret_cast<F>(symbol);
}

// The expression levels in their fixed order, loosest first.
constexpr std::array<const char*, 8> kLevels = {"scalar_expr",         "logical_or_expr", "logical_and_expr",
                                                "comparison_expr",     "additive_expr",   "multiplicative_expr",
                                                "unary_expr",          "primary_expr"};

// Returns -1 for a type that is not an expression level, which keeps the collapse loop in Shape
// from starting.
int LevelIndex(const char* type) {
  for (size_t i = 0; i < kLevels.size(); ++i) {
    if (std::strcmp(kLevels[i], type) == 0) return static_cast<int>(i);
  }
  return -1;
}

// Escapes line feeds, double quotes and backslashes and copies every other byte as it is, so a
// carriage return or a tab shows up raw in the expected text.
void AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else {
      out += c;
    }
  }
  out += '"';
}

class Printer {
 public:
  // Both arguments are kept as references, so the runtime table and the source text must outlive
  // the printer.
  Printer(const TreeSitterRuntime& ts, const std::string& text) : ts_(ts), text_(text) {}

  std::string Text(TSNode node) const {
    const uint32_t start = ts_.NodeStartByte(node);
    const uint32_t end = ts_.NodeEndByte(node);
    return text_.substr(start, end - start);
  }

  // The node's only child when it sits in field body.
  std::optional<TSNode> OnlyBody(TSNode node) const {
    // Anonymous tokens count as children too, so a node with an operator or a bracket beside its
    // body is not a pass-through.
    if (ts_.NodeChildCount(node) != 1) return std::nullopt;
    const char* field = ts_.NodeFieldNameForChild(node, 0);
    if (!field || std::strcmp(field, "body") != 0) return std::nullopt;
    return ts_.NodeChild(node, 0);
  }

  void Shape(TSNode node, std::string& out) const {
    // Comes first because a missing node covers no source text; the type is the only thing there
    // is to print for it.
    if (ts_.NodeIsMissing(node)) {
      out += "(MISSING ";
      if (ts_.NodeIsNamed(node)) {
        out += ts_.NodeType(node);
      } else {
        AppendQuoted(out, ts_.NodeType(node));
      }
      out += ")";
      return;
    }
    const char* type = ts_.NodeType(node);
    out += "(";
    out += type;
    // Collapse a run of pass-through levels that follow each other in order.
    const int first = LevelIndex(type);
    int level = first;
    // From scalar_expr (0) down to primary_expr (7) through single bodies, this ends with level 7
    // and prints "(scalar_expr..primary_expr". A body that skips a level stops the run, so the
    // skip stays visible in the shape.
    while (level >= 0 && level + 1 < static_cast<int>(kLevels.size())) {
      const auto body = OnlyBody(node);
      if (!body || LevelIndex(ts_.NodeType(*body)) != level + 1) break;
      node = *body;
      ++level;
    }
    if (level != first) {
      out += "..";
      out += ts_.NodeType(node);
    }
    bool anyNamed = false;
    // Node may have moved down the run by now, so the error flag and the children belong to the
    // last level, not to the first.
    const bool error = ts_.NodeIsError(node);
    for (uint32_t i = 0; i < ts_.NodeChildCount(node); ++i) {
      TSNode child = ts_.NodeChild(node, i);
      const bool missing = ts_.NodeIsMissing(child);
      // Anonymous tokens are implied by the node type, except where they were
      // made up by error recovery or stand inside an ERROR.
      if (!ts_.NodeIsNamed(child) && !missing && !error) continue;
      anyNamed = true;
      out += " ";
      if (const char* field = ts_.NodeFieldNameForChild(node, i)) {
        out += field;
        out += ": ";
      }
      if (!ts_.NodeIsNamed(child) && !missing) {
        AppendQuoted(out, Text(child));
      } else {
        Shape(child, out);
      }
    }
    // A node with no printed child shows its source text instead, so an identifier a becomes
    // (identifier "a").
    if (!anyNamed) {
      out += " ";
      AppendQuoted(out, Text(node));
    }
    out += ")";
  }

  void Tokens(TSNode node, std::string& out) const {
    const uint32_t count = ts_.NodeChildCount(node);
    // The space depends only on out being non-empty, so an ERROR nested directly in another one
    // prints as "ERROR[ ERROR[".
    if (ts_.NodeIsError(node)) out += out.empty() ? "ERROR[" : " ERROR[";
    if (count == 0) {
      // Only leaves write text. The check on '[' puts the first token right behind an opening
      // error marker, as in "ERROR[.]".
      if (!out.empty() && out.back() != '[') out += " ";
      if (ts_.NodeIsMissing(node)) {
        out += "MISSING:";
        out += ts_.NodeType(node);
      } else if (ts_.NodeIsNamed(node)) {
        out += ts_.NodeType(node);
        out += ":";
        out += Text(node);
      } else {
        out += Text(node);
      }
    }
    for (uint32_t i = 0; i < count; ++i) Tokens(ts_.NodeChild(node, i), out);
    if (ts_.NodeIsError(node)) out += "]";
  }

 private:
  const TreeSitterRuntime& ts_;
  const std::string& text_;
};

}  // namespace

const TreeSitterRuntime& TreeSitterRuntime::Get() {
  // A function-local static is initialised once even with several threads. If a load or a lookup
  // throws, it stays uninitialised and the next call tries again.
  static const TreeSitterRuntime runtime = [] {
    TreeSitterRuntime r{};
    void* library = dlopen("libtree-sitter.so", RTLD_NOW | RTLD_LOCAL);
    if (!library) throw std::runtime_error(std::string("cannot load the tree-sitter runtime: ") + dlerror());
    Bind(library, "ts_language_abi_version", r.LanguageAbiVersion);
    Bind(library, "ts_language_name", r.LanguageName);
    Bind(library, "ts_language_metadata", r.LanguageMetadata);
    Bind(library, "ts_language_symbol_count", r.LanguageSymbolCount);
    Bind(library, "ts_language_symbol_name", r.LanguageSymbolName);
    Bind(library, "ts_language_symbol_type", r.LanguageSymbolType);
    Bind(library, "ts_language_field_count", r.LanguageFieldCount);
    Bind(library, "ts_language_field_name_for_id", r.LanguageFieldNameForId);
    Bind(library, "ts_parser_new", r.ParserNew);
    Bind(library, "ts_parser_delete", r.ParserDelete);
    Bind(library, "ts_parser_set_language", r.ParserSetLanguage);
    Bind(library, "ts_parser_parse_string", r.ParserParseString);
    Bind(library, "ts_tree_delete", r.TreeDelete);
    Bind(library, "ts_tree_root_node", r.TreeRootNode);
    Bind(library, "ts_node_type", r.NodeType);
    Bind(library, "ts_node_is_named", r.NodeIsNamed);
    Bind(library, "ts_node_is_missing", r.NodeIsMissing);
    Bind(library, "ts_node_is_error", r.NodeIsError);
    Bind(library, "ts_node_has_error", r.NodeHasError);
    Bind(library, "ts_node_child_count", r.NodeChildCount);
    Bind(library, "ts_node_child", r.NodeChild);
    Bind(library, "ts_node_field_name_for_child", r.NodeFieldNameForChild);
    Bind(library, "ts_node_start_byte", r.NodeStartByte);
    Bind(library, "ts_node_end_byte", r.NodeEndByte);
    const auto path = Program(kGrammarLibrary);
    // The handle is kept and not closed here, because language_ and the tables behind it live
    // inside this library.
    r.grammar_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!r.grammar_) throw std::runtime_error(std::string("cannot load the grammar library: ") + dlerror());
    using LanguageFunction = const TSLanguage* (*)();
    LanguageFunction export_ = nullptr;
    Bind(r.grammar_, "tree_sitter_velkor_current_clickhouse_docs", export_);
    r.language_ = export_();
    return r;
  }();
  return runtime;
}

ParsedText::ParsedText(std::string text) : text_(std::move(text)) {
  const auto& ts = TreeSitterRuntime::Get();
  parser_ = ts.ParserNew();
  // The language must be set before parsing, since tree-sitter gives no tree for a parser without
  // one. It refuses a language whose ABI version it does not support.
  if (!ts.ParserSetLanguage(parser_, ts.Language())) throw std::runtime_error("the runtime refused the grammar");
  tree_ = ts.ParserParseString(parser_, nullptr, text_.data(), static_cast<uint32_t>(text_.size()));
  if (!tree_) throw std::runtime_error("the parser returned no tree");
}

ParsedText::~ParsedText() {
  const auto& ts = TreeSitterRuntime::Get();
  if (tree_) ts.TreeDelete(tree_);
  if (parser_) ts.ParserDelete(parser_);
}

// The node points into tree_, so it must not be used after this ParsedText is gone.
TSNode ParsedText::Root() const { return TreeSitterRuntime::Get().TreeRootNode(tree_); }

// Asking the root is enough: the flag covers ERROR and MISSING nodes anywhere below it.
bool ParsedText::HasError() const { return TreeSitterRuntime::Get().NodeHasError(Root()); }

std::string ParsedText::Shape() const {
  std::string out;
  Printer(TreeSitterRuntime::Get(), text_).Shape(Root(), out);
  return out;
}

std::string ParsedText::Tokens() const {
  std::string out;
  Printer(TreeSitterRuntime::Get(), text_).Tokens(Root(), out);
  return out;
}

}  // namespace velkor::testing
