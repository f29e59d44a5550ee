#pragma once
// The copier behind ShiftSpans (SyntaxSpanShift.h). Its per-kind copies are
// compiled in two parts (SyntaxSpanShift.cpp, SyntaxSpanShiftExpressions.cpp);
// for those sources only.
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "syntax/SyntaxRecordFamily.h"
#include "syntax/SyntaxSpanShift.h"

namespace velkor {

// Rebuilds each record through its constructor, so computed members (a
// group's key projections) follow the moved properties.
class SyntaxSpanShifter {
 public:
  SyntaxSpanShifter(std::int32_t offsetDelta, std::int32_t lineDelta)
      : offsetDelta_(offsetDelta), lineDelta_(lineDelta) {}

  // Throws SyntaxSpanShiftTooDeep below kMaxSpanShiftDepth records.
  VelkorNodePtr Node(const VelkorNode& node);

 private:
  SourceLocation Location(SourceLocation location) const {
    if (location.Line > 0) {
      location.Line += lineDelta_;
      location.Offset += offsetDelta_;
    }
    return location;
  }
  SourceSpan Span(const SourceSpan& span) const { return SourceSpan{Location(span.Start), Location(span.End)}; }

  template <class T>
  T Value(const T& value) {
    if constexpr (records::IsRecordPtr<VelkorNode, T>::value) {
      if (!value) return value;
      return NodeAs<typename T::element_type>(Node(*value));
    } else if constexpr (records::IsOptionalList<T>::value) {
      if (!value) return value;
      return T(Value(*value));
    } else if constexpr (records::IsList<T>::value) {
      using E = typename T::value_type;
      if constexpr (std::is_same_v<E, std::string>) {
        return value;
      } else {
        if (value.IsAbsent() || value.empty()) return value;
        std::vector<E> items;
        items.reserve(value.size());
        for (const E& element : value) items.push_back(Value(element));
        return T(std::move(items));
      }
    } else {
      return value;  // strings, booleans and enumerations hold no position
    }
  }

#define VELKOR_DETAIL_SHIFT_DECLARE(Kind, Base) VelkorNodePtr Copy(const Kind& record);
  VELKOR_SYNTAX_KINDS(VELKOR_DETAIL_SHIFT_DECLARE)
#undef VELKOR_DETAIL_SHIFT_DECLARE

  std::int32_t offsetDelta_;
  std::int32_t lineDelta_;
  std::int32_t depth_ = 0;
};

struct SyntaxSpanShiftTooDeep {};

#define VELKOR_DETAIL_SHIFT_ARG(K, type, name) Value(record.name()),
#define VELKOR_SYNTAX_DEFINE_SHIFT_COPY(Kind, Base)                                                         \
  VelkorNodePtr SyntaxSpanShifter::Copy(const Kind& record) {                                               \
    return std::make_shared<const Kind>(VELKOR_FIELDS_##Kind(VELKOR_DETAIL_SHIFT_ARG, Kind) Span(record.Span())); \
  }

}  // namespace velkor
