#pragma once
// The reader of the backend contracts' JSON; its per-kind readers compile in
// two parts (BackendContractJsonReader.cpp, BackendContractJsonReaderExpressions.cpp).
#include "contracts/BackendContractJsonCodec.h"

namespace velkor::contract_json {

inline std::string TypeText(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "a boolean";
    case Json::value_t::string:
      return "a string";
    case Json::value_t::array:
      return "an array";
    case Json::value_t::object:
      return "an object";
    default:
      return "a number";
  }
}

[[noreturn]] inline void Fail(const std::string& path, const std::string& message) {
  throw BackendContractJsonException(message + " (at " + path + ")");
}

class Reader {
 public:
  // `optional` matters only for reference-typed values: whether JSON null
  // (or a missing member) is an absent value or an error.
  template <class T>
  [[gnu::noinline]] T Read(const Json& json, const std::string& path, bool optional) {
    if constexpr (std::is_same_v<T, std::string>) {
      if (json.is_null()) RequiredNull(path);
      if (!json.is_string()) Mistyped(json, "a string", path);
      return json.get<std::string>();
    } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
      if (json.is_null()) return std::nullopt;
      if (!json.is_string()) Mistyped(json, "a string", path);
      return json.get<std::string>();
    } else if constexpr (std::is_same_v<T, bool>) {
      if (!json.is_boolean()) Mistyped(json, "a boolean", path);
      return json.get<bool>();
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
      return ReadInt32(json, path);
    } else if constexpr (std::is_enum_v<T>) {
      return static_cast<T>(ReadEnum(json, path, contract::EnumNames<T>::Names, std::size(contract::EnumNames<T>::Names)));
    } else if constexpr (std::is_same_v<T, DialectIdentity>) {
      return DialectIdentity::Parse(ContractText(json, path));
    } else if constexpr (std::is_same_v<T, BackendVersion>) {
      return BackendVersion::Parse(ContractText(json, path));
    } else if constexpr (std::is_same_v<T, BackendCapability>) {
      return BackendCapability::Parse(ContractText(json, path));
    } else if constexpr (contract::IsList<T>::value) {
      if (json.is_null()) {
        if (!optional) RequiredNull(path);
        return T(nullptr);
      }
      if (!json.is_array()) Mistyped(json, "an array", path);
      std::vector<typename T::value_type> items;
      items.reserve(json.size());
      for (std::size_t i = 0; i < json.size(); ++i)
        items.push_back(Read<typename T::value_type>(json[i], path + "[" + std::to_string(i) + "]", false));
      return T(std::move(items));
    } else if constexpr (contract::IsSharedPtr<T>::value) {
      using E = typename contract::IsSharedPtr<T>::Element;
      if constexpr (std::is_same_v<E, Json>) {
        return std::make_shared<const Json>(json);
      } else {
        if (json.is_null()) {
          if (!optional) RequiredNull(path);
          return nullptr;
        }
        if constexpr (std::is_same_v<E, DiagnosticProperties>) {
          return ReadProperties(json, path);
        } else if constexpr (Family<E>) {
          return std::static_pointer_cast<const E>(ReadFamily(json, path, E::kDiscriminatorProperty, &E::Contains));
        } else {
          return std::static_pointer_cast<const E>(ReadNode(E::StaticKind, json, path));
        }
      }
    } else if constexpr (std::is_aggregate_v<T>) {
      // Positions and spans: created empty, members set one by one.
      if (!json.is_object()) Mistyped(json, "an object", path);
      T result{};
      std::apply(
          [&](const auto&... field) {
            ((json.contains(JsonName(field.Name))
                  ? void(result.*(field.Member) = Read<std::remove_cvref_t<decltype(result.*(field.Member))>>(
                             json.at(JsonName(field.Name)), path + "." + JsonName(field.Name), false))
                  : void()),
             ...);
          },
          T::Fields());
      return result;
    } else {
      // The small records (the state, the backend records), through their constructors.
      if (!json.is_object()) Mistyped(json, "an object", path);
      // Braces read the members in declaration order.
      return std::apply(
          [&](const auto&... field) {
            return T{ReadMember<typename FieldValue<std::remove_cvref_t<decltype(field)>>::Type>(json, path, field.Name,
                                                                                               field.Optional)...};
          },
          T::Fields());
    }
  }

 private:
  template <class F>
  struct FieldValue;
  template <class R, class M>
  struct FieldValue<contract::Field<R, M>> {
    using Type = M;
  };

  // A member of an object by its property name; a missing one is an error
  // when it is required and of a reference type, else absent or the type's
  // default (constructors judge the values).
  template <class T>
  [[gnu::noinline]] T ReadMember(const Json& json, const std::string& path, std::string_view property, bool optional) {
    const std::string name = JsonName(property);
    const auto found = json.find(name);
    if (found == json.end()) {
      if constexpr (contract::IsList<T>::value || contract::IsSharedPtr<T>::value || std::is_same_v<T, std::string>) {
        if (!optional) Fail(path, "Required member \"" + name + "\" is missing");
        if constexpr (contract::IsList<T>::value)
          return T(nullptr);
        else
          return T{};
      } else {
        return T{};
      }
    }
    return Read<T>(*found, path + "." + name, optional);
  }

  // A reverse IR record of a known kind, through its constructor. The base
  // construction asks for the state before anything else.
  ReverseIrNodePtr ReadNode(ReverseIrKind kind, const Json& json, const std::string& path);

  ReverseIrNodePtr ReadFamily(const Json& json, const std::string& path, std::string_view discriminatorProperty,
                              bool (*contains)(ReverseIrKind));

