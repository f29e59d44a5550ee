// libcrypto, loaded on first use. The program hashes with SHA-256 only to
// name a grammar that is built at run time and to hash the sources and
// outputs of a project build that has something to compile, yet a linked
// libcrypto (4 MB, some 21,000 relocations) is loaded and relocated before
// main in every run, a no-op incremental build included. These definitions
// stand in for the libcrypto functions the program calls: the
// program's calls bind to them, so the linker drops libcrypto from its
// dependencies (--as-needed), and they load the library on the first call
// and pass the call on. A call of any other libcrypto function brings the
// dependency back; a test checks that the program does without it.
//
// A library that cannot be loaded makes the digest fail (0), which the
// caller already reports as SHA-256 being unavailable.
#include <dlfcn.h>
#include <openssl/evp.h>
#include <openssl/opensslv.h>
#include <openssl/sha.h>

namespace {

struct LibCrypto {
  int (*Digest)(const void*, size_t, unsigned char*, unsigned int*, const EVP_MD*, ENGINE*) = nullptr;
  const EVP_MD* (*Sha256)() = nullptr;
  EVP_MD* (*Fetch)(OSSL_LIB_CTX*, const char*, const char*) = nullptr;
  int (*Sha256Init)(SHA256_CTX*) = nullptr;
  int (*Sha256Update)(SHA256_CTX*, const void*, size_t) = nullptr;
  int (*Sha256Final)(unsigned char*, SHA256_CTX*) = nullptr;
};

const LibCrypto& Load() {
  static const LibCrypto loaded = [] {
    LibCrypto library;
    // The major version the program was built against names the soname.
    void* handle = dlopen("libcrypto.so." OPENSSL_MSTR(OPENSSL_SHLIB_VERSION), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return library;
    library.Digest = reinterpret_cast<decltype(library.Digest)>(dlsym(handle, "EVP_Digest"));
    library.Sha256 = reinterpret_cast<decltype(library.Sha256)>(dlsym(handle, "EVP_sha256"));
    library.Fetch = reinterpret_cast<decltype(library.Fetch)>(dlsym(handle, "EVP_MD_fetch"));
    library.Sha256Init = reinterpret_cast<decltype(library.Sha256Init)>(dlsym(handle, "SHA256_Init"));
    library.Sha256Update = reinterpret_cast<decltype(library.Sha256Update)>(dlsym(handle, "SHA256_Update"));
    library.Sha256Final = reinterpret_cast<decltype(library.Sha256Final)>(dlsym(handle, "SHA256_Final"));
    return library;
  }();
  return loaded;
}

}  // namespace

extern "C" const EVP_MD* EVP_sha256(void) {
  const LibCrypto& library = Load();
  return library.Sha256 != nullptr ? library.Sha256() : nullptr;
}

extern "C" int EVP_Digest(const void* data, size_t count, unsigned char* md, unsigned int* size, const EVP_MD* type,
                          ENGINE* impl) {
  const LibCrypto& library = Load();
  if (library.Digest == nullptr || type == nullptr) return 0;
  return library.Digest(data, count, md, size, type, impl);
}

extern "C" EVP_MD* EVP_MD_fetch(OSSL_LIB_CTX* context, const char* algorithm, const char* properties) {
  const LibCrypto& library = Load();
  return library.Fetch != nullptr ? library.Fetch(context, algorithm, properties) : nullptr;
}

// The project build's content hashes call SHA-256's own routines.
extern "C" int SHA256_Init(SHA256_CTX* context) {
  const LibCrypto& library = Load();
  return library.Sha256Init != nullptr ? library.Sha256Init(context) : 0;
}

extern "C" int SHA256_Update(SHA256_CTX* context, const void* data, size_t count) {
  const LibCrypto& library = Load();
  return library.Sha256Update != nullptr ? library.Sha256Update(context, data, count) : 0;
}

extern "C" int SHA256_Final(unsigned char* md, SHA256_CTX* context) {
  const LibCrypto& library = Load();
  return library.Sha256Final != nullptr ? library.Sha256Final(md, context) : 0;
}
