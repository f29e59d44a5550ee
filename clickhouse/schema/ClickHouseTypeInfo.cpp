/*
 * Gives the type enumerations their printable names and implements the descriptor record that
 * parsed types carry. Equality and hash cover the same members and both treat the wrapper list by
 * identity, so equal descriptors hash alike.
 */
#include "clickhouse/schema/ClickHouseTypeInfo.h"

#include <functional>
#include <utility>

#include "clickhouse/schema/RecordText.h"
#include "syntax/HashCombine.h"

namespace velkor {

std::string_view ToString(ClickHouseTypeFamily family) {
  // Indexed by the numeric value of the family, so the order must follow the enumeration:
  // LowCardinality is 12 and reads the thirteenth entry. These spellings serve the record text;
  // the family text stored in a descriptor comes from ClickHouseTypes::FamilyName and starts in
  // lower case.
  static constexpr std::string_view kNames[] = {
      "Unknown", "Boolean", "Integer",        "BigInteger", "Text",  "Json", "Date",  "DateTime", "Timestamp", "Numeric",
      "Float",   "Decimal", "LowCardinality", "Nullable",   "Array", "Map",  "Tuple", "Nested",   "Object"};
  const auto index = static_cast<std::int32_t>(family);
  // 18 is the value of Object, the last family. A family added after it needs a new name above and
  // a higher limit here, or it prints as "Unknown".
  if (index < 0 || index > 18) return "Unknown";
  return kNames[index];
}

std::string_view ToString(ClickHouseTypeNullability nullability) {
  switch (nullability) {
    case ClickHouseTypeNullability::Nullable:
      return "Nullable";
    case ClickHouseTypeNullability::NotNull:
      return "NotNull";
    default:
      return "Unknown";
  }
}

// The wrapper list is stored as given. Null stays null and keeps meaning that the type has no
// wrappers.
ClickHouseTypeInfo::ClickHouseTypeInfo(std::string displayName, std::string sourceName, std::string sqlTypeName,
                                       std::string family, ClickHouseTypeNullability nullability,
                                       std::optional<std::int32_t> length, std::optional<std::int32_t> precision,
                                       std::optional<std::int32_t> scale,
                                       std::optional<std::int32_t> datetimePrecision, ImmutableList<std::string> wrappers)
    : displayName_(std::move(displayName)),
      sourceName_(std::move(sourceName)),
      sqlTypeName_(std::move(sqlTypeName)),
      family_(std::move(family)),
      nullability_(nullability),
      length_(length),
      precision_(precision),
      scale_(scale),
      datetimePrecision_(datetimePrecision),
      wrappers_(std::move(wrappers)) {}

// Two separate parses of "Nullable(String)" each build their own wrapper list, so their
// descriptors differ here even though every text and number matches. Copies that share the list
// compare equal.
bool operator==(const ClickHouseTypeInfo& a, const ClickHouseTypeInfo& b) {
  return a.displayName_ == b.displayName_ && a.sourceName_ == b.sourceName_ && a.sqlTypeName_ == b.sqlTypeName_ &&
         a.family_ == b.family_ && a.nullability_ == b.nullability_ && a.length_ == b.length_ &&
         a.precision_ == b.precision_ && a.scale_ == b.scale_ && a.datetimePrecision_ == b.datetimePrecision_ &&
         a.wrappers_ == b.wrappers_;
}

// Uses the identity hash for the wrappers because operator== compares them by identity.
std::size_t ClickHouseTypeInfo::Hash() const {
  std::size_t seed = 0;
  const std::hash<std::string> h;
  const std::hash<std::optional<std::int32_t>> hi;
  HashCombine(seed, h(displayName_));
  HashCombine(seed, h(sourceName_));
  HashCombine(seed, h(sqlTypeName_));
  HashCombine(seed, h(family_));
  HashCombine(seed, static_cast<std::size_t>(nullability_));
  HashCombine(seed, hi(length_));
  HashCombine(seed, hi(precision_));
  HashCombine(seed, hi(scale_));
  HashCombine(seed, hi(datetimePrecision_));
  HashCombine(seed, wrappers_.IdentityHash());
  return seed;
}

std::string ClickHouseTypeInfo::ToString() const {
  // The namespace on ToString is needed because the member function hides the free one.
  return RecordText("ClickHouseTypeInfo")
      .Add("DisplayName", displayName_)
      .Add("SourceName", sourceName_)
      .Add("SqlTypeName", sqlTypeName_)
      .Add("Family", family_)
      .Add("Nullability", velkor::ToString(nullability_))
      .Add("Length", length_)
      .Add("Precision", precision_)
      .Add("Scale", scale_)
      .Add("DatetimePrecision", datetimePrecision_)
      .AddList("Wrappers", wrappers_, "string")
      .Finish();
}

}  // namespace velkor
