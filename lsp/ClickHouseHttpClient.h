#pragma once
// The language server's only way to a database: SQL text POSTed to the HTTP
// interface of a ClickHouse server. One client keeps one libcurl handle, so
// its connections are pooled between calls; it has no time-out of its own:
// every call is bounded by the cancellation token it is given (the deadline
// of a database-operation scope).
//
// Safety the callers rely on:
// - credentials travel only in the Authorization header of a request the
//   client makes itself; redirects are never followed, so they are never
//   sent on to another host, and no failure text holds the URL;
// - TLS peers and host names are verified;
// - only http and https are spoken, and loopback never goes through a proxy.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "support/CancellationToken.h"
#include "syntax/Exceptions.h"

namespace velkor::lsp {

// The server could not be reached or the exchange broke off (refused,
// reset, name resolution, TLS).
class HttpRequestException : public VelkorException {
 public:
  using VelkorException::VelkorException;
};

// The exchange stopped because its cancellation token fired; the caller's
// database scope tells why.
class HttpRequestCanceledException : public VelkorException {
 public:
  HttpRequestCanceledException() : VelkorException("The HTTP request was canceled.") {}
};

struct ClickHouseHttpResponse {
  long Status = 0;
  std::string Body;
};

class ClickHouseHttpClient {
 public:
  ClickHouseHttpClient();
  ~ClickHouseHttpClient();
  ClickHouseHttpClient(const ClickHouseHttpClient&) = delete;
  ClickHouseHttpClient& operator=(const ClickHouseHttpClient&) = delete;

  // The process-wide clients: one for debugger previews, one for metadata
  // probes. Created on first use, kept until the process ends.
  static ClickHouseHttpClient& Preview();
  static ClickHouseHttpClient& Metadata();

  // POSTs `body` as UTF-8 text to `url` and waits for the whole answer.
  // `authorization` is the value of the Authorization header (none when
  // absent). Throws HttpRequestCanceledException when `token` fires,
  // HttpRequestException on a transport failure.
  ClickHouseHttpResponse Post(const std::string& url, const std::string& body,
                              const std::optional<std::string>& authorization, const CancellationToken& token);

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
};

// "Basic " + Base64 of the UTF-8 bytes of user + ":" + password (an absent
// password counts as empty); none for a blank user.
std::optional<std::string> BasicAuthorization(const std::optional<std::string>& username,
                                              const std::optional<std::string>& password);

// The request URL of one read-only exchange: `uri` with any "readonly"
// parameter of its own removed and "readonly=1" appended, so the server
// refuses anything but reads whatever the statement says.
std::string ReadOnlyRequestUrl(const std::string& uri);

// `text` with every whole-word occurrence of the user name and the password
// replaced by "***", for texts that came from elsewhere (a server's answer).
std::string RedactCredentials(std::string text, const std::optional<std::string>& username,
                              const std::optional<std::string>& password);

// True for the ClickHouse answer that refuses to change "readonly" because
// the user's profile is already read-only in a mode that forbids changing
// it (18.x: "Setting 'readonly' cannot be overrided in readonly mode").
bool IsReadOnlyOverrideRefusal(long status, const std::string& body);

// One read-only exchange: POST of `sql` to `uri` with the credentials, under
// `token`. A status outside 200-299 throws InvalidOperationException with
// `failurePrefix` + " (" + status + "): " + the trimmed answer. When the
// server refuses the readonly parameter because the user's profile already
// enforces read-only, the same statement is sent once more without it.
std::string PostReadOnlySql(ClickHouseHttpClient& client, const std::string& uri,
                            const std::optional<std::string>& username, const std::optional<std::string>& password,
                            const std::string& sql, const std::string& failurePrefix, const CancellationToken& token);

// Calls `take` with every JSON object line of a JSONEachRow answer until it
// returns false; blank lines and values that are not objects are skipped. A
// line that is not JSON at all (an error the server appended after a part of
// its answer) throws InvalidOperationException "ClickHouse <operation> answer
// holds a line that is not JSON: <its first 200 bytes, credentials
// redacted>" rather than pass for a shorter answer.
void ForEachJsonEachRowObject(const std::string& answer, const std::string& operation,
                              const std::optional<std::string>& username, const std::optional<std::string>& password,
                              const std::function<bool(nlohmann::ordered_json&)>& take);

}  // namespace velkor::lsp
