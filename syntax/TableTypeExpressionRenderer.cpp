/*
 * Turns a table type tree into text with a stack that mixes types still to print with literal
 * pieces. Named and inline types append their text at once, while a composition pushes its parts
 * back for later passes of the same loop.
 */
#include "syntax/TableTypeExpressionRenderer.h"

#include <vector>

#include "syntax/CommonRecords.h"
#include "syntax/TableTypeExpressions.h"

namespace velkor {

std::string TableTypeExpressionRenderer::Render(const TableTypeExpression* type) {
  std::string out;
  // Compositions can be nested arbitrarily deep: render from a work list of
  // types still to print and literal text, never by recursion.
  struct Item {
    const TableTypeExpression* type;
    const std::string* text;
  };
  static const std::string kSpace = " ";
  std::vector<Item> work{{type, nullptr}};
  while (!work.empty()) {
    Item item = work.back();
    work.pop_back();
    if (item.text) {
      out += *item.text;
      continue;
    }
    const TableTypeExpression* current = item.type;
    // An absent side prints nothing, yet the spaces around the operator stay, so a composition
    // without a left side starts with a space.
    if (!current) continue;
    if (const auto* named = current->As<NamedTableTypeExpression>()) {
      out += named->Name();
    } else if (const auto* inlineType = current->As<InlineTableTypeExpression>()) {
      out += '[';
      bool first = true;
      for (const ColumnDeclarationPtr& column : inlineType->Columns()) {
        if (!first) out += ", ";
        first = false;
        if (column) out += column->Name();
        out += ": ";
        if (column) out += column->TypeName();
      }
      out += ']';
    } else if (const auto* composite = current->As<CompositeTableTypeExpression>()) {
      // Pushed in reverse because the last item in is the first out: A ++ B pops as A, space, ++,
      // space, B.
      work.push_back({composite->Right().get(), nullptr});
      work.push_back({nullptr, &kSpace});
      work.push_back({nullptr, &composite->Operator()});
      work.push_back({nullptr, &kSpace});
      work.push_back({composite->Left().get(), nullptr});
    }
  }
  return out;
}

}  // namespace velkor
