#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>

#include "contracts/ContractRecord.h"

namespace velkor {

// A place in a source text: 1-based line and column, 0-based offset, counted
// in UTF-16 code units. A line of 0 or less means no known position.
struct BackendSourcePosition {
  std::int32_t Line = 0;
  std::int32_t Column = 0;
  std::int32_t Offset = 0;

  static constexpr auto Fields() {
    using P = BackendSourcePosition;
    return std::tuple{contract::Field{"Line", &P::Line}, contract::Field{"Column", &P::Column},
                      contract::Field{"Offset", &P::Offset}};
  }
  friend bool operator==(const BackendSourcePosition&, const BackendSourcePosition&) = default;
  std::size_t Hash() const { return contract::FieldsHash(*this); }
  std::string ToString() const { return contract::RecordText("BackendSourcePosition", *this); }
};

// Start and the position just after the end. The all-zero span stands for a
// missing position; `IsEmpty` is computed, never stored or written to JSON.
struct BackendSourceSpan {
  BackendSourcePosition Start;
  BackendSourcePosition End;

  bool IsEmpty() const noexcept { return Start.Line <= 0; }

  static constexpr auto Fields() {
    using S = BackendSourceSpan;
    return std::tuple{contract::Field{"Start", &S::Start}, contract::Field{"End", &S::End}};
  }
  friend bool operator==(const BackendSourceSpan&, const BackendSourceSpan&) = default;
  std::size_t Hash() const { return contract::FieldsHash(*this); }
  // Ends with the computed member: ", IsEmpty = True }".
  std::string ToString() const {
    std::string out = "BackendSourceSpan { ";
    contract::AppendFields(out, *this);
    out += IsEmpty() ? ", IsEmpty = True }" : ", IsEmpty = False }";
    return out;
  }
};

}  // namespace velkor
