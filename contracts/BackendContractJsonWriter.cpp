// Writing the backend contracts as JSON.
#include "contracts/BackendContractJsonCodec.h"

namespace velkor {

namespace {

using namespace contract_json;

// ---------------------------------------------------------------- writing

class Writer {
 public:
  explicit Writer(std::int32_t maxDepth) : maxDepth_(maxDepth) {}

  template <class T>
  [[gnu::noinline]] Json Write(const T& value) {
    // The branches are chosen at compile time, so a type that matches none of the tests falls
    // through to WriteRecord and must offer a static Fields().
    if constexpr (std::is_same_v<T, std::string>) {
      return Json(value);
    } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
      return value ? Json(*value) : Json(nullptr);
    } else if constexpr (std::is_same_v<T, bool>) {
      return Json(value);
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
      return Json(value);
    } else if constexpr (std::is_enum_v<T>) {
      // A value without a member name is written as its number, so it still reaches the output.
      if (auto name = contract::EnumMemberName(value)) return Json(JsonName(*name));
      return Json(static_cast<std::int32_t>(value));
    } else if constexpr (std::is_same_v<T, DialectIdentity> || std::is_same_v<T, BackendCapability>) {
      return value.IsEmpty() ? Json(nullptr) : Json(value.Value());
    } else if constexpr (std::is_same_v<T, BackendVersion>) {
      return Json(value.ToString());
    } else if constexpr (contract::IsList<T>::value) {
      // An absent list becomes null and a present but empty one becomes []. Null is returned
      // before the guard, so it uses up no depth.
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
        // Keys are data here, not property names, so they skip the JsonName conversion.
        for (const auto& [key, text] : *value) object[key] = text;
        return object;
      } else if constexpr (std::is_same_v<E, Json>) {
        // This value is not built through Write, so no guard has counted its levels and they must
        // be checked before the copy.
        CheckNesting(*value);
        return *value;
      } else if constexpr (Family<E>) {
        // The static type of the pointer decides: a Family type passes its discriminator property,
        // while other records pass an empty name and WriteNode leaves the discriminator out.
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
      // Counts first and compares after: with a limit of 2, two nested levels pass and the third
      // is refused.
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
    // The comma fold runs left to right, so members are inserted in the order Fields() lists them,
    // all under the level held above.
    std::apply([&](const auto&... field) { (WriteMember(object, field.Name, record.*(field.Member)), ...); },
               R::Fields());
    return object;
  }

// The same kind list produces these declarations, the switch cases in WriteNode and the
// definitions below, so a kind added to it also needs its own VELKOR_FIELDS_ macro.
#define VELKOR_DETAIL_DECLARE_WRITE(kind, family, discriminator) \
  [[gnu::noinline]] void Write##kind(Json& object, const kind& record);
  VELKOR_REVERSE_IR_KINDS(VELKOR_DETAIL_DECLARE_WRITE)
#undef VELKOR_DETAIL_DECLARE_WRITE

  // An untyped value is copied as it is, but still within the depth limit;
  // walked without recursion so that a deep value cannot exhaust the stack.
  void CheckNesting(const Json& root) const {
    // The root starts at depth_ + 1 because no guard is taken for it. With depth_ 1 and a limit of
    // 2, an array passes at 2, but an array inside it is refused at 3.
    std::vector<std::pair<const Json*, std::int32_t>> pending{{&root, depth_ + 1}};
    while (!pending.empty()) {
      // Copied out by value, because pop_back destroys the element.
      auto [value, depth] = pending.back();
      pending.pop_back();
      // Scalars are skipped before the limit is compared, as Write takes no level for them either.
      if (!value->is_structured()) continue;
      if (depth > maxDepth_) DepthExceeded(maxDepth_);
      for (const auto& child : *value) pending.emplace_back(&child, depth + 1);
    }
  }

  std::int32_t maxDepth_;
  // Counts the Level guards now alive.
  std::int32_t depth_ = 0;
};

Json Writer::WriteNode(const ReverseIrNode& node, std::string_view property) {
  Level level(*this);
  Json object = Json::object();
  if (!property.empty()) object[std::string(property)] = std::string(DiscriminatorOf(node.NodeKind()));
  switch (node.NodeKind()) {
// The static_cast has no runtime check, so NodeKind() must name the real type of the record.
#define VELKOR_DETAIL_WRITE_CASE(kind, family, discriminator) \
  case ReverseIrKind::kind:                                   \
    Write##kind(object, static_cast<const kind&>(node));      \
    break;
    VELKOR_REVERSE_IR_KINDS(VELKOR_DETAIL_WRITE_CASE)
#undef VELKOR_DETAIL_WRITE_CASE
  }
  // These are assigned after the kind's own members, so a member of the same name would be
  // overwritten.
  object["span"] = Write(node.Span());
  object["state"] = Write(node.State());
  return object;
}

// The accessor's name is turned into text and becomes the property, so renaming an accessor
// changes the JSON.
#define VELKOR_DETAIL_WRITE_MEMBER(K, type, name, presence) WriteMember(object, #name, record.name());
#define VELKOR_DETAIL_DEFINE_WRITE(kind, family, discriminator)     \
  void Writer::Write##kind(Json& object, const kind& record) {      \
    VELKOR_FIELDS_##kind(VELKOR_DETAIL_WRITE_MEMBER, kind)(void) object; \
    (void)record;                                                   \
  }
VELKOR_REVERSE_IR_KINDS(VELKOR_DETAIL_DEFINE_WRITE)
#undef VELKOR_DETAIL_DEFINE_WRITE
#undef VELKOR_DETAIL_WRITE_MEMBER

}  // namespace

template <class T>
std::string BackendContractJsonContext::Serialize(const T& value) const {
  // A new writer for each call starts the depth at 0.
  Writer writer(maxDepth_);
  // Gives compact output on one line, leaves non-ASCII text as UTF-8, and puts a replacement
  // character for invalid UTF-8 instead of throwing.
  return writer.Write(value).dump(-1, ' ', false, Json::error_handler_t::replace);
}

#define VELKOR_JSON_ROOT(Type) template std::string BackendContractJsonContext::Serialize<Type>(const Type&) const;
// The template body is visible only in this source file, so a root type needs an instantiation
// here to link from elsewhere.
VELKOR_JSON_ROOTS(VELKOR_JSON_ROOT)
template std::string BackendContractJsonContext::Serialize<ReverseIrDocument>(const ReverseIrDocument&) const;
#undef VELKOR_JSON_ROOT

}  // namespace velkor
