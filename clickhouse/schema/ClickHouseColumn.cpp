/*
 * Gives columns and their lineage value semantics: construction by moving, hashing, comparison and
 * a record-style text. A column's hash, comparison and text each descend into its lineage when
 * there is one, so two columns with separate but equal lineage objects count as the same. Hashing
 * covers the same fields as equality, and a new field has to be added to both, as well as to the
 * text. Absent parts are hashed as 0 and printed as empty text.
 */
#include "clickhouse/schema/ClickHouseColumn.h"

#include <functional>
#include <utility>

#include "clickhouse/schema/RecordText.h"
#include "syntax/HashCombine.h"

namespace velkor {
namespace {

// An absent span becomes an empty string, so the field still appears in the record text.
std::string SpanText(const std::optional<SourceSpan>& span) { return span ? span->ToString() : std::string(); }

}  // namespace

ClickHouseColumnLineage::ClickHouseColumnLineage(std::string lastChangeKind, std::string lastChangeSummary,
                                                 std::string sourceExpression,
                                                 std::optional<std::string> sourceRelation,
                                                 std::optional<std::string> sourceColumn,
                                                 std::optional<SourceSpan> sourceRange,
                                                 std::optional<SourceSpan> outputRange)
    : lastChangeKind_(std::move(lastChangeKind)),
      lastChangeSummary_(std::move(lastChangeSummary)),
      sourceExpression_(std::move(sourceExpression)),
      sourceRelation_(std::move(sourceRelation)),
      sourceColumn_(std::move(sourceColumn)),
      sourceRange_(sourceRange),
      outputRange_(outputRange) {}

std::size_t ClickHouseColumnLineage::Hash() const {
  std::size_t seed = 0;
  const std::hash<std::string> h;
  // The standard hash for optionals accepts an empty one, so these two fields need no check,
  // unlike the spans below.
  const std::hash<std::optional<std::string>> ho;
  HashCombine(seed, h(lastChangeKind_));
  HashCombine(seed, h(lastChangeSummary_));
  HashCombine(seed, h(sourceExpression_));
  HashCombine(seed, ho(sourceRelation_));
  HashCombine(seed, ho(sourceColumn_));
  HashCombine(seed, sourceRange_ ? sourceRange_->Hash() : 0);
  HashCombine(seed, outputRange_ ? outputRange_->Hash() : 0);
  return seed;
}

std::string ClickHouseColumnLineage::ToString() const {
  return RecordText("ClickHouseColumnLineage")
      .Add("LastChangeKind", lastChangeKind_)
      .Add("LastChangeSummary", lastChangeSummary_)
      .Add("SourceExpression", sourceExpression_)
      .Add("SourceRelation", sourceRelation_)
      .Add("SourceColumn", sourceColumn_)
      .Add("SourceRange", SpanText(sourceRange_))
      .Add("OutputRange", SpanText(outputRange_))
      .Finish();
}

ClickHouseColumn::ClickHouseColumn(std::string name, ClickHouseTypeRef type,
                                   std::shared_ptr<const ClickHouseColumnLineage> lineage)
    : name_(std::move(name)), type_(std::move(type)), lineage_(std::move(lineage)) {}

bool operator==(const ClickHouseColumn& a, const ClickHouseColumn& b) {
  if (a.name_ != b.name_ || !(a.type_ == b.type_)) return false;
  // If either side has no lineage, the columns are equal only when both have none; past this line
  // both pointers can be dereferenced.
  if (!a.lineage_ || !b.lineage_) return !a.lineage_ && !b.lineage_;
  return *a.lineage_ == *b.lineage_;
}

std::size_t ClickHouseColumn::Hash() const {
  std::size_t seed = 0;
  HashCombine(seed, std::hash<std::string>()(name_));
  HashCombine(seed, type_.Hash());
  // Hashes the lineage's content, not its address, in keeping with the comparison by value.
  HashCombine(seed, lineage_ ? lineage_->Hash() : 0);
  return seed;
}

std::string ClickHouseColumn::ToString() const {
  return RecordText("ClickHouseColumn")
      .Add("Name", name_)
      .Add("Type", type_.ToString())
      .Add("Lineage", lineage_ ? lineage_->ToString() : std::string())
      .Finish();
}

}  // namespace velkor
