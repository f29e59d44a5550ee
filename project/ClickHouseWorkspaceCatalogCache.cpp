/*
 * Keeps the last loaded settings and catalog of a workspace and loads them again when a file
 * behind them changes. Get stamps project.json and the catalog file, returns the stored snapshot
 * while both stamps match, and otherwise calls Load and stores its result. Load works through
 * project file, dialect, catalog path and catalog, turning the failures it catches into
 * diagnostics, so that even a broken project file yields a snapshot. Snapshots are shared and
 * const, so a caller may go on using an older one after a reload.
 */
#include "project/ClickHouseWorkspaceCatalogCache.h"

#include <chrono>
#include <filesystem>

#include "project/ClickHouseProjectSettingsResolver.h"
#include "project/ProjectFiles.h"
#include "support/PathContainmentPolicy.h"
#include "syntax/Exceptions.h"
#include "syntax/Text.h"

namespace velkor {

namespace fs = std::filesystem;

namespace {

// Ticks from 0001-01-01 to 1970-01-01.
constexpr std::int64_t kUnixEpochTicks = 621355968000000000LL;

std::string Resolve(const std::string& root, std::string_view path, PathContainmentTarget target) {
  return PathContainmentPolicy::Resolve(root, path, target).LexicalPath();
}

std::optional<std::string> Value(const OrderedIgnoreCaseMap<std::string>& values, std::string_view key) {
  const std::string* value = values.Find(key);
  if (!value || text::IsNullOrWhiteSpace(*value)) return std::nullopt;
  return std::string(text::Trim(*value));
}

VelkorDiagnostic CatalogDiagnostic(std::string message) {
  return VelkorDiagnostic(ClickHouseWorkspaceCatalogCache::kLoadCode, DiagnosticSeverity::Error, std::move(message),
                          SourceSpan::None);
}

// I/O, access, JSON and invalid-operation failures (containment included)
// are load failures; anything else is not caught.
template <class Work, class OnFailure>
bool TryLoad(Work work, OnFailure onFailure) {
  try {
    work();
    return true;
  } catch (const IoException& e) {
    onFailure(e.what());
  } catch (const JsonReadException& e) {
    onFailure(e.what());
  } catch (const InvalidOperationException& e) {
    onFailure(e.what());
  } catch (const fs::filesystem_error& e) {
    onFailure(e.what());
  }
  return false;
}

}  // namespace

FileStamp FileStamp::For(std::string_view root, const std::optional<std::string>& path) {
  if (!path || text::IsNullOrWhiteSpace(*path)) return {};
  std::string resolved = PathContainmentPolicy::Resolve(root, *path, PathContainmentTarget::OutputFile).LexicalPath();
  std::error_code error;
  // symlink_status looks at the link itself, so a link whose target is gone still counts as
  // present and goes through the ExistingFile check.
  if (fs::exists(fs::symlink_status(resolved, error)))
    resolved = PathContainmentPolicy::Resolve(root, resolved, PathContainmentTarget::ExistingFile).LexicalPath();
  FileStamp stamp;
  stamp.Path = resolved;
  if (!fs::is_regular_file(resolved, error)) return stamp;
  const auto size = fs::file_size(resolved, error);
  const auto written = fs::last_write_time(resolved, error);
  // A file whose write time cannot be read, for instance because it has just vanished, gets the
  // same stamp as an absent one: the path and nothing else.
  if (error) return stamp;
  stamp.Exists = true;
  stamp.Length = static_cast<std::int64_t>(size);
  const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::file_clock::to_sys(written).time_since_epoch());
  // A tick is 100 ns: a file written one second after 1970-01-01 adds 1,000,000,000 / 100 =
  // 10,000,000 ticks and is stamped 621355968010000000.
  stamp.LastWriteTicks = kUnixEpochTicks + since.count() / 100;
  return stamp;
}

// Keeps only the major number of the default version, so 24.8 is held as 24.0; Load uses it when
// project.json is absent, cannot be loaded or names an unsupported dialect.
ClickHouseWorkspaceCatalogCache::ClickHouseWorkspaceCatalogCache(std::string_view workspaceRoot,
                                                                 ClickHouseVersion defaultVersion)
    : root_(PathContainmentPolicy::Resolve(workspaceRoot, ".", PathContainmentTarget::ExistingDirectory).LexicalPath()),
      defaultVersion_(ClickHouseVersion(defaultVersion.Major(), 0)) {}

// Without a catalog path the stamp is that of schemas.json in the root, so creating that file
// later changes the stamp and makes Get load it.
FileStamp ClickHouseWorkspaceCatalogCache::CatalogStampOf(const ClickHouseWorkspaceCatalogSnapshot& snapshot) const {
  return FileStamp::For(root_, snapshot.Settings.CatalogPath
                                   ? *snapshot.Settings.CatalogPath
                                   : Resolve(root_, "schemas.json", PathContainmentTarget::OutputFile));
}

