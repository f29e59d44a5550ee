/*
 * Reads project.json as a stream and combines its members with the caller's arguments into one
 * settings value. ResolveSettings fixes the root first, since the other paths are resolved against
 * it, then takes the JSON text from the override or the file and looks the settings up in the map
 * that ReadProject returns. The parser callbacks record a failure as a flag, which ReadProject
 * turns into an exception afterwards. A failure ends the call, so partial settings are never
 * returned.
 */
#include "project/ClickHouseProjectSettingsResolver.h"

#include <filesystem>
#include <nlohmann/json.hpp>

#include "project/ProjectFiles.h"
#include "support/PathContainmentPolicy.h"
#include "syntax/Exceptions.h"
#include "syntax/Text.h"

namespace velkor {

namespace {

// Collects the string members of the root object while it reads, so that no
// tree of the document is ever built; deeper nesting than the limit stops the
// read at once.
class ProjectJsonReader final : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit ProjectJsonReader(std::string path) : path_(std::move(path)) {}

  bool null() override { return Value(); }
  bool boolean(bool) override { return Value(); }
  bool number_integer(number_integer_t) override { return Value(); }
  bool number_unsigned(number_unsigned_t) override { return Value(); }
  bool number_float(number_float_t, const string_t&) override { return Value(); }
  bool binary(binary_t&) override { return Value(); }
  // Keeps a value only if it is a direct member of the root object. In {"a":"x","b":{"c":"y"}}
  // just a is stored: Open drops the pending key b, and c stands at depth 2, where key() records
  // nothing.
  bool string(string_t& value) override {
    if (depth_ == 0) rootIsObject_ = false;
    if (depth_ == 1 && rootIsObject_ && key_) Values.Set(*key_, value);
    key_.reset();
    return true;
  }
  bool start_object(std::size_t) override { return Open(true); }
  bool start_array(std::size_t) override { return Open(false); }
  bool end_object() override { return Close(); }
  bool end_array() override { return Close(); }
  bool key(string_t& value) override {
    if (depth_ == 1) key_ = value;
    return true;
  }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) override {
    failedAt_ = position;
    return false;
  }

  bool RootIsObject() const { return rootIsObject_; }
  std::optional<std::size_t> FailedAt() const { return failedAt_; }
  bool TooDeep() const { return tooDeep_; }

  OrderedIgnoreCaseMap<std::string> Values;

 private:
  // Handles the scalars that are not strings: the pending key is dropped, so {"username": 5}
  // leaves username unset instead of failing.
  bool Value() {
    if (depth_ == 0) rootIsObject_ = false;
    key_.reset();
    return true;
  }
  // Levels 1 to 64 are accepted and the 65th opening bracket stops the parse. Only the outermost
  // container decides rootIsObject_.
  bool Open(bool object) {
    if (depth_ == 0) rootIsObject_ = object;
    key_.reset();
    if (++depth_ > ClickHouseProjectSettingsResolver::kMaxJsonDepth) {
      tooDeep_ = true;
      return false;
    }
    return true;
  }
  bool Close() {
    --depth_;
    return true;
  }

  std::string path_;
  int depth_ = 0;
  bool rootIsObject_ = false;
  bool tooDeep_ = false;
  std::optional<std::string> key_;
  std::optional<std::size_t> failedAt_;
};

