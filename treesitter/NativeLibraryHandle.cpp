#include "treesitter/NativeLibraryHandle.h"

#include <dlfcn.h>

#include "syntax/Exceptions.h"

namespace velkor {

NativeLibraryHandle NativeLibraryHandle::Load(const std::string& libraryPath) {
  if (libraryPath.empty()) throw ArgumentException("Value cannot be null or empty. (Parameter 'libraryPath')");
  // RTLD_LOCAL keeps each grammar's symbols to itself; RTLD_NOW surfaces a
  // broken library here rather than at the first call.
  void* handle = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) throw LibraryNotFoundException("Could not load native library: " + libraryPath);
  return NativeLibraryHandle(handle, libraryPath);
}

void* NativeLibraryHandle::Find(const std::string& exportName) const {
  if (handle_ == nullptr) return nullptr;
  return dlsym(handle_, exportName.c_str());
}

}  // namespace velkor
