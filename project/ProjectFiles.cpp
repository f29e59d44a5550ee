#include "project/ProjectFiles.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "syntax/Exceptions.h"

namespace velkor {

std::string ProjectFiles::ReadUtf8Text(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::exists(path, error)) throw FileNotFoundException("Could not find file '" + path + "'.");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw IoException("Could not read file '" + path + "'.");
  // One read into a buffer of the file's size: the cache file runs to
  // megabytes, and reading it character by character showed in every build.
  std::string text;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (!error && size > 0) {
    text.resize(static_cast<std::size_t>(size));
    in.read(text.data(), static_cast<std::streamsize>(size));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (in.bad()) throw IoException("Could not read file '" + path + "'.");
    in.clear();
  }
  // Whatever the file grew by since its size was taken.
  text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) throw IoException("Could not read file '" + path + "'.");
  if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  return text;
}

std::string ProjectFiles::Join(std::string_view root, std::string_view relative) {
  std::string joined(root);
  if (!joined.empty() && joined.back() != '/') joined += '/';
  joined.append(relative);
  return joined;
}

}  // namespace velkor
