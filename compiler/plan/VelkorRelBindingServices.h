#pragma once
// What the plan's node builders need from the lowerer of a compile: the
// expansion of extension columns, type inference, extension-column output
// names, catalog resolution of DML targets, and the parameter names in
// scope. The lowerer implements it; tests give a small stand-in.
#include <optional>
#include <string>
#include <string_view>

#include "compiler/plan/VelkorRelRecords.h"

namespace velkor {

class QueryContext;

class VelkorRelBindingServices {
 public:
  virtual ~VelkorRelBindingServices() = default;

  // The expression with its extension columns replaced by their definitions
  // under the context (which may be absent); the same pointer when unchanged.
  virtual VelkorExpressionPtr ExpandExtensionColumns(const VelkorExpressionPtr& expression,
                                                     const QueryContext* context) = 0;
  // The inferred type of an expression under the context.
  virtual ClickHouseTypeRef InferType(const VelkorExpressionPtr& expression, const QueryContext* context) = 0;
  // The declared name of the extension column the expression denotes, if any.
  virtual std::optional<std::string> ExtensionColumnOutputName(const VelkorExpressionPtr& expression,
                                                               const QueryContext* context) = 0;
  // The catalog table of a name, reporting an unknown or ambiguous name.
  virtual ClickHouseTablePtr ResolveCatalogTable(const std::string& name, const SourceSpan& span) = 0;
  // Lambda and extension-method parameters in scope are not column references.
  virtual bool IsScalarNameInScope(std::string_view name) const = 0;
};

}  // namespace velkor
