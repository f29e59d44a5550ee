#pragma once
// Failures outside the language. User errors in a source are diagnostics and
// never go through these; each class mirrors one kind of failure the system
// names, so callers (the command-line tool's exit codes, the language server's
// error replies) can tell them apart by type.
#include <stdexcept>
#include <string>

namespace velkor {

class VelkorException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A caller passed a value the operation does not accept.
class ArgumentException : public VelkorException {
 public:
  using VelkorException::VelkorException;
};

// A numeric or positional argument lies outside its allowed range.
class ArgumentOutOfRangeException : public ArgumentException {
 public:
  using ArgumentException::ArgumentException;
};

class IoException : public VelkorException {
 public:
  using VelkorException::VelkorException;
};

class FileNotFoundException : public IoException {
 public:
  using IoException::IoException;
};

class DirectoryNotFoundException : public IoException {
 public:
  using IoException::IoException;
};

// JSON text (a catalog, a contract document) that could not be read: not
// well-formed, or of the wrong shape.
class JsonReadException : public VelkorException {
 public:
  using VelkorException::VelkorException;
};

// A shared library could not be loaded by path.
class LibraryNotFoundException : public VelkorException {
 public:
  using VelkorException::VelkorException;
};

// A loaded shared library lacks an export the system needs.
class MissingSymbolException : public VelkorException {
 public:
  using VelkorException::VelkorException;
};

// The object is not in a state that allows the call.
class InvalidOperationException : public VelkorException {
 public:
  using VelkorException::VelkorException;
};

// The object was disposed (closed, released) before the call.
class ObjectDisposedException : public InvalidOperationException {
 public:
  using InvalidOperationException::InvalidOperationException;
};

class NotSupportedException : public VelkorException {
 public:
  using VelkorException::VelkorException;
};

}  // namespace velkor
