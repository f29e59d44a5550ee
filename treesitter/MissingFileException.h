#pragma once
// A file-not-found failure that also carries the path it is about, for the
// messages that are fixed texts without the path in them.
#include <string>

#include "syntax/Exceptions.h"

namespace velkor {

class MissingFileException : public FileNotFoundException {
 public:
  MissingFileException(const std::string& message, std::string fileName)
      : FileNotFoundException(message), fileName_(std::move(fileName)) {}
  const std::string& FileName() const { return fileName_; }

 private:
  std::string fileName_;
};

}  // namespace velkor