#define VELKOR_DETAIL_DECLARE_READ(kind, family, discriminator) \
  [[gnu::noinline]] ReverseIrNodePtr Read##kind(const Json& json, const std::string& path, BackendSourceSpan span, \
                              ReverseIrNodeState state);
  VELKOR_REVERSE_IR_KINDS(VELKOR_DETAIL_DECLARE_READ)
#undef VELKOR_DETAIL_DECLARE_READ

  DiagnosticPropertiesPtr ReadProperties(const Json& json, const std::string& path) {
    if (!json.is_object()) Mistyped(json, "an object", path);
    DiagnosticProperties entries;
    for (const auto& [key, text] : json.items()) {
      if (!text.is_string()) Mistyped(text, "a string", path + "." + key);
      auto existing = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first == key; });
      if (existing != entries.end())
        existing->second = text.template get<std::string>();
      else
        entries.emplace_back(key, text.template get<std::string>());
    }
    return MakeDiagnosticProperties(std::move(entries));
  }

  static std::int32_t ReadInt32(const Json& json, const std::string& path) {
    if (json.is_number_integer()) {
      // Unsigned values above the signed range read as huge, not negative.
      if (json.is_number_unsigned()) {
        const auto value = json.get<std::uint64_t>();
        if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
          return static_cast<std::int32_t>(value);
      } else {
        const auto value = json.get<std::int64_t>();
        if (value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max())
          return static_cast<std::int32_t>(value);
      }
      Fail(path, "The number is outside the range of a 32-bit integer");
    }
    Mistyped(json, "an integer", path);
  }

  // An enumeration value by member name (any case) or number.
  static std::int32_t ReadEnum(const Json& json, const std::string& path, const std::string_view* names,
                               std::size_t count) {
    if (json.is_string()) {
      const auto& text = json.get_ref<const std::string&>();
      for (std::size_t i = 0; i < count; ++i)
        if (text::EqualsIgnoreCase(text, names[i])) return static_cast<std::int32_t>(i);
      Fail(path, "\"" + text + "\" is not a member name");
    }
    if (json.is_number_integer()) return ReadInt32(json, path);
    Mistyped(json, "a member name or a number", path);
  }

  // Contract values are read from strings; JSON null parses as the empty
  // text, which each parser refuses with its own message.
  static std::string ContractText(const Json& json, const std::string& path) {
    if (json.is_null()) return std::string();
    if (!json.is_string()) Mistyped(json, "a string", path);
    return json.get<std::string>();
  }

  [[noreturn]] static void Mistyped(const Json& json, const std::string& expected, const std::string& path) {
    Fail(path, "Expected " + expected + " but found " + TypeText(json));
  }
  [[noreturn]] static void RequiredNull(const std::string& path) { Fail(path, "A required value is null"); }
};

// Records are owned through their base (whose destructor is virtual), so the
// ownership code exists once rather than once per record kind.
ReverseIrNodePtr Own(const ReverseIrNode* node);

// The reader of one record kind: its members in order, then the record.
#define VELKOR_DETAIL_READ_MEMBER(K, type, name, presence) \
  auto name##Value = ReadMember<type>(json, path, #name, VELKOR_RIR_OPTIONAL(presence));
#define VELKOR_DETAIL_ARG_Required(name) std::move(name##Value),
#define VELKOR_DETAIL_ARG_Optional(name) std::move(name##Value),
#define VELKOR_DETAIL_ARG_Trailing(name)
#define VELKOR_DETAIL_ARG(K, type, name, presence) VELKOR_DETAIL_ARG_##presence(name)
#define VELKOR_DETAIL_TRAILING_ARG_Required(name)
#define VELKOR_DETAIL_TRAILING_ARG_Optional(name)
#define VELKOR_DETAIL_TRAILING_ARG_Trailing(name) , std::move(name##Value)
#define VELKOR_DETAIL_TRAILING_ARG(K, type, name, presence) VELKOR_DETAIL_TRAILING_ARG_##presence(name)
#define VELKOR_DETAIL_DEFINE_READ(kind, family, discriminator)                                                  \
  ReverseIrNodePtr Reader::Read##kind(const Json& json, const std::string& path, BackendSourceSpan span,        \
                                      ReverseIrNodeState state) {                                               \
    VELKOR_FIELDS_##kind(VELKOR_DETAIL_READ_MEMBER, kind) return Own(new kind(                                  \
        VELKOR_FIELDS_##kind(VELKOR_DETAIL_ARG, kind) span,                                                     \
        std::move(state) VELKOR_FIELDS_##kind(VELKOR_DETAIL_TRAILING_ARG, kind)));                              \
  }

}  // namespace velkor::contract_json
