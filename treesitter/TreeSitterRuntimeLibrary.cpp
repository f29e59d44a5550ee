/*
 * Chooses the runtime library's path on each call, without checking that the file exists.
 */
#include "treesitter/TreeSitterRuntimeLibrary.h"

#include "treesitter/TreeSitterGrammarCache.h"

namespace velkor {

std::string TreeSitterRuntimeLibrary::Locate() {
  if (const char* configured = TreeSitterGrammarCache::GetEnvironment(kVariable)) return configured;
  return kDefault;
}

}  // namespace velkor
