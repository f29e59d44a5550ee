#pragma once
// Definitions of the record operations declared by VELKOR_REVERSE_IR_RECORD.
// Include only where every record type is complete (nested records compare
// and hash by value through their own operations).
#include <string>

#include "contracts/ContractRecord.h"
#include "contracts/ReverseIrNode.h"

namespace velkor::contract {

template <class R>
bool NodeEquals(const R& self, const ReverseIrNode& other) {
  if (&other == &self) return true;
  // Records are final, so the cast succeeds exactly for the same concrete record.
  const auto* same = dynamic_cast<const R*>(&other);
  return same != nullptr && self.Span() == same->Span() && self.State() == same->State() && FieldsEqual(self, *same);
}

template <class R>
std::size_t NodeHash(const R& self) {
  std::size_t seed = std::hash<std::string_view>{}(R::kTypeName);
  Mix(seed, self.Span().Hash());
  Mix(seed, self.State().Hash());
  return FieldsHash(self, seed);
}

// Inherited members first, then the own properties.
template <class R>
std::string NodeText(const R& self) {
  std::string out(R::kTypeName);
  out += " { Span = ";
  out += self.Span().ToString();
  out += ", State = ";
  out += self.State().ToString();
  AppendFields(out, self, false);
  out += " }";
  return out;
}

}  // namespace velkor::contract

#define VELKOR_DEFINE_REVERSE_IR_RECORD(Type)                                                        \
  bool Type::Equals(const ReverseIrNode& other) const { return contract::NodeEquals(*this, other); } \
  std::size_t Type::Hash() const { return contract::NodeHash(*this); }                               \
  std::string Type::ToString() const { return contract::NodeText(*this); }
