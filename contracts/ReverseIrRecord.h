#pragma once
// How a reverse IR record is declared. Each record lists its own properties
// once, in declaration order, as a field macro taking the visitor F and the
// record K:
//
//   #define VELKOR_FIELDS_ReverseIrTableSource(F, K)
//     F(K, ImmutableList<std::string>, NameParts, Required)
//     F(K, std::optional<std::string>, Alias, Optional)
//   VELKOR_REVERSE_IR_RECORD(ReverseIrTableSource, ReverseIrSource)
//
// (with line continuations) declares the constructor (properties in order,
// then span and state), one accessor and one `WithX` copy-with-change per
// property, `WithSpan` and `WithState`. Their bodies, equality, hash, the
// text form and the iterative destruction are generated in
// ReverseIrRecords.cpp through the shared record machinery, and the JSON
// members (camel-cased names, in the same order) in BackendContractJson.cpp,
// from the same lists, so including the record headers stays cheap. Property
// types must be written without top-level commas.
//
// The last column says how JSON reading treats a missing or null member of a
// reference type (string, list, record, map): `Required` refuses it,
// `Optional` reads it as absent. `Trailing` is an optional property whose
// constructor parameter comes after the span and state and defaults to
// absent; it must be the last property.
//
// Records with extra members use VELKOR_REVERSE_IR_RECORD_BEGIN(Kind, Base),
// the extra declarations, then VELKOR_REVERSE_IR_RECORD_END().
#include <memory>
#include <optional>
#include <string>

#include "contracts/ReverseIrNode.h"
#include "syntax/RecordFields.h"

#define VELKOR_RIR_DETAIL_PARAM_Required(type, name) type name,
#define VELKOR_RIR_DETAIL_PARAM_Optional(type, name) type name,
#define VELKOR_RIR_DETAIL_PARAM_Trailing(type, name)
#define VELKOR_RIR_DETAIL_PARAM(K, type, name, presence) VELKOR_RIR_DETAIL_PARAM_##presence(type, name)
#define VELKOR_RIR_DETAIL_TRAILING_PARAM_Required(type, name)
#define VELKOR_RIR_DETAIL_TRAILING_PARAM_Optional(type, name)
#define VELKOR_RIR_DETAIL_TRAILING_PARAM_Trailing(type, name) , type name
#define VELKOR_RIR_DETAIL_TRAILING_PARAM(K, type, name, presence) \
  VELKOR_RIR_DETAIL_TRAILING_PARAM_##presence(type, name)
#define VELKOR_RIR_DETAIL_TRAILING_DEFAULT_Required(type, name)
#define VELKOR_RIR_DETAIL_TRAILING_DEFAULT_Optional(type, name)
#define VELKOR_RIR_DETAIL_TRAILING_DEFAULT_Trailing(type, name) , type name = type()
#define VELKOR_RIR_DETAIL_TRAILING_DEFAULT(K, type, name, presence) \
  VELKOR_RIR_DETAIL_TRAILING_DEFAULT_##presence(type, name)
#define VELKOR_RIR_DETAIL_OPTIONAL_Required false
#define VELKOR_RIR_DETAIL_OPTIONAL_Optional true
#define VELKOR_RIR_DETAIL_OPTIONAL_Trailing true
// Whether a missing or null member reads as absent.
#define VELKOR_RIR_OPTIONAL(presence) VELKOR_RIR_DETAIL_OPTIONAL_##presence
#define VELKOR_RIR_DETAIL_MEMBER(K, type, name, presence) type name##_;
#define VELKOR_RIR_DETAIL_ACCESSORS(K, type, name, presence) \
  const type& name() const noexcept { return name##_; }     \
  std::shared_ptr<const K> With##name(type value) const;

#define VELKOR_REVERSE_IR_RECORD_BEGIN(Kind, Base)                                                 \
  class Kind final : public Base {                                                                 \
   public:                                                                                         \
    static constexpr ReverseIrKind StaticKind = ReverseIrKind::Kind;                               \
    static constexpr std::string_view kTypeName = #Kind;                                           \
    static constexpr std::string_view StaticTypeName = #Kind;                                      \
    static constexpr std::string_view kDiscriminator = DiscriminatorOf(ReverseIrKind::Kind);       \
                                                                                                   \
    Kind(VELKOR_FIELDS_##Kind(VELKOR_RIR_DETAIL_PARAM, Kind) BackendSourceSpan span,               \
         ReverseIrNodeState state VELKOR_FIELDS_##Kind(VELKOR_RIR_DETAIL_TRAILING_DEFAULT, Kind)); \
    Kind(const Kind&) = default;                                                                   \
    Kind& operator=(const Kind&) = delete;                                                         \
    ~Kind() override;                                                                              \
                                                                                                   \
    VELKOR_FIELDS_##Kind(VELKOR_RIR_DETAIL_ACCESSORS, Kind)                                        \
    std::shared_ptr<const Kind> WithSpan(BackendSourceSpan value) const;                           \
    std::shared_ptr<const Kind> WithState(ReverseIrNodeState value) const;                         \
    VELKOR_RECORD_FOR_EACH_FIELD(Kind, VELKOR_FIELDS_##Kind)                                       \
                                                                                                   \
   private:                                                                                        \
    VELKOR_FIELDS_##Kind(VELKOR_RIR_DETAIL_MEMBER, Kind)                                           \
                                                                                                   \
   public:

#define VELKOR_REVERSE_IR_RECORD_END() \
  }                                    \
  ;

#define VELKOR_REVERSE_IR_RECORD(Kind, Base) \
  VELKOR_REVERSE_IR_RECORD_BEGIN(Kind, Base) \
  VELKOR_REVERSE_IR_RECORD_END()
