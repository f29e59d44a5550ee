#include "project/StableHash.h"

#include <openssl/sha.h>

#include "syntax/Exceptions.h"

namespace velkor {

std::string StableHash(std::string_view text) {
  // libcrypto's own SHA-256 routine (the CPU's SHA instructions where it has
  // them), called directly. Through EVP every process first fetches the
  // algorithm, which loads the default provider and the configuration file:
  // for a short process such as a no-op build through the command line,
  // that cost more than all of its digests, and each EVP digest adds a
  // context and a provider call on top of the few blocks of a cache key.
  // The routines are marked deprecated in OpenSSL 3 and kept by it.
  SHA256_CTX context;
  unsigned char digest[SHA256_DIGEST_LENGTH];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  const bool done = SHA256_Init(&context) == 1 && SHA256_Update(&context, text.data(), text.size()) == 1 &&
                    SHA256_Final(digest, &context) == 1;
#pragma GCC diagnostic pop
  if (!done) throw InvalidOperationException("The SHA-256 digest is not available.");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex(2 * SHA256_DIGEST_LENGTH, '0');
  for (int i = 0; i < SHA256_DIGEST_LENGTH; ++i) {
    hex[2 * i] = kHex[digest[i] >> 4];
    hex[2 * i + 1] = kHex[digest[i] & 0x0F];
  }
  return hex;
}

}  // namespace velkor
