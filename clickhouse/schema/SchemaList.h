#pragma once
// The read-only list used by every list-valued member of the schema model's
// records. Records compare such members by identity (the same list object),
// so a list is shared, never copied, once it is built.
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace velkor {

template <class T>
using SchemaList = std::shared_ptr<const std::vector<T>>;

template <class T>
SchemaList<T> MakeSchemaList(std::vector<T> items) {
  return std::make_shared<const std::vector<T>>(std::move(items));
}

// One shared empty list per element type, so empty members built in
// different places still compare equal by identity.
template <class T>
const SchemaList<T>& EmptySchemaList() {
  static const SchemaList<T> empty = std::make_shared<const std::vector<T>>();
  return empty;
}

// Number of elements of a list that may be absent.
template <class T>
std::size_t SchemaListSize(const SchemaList<T>& list) {
  return list ? list->size() : 0;
}

}  // namespace velkor
