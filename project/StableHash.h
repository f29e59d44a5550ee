#pragma once
#include <string>
#include <string_view>

namespace velkor {

// The content hash of the project build: the 64 lower-case hexadecimal
// digits of the SHA-256 of the UTF-8 text. InvalidOperationException when
// the digest is not available.
std::string StableHash(std::string_view text);

}  // namespace velkor
