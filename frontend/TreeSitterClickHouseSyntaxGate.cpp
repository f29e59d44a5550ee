// Parsing, syntax diagnostics and offset conversion of the syntax gate.
#include "frontend/TreeSitterClickHouseSyntaxGate.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <optional>
#include <set>

#include "frontend/TreeSitterNativeLanguage.h"
#include "syntax/Exceptions.h"
#include "syntax/Text.h"

namespace velkor {

namespace {

using Node = TreeSitterNodeHandle;

struct ContextLabel {
  const char* Type;
  const char* Label;
};

constexpr std::array<ContextLabel, 7> kContextLabels{{
    {"view_def", "view declaration"},
    {"join_step", "join step"},
    {"where_step", "where(...)"},
    {"with_block", "with block"},
    {"select_step", "select(...)"},
    {"procedure_block", "procedure block"},
    {"inline_table_type", "table column list"},
}};

struct DialectMethod {
  const char* Name;
  const char* Dialect;
};

constexpr std::array<DialectMethod, 10> kDialectMethods{{
    {"asofJoin", "DuckDB"},
    {"leftAsofJoin", "DuckDB"},
    {"unionByName", "DuckDB"},
    {"unionAllByName", "DuckDB"},
    {"insertByName", "DuckDB"},
    {"outerApply", "SQL Server/Oracle"},
    {"forJsonAuto", "SQL Server"},
    {"forJsonPath", "SQL Server"},
    {"tableSample", "SQL Server"},
    {"tableSampleSystem", "SQL Server"},
}};

const char* LabelOf(std::string_view type) {
  for (const ContextLabel& entry : kContextLabels)
    if (type == entry.Type) return entry.Label;
  return nullptr;
}

bool IsLetter(char32_t c) { return u_isalpha(static_cast<UChar32>(c)) != 0; }

bool IsDigit(char32_t c) {
  if (c >= '0' && c <= '9') return true;
  return c > 0xFF && u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER;
}

bool IsWordCharacter(char32_t c) { return c == '_' || IsLetter(c) || IsDigit(c); }

// The code point that ends right before `pos`.
char32_t PreviousCodePoint(std::string_view text, std::size_t pos) {
  std::size_t start = pos - 1;
  while (start > 0 && pos - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  std::size_t cursor = start;
  const char32_t c = text::DecodeUtf8(text, cursor);
  return cursor == pos ? c : text::kReplacementCharacter;
}

std::optional<std::string> LeadingMethodName(std::string_view snippet) {
  std::string_view rest = text::TrimStart(snippet);
  if (!rest.empty() && rest.front() == '.') rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  std::size_t pos = 0;
  const char32_t first = text::DecodeUtf8(rest, pos);
  if (first != '_' && !IsLetter(first)) return std::nullopt;
  std::size_t end = pos;
  while (end < rest.size()) {
    std::size_t next = end;
    if (!IsWordCharacter(text::DecodeUtf8(rest, next))) break;
    end = next;
  }
  return std::string(rest.substr(0, end));
}

bool ContainsWord(std::string_view text, std::string_view word) {
  if (word.empty()) return false;
  for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    const bool boundaryBefore = at == 0 || !IsWordCharacter(PreviousCodePoint(text, at));
    std::size_t after = at + word.size();
    const bool boundaryAfter = after >= text.size() || !IsWordCharacter(text::DecodeUtf8(text, after));
    if (boundaryBefore && boundaryAfter) return true;
  }
  return false;
}

std::optional<std::string> UnsupportedDialectSyntaxMessage(std::string_view snippet) {
  const std::optional<std::string> name = LeadingMethodName(snippet);
  if (!name) return std::nullopt;
  for (const DialectMethod& method : kDialectMethods)
    if (*name == method.Name)
      return "'." + *name + "' is " + method.Dialect + "-specific syntax and is not supported by ClickHouse.";
  return std::nullopt;
}

std::string_view FriendlyExpected(std::string_view type) {
  while (!type.empty() && type.front() == '"') type.remove_prefix(1);
  while (!type.empty() && type.back() == '"') type.remove_suffix(1);
  return type;
}

// One syntax-diagnostics walk over a tree with a parse error.
class DiagnosticCollector {
 public:
  DiagnosticCollector(const TreeSitterNativeLanguage& language, std::string_view text)
      : language_(language), source_(std::string(text)) {}

