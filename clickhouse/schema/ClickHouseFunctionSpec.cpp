/*
 * Turns the raw description of one function into a value that can check an argument count, produce
 * a callable signature, be hashed and be printed. The constructor replaces null lists with the
 * empty list, so the other methods read both lists without a null check. The return type stays
 * text until ToCallableSignature parses it.
 */
#include "clickhouse/schema/ClickHouseFunctionSpec.h"

#include <functional>
#include <utility>

#include "clickhouse/schema/ClickHouseTypes.h"
#include "clickhouse/schema/RecordText.h"
#include "syntax/HashCombine.h"

namespace velkor {

// The default branch serves Scalar and also any value outside the enumeration.
std::string_view ToString(ClickHouseFunctionKind kind) {
  switch (kind) {
    case ClickHouseFunctionKind::Aggregate:
      return "Aggregate";
    case ClickHouseFunctionKind::Table:
      return "Table";
    default:
      return "Scalar";
  }
}

ClickHouseFunctionSpec::ClickHouseFunctionSpec(std::string name, ClickHouseFunctionKind kind,
                                               std::int32_t minArguments, std::optional<std::int32_t> maxArguments,
                                               std::string returnTypeName, ImmutableList<ClickHouseColumn> returnColumns,
                                               std::string description, ImmutableList<std::string> parameterLabels)
    : name_(std::move(name)),
      kind_(kind),
      minArguments_(minArguments),
      maxArguments_(maxArguments),
      returnTypeName_(std::move(returnTypeName)),
      returnColumns_(std::move(returnColumns).OrEmpty()),
      description_(std::move(description)),
      parameterLabels_(std::move(parameterLabels).OrEmpty()) {}

// Both bounds are inclusive: with 2 and 3, counts 2 and 3 pass while 1 and 4 fail. Without a
// maximum only the lower bound is tested.
bool ClickHouseFunctionSpec::AllowsArgumentCount(std::int32_t count) const {
  return count >= minArguments_ && (!maxArguments_ || count <= *maxArguments_);
}

// Optional parameters do not appear: a function taking two or three arguments yields two UNKNOWN
// parameters. Fixed columns take precedence over the return type text and force "TABLE"; without
// them the column list is passed on as null, not as an empty list.
ClickHouseCallableSignature ClickHouseFunctionSpec::ToCallableSignature() const {
  std::vector<ClickHouseTypeRef> parameters;
  for (std::int32_t i = 0; i < minArguments_; ++i) parameters.push_back(ClickHouseTypes::Parse("UNKNOWN"));
  const bool hasColumns = !returnColumns_.empty();
  return ClickHouseCallableSignature(name_, ImmutableList(std::move(parameters)),
                                     ClickHouseTypes::Parse(hasColumns ? std::string("TABLE") : returnTypeName_),
                                     hasColumns ? returnColumns_ : nullptr);
}

// The lists are hashed by identity, so equal labels held in two separate list objects give
// different contributions.
std::size_t ClickHouseFunctionSpec::Hash() const {
  std::size_t seed = 0;
  HashCombine(seed, std::hash<std::string>()(name_));
  HashCombine(seed, static_cast<std::size_t>(kind_));
  HashCombine(seed, static_cast<std::size_t>(minArguments_));
  HashCombine(seed, std::hash<std::optional<std::int32_t>>()(maxArguments_));
  HashCombine(seed, std::hash<std::string>()(returnTypeName_));
  HashCombine(seed, returnColumns_.IdentityHash());
  HashCombine(seed, std::hash<std::string>()(description_));
  HashCombine(seed, parameterLabels_.IdentityHash());
  return seed;
}

std::string ClickHouseFunctionSpec::ToString() const {
  // The free ToString needs its namespace here because the member of the same name hides it.
  return RecordText("ClickHouseFunctionSpec")
      .Add("Name", name_)
      .Add("Kind", velkor::ToString(kind_))
      .Add("MinArguments", minArguments_)
      .Add("MaxArguments", maxArguments_)
      .Add("ReturnTypeName", returnTypeName_)
      .AddList("ReturnColumns", returnColumns_, "ClickHouseColumn")
      .Add("Description", description_)
      .AddList("ParameterLabels", parameterLabels_, "string")
      .Finish();
}

}  // namespace velkor
