#pragma once
// Shared machinery of the small contract records (the backend records, spans
// and the node state). Each lists its declared properties once, as a tuple of
// `contract::Field`s from a static `Fields()`, in declaration order; equality,
// hashing, the text form and the JSON form are all derived from that one
// list, so they cannot drift apart. The reverse IR records are declared
// through field tables instead (ReverseIrRecord.h) but print, hash and compare
// their property values with the helpers here.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "syntax/HashCombine.h"
#include "syntax/ImmutableList.h"
#include "syntax/VelkorDiagnostic.h"

namespace velkor {

// An untyped JSON value held by a record (compared by identity).
using BackendJsonValue = std::shared_ptr<const nlohmann::ordered_json>;

namespace contract {

// One declared property: its name as the record spells it, the member that
// holds it, and whether an absent value is meaningful (only relevant to
// reference-typed properties: strings, lists, maps and nested records).
template <class R, class T>
struct Field {
  std::string_view Name;
  T R::*Member;
  bool Optional = false;
};

// Member names of an enumeration whose values run 0, 1, 2, ...; specialised
// beside each enumeration.
template <class E>
struct EnumNames;

template <class E>
std::optional<std::string_view> EnumMemberName(E value) {
  const auto index = static_cast<std::int64_t>(value);
  constexpr auto count = std::size(EnumNames<E>::Names);
  if (index < 0 || index >= static_cast<std::int64_t>(count)) return std::nullopt;
  return EnumNames<E>::Names[index];
}

template <class T>
struct IsList : std::false_type {};
template <class T>
struct IsList<ImmutableList<T>> : std::true_type {};

template <class T>
struct IsSharedPtr : std::false_type {};
template <class T>
struct IsSharedPtr<std::shared_ptr<const T>> : std::true_type {
  using Element = T;
};

// Pointees compared by identity rather than by value: maps and JSON values.
template <class T>
inline constexpr bool kIdentityPointee =
    std::is_same_v<T, DiagnosticProperties> || std::is_same_v<T, nlohmann::ordered_json>;

template <class T>
bool ValueEquals(const T& a, const T& b) {
  if constexpr (IsSharedPtr<T>::value) {
    using E = typename IsSharedPtr<T>::Element;
    if constexpr (kIdentityPointee<E>) {
      return a == b;
    } else {
      if (a == b) return true;
      if (!a || !b) return false;
      return *a == *b;
    }
  } else {
    return a == b;
  }
}

template <class T>
std::size_t ValueHash(const T& v) {
  if constexpr (IsList<T>::value) {
    return v.IdentityHash();
  } else if constexpr (IsSharedPtr<T>::value) {
    using E = typename IsSharedPtr<T>::Element;
    if constexpr (kIdentityPointee<E>) {
      return std::hash<const void*>{}(v.get());
    } else {
      return v ? v->Hash() : 0;
    }
  } else if constexpr (std::is_enum_v<T>) {
    return std::hash<std::int64_t>{}(static_cast<std::int64_t>(v));
  } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::optional<std::string>> ||
                       std::is_arithmetic_v<T>) {
    return std::hash<T>{}(v);
  } else {
    return v.Hash();
  }
}

template <class T>
void AppendValue(std::string& out, const T& v) {
  if constexpr (std::is_same_v<T, std::string>) {
    out += v;
  } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    if (v) out += *v;
  } else if constexpr (std::is_same_v<T, bool>) {
    out += v ? "True" : "False";
  } else if constexpr (std::is_enum_v<T>) {
    if (auto name = EnumMemberName(v))
      out += *name;
    else
      out += std::to_string(static_cast<std::int64_t>(v));
  } else if constexpr (std::is_arithmetic_v<T>) {
    out += std::to_string(v);
  } else if constexpr (IsList<T>::value) {
    if (!v.IsAbsent()) out += "ContractList";  // the label the contract text forms have always printed
  } else if constexpr (IsSharedPtr<T>::value) {
    using E = typename IsSharedPtr<T>::Element;
    if (!v) return;
    if constexpr (std::is_same_v<E, DiagnosticProperties>)
      out += "DiagnosticProperties";
    else if constexpr (std::is_same_v<E, nlohmann::ordered_json>)
      out += "JsonValue";
    else
      out += v->ToString();
  } else {
    out += v.ToString();
  }
}

// "Name = value, Name = value" over the fields of `record`.
template <class R>
void AppendFields(std::string& out, const R& record, bool first = true) {
  std::apply(
      [&](const auto&... field) {
        ((out += first ? "" : ", ", first = false, out += field.Name, out += " = ",
          AppendValue(out, record.*(field.Member))),
         ...);
      },
      R::Fields());
}

template <class R>
bool FieldsEqual(const R& a, const R& b) {
  return std::apply([&](const auto&... field) { return (ValueEquals(a.*(field.Member), b.*(field.Member)) && ...); },
                    R::Fields());
}

template <class R>
std::size_t FieldsHash(const R& record, std::size_t seed = 0) {
  std::apply([&](const auto&... field) { (HashCombine(seed, ValueHash(record.*(field.Member))), ...); }, R::Fields());
  return seed;
}

// The record text form: "TypeName { Name = value, ... }".
template <class R>
std::string RecordText(std::string_view typeName, const R& record) {
  std::string out(typeName);
  out += " { ";
  AppendFields(out, record);
  out += " }";
  return out;
}

}  // namespace contract
}  // namespace velkor
