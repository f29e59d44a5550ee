// The text form of syntax records.
#include <string>

#include "syntax/SyntaxRecordFamily.h"
#include "syntax/TableTypeExpressionRenderer.h"

namespace velkor {

// True means the text is complete and the usual "Kind { ... }" form is not wanted; on false
// nothing has been written to out.
bool SyntaxRecordFamily::TextWhole(const VelkorNode& node, std::string& out) {
  if (!node.Is<TableTypeExpression>()) return false;
  out += TableTypeExpressionRenderer::Render(node.As<TableTypeExpression>());
  return true;
}

// Each property name is written even when its schema is absent, leaving the value blank.
void SyntaxRecordFamily::TextComputed(Writer& out, const VelkorDocument& document) {
  out.Property("PhysicalSchema");
  if (auto physical = document.PhysicalSchema()) out.Text(*physical);
  out.Property("DefaultSchema");
  if (auto defaultSchema = document.DefaultSchema()) out.Text(*defaultSchema);
  out.Property("UsingSchemas");
  out.Text(ListLabel<std::string>());
  out.Property("LookupSchemas");
  out.Text(ListLabel<std::string>());
}

// The labels come from the element types alone, so Methods() and Columns() are not called and an
// empty extension prints the same as a full one.
void SyntaxRecordFamily::TextComputed(Writer& out, const ExtensionDeclarationStatement&) {
  out.Property("Methods");
  out.Text(ListLabel<ExtensionMethodDeclarationPtr>());
  out.Property("Columns");
  out.Text(ListLabel<ExtensionColumnDeclarationPtr>());
}

std::string NodeToString(const VelkorNode* node) { return records::RecordText<SyntaxRecordFamily>(node); }

std::string VelkorNode::ToString() const { return NodeToString(this); }

}  // namespace velkor
