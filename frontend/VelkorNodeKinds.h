#pragma once
// The node kinds the mapper's hottest dispatches ask about (statement
// wrappers, the binary precedence levels, the expression wrappers) and the
// fields they read, resolved to symbol and field ids once per grammar so
// that each question compares integers (see TreeSitterNodeKind). Internal
// to the front end.
#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "frontend/VelkorTreeSitterNode.h"
#include "treesitter/TreeSitterNativeLanguage.h"
#include "treesitter/TreeSitterNodeKind.h"

namespace velkor {

class VelkorNodeKinds {
 public:
  // What a node is to the expression walk.
  enum class Level : std::uint8_t {
    Other,
    StatementWrapper,  // "header" or "statement": a wrapper whose `body` is the real node
    Binary,            // one of the binary precedence levels (logical_or_expr ... multiplicative_expr)
    Wrapper,           // an expression wrapper that holds its expression in `body`
  };

  // The fields the expression walk reads.
  enum class Field : std::uint8_t { Body, Left, Operator, Right };

  explicit VelkorNodeKinds(const TreeSitterNativeLanguage& language) : grammar_(GrammarOf(language)) {
    const TreeSitterNativeLanguage::NativeTreeSitterApi& api = language.Api();
    for (const auto& [name, level] : kLevels) {
      kinds_.push_back({TreeSitterNodeKind(api, name), level});
      if (grammar_ == nullptr) continue;
      // A name may stand for a named and an anonymous symbol; both count,
      // as a comparison of type names would.
      for (const bool named : {true, false}) {
        const std::uint16_t symbol = api.SymbolForName(name, named);
        if (symbol == 0) continue;
        if (symbol >= levels_.size()) levels_.resize(symbol + 1u, Level::Other);
        levels_[symbol] = level;
      }
    }
    for (std::size_t i = 0; i < kFieldNames.size(); ++i) fieldIds_[i] = api.FieldIdForName(kFieldNames[i]);
  }

  // What identifies a grammar for the life of the process: its language
  // object (grammar libraries are never unloaded), or none for every
  // in-memory tree, whose kinds compare by name.
  static const void* GrammarOf(const TreeSitterNativeLanguage& language) {
    return language.Api().HasSymbols() ? language.Api().LanguageFunction() : nullptr;
  }
  const void* Grammar() const { return grammar_; }

  // One symbol read and one table look-up on a real grammar.
  Level LevelOf(const VelkorTreeSitterNode& node) const {
    const TreeSitterNativeLanguage::NativeTreeSitterApi& api = node.Language().Api();
    if (grammar_ != nullptr) {
      const std::uint16_t symbol = api.NodeSymbol(node.Handle());
      return symbol != 0 && symbol < levels_.size() ? levels_[symbol] : Level::Other;
    }
    for (const auto& [kind, level] : kinds_)
      if (kind.Matches(api, node.Handle())) return level;
    return Level::Other;
  }

  bool IsStatementWrapper(const VelkorTreeSitterNode& node) const { return LevelOf(node) == Level::StatementWrapper; }

  // The first child in the field, as VelkorTreeSitterNode::ChildByFieldName
  // gives it, without looking the field's name up.
  std::optional<VelkorTreeSitterNode> Child(const VelkorTreeSitterNode& node, Field field) const {
    const std::size_t index = static_cast<std::size_t>(field);
    if (grammar_ == nullptr) return node.ChildByFieldName(kFieldNames[index]);
    const std::uint16_t id = fieldIds_[index];
    if (id == 0) return std::nullopt;
    return node.Wrap(node.Language().Api().NodeChildByFieldId(node.Handle(), id));
  }

 private:
  static constexpr std::array<std::pair<std::string_view, Level>, 11> kLevels{{
      {"header", Level::StatementWrapper},
      {"statement", Level::StatementWrapper},
      {"logical_or_expr", Level::Binary},
      {"logical_and_expr", Level::Binary},
      {"comparison_expr", Level::Binary},
      {"additive_expr", Level::Binary},
      {"multiplicative_expr", Level::Binary},
      {"scalar_argument_expr", Level::Wrapper},
      {"scalar_expr", Level::Wrapper},
      {"primary_expr", Level::Wrapper},
      {"unary_expr", Level::Wrapper},
  }};
  static constexpr std::array<std::string_view, 4> kFieldNames{{"body", "left", "operator", "right"}};

  const void* grammar_;
  // By symbol id on a real grammar; by name on an in-memory tree.
  std::vector<Level> levels_;
  std::vector<std::pair<TreeSitterNodeKind, Level>> kinds_;
  std::array<std::uint16_t, kFieldNames.size()> fieldIds_{};
};

}  // namespace velkor
