/*
 * Sends SQL text to a ClickHouse server over HTTP with libcurl and turns the answers into text,
 * JSON rows or exceptions. PostReadOnlySql builds the Authorization value and a URL ending in
 * readonly=1 and passes both to Post; it asks once more without the parameter when the refusal
 * shows that the user is read-only already. Post runs one blocking transfer on the client's own
 * curl handle, which the cancellation token can end. ForEachJsonEachRowObject splits a JSONEachRow
 * answer into objects for its caller.
 */
#include "lsp/ClickHouseHttpClient.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "syntax/Text.h"

namespace velkor::lsp {

namespace {

// libcurl hands over the answer in pieces, hence the append. Returning a number other than size *
// count would make it end the transfer with a write error.
std::size_t CollectBody(char* data, std::size_t size, std::size_t count, void* sink) {
  static_cast<std::string*>(sink)->append(data, size * count);
  return size * count;
}

// libcurl calls this while it waits; a fired token ends the transfer.
int CheckCancellation(void* token, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  // A value other than 0 makes curl_easy_perform stop with CURLE_ABORTED_BY_CALLBACK, which Post
  // turns into HttpRequestCanceledException.
  return static_cast<const CancellationToken*>(token)->IsCancellationRequested() ? 1 : 0;
}

// curl_global_init has to run before the first easy handle is made; the once_flag covers two
// clients being constructed on different threads at the same time.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

struct ClickHouseHttpClient::Handle {
  CURL* curl = nullptr;
  ~Handle() {
    if (curl) curl_easy_cleanup(curl);
  }
};

ClickHouseHttpClient::ClickHouseHttpClient() : handle_(std::make_unique<Handle>()) {
  GlobalInit();
  handle_->curl = curl_easy_init();
  if (!handle_->curl) throw HttpRequestException("The HTTP client could not be created.");
}

// Defined here because Handle is incomplete in the header, and unique_ptr needs the whole type to
// delete it.
ClickHouseHttpClient::~ClickHouseHttpClient() = default;

// Post takes no lock and a libcurl handle must not serve two threads at once, so calls on one
// client have to follow one another. A preview and a metadata probe may overlap because they use
// separate clients.
ClickHouseHttpClient& ClickHouseHttpClient::Preview() {
  static ClickHouseHttpClient client;
  return client;
}

ClickHouseHttpClient& ClickHouseHttpClient::Metadata() {
  static ClickHouseHttpClient client;
  return client;
}

ClickHouseHttpResponse ClickHouseHttpClient::Post(const std::string& url, const std::string& body,
                                                  const std::optional<std::string>& authorization,
                                                  const CancellationToken& token) {
  if (token.IsCancellationRequested()) throw HttpRequestCanceledException();
  CURL* curl = handle_->curl;
  // The handle keeps its connection cache across resets, nothing else.
  curl_easy_reset(curl);

  curl_slist* headers = nullptr;
  const std::string authorizationHeader = authorization ? "Authorization: " + *authorization : std::string();
  if (authorization) headers = curl_slist_append(headers, authorizationHeader.c_str());
  headers = curl_slist_append(headers, "Content-Type: text/plain; charset=utf-8");
  // A body over 1 KiB would otherwise wait for "100 Continue" first.
  headers = curl_slist_append(headers, "Expect:");

  ClickHouseHttpResponse response;
  char errorText[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_UNRESTRICTED_AUTH, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  // The explicit size sends a body with a zero byte whole, where libcurl would otherwise measure
  // it with strlen. CURLOPT_POSTFIELDS keeps the pointer without copying, so body has to outlive
  // the transfer, as it does here.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CollectBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response.Body);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
  // By default libcurl does not call the progress callback at all, so cancellation during the
  // transfer depends on this 0.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, CheckCancellation);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &token);
  // The progress callback runs about once a second while nothing moves, so
  // the deadline itself bounds the wait too (a little later than the token,
  // which then decides what is reported).
  if (const auto deadline = token.Deadline()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - CancellationToken::Clock::now());
    // To libcurl a time-out of 0 means none, so a deadline that has passed must not produce it.
    // When it is 5 ms overdue, left is -5, max makes that 0 and the time-out is 20 ms; with 300 ms
    // left it is 320 ms.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(left.count(), 0) + 20));
  }

  const CURLcode code = curl_easy_perform(curl);
  // An HTTP error status such as 500 still ends in CURLE_OK, so Post returns it and leaves the
  // judgment to the caller.
  if (code == CURLE_OK) curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.Status);
  // The handle outlives this call while the header list and errorText do not, so it has to let go
  // of both pointers first.
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  curl_slist_free_all(headers);

