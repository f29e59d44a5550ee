// The syntax gate's diagnostics walk and the messages it gives.
#include "frontend/TreeSitterClickHouseSyntaxGate.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <set>

#include "frontend/VelkorGrammar.h"
#include "frontend/VelkorMapperFamilies.h"
#include "support/ResourceLimitOperation.h"
#include "syntax/DiagnosticCodes.h"
#include "syntax/Exceptions.h"
#include "syntax/Text.h"
#include "treesitter/TreeSitterNativeLanguage.h"
#include "treesitter/TreeSitterNodeKind.h"
#include "treesitter/TreeSitterTree.h"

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

bool IsUnicodeLetter(char32_t c) { return u_isalpha(static_cast<UChar32>(c)) != 0; }

std::optional<std::string> LeadingMethodName(std::string_view snippet) {
  std::string_view rest = text::TrimStart(snippet);
  if (!rest.empty() && rest.front() == '.') rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  std::size_t pos = 0;
  const char32_t first = text::DecodeUtf8(rest, pos);
  if (first != '_' && !IsUnicodeLetter(first)) return std::nullopt;
  std::size_t end = pos;
  while (end < rest.size()) {
    std::size_t next = end;
    if (!text::IsWordCharacter(text::DecodeUtf8(rest, next))) break;
    end = next;
  }
  return std::string(rest.substr(0, end));
}

std::optional<std::string> UnsupportedDialectSyntaxMessage(std::string_view snippet) {
  const std::optional<std::string> name = LeadingMethodName(snippet);
  const std::optional<std::string> dialect = mapping::UnsupportedQueryStepDialect(name);
  if (!dialect) return std::nullopt;
  return "'." + *name + "' is " + *dialect + "-specific syntax and is not supported by ClickHouse.";
}

std::string_view FriendlyExpected(std::string_view type) {
  while (!type.empty() && type.front() == '"') type.remove_prefix(1);
  while (!type.empty() && type.back() == '"') type.remove_suffix(1);
  return type;
}

// Node kinds the messages ask about, each a bit of Frame::Kinds.
enum KindBit : unsigned {
  kSelectStep = 1u << 0,
  kCallStatement = 1u << 1,
  kProcedureBlock = 1u << 2,
  kWithBlock = 1u << 3,
  kInlineTableType = 1u << 4,
};

struct KindName {
  const char* Type;
  unsigned Bit;
};

constexpr std::array<KindName, 5> kKindNames{{
    {"select_step", kSelectStep},
    {"call_stmt", kCallStatement},
    {"procedure_block", kProcedureBlock},
    {"with_block", kWithBlock},
    {"inline_table_type", kInlineTableType},
}};

// How many nodes the walks visit between two checks of the operation scope.
constexpr std::uint32_t kNodesPerCheckpoint = 4096;

// One syntax-diagnostics walk over a tree with a parse error.
class DiagnosticCollector {
 public:
  DiagnosticCollector(const TreeSitterNativeLanguage& language, const SourceText& source)
      : language_(language), api_(language.Api()), source_(source), identifier_(api_, "identifier") {
    for (std::size_t i = 0; i < kContextLabels.size(); ++i) labelKinds_[i] = TreeSitterNodeKind(api_, kContextLabels[i].Type);
    for (std::size_t i = 0; i < kKindNames.size(); ++i) bitKinds_[i] = TreeSitterNodeKind(api_, kKindNames[i].Type);
  }

