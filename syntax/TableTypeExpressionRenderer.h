#pragma once
// The canonical text of a table type, by which other subsystems display,
// compare (ignoring case) and fingerprint table types.
#include <string>

#include "syntax/SyntaxKind.h"

namespace velkor {

class TableTypeExpression;

class TableTypeExpressionRenderer {
 public:
  // "name", "[a: T, b: U]", "left op right" (no parentheses, so left- and
  // right-nested compositions render alike); an absent type renders as "".
  static std::string Render(const TableTypeExpression* type);
  static std::string Render(const TableTypeExpressionPtr& type) { return Render(type.get()); }
};

}  // namespace velkor
