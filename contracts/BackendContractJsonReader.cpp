// Reading the backend contracts from JSON.
#include "contracts/BackendContractJsonReading.h"

namespace velkor {

namespace contract_json {

// Reads what all record kinds share, then hands over to the reader of the given kind. A missing
// span keeps its default, but a null one is refused, as a span must be an object.
ReverseIrNodePtr Reader::ReadNode(ReverseIrKind kind, const Json& json, const std::string& path) {
  if (!json.is_object()) Mistyped(json, "an object", path);
  const auto state = json.find("state");
  if (state == json.end() || state->is_null()) throw ContractArgumentNullException("state");
  ReverseIrNodeState nodeState = Read<ReverseIrNodeState>(*state, path + ".state", false);
  BackendSourceSpan span;
  if (auto found = json.find("span"); found != json.end())
    span = Read<BackendSourceSpan>(*found, path + ".span", false);
  // The kind list expands to one case each, so a kind added to it also needs its Read function
  // defined.
  switch (kind) {
#define VELKOR_DETAIL_READ_CASE(kind, family, discriminator) \
  case ReverseIrKind::kind:                                  \
    return Read##kind(json, path, span, std::move(nodeState));
    VELKOR_REVERSE_IR_KINDS(VELKOR_DETAIL_READ_CASE)
#undef VELKOR_DETAIL_READ_CASE
  }
  std::abort();  // every enumerator is handled above
}

// Picks the record kind from the first member. Checking position works because the JSON type keeps
// members in input order.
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
    // The family test comes first, so a discriminator belonging to another family ends as an
    // unknown value.
    if (contains(kind) && value == DiscriminatorOf(kind)) return ReadNode(kind, json, path);
  }
  Fail(path, "Unknown " + property + " value \"" + value + "\"");
}

ReverseIrNodePtr Own(const ReverseIrNode* node) { return ReverseIrNodePtr(node); }

VELKOR_REVERSE_IR_STATEMENT_KINDS(VELKOR_DETAIL_DEFINE_READ)

}  // namespace contract_json

namespace {

using namespace contract_json;

// Depth counts from 0 at the root: with a limit of 1, {} passes (0 + 1), while the array in
// {"a":[]} is refused (1 + 1).
Json Parse(std::string_view text, std::int32_t maxDepth) {
  // The callback sees each object or array before it is filled, so too deep
  // input is refused without building it.
  const Json::parser_callback_t guard = [maxDepth](int depth, Json::parse_event_t event, Json&) {
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        depth + 1 > maxDepth)
      DepthExceeded(maxDepth);
    // Returning false would silently drop the value from the result.
    return true;
  };
  try {
    return Json::parse(text.begin(), text.end(), guard, /*allow_exceptions=*/true, /*ignore_comments=*/false);
  } catch (const Json::parse_error& error) {
    // Only syntax errors are translated; the depth exception leaves unchanged.
    throw BackendContractJsonException(std::string("Invalid JSON: ") + error.what());
  }
}

}  // namespace

// Reading starts at path "$" as a required value, so a null root is refused for list and pointer
// types.
template <class T>
T BackendContractJsonContext::Deserialize(std::string_view json) const {
  const Json parsed = Parse(json, maxDepth_);
  Reader reader;
  return reader.Read<T>(parsed, "$", false);
}

// The template body is visible only here, so a type missing from the root list would fail to link.
#define VELKOR_JSON_ROOT(Type) template Type BackendContractJsonContext::Deserialize<Type>(std::string_view) const;
VELKOR_JSON_ROOTS(VELKOR_JSON_ROOT)
#undef VELKOR_JSON_ROOT

}  // namespace velkor
