#pragma once
// The two byte streams a connection reads and writes: standard input and
// output, or one TCP socket for both. Tests put a memory stream in their place.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace velkor::lsp {

class LspByteStream {
 public:
  virtual ~LspByteStream() = default;
  // Reads at most `count` bytes; 0 means the input ended. Throws IoException
  // when the stream fails (a reset peer, for example).
  virtual std::size_t Read(char* buffer, std::size_t count) = 0;
  // Writes all of `bytes`; throws IoException when the stream fails.
  virtual void Write(std::string_view bytes) = 0;
  virtual void Flush() = 0;
};

// Reads one file descriptor and writes another (they may be the same socket).
// Owns neither: the host closes them.
class FileDescriptorStream final : public LspByteStream {
 public:
  FileDescriptorStream(int input, int output) : input_(input), output_(output) {}
  std::size_t Read(char* buffer, std::size_t count) override;
  void Write(std::string_view bytes) override;
  void Flush() override {}

 private:
  int input_;
  int output_;
};

// A fixed input and a growing output, for tests and in-process clients.
class MemoryStream final : public LspByteStream {
 public:
  explicit MemoryStream(std::string input = {}) : input_(std::move(input)) {}
  std::size_t Read(char* buffer, std::size_t count) override;
  void Write(std::string_view bytes) override { output_.append(bytes); }
  void Flush() override { ++flushes_; }

  const std::string& Output() const { return output_; }
  // How many input bytes have been consumed so far.
  std::size_t Position() const { return position_; }
  int Flushes() const { return flushes_; }

 private:
  std::string input_;
  std::size_t position_ = 0;
  std::string output_;
  int flushes_ = 0;
};

}  // namespace velkor::lsp
