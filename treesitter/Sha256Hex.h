#pragma once
// Cache keys of grammar builds: a short, stable digest of the sources.
#include <string>
#include <string_view>

namespace velkor {

// The first 16 lower-case hex digits of the SHA-256 of the bytes.
// InvalidOperationException when the digest is not available.
std::string Sha256Hex(std::string_view text);

}  // namespace velkor
