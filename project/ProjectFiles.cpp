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
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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