  std::vector<VelkorDiagnostic> Collect(const Node& root) {
    Walk(root);
    if (diagnostics_.empty()) diagnostics_.push_back(ForNode(root, nullptr));
    std::vector<VelkorDiagnostic> unique;
    std::set<std::string> seen;
    for (VelkorDiagnostic& d : diagnostics_) {
      const std::string key = std::to_string(d.Span().Start.Offset) + ":" + std::to_string(d.Span().End.Offset) +
                              ":" + d.Message();
      if (seen.insert(key).second) unique.push_back(std::move(d));
    }
    std::stable_sort(unique.begin(), unique.end(), [](const VelkorDiagnostic& a, const VelkorDiagnostic& b) {
      if (a.Span().Start.Offset != b.Span().Start.Offset) return a.Span().Start.Offset < b.Span().Start.Offset;
      return a.Span().End.Offset < b.Span().End.Offset;
    });
    return unique;
  }

 private:
  struct Frame {
    Node Self;
    std::vector<Node> Kept;
    std::size_t Next = 0;
  };

  bool CarriesError(const Node& n) const {
    return language_.NodeHasError(n) || language_.NodeIsError(n) || language_.NodeIsMissing(n);
  }

  std::vector<Node> KeptChildren(const Node& n) const {
    std::vector<Node> kept;
    const std::uint32_t count = language_.NodeChildCount(n);
    for (std::uint32_t i = 0; i < count; ++i) {
      const Node child = language_.NodeChild(n, i);
      if (!language_.NodeIsNull(child) && CarriesError(child)) kept.push_back(child);
    }
    return kept;
  }

  // Depth-first in child order, descending only into children that carry
  // an error. An explicit stack keeps deep trees off the call stack; the
  // frames are the ancestor path of the node being examined.
  void Walk(const Node& root) {
    std::optional<Frame> rootFrame = Visit(root, nullptr);
    if (!rootFrame) return;
    frames_.push_back(std::move(*rootFrame));
    while (!frames_.empty()) {
      Frame& top = frames_.back();
      if (top.Next >= top.Kept.size()) {
        frames_.pop_back();
        continue;
      }
      const Node child = top.Kept[top.Next++];
      const Node parent = top.Self;
      if (std::optional<Frame> frame = Visit(child, &parent)) frames_.push_back(std::move(*frame));
    }
  }

  // Reports the node when it is where the error lies; otherwise returns the
  // frame with which to walk its erroneous children.
  std::optional<Frame> Visit(const Node& node, const Node* parent) {
    std::vector<Node> kept = KeptChildren(node);
    if (language_.NodeIsMissing(node) || language_.NodeIsError(node) ||
        (language_.NodeHasError(node) && kept.empty())) {
      diagnostics_.push_back(ForNode(node, parent));
      return std::nullopt;
    }
    if (kept.empty()) return std::nullopt;
    return Frame{node, std::move(kept), 0};
  }

  bool HasAncestor(std::string_view type) const {
    for (const Frame& f : frames_)
      if (language_.NodeType(f.Self) == type) return true;
    return false;
  }

  std::string MostSpecificContext(const std::string& parentType) const {
    for (auto it = frames_.rbegin(); it != frames_.rend(); ++it)
      if (const char* label = LabelOf(language_.NodeType(it->Self))) return label;
    const char* label = LabelOf(parentType);
    return label ? label : "";
  }

  std::string NodeText(const Node& n) const {
    return TreeSitterClickHouseSyntaxGate::TextForByteRange(source_, language_.NodeStartByte(n),
                                                            language_.NodeEndByte(n));
  }

  // Texts of every "identifier" node in and below `node`, in pre-order.
  std::vector<std::string> IdentifierTexts(const Node& node) const {
    std::vector<std::string> texts;
    std::vector<Node> stack{node};
    while (!stack.empty()) {
      const Node current = stack.back();
      stack.pop_back();
      if (language_.NodeType(current) == "identifier") texts.push_back(NodeText(current));
      for (std::uint32_t i = language_.NodeChildCount(current); i > 0; --i) {
        const Node child = language_.NodeChild(current, i - 1);
        if (!language_.NodeIsNull(child)) stack.push_back(child);
      }
    }
    return texts;
  }

