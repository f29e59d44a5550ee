#pragma once
// Small text helpers the statement extractors of ClickHouseTreeSitterSqlParser
// share (definitions, SELECT, UPDATE), kept in one place so they cannot drift
// apart.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clickhouse/sql/ClickHouseTreeSitterSqlParser.h"
#include "frontend/TreeSitterNativeLanguage.h"
#include "syntax/Text.h"

namespace velkor::sqlparsertexts {

// The items as a list member; an empty one is the shared empty list, which
// list equality (by identity) relies on.
template <class T>
ImmutableList<T> ListOf(std::vector<T> items) {
  return items.empty() ? ImmutableList<T>() : ImmutableList(std::move(items));
}

// The text of the node's child under the field, or absent without one.
inline std::optional<std::string> FieldText(const TreeSitterNativeLanguage& language, TreeSitterNodeHandle node,
                                            std::string_view field, std::string_view sql) {
  const TreeSitterNodeHandle child = language.NodeChildByFieldName(node, field);
  if (language.NodeIsNull(child)) return std::nullopt;
  return ClickHouseTreeSitterSqlParser::NodeText(language, child, sql);
}

inline bool IsBlank(const std::optional<std::string>& text) { return !text || text::IsNullOrWhiteSpace(*text); }

}  // namespace velkor::sqlparsertexts
