/*
 * Equality, hash and text of a parse result, each handing the document to a shared node helper by
 * raw pointer.
 */
#include "syntax/VelkorParseResult.h"
#include "syntax/HashCombine.h"

#include <functional>

#include "syntax/VelkorDocument.h"

namespace velkor {

bool operator==(const VelkorParseResult& a, const VelkorParseResult& b) {
  return NodeEquals(a.document_.get(), b.document_.get()) && a.diagnostics_ == b.diagnostics_;
}

std::size_t VelkorParseResult::Hash() const {
  std::size_t seed = NodeHash(document_.get());
  // Equality compares the lists by identity, so the hash mixes in that pointer and equal results
  // hash alike.
  HashCombine(seed, std::hash<const void*>{}(diagnostics_.Identity()));
  return seed;
}

std::string VelkorParseResult::ToString() const {
  return "VelkorParseResult { Document = " + NodeToString(document_.get()) +
         ", Diagnostics = List<VelkorDiagnostic> }";
}

}  // namespace velkor
