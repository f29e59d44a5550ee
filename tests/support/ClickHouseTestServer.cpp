/*
 * Runs a real clickhouse-server as a child process and sends it SQL over HTTP with curl. The
 * constructor makes a temporary folder, and each start attempt writes the configuration there,
 * forks, executes the server and polls it until an answer carries this folder's name. The field
 * pid_ links the steps: it is positive while a child still has to be reaped and -1 otherwise,
 * which tells a server that exited during start-up from one that is merely silent. Statements go
 * out through Send, and Query adds the check that turns a status other than 200 into an exception.
 */
#include "tests/support/ClickHouseTestServer.h"

#include <curl/curl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace velkor::testing {

namespace fs = std::filesystem;

namespace {

constexpr const char* kServerBinary = "/usr/sbin/clickhouse-server";

// Asks the kernel for a port that is free right now on loopback.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 makes the kernel pick the port at bind; getsockname then reads back which one it was.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    if (fd >= 0) close(fd);
    throw std::runtime_error("Could not find a free port.");
  }
  const int port = ntohs(addr.sin_port);
  // The server has to bind this port itself, so it is released here; from now on the number is a
  // likely free port, not a reserved one.
  close(fd);
  return port;
}

// curl may deliver one body in several pieces, so each is appended. Returning anything but the
// full byte count would make curl abort the transfer.
std::size_t Collect(char* data, std::size_t size, std::size_t count, void* sink) {
  static_cast<std::string*>(sink)->append(data, size * count);
  return size * count;
}

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
}

}  // namespace

HttpResponse HttpPost(const std::string& url, const std::string& body) {
  HttpResponse response;
  CURL* curl = curl_easy_init();
  if (!curl) throw std::runtime_error("curl_easy_init failed");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  // With an explicit size curl does not measure the body with strlen, so zero bytes inside it are
  // sent too. curl keeps just the pointer to the data, which is enough because the transfer ends
  // before this function returns.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response.Body);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  // Timeouts must not rely on signals, which would disturb a test process with several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  // Bypasses a proxy set in the environment, which could not reach this machine's loopback server.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  const CURLcode rc = curl_easy_perform(curl);
  if (rc == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.Status);
  curl_easy_cleanup(curl);
  // A refused connection or a timeout is reported as status 0 instead of an exception, so
  // WaitUntilReady can keep polling a server that does not listen yet.
  if (rc != CURLE_OK) response.Status = 0;
  return response;
}

bool ClickHouseTestServer::IsAvailable() { return access(kServerBinary, X_OK) == 0; }

ClickHouseTestServer::ClickHouseTestServer() {
  if (!IsAvailable()) throw std::runtime_error("clickhouse-server is not installed (run scripts/setup.sh).");
  // mkdtemp overwrites the six X characters in place, so the string must be writable and holds the
  // real folder name afterwards.
  std::string pattern = (fs::temp_directory_path() / "velkor-clickhouse-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("Could not create the server folder.");
  dir_ = pattern;
  for (const char* sub : {"data", "tmp", "log", "user_files", "format_schemas"}) fs::create_directories(dir_ / sub);

  // Ports are chosen free and bound by the server a moment later, so a test
  // running in parallel can take one in between: start again on new ports.
  std::string failure;
  // Another attempt follows only when the server exited by itself; a server that hangs makes
  // TryStart throw, which ends the loop.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (TryStart(failure)) return;
  }
  // The destructor does not run when the constructor throws, so the folder is removed here. The
  // last child is already reaped and pid_ is -1, so Stop has no process to signal.
  Stop();
  throw std::runtime_error(failure);
}

