#pragma once
// Compile-time imports: the values, type aliases and extension members a
// module imports are copied in front of its own statements (renamed by the
// import's bindings, extensions marked with the module they came from), and
// imported values are inlined into the module's own value declarations.
// Chains pass on: a provider's built document already holds its imports.
#include <optional>
#include <string>
#include <vector>

#include "clickhouse/schema/OrderedIgnoreCaseMap.h"
#include "project/ParsedProjectModule.h"
#include "project/ProjectExports.h"
#include "syntax/SyntaxKind.h"

namespace velkor {

class ProjectCompileTimeImports {
 public:
  ProjectCompileTimeImports() = delete;

  // How deep value inlining may nest; a reference met deeper stays a
  // reference, so a long chain of values cannot exhaust the stack.
  static constexpr int kMaxSubstitutionDepth = 256;

  using ValueMap = OrderedIgnoreCaseMap<VelkorExpressionPtr>;
  using NameSet = OrderedIgnoreCaseMap<bool>;

  // One entry per module; a module without imported statements keeps its
  // parsed document (the same object).
  static ProjectCompileTimeDocuments BuildCompileTimeImportedDocuments(const std::vector<ParsedProjectModule>& modules);
  // The bound compile-time statements an import brings in, in order.
  static std::vector<VelkorStatementPtr> CompileTimeImportsFor(const ImportStatement& import,
                                                               const NodeList<VelkorStatement>& providerStatements);
  static std::vector<VelkorStatementPtr> CompileTimeExports(const NodeList<VelkorStatement>& statements);
  static VelkorStatementPtr BindCompileTimeExport(const VelkorStatementPtr& statement, const ImportBinding& binding);
  static VelkorStatementPtr BindExtensionExport(const ExtensionDeclarationStatement& extension,
                                                const ImportBinding& binding);
  // References to mapped values replaced by those values (trees, no added
  // parentheses); a value that refers to itself stays a reference.
  static VelkorExpressionPtr SubstituteCompileTimeValueReferences(const VelkorExpressionPtr& expression,
                                                                  const ValueMap& values,
                                                                  NameSet* namesBeingResolved = nullptr);
};

}  // namespace velkor
