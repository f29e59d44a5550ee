#pragma once
// The small shop project that the command line's project builds and the
// language server's workspace builds both compile, and a file tree reader
// to compare what each build leaves.
#include <filesystem>
#include <map>
#include <string>

#include "tests/support/TestEnvironment.h"

namespace velkor::testing {

// Relative path → bytes.
using Files = std::map<std::string, std::string>;

// Every file under `folder`.
inline Files Tree(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  Files files;
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).generic_string()] = ReadFile(entry.path());
  return files;
}

// The example project of the source tree (examples/shop-project: a paid
// orders module, an SQL module creating a view, and a report importing
// both) copied into `folder`, without whatever a build left beside it.
inline void CopyShopExample(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  const fs::path example = SourceDir() / "examples/shop-project";
  fs::create_directories(folder);
  for (const char* file : {"project.json", "schemas.json"}) fs::copy_file(example / file, folder / file);
  fs::copy(example / "src", folder / "src", fs::copy_options::recursive);
}

inline const char* const kShopCatalog =
    R"({"shop": {"tables": {"orders": [{"name": "id", "type": "UInt64"}, {"name": "amount", "type": "Float64"}]}}})";

// Two modules of one schema, one importing the other, and a raw SQL view.
inline const Files kShop = {
    {"sales/orders.velkor", "schema analytics\nusing shop\n\nview daily = orders.select(id, amount)\n"},
    {"reports/top.velkor", "import sales.orders\n\nview top = daily.where(amount > 10).select(id)\n"},
    {"raw/extra.sql", "CREATE VIEW analytics.extra AS\nSELECT\n  1 AS id;\n"},
};

}  // namespace velkor::testing