// 1-based line and column of a byte position, lines ending at LF.
std::string LineAndColumn(std::string_view text, std::size_t position) {
  std::size_t line = 1;
  std::size_t column = 1;
  for (std::size_t i = 0; i < position && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

std::optional<std::string> Setting(const OrderedIgnoreCaseMap<std::string>& values, std::string_view key) {
  const std::string* value = values.Find(key);
  if (value == nullptr || text::IsNullOrWhiteSpace(*value)) return std::nullopt;
  return text::Trimmed(*value);
}

std::string ResolveUnder(const std::string& root, const std::string& path, PathContainmentTarget target) {
  return PathContainmentPolicy::Resolve(root, path, target).LexicalPath();
}

bool FileExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

}  // namespace

OrderedIgnoreCaseMap<std::string> ClickHouseProjectSettingsResolver::ReadProject(std::string_view path,
                                                                                 std::string_view text) {
  ProjectJsonReader reader{std::string(path)};
  // The result is ignored because both ways the read can stop early leave a mark in the reader:
  // TooDeep or FailedAt.
  nlohmann::json::sax_parse(text, &reader, nlohmann::json::input_format_t::json, /*strict=*/true,
                            /*ignore_comments=*/false);
  // The reader's own message would quote the text near the fault, and that
  // text may be the password: only the place is named.
  if (reader.TooDeep())
    throw JsonReadException("Project config '" + std::string(path) + "' is nested more than " +
                            std::to_string(kMaxJsonDepth) + " levels deep.");
  if (reader.FailedAt())
    throw JsonReadException("Project config '" + std::string(path) + "' is not valid JSON (" +
                            LineAndColumn(text, *reader.FailedAt()) + ").");
  if (!reader.RootIsObject())
    throw InvalidOperationException("Project config '" + std::string(path) + "' must be a JSON object.");
  return std::move(reader.Values);
}

std::optional<std::string> ClickHouseProjectSettingsResolver::DbUrl(const OrderedIgnoreCaseMap<std::string>& values) {
  // A blank db-url does not hide jdbc-url: Setting returns none for it, and the second name is
  // tried.
  if (std::optional<std::string> url = Setting(values, "db-url")) return url;
  return Setting(values, "jdbc-url");
}

std::optional<std::string> ClickHouseProjectSettingsResolver::InferDialectFromDbUrl(std::string_view url) {
  const std::string_view trimmed = text::Trim(url);
  if (trimmed.empty()) return std::nullopt;
  // Another kind of URL, such as one starting with "jdbc:mysql:", yields none and not an error;
  // ResolveSettings then keeps the caller's default dialect.
  if (text::StartsWithIgnoreCase(trimmed, "jdbc:clickhouse:") || text::StartsWithIgnoreCase(trimmed, "clickhouse:"))
    return std::string("clickhouse");
  return std::nullopt;
}

ClickHouseProjectSettings ClickHouseProjectSettingsResolver::ResolveSettings(
    std::string_view root, const std::optional<std::string>& defaultDialect,
    const std::optional<ClickHouseVersion>& defaultVersion, const std::optional<std::string>& schemaCachePath,
    const std::optional<std::string>& projectFileOverride) {
  ClickHouseProjectSettings settings;
  settings.RootPath = PathContainmentPolicy::Resolve(root, ".", PathContainmentTarget::ExistingDirectory).LexicalPath();
  const std::string projectFile = ProjectFiles::Join(settings.RootPath, "project.json");
  // An override replaces the file completely: project.json is then not read, though its path still
  // names the source in error messages.
  const bool hasProject = projectFileOverride.has_value() || FileExists(projectFile);
  if (projectFileOverride) {
    settings.ProjectJson = *projectFileOverride;
  } else if (hasProject) {
    settings.ProjectJson =
        ProjectFiles::ReadUtf8Text(ResolveUnder(settings.RootPath, projectFile, PathContainmentTarget::ExistingFile));
  }
  const OrderedIgnoreCaseMap<std::string> values =
      hasProject ? ReadProject(projectFile, settings.ProjectJson) : OrderedIgnoreCaseMap<std::string>();
  const std::optional<std::string> dbUrl = DbUrl(values);

  // The dialect comes from target-dialect, then the URL's prefix, then the caller's default, so an
  // explicit unsupported name fails even beside a ClickHouse URL.
  std::optional<std::string> dialect = defaultDialect;
  if (hasProject) {
    if (std::optional<std::string> named = Setting(values, "target-dialect"))
      dialect = std::move(named);
    else if (std::optional<std::string> inferred = dbUrl ? InferDialectFromDbUrl(*dbUrl) : std::nullopt)
      dialect = std::move(inferred);
  }
  if (!dialect || !text::EqualsIgnoreCase(*dialect, "clickhouse") || dialect->size() != 10)
    throw InvalidOperationException("Unsupported dialect '" + dialect.value_or("") + "'. Expected 'clickhouse'.");

  std::string inputFolder = ".";
  std::string outputFolder = "generated";
  if (hasProject) {
    // A project file brings its own defaults: with {} the version is 24.8 and the input folder
    // src, and defaultVersion is not consulted. Without a project the input folder is the root
    // itself.
    settings.Version = ClickHouseVersion::Parse(Setting(values, "target-dialect-version").value_or("24.8"));
    inputFolder = Setting(values, "input-folder").value_or("src");
    outputFolder = Setting(values, "output-folder").value_or("generated");
  } else {
    settings.Version = defaultVersion.value_or(ClickHouseVersion::Default());
  }
  settings.InputRoot = ResolveUnder(settings.RootPath, inputFolder, PathContainmentTarget::OutputDirectory);
  settings.OutputRoot = ResolveUnder(settings.RootPath, outputFolder, PathContainmentTarget::OutputDirectory);

  std::optional<std::string> catalog = schemaCachePath;
  if (!catalog) catalog = Setting(values, "schema-cache-path");
  // Only the default name is tested for existence, as its absence just leaves the catalog unset; a
  // path named by the caller or the project must exist, since ExistingFile is demanded below.
  if (!catalog && FileExists(ProjectFiles::Join(settings.RootPath, "schemas.json"))) catalog = "schemas.json";
  if (catalog) {
    settings.CatalogPath = ResolveUnder(settings.RootPath, *catalog, PathContainmentTarget::ExistingFile);
    settings.CatalogJson = ProjectFiles::ReadUtf8Text(*settings.CatalogPath);
  }
  settings.DbUrl = dbUrl;
  settings.Username = Setting(values, "username");
  settings.Password = Setting(values, "password");
  return settings;
}

}  // namespace velkor
