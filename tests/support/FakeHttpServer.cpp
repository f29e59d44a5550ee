/*
 * Listens on a loopback port and serves scripted replies from one background thread, one client at
 * a time. Serve accepts a connection and Answer reads the request, records it, waits out the
 * reply's delay and sends it. The test thread shares the recorded requests under a mutex and ends
 * the loop through the atomic stop flag, which the waiting loops check at short intervals.
 */
#include "tests/support/FakeHttpServer.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace velkor::testing {

namespace {

std::string ReasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 302:
      return "Found";
    case 401:
      return "Unauthorized";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

void SendAll(int socket, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    // send may take just part of the data, hence the loop. MSG_NOSIGNAL turns a closed connection
    // into an error instead of a SIGPIPE that would end the test process.
    const ssize_t n = send(socket, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;  // the client gave up; nothing to tell it
    sent += static_cast<std::size_t>(n);
  }
}

}  // namespace

FakeHttpServer::FakeHttpServer(std::vector<FakeHttpReply> replies) : replies_(std::move(replies)) {
  // An empty script becomes one reply with status 200 and no body; Answer relies on there being at
  // least one.
  if (replies_.empty()) replies_.push_back({});
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener_, 16) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    if (listener_ >= 0) close(listener_);
    throw std::runtime_error("The fake HTTP server could not listen.");
  }
  port_ = ntohs(addr.sin_port);
  // Started last, because Serve uses the listener as soon as it runs.
  thread_ = std::thread([this] { Serve(); });
}

FakeHttpServer::~FakeHttpServer() {
  stopping_ = true;
  // The listener is closed after the join, so the thread cannot poll a descriptor that is already
  // gone.
  thread_.join();
  close(listener_);
}

std::string FakeHttpServer::Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

std::vector<std::string> FakeHttpServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void FakeHttpServer::Serve() {
  while (!stopping_) {
    pollfd waiting{listener_, POLLIN, 0};
    // Waits at most 20 ms at a time, since a blocking accept would keep the destructor waiting for
    // a client.
    if (poll(&waiting, 1, 20) <= 0) continue;
    const int client = accept(listener_, nullptr, nullptr);
    if (client < 0) continue;
    Answer(client);
    close(client);
  }
}

void FakeHttpServer::Answer(int client) {
  std::string request;
  std::size_t headEnd = std::string::npos;
  std::size_t expected = 0;
  char buffer[4096];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!stopping_ && std::chrono::steady_clock::now() < deadline) {
    // The 4 is the blank line's "\r\n\r\n": with the head ending at 100 and a length of 20, the
    // request is complete at 124 bytes.
    if (headEnd != std::string::npos && request.size() >= headEnd + 4 + expected) break;
    pollfd readable{client, POLLIN, 0};
    if (poll(&readable, 1, 20) <= 0) continue;
    const ssize_t n = recv(client, buffer, sizeof buffer, 0);
    // A client that hangs up before its request is complete is not recorded and uses up no reply.
    if (n <= 0) return;
    request.append(buffer, static_cast<std::size_t>(n));
    // Searches all bytes so far, because the blank line may be split between two reads.
    if (headEnd == std::string::npos && (headEnd = request.find("\r\n\r\n")) != std::string::npos) {
      const std::size_t at = request.find("Content-Length: ");
      if (at != std::string::npos && at < headEnd) expected = std::stoul(request.substr(at + 16));
    }
  }
  std::size_t index = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    index = requests_.size();
    requests_.push_back(request);
  }
  // With three replies the fifth request has index 4 and gets reply 2, the last one.
  const FakeHttpReply& reply = replies_[std::min(index, replies_.size() - 1)];
  const auto wakeAt = std::chrono::steady_clock::now() + reply.Delay;
  // A client that gives up while it waits (its deadline) closes the
  // connection; the next request must not wait behind it.
  while (!stopping_ && std::chrono::steady_clock::now() < wakeAt) {
    pollfd closed{client, POLLIN, 0};
    char probe = 0;
    // Readable with 0 bytes means that the client closed its end; MSG_PEEK leaves real data in
    // place.
    if (poll(&closed, 1, 5) > 0 && recv(client, &probe, 1, MSG_PEEK | MSG_DONTWAIT) == 0) return;
  }
  std::string response = "HTTP/1.1 " + std::to_string(reply.Status) + " " + ReasonPhrase(reply.Status) + "\r\n";
  for (const std::string& header : reply.Headers) response += header + "\r\n";
  response += "Content-Type: text/plain; charset=UTF-8\r\nContent-Length: " + std::to_string(reply.Body.size()) +
              "\r\nConnection: close\r\n\r\n" + reply.Body;
  SendAll(client, response);
}

}  // namespace velkor::testing
