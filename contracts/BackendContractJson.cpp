#include "contracts/BackendContractJson.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>
#include <type_traits>
#include <utility>
#include <vector>

#include "contracts/BackendDescriptor.h"
#include "contracts/BackendOperationResult.h"
#include "contracts/BackendPreviewResult.h"
#include "contracts/BackendProjectResult.h"
#include "contracts/BackendTextResult.h"
#include "contracts/ContractErrors.h"
#include "contracts/ReverseIr.h"
#include "support/ResourceLimitException.h"
#include "support/ResourceLimitPolicy.h"
#include "syntax/Text.h"

// Compile time: the reverse IR records' members come from their field tables
// as plain generated statements, one reader and one writer per record kind,
// and every value type is read and written by one out-of-line function. Type
// dispatch per member and per record (tuples of member pointers, recursive
// type lists) made this file take minutes to build.

namespace velkor {

namespace {

using Json = nlohmann::ordered_json;

// A family root (a concrete record inherits the property but has a kind).
template <class T>
concept Family = requires { T::kDiscriminatorProperty; } && !requires { T::StaticKind; };
template <class T>
concept Node = std::is_base_of_v<ReverseIrNode, T>;

// "NameParts" -> "nameParts": every property name here starts with a single capital.
std::string JsonName(std::string_view name) {
  std::string out(name);
  if (!out.empty() && out[0] >= 'A' && out[0] <= 'Z') out[0] = static_cast<char>(out[0] - 'A' + 'a');
  return out;
}

[[noreturn]] void DepthExceeded(std::int32_t maxDepth) {
  throw ResourceLimitException(
      ResourceLimitFailure::JsonDepthExceeded,
      "The JSON value nests deeper than the maximum depth of " + std::to_string(maxDepth) + ".");
}

// ---------------------------------------------------------------- writing

class Writer {
 public:
  explicit Writer(std::int32_t maxDepth) : maxDepth_(maxDepth) {}

  template <class T>
  [[gnu::noinline]] Json Write(const T& value) {
    if constexpr (std::is_same_v<T, std::string>) {
      return Json(value);
    } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
      return value ? Json(*value) : Json(nullptr);
    } else if constexpr (std::is_same_v<T, bool>) {
      return Json(value);
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
      return Json(value);
    } else if constexpr (std::is_enum_v<T>) {
      if (auto name = contract::EnumMemberName(value)) return Json(JsonName(*name));
      return Json(static_cast<std::int32_t>(value));
    } else if constexpr (std::is_same_v<T, DialectIdentity> || std::is_same_v<T, BackendCapability>) {
      return value.IsEmpty() ? Json(nullptr) : Json(value.Value());
    } else if constexpr (std::is_same_v<T, BackendVersion>) {
      return Json(value.ToString());
    } else if constexpr (contract::IsList<T>::value) {
      if (value.IsAbsent()) return Json(nullptr);
      Level level(*this);
      Json array = Json::array();
      for (const auto& item : value) array.push_back(Write(item));
      return array;
    } else if constexpr (contract::IsSharedPtr<T>::value) {
      using E = typename contract::IsSharedPtr<T>::Element;
      if (!value) return Json(nullptr);
      if constexpr (std::is_same_v<E, DiagnosticProperties>) {
        Level level(*this);
        Json object = Json::object();
        for (const auto& [key, text] : *value) object[key] = text;
        return object;
      } else if constexpr (std::is_same_v<E, Json>) {
        CheckNesting(*value);
        return *value;
      } else if constexpr (Family<E>) {
        return WriteNode(*value, E::kDiscriminatorProperty);
      } else {
        return WriteNode(*value, {});
      }
    } else if constexpr (Node<T>) {
      return WriteNode(value, {});
    } else {
      return WriteRecord(value);
    }
  }

  // Adds a member under the camel-cased property name: one out-of-line copy
  // per value type rather than the insertion inlined for every member.
  template <class T>
  [[gnu::noinline]] void WriteMember(Json& object, std::string_view property, const T& value) {
    object[JsonName(property)] = Write(value);
  }

  // A reverse IR record as an object: the discriminator first when
  // `property` is given, the own properties, then span and state.
  Json WriteNode(const ReverseIrNode& node, std::string_view property);

 private:
  // One level of nesting for the lifetime of the guard.
  class Level {
   public:
    explicit Level(Writer& writer) : writer_(writer) {
      if (++writer_.depth_ > writer_.maxDepth_) DepthExceeded(writer_.maxDepth_);
    }
    ~Level() { --writer_.depth_; }
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;

