// The children of a syntax record, and its copy with another span.
#include <functional>

#include "syntax/SyntaxRecordFamily.h"

namespace velkor {
namespace {

// Called by ForEachField once per declared property; values that hold no records, such as strings
// and enumerations, pass through without effect.
struct ChildVisitor {
  const std::function<void(const VelkorNodePtr&)>& visit;

  // Calls itself for list elements, so records inside nested lists are reached too; null pointers
  // are skipped.
  template <class T>
  void Element(const T& value) {
    if constexpr (records::IsRecordPtr<VelkorNode, T>::value) {
      if (value) visit(value);
    } else if constexpr (records::IsList<T>::value) {
      for (const auto& element : value) Element(element);
    }
  }

  template <class T>
  void operator()(const char*, const T& value) {
    // An absent optional list reports nothing, just like an empty one.
    if constexpr (records::IsOptionalList<T>::value) {
      if (value) Element(*value);
    } else {
      Element(value);
    }
  }
};

}  // namespace

// Reports direct children only, in property order; a caller wanting the whole tree must descend
// itself.
void VisitChildren(const VelkorNode& node, const std::function<void(const VelkorNodePtr&)>& visit) {
  ChildVisitor visitor{visit};
  records::Dispatch<SyntaxRecordFamily>(node, [&](const auto& record) {
    using K = std::decay_t<decltype(record)>;
    K::ForEachField(visitor, record);
  });
}

// A shallow copy: only the top record is new, and its children are shared.
VelkorNodePtr CopyWithSpan(const VelkorNode& node, SourceSpan span) {
  return records::Dispatch<SyntaxRecordFamily>(node, [&](const auto& record) -> VelkorNodePtr { return record.WithSpan(span); });
}

}  // namespace velkor
