/*
 * Declares a column, made of a name, a type and an optional lineage, together with the lineage
 * record itself. Both are set up entirely by their constructors and offer only const access, so a
 * lineage can be shared between columns through a pointer to const. Copying a column copies that
 * pointer, not the record. Equality and hashing look at content, which lets both types serve as
 * keys when a hasher calls `Hash`.
 */
#pragma once
#include <memory>
#include <optional>
#include <string>

#include "clickhouse/schema/ClickHouseTypeRef.h"
#include "syntax/SourceLocation.h"

namespace velkor {

// Where a column of an inferred result came from.
class ClickHouseColumnLineage {
 public:
  ClickHouseColumnLineage(std::string lastChangeKind, std::string lastChangeSummary, std::string sourceExpression,
                          std::optional<std::string> sourceRelation = std::nullopt,
                          std::optional<std::string> sourceColumn = std::nullopt,
                          std::optional<SourceSpan> sourceRange = std::nullopt,
                          std::optional<SourceSpan> outputRange = std::nullopt);

  const std::string& LastChangeKind() const { return lastChangeKind_; }
  const std::string& LastChangeSummary() const { return lastChangeSummary_; }
  const std::string& SourceExpression() const { return sourceExpression_; }
  const std::optional<std::string>& SourceRelation() const { return sourceRelation_; }
  const std::optional<std::string>& SourceColumn() const { return sourceColumn_; }
  const std::optional<SourceSpan>& SourceRange() const { return sourceRange_; }
  const std::optional<SourceSpan>& OutputRange() const { return outputRange_; }

  // Compares all seven fields in declaration order. A field added below joins the comparison by
  // itself, but `Hash` must be extended by hand.
  friend bool operator==(const ClickHouseColumnLineage&, const ClickHouseColumnLineage&) = default;
  std::size_t Hash() const;
  std::string ToString() const;

 private:
  std::string lastChangeKind_;
  std::string lastChangeSummary_;
  std::string sourceExpression_;
  std::optional<std::string> sourceRelation_;
  std::optional<std::string> sourceColumn_;
  std::optional<SourceSpan> sourceRange_;
  std::optional<SourceSpan> outputRange_;
};

// One column of a table or of a relation-returning callable.
class ClickHouseColumn {
 public:
  // The lineage defaults to null, which is how the catalog reader creates its columns.
  ClickHouseColumn(std::string name, ClickHouseTypeRef type,
                   std::shared_ptr<const ClickHouseColumnLineage> lineage = nullptr);

  // As written; "" when the catalog file gives none.
  const std::string& Name() const { return name_; }
  const ClickHouseTypeRef& Type() const { return type_; }
  // Absent for catalog columns.
  const std::shared_ptr<const ClickHouseColumnLineage>& Lineage() const { return lineage_; }

  // Lineage compares by value.
  friend bool operator==(const ClickHouseColumn& a, const ClickHouseColumn& b);
  std::size_t Hash() const;
  std::string ToString() const;

 private:
  std::string name_;
  ClickHouseTypeRef type_;
  // May be null, so check it before use; the column shares ownership with other holders.
  std::shared_ptr<const ClickHouseColumnLineage> lineage_;
};

}  // namespace velkor
