#pragma once
// Private to the compiler's extension files: the scope in which a method
// body is checked. Scalar parameter names and types become visible; with a
// receiver type, "self" and each table parameter also become bindings of
// their declared columns. Everything is put back when the scope ends, also
// when an exception passes.
#include "clickhouse/schema/ClickHouseTypes.h"
#include "compiler/lower/ClickHouseLowerer.h"

namespace velkor {

class ClickHouseLowerer::MethodContractScope {
 public:
  // A null receiver type installs the scalar parameters only.
  MethodContractScope(ClickHouseLowerer& lowerer, const TableTypeExpression* receiverType,
                      const ExtensionMethodDeclaration& method)
      : lowerer_(lowerer),
        bindings_(lowerer.bindingsInScope_),
        scalarNames_(lowerer.renderer_.ScalarNamesInScope),
        scalarTypes_(lowerer.renderer_.ScalarNameTypes) {
    std::set<std::string, text::IgnoreCaseLess> names;
    std::map<std::string, ClickHouseTypeRef, text::IgnoreCaseLess> types;
    for (const auto& parameter : method.Parameters().OrEmpty()) {
      names.insert(parameter->Name());
      types.emplace(parameter->Name(), ClickHouseTypes::Parse(parameter->TypeName()));
    }
    if (receiverType) {
      OrderedIgnoreCaseMap<ClickHouseColumnList> bindings = bindings_;
      bindings.Set("self", lowerer.ResolveExtensionTypeColumns(TableTypeExpressionPtr(TableTypeExpressionPtr(), receiverType),
                                                               method.Span()));
      for (const auto& parameter : method.TableParameters().OrEmpty())
        bindings.Set(parameter->Name(), lowerer.ResolveExtensionTypeColumns(parameter->Type(), parameter->Span()));
      lowerer.bindingsInScope_ = std::move(bindings);
    }
    lowerer.renderer_.ScalarNamesInScope = std::move(names);
    lowerer.renderer_.ScalarNameTypes = std::move(types);
  }
  MethodContractScope(const MethodContractScope&) = delete;
  MethodContractScope& operator=(const MethodContractScope&) = delete;
  ~MethodContractScope() {
    lowerer_.bindingsInScope_ = std::move(bindings_);
    lowerer_.renderer_.ScalarNamesInScope = std::move(scalarNames_);
    lowerer_.renderer_.ScalarNameTypes = std::move(scalarTypes_);
  }

 private:
  ClickHouseLowerer& lowerer_;
  OrderedIgnoreCaseMap<ClickHouseColumnList> bindings_;
  std::set<std::string, text::IgnoreCaseLess> scalarNames_;
  std::map<std::string, ClickHouseTypeRef, text::IgnoreCaseLess> scalarTypes_;
};

}  // namespace velkor
