#pragma once
// Content-Length framing as the tests speak it with the language server:
// a message framed for sending, the messages of a whole captured output,
// and a reader of the messages a running server writes to a pipe or a
// socket.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace velkor::testing {

// "Content-Length: N\r\n\r\n" and the N bytes of the body.
std::string LspFrame(std::string_view body);

// The messages of a server's whole output, in order. A frame that is not
// exactly "Content-Length: N\r\n\r\n" and N bytes of JSON fails the test
// and ends the list.
std::vector<nlohmann::ordered_json> LspMessages(std::string_view output);

// The messages a running server writes to a file descriptor, one at a time.
// The descriptor stays the caller's.
class LspFrameReader {
 public:
  explicit LspFrameReader(int fd) : fd_(fd) {}

  // The next message, or nullopt when the server closed its end or wrote
  // nothing for `timeout`.
  std::optional<nlohmann::ordered_json> TryNext(std::chrono::milliseconds timeout);
  // The next message; throws std::runtime_error saying which of the two
  // happened instead.
  nlohmann::ordered_json Next(std::chrono::milliseconds timeout);

 private:
  enum class Fill { Data, Closed, Silent };
  Fill Read(std::chrono::milliseconds timeout);
  std::optional<nlohmann::ordered_json> Take();

  int fd_;
  std::string buffer_;
};

}  // namespace velkor::testing
