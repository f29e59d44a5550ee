#pragma once
// One line of text per extension member that shows, in the notation of
// symbolic relation types, what the member does to its receiver; the
// language server shows it in hover, completion and module symbols.
#include <string>

#include "compiler/plan/SymbolicRelationTypes.h"

namespace velkor {

class RelationSemanticsRenderer {
 public:
  static std::string MethodDetail(const ExtensionMethodRelationSemantics& semantics);
  static std::string ColumnDetail(const ExtensionColumnRelationSemantics& semantics);
};

}  // namespace velkor