  std::vector<VelkorDiagnostic> Collect(const Node& root) {
    Walk(root);
    if (diagnostics_.empty()) diagnostics_.push_back(ForNode(root, Enclosing{}));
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
  // What the enclosing nodes of a node are, gathered on the way down: the
  // kinds among them that the messages ask about, and the label of the
  // innermost one that has a label.
  struct Enclosing {
    unsigned Kinds = 0;
    const char* Context = nullptr;
  };

  // A node with an error somewhere below it, whose children are being
  // walked; the frames are the ancestor path of the node being examined.
  struct Frame {
    Node Self;
    Enclosing Inside;  // its own kind and label included
    std::unique_ptr<TreeSitterNativeLanguage::NativeTreeSitterApi::ChildWalk> Children;
    bool FoundError = false;
  };

  void Tick() {
    if (++visited_ % kNodesPerCheckpoint == 0) ResourceLimitOperation::Checkpoint();
  }

  bool CarriesError(const Node& n) const {
    return language_.NodeHasError(n) || language_.NodeIsError(n) || language_.NodeIsMissing(n);
  }

  Enclosing Around() const { return frames_.empty() ? Enclosing{} : frames_.back().Inside; }

  // Depth-first in child order, descending only into children that carry
  // an error. An explicit stack keeps deep trees off the call stack; each
  // child is reached once through its parent's cursor.
  void Walk(const Node& root) {
    Visit(root);
    while (!frames_.empty()) {
      Frame& top = frames_.back();
      Node child;
      std::uint16_t field = 0;
      bool found = false;
      while (top.Children->Next(child, field)) {
        Tick();
        if (!language_.NodeIsNull(child) && CarriesError(child)) {
          found = true;
          break;
        }
      }
      if (found) {
        top.FoundError = true;
        Visit(child);
        continue;
      }
      // The error lies in the node itself when none of its children has one.
      const Node self = top.Self;
      const bool reportSelf = !top.FoundError;
      frames_.pop_back();
      if (reportSelf) diagnostics_.push_back(ForNode(self, Around()));
    }
  }

  // Reports the node when it is where the error lies; otherwise pushes the
  // frame with which to walk its children.
  void Visit(const Node& node) {
    const Enclosing around = Around();
    if (language_.NodeIsMissing(node) || language_.NodeIsError(node)) {
      diagnostics_.push_back(ForNode(node, around));
      return;
    }
    if (!language_.NodeHasError(node)) return;
    Enclosing inside = around;
    for (std::size_t i = 0; i < bitKinds_.size(); ++i)
      if (bitKinds_[i].Matches(api_, node)) inside.Kinds |= kKindNames[i].Bit;
    for (std::size_t i = 0; i < labelKinds_.size(); ++i)
      if (labelKinds_[i].Matches(api_, node)) {
        inside.Context = kContextLabels[i].Label;
        break;
      }
    frames_.push_back(
        Frame{node, inside, std::make_unique<TreeSitterNativeLanguage::NativeTreeSitterApi::ChildWalk>(api_, node)});
  }

  std::string NodeText(const Node& n) const {
    const std::uint32_t startByte = language_.NodeStartByte(n);
    const std::int32_t start = source_.ByteToUtf16(startByte);
    const std::int32_t end = source_.ByteToUtf16(std::max(startByte, language_.NodeEndByte(n)));
    return std::string(source_.Slice(start, end - start));
  }

  // Visits every "identifier" node in and below `node` in pre-order until
  // `visit` returns false. The messages want the first, the last or the
  // first two, so no text is copied here: on a broken document the node can
  // be an ERROR that spans the whole text.
  template <class Visitor>
  void ForEachIdentifier(const Node& node, Visitor&& visit) {
    std::vector<Node> stack{node};
    std::vector<Node> children;
    while (!stack.empty()) {
      const Node current = stack.back();
      stack.pop_back();
      Tick();
      if (identifier_.Matches(api_, current) && !visit(current)) return;
      children.clear();
      api_.ForEachChild(current, [&](const Node& child, std::uint16_t) {
        if (!language_.NodeIsNull(child)) children.push_back(child);
        return true;
      });
      stack.insert(stack.end(), children.rbegin(), children.rend());
    }
  }

  std::optional<Node> FirstIdentifier(const Node& node) {
    std::optional<Node> first;
    ForEachIdentifier(node, [&](const Node& id) {
      first = id;
      return false;
    });
    return first;
  }

  std::optional<Node> LastIdentifier(const Node& node) {
    std::optional<Node> last;
    ForEachIdentifier(node, [&](const Node& id) {
      last = id;
      return true;
    });
    return last;
  }

  bool HasTwoIdentifiers(const Node& node) {
    int count = 0;
    ForEachIdentifier(node, [&](const Node&) { return ++count < 2; });
    return count >= 2;
  }

  // `snippet` is the node's text without surrounding white space.
  std::string SyntaxMessageForNode(const Node& node, const Enclosing& around, std::string_view snippet) {
    const auto inside = [&](unsigned kind) { return (around.Kinds & kind) != 0; };
    if (language_.NodeIsMissing(node)) {
      const std::string expected(FriendlyExpected(language_.NodeTypeView(node)));
      if (expected == ")" && inside(kSelectStep)) return "Expected ')' to close select(...).";
      if (expected == ")" && inside(kCallStatement)) return "Expected ')' to close call arguments.";
      if (expected == "}" && inside(kProcedureBlock)) return "Expected '}' to close procedure block.";
      if (expected == "}" && inside(kWithBlock)) return "Expected '}' to close with block.";
      if (around.Context == nullptr) return "Expected '" + expected + "'.";
      return "Expected '" + expected + "' in " + around.Context + ".";
    }
    if (snippet == ".") return "Expected query step name after '.'.";
    if (const std::optional<std::string> name = LeadingMethodName(snippet);
        name && (*name == "innerJoin" || *name == "leftJoin" || *name == "rightJoin" || *name == "fullJoin") &&
        !text::ContainsWholeWord(snippet, "on"))
      return "Join step '." + *name + "' expects '<source> on <predicate>'.";
    if (snippet.starts_with("view ") || snippet.starts_with("materialized view ")) {
      if (const std::optional<Node> id = FirstIdentifier(node))
        return "Expected '=' after view name '" + NodeText(*id) + "'.";
    }
    if (inside(kInlineTableType)) {
      if (const std::optional<Node> id = LastIdentifier(node)) {
        const std::string name = NodeText(*id);
        if (!text::IsNullOrWhiteSpace(name)) return "Expected ': <type>' after column name '" + name + "'.";
      }
    }
    if (snippet.starts_with("{") && snippet.find(" as ") != std::string_view::npos &&
        HasTwoIdentifiers(node))
      return "Import aliases use 'exported -> local'.";
    if (snippet.find("<[") != std::string_view::npos)
      return "Multi-row relation literal rows must match the header column count.";
    return "Unexpected Velkor syntax.";
  }

  VelkorDiagnostic ForNode(const Node& node, const Enclosing& around) {
    const std::uint32_t start = language_.NodeStartByte(node);
    const std::uint32_t end = language_.NodeEndByte(node);
    const std::string full = NodeText(node);
    const std::string_view snippet = text::Trim(full);
    std::string code = codes::kParseError;
    std::string message;
    if (std::optional<std::string> unsupported = UnsupportedDialectSyntaxMessage(snippet)) {
      code = codes::kClickHouseUnsupportedFeature;
      message = std::move(*unsupported);
    } else {
      message = SyntaxMessageForNode(node, around, snippet);
    }
    return VelkorDiagnostic(std::move(code), DiagnosticSeverity::Error, std::move(message),
                            source_.GetSpanOfBytes(start, end));
  }

  const TreeSitterNativeLanguage& language_;
  const TreeSitterNativeLanguage::NativeTreeSitterApi& api_;
  const SourceText& source_;
  TreeSitterNodeKind identifier_;
  std::array<TreeSitterNodeKind, kContextLabels.size()> labelKinds_;
  std::array<TreeSitterNodeKind, kKindNames.size()> bitKinds_;
  std::vector<Frame> frames_;
  std::vector<VelkorDiagnostic> diagnostics_;
  std::uint32_t visited_ = 0;
};

}  // namespace

