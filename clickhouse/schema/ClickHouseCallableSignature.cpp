/*
 * Builds, renames, hashes and prints the signature of one callable. The fields are set in the
 * constructor, and a different name is had only through a changed copy.
 */
#include "clickhouse/schema/ClickHouseCallableSignature.h"

#include <functional>
#include <utility>

#include "clickhouse/schema/RecordText.h"
#include "syntax/HashCombine.h"

namespace velkor {

// Only the parameter list is normalised. Null return columns stay null, which is how readers tell
// that no columns are known.
ClickHouseCallableSignature::ClickHouseCallableSignature(std::string name, ImmutableList<ClickHouseTypeRef> parameters,
                                                         std::optional<ClickHouseTypeRef> returnType,
                                                         ImmutableList<ClickHouseColumn> returnColumns)
    : name_(std::move(name)),
      parameters_(std::move(parameters).OrEmpty()),
      returnType_(std::move(returnType)),
      returnColumns_(std::move(returnColumns)) {}

ClickHouseCallableSignature ClickHouseCallableSignature::WithName(std::string name) const {
  ClickHouseCallableSignature copy = *this;
  copy.name_ = std::move(name);
  return copy;
}

// Covers the same four fields as operator==. A field hashed here but not compared there would give
// equal signatures different hashes.
std::size_t ClickHouseCallableSignature::Hash() const {
  std::size_t seed = 0;
  HashCombine(seed, std::hash<std::string>()(name_));
  HashCombine(seed, parameters_.IdentityHash());
  HashCombine(seed, returnType_ ? returnType_->Hash() : 0);
  HashCombine(seed, returnColumns_.IdentityHash());
  return seed;
}

// An absent return type is passed on as an empty string.
std::string ClickHouseCallableSignature::ToString() const {
  return RecordText("ClickHouseCallableSignature")
      .Add("Name", name_)
      .AddList("Parameters", parameters_, "ClickHouseTypeRef")
      .Add("ReturnType", returnType_ ? returnType_->ToString() : std::string())
      .AddList("ReturnColumns", returnColumns_, "ClickHouseColumn")
      .Finish();
}

}  // namespace velkor
