#pragma once
// Where the language server's database calls go, from the workspace settings
// ("db-url" or "jdbc-url", "username", "password" of project.json): the URL
// of the server's HTTP interface, always with path "/" and, when the db-url
// names a database, the query "database=<name>"; and the credentials, which
// never become part of the URL.
#include <optional>
#include <string>

namespace velkor {
struct ClickHouseProjectSettings;
}

namespace velkor::lsp {

// Both parsers throw InvalidOperationException "No ClickHouse db-url is
// configured for this workspace." for a blank db-url, and "The ClickHouse
// db-url is not a valid absolute URI." for one that does not parse (the
// text itself is not repeated: it may hold a password).
struct ClickHouseEndpoint {
  std::string Uri;
  std::optional<std::string> Username;
  std::optional<std::string> Password;

  static ClickHouseEndpoint Parse(const ClickHouseProjectSettings& settings);
};

struct ClickHouseLiveMetadataEndpoint {
  std::string Uri;
  // The database the db-url's path names, decoded; absent without one.
  std::optional<std::string> DatabaseName;
  std::optional<std::string> Username;
  std::optional<std::string> Password;

  static ClickHouseLiveMetadataEndpoint Parse(const ClickHouseProjectSettings& settings);
};

// The db-url with its user information, query and fragment removed (a
// query may carry "user" and "password" too), for keys and texts that must
// name the server but never the credentials.
std::string DbUrlWithoutCredentials(const std::string& dbUrl);

}  // namespace velkor::lsp
