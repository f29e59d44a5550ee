#include "lsp/ClickHouseHttpEndpoint.h"

#include <string_view>

#include "project/ClickHouseProjectSettings.h"
#include "syntax/Exceptions.h"
#include "syntax/Text.h"

namespace velkor::lsp {

namespace {

constexpr const char* kNoDbUrl = "No ClickHouse db-url is configured for this workspace.";
constexpr const char* kBadDbUrl = "The ClickHouse db-url is not a valid absolute URI.";

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Lower(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = LowerAscii(c);
  return result;
}

bool StartsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    // Lowers the text alone, so prefix has to be given in lower case.
    if (LowerAscii(text[i]) != prefix[i]) return false;
  }
  return true;
}

// "%XX" becomes its byte; a "%" without two hex digits stays as it is.
std::string PercentDecode(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && text::HexDigitValue(text[i + 1]) >= 0 &&
        text::HexDigitValue(text[i + 2]) >= 0) {
      // Decoded bytes are not looked at again, so "%2520" gives "%20" and not a space.
      result += static_cast<char>(text::HexDigitValue(text[i + 1]) * 16 + text::HexDigitValue(text[i + 2]));
      i += 2;
    } else {
      result += text[i];
    }
  }
  return result;
}

// Every byte but the unreserved ones (letters, digits, "-", ".", "_", "~")
// as "%XX".
std::string PercentEncodeData(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string result;
  for (const char c : text) {
    const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '.' || c == '_' || c == '~';
    if (unreserved) {
      result += c;
    } else {
      // char may be signed; without the cast a byte over 127 could shift to a negative index into
      // kHex.
      const auto byte = static_cast<unsigned char>(c);
      result += '%';
      result += kHex[byte >> 4];
      result += kHex[byte & 0xF];
    }
  }
  return result;
}

std::optional<int> DefaultPort(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// The pieces of a URL with their escapes still in place; Scheme and Host are lower-cased. Port is
// absent when there is none or when nothing follows the colon.
struct ParsedUrl {
  std::string Scheme;
  std::string UserInfo;
  std::string Host;
  std::optional<int> Port;
  std::string Path;
  std::string Query;     // with its "?", or empty
  std::string Fragment;  // with its "#", or empty
};

ParsedUrl ParseAbsolute(std::string_view text) {
  ParsedUrl url;
  std::size_t at = 0;
  const auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (text.empty() || !isAlpha(text[0])) throw InvalidOperationException(kBadDbUrl);
  while (at < text.size() && (isAlpha(text[at]) || (text[at] >= '0' && text[at] <= '9') || text[at] == '+' ||
                              text[at] == '-' || text[at] == '.')) {
    ++at;
  }
  if (text.substr(at, 3) != "://") throw InvalidOperationException(kBadDbUrl);
  url.Scheme = Lower(text.substr(0, at));
  at += 3;
  const std::size_t authorityEnd = std::min(text.find_first_of("/?#", at), text.size());
  std::string_view authority = text.substr(at, authorityEnd - at);
  // The last "@" separates, so a raw one in a password stays with the user information: "u:p@q@h"
  // gives "u:p@q" and host "h".
  const std::size_t atSign = authority.rfind('@');
  if (atSign != std::string_view::npos) {
    url.UserInfo = std::string(authority.substr(0, atSign));
    authority.remove_prefix(atSign + 1);
  }
  std::string_view portText;
  // The colons inside an IPv6 literal are no port separators. "[::1]:9000" gives Host "[::1]",
  // with the brackets the rebuilt URL needs, and port 9000.
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) throw InvalidOperationException(kBadDbUrl);
    url.Host = Lower(authority.substr(0, close + 1));
    const std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') throw InvalidOperationException(kBadDbUrl);
      portText = rest.substr(1);
    }
  } else {
    const std::size_t colon = authority.find(':');
    url.Host = Lower(authority.substr(0, colon));
    if (colon != std::string_view::npos) portText = authority.substr(colon + 1);
  }
  if (url.Host.empty() || url.Host.find_first_of(" \t\r\n\\") != std::string::npos) {
    throw InvalidOperationException(kBadDbUrl);
  }
  if (!portText.empty()) {
    // At most five digits keep the sum below within int; 99999 gets through the loop and is
    // refused by the range check after it.
    if (portText.size() > 5) throw InvalidOperationException(kBadDbUrl);
    int port = 0;
    for (const char c : portText) {
      if (c < '0' || c > '9') throw InvalidOperationException(kBadDbUrl);
      port = port * 10 + (c - '0');
    }
    if (port > 65535) throw InvalidOperationException(kBadDbUrl);
    url.Port = port;
  }
  std::string_view rest = text.substr(authorityEnd);
  // The fragment is cut first, since a "?" behind the "#" belongs to it and starts no query.
  const std::size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    url.Fragment = std::string(rest.substr(hash));
    rest = rest.substr(0, hash);
  }
  const std::size_t question = rest.find('?');
  if (question != std::string_view::npos) {
    url.Query = std::string(rest.substr(question));
    rest = rest.substr(0, question);
  }
  url.Path = std::string(rest);
  return url;
}

