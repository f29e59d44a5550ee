/*
 * Hashes the text in one call and spells the leading digest bytes as hex, high nibble first.
 */
#include "treesitter/Sha256Hex.h"

#include <openssl/evp.h>

#include "syntax/Exceptions.h"

namespace velkor {

std::string Sha256Hex(std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1)
    throw InvalidOperationException("SHA-256 is not available.");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  // Eight bytes give sixteen digits; a byte 0x3A becomes '3' then 'a'.
  for (unsigned int i = 0; i < 8; ++i) {
    hex.push_back(kHex[digest[i] >> 4]);
    hex.push_back(kHex[digest[i] & 0xF]);
  }
  return hex;
}

}  // namespace velkor
