#pragma once
// The reverse IR records as a family of the shared record machinery: their
// kinds and how their field values compare, hash and print. For the reverse
// IR record sources only (ReverseIr*Records.cpp).
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "contracts/ReverseIr.h"
#include "syntax/RecordMachinery.h"

namespace velkor {

#define VELKOR_DETAIL_KIND_TYPE(kind, family, discriminator) kind,

// Field values compare, hash and print as the contract records' members do
// (lists, maps and JSON values by identity).
struct ReverseIrRecordFamily : records::FamilyDefaults {
  // Records store what they are given; the document is the one exception.
  template <class K>
  static void Check(const K&) {}
  static void Check(const ReverseIrDocument& document);

  using Node = ReverseIrNode;
  using Kinds = records::KindList<VELKOR_REVERSE_IR_KINDS(VELKOR_DETAIL_KIND_TYPE) records::EndOfKinds>;

  static std::size_t KindIndex(const ReverseIrNode& node) { return static_cast<std::size_t>(node.NodeKind()); }

  static bool BaseEquals(const ReverseIrNode& a, const ReverseIrNode& b) {
    return a.NodeKind() == b.NodeKind() && a.Span() == b.Span() && a.State() == b.State();
  }
  template <class T>
  static bool FieldEquals(records::EqualityWalk<ReverseIrRecordFamily>&, const T& a, const T& b) {
    return contract::ValueEquals(a, b);
  }

  static constexpr std::size_t kAbsentHash = 0;
  static void HashBase(std::size_t& seed, const ReverseIrNode& node) {
    HashCombine(seed, std::hash<std::string_view>{}(node.RecordTypeName()));
    HashCombine(seed, node.Span().Hash());
    HashCombine(seed, node.State().Hash());
  }
  template <class T>
  static std::size_t FieldHash(const T& value) {
    return contract::ValueHash(value);
  }

  // Inherited members first, then the own properties.
  static void TextHead(records::TextWriter<ReverseIrRecordFamily>& out, const ReverseIrNode& node) {
    std::string& head = out.Buffer();
    head += node.RecordTypeName();
    head += " { Span = ";
    head += node.Span().ToString();
    head += ", State = ";
    head += node.State().ToString();
  }
  template <class T>
  static void FieldText(records::TextWriter<ReverseIrRecordFamily>& out, const T& value) {
    contract::AppendValue(out.Buffer(), value);
  }
};

#undef VELKOR_DETAIL_KIND_TYPE

// The bodies a kind's header declares: the constructor (with the document's
// checks), the destructor that releases the fields through the deferred
// queue, one `WithX` per property, `WithSpan` and `WithState`.
#define VELKOR_REVERSE_IR_DEFINE_RECORD(Kind, Family, Discriminator)                                  \
  Kind::Kind(VELKOR_FIELDS_##Kind(VELKOR_RIR_DETAIL_PARAM, Kind) BackendSourceSpan span,              \
             ReverseIrNodeState state VELKOR_FIELDS_##Kind(VELKOR_RIR_DETAIL_TRAILING_PARAM, Kind))   \
      : Family(ReverseIrKind::Kind, span, std::move(state))                                           \
            VELKOR_FIELDS_##Kind(VELKOR_RECORD_INIT, Kind) {                                          \
    ReverseIrRecordFamily::Check(*this);                                                              \
  }                                                                                                   \
  VELKOR_RECORD_DEFINE_RELEASE_AND_WITH(Kind, ReverseIrRecordFamily, VELKOR_FIELDS_##Kind)            \
  std::shared_ptr<const Kind> Kind::WithSpan(BackendSourceSpan value) const {                         \
    auto copy = std::make_shared<Kind>(*this);                                                        \
    copy->ReplaceSpan(value);                                                                         \
    return copy;                                                                                      \
  }                                                                                                   \
  std::shared_ptr<const Kind> Kind::WithState(ReverseIrNodeState value) const {                      \
    auto copy = std::make_shared<Kind>(*this);                                                        \
    copy->ReplaceState(std::move(value));                                                             \
    return copy;                                                                                      \
  }

}  // namespace velkor
