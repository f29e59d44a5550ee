#pragma once
// The syntax records as a family of the shared record machinery: their kinds
// and how their field values compare, hash and print. For the syntax record
// sources only.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "syntax/RecordMachinery.h"
#include "syntax/SyntaxNodes.h"

namespace velkor {

#define VELKOR_DETAIL_KIND_TYPE(kind, base) kind,

struct SyntaxRecordFamily : records::FamilyDefaults {
  using Node = VelkorNode;
  using Kinds = records::KindList<VELKOR_SYNTAX_KINDS(VELKOR_DETAIL_KIND_TYPE) records::EndOfKinds>;

  static std::size_t KindIndex(const VelkorNode& node) { return static_cast<std::size_t>(node.NodeKind()); }

  // --- Equality: lists by identity, everything else by value.
  static bool BaseEquals(const VelkorNode& a, const VelkorNode& b) {
    return a.NodeKind() == b.NodeKind() && a.Span() == b.Span();
  }
  template <class T>
  static bool FieldEquals(records::EqualityWalk<SyntaxRecordFamily>&, const T& a, const T& b) {
    if constexpr (records::IsOptionalList<T>::value)
      return a.has_value() == b.has_value() && (!a || *a == *b);
    else
      return a == b;
  }

  // --- Hash
  static constexpr std::size_t kAbsentHash = 0x50u;
  static void HashBase(std::size_t& seed, const VelkorNode& node) {
    HashCombine(seed, static_cast<std::size_t>(node.NodeKind()) + 1);
    HashCombine(seed, node.Span().Hash());
  }
  template <class T>
  static std::size_t FieldHash(const T& value) {
    if constexpr (records::IsOptionalList<T>::value)
      return value ? std::hash<const void*>{}(value->Identity()) : 0x51u;
    else if constexpr (records::IsList<T>::value)
      return std::hash<const void*>{}(value.Identity());
    else if constexpr (std::is_same_v<T, std::optional<std::string>>)
      return value ? std::hash<std::string>{}(*value) : 0x52u;
    else if constexpr (std::is_same_v<T, std::string>)
      return std::hash<std::string>{}(value);
    else
      return static_cast<std::size_t>(value);  // booleans and enumerations
  }

  // --- Text form: "Kind { Span = ..., Property = value, ... }"; a list prints
  // as a fixed label of its type, never its elements.
  using Writer = records::TextWriter<SyntaxRecordFamily>;

  // Table types print as their rendered text.
  static bool TextWhole(const VelkorNode& node, std::string& out);
  static void TextHead(Writer& out, const VelkorNode& node) {
    out.Text(node.KindName());
    out.Text(" { Span = ");
    out.Text(node.Span().ToString());
  }
  template <class T>
  static void FieldText(Writer& out, const T& value) {
    if constexpr (records::IsOptionalList<T>::value) {
      if (value) out.Text(ListLabel<typename T::value_type::value_type>());
    } else if constexpr (records::IsList<T>::value) {
      out.Text(ListLabel<typename T::value_type>());
    } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
      if (value) out.Text(*value);
    } else if constexpr (std::is_same_v<T, std::string>) {
      out.Text(value);
    } else if constexpr (std::is_same_v<T, bool>) {
      out.Text(value ? "True" : "False");
    } else {
      out.Text(ToString(value));  // enumerations by member name
    }
  }
  // Computed properties print after the declared ones.
  template <class K>
  static void TextComputed(Writer&, const K&) {}
  static void TextComputed(Writer& out, const VelkorDocument& document);
  static void TextComputed(Writer& out, const ExtensionDeclarationStatement& statement);

  template <class E>
  static std::string ListLabel() {
    return "List<" + ElementLabel(static_cast<const E*>(nullptr)) + ">";
  }
  template <class T>
  static std::string ElementLabel(const std::shared_ptr<const T>*) {
    return std::string(T::StaticTypeName);
  }
  static std::string ElementLabel(const std::string*) { return "String"; }
  template <class E>
  static std::string ElementLabel(const ImmutableList<E>*) {
    return ListLabel<E>();
  }
};

#undef VELKOR_DETAIL_KIND_TYPE

// The bodies a kind's header declares: the constructor, the destructor that
// releases the fields through the deferred queue, one `WithX` per property
// and `WithSpan`.
#define VELKOR_SYNTAX_DEFINE_RECORD(Kind, Base)                                        \
  Kind::Kind(VELKOR_FIELDS_##Kind(VELKOR_DETAIL_PARAM, Kind) SourceSpan span)           \
      : Base(SyntaxKind::Kind, span) VELKOR_FIELDS_##Kind(VELKOR_RECORD_INIT, Kind) {}   \
  VELKOR_RECORD_DEFINE_RELEASE_AND_WITH(Kind, SyntaxRecordFamily, VELKOR_FIELDS_##Kind) \
  std::shared_ptr<const Kind> Kind::WithSpan(SourceSpan span) const {                   \
    auto copy = std::make_shared<Kind>(*this);                                          \
    copy->span_ = span;                                                                 \
    return copy;                                                                        \
  }

}  // namespace velkor