  std::string SyntaxMessageForNode(const Node& node, const Node* parent) const {
    const std::string type = language_.NodeType(node);
    const std::string parentType = parent ? language_.NodeType(*parent) : std::string();
    if (language_.NodeIsMissing(node)) {
      const std::string expected(FriendlyExpected(type));
      if (expected == ")" && HasAncestor("select_step")) return "Expected ')' to close select(...).";
      if (expected == ")" && HasAncestor("call_stmt")) return "Expected ')' to close call arguments.";
      if (expected == "}" && HasAncestor("procedure_block")) return "Expected '}' to close procedure block.";
      if (expected == "}" && HasAncestor("with_block")) return "Expected '}' to close with block.";
      const std::string context = MostSpecificContext(parentType);
      if (text::IsNullOrWhiteSpace(context)) return "Expected '" + expected + "'.";
      return "Expected '" + expected + "' in " + context + ".";
    }
    const std::string full = NodeText(node);
    const std::string_view snippet = text::Trim(full);
    if (snippet == ".") return "Expected query step name after '.'.";
    if (const std::optional<std::string> name = LeadingMethodName(snippet);
        name && (*name == "innerJoin" || *name == "leftJoin" || *name == "rightJoin" || *name == "fullJoin") &&
        !ContainsWord(snippet, "on"))
      return "Join step '." + *name + "' expects '<source> on <predicate>'.";
    if (snippet.starts_with("view ") || snippet.starts_with("materialized view ")) {
      const std::vector<std::string> ids = IdentifierTexts(node);
      if (!ids.empty()) return "Expected '=' after view name '" + ids.front() + "'.";
    }
    if (parentType == "inline_table_type" || HasAncestor("inline_table_type")) {
      const std::vector<std::string> ids = IdentifierTexts(node);
      if (!ids.empty() && !text::IsNullOrWhiteSpace(ids.back()))
        return "Expected ': <type>' after column name '" + ids.back() + "'.";
    }
    if (snippet.starts_with("{") && snippet.find(" as ") != std::string_view::npos &&
        IdentifierTexts(node).size() >= 2)
      return "Import aliases use 'exported -> local'.";
    if (snippet.find("<[") != std::string_view::npos)
      return "Multi-row relation literal rows must match the header column count.";
    return "Unexpected Velkor syntax.";
  }

  VelkorDiagnostic ForNode(const Node& node, const Node* parent) const {
    const std::uint32_t start = language_.NodeStartByte(node);
    const std::uint32_t end = language_.NodeEndByte(node);
    const std::string full = NodeText(node);
    const std::string_view snippet = text::Trim(full);
    std::string code = "VELKOR_PARSE_ERROR";
    std::string message;
    if (std::optional<std::string> unsupported = UnsupportedDialectSyntaxMessage(snippet)) {
      code = "VELKOR_CLICKHOUSE_UNSUPPORTED_FEATURE";
      message = std::move(*unsupported);
    } else {
      message = SyntaxMessageForNode(node, parent);
    }
    return VelkorDiagnostic(std::move(code), DiagnosticSeverity::Error, std::move(message),
                            source_.GetSpanOfBytes(start, end));
  }

