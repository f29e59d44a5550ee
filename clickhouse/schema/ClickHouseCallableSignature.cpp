#include "clickhouse/schema/ClickHouseCallableSignature.h"

#include <functional>
#include <utility>

#include "clickhouse/schema/RecordText.h"

namespace velkor {

ClickHouseCallableSignature::ClickHouseCallableSignature(std::string name, SchemaList<ClickHouseTypeRef> parameters,
                                                         std::optional<ClickHouseTypeRef> returnType,
                                                         SchemaList<ClickHouseColumn> returnColumns)
    : name_(std::move(name)),
      parameters_(parameters ? std::move(parameters) : EmptySchemaList<ClickHouseTypeRef>()),
      returnType_(std::move(returnType)),
      returnColumns_(std::move(returnColumns)) {}

ClickHouseCallableSignature ClickHouseCallableSignature::WithName(std::string name) const {
  ClickHouseCallableSignature copy = *this;
  copy.name_ = std::move(name);
  return copy;
}

std::size_t ClickHouseCallableSignature::Hash() const {
  std::size_t seed = 0;
  HashCombine(seed, std::hash<std::string>()(name_));
  HashCombine(seed, std::hash<const void*>()(parameters_.get()));
  HashCombine(seed, returnType_ ? returnType_->Hash() : 0);
  HashCombine(seed, std::hash<const void*>()(returnColumns_.get()));
  return seed;
}

std::string ClickHouseCallableSignature::ToString() const {
  return RecordText("ClickHouseCallableSignature")
      .Add("Name", name_)
      .AddList("Parameters", parameters_, "ClickHouseTypeRef")
      .Add("ReturnType", returnType_ ? returnType_->ToString() : std::string())
      .AddList("ReturnColumns", returnColumns_, "ClickHouseColumn")
      .Finish();
}

}  // namespace velkor
