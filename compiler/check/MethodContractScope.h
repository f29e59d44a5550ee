#pragma once
// Private to the compiler's extension files: the scope in which a method
// body is checked. Scalar parameter names and types become visible; with a
// receiver type, "self" and each table parameter also become bindings of
// their declared columns. Everything is put back when the scope ends, also
// when an exception passes.
#include <string>
#include <utility>
#include <vector>

#include "clickhouse/schema/ClickHouseTypes.h"
#include "compiler/check/DocumentDeclarations.h"
#include "compiler/render/ClickHouseExpressionRenderer.h"

namespace velkor {

class DocumentDeclarations::MethodContractScope {
 public:
  // A null receiver type installs the scalar parameters only.
  MethodContractScope(DocumentDeclarations& declarations, const TableTypeExpression* receiverType,
                      const ExtensionMethodDeclaration& method)
      : declarations_(declarations),
        bindings_(declarations.bindingsInScope_.Mark()),
        scalarNames_(declarations.renderer_.ScalarNamesInScope),
        scalarTypes_(declarations.renderer_.ScalarNameTypes) {
    std::set<std::string, text::IgnoreCaseLess> names;
    std::map<std::string, ClickHouseTypeRef, text::IgnoreCaseLess> types;
    for (const auto& parameter : method.Parameters().OrEmpty()) {
      names.insert(parameter->Name());
      types.emplace(parameter->Name(), ClickHouseTypes::Parse(parameter->TypeName()));
    }
    if (receiverType) {
      // Every type is resolved in the scope around the method before any
      // of them is put in scope.
      std::vector<std::pair<std::string, ClickHouseColumnList>> bindings;
      bindings.emplace_back("self", declarations.ResolveExtensionTypeColumns(
                                        TableTypeExpressionPtr(TableTypeExpressionPtr(), receiverType), method.Span()));
      for (const auto& parameter : method.TableParameters().OrEmpty())
        bindings.emplace_back(parameter->Name(),
                              declarations.ResolveExtensionTypeColumns(parameter->Type(), parameter->Span()));
      for (auto& [name, columns] : bindings) declarations.bindingsInScope_.Set(name, std::move(columns));
    }
    declarations.renderer_.ScalarNamesInScope = std::move(names);
    declarations.renderer_.ScalarNameTypes = std::move(types);
  }
  MethodContractScope(const MethodContractScope&) = delete;
  MethodContractScope& operator=(const MethodContractScope&) = delete;
  ~MethodContractScope() {
    declarations_.bindingsInScope_.Restore(bindings_);
    declarations_.renderer_.ScalarNamesInScope = std::move(scalarNames_);
    declarations_.renderer_.ScalarNameTypes = std::move(scalarTypes_);
  }

 private:
  DocumentDeclarations& declarations_;
  // The mark of the scope around the method.
  std::size_t bindings_;
  std::set<std::string, text::IgnoreCaseLess> scalarNames_;
  std::map<std::string, ClickHouseTypeRef, text::IgnoreCaseLess> scalarTypes_;
};

}  // namespace velkor
