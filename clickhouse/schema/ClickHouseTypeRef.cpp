/*
 * Implements a parsed type whose descriptor is either handed in or computed at construction.
 * Metadata hides that difference from readers, while equality and hash look only at the descriptor
 * that was handed in.
 */
#include "clickhouse/schema/ClickHouseTypeRef.h"

#include <functional>
#include <utility>

#include "clickhouse/schema/ClickHouseTypes.h"
#include "clickhouse/schema/RecordText.h"
#include "syntax/HashCombine.h"

namespace velkor {

ClickHouseTypeRef::ClickHouseTypeRef(std::string sourceName, std::string sqlName, ClickHouseTypeFamily family,
                                     std::shared_ptr<const ClickHouseTypeInfo> typeInfo)
    : sourceName_(std::move(sourceName)), sqlName_(std::move(sqlName)), family_(family), typeInfo_(std::move(typeInfo)) {
  // The computed descriptor depends only on immutable members, so building
  // it once gives the same value as building it on every read.
  if (!typeInfo_) {
    // Reads the members, because the parameters have already been moved from.
    metadata_ = std::make_shared<const ClickHouseTypeInfo>(
        ClickHouseTypes::BuildTypeInfo(sourceName_, sqlName_, family_, ClickHouseTypeNullability::Unknown));
  }
}

// The constructor sets exactly one of the two pointers, so the one dereferenced here is not null.
const ClickHouseTypeInfo& ClickHouseTypeRef::Metadata() const { return typeInfo_ ? *typeInfo_ : *metadata_; }

bool operator==(const ClickHouseTypeRef& a, const ClickHouseTypeRef& b) {
  if (a.sourceName_ != b.sourceName_ || a.sqlName_ != b.sqlName_ || a.family_ != b.family_) return false;
  // A type with a handed-in descriptor never equals one without, even if the computed descriptor
  // would have the same content.
  if (!a.typeInfo_ || !b.typeInfo_) return !a.typeInfo_ && !b.typeInfo_;
  // The pointer test spares copies that share a descriptor the member-wise comparison.
  return a.typeInfo_ == b.typeInfo_ || *a.typeInfo_ == *b.typeInfo_;
}

// An absent descriptor adds 0, and the computed one is left out, in line with operator==.
std::size_t ClickHouseTypeRef::Hash() const {
  std::size_t seed = 0;
  HashCombine(seed, std::hash<std::string>()(sourceName_));
  HashCombine(seed, std::hash<std::string>()(sqlName_));
  HashCombine(seed, static_cast<std::size_t>(family_));
  HashCombine(seed, typeInfo_ ? typeInfo_->Hash() : 0);
  return seed;
}

std::string ClickHouseTypeRef::ToString() const {
  // TypeInfo prints as empty text when absent, whereas Metadata always has content.
  return RecordText("ClickHouseTypeRef")
      .Add("SourceName", sourceName_)
      .Add("SqlName", sqlName_)
      .Add("Family", velkor::ToString(family_))
      .Add("TypeInfo", typeInfo_ ? typeInfo_->ToString() : std::string())
      .Add("Metadata", Metadata().ToString())
      .Add("DisplayName", DisplayName())
      .Finish();
}

}  // namespace velkor