   private:
    Writer& writer_;
  };

  // The small records that describe themselves through Fields().
  template <class R>
  Json WriteRecord(const R& record) {
    Level level(*this);
    Json object = Json::object();
    std::apply([&](const auto&... field) { (WriteMember(object, field.Name, record.*(field.Member)), ...); },
               R::Fields());
    return object;
  }

#define VELKOR_DETAIL_DECLARE_WRITE(kind, family, discriminator) \
  [[gnu::noinline]] void Write##kind(Json& object, const kind& record);
  VELKOR_REVERSE_IR_KINDS(VELKOR_DETAIL_DECLARE_WRITE)
#undef VELKOR_DETAIL_DECLARE_WRITE

  // An untyped value is copied as it is, but still within the depth limit;
  // walked without recursion so that a deep value cannot exhaust the stack.
  void CheckNesting(const Json& root) const {
    std::vector<std::pair<const Json*, std::int32_t>> pending{{&root, depth_ + 1}};
    while (!pending.empty()) {
      auto [value, depth] = pending.back();
      pending.pop_back();
      if (!value->is_structured()) continue;
      if (depth > maxDepth_) DepthExceeded(maxDepth_);
      for (const auto& child : *value) pending.emplace_back(&child, depth + 1);
    }
  }

  std::int32_t maxDepth_;
  std::int32_t depth_ = 0;
};

Json Writer::WriteNode(const ReverseIrNode& node, std::string_view property) {
  Level level(*this);
  Json object = Json::object();
  if (!property.empty()) object[std::string(property)] = std::string(DiscriminatorOf(node.NodeKind()));
  switch (node.NodeKind()) {
#define VELKOR_DETAIL_WRITE_CASE(kind, family, discriminator) \
  case ReverseIrKind::kind:                                   \
    Write##kind(object, static_cast<const kind&>(node));      \
    break;
    VELKOR_REVERSE_IR_KINDS(VELKOR_DETAIL_WRITE_CASE)
#undef VELKOR_DETAIL_WRITE_CASE
  }
  object["span"] = Write(node.Span());
  object["state"] = Write(node.State());
  return object;
}

#define VELKOR_DETAIL_WRITE_MEMBER(K, type, name, presence) WriteMember(object, #name, record.name());
#define VELKOR_DETAIL_DEFINE_WRITE(kind, family, discriminator)     \
  void Writer::Write##kind(Json& object, const kind& record) {      \
    VELKOR_FIELDS_##kind(VELKOR_DETAIL_WRITE_MEMBER, kind)(void) object; \
    (void)record;                                                   \
  }
VELKOR_REVERSE_IR_KINDS(VELKOR_DETAIL_DEFINE_WRITE)
#undef VELKOR_DETAIL_DEFINE_WRITE
#undef VELKOR_DETAIL_WRITE_MEMBER

// ---------------------------------------------------------------- reading

