#include "contracts/BackendContractJson.h"

#include <algorithm>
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
#include "support/ResourceLimitException.h"
#include "support/ResourceLimitPolicy.h"
#include "contracts/ReverseIr.h"
#include "syntax/Text.h"

namespace velkor {

namespace {

using Json = nlohmann::ordered_json;

template <class... T>
struct TypeList {};

template <class Family>
struct FamilyMembers;

template <>
struct FamilyMembers<ReverseIrExpression> {
  using Types = TypeList<ReverseIrIdentifierExpression, ReverseIrLiteralExpression, ReverseIrParameterExpression,
                         ReverseIrUnaryExpression, ReverseIrParenthesizedExpression, ReverseIrBinaryExpression,
                         ReverseIrFunctionExpression, ReverseIrArrayExpression, ReverseIrWindowExpression,
                         ReverseIrFilteredExpression, ReverseIrCaseExpression, ReverseIrStarExpression,
                         ReverseIrUnsupportedExpression>;
};
template <>
struct FamilyMembers<ReverseIrSource> {
  using Types = TypeList<ReverseIrTableSource, ReverseIrSubquerySource, ReverseIrValuesSource, ReverseIrFunctionSource,
                         ReverseIrRowsFromSource, ReverseIrJsonTableSource, ReverseIrUnsupportedSource>;
};
template <>
struct FamilyMembers<ReverseIrOperation> {
  using Types =
      TypeList<ReverseIrProjectOperation, ReverseIrFilterOperation, ReverseIrJoinOperation, ReverseIrApplyOperation,
               ReverseIrGroupOperation, ReverseIrHavingOperation, ReverseIrOrderOperation, ReverseIrLimitOperation,
               ReverseIrOffsetOperation, ReverseIrDistinctOperation, ReverseIrSetOperation, ReverseIrSemiJoinOperation,
               ReverseIrArrayJoinOperation, ReverseIrSettingsOperation, ReverseIrExtensionOperation,
               ReverseIrUnsupportedOperation>;
};
template <>
struct FamilyMembers<ReverseIrStatement> {
  using Types =
      TypeList<ReverseIrQueryStatement, ReverseIrViewStatement, ReverseIrFunctionStatement, ReverseIrInsertStatement,
               ReverseIrUpdateStatement, ReverseIrDeleteStatement, ReverseIrMergeStatement, ReverseIrCallStatement,
               ReverseIrMaterializedViewCommandStatement, ReverseIrTableStatement, ReverseIrUnsupportedStatement>;
};

template <class T>
concept Family = std::is_abstract_v<T> && requires {
  T::kDiscriminatorProperty;
};
template <class T>
concept Node = std::is_base_of_v<ReverseIrNode, T>;
template <class T>
concept Described = requires {
  T::Fields();
};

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
  Json Write(const T& value) {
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
    } else if constexpr (contract::IsContractList<T>::value) {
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
        return WriteFamily<E>(*value, typename FamilyMembers<E>::Types{});
      } else {
        return WriteObject(*value, std::string_view{});
      }
    } else {
      return WriteObject(value, std::string_view{});
    }
  }

  // A record as an object; `discriminator` (with its property) first when given.
  template <class R>
  Json WriteObject(const R& record, std::string_view discriminator, std::string_view property = {}) {
    Level level(*this);
    Json object = Json::object();
    if (!discriminator.empty()) object[std::string(property)] = std::string(discriminator);
    std::apply([&](const auto&... field) { ((object[JsonName(field.Name)] = Write(record.*(field.Member))), ...); },
               R::Fields());
    if constexpr (Node<R>) {
      object["span"] = Write(record.Span());
      object["state"] = Write(record.State());
    }
    return object;
  }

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

  template <class F, class M, class... Rest>
  Json WriteFamily(const F& value, TypeList<M, Rest...>) {
    if (const auto* member = dynamic_cast<const M*>(&value))
      return WriteObject(*member, M::kDiscriminator, F::kDiscriminatorProperty);
    return WriteFamily(value, TypeList<Rest...>{});
  }
  template <class F>
  Json WriteFamily(const F& value, TypeList<>) {
    throw BackendContractJsonException("Record " + std::string(value.RecordTypeName()) + " has no discriminator.");
  }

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
  T Read(const Json& json, const std::string& path, bool optional) {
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
      return ReadEnum<T>(json, path);
    } else if constexpr (std::is_same_v<T, DialectIdentity>) {
      return DialectIdentity::Parse(ContractText(json, path));
    } else if constexpr (std::is_same_v<T, BackendVersion>) {
      return BackendVersion::Parse(ContractText(json, path));
    } else if constexpr (std::is_same_v<T, BackendCapability>) {
      return BackendCapability::Parse(ContractText(json, path));
    } else if constexpr (contract::IsContractList<T>::value) {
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
        } else if constexpr (Family<E>) {
          return ReadFamily<E>(json, path);
        } else {
          return ReadObject<E>(json, path);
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
      return ReadRecordValue<T>(json, path);
    }
  }

  // A reverse IR record, through its constructor.
  template <class R>
  std::shared_ptr<const R> ReadObject(const Json& json, const std::string& path) {
    if (!json.is_object()) Mistyped(json, "an object", path);
    // The base construction asks for the state before anything else.
    const auto state = json.find("state");
    if (state == json.end() || state->is_null()) throw ContractArgumentNullException("state");
    ReverseIrNodeState nodeState = Read<ReverseIrNodeState>(*state, path + ".state", false);
    BackendSourceSpan span;
    if (auto found = json.find("span"); found != json.end())
      span = Read<BackendSourceSpan>(*found, path + ".span", false);
    auto values = ReadFields<R>(json, path);
    constexpr std::size_t count = std::tuple_size_v<decltype(values)>;
    if constexpr (requires { R::kLastFieldAfterState; }) {
      return [&]<std::size_t... I>(std::index_sequence<I...>) {
        return std::make_shared<const R>(std::move(std::get<I>(values))..., span, std::move(nodeState),
                                         std::move(std::get<count - 1>(values)));
      }
      (std::make_index_sequence<count - 1>{});
    } else {
      return std::apply(
          [&](auto&&... value) { return std::make_shared<const R>(std::move(value)..., span, std::move(nodeState)); },
          std::move(values));
    }
  }

 private:
  // A non-node record (the state, the backend records), through its constructor.
  template <class R>
  R ReadRecordValue(const Json& json, const std::string& path) {
    if (!json.is_object()) Mistyped(json, "an object", path);
    return std::make_from_tuple<R>(ReadFields<R>(json, path));
  }

  template <class R>
  auto ReadFields(const Json& json, const std::string& path) {
    return std::apply([&](const auto&... field) { return std::tuple{ReadField<R>(json, path, field)...}; },
                      R::Fields());
  }

  template <class R, class T>
  T ReadField(const Json& json, const std::string& path, const contract::Field<R, T>& field) {
    const std::string name = JsonName(field.Name);
    const std::string memberPath = path + "." + name;
    const auto found = json.find(name);
    if (found == json.end()) {
      if constexpr (contract::IsContractList<T>::value || contract::IsSharedPtr<T>::value ||
                    std::is_same_v<T, std::string>) {
        if (!field.Optional) Fail(path, "Required member \"" + name + "\" is missing");
        if constexpr (contract::IsContractList<T>::value)
          return T(nullptr);
        else
          return T{};
      } else {
        // Value members take their type's default; constructors judge them.
        return T{};
      }
    }
    return Read<T>(*found, memberPath, field.Optional);
  }

  template <class F>
  std::shared_ptr<const F> ReadFamily(const Json& json, const std::string& path) {
    if (!json.is_object()) Mistyped(json, "an object", path);
    const std::string property(F::kDiscriminatorProperty);
    if (json.empty() || json.begin().key() != property) {
      if (json.contains(property)) Fail(path, "The member \"" + property + "\" must come first");
      Fail(path, "The member \"" + property + "\" is missing");
    }
    const Json& discriminator = json.begin().value();
    if (!discriminator.is_string()) Mistyped(discriminator, "a string", path + "." + property);
    return ReadMember<F>(json, discriminator.get_ref<const std::string&>(), path, typename FamilyMembers<F>::Types{});
  }

  template <class F, class M, class... Rest>
  std::shared_ptr<const F> ReadMember(const Json& json, const std::string& value, const std::string& path,
                                      TypeList<M, Rest...>) {
    if (value == M::kDiscriminator) return ReadObject<M>(json, path);
    return ReadMember<F>(json, value, path, TypeList<Rest...>{});
  }
  template <class F>
  std::shared_ptr<const F> ReadMember(const Json&, const std::string& value, const std::string& path, TypeList<>) {
    Fail(path, "Unknown " + std::string(F::kDiscriminatorProperty) + " value \"" + value + "\"");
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

  template <class E>
  static E ReadEnum(const Json& json, const std::string& path) {
    if (json.is_string()) {
      const auto& text = json.get_ref<const std::string&>();
      for (std::size_t i = 0; i < std::size(contract::EnumNames<E>::Names); ++i)
        if (text::EqualsIgnoreCase(text, contract::EnumNames<E>::Names[i])) return static_cast<E>(i);
      Fail(path, "\"" + text + "\" is not a member name");
    }
    if (json.is_number_integer()) return static_cast<E>(ReadInt32(json, path));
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

template <class T>
struct ReadType {
  using Type = T;
};
template <class T>
requires Node<T>
struct ReadType<T> {
  using Type = std::shared_ptr<const T>;
};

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
VELKOR_JSON_ROOT(ContractList<BackendDiagnostic>)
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