std::vector<VelkorDiagnostic> TreeSitterClickHouseSyntaxGate::Parse(std::string_view text) {
  const TreeSitterNativeLanguage& language = VelkorGrammar::Language();
  const TreeSitterTree tree = language.ParseTree(VelkorGrammar::ThreadParser(), nullptr, text);
  if (!tree) throw InvalidOperationException("Tree-sitter returned no parse tree.");
  return DiagnosticsForTree(language, tree.Get(), text);
}

std::vector<VelkorDiagnostic> TreeSitterClickHouseSyntaxGate::DiagnosticsForTree(const TSTree* tree,
                                                                                 std::string_view text) {
  return DiagnosticsForTree(VelkorGrammar::Language(), tree, text);
}

std::vector<VelkorDiagnostic> TreeSitterClickHouseSyntaxGate::DiagnosticsForTree(
    const TreeSitterNativeLanguage& language, const TSTree* tree, std::string_view text) {
  // A clean tree costs one check and no copy of the text.
  if (!language.NodeHasError(language.RootNode(tree))) return {};
  return DiagnosticsForTree(language, tree, SourceText(std::string(text)));
}

std::vector<VelkorDiagnostic> TreeSitterClickHouseSyntaxGate::DiagnosticsForTree(
    const TreeSitterNativeLanguage& language, const TSTree* tree, const SourceText& text) {
  const Node root = language.RootNode(tree);
  if (!language.NodeHasError(root)) return {};
  return DiagnosticCollector(language, text).Collect(root);
}

}  // namespace velkor
