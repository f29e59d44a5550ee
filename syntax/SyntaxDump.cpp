// Records become a stream of text, group and break tokens (a group per
// record and per list), produced from an explicit work list. A one-line dump
// writes the stream straight out; otherwise it is collected, and a layout
// pass decides per group whether it fits on the rest of the line or breaks
// at each of its breaks.
#include "syntax/SyntaxDump.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "syntax/SyntaxRecordFamily.h"

namespace velkor {

namespace {

// Calls visitor(name, value) for each declared property of the record, in
// declaration order, straight from the kinds' field lists.
template <class Visitor>
void VisitFields(const VelkorNode& node, Visitor& visitor) {
  records::Dispatch<SyntaxRecordFamily>(node, [&](const auto& record) {
    using K = std::decay_t<decltype(record)>;
    K::ForEachField(visitor, record);
  });
}

enum class TokenKind : std::uint8_t { Text, Open, Close, Break };

// Text, or a group bracket, or a break that is its text when its group
// stays on one line and a line break when it does not. Names and literals
// are viewed where they live; only values are copied, which keeps a deep
// dump from allocating per token.
struct Token {
  TokenKind Kind = TokenKind::Text;
  std::string_view Static;
  std::string Owned;

  std::string_view Text() const { return Owned.empty() ? Static : std::string_view(Owned); }
};

// Calls visitor(name, mine, theirs) for each declared property of two
// records of the same kind, in declaration order.
template <class Visitor>
void VisitFieldPairs(const VelkorNode& a, const VelkorNode& b, Visitor& visitor) {
  records::Dispatch<SyntaxRecordFamily>(a, [&](const auto& left) {
    using K = std::decay_t<decltype(left)>;
    K::ForEachField(visitor, left, static_cast<const K&>(b));
  });
}

// Tokens of one record, with its nested records left to expand later.
struct Piece {
  const VelkorNode* Node = nullptr;
  Token Value;
};

template <class T>
using IsNodePtr = records::IsRecordPtr<VelkorNode, T>;
using records::IsList;

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

struct FieldVisitor {
  std::vector<Piece>& pieces;

  void Emit(TokenKind kind, std::string_view text = {}) { pieces.push_back({nullptr, {kind, text, {}}}); }
  void EmitOwned(std::string text) { pieces.push_back({nullptr, {TokenKind::Text, {}, std::move(text)}}); }
  void EmitName(const char* name) {
    Emit(TokenKind::Break, " ");
    Emit(TokenKind::Text, name);
    Emit(TokenKind::Text, "=");
  }

  template <class T>
  void operator()(const char* name, const T& value) {
    if constexpr (IsOptional<T>::value) {
      if (value) (*this)(name, *value);
    } else {
      if constexpr (IsNodePtr<T>::value)
        if (!value) return;  // an absent record is left out like an absent optional
      EmitName(name);
      Value(value);
    }
  }

  template <class T>
  void Value(const T& value) {
    if constexpr (IsNodePtr<T>::value) {
      if (value)
        pieces.push_back({value.get(), {}});
      else
        Emit(TokenKind::Text, "null");
    } else if constexpr (IsList<T>::value) {
      if (value.empty()) {
        Emit(TokenKind::Text, "[]");
        return;
      }
      Emit(TokenKind::Open);
      Emit(TokenKind::Text, "[");
      bool first = true;
      for (const auto& element : value) {
        Emit(TokenKind::Break, first ? "" : " ");
        first = false;
        Value(element);
      }
      Emit(TokenKind::Text, "]");
      Emit(TokenKind::Close);
    } else if constexpr (std::is_same_v<T, std::string>) {
      EmitOwned(SyntaxDump::Quote(value));
    } else if constexpr (std::is_same_v<T, bool>) {
      Emit(TokenKind::Text, value ? "true" : "false");
    } else {
      static_assert(std::is_enum_v<T>, "teach the syntax dump this property type");
      static_assert(std::is_same_v<decltype(ToString(value)), std::string_view>,
                    "member names are viewed, so they must live as long as the program");
      Emit(TokenKind::Text, ToString(value));
    }
  }
};

// Compares the properties of two records of one kind as their dumps would
// read; nested records are left on the work list.
struct FieldComparer {
  std::vector<std::pair<const VelkorNode*, const VelkorNode*>>& work;
  bool Same = true;

  template <class T>
  void operator()(const char*, const T& a, const T& b) {
    if (Same) Same = Equal(a, b);
  }

  // What the dump leaves out: an empty optional, and an absent record
  // (also inside an optional).
  template <class T>
  static bool Written(const T& value) {
    if constexpr (IsOptional<T>::value) {
      return value.has_value() && Written(*value);
    } else if constexpr (IsNodePtr<T>::value) {
      return value != nullptr;
    } else {
      return true;
    }
  }

