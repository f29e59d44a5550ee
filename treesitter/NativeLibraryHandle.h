#pragma once
// One shared library loaded by path with the platform's dynamic loader. It is
// never unloaded: handles stay valid until the process ends, so function
// pointers taken from it never dangle.
#include <string>

namespace velkor {

class NativeLibraryHandle {
 public:
  NativeLibraryHandle() = default;

  // Loads the library (a bare file name is left to the loader's search);
  // throws LibraryNotFoundException "Could not load native library: <path>".
  static NativeLibraryHandle Load(const std::string& libraryPath);

  // The address of an export, or nullptr when the library has none.
  void* Find(const std::string& exportName) const;
  void* Native() const { return handle_; }
  const std::string& Path() const { return path_; }

 private:
  NativeLibraryHandle(void* handle, std::string path) : handle_(handle), path_(std::move(path)) {}
  void* handle_ = nullptr;
  std::string path_;
};

}  // namespace velkor
