#pragma once
// A loopback HTTP server for tests of HTTP clients: it records every request
// byte for byte (request line, headers, body) and answers from a script, one
// reply per request in order (the last reply repeats), each after an
// optional delay (cut short when the client hangs up). One connection per
// request ("Connection: close").
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velkor::testing {

struct FakeHttpReply {
  FakeHttpReply(int status = 200, std::string body = {}, std::chrono::milliseconds delay = {},
                std::vector<std::string> headers = {})
      : Status(status), Body(std::move(body)), Delay(delay), Headers(std::move(headers)) {}

  int Status = 200;
  std::string Body;
  std::chrono::milliseconds Delay{0};
  // Extra header lines, each without its line break.
  std::vector<std::string> Headers;
};

class FakeHttpServer {
 public:
  explicit FakeHttpServer(std::vector<FakeHttpReply> replies);
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  int Port() const { return port_; }
  // "http://127.0.0.1:<port>/"
  std::string Url() const;
  // Every request received so far, as sent: head, blank line, body.
  std::vector<std::string> Requests() const;

 private:
  void Serve();
  void Answer(int client);

  std::vector<FakeHttpReply> replies_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace velkor::testing