std::string TypeText(const Json& value) {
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

[[noreturn]] void Fail(const std::string& path, const std::string& message) {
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

ReverseIrNodePtr Reader::ReadNode(ReverseIrKind kind, const Json& json, const std::string& path) {
  if (!json.is_object()) Mistyped(json, "an object", path);
  const auto state = json.find("state");
  if (state == json.end() || state->is_null()) throw ContractArgumentNullException("state");
  ReverseIrNodeState nodeState = Read<ReverseIrNodeState>(*state, path + ".state", false);
  BackendSourceSpan span;
  if (auto found = json.find("span"); found != json.end())
    span = Read<BackendSourceSpan>(*found, path + ".span", false);
  switch (kind) {
#define VELKOR_DETAIL_READ_CASE(kind, family, discriminator) \
  case ReverseIrKind::kind:                                  \
    return Read##kind(json, path, span, std::move(nodeState));
    VELKOR_REVERSE_IR_KINDS(VELKOR_DETAIL_READ_CASE)
#undef VELKOR_DETAIL_READ_CASE
  }
  std::abort();  // every enumerator is handled above
}

ReverseIrNodePtr Reader::ReadFamily(const Json& json, const std::string& path, std::string_view discriminatorProperty,
                                    bool (*contains)(ReverseIrKind)) {
  if (!json.is_object()) Mistyped(json, "an object", path);
  const std::string property(discriminatorProperty);
  if (json.empty() || json.begin().key() != property) {
    if (json.contains(property)) Fail(path, "The member \"" + property + "\" must come first");
    Fail(path, "The member \"" + property + "\" is missing");
  }
  const Json& discriminator = json.begin().value();
  if (!discriminator.is_string()) Mistyped(discriminator, "a string", path + "." + property);
  const auto& value = discriminator.get_ref<const std::string&>();
  for (std::size_t i = 0; i < kReverseIrKindCount; ++i) {
    const auto kind = static_cast<ReverseIrKind>(i);
    if (contains(kind) && value == DiscriminatorOf(kind)) return ReadNode(kind, json, path);
  }
  Fail(path, "Unknown " + property + " value \"" + value + "\"");
}

// Records are owned through their base (whose destructor is virtual), so the
// ownership code exists once rather than once per record kind.
ReverseIrNodePtr Own(const ReverseIrNode* node) { return ReverseIrNodePtr(node); }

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
VELKOR_REVERSE_IR_KINDS(VELKOR_DETAIL_DEFINE_READ)
#undef VELKOR_DETAIL_DEFINE_READ
#undef VELKOR_DETAIL_TRAILING_ARG
#undef VELKOR_DETAIL_TRAILING_ARG_Trailing
#undef VELKOR_DETAIL_TRAILING_ARG_Optional
#undef VELKOR_DETAIL_TRAILING_ARG_Required
#undef VELKOR_DETAIL_ARG
#undef VELKOR_DETAIL_ARG_Trailing
#undef VELKOR_DETAIL_ARG_Optional
#undef VELKOR_DETAIL_ARG_Required
#undef VELKOR_DETAIL_READ_MEMBER

Json Parse(std::string_view text, std::int32_t maxDepth) {
  // The callback sees each object or array before it is filled, so too deep
  // input is refused without building it.
  const Json::parser_callback_t guard = [maxDepth](int depth, Json::parse_event_t event, Json&) {
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth + 1 > maxDepth)
      DepthExceeded(maxDepth);
    return true;
  };
  try {
    return Json::parse(text.begin(), text.end(), guard, /*allow_exceptions=*/true, /*ignore_comments=*/false);
  } catch (const Json::parse_error& error) {
    throw BackendContractJsonException(std::string("Invalid JSON: ") + error.what());
  }
}

}  // namespace

BackendContractJsonContext::BackendContractJsonContext(std::int32_t maxDepth) : maxDepth_(maxDepth) {
  if (maxDepth < 1) throw ContractArgumentOutOfRangeException("maxDepth", "The maximum depth must be at least 1.");
}

const BackendContractJsonContext& BackendContractJsonContext::Default() {
  static const BackendContractJsonContext context(ResourceLimitPolicy::FromEnvironment().MaxJsonDepth());
  return context;
}

template <class T>
std::string BackendContractJsonContext::Serialize(const T& value) const {
  Writer writer(maxDepth_);
  return writer.Write(value).dump(-1, ' ', false, Json::error_handler_t::replace);
}

template <class T>
T BackendContractJsonContext::Deserialize(std::string_view json) const {
  const Json parsed = Parse(json, maxDepth_);
  Reader reader;
  return reader.Read<T>(parsed, "$", false);
}

#define VELKOR_JSON_ROOT(Type)                                                         \
  template std::string BackendContractJsonContext::Serialize<Type>(const Type&) const; \
  template Type BackendContractJsonContext::Deserialize<Type>(std::string_view) const;

VELKOR_JSON_ROOT(BackendDescriptor)
VELKOR_JSON_ROOT(BackendDiagnostic)
VELKOR_JSON_ROOT(ImmutableList<BackendDiagnostic>)
VELKOR_JSON_ROOT(BackendOperationResult)
VELKOR_JSON_ROOT(BackendTextResult)
VELKOR_JSON_ROOT(BackendProjectResult)
VELKOR_JSON_ROOT(BackendPreviewResult)
VELKOR_JSON_ROOT(BackendSourceSpan)
VELKOR_JSON_ROOT(ReverseIrDocumentPtr)
VELKOR_JSON_ROOT(ReverseIrStatementPtr)
VELKOR_JSON_ROOT(ReverseIrSourcePtr)
VELKOR_JSON_ROOT(ReverseIrOperationPtr)
VELKOR_JSON_ROOT(ReverseIrExpressionPtr)
VELKOR_JSON_ROOT(ReverseIrQueryPtr)
template std::string BackendContractJsonContext::Serialize<ReverseIrDocument>(const ReverseIrDocument&) const;

#undef VELKOR_JSON_ROOT

}  // namespace velkor