// A failed load is stored like a good one, so a broken file is not read again until a stamp
// changes. Paths resolved here lie outside Load's handlers, so a containment failure reaches the
// caller. last_ is used without a lock: threads that share a cache must take turns.
std::shared_ptr<const ClickHouseWorkspaceCatalogSnapshot> ClickHouseWorkspaceCatalogCache::Get() {
  const std::string projectFile = Resolve(root_, "project.json", PathContainmentTarget::OutputFile);
  const FileStamp projectStamp = FileStamp::For(root_, projectFile);
  if (last_ && last_->ProjectStamp == projectStamp && last_->CatalogStamp == CatalogStampOf(*last_->Snapshot))
    return last_->Snapshot;
  // projectStamp was taken before the file is read: if the file changes during the load, the
  // stored stamp is already out of date and the next Get loads again. The catalog's stamp has to
  // wait, as Load determines its path.
  std::shared_ptr<const ClickHouseWorkspaceCatalogSnapshot> snapshot = Load(projectFile, projectStamp);
  FileStamp catalogStamp = CatalogStampOf(*snapshot);
  last_ = Entry{projectStamp, std::move(catalogStamp), snapshot};
  return snapshot;
}

std::shared_ptr<const ClickHouseWorkspaceCatalogSnapshot> ClickHouseWorkspaceCatalogCache::Load(
    const std::string& projectFile, const FileStamp& projectStamp) const {
  std::vector<VelkorDiagnostic> diagnostics;
  ClickHouseProjectSettings settings;
  settings.RootPath = root_;
  settings.Version = defaultVersion_;
  std::string inputFolder = ".";
  std::string outputFolder = "generated";
  ClickHouseCatalogPtr catalog = ClickHouseCatalog::Empty();

  // Folders last: a folder that cannot be used falls back to the root and
  // "generated", after the other stages' diagnostics.
  const auto finish = [&]() {
    // Runs once per load, at whichever exit is taken, since it moves settings and diagnostics out.
    // If either folder fails, both are replaced: a good input folder beside a bad output folder
    // also falls back to the root.
    try {
      settings.InputRoot = Resolve(root_, inputFolder, PathContainmentTarget::OutputDirectory);
      settings.OutputRoot = Resolve(root_, outputFolder, PathContainmentTarget::OutputDirectory);
    } catch (const PathContainmentException& e) {
      diagnostics.push_back(CatalogDiagnostic("Could not resolve project path: " +
                                              PathContainmentPolicy::FailureCode(e.Failure()) + ": " + e.what()));
      settings.InputRoot = root_;
      settings.OutputRoot = Resolve(root_, "generated", PathContainmentTarget::OutputDirectory);
    }
    return std::make_shared<const ClickHouseWorkspaceCatalogSnapshot>(
        ClickHouseWorkspaceCatalogSnapshot{std::move(settings), catalog, std::move(diagnostics)});
  };

  OrderedIgnoreCaseMap<std::string> values;
  if (projectStamp.Exists) {
    const bool loaded = TryLoad(
        [&] {
          settings.ProjectJson =
              ProjectFiles::ReadUtf8Text(Resolve(root_, projectFile, PathContainmentTarget::ExistingFile));
          values = ClickHouseProjectSettingsResolver::ReadProject(projectFile, settings.ProjectJson);
        },
        [&](const char* message) {
          diagnostics.push_back(
              CatalogDiagnostic("Could not load project config '" + projectFile + "': " + std::string(message)));
        });
    if (!loaded) return finish();
  }
  // Set before the dialect check, so the connection settings survive an unsupported dialect; after
  // a project file that failed to load they stay unset.
  settings.DbUrl = ClickHouseProjectSettingsResolver::DbUrl(values);
  settings.Username = Value(values, "username");
  settings.Password = Value(values, "password");
  const std::string dialect = projectStamp.Exists ? Value(values, "target-dialect").value_or("clickhouse") : "clickhouse";
  if (!text::EqualsIgnoreCase(dialect, "clickhouse")) {
    diagnostics.push_back(CatalogDiagnostic("Unsupported dialect '" + dialect + "'. Expected 'clickhouse'."));
    return finish();
  }
  if (projectStamp.Exists) {
    settings.Version = ClickHouseVersion::Parse(Value(values, "target-dialect-version").value_or("24.8"));
    inputFolder = Value(values, "input-folder").value_or("src");
    outputFolder = Value(values, "output-folder").value_or("generated");
  }

  try {
    const std::string defaultCatalog = Resolve(root_, "schemas.json", PathContainmentTarget::OutputFile);
    std::error_code error;
    // OutputFile lets a named catalog be missing at this point: its path is still recorded, the
    // read below reports the failure, and the stamp on that path notices when the file appears.
    if (const std::optional<std::string> named = Value(values, "schema-cache-path"))
      settings.CatalogPath = Resolve(root_, *named, PathContainmentTarget::OutputFile);
    else if (fs::exists(defaultCatalog, error))
      settings.CatalogPath = Resolve(root_, defaultCatalog, PathContainmentTarget::ExistingFile);
  } catch (const PathContainmentException& e) {
    diagnostics.push_back(CatalogDiagnostic("Could not resolve catalog path: " +
                                            PathContainmentPolicy::FailureCode(e.Failure()) + ": " + e.what()));
    return finish();
  }

  if (settings.CatalogPath) {
    TryLoad(
        [&] {
          const std::string text =
              ProjectFiles::ReadUtf8Text(Resolve(root_, *settings.CatalogPath, PathContainmentTarget::ExistingFile));
          catalog = ClickHouseCatalog::FromJson(text, *settings.CatalogPath);
          // Assigned after parsing, so CatalogJson is set only together with a catalog that was
          // built from it.
          settings.CatalogJson = text;
        },
        [&](const char* message) {
          catalog = ClickHouseCatalog::Empty();
          diagnostics.push_back(CatalogDiagnostic("Could not load catalog '" + *settings.CatalogPath +
                                                  "': " + std::string(message)));
        });
  }
  return finish();
}

}  // namespace velkor