  if (code == CURLE_OK) return response;
  // Tested before the time-out: a transfer that ran into the deadline ends in
  // CURLE_OPERATION_TIMEDOUT, and a fired token makes that a cancellation.
  if (code == CURLE_ABORTED_BY_CALLBACK || token.IsCancellationRequested()) throw HttpRequestCanceledException();
  if (code == CURLE_OPERATION_TIMEDOUT) throw HttpRequestException("The HTTP request timed out.");
  // libcurl's texts name the host and port at most; the URL this client is
  // given never holds credentials.
  const std::string detail = errorText[0] ? std::string(errorText) : std::string(curl_easy_strerror(code));
  throw HttpRequestException("The ClickHouse server could not be reached: " +
                             std::string(text::TrimAsciiWhiteSpace(detail)));
}

std::optional<std::string> BasicAuthorization(const std::optional<std::string>& username,
                                              const std::optional<std::string>& password) {
  if (!username || text::IsAsciiBlank(*username)) return std::nullopt;
  const std::string plain = *username + ":" + password.value_or("");
  // Base64 turns 3 bytes into 4 characters, filling up the last group, and EVP_EncodeBlock adds a
  // zero byte that its result does not count. For "app:pw", 6 bytes, the buffer has 4 * 2 + 1 = 9
  // bytes and length is 8.
  std::vector<unsigned char> encoded(4 * ((plain.size() + 2) / 3) + 1);
  const int length = EVP_EncodeBlock(encoded.data(), reinterpret_cast<const unsigned char*>(plain.data()),
                                     static_cast<int>(plain.size()));
  return "Basic " + std::string(reinterpret_cast<const char*>(encoded.data()), static_cast<std::size_t>(length));
}

namespace {

// `uri` without its fragment and without any "readonly" parameter of its own.
std::string WithoutReadOnlyParameter(const std::string& uri, std::string& query) {
  const std::string withoutFragment = uri.substr(0, uri.find('#'));
  const std::size_t queryAt = withoutFragment.find('?');
  if (queryAt != std::string::npos) {
    const std::string_view own = std::string_view(withoutFragment).substr(queryAt + 1);
    std::size_t start = 0;
    while (start <= own.size()) {
      std::size_t end = own.find('&', start);
      if (end == std::string_view::npos) end = own.size();
      const std::string_view pair = own.substr(start, end - start);
      if (!pair.empty() && pair.substr(0, pair.find('=')) != "readonly") {
        if (!query.empty()) query += '&';
        query += pair;
      }
      start = end + 1;
    }
  }
  return withoutFragment.substr(0, queryAt);
}

bool IsNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

void ReplaceWholeWord(std::string& text, const std::string& word) {
  if (word.empty()) return;
  std::size_t at = 0;
  while ((at = text.find(word, at)) != std::string::npos) {
    // A side counts as a word edge when the text ends there, when the neighbor is no name
    // character, or when the word's own outer character is none. With the word "app", "app: apple"
    // becomes "***: apple".
    const bool startsWord = at == 0 || !IsNameCharacter(text[at - 1]) || !IsNameCharacter(word.front());
    const std::size_t after = at + word.size();
    const bool endsWord = after >= text.size() || !IsNameCharacter(text[after]) || !IsNameCharacter(word.back());
    if (startsWord && endsWord) {
      text.replace(at, word.size(), "***");
      // Steps over the stars just written; otherwise the word "*" would match its own replacement
      // again and the loop would not end.
      at += 3;
    } else {
      ++at;
    }
  }
}

}  // namespace

std::string ReadOnlyRequestUrl(const std::string& uri) {
  std::string query;
  std::string base = WithoutReadOnlyParameter(uri, query);
  if (!query.empty()) query += '&';
  return base + "?" + query + "readonly=1";
}

std::string RedactCredentials(std::string text, const std::optional<std::string>& username,
                              const std::optional<std::string>& password) {
  // The password first: a user name inside it must not leave a part of it.
  if (password) ReplaceWholeWord(text, *password);
  if (username) ReplaceWholeWord(text, *username);
  return text;
}

bool IsReadOnlyOverrideRefusal(long status, const std::string& body) {
  if (status < 400) return false;
  // The code alone is not enough: with none of the wordings below, PostReadOnlySql reports the
  // answer as a failure instead of sending the statement again.
  if (body.find("Code: 164") == std::string::npos) return false;
  return body.find("Setting 'readonly' cannot be overrided") != std::string::npos ||
         body.find("Cannot modify 'readonly' setting") != std::string::npos ||
         body.find("Cannot override setting (readonly)") != std::string::npos;
}

std::string PostReadOnlySql(ClickHouseHttpClient& client, const std::string& uri,
                            const std::optional<std::string>& username, const std::optional<std::string>& password,
                            const std::string& sql, const std::string& failurePrefix, const CancellationToken& token) {
  const std::optional<std::string> authorization = BasicAuthorization(username, password);
  const auto send = [&](const std::string& url) {
    try {
      // HttpRequestCanceledException is not derived from HttpRequestException, so a cancellation
      // passes the catch below unchanged.
      return client.Post(url, sql, authorization, token);
    } catch (const HttpRequestException& failure) {
      throw HttpRequestException(RedactCredentials(failure.what(), username, password));
    }
  };
  ClickHouseHttpResponse response = send(ReadOnlyRequestUrl(uri));
  // The refusal proves that the server already holds this user to reads
  // only; asking again without the parameter keeps that guarantee.
  if (IsReadOnlyOverrideRefusal(response.Status, response.Body)) {
    std::string query;
    std::string url = WithoutReadOnlyParameter(uri, query);
    if (!query.empty()) url += "?" + query;
    response = send(url);
  }
  if (response.Status < 200 || response.Status > 299) {
    // The server's own text may name the user (a refused login does).
    throw InvalidOperationException(
        failurePrefix + " (" + std::to_string(response.Status) +
        "): " + RedactCredentials(std::string(text::TrimAsciiWhiteSpace(response.Body)), username, password));
  }
  return std::move(response.Body);
}

void ForEachJsonEachRowObject(const std::string& answer, const std::string& operation,
                              const std::optional<std::string>& username, const std::optional<std::string>& password,
                              const std::function<bool(nlohmann::ordered_json&)>& take) {
  std::size_t start = 0;
  while (start <= answer.size()) {
    std::size_t end = answer.find('\n', start);
    if (end == std::string::npos) end = answer.size();
    const std::string line =
        std::string(text::TrimAsciiWhiteSpace(std::string_view(answer).substr(start, end - start)));
    start = end + 1;
    if (line.empty()) continue;
    nlohmann::ordered_json value = nlohmann::ordered_json::parse(line, nullptr, false);
    if (value.is_discarded()) {
      throw InvalidOperationException("ClickHouse " + operation + " answer holds a line that is not JSON: " +
                                      RedactCredentials(line.substr(0, 200), username, password));
    }
    if (!value.is_object()) continue;
    // Later lines stay unparsed, so a line that is not JSON throws just when it comes before the
    // stop.
    if (!take(value)) return;
  }
}

}  // namespace velkor::lsp
