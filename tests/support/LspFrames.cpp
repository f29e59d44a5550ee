/*
 * Frames and unframes JSON messages with a Content-Length header. Bounds does the parsing for both
 * readers: LspMessages walks through a complete output, while LspFrameReader collects bytes from a
 * descriptor until a frame is whole. Incomplete input is an error for the first and a reason to
 * read on for the second.
 */
#include "tests/support/LspFrames.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <stdexcept>

#include <gtest/gtest.h>

namespace velkor::testing {

namespace {

constexpr std::string_view kPrefix = "Content-Length: ";
constexpr std::string_view kHeaderEnd = "\r\n\r\n";

// Where the frame at the start of `text` ends and where its body starts;
// nullopt while the frame is incomplete. A header that is not exactly the
// prefix and a decimal length fails the test.
struct FrameBounds {
  std::size_t BodyStart = 0;
  std::size_t End = 0;
  // Kept apart from nullopt, which asks for more bytes; more bytes cannot repair a bad header.
  bool Bad = false;
};

// For "Content-Length: 2\r\n\r\n{}" the header ends at 17, the body starts at 21 and the frame
// ends at 23.
std::optional<FrameBounds> Bounds(std::string_view text) {
  const std::size_t headerEnd = text.find(kHeaderEnd);
  if (headerEnd == std::string_view::npos) return std::nullopt;
  std::size_t length = 0;
  const bool prefixed = text.starts_with(kPrefix);
  const std::string_view digits = prefixed ? text.substr(kPrefix.size(), headerEnd - kPrefix.size()) : "";
  const auto [last, error] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
  // from_chars stops at the first character that is not a digit, so it must have reached the end:
  // "12x" or a second header line is refused, as is a number too large for size_t.
  if (!prefixed || digits.empty() || error != std::errc() || last != digits.data() + digits.size()) {
    ADD_FAILURE() << "bad frame header: " << text.substr(0, headerEnd);
    return FrameBounds{0, 0, true};
  }
  const std::size_t bodyStart = headerEnd + kHeaderEnd.size();
  // Subtracting avoids the overflow that adding a huge length to bodyStart could cause.
  if (text.size() - bodyStart < length) return std::nullopt;
  return FrameBounds{bodyStart, bodyStart + length, false};
}

}  // namespace

std::string LspFrame(std::string_view body) {
  std::string frame(kPrefix);
  frame += std::to_string(body.size());
  frame += kHeaderEnd;
  frame += body;
  return frame;
}

std::vector<nlohmann::ordered_json> LspMessages(std::string_view output) {
  std::vector<nlohmann::ordered_json> messages;
  while (!output.empty()) {
    const std::optional<FrameBounds> bounds = Bounds(output);
    if (!bounds) {
      ADD_FAILURE() << "incomplete frame at the end of the output: " << output;
      break;
    }
    // Without a valid length the start of the next frame is unknown.
    if (bounds->Bad) break;
    messages.push_back(
        nlohmann::ordered_json::parse(output.substr(bounds->BodyStart, bounds->End - bounds->BodyStart)));
    output.remove_prefix(bounds->End);
  }
  return messages;
}

std::optional<nlohmann::ordered_json> LspFrameReader::Take() {
  const std::optional<FrameBounds> bounds = Bounds(buffer_);
  if (!bounds) return std::nullopt;
  if (bounds->Bad) throw std::runtime_error("the language server wrote a bad frame header");
  nlohmann::ordered_json message =
      nlohmann::ordered_json::parse(buffer_.substr(bounds->BodyStart, bounds->End - bounds->BodyStart));
  // One read can bring several frames or part of the next, so just this frame is removed.
  buffer_.erase(0, bounds->End);
  return message;
}

LspFrameReader::Fill LspFrameReader::Read(std::chrono::milliseconds timeout) {
  pollfd readable{fd_, POLLIN, 0};
  int ready = 0;
  do {
    ready = ::poll(&readable, 1, static_cast<int>(timeout.count()));
  } while (ready < 0 && errno == EINTR);
  // A poll that fails for a reason other than an interrupting signal also counts as silence.
  if (ready <= 0) return Fill::Silent;
  char chunk[4096];
  ssize_t n = 0;
  do {
    n = ::read(fd_, chunk, sizeof chunk);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return Fill::Closed;
  buffer_.append(chunk, static_cast<std::size_t>(n));
  return Fill::Data;
}

std::optional<nlohmann::ordered_json> LspFrameReader::TryNext(std::chrono::milliseconds timeout) {
  for (;;) {
    // Looks in the buffer first, as a message from an earlier read may be waiting there. The
    // timeout applies to each read, so a message that arrives in pieces can take longer in total.
    if (std::optional<nlohmann::ordered_json> message = Take()) return message;
    if (Read(timeout) != Fill::Data) return std::nullopt;
  }
}

nlohmann::ordered_json LspFrameReader::Next(std::chrono::milliseconds timeout) {
  for (;;) {
    if (std::optional<nlohmann::ordered_json> message = Take()) return std::move(*message);
    switch (Read(timeout)) {
      case Fill::Data:
        break;
      case Fill::Closed:
        throw std::runtime_error("the language server closed its output");
      case Fill::Silent:
        throw std::runtime_error("the language server wrote nothing for " + std::to_string(timeout.count()) + " ms");
    }
  }
}

}  // namespace velkor::testing