bool ClickHouseTestServer::TryStart(std::string& failure) {
  const std::string d = dir_.string();
  httpPort_ = FreePort();
  const int tcpPort = FreePort();
  // Written anew for each attempt because the ports change, while the folder and so the marker
  // stay the same. The paths all lie under the folder, so deleting it removes the server's data
  // and logs as well.
  WriteText(dir_ / "config.xml",
            "<yandex>\n"
            "  <logger><level>warning</level><log>" + d + "/log/server.log</log><errorlog>" + d +
                "/log/error.log</errorlog><console>0</console></logger>\n"
                "  <http_port>" + std::to_string(httpPort_) + "</http_port>\n"
                "  <tcp_port>" + std::to_string(tcpPort) + "</tcp_port>\n"
                "  <listen_host>127.0.0.1</listen_host>\n"
                "  <path>" + d + "/data/</path>\n"
                "  <tmp_path>" + d + "/tmp/</tmp_path>\n"
                "  <user_files_path>" + d + "/user_files/</user_files_path>\n"
                "  <format_schema_path>" + d + "/format_schemas/</format_schema_path>\n"
                "  <users_config>" + d + "/users.xml</users_config>\n"
                "  <default_profile>default</default_profile>\n"
                "  <default_database>default</default_database>\n"
                "  <mark_cache_size>268435456</mark_cache_size>\n"
                "  <uncompressed_cache_size>268435456</uncompressed_cache_size>\n"
                "  <macros><velkor_server>" + Marker() + "</velkor_server></macros>\n"
                "</yandex>\n");
  // The reader accounts must match the constants in the header; an ampersand in a password has to
  // be written as an XML entity here.
  WriteText(dir_ / "users.xml",
            "<yandex>\n"
            "  <profiles><default></default><readonly><readonly>1</readonly></readonly>"
            "<readonly2><readonly>2</readonly></readonly2></profiles>\n"
            "  <users><default><password></password><networks><ip>127.0.0.1</ip></networks>"
            "<profile>default</profile><quota>default</quota></default>\n"
            "  <reader><password>r3ad:only&amp;pw</password><networks><ip>127.0.0.1</ip></networks>"
            "<profile>readonly</profile><quota>default</quota></reader>\n"
            "  <reader2><password>second-pw</password><networks><ip>127.0.0.1</ip></networks>"
            "<profile>readonly2</profile><quota>default</quota></reader2></users>\n"
            "  <quotas><default></default></quotas>\n"
            "</yandex>\n");

  const std::string configArg = "--config-file=" + d + "/config.xml";
  const std::string outPath = d + "/log/console.txt";
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    if (chdir(d.c_str()) != 0) _exit(127);
    FILE* out = freopen(outPath.c_str(), "w", stdout);
    if (out) dup2(fileno(out), 2);
    execl(kServerBinary, kServerBinary, configArg.c_str(), static_cast<char*>(nullptr));
    // Reached when execl fails, since it does not return on success. _exit skips the exit handlers
    // and the unflushed stdio buffers that the child copied from the test process.
    _exit(127);
  }

  try {
    WaitUntilReady();
    return true;
  } catch (const std::exception& e) {
    if (pid_ < 0) {  // exited by itself: the folder stays for the next attempt
      failure = e.what();
      return false;
    }
    // The child still runs but did not answer in time, so it is ended here before the exception
    // leaves the constructor.
    Stop();
    throw;
  }
}

void ClickHouseTestServer::WaitUntilReady() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // WNOHANG returns 0 while the child runs and its pid once it has ended, which also reaps it.
    // The kernel may then reuse that number, so pid_ is cleared to keep Stop from signalling a
    // stranger.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      std::ifstream log(dir_ / "log" / "error.log");
      std::string text((std::istreambuf_iterator<char>(log)), {});
      throw std::runtime_error("clickhouse-server exited during start-up: " + text.substr(0, 2000));
    }
    // Another test's server can hold the port chosen for this one (it took
    // it between choosing and binding): only this server's own marker
    // counts; this one then fails to bind, exits and starts again.
    const HttpResponse answer = Send("SELECT substitution FROM system.macros WHERE macro = 'velkor_server'");
    // The default output format ends each row with a line break, hence the one added to the
    // marker.
    if (answer.Status == 200 && answer.Body == Marker() + "\n") return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  throw std::runtime_error("clickhouse-server did not answer within 60 seconds.");
}

ClickHouseTestServer::~ClickHouseTestServer() { Stop(); }

void ClickHouseTestServer::Stop() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    bool ended = false;
    // Allows 100 waits of 50 ms, about 5 seconds, for an orderly exit before SIGKILL.
    for (int i = 0; i < 100 && !ended; ++i) {
      ended = waitpid(pid_, &status, WNOHANG) == pid_;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!ended) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }
  // The folder goes after the process, which could otherwise still write into it. The error_code
  // overload reports a failed removal without throwing, as the destructor needs.
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

void ClickHouseTestServer::CreateAnalyticsTables() const {
  Query("CREATE DATABASE IF NOT EXISTS analytics");
  // There is no IF NOT EXISTS here, so a second call on the same server throws. The rows cover a
  // NULL region and an inactive user, and user 1 has two paid orders that sum to 300.
  Query("CREATE TABLE analytics.users (user_id UInt64, user_name String, region Nullable(String), active UInt8) "
        "ENGINE = Memory");
  Query("CREATE TABLE analytics.orders (order_id UInt64, buyer_id UInt64, amount Float64, status String) "
        "ENGINE = Memory");
  Query("INSERT INTO analytics.users VALUES (1, 'ana', 'coast', 1), (2, 'bo', 'inland', 1), (3, 'cy', NULL, 0)");
  Query("INSERT INTO analytics.orders VALUES (10, 1, 250, 'paid'), (11, 1, 50, 'paid'), (12, 2, 120, 'open'), "
        "(13, 3, 900, 'paid')");
}

std::string ClickHouseTestServer::Marker() const { return dir_.filename().string(); }

std::string ClickHouseTestServer::Url() const { return "http://127.0.0.1:" + std::to_string(httpPort_) + "/"; }

HttpResponse ClickHouseTestServer::Send(const std::string& sql) const { return HttpPost(Url(), sql); }

std::string ClickHouseTestServer::Query(const std::string& sql) const {
  HttpResponse r = Send(sql);
  // A failed transfer ends up here as well, with status 0 in the message.
  if (r.Status != 200) throw std::runtime_error("ClickHouse answered " + std::to_string(r.Status) + ": " + r.Body);
  return r.Body;
}

}  // namespace velkor::testing
