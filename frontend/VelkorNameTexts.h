#pragma once
// Plain texts of small name nodes: the canonical text of a scalar type name
// (what columns and parameters store as TypeName and the ClickHouse type
// parser reads later), dotted names and quoted literals. Pure functions: no
// diagnostics, never fail; "UNKNOWN" or "" where a node does not render, and
// the callers decide whether to report.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/VelkorTreeSitterNode.h"

namespace velkor {

class VelkorNameTexts {
 public:
  VelkorNameTexts() = delete;

  static constexpr const char* kUnknownType = "UNKNOWN";
  // Type arguments nested deeper than this render as "UNKNOWN" instead of
  // recursing further.
  static constexpr int kMaxTypeNesting = 128;

  // Segments and qualifiers as written (trimmed, no blanks), then the
  // arguments joined by "," in parentheses: «Map(String, Array(Int))» gives
  // "Map(String,Array(Int))". "UNKNOWN" when the node is no type_name or a
  // part is missing.
  static std::string TypeNameText(const VelkorTreeSitterNode& node);
  // A nested type's text, a number's digits or a string with its quotes;
  // "" when the node yields none.
  static std::string TypeArgumentText(const VelkorTreeSitterNode& node);
  static std::string NameSegmentText(const VelkorTreeSitterNode& node);
  // ".", "<", ">", "?", or "".
  static std::string TypeNameQualifierText(const VelkorTreeSitterNode& node);
  static std::vector<std::string> DottedNameParts(const VelkorTreeSitterNode& node);
  static std::string DottedNameText(const std::optional<VelkorTreeSitterNode>& node);
  // Trimmed; one pair of matching single or double quotes removed (doubled
  // quotes inside stay).
  static std::string UnquoteLiteralText(std::string_view text);

 private:
  static std::string TypeNameText(const VelkorTreeSitterNode& node, int depth);
  static std::string TypeArgumentText(const VelkorTreeSitterNode& node, int depth);
};

}  // namespace velkor
