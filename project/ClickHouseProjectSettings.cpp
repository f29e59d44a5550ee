/*
 * Builds the one-line text form of the settings, giving the two JSON texts by size alone and
 * masking the password wherever it occurs in the assembled text.
 */
#include "project/ClickHouseProjectSettings.h"

namespace velkor {

namespace {

std::string Optional(const std::optional<std::string>& value) { return value ? *value : std::string("<none>"); }

std::string Length(const std::optional<std::string>& value) {
  return value ? "<" + std::to_string(value->size()) + " bytes>" : std::string("<none>");
}

}  // namespace

std::string ClickHouseProjectSettings::ToString() const {
  std::string text = "ClickHouseProjectSettings { RootPath = " + RootPath + ", ProjectJson = " + Length(ProjectJson) +
                     ", Version = " + Version.ToString() + ", InputRoot = " + InputRoot +
                     ", OutputRoot = " + OutputRoot + ", CatalogPath = " + Optional(CatalogPath) +
                     ", CatalogJson = " + Length(CatalogJson) + ", DbUrl = " + Optional(DbUrl) +
                     ", Username = " + Optional(Username) + ", Password = " + (Password ? "***" : "<none>") + " }";
  // A password may also stand inside the URL or a path.
  if (Password && !Password->empty()) {
    // Searching on from at + 3 skips the mask just written; without that, a password of "*" would
    // be found inside its own mask and the loop would never end.
    for (std::size_t at = text.find(*Password); at != std::string::npos; at = text.find(*Password, at + 3))
      text.replace(at, Password->size(), "***");
  }
  return text;
}

}  // namespace velkor
