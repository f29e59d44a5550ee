#pragma once
// The node kinds the mapper's hottest dispatches ask about (statement
// wrappers, the binary precedence levels, the expression wrappers), resolved
// to symbol ids once per grammar so that each question compares integers
// (see TreeSitterNodeKind). Internal to the front end.
#include <array>

#include "frontend/VelkorTreeSitterNode.h"
#include "treesitter/TreeSitterNativeLanguage.h"
#include "treesitter/TreeSitterNodeKind.h"

namespace velkor {

class VelkorNodeKinds {
 public:
  explicit VelkorNodeKinds(const TreeSitterNativeLanguage& language)
      : grammar_(GrammarOf(language)),
        header_(language.Api(), "header"),
        statement_(language.Api(), "statement"),
        binary_{{{language.Api(), "logical_or_expr"},
                 {language.Api(), "logical_and_expr"},
                 {language.Api(), "comparison_expr"},
                 {language.Api(), "additive_expr"},
                 {language.Api(), "multiplicative_expr"}}},
        wrapper_{{{language.Api(), "scalar_argument_expr"},
                  {language.Api(), "scalar_expr"},
                  {language.Api(), "primary_expr"},
                  {language.Api(), "unary_expr"}}} {}

  // What identifies a grammar for the life of the process: its language
  // object (grammar libraries are never unloaded), or none for every
  // in-memory tree, whose kinds compare by name.
  static const void* GrammarOf(const TreeSitterNativeLanguage& language) {
    return language.Api().HasSymbols() ? language.Api().LanguageFunction() : nullptr;
  }
  const void* Grammar() const { return grammar_; }

  // "header" or "statement": a wrapper whose `body` is the real node.
  bool IsStatementWrapper(const VelkorTreeSitterNode& node) const {
    return Is(node, header_) || Is(node, statement_);
  }
  // One of the binary precedence levels (logical_or_expr ... multiplicative_expr).
  bool IsBinary(const VelkorTreeSitterNode& node) const {
    for (const TreeSitterNodeKind& kind : binary_)
      if (Is(node, kind)) return true;
    return false;
  }
  // An expression wrapper that holds its expression in `body`.
  bool IsWrapper(const VelkorTreeSitterNode& node) const {
    for (const TreeSitterNodeKind& kind : wrapper_)
      if (Is(node, kind)) return true;
    return false;
  }

 private:
  bool Is(const VelkorTreeSitterNode& node, const TreeSitterNodeKind& kind) const {
    return kind.Matches(node.Language().Api(), node.Handle());
  }

  const void* grammar_;
  TreeSitterNodeKind header_;
  TreeSitterNodeKind statement_;
  std::array<TreeSitterNodeKind, 5> binary_;
  std::array<TreeSitterNodeKind, 4> wrapper_;
};

}  // namespace velkor