struct ParsedEndpoint {
  std::string Uri;
  std::optional<std::string> DatabaseName;
  std::optional<std::string> Username;
  std::optional<std::string> Password;
};

ParsedEndpoint ParseEndpoint(const ClickHouseProjectSettings& settings) {
  if (!settings.DbUrl || text::IsAsciiBlank(*settings.DbUrl)) throw InvalidOperationException(kNoDbUrl);
  std::string text(text::TrimAsciiWhiteSpace(*settings.DbUrl));
  if (text.size() > 4 && StartsWithIgnoreCase(text, "jdbc:")) text.erase(0, 5);
  if (text.size() > 12 && StartsWithIgnoreCase(text, "clickhouse://")) text.replace(0, 13, "http://");
  const ParsedUrl url = ParseAbsolute(text);

  const std::string scheme = url.Scheme == "https" ? "https" : "http";
  const int port = !url.Port || url.Port == DefaultPort(url.Scheme) ? 8123 : *url.Port;

  std::string_view path = url.Path;
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  ParsedEndpoint endpoint;
  std::string query = url.Query;
  // A database in the path replaces the db-url's own query; without one that query is kept.
  // Slashes inside the path belong to the name, so "a/b" is sent as "a%2Fb".
  if (!text::IsAsciiBlank(path)) {
    // The path arrives escaped; decoded once here, so a name like "my db"
    // written "my%20db" is sent as "my%20db" and not "my%2520db".
    endpoint.DatabaseName = PercentDecode(path);
    query = "?database=" + PercentEncodeData(*endpoint.DatabaseName);
  }
  endpoint.Uri = scheme + "://" + url.Host + ":" + std::to_string(port) + "/" + query + url.Fragment;

  // The settings serve as defaults: "u@h" replaces the user name and keeps the settings' password,
  // while "u:@h" sets an empty password.
  endpoint.Username = settings.Username;
  endpoint.Password = settings.Password;
  if (!text::IsAsciiBlank(url.UserInfo)) {
    // Split before decoding, so an escaped "%3A" cannot move the split, and at the first colon, so
    // a password may hold more of them.
    const std::size_t colon = url.UserInfo.find(':');
    endpoint.Username = PercentDecode(std::string_view(url.UserInfo).substr(0, colon));
    if (colon != std::string::npos) endpoint.Password = PercentDecode(std::string_view(url.UserInfo).substr(colon + 1));
  }
  return endpoint;
}

}  // namespace

ClickHouseEndpoint ClickHouseEndpoint::Parse(const ClickHouseProjectSettings& settings) {
  ParsedEndpoint parsed = ParseEndpoint(settings);
  // DatabaseName is dropped here, as Uri already carries it in its query.
  return ClickHouseEndpoint{std::move(parsed.Uri), std::move(parsed.Username), std::move(parsed.Password)};
}

ClickHouseLiveMetadataEndpoint ClickHouseLiveMetadataEndpoint::Parse(const ClickHouseProjectSettings& settings) {
  ParsedEndpoint parsed = ParseEndpoint(settings);
  return ClickHouseLiveMetadataEndpoint{std::move(parsed.Uri), std::move(parsed.DatabaseName),
                                        std::move(parsed.Username), std::move(parsed.Password)};
}

std::string DbUrlWithoutCredentials(const std::string& dbUrl) {
  const std::size_t schemeEnd = dbUrl.find("://");
  // Not a URL with an authority: nothing can be told apart safely.
  if (schemeEnd == std::string::npos) return "<db-url>";
  const std::size_t authorityStart = schemeEnd + 3;
  const std::size_t authorityEnd = std::min(dbUrl.find_first_of("/?#", authorityStart), dbUrl.size());
  const std::size_t pathEnd = std::min(dbUrl.find_first_of("?#", authorityStart), dbUrl.size());
  std::size_t hostStart = authorityStart;
  for (std::size_t i = authorityStart; i < authorityEnd; ++i) {
    if (dbUrl[i] == '@') hostStart = i + 1;
  }
  return dbUrl.substr(0, authorityStart) + dbUrl.substr(hostStart, pathEnd - hostStart);
}

}  // namespace velkor::lsp
