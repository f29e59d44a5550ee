/*
 * Formats an extension method's relation bindings, scalar parameters and result, or an extension
 * column's receiver and type, as one line, with a placeholder where the result or type is not
 * known.
 */
#include "compiler/render/RelationSemanticsRenderer.h"

#include <algorithm>

namespace velkor {

// Binding 0 is the receiver and stands before the dot; higher indexes are the table parameters. A
// line has the form T0=A.(t: T1=B)(n: Int32) => R, and without a binding 0 nothing follows "T0=".
std::string RelationSemanticsRenderer::MethodDetail(const ExtensionMethodRelationSemantics& semantics) {
  std::string line = "T0=";
  const auto& bindings = semantics.VariableBindings.Items();
  const auto receiver = std::find_if(bindings.begin(), bindings.end(),
                                     [](const RelationVariableBinding& b) { return b.VariableIndex == 0; });
  if (receiver != bindings.end()) line += receiver->MinimumContract;
  // Pointers into the bindings of the semantics, so sorting neither copies them nor changes their
  // order there.
  std::vector<const RelationVariableBinding*> tables;
  for (const RelationVariableBinding& binding : bindings)
    if (binding.VariableIndex > 0) tables.push_back(&binding);
  // Entries with the same index keep the order in which they were bound.
  std::stable_sort(tables.begin(), tables.end(), [](const RelationVariableBinding* a, const RelationVariableBinding* b) {
    return a->VariableIndex < b->VariableIndex;
  });
  line += ".(";
  for (std::size_t i = 0; i < tables.size(); ++i) {
    if (i > 0) line += ", ";
    line += tables[i]->SourceName + ": T" + std::to_string(tables[i]->VariableIndex) + "=" + tables[i]->MinimumContract;
  }
  line += ")(";
  bool first = true;
  for (const ScalarParameterBinding& parameter : semantics.ScalarParameters) {
    if (!first) line += ", ";
    first = false;
    line += parameter.Name + ": " + parameter.TypeName;
  }
  line += ") => " + semantics.RenderedResult().value_or("<incomplete>");
  if (semantics.WrittenAnnotation) line += " [annotation: " + *semantics.WrittenAnnotation + "]";
  return line;
}

std::string RelationSemanticsRenderer::ColumnDetail(const ExtensionColumnRelationSemantics& semantics) {
  return semantics.ReceiverContract + " ++ [" + semantics.Id.Name + ": " +
         (semantics.InferredScalarType ? semantics.InferredScalarType->Name : std::string("<unknown>")) + "]";
}

}  // namespace velkor
