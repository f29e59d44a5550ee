/*
 * Carries the result of a preview: its columns, its rows as one JSON value, flags, a row limit and
 * diagnostics. Both classes are plain values that are filled by the constructor and then only
 * read. Each lists its members in Fields(), and equality, hash and text are worked out from that
 * list.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>

#include "contracts/BackendDiagnostic.h"

namespace velkor {

// One result column of a preview.
class BackendPreviewColumn {
 public:
  // Both parameters are strings, so swapped arguments would compile without complaint.
  BackendPreviewColumn(std::string name, std::string type) : name_(std::move(name)), type_(std::move(type)) {}

  const std::string& Name() const noexcept { return name_; }
  const std::string& Type() const noexcept { return type_; }

  static constexpr auto Fields() {
    using R = BackendPreviewColumn;
    return std::tuple{contract::Field{"Name", &R::name_}, contract::Field{"Type", &R::type_}};
  }
  // Name and type both count, so a column "id" of type "int" differs from a column "id" of type
  // "text".
  friend bool operator==(const BackendPreviewColumn& a, const BackendPreviewColumn& b) {
    return contract::FieldsEqual(a, b);
  }
  std::size_t Hash() const { return contract::FieldsHash(*this); }
  std::string ToString() const { return contract::RecordText("BackendPreviewColumn", *this); }

 private:
  std::string name_;
  std::string type_;
};

// The rows of a read-only preview. `Rows` is any JSON value, held as given
// and compared by identity.
class BackendPreviewResult {
 public:
  // Nothing is checked or adjusted here: a row limit of 0 or below is kept as passed, and capped
  // is not worked out from the rows.
  BackendPreviewResult(ImmutableList<BackendPreviewColumn> schema, BackendJsonValue rows, bool rolledBack,
                       std::int32_t rowLimit, bool capped, ImmutableList<BackendDiagnostic> diagnostics)
      : schema_(std::move(schema)),
        rows_(std::move(rows)),
        rolledBack_(rolledBack),
        rowLimit_(rowLimit),
        capped_(capped),
        diagnostics_(std::move(diagnostics)) {}

  const ImmutableList<BackendPreviewColumn>& Schema() const noexcept { return schema_; }
  const BackendJsonValue& Rows() const noexcept { return rows_; }
  bool RolledBack() const noexcept { return rolledBack_; }
  std::int32_t RowLimit() const noexcept { return rowLimit_; }
  bool Capped() const noexcept { return capped_; }
  const ImmutableList<BackendDiagnostic>& Diagnostics() const noexcept { return diagnostics_; }

  // Being a member, this can name the private fields. The strings are the names given to the
  // shared record helpers, and their order is the order of the list.
  static constexpr auto Fields() {
    using R = BackendPreviewResult;
    return std::tuple{contract::Field{"Schema", &R::schema_},         contract::Field{"Rows", &R::rows_},
                      contract::Field{"RolledBack", &R::rolledBack_}, contract::Field{"RowLimit", &R::rowLimit_},
                      contract::Field{"Capped", &R::capped_},         contract::Field{"Diagnostics", &R::diagnostics_}};
  }
  // Because rows compare by identity, two previews with separately built but identical rows are
  // not equal.
  friend bool operator==(const BackendPreviewResult& a, const BackendPreviewResult& b) {
    return contract::FieldsEqual(a, b);
  }
  // Uses the same field list as equality, which keeps the two in step when a field is added.
  std::size_t Hash() const { return contract::FieldsHash(*this); }
  std::string ToString() const { return contract::RecordText("BackendPreviewResult", *this); }

 private:
  ImmutableList<BackendPreviewColumn> schema_;
  BackendJsonValue rows_;
  bool rolledBack_;
  std::int32_t rowLimit_;
  bool capped_;
  ImmutableList<BackendDiagnostic> diagnostics_;
};

}  // namespace velkor
