// libcrypto, loaded on first use. The program hashes with SHA-256 only to
// name a grammar that is built at run time and to hash the sources and
// outputs of a project build that has something to compile, yet a linked
// libcrypto (4 MB, some 21,000 relocations) is loaded and relocated before
// main in every run, a no-op incremental build included. These definitions
// stand in for the three libcrypto functions the program calls: the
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

namespace {

struct LibCrypto {
  int (*Digest)(const void*, size_t, unsigned char*, unsigned int*, const EVP_MD*, ENGINE*) = nullptr;
  const EVP_MD* (*Sha256)() = nullptr;
  EVP_MD* (*Fetch)(OSSL_LIB_CTX*, const char*, const char*) = nullptr;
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
