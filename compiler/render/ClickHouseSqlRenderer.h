#pragma once
// Prints the generated-SQL records of one compile as ClickHouse SQL text.
// Every member of the records already holds finished SQL (names, types,
// expressions); the renderer only places keywords, separators and line
// breaks around them, so its layout is the output's layout. It keeps no
// state and may be used from any number of threads at once.
#include <string>

#include "clickhouse/schema/SqlDocument.h"

namespace velkor {

class ClickHouseSqlRenderer {
 public:
  // Each statement terminated by ";", joined by one empty line; no line
  // break after the last one; "" for an empty document.
  std::string Render(const SqlDocument& document) const;
  // One statement, followed by ";" when `terminate` is set (nested
  // statements are rendered without it). Unknown kinds render as "".
  std::string RenderStatement(const SqlStatement& statement, bool terminate) const;

  std::string RenderSelect(const SqlSelectStatement& select) const;
  std::string RenderInsert(const SqlInsertStatement& insert) const;
  std::string RenderCreateView(const SqlCreateViewStatement& view) const;
  std::string RenderCreateTable(const SqlCreateTableStatement& table) const;
  std::string RenderSelectItem(const SqlSelectItem& item) const;
};

}  // namespace velkor
