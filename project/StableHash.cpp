#include "project/StableHash.h"

#include <openssl/evp.h>

#include "syntax/Exceptions.h"

namespace velkor {

namespace {

// Fetched once per process: given EVP_sha256(), every digest fetches the
// algorithm again, under the provider store's lock, and a build hashes
// thousands of texts on all its threads at once.
const EVP_MD* Sha256() {
  static const EVP_MD* const fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return fetched != nullptr ? fetched : EVP_sha256();
}

}  // namespace

std::string StableHash(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &length, Sha256(), nullptr) != 1)
    throw InvalidOperationException("The SHA-256 digest is not available.");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0x0F];
  }
  return hex;
}

}  // namespace velkor