  template <class T>
  bool Equal(const T& a, const T& b) {
    if constexpr (IsOptional<T>::value) {
      const bool written = Written(a);
      if (written != Written(b)) return false;
      return !written || Equal(*a, *b);
    } else if constexpr (IsNodePtr<T>::value) {
      work.emplace_back(a.get(), b.get());
      return true;
    } else if constexpr (IsList<T>::value) {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i)
        if (!Equal(a[i], b[i])) return false;
      return true;
    } else {
      static_assert(std::is_same_v<T, std::string> || std::is_same_v<T, bool> || std::is_enum_v<T>,
                    "teach the syntax dump this property type");
      return a == b;
    }
  }
};

// Hands every record's tokens to `sink` in order, outermost first, without
// recursion.
template <class Sink>
void Tokenize(const VelkorNode* root, const SyntaxDumpOptions& options, Sink&& sink) {
  std::vector<Piece> work{{root, {}}};
  std::vector<Piece> pieces;
  while (!work.empty()) {
    Piece item = std::move(work.back());
    work.pop_back();
    if (!item.Node) {
      sink(std::move(item.Value));
      continue;
    }
    pieces.clear();
    FieldVisitor visitor{pieces};
    visitor.Emit(TokenKind::Open);
    visitor.Emit(TokenKind::Text, "(");
    visitor.Emit(TokenKind::Text, item.Node->KindName());
    if (options.Spans) visitor.EmitOwned(" @" + item.Node->Span().ToString());
    VisitFields(*item.Node, visitor);
    visitor.Emit(TokenKind::Text, ")");
    visitor.Emit(TokenKind::Close);
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) work.push_back(std::move(*it));
  }
}

// Columns a text takes: code points, not bytes.
std::size_t Columns(std::string_view text) {
  std::size_t columns = 0;
  for (const char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++columns;
  return columns;
}

std::string Layout(const std::vector<Token>& tokens, std::size_t width) {
  std::string out;
  // Text glued after each token up to the next break, right to left.
  std::vector<std::size_t> glued(tokens.size() + 1, 0);
  for (std::size_t i = tokens.size(); i-- > 0;) {
    const Token& token = tokens[i];
    if (token.Kind != TokenKind::Break)
      glued[i] = (token.Kind == TokenKind::Text ? Columns(token.Text()) : 0) + glued[i + 1];
  }
  // One-line width of each group, plus the text that sticks to its end
  // (closing brackets up to the next break), at the group's open token.
  std::vector<std::size_t> fits(tokens.size(), 0);
  {
    std::vector<std::pair<std::size_t, std::size_t>> open;  // (index, total width before it)
    std::size_t total = 0;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      const Token& token = tokens[i];
      if (token.Kind == TokenKind::Open) {
        open.emplace_back(i, total);
      } else if (token.Kind == TokenKind::Close) {
        fits[open.back().first] = total - open.back().second + glued[i + 1];
        open.pop_back();
      } else {
        total += Columns(token.Text());
      }
    }
  }

  struct Group {
    bool Broken = false;
    std::size_t Indent = 0;
  };
  std::vector<Group> groups;
  std::size_t column = 0;
  std::size_t lineIndent = 0;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const Token& token = tokens[i];
    switch (token.Kind) {
      case TokenKind::Open: {
        const bool insideFlat = !groups.empty() && !groups.back().Broken;
        const bool broken = !insideFlat && column + fits[i] > width;
        groups.push_back({broken, std::min(lineIndent + 2, SyntaxDumpOptions::kMaxIndent)});
        break;
      }
      case TokenKind::Close:
        groups.pop_back();
        break;
      case TokenKind::Break:
        if (!groups.empty() && groups.back().Broken) {
          lineIndent = groups.back().Indent;
          out += '\n';
          out.append(lineIndent, ' ');
          column = lineIndent;
        } else {
          out += token.Text();
          column += Columns(token.Text());
        }
        break;
      case TokenKind::Text:
        out += token.Text();
        column += Columns(token.Text());
        break;
    }
  }
  return out;
}

}  // namespace

std::string SyntaxDump::Render(const VelkorNode* node, const SyntaxDumpOptions& options) {
  if (!node) return "null";
  if (options.Width == 0) {
    // One line: every break is its flat text, so no layout pass is needed.
    std::string out;
    Tokenize(node, options, [&](Token&& token) { out += token.Text(); });
    return out;
  }
  std::vector<Token> tokens;
  Tokenize(node, options, [&](Token&& token) { tokens.push_back(std::move(token)); });
  return Layout(tokens, options.Width);
}

bool SyntaxDump::SameIgnoringSpans(const VelkorNode* a, const VelkorNode* b) {
  std::vector<std::pair<const VelkorNode*, const VelkorNode*>> work{{a, b}};
  FieldComparer comparer{work};
  while (!work.empty()) {
    const auto [left, right] = work.back();
    work.pop_back();
    if (left == right) continue;  // the same record, or both absent
    if (!left || !right || left->NodeKind() != right->NodeKind()) return false;
    VisitFieldPairs(*left, *right, comparer);
    if (!comparer.Same) return false;
  }
  return true;
}

std::string SyntaxDump::Quote(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string quoted = "\"";
  for (const char c : text) {
    switch (c) {
      case '"':
        quoted += "\\\"";
        break;
      case '\\':
        quoted += "\\\\";
        break;
      case '\n':
        quoted += "\\n";
        break;
      case '\r':
        quoted += "\\r";
        break;
      case '\t':
        quoted += "\\t";
        break;
      default: {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
          quoted += "\\x";
          quoted += kHex[byte >> 4];
          quoted += kHex[byte & 0xF];
        } else {
          quoted += c;
        }
      }
    }
  }
  quoted += '"';
  return quoted;
}

}  // namespace velkor