  const TreeSitterNativeLanguage& language_;
  SourceText source_;
  std::vector<Frame> frames_;
  std::vector<VelkorDiagnostic> diagnostics_;
};

// Where the character holding `byteOffset` starts, in bytes and UTF-16
// units; the text's end when the offset lies at or past it. Ill-formed
// bytes count as U+FFFD, as SourceText counts them.
std::pair<std::size_t, std::int32_t> ElementStart(std::string_view text, std::uint32_t byteOffset) {
  std::size_t pos = 0;
  std::int64_t utf16 = 0;
  while (pos < text.size() && pos < byteOffset) {
    std::size_t next = pos;
    const char32_t c = text::DecodeUtf8(text, next);
    if (next > byteOffset) break;
    utf16 += c >= 0x10000 ? 2 : 1;
    pos = next;
  }
  return {pos, static_cast<std::int32_t>(utf16)};
}

}  // namespace

std::vector<VelkorDiagnostic> TreeSitterClickHouseSyntaxGate::Parse(std::string_view text) {
  const TreeSitterNativeLanguage& language = Language();
  TSTree* tree = language.ParseTree(ThreadParser(), nullptr, text);
  if (tree == nullptr) throw InvalidOperationException("Tree-sitter returned no parse tree.");
  struct Deleter {
    const TreeSitterNativeLanguage& Language;
    TSTree* Tree;
    ~Deleter() { Language.DeleteTree(Tree); }
  } deleter{language, tree};
  return DiagnosticsForTree(language, tree, text);
}

TSTree* TreeSitterClickHouseSyntaxGate::ParseTree(TSParser* parser, const TSTree* oldTree, std::string_view text) {
  if (parser == nullptr) throw InvalidOperationException("Tree-sitter ClickHouse parser was not initialized.");
  return Language().ParseTree(parser, oldTree, text);
}

void TreeSitterClickHouseSyntaxGate::EditTree(TSTree* tree, const TreeSitterInputEdit& edit) {
  if (tree != nullptr) Language().Api().TreeEdit(tree, edit);
}

void TreeSitterClickHouseSyntaxGate::DeleteParser(TSParser* parser) {
  if (parser != nullptr) Language().DeleteParser(parser);
}

void TreeSitterClickHouseSyntaxGate::DeleteTree(TSTree* tree) {
  if (tree != nullptr) Language().DeleteTree(tree);
}

VelkorTreeSitterNode TreeSitterClickHouseSyntaxGate::RootNode(const TSTree* tree, std::string text) {
  if (tree == nullptr) throw InvalidOperationException("Tree-sitter parse tree is not initialized.");
  return RootNode(tree, SourceText::From(std::move(text)));
}

VelkorTreeSitterNode TreeSitterClickHouseSyntaxGate::RootNode(const TSTree* tree,
                                                              std::shared_ptr<const SourceText> text) {
  if (tree == nullptr) throw InvalidOperationException("Tree-sitter parse tree is not initialized.");
  const TreeSitterNativeLanguage& language = Language();
  return VelkorTreeSitterNode(language, std::move(text), language.RootNode(tree));
}

std::vector<VelkorTreeSitterChangedRange> TreeSitterClickHouseSyntaxGate::ChangedRanges(const TSTree* oldTree,
                                                                                        const TSTree* newTree,
                                                                                        const SourceText& newText) {
  std::vector<VelkorTreeSitterChangedRange> result;
  if (oldTree == nullptr || newTree == nullptr) return result;
  for (const TreeSitterRange& r : Language().ChangedRanges(oldTree, newTree))
    result.push_back({r.StartByte, r.EndByte, ToPublicPoint(r.StartPoint), ToPublicPoint(r.EndPoint),
                      SpanForByteRange(newText, r.StartByte, r.EndByte)});
  return result;
}

std::vector<VelkorDiagnostic> TreeSitterClickHouseSyntaxGate::DiagnosticsForTree(const TSTree* tree,
                                                                                 std::string_view text) {
  return DiagnosticsForTree(Language(), tree, text);
}

std::vector<VelkorDiagnostic> TreeSitterClickHouseSyntaxGate::DiagnosticsForTree(
    const TreeSitterNativeLanguage& language, const TSTree* tree, std::string_view text) {
  const Node root = language.RootNode(tree);
  // A clean tree costs one check and no allocation.
  if (!language.NodeHasError(root)) return {};
  return DiagnosticCollector(language, text).Collect(root);
}

std::int32_t TreeSitterClickHouseSyntaxGate::CharOffsetForByteOffset(std::string_view text,
                                                                     std::uint32_t byteOffset) {
  return ElementStart(text, byteOffset).second;
}

std::int32_t TreeSitterClickHouseSyntaxGate::CharOffsetForByteOffset(const SourceText& text,
                                                                     std::uint32_t byteOffset) {
  return text.ByteToUtf16(byteOffset);
}

SourceSpan TreeSitterClickHouseSyntaxGate::SpanForByteRange(std::string_view, const SourceText& sourceText,
                                                            std::uint32_t startByte, std::uint32_t endByte) {
  return sourceText.GetSpanOfBytes(startByte, endByte);
}

SourceSpan TreeSitterClickHouseSyntaxGate::SpanForByteRange(const SourceText& sourceText, std::uint32_t startByte,
                                                            std::uint32_t endByte) {
  return sourceText.GetSpanOfBytes(startByte, endByte);
}

std::string TreeSitterClickHouseSyntaxGate::TextForByteRange(std::string_view text, std::uint32_t startByte,
                                                             std::uint32_t endByte) {
  const std::size_t start = ElementStart(text, startByte).first;
  const std::size_t end = ElementStart(text, std::max(startByte, endByte)).first;
  return std::string(text.substr(start, end - start));
}

std::string TreeSitterClickHouseSyntaxGate::TextForByteRange(const SourceText& text, std::uint32_t startByte,
                                                             std::uint32_t endByte) {
  const std::int32_t start = text.ByteToUtf16(startByte);
  const std::int32_t end = text.ByteToUtf16(std::max(startByte, endByte));
  return std::string(text.Slice(start, end - start));
}

}  // namespace velkor
