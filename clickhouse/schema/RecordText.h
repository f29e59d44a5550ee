#pragma once
// Builds the record text form used for logs and debugging:
// "Name { A = 1, B = text, C = }" (absent values print as nothing, lists by
// a fixed label naming their type, never their elements).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "syntax/ImmutableList.h"

namespace velkor {

class RecordText {
 public:
  explicit RecordText(std::string_view typeName) : text_(typeName) { text_ += " { "; }

  RecordText& Add(std::string_view name, std::string_view value) {
    if (count_++ > 0) text_ += ", ";
    text_ += name;
    text_ += " = ";
    text_ += value;
    return *this;
  }
  RecordText& Add(std::string_view name, const std::string& value) { return Add(name, std::string_view(value)); }
  RecordText& Add(std::string_view name, const char* value) { return Add(name, std::string_view(value)); }
  RecordText& Add(std::string_view name, bool value) { return Add(name, value ? "True" : "False"); }
  RecordText& Add(std::string_view name, std::int32_t value) { return Add(name, std::to_string(value)); }
  RecordText& Add(std::string_view name, const std::optional<std::int32_t>& value) {
    return Add(name, value ? std::to_string(*value) : std::string());
  }
  RecordText& Add(std::string_view name, const std::optional<std::string>& value) {
    return Add(name, value ? std::string_view(*value) : std::string_view());
  }
  // Present lists print as "List<label>", absent ones as nothing.
  template <class T>
  RecordText& AddList(std::string_view name, const ImmutableList<T>& list, std::string_view elementLabel) {
    return Add(name, list.IsAbsent() ? std::string() : "List<" + std::string(elementLabel) + ">");
  }

  std::string Finish() const { return text_ + (count_ > 0 ? " }" : "}"); }

 private:
  std::string text_;
  int count_ = 0;
};

// The text form of a nested record held by an optional or a pointer; an
// absent one prints as nothing.
template <class Holder>
std::string NestedRecordText(const Holder& value) {
  return value ? value->ToString() : std::string();
}

}  // namespace velkor
