#pragma once
// A private ClickHouse server for tests: Debian's clickhouse-server started on
// loopback with its own configuration in a temporary folder and free ports,
// stopped (and its folder removed) when the object goes away.
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>

namespace velkor::testing {

struct HttpResponse {
  long Status = 0;
  std::string Body;
};

// POSTs a body to a URL (loopback only in tests) and returns status and body.
HttpResponse HttpPost(const std::string& url, const std::string& body);

class ClickHouseTestServer {
 public:
  // Starts the server and waits until it answers; throws when it cannot.
  ClickHouseTestServer();
  ~ClickHouseTestServer();
  ClickHouseTestServer(const ClickHouseTestServer&) = delete;
  ClickHouseTestServer& operator=(const ClickHouseTestServer&) = delete;

  // Users besides "default" (no password, may write): each has a password
  // and a profile that is already read-only, "reader" in mode 1 (no setting
  // may change) and "reader2" in mode 2 (settings but "readonly" may change).
  static constexpr const char* kReaderUser = "reader";
  static constexpr const char* kReaderPassword = "r3ad:only&pw";
  static constexpr const char* kReader2User = "reader2";
  static constexpr const char* kReader2Password = "second-pw";

  // Creates the database "analytics" with the tables "users" (user_id,
  // user_name, region, active) and "orders" (order_id, buyer_id, amount,
  // status) and a few rows; the debugger's previews read these.
  void CreateAnalyticsTables() const;

  // True when the server binary is installed on this machine.
  static bool IsAvailable();

  int HttpPort() const { return httpPort_; }
  // The base URL of the HTTP interface, for example http://127.0.0.1:40123/.
  std::string Url() const;
  // Runs one statement and returns the response body; throws on an HTTP error.
  std::string Query(const std::string& sql) const;
  // Runs one statement and returns the raw response (status and body).
  HttpResponse Send(const std::string& sql) const;

 private:
  // One start on fresh ports; false when the server exited during start-up
  // (another test's server took a port between choosing it and binding it).
  bool TryStart(std::string& failure);
  void WaitUntilReady();
  void Stop();
  // What this server answers for its "velkor_server" macro (its folder's
  // unique name), which tells it from another test's server on the port.
  std::string Marker() const;

  std::filesystem::path dir_;
  pid_t pid_ = -1;
  int httpPort_ = 0;
};

}  // namespace velkor::testing
