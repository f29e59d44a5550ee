#include "project/ClickHouseProjectCompiler.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "clickhouse/sql/ClickHouseSqlSemanticChecker.h"
#include "compiler/ClickHouseCompiler.h"
#include "compiler/ClickHouseSqlRenderer.h"
#include "project/ProjectBuildMemory.h"
#include "project/ProjectBuildStages.h"
#include "project/ProjectFiles.h"
#include "project/ProjectSourceStamps.h"
#include "project/ProjectThreadPool.h"
#include "project/StableHash.h"
#include "project/VelkorProjectDependencyGraph.h"
#include "support/PathContainmentPolicy.h"
#include "support/ResourceLimitOperation.h"
#include "support/ResourceLimitPolicy.h"
#include "syntax/Exceptions.h"
#include "syntax/SyntaxNodes.h"
#include "syntax/Text.h"

namespace velkor {

namespace fs = std::filesystem;

namespace {

bool HasError(const ImmutableList<VelkorDiagnostic>& diagnostics) {
  for (const VelkorDiagnostic& d : diagnostics)
    if (d.Severity() == DiagnosticSeverity::Error) return true;
  return false;
}

// The file's text, or none when it is missing or unreadable.
std::optional<std::string> TryReadText(const std::string& path) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return std::nullopt;
  try {
    return ProjectFiles::ReadUtf8Text(path);
  } catch (const IoException&) {
    return std::nullopt;
  }
}

std::string NowUtc() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const auto seconds = floor<std::chrono::seconds>(now);
  const auto ticks = duration_cast<nanoseconds>(now - seconds).count() / 100;
  const std::time_t t = system_clock::to_time_t(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char head[96];
  std::snprintf(head, sizeof head, "%04d-%02d-%02dT%02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  std::string text = head;
  if (ticks > 0) {
    char fraction[32];
    std::snprintf(fraction, sizeof fraction, "%07lld", static_cast<long long>(ticks));
    std::string digits = fraction;
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    text += "." + digits;
  }
  return text + "+00:00";
}

std::string RandomHex32() {
  static thread_local std::mt19937_64 engine{std::random_device{}()};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (int word = 0; word < 2; ++word) {
    std::uint64_t bits = engine();
    for (int i = 0; i < 16; ++i, bits >>= 4) hex += kHex[bits & 0xF];
  }
  return hex;
}

// JSON string with the cache writer's escaping: everything outside printable
// ASCII, and " & ' + < > `, as \u with four upper-case digits.
void AppendJsonString(std::string& out, std::string_view value) {
  out += '"';
  const auto escape = [&out](std::uint32_t unit) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "\\u%04X", unit);
    out += buffer;
  };
  for (std::size_t i = 0; i < value.size();) {
    const unsigned char c = static_cast<unsigned char>(value[i]);
    if (c == '\\') {
      out += "\\\\";
      ++i;
    } else if (c == '"' || c == '&' || c == '\'' || c == '+' || c == '<' || c == '>' || c == '`' || c < 0x20 ||
               c == 0x7F) {
      if (c == '\n') out += "\\n";
      else if (c == '\r') out += "\\r";
      else if (c == '\t') out += "\\t";
      else if (c == '\b') out += "\\b";
      else if (c == '\f') out += "\\f";
      else escape(c);
      ++i;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else {
      // Decode one UTF-8 sequence; a broken one stands for U+FFFD.
      std::uint32_t code = 0xFFFD;
      std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      if (length > 1 && i + length <= value.size()) {
        code = c & (0x3F >> (length - 1));
        for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(value[i + k]) & 0x3F);
      } else {
        length = 1;
      }
      if (code >= 0x10000) {
        code -= 0x10000;
        escape(0xD800 + (code >> 10));
        escape(0xDC00 + (code & 0x3FF));
      } else {
        escape(code);
      }
      i += length;
    }
  }
  out += '"';
}

class CacheWriter {
 public:
  std::string Text;
  void Indent(int level) { Text.append(static_cast<std::size_t>(level) * 2, ' '); }
  void Member(int level, std::string_view name, std::string_view value, bool last) {
    Indent(level);
    AppendJsonString(Text, name);
    Text += ": ";
    AppendJsonString(Text, value);
    Text += last ? "\n" : ",\n";
  }
  void Number(int level, std::string_view name, std::int64_t value, bool last) {
    Indent(level);
    AppendJsonString(Text, name);
    Text += ": " + std::to_string(value) + (last ? "\n" : ",\n");
  }
  void Open(int level, std::string_view name, char bracket) {
    Indent(level);
    AppendJsonString(Text, name);
    Text += ": ";
    Text += bracket;
    Text += '\n';
  }
};

}  // namespace

std::string ClickHouseProjectCompiler::CompilerFingerprint(const ClickHouseVersion& version,
                                                           std::string_view projectHash,
                                                           std::string_view catalogHash) {
  return StableHash(std::string(kComponentName) + ":" + kComponentVersion + ":" + std::to_string(version.Major()) +
                    ":" + std::string(projectHash) + ":" + std::string(catalogHash));
}

std::string ClickHouseProjectCompiler::CacheKey(std::string_view relativeSourcePath, std::string_view sourceHash,
                                                std::string_view projectHash, std::string_view catalogHash,
                                                const ClickHouseVersion& version, std::string_view fingerprint) {
  std::string text(relativeSourcePath);
  for (std::string_view part : {sourceHash, projectHash, catalogHash}) (text += '\n') += part;
  text += '\n' + std::to_string(version.Major());
  (text += '\n') += fingerprint;
  return StableHash(text);
}

std::string ClickHouseProjectCompiler::SerializeCache(const ProjectCompilationCache& cache) {
  CacheWriter w;
  w.Text = "{\n";
  w.Number(1, "Version", cache.Version, false);
  w.Member(1, "CompilerFingerprint", cache.CompilerFingerprint, false);
  w.Member(1, "GeneratedAtUtc", cache.GeneratedAtUtc, false);
  if (cache.Entries.empty()) {
    w.Text += "  \"Entries\": {}\n}\n";
    return w.Text;
  }
  w.Open(1, "Entries", '{');
  std::size_t index = 0;
  for (const auto& [path, entry] : cache.Entries) {
    w.Open(2, path, '{');
    w.Member(3, "ModuleName", entry.ModuleName, false);
    w.Member(3, "CacheKey", entry.CacheKey, false);
    w.Member(3, "SourceHash", entry.SourceHash, false);
    w.Member(3, "OutputPath", entry.OutputPath, false);
    w.Member(3, "OutputHash", entry.OutputHash, false);
    if (entry.Symbols.empty()) {
      w.Text += "      \"Symbols\": [],\n";
    } else {
      w.Open(3, "Symbols", '[');
      for (std::size_t i = 0; i < entry.Symbols.size(); ++i) {
        const VelkorProjectSymbolSummary& s = entry.Symbols[i];
        w.Text += "        {\n";
        w.Member(5, "ModuleName", s.ModuleName, false);
        w.Member(5, "RelativeSourcePath", s.RelativeSourcePath, false);
        w.Member(5, "Name", s.Name, false);
        w.Member(5, "Kind", s.Kind, false);
        w.Number(5, "InvalidationClass", static_cast<std::int32_t>(s.InvalidationClass), false);
        w.Member(5, "ContractHash", s.ContractHash, false);
        w.Member(5, "BodyHash", s.BodyHash, false);
        w.Member(5, "ExpansionHash", s.ExpansionHash, true);
        w.Text += i + 1 < entry.Symbols.size() ? "        },\n" : "        }\n";
      }
      w.Text += "      ],\n";
    }
    if (entry.Dependencies.empty()) {
      w.Text += "      \"Dependencies\": []\n";
    } else {
      w.Open(3, "Dependencies", '[');
      for (std::size_t i = 0; i < entry.Dependencies.size(); ++i) {
        const VelkorProjectDependencyEdge& e = entry.Dependencies[i];
        w.Text += "        {\n";
        w.Member(5, "ConsumerModuleName", e.ConsumerModuleName, false);
        w.Member(5, "ConsumerRelativeSourcePath", e.ConsumerRelativeSourcePath, false);
        w.Member(5, "ProviderModuleName", e.ProviderModuleName, false);
        w.Member(5, "ProviderRelativeSourcePath", e.ProviderRelativeSourcePath, false);
        w.Member(5, "ProviderName", e.ProviderName, false);
        w.Number(5, "DependencyKind", static_cast<std::int32_t>(e.DependencyKind), true);
        w.Text += i + 1 < entry.Dependencies.size() ? "        },\n" : "        }\n";
      }
      w.Text += "      ]\n";
    }
    w.Text += ++index < cache.Entries.size() ? "    },\n" : "    }\n";
  }
  w.Text += "  }\n}\n";
  return w.Text;
}

namespace {

// Reads the cache file straight into its records while the JSON is scanned:
// a file of a large project runs to megabytes, and building a document of
// it first was the larger part of a build that compiles nothing. What it
// accepts is what a document reader would: unknown properties of any shape
// are skipped, a missing property keeps its default, the last of two equal
// property names wins, a null or a value of the wrong type where a string,
// a number, an object or an array is expected makes the file unreadable,
// and a list element that is not an object stands for a record of defaults.
class CacheReader {
 public:
  using json = nlohmann::json;

  ProjectCompilationCache Cache;
  bool RootIsNull = false;
  bool RootIsNotObject = false;

  bool null() {
    switch (Context()) {
      case Slot::Root: RootIsNull = true; return true;
      case Slot::Skip: return true;
      case Slot::ListItem: AddDefaultItem(); return true;
      default: return false;
    }
  }
  bool boolean(bool) { return Scalar(); }
  bool number_float(json::number_float_t, const json::string_t&) { return Scalar(); }
  bool binary(json::binary_t&) { return Scalar(); }
  bool number_integer(json::number_integer_t value) { return Integer(value); }
  bool number_unsigned(json::number_unsigned_t value) {
    return Integer(value > static_cast<json::number_unsigned_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(value));
  }
  bool string(json::string_t& value) {
    switch (Context()) {
      case Slot::String: *text_ = std::move(value); return true;
      case Slot::Root: RootIsNotObject = true; return true;
      case Slot::Skip: return true;
      case Slot::ListItem: AddDefaultItem(); return true;
      default: return false;
    }
  }
  bool start_object(std::size_t) {
    switch (Context()) {
      case Slot::Root: frames_.push_back(Frame::Top); return true;
      case Slot::Skip: frames_.push_back(Frame::Skip); return true;
      case Slot::Entries: Cache.Entries.clear(); frames_.push_back(Frame::Entries); return true;
      case Slot::Entry: frames_.push_back(Frame::Entry); return true;
      case Slot::ListItem:
        AddDefaultItem();
        frames_.push_back(frames_.back() == Frame::SymbolList ? Frame::Symbol : Frame::Edge);
        return true;
      default: return false;
    }
  }
  bool start_array(std::size_t) {
    switch (Context()) {
      case Slot::Root: RootIsNotObject = true; frames_.push_back(Frame::Skip); return true;
      case Slot::Skip: frames_.push_back(Frame::Skip); return true;
      case Slot::Symbols: entry_->Symbols.clear(); frames_.push_back(Frame::SymbolList); return true;
      case Slot::Dependencies: entry_->Dependencies.clear(); frames_.push_back(Frame::EdgeList); return true;
      case Slot::ListItem: AddDefaultItem(); frames_.push_back(Frame::Skip); return true;
      default: return false;
    }
  }
  bool end_object() { return End(); }
  bool end_array() { return End(); }
  bool key(json::string_t& name) {
    slot_ = Slot::Skip;
    switch (frames_.back()) {
      case Frame::Top:
        if (name == "Version") slot_ = Slot::Version;
        else if (name == "CompilerFingerprint") Text(Cache.CompilerFingerprint);
        else if (name == "GeneratedAtUtc") Text(Cache.GeneratedAtUtc);
        else if (name == "Entries") slot_ = Slot::Entries;
        return true;
      case Frame::Entries:
        entry_ = &(Cache.Entries.insert_or_assign(std::move(name), ProjectCompilationCacheEntry{}).first->second);
        slot_ = Slot::Entry;
        return true;
      case Frame::Entry:
        if (name == "ModuleName") Text(entry_->ModuleName);
        else if (name == "CacheKey") Text(entry_->CacheKey);
        else if (name == "SourceHash") Text(entry_->SourceHash);
        else if (name == "OutputPath") Text(entry_->OutputPath);
        else if (name == "OutputHash") Text(entry_->OutputHash);
        else if (name == "Symbols") slot_ = Slot::Symbols;
        else if (name == "Dependencies") slot_ = Slot::Dependencies;
        return true;
      case Frame::Symbol: {
        VelkorProjectSymbolSummary& s = entry_->Symbols.back();
        if (name == "ModuleName") Text(s.ModuleName);
        else if (name == "RelativeSourcePath") Text(s.RelativeSourcePath);
        else if (name == "Name") Text(s.Name);
        else if (name == "Kind") Text(s.Kind);
        else if (name == "InvalidationClass") Enum(&s.InvalidationClass, nullptr);
        else if (name == "ContractHash") Text(s.ContractHash);
        else if (name == "BodyHash") Text(s.BodyHash);
        else if (name == "ExpansionHash") Text(s.ExpansionHash);
        return true;
      }
      case Frame::Edge: {
        VelkorProjectDependencyEdge& e = entry_->Dependencies.back();
        if (name == "ConsumerModuleName") Text(e.ConsumerModuleName);
        else if (name == "ConsumerRelativeSourcePath") Text(e.ConsumerRelativeSourcePath);
        else if (name == "ProviderModuleName") Text(e.ProviderModuleName);
        else if (name == "ProviderRelativeSourcePath") Text(e.ProviderRelativeSourcePath);
        else if (name == "ProviderName") Text(e.ProviderName);
        else if (name == "DependencyKind") Enum(nullptr, &e.DependencyKind);
        return true;
      }
      default:
        return true;
    }
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  enum class Frame { Top, Entries, Entry, SymbolList, EdgeList, Symbol, Edge, Skip };
  enum class Slot { Root, Skip, Version, String, Enum, Entries, Entry, Symbols, Dependencies, ListItem };

  Slot Context() const {
    if (frames_.empty()) return Slot::Root;
    switch (frames_.back()) {
      case Frame::Skip: return Slot::Skip;
      case Frame::SymbolList:
      case Frame::EdgeList: return Slot::ListItem;
      default: return slot_;
    }
  }
  void Text(std::string& target) {
    slot_ = Slot::String;
    text_ = &target;
  }
  void Enum(VelkorProjectSymbolInvalidationClass* symbolClass, VelkorProjectDependencyKind* edgeKind) {
    slot_ = Slot::Enum;
    symbolClass_ = symbolClass;
    edgeKind_ = edgeKind;
  }
  void AddDefaultItem() {
    if (frames_.back() == Frame::SymbolList) entry_->Symbols.emplace_back();
    else entry_->Dependencies.emplace_back();
  }
  bool Scalar() {
    switch (Context()) {
      case Slot::Root: RootIsNotObject = true; return true;
      case Slot::Skip: return true;
      case Slot::ListItem: AddDefaultItem(); return true;
      default: return false;
    }
  }
  bool Integer(std::int64_t value) {
    switch (Context()) {
      case Slot::Version:
        if (value < INT32_MIN || value > INT32_MAX) return false;
        Cache.Version = static_cast<std::int32_t>(value);
        return true;
      case Slot::Enum:
        if (value != 0 && value != 1) return false;
        if (symbolClass_ != nullptr) *symbolClass_ = static_cast<VelkorProjectSymbolInvalidationClass>(value);
        if (edgeKind_ != nullptr) *edgeKind_ = static_cast<VelkorProjectDependencyKind>(value);
        return true;
      default:
        return Scalar();
    }
  }
  bool End() {
    frames_.pop_back();
    // Back in an object, the next value needs its key first.
    slot_ = Slot::Skip;
    return true;
  }

  std::vector<Frame> frames_;
  Slot slot_ = Slot::Skip;
  std::string* text_ = nullptr;
  VelkorProjectSymbolInvalidationClass* symbolClass_ = nullptr;
  VelkorProjectDependencyKind* edgeKind_ = nullptr;
  ProjectCompilationCacheEntry* entry_ = nullptr;
};

}  // namespace

std::optional<ProjectCompilationCache> ClickHouseProjectCompiler::ParseCache(std::string_view text) {
  CacheReader reader;
  try {
    if (!nlohmann::json::sax_parse(text, &reader)) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (reader.RootIsNull) return ProjectCompilationCache{};
  if (reader.RootIsNotObject) return std::nullopt;
  return std::move(reader.Cache);
}

ProjectCompilationCache ClickHouseProjectCompiler::ReadCache(std::string_view rootPath, std::string_view cachePath) {
  std::error_code error;
  if (!fs::is_regular_file(fs::path(cachePath), error)) return {};
  const std::string path =
      PathContainmentPolicy::Resolve(rootPath, cachePath, PathContainmentTarget::ExistingFile).LexicalPath();
  std::string text;
  try {
    text = ProjectFiles::ReadUtf8Text(path);
  } catch (const IoException&) {
    return {};
  }
  return ParseCache(text).value_or(ProjectCompilationCache{});
}

void ClickHouseProjectCompiler::WriteCache(std::string_view rootPath, std::string_view cachePath,
                                           const ProjectCompilationCache& cache) {
  const std::string path =
      PathContainmentPolicy::Resolve(rootPath, cachePath, PathContainmentTarget::OutputFile).LexicalPath();
  WriteFileAtomic(rootPath, path, SerializeCache(cache));
}

PathContainmentResolution ClickHouseProjectCompiler::EnsureOutputRoot(std::string_view rootPath,
                                                                      std::string_view outputRoot) {
  const std::string folder =
      PathContainmentPolicy::Resolve(rootPath, outputRoot, PathContainmentTarget::OutputDirectory).LexicalPath();
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) throw IoException("Could not create the folder '" + folder + "': " + error.message());
  return PathContainmentPolicy::Resolve(rootPath, folder, PathContainmentTarget::ExistingDirectory);
}

void ClickHouseProjectCompiler::WriteFileAtomic(std::string_view containmentRoot, std::string_view path,
                                                std::string_view text) {
  const std::string target =
      PathContainmentPolicy::Resolve(containmentRoot, path, PathContainmentTarget::OutputFile).LexicalPath();
  std::error_code error;
  fs::create_directories(fs::path(target).parent_path(), error);
  if (error) throw IoException("Could not create the folder of '" + target + "': " + error.message());
  PathContainmentPolicy::Resolve(containmentRoot, target, PathContainmentTarget::OutputFile);
  const std::string temporary =
      PathContainmentPolicy::Resolve(containmentRoot, target + ".tmp." + RandomHex32(), PathContainmentTarget::OutputFile)
          .LexicalPath();
  // The temporary file never outlives a failure: a half-written file beside
  // the target would be found as a source or an output later.
  const auto removeTemporary = [&temporary] {
    std::error_code ignored;
    fs::remove(temporary, ignored);
  };
  try {
    {
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      if (!out) throw IoException("Could not write file '" + temporary + "'.");
      out.write(text.data(), static_cast<std::streamsize>(text.size()));
      out.flush();
      if (!out) throw IoException("Could not write file '" + temporary + "'.");
    }
    PathContainmentPolicy::Resolve(containmentRoot, target, PathContainmentTarget::OutputFile);
    fs::rename(temporary, target, error);
    if (error) throw IoException("Could not replace file '" + target + "': " + error.message());
  } catch (...) {
    removeTemporary();
    throw;
  }
}

CompileWorkResult ClickHouseProjectCompiler::CompileSqlWorkItem(const CompileWorkItem& item,
                                                                const ClickHouseVersion& version,
                                                                const ClickHouseCatalogPtr& catalog) {
  const ClickHouseSqlSemanticCheckResult check =
      ClickHouseSqlSemanticChecker::Check(item.SourceText, catalog ? *catalog : *ClickHouseCatalog::Empty(), version);
  std::optional<ClickHouseCompiledProjectModule> module;
  if (!HasError(check.DiagnosticList()))
    module = ClickHouseCompiledProjectModule{item.SourcePath, item.OutputPath,
                                             ClickHouseSqlRenderer().Render(check.Parse().Document())};
  return CompileWorkResult::Compiled(item, std::move(module), check.DiagnosticList());
}

namespace {

using DiagnosticsByPath = ClickHouseProjectCompilationResult::DiagnosticsByPath;

struct ExtensionSemantics {
  std::vector<ExtensionMethodRelationSemantics> Methods;
  std::vector<ExtensionColumnRelationSemantics> Columns;
};

std::string FullPath(const std::string& inputRoot, const std::string& relative) {
  std::string joined = ProjectFiles::Join(inputRoot, relative);
  return ProjectFiles::IsPlainAbsolute(joined) ? joined : fs::path(joined).lexically_normal().generic_string();
}

ClickHouseProjectCompilationResult WithSourceDiagnostics(ClickHouseProjectCompilationResult result,
                                                         const DiagnosticsByPath& byRelativePath,
                                                         const std::string& inputRoot,
                                                         ProjectRelationShapesByPath relationShapes) {
  result.DiagnosticsByRelativeSourcePath = byRelativePath;
  for (const auto& [relative, list] : byRelativePath) result.DiagnosticsBySourcePath[FullPath(inputRoot, relative)] = list;
  ProjectRelationShapesByPath byFullPath;
  for (const auto& [relative, shapes] : relationShapes) byFullPath[FullPath(inputRoot, relative)] = shapes;
  result.RelationShapesByRelativeSourcePath =
      std::make_shared<const ProjectRelationShapesByPath>(std::move(relationShapes));
  result.RelationShapesBySourcePath = std::make_shared<const ProjectRelationShapesByPath>(std::move(byFullPath));
  result.RelationShapeDetailsByRelativeSourcePath = result.RelationShapesByRelativeSourcePath;
  result.RelationShapeDetailsBySourcePath = result.RelationShapesBySourcePath;
  return result;
}

// The compiler's shapes of a module's relations under the names the module
// declares them by. The compiled document is the declared one with physical
// names given to its tables and views, statement for statement.
ProjectRelationShapesPtr DeclaredRelationShapes(const VelkorDocument& declared, const VelkorDocument& compiled,
                                                const ClickHouseCompilationResult::RelationShapeMap& shapes) {
  auto byDeclaredName = std::make_shared<ProjectRelationShapes>();
  const auto& names = declared.Statements();
  const auto& compiledNames = compiled.Statements();
  if (names.size() != compiledNames.size()) return byDeclaredName;
  const auto relationName = [](const VelkorStatementPtr& statement) -> const std::string* {
    if (!statement) return nullptr;
    if (const auto* view = statement->As<ViewStatement>()) return &view->Name();
    if (const auto* materialized = statement->As<MaterializedViewStatement>()) return &materialized->Name();
    if (const auto* table = statement->As<TableDeclarationStatement>()) return &table->Name();
    if (const auto* function = statement->As<TableFunctionDeclarationStatement>()) return &function->Name();
    return nullptr;
  };
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string* name = relationName(names[i]);
    const std::string* compiledName = relationName(compiledNames[i]);
    if (name == nullptr || compiledName == nullptr) continue;
    if (const ImmutableList<ClickHouseColumn>* columns = shapes.Find(*compiledName))
      byDeclaredName->Set(*name, *columns);
  }
  return byDeclaredName;
}

// Runs body(i) for every index on up to `degree` threads of the process's
// build workers (see ProjectThreadPool for the failure and deadline rules).
template <class Body>
void ParallelFor(std::size_t count, std::int32_t degree, const Body& body) {
  ProjectThreadPool::ParallelFor(count, degree, body);
}

std::string Normal(const std::string& path) {
  return ProjectFiles::IsPlainAbsolute(path) ? path : fs::path(path).lexically_normal().generic_string();
}

bool IsUnder(const std::string& folder, const std::string& path) {
  return PathContainmentPolicy::IsContained(folder, path);
}

// The modules in source path order, their texts moved out of slots whose
// modules are done with (their paths and diagnostics stay).
std::vector<ClickHouseCompiledProjectModule> TakeModules(std::vector<CompileWorkResult>& slots) {
  std::vector<ClickHouseCompiledProjectModule> modules;
  for (CompileWorkResult& slot : slots)
    if (slot.Module) modules.push_back(std::move(*slot.Module));
  std::stable_sort(modules.begin(), modules.end(), [](const auto& a, const auto& b) { return a.SourcePath < b.SourcePath; });
  return modules;
}

DiagnosticsByPath DiagnosticsOf(const std::vector<CompileWorkResult>& slots) {
  DiagnosticsByPath byPath;
  for (const CompileWorkResult& slot : slots) byPath.emplace(slot.RelativeSourcePath, slot.Diagnostics);
  return byPath;
}

// Without ReadReusedOutputs every module taken from the cache comes back
// without its text, also one that had to be read to be checked, so that
// the result never depends on which outputs were stamped.
void DropReusedTexts(std::vector<CompileWorkResult>& slots, const ClickHouseProjectCompilationOptions& options) {
  if (options.ReadReusedOutputs) return;
  for (CompileWorkResult& slot : slots)
    if (slot.FromCache && slot.Module) std::string().swap(slot.Module->Sql);
}

void RecordWhatWasCompiled(ClickHouseProjectCompilationResult& result, const std::vector<CompileWorkResult>& slots) {
  for (const CompileWorkResult& slot : slots)
    (slot.FromCache ? result.ReusedRelativeSourcePaths : result.CompiledRelativeSourcePaths)
        .push_back(slot.RelativeSourcePath);
}

// A hash the stamp file can hold (a cache edited by hand may hold others).
bool IsStampableHash(const std::string& hash) {
  return hash.size() == 64 &&
         std::all_of(hash.begin(), hash.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// What a cache that holds exactly an entry per item, with the item's
// keys, output path and the output's hash `hashOf(i)`, is sealed under in
// the stamp file: the fields a build that reuses every module compares,
// in the cache's own (ordinal) order of relative paths, NUL-separated.
template <class HashOf>
std::string CacheDigest(const std::string& fingerprint, const std::vector<CompileWorkItem>& items, const HashOf& hashOf) {
  std::vector<std::size_t> order(items.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return items[a].RelativeSourcePath < items[b].RelativeSourcePath;
  });
  std::string text = std::to_string(ProjectCompilationCache{}.Version);
  ((text += '\0') += fingerprint) += '\0';
  for (const std::size_t i : order) {
    const CompileWorkItem& item = items[i];
    for (const std::string* field : {&item.RelativeSourcePath, &item.SourceHash, &item.CacheKey, &item.OutputPath})
      (text += *field) += '\0';
    (text += hashOf(i)) += '\n';
  }
  return StableHash(text);
}

// What the cache keeps of a module beside its keys: the dependency scan's
// findings, borrowed from this build's scan or from the previous cache.
struct ModuleFacts {
  const std::string* ModuleName;
  const std::vector<VelkorProjectSymbolSummary>* Symbols;
  const std::vector<VelkorProjectDependencyEdge>* Dependencies;
  // The output's hash when it is already known (else the text is hashed).
  const std::string* OutputHash = nullptr;
};
using ModuleFactsOf = std::function<std::optional<ModuleFacts>(const std::string& relativeSourcePath)>;

// The end of every build that compiled (or reused) its modules: outputs,
// stale outputs and the cache, on the calling thread in work-item order.
void FinishBuild(const ClickHouseProjectSettings& settings, const ClickHouseProjectCompilationOptions& options,
                 const ProjectCompilationCache& cache, const std::string& cachePath, const std::string& fingerprint,
                 const std::vector<CompileWorkItem>& items, const std::vector<CompileWorkResult>& slots,
                 const std::set<std::string>& sourcePaths, const ModuleFactsOf& factsOf, bool cacheCurrent = false) {
  const std::string& rootPath = settings.RootPath;
  const std::string inputRoot = Normal(settings.InputRoot);
  const std::string outputRoot = Normal(settings.OutputRoot);
  std::error_code error;
  if (options.EmitOutputs) {
    ClickHouseProjectCompiler::EnsureOutputRoot(rootPath, settings.OutputRoot);
    std::set<std::string> kept;
    for (const CompileWorkResult& slot : slots)
      if (slot.Module) kept.insert(Normal(slot.Module->OutputPath));
    // Each output is replaced whole by its own rename, so they are written
    // side by side; after a failure no output after it in work-item order
    // is started, and the failure of the first output in that order leaves.
    // Only the compiled ones go to the threads (none, and no thread, in a
    // build that took every module from the cache).
    std::vector<std::size_t> compiled;
    for (std::size_t i = 0; i < slots.size(); ++i)
      if (slots[i].Module && !slots[i].FromCache) compiled.push_back(i);
    // Files made or renamed in one folder queue on that folder's lock, and
    // neighbouring work items share a folder: the threads take the outputs
    // round-robin over their folders instead (each folder's first output,
    // then each one's second, ...).
    {
      std::map<std::string_view, std::size_t> taken;
      std::vector<std::pair<std::size_t, std::size_t>> order;
      order.reserve(compiled.size());
      for (const std::size_t i : compiled) {
        const std::string_view path = slots[i].Module->OutputPath;
        const std::size_t slash = path.rfind('/');
        order.emplace_back(taken[slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash)]++, i);
      }
      std::sort(order.begin(), order.end());
      for (std::size_t k = 0; k < order.size(); ++k) compiled[k] = order[k].second;
    }
    // The outputs before a failure in work-item order are still tried, so
    // the first failing one is the one that leaves, whatever order the
    // threads took them in.
    std::vector<std::exception_ptr> failures(compiled.size());
    std::atomic<std::size_t> firstFailure{slots.size()};
    ParallelFor(compiled.size(), *options.MaxDegreeOfParallelism, [&](std::size_t k) {
      if (compiled[k] > firstFailure.load()) return;
      const CompileWorkResult& slot = slots[compiled[k]];
      try {
        // An output that already holds this text is left alone, its time
        // stamp too, so that tools watching the folder see no change.
        const std::optional<std::string> existing = TryReadText(slot.Module->OutputPath);
        if (existing && *existing == slot.Module->Sql) return;
        ClickHouseProjectCompiler::WriteFileAtomic(settings.OutputRoot, slot.Module->OutputPath, slot.Module->Sql);
      } catch (...) {
        failures[k] = std::current_exception();
        std::size_t seen = firstFailure.load();
        while (compiled[k] < seen && !firstFailure.compare_exchange_weak(seen, compiled[k])) {
        }
      }
    });
    if (firstFailure.load() < slots.size())
      for (std::size_t k = 0; k < compiled.size(); ++k)
        if (compiled[k] == firstFailure.load()) std::rethrow_exception(failures[k]);
    if (options.DeleteStaleOutputs) {
      // Stale: the output of a module that the cache read at the start
      // knows and whose source is gone. Nothing else under the output folder
      // is this build's to delete: not a file the user put there, not the
      // earlier output of a module that now fails to compile. Without
      // --incremental the cache is empty and nothing is stale. A path this
      // build wrote, a source, anything inside the input folder, a link or a
      // folder is never deleted either.
      std::set<std::string> itemPaths;
      for (const CompileWorkItem& item : items) itemPaths.insert(item.RelativeSourcePath);
      for (const auto& [relative, entry] : cache.Entries) {
        if (itemPaths.contains(relative) || text::IsNullOrWhiteSpace(entry.OutputPath)) continue;
        const std::string candidate =
            Normal(entry.OutputPath.front() == '/' ? entry.OutputPath : ProjectFiles::Join(rootPath, entry.OutputPath));
        if (kept.contains(candidate) || sourcePaths.contains(candidate) || !IsUnder(outputRoot, candidate) ||
            (IsUnder(inputRoot, candidate) && !IsUnder(inputRoot, outputRoot)))
          continue;
        const fs::file_status status = fs::symlink_status(candidate, error);
        if (error || !fs::is_regular_file(status)) continue;
        const std::string path =
            PathContainmentPolicy::Resolve(settings.OutputRoot, candidate, PathContainmentTarget::ExistingFile)
                .LexicalPath();
        if (!fs::remove(path, error) && error)
          throw IoException("Could not delete the stale output '" + path + "': " + error.message());
      }
    }
  }

  // A cache known to hold what this build would write is not made again.
  if (options.Incremental && !cacheCurrent) {
    ProjectCompilationCache next;
    next.CompilerFingerprint = fingerprint;
    next.GeneratedAtUtc = NowUtc();
    // The entries are filled side by side (copying the symbols and hashing
    // the outputs is most of the work) and filed in work-item order.
    std::vector<ProjectCompilationCacheEntry> entries(items.size());
    ParallelFor(items.size(), *options.MaxDegreeOfParallelism, [&](std::size_t i) {
      if (!slots[i].Module) return;
      ProjectCompilationCacheEntry& entry = entries[i];
      const std::optional<ModuleFacts> facts = factsOf(items[i].RelativeSourcePath);
      entry.ModuleName = facts ? *facts->ModuleName : ProjectNaming::ModuleName(items[i].RelativeSourcePath);
      if (facts) {
        entry.Symbols = *facts->Symbols;
        entry.Dependencies = *facts->Dependencies;
      }
      entry.CacheKey = items[i].CacheKey;
      entry.SourceHash = items[i].SourceHash;
      entry.OutputPath = items[i].OutputPath;
      entry.OutputHash = facts && facts->OutputHash ? *facts->OutputHash : StableHash(slots[i].Module->Sql);
    });
    for (std::size_t i = 0; i < items.size(); ++i)
      if (slots[i].Module) next.Entries.emplace(items[i].RelativeSourcePath, std::move(entries[i]));
    // A cache that would differ only in its time field is left as it is,
    // its modification time too: a build that changed nothing writes
    // nothing. The time field then says when the entries last changed.
    if (next.Version != cache.Version || next.CompilerFingerprint != cache.CompilerFingerprint ||
        next.Entries != cache.Entries)
      ClickHouseProjectCompiler::WriteCache(rootPath, cachePath, next);
  }

}

}  // namespace

ClickHouseProjectCompilationResult ClickHouseProjectCompiler::CompileDirectory(
    std::string_view root, const std::optional<std::string>& defaultDialect,
    const std::optional<ClickHouseVersion>& defaultVersion, const std::optional<std::string>& schemaCachePath,
    const ClickHouseProjectCompilationOptions& requested,
    const std::optional<std::string>& projectFileOverride) const {
  ResourceLimitOperation::Checkpoint();
  const ClickHouseProjectSettings settings = ClickHouseProjectSettingsResolver::ResolveSettings(
      root, defaultDialect, defaultVersion, schemaCachePath, projectFileOverride);
  const std::string& rootPath = settings.RootPath;
  const std::string inputRoot = Normal(settings.InputRoot);
  const std::string outputRoot = Normal(settings.OutputRoot);
  std::error_code error;
  if (!fs::is_directory(inputRoot, error))
    throw DirectoryNotFoundException("Project input folder '" + settings.InputRoot + "' does not exist.");
  // Outputs written into the input folder itself would replace the project's
  // own .sql sources.
  if (inputRoot == outputRoot)
    throw InvalidOperationException("The output folder '" + settings.OutputRoot +
                                    "' is the input folder; choose another output folder so that the build cannot "
                                    "overwrite the project's sources.");
  const ClickHouseCatalogPtr base =
      settings.CatalogJson ? ClickHouseCatalog::FromJson(*settings.CatalogJson, settings.CatalogPath.value_or(""))
                           : ClickHouseCatalog::Empty();

  const ClickHouseProjectCompilationOptions options = ProjectNaming::NormalizeOptions(requested);
  // The output folder is never searched for sources: its SQL files are the
  // last build's outputs, and taking them as modules would nest them deeper
  // with every build.
  const ResourceLimitPolicy limits = ResourceLimitPolicy::FromEnvironment();
  // Every source obeys the document limit of a single source.
  const std::int64_t documentLimit = limits.MaxDocumentBytes();
  std::vector<std::string> sources =
      ProjectSourceDiscovery::Discover(settings.InputRoot, limits.MaxWorkspaceFiles(), *options.MaxDegreeOfParallelism);
  if (IsUnder(inputRoot, outputRoot))
    sources.erase(std::remove_if(sources.begin(), sources.end(),
                                 [&](const std::string& source) { return IsUnder(outputRoot, source); }),
                  sources.end());
  if (sources.empty())
    throw InvalidOperationException("No .velkor or .sql source files found under '" + settings.InputRoot + "'.");

  const std::map<std::string, std::string> overrides =
      ProjectNaming::NormalizeSourceOverrides(options.SourceOverridesByPath);
  const std::string cachePath = ProjectNaming::ResolveCachePath(rootPath, options);

  const std::string projectHash = StableHash(settings.ProjectJson);
  const std::string catalogHash = StableHash(settings.CatalogJson.value_or(""));
  const std::string fingerprint = CompilerFingerprint(settings.Version, projectHash, catalogHash);

  // Work items. An incremental build takes a source's hash from the stamp
  // file while the file's stamp is unchanged, so that an untouched project
  // is judged without reading its sources; their texts are read only when
  // the build turns out to need them.
  const std::string stampPath = ProjectSourceStamps::PathBesideCache(cachePath);
  const ProjectSourceStamps::File stamps =
      options.Incremental && !options.Force ? ProjectSourceStamps::Read(stampPath) : ProjectSourceStamps::File{};
  const ProjectOutputPaths outputPaths(settings.RootPath, settings.OutputRoot);
  std::vector<CompileWorkItem> items(sources.size());
  std::vector<std::optional<ProjectSourceStamp>> learnt(sources.size());
  std::vector<char> loaded(sources.size(), 0);
  // What confining each output path found there (a regular file's stamp).
  std::vector<std::optional<ProjectFileStamp>> outputSeen(sources.size());
  const std::int64_t startNs = ProjectSourceStamps::NowNs();
  const auto cacheKeyOf = [&](const CompileWorkItem& item) {
    return CacheKey(item.RelativeSourcePath, item.SourceHash, projectHash, catalogHash, settings.Version, fingerprint);
  };
  // Each item's key is made where its hash is known, side by side.
  ParallelFor(sources.size(), *options.MaxDegreeOfParallelism, [&](std::size_t i) {
    CompileWorkItem& item = items[i] = ProjectWorkItems::Describe(settings, sources[i], outputPaths, &outputSeen[i]);
    const bool overridden = ProjectWorkItems::FindOverride(item, overrides) != nullptr;
    const std::optional<ProjectFileStamp> before =
        options.Incremental && !overridden ? ProjectSourceStamps::Stat(item.SourcePath) : std::nullopt;
    if (before && ProjectSourceStamps::IsSettled(*before, startNs)) {
      if (const auto known = stamps.Files.find(item.SourcePath);
          known != stamps.Files.end() && known->second.Stamp == *before) {
        item.SourceHash = known->second.SourceHash;
        item.CacheKey = cacheKeyOf(item);
        learnt[i] = known->second;
        return;
      }
    }
    ProjectWorkItems::Load(settings, item, overrides, documentLimit);
    loaded[i] = 1;
    // Remembered only when the file held still while it was read.
    if (before && ProjectSourceStamps::IsSettled(*before, startNs) && ProjectSourceStamps::Stat(item.SourcePath) == before)
      learnt[i] = ProjectSourceStamp{*before, item.SourceHash};
    item.CacheKey = cacheKeyOf(item);
  });
  std::set<std::string> sourcePaths;
  for (const CompileWorkItem& item : items) sourcePaths.insert(Normal(item.SourcePath));
  const auto assignCacheKeys = [&] {
    for (CompileWorkItem& item : items) item.CacheKey = cacheKeyOf(item);
  };
  for (const CompileWorkItem& item : items)
    if (sourcePaths.contains(Normal(item.OutputPath)))
      throw InvalidOperationException("The output path '" + item.OutputPath + "' of '" + item.RelativeSourcePath +
                                      "' is a source of the project; choose another output folder.");
  // The stamps are written with the cache, and only when they changed. The
  // cache's seal stays while nothing replaces it: it speaks of the cache
  // file only, and a cache written anew no longer has its stamp.
  ProjectSourceStamps::File nextStamps;
  nextStamps.Cache = stamps.Cache;
  for (std::size_t i = 0; i < items.size(); ++i)
    if (learnt[i]) nextStamps.Files.emplace_hint(nextStamps.Files.end(), items[i].SourcePath, *learnt[i]);
  const auto writeStamps = [&] {
    if (nextStamps != stamps) WriteFileAtomic(rootPath, stampPath, ProjectSourceStamps::Serialize(nextStamps));
  };
  ResourceLimitOperation::Checkpoint();

  // Every module current: the same fingerprint, an entry for every source
  // and no other, the same source hashes and keys, and every output still
  // as recorded. A clean build would then compile nothing, so nothing is
  // read, parsed or inferred: the outputs come back from the cache.
  const bool mayReuseAll = options.Incremental && !options.Force && !options.BuildSourceModel;
  // Takes back every output; `hashOf(i)` is the hash item i's output must
  // have. An output stamped with this hash that still has its settled stamp
  // is taken without hashing it, and without resolving its path again: the
  // stamp (inode and change time included) is that of the file a build
  // checked, and the path's folders were checked when the work item was
  // made. Its text is read (opened without following a link, and stated
  // again once read) unless ReadReusedOutputs is off. Any other output is
  // checked in full against `cache`, or, without one, ends the attempt
  // (false).
  std::vector<CompileWorkResult> reusedSlots;
  std::vector<std::optional<ProjectFileStamp>> outputStamps;
  const auto reuseOutputs = [&](const ProjectCompilationCache* cache, const auto& hashOf) {
    reusedSlots.assign(items.size(), CompileWorkResult{});
    outputStamps.assign(items.size(), std::nullopt);
    const auto takeStamped = [&](std::size_t i) {
      const CompileWorkItem& item = items[i];
      const auto known = stamps.Files.find(item.OutputPath);
      if (known == stamps.Files.end() || known->second.SourceHash != hashOf(i) ||
          !ProjectSourceStamps::IsOutputSettled(known->second.Stamp, startNs))
        return false;
      std::string sql;
      if (!options.ReadReusedOutputs) {
        // The `lstat` that confined the path in this build tells.
        if (outputSeen[i] != known->second.Stamp) return false;
      } else if (std::optional<std::string> text = ProjectSourceStamps::ReadStamped(item.OutputPath, known->second.Stamp)) {
        sql = std::move(*text);
      } else {
        return false;
      }
      reusedSlots[i] =
          CompileWorkResult::Cached(item, ClickHouseCompiledProjectModule{item.SourcePath, item.OutputPath, std::move(sql)});
      outputStamps[i] = known->second.Stamp;
      return true;
    };
    // Without reading, a stamped output costs no system call: those are
    // taken here, and only the others go to the threads.
    std::vector<std::size_t> pending;
    for (std::size_t i = 0; i < items.size(); ++i)
      if (options.ReadReusedOutputs || !takeStamped(i)) pending.push_back(i);
    std::atomic<bool> stale{false};
    ParallelFor(pending.size(), *options.MaxDegreeOfParallelism, [&](std::size_t k) {
      if (stale.load(std::memory_order_relaxed)) return;
      const std::size_t i = pending[k];
      if (options.ReadReusedOutputs && takeStamped(i)) return;
      if (!cache) {
        stale = true;
        return;
      }
      const CompileWorkItem& item = items[i];
      const std::optional<ProjectFileStamp> before = ProjectSourceStamps::StatOutput(item.OutputPath);
      const bool settled = before && ProjectSourceStamps::IsOutputSettled(*before, startNs);
      if (std::optional<ClickHouseCompiledProjectModule> cached =
              TryReadCachedModule(item, settings.OutputRoot, *cache, options, {})) {
        // Remembered only when the file held still while it was checked.
        if (settled && ProjectSourceStamps::StatOutput(item.OutputPath) == before) outputStamps[i] = before;
        reusedSlots[i] = CompileWorkResult::Cached(item, std::move(*cached));
      } else {
        stale = true;
      }
    });
    return !stale;
  };
  // The end of a build that reused every module: the cache is as this
  // build would write it (`cache` is only needed otherwise).
  const auto finishReused = [&](const ProjectCompilationCache& cache, bool cacheCurrent, const auto& hashOf) {
    ResourceLimitOperation::Checkpoint();
    for (std::size_t i = 0; i < items.size(); ++i)
      if (outputStamps[i] && IsStampableHash(hashOf(i)))
        nextStamps.Files.insert_or_assign(items[i].OutputPath, ProjectSourceStamp{*outputStamps[i], hashOf(i)});
    FinishBuild(settings, options, cache, cachePath, fingerprint, items, reusedSlots, sourcePaths,
                [&](const std::string& path) -> std::optional<ModuleFacts> {
                  const ProjectCompilationCacheEntry& entry = cache.Entries.at(path);
                  return ModuleFacts{&entry.ModuleName, &entry.Symbols, &entry.Dependencies, &entry.OutputHash};
                },
                cacheCurrent);
    DropReusedTexts(reusedSlots, options);
    writeStamps();
    ClickHouseProjectCompilationResult result = WithSourceDiagnostics(
        ClickHouseProjectCompilationResult(TakeModules(reusedSlots), {}, settings.OutputRoot), DiagnosticsOf(reusedSlots),
        settings.InputRoot, {});
    RecordWhatWasCompiled(result, reusedSlots);
    result.SourceModelSkipped = true;
    return result;
  };

  // The cache sealed as current, its file unchanged since (the same stamp,
  // settled when it was taken), and this build's keys and the outputs'
  // stamped hashes digest as the sealed cache did: the cache holds what the
  // check below would find current, so it is not even read.
  if (mayReuseAll && stamps.Cache && ProjectSourceStamps::IsOutputSettled(stamps.Cache->Stamp, startNs) &&
      ProjectSourceStamps::StatOutput(cachePath) == stamps.Cache->Stamp) {
    std::vector<const std::string*> stampedHashes(items.size(), nullptr);
    for (std::size_t i = 0; i < items.size(); ++i)
      if (const auto known = stamps.Files.find(items[i].OutputPath); known != stamps.Files.end())
        stampedHashes[i] = &known->second.SourceHash;
    const auto hashOf = [&](std::size_t i) -> const std::string& { return *stampedHashes[i]; };
    if (std::all_of(stampedHashes.begin(), stampedHashes.end(), [](const std::string* hash) { return hash; }) &&
        CacheDigest(fingerprint, items, hashOf) == stamps.Cache->Digest && reuseOutputs(nullptr, hashOf))
      return finishReused(ProjectCompilationCache{}, true, hashOf);
  }

  // Stamped around its reading: a cache found current and settled, which
  // held still while it was read, is sealed.
  const std::optional<ProjectFileStamp> cacheBefore =
      mayReuseAll ? ProjectSourceStamps::StatOutput(cachePath) : std::nullopt;
  const ProjectCompilationCache cache = options.Incremental ? ReadCache(rootPath, cachePath) : ProjectCompilationCache{};
  const bool cacheHeldStill = cacheBefore && ProjectSourceStamps::IsOutputSettled(*cacheBefore, startNs) &&
                              ProjectSourceStamps::StatOutput(cachePath) == cacheBefore;
  if (mayReuseAll && cache.CompilerFingerprint == fingerprint && cache.Entries.size() == items.size() &&
      std::all_of(items.begin(), items.end(), [&](const CompileWorkItem& item) {
        const auto entry = cache.Entries.find(item.RelativeSourcePath);
        return entry != cache.Entries.end() && entry->second.SourceHash == item.SourceHash &&
               entry->second.CacheKey == item.CacheKey;
      })) {
    const auto hashOf = [&](std::size_t i) -> const std::string& {
      return cache.Entries.at(items[i].RelativeSourcePath).OutputHash;
    };
    if (reuseOutputs(&cache, hashOf)) {
      // The entries this build would write are the cache's own (its facts,
      // keys and hashes) with this build's output paths.
      const bool cacheCurrent =
          cache.Version == ProjectCompilationCache{}.Version &&
          std::all_of(items.begin(), items.end(), [&](const CompileWorkItem& item) {
            return cache.Entries.at(item.RelativeSourcePath).OutputPath == item.OutputPath;
          });
      if (cacheCurrent && cacheHeldStill)
        nextStamps.Cache = ProjectCacheSeal{*cacheBefore, CacheDigest(fingerprint, items, hashOf)};
      return finishReused(cache, cacheCurrent, hashOf);
    }
  }
  // From here on every source's text is needed.
  bool reloaded = false;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (loaded[i]) continue;
    ProjectWorkItems::Load(settings, items[i], overrides, documentLimit);
    reloaded = true;
    // A file that no longer hashes as its stamp said is not remembered.
    if (learnt[i] && learnt[i]->SourceHash != items[i].SourceHash) nextStamps.Files.erase(items[i].SourcePath);
  }
  if (reloaded) assignCacheKeys();
  ResourceLimitOperation::Checkpoint();

  // Project diagnostics stop the build before anything is compiled, written
  // or deleted.
  std::vector<ProjectSourceDiagnostic> projectDiagnostics = ProjectModuleValidator::ValidateModuleNames(items);
  std::vector<ParsedProjectModule> modules;
  ProjectExports exports;
  // Module catalogs are made by the worker that compiles the module: each
  // holds the project-wide tables, so making them all up front would cost
  // time proportional to the square of the project, also for modules the
  // cache answers. Only the parts they share are made here.
  ProjectModuleCatalogs::Shared catalogParts;
  ProjectCompileTimeDocuments documents;
  ProjectBuildMemory* const memory = options.Incremental ? nullptr : options.Memory.get();
  if (projectDiagnostics.empty()) {
    if (memory != nullptr) {
      // Own parses of unchanged texts come from the last build; this
      // build's own parses are what the next one finds.
      std::vector<const ParsedProjectModule*> known(items.size(), nullptr);
      for (std::size_t i = 0; i < items.size(); ++i) {
        const auto found = memory->Parses.find(items[i].RelativeSourcePath);
        if (found != memory->Parses.end() && found->second.Kind == items[i].Kind &&
            found->second.SourceHash == items[i].SourceHash)
          known[i] = &found->second.Module;
      }
      std::vector<ParsedProjectModule> own;
      modules = ProjectModuleParser::ParseProjectModules(items, *options.MaxDegreeOfParallelism, known, &own);
      std::map<std::string, ProjectBuildMemory::Parse> parses;
      for (std::size_t i = 0; i < items.size(); ++i)
        parses.insert_or_assign(items[i].RelativeSourcePath,
                                ProjectBuildMemory::Parse{items[i].Kind, items[i].SourceHash, std::move(own[i])});
      memory->Parses = std::move(parses);
    } else {
      modules = ProjectModuleParser::ParseProjectModules(items, *options.MaxDegreeOfParallelism);
    }
    projectDiagnostics = ProjectModuleValidator::ValidateProjectImports(modules);
    exports = ProjectExportInference::InferProjectExports(modules, base, nullptr, *options.MaxDegreeOfParallelism);
    // The two checks read the same finished modules and the relation
    // exports, listed once for both: side by side, filed in this order.
    // With the imports sound (no cycle to follow), the catalogs' shared
    // parts and the compile-time imported documents are made beside them;
    // they and any failure making them count only when the checks find
    // nothing, as when they were made after the checks.
    const std::vector<ProjectRelationExport> relations =
        ProjectModuleCatalogs::ProjectRelationExports(modules, exports, *options.MaxDegreeOfParallelism);
    const bool prepareAlongside = projectDiagnostics.empty();
    std::vector<ProjectSourceDiagnostic> lists[2];
    std::exception_ptr preparing[2];
    ParallelFor(prepareAlongside ? 4 : 2, *options.MaxDegreeOfParallelism, [&](std::size_t k) {
      if (k < 2) {
        lists[k] = k == 0 ? ProjectModuleValidator::ValidateProjectModules(modules, relations)
                          : ProjectModuleValidator::ValidateProjectModuleSources(modules, relations);
        return;
      }
      try {
        if (k == 2)
          catalogParts = ProjectModuleCatalogs::PrepareModuleCatalogs(modules, base, exports);
        else
          documents = ProjectCompileTimeImports::BuildCompileTimeImportedDocuments(modules);
      } catch (...) {
        preparing[k - 2] = std::current_exception();
      }
    });
    for (const std::vector<ProjectSourceDiagnostic>& list : lists)
      projectDiagnostics.insert(projectDiagnostics.end(), list.begin(), list.end());
    if (projectDiagnostics.empty())
      for (const std::exception_ptr& failure : preparing)
        if (failure) std::rethrow_exception(failure);
  }
  if (!projectDiagnostics.empty()) {
    std::map<std::string, std::vector<VelkorDiagnostic>> lists;
    std::vector<std::string> order;
    const auto listOf = [&](const std::string& path) -> std::vector<VelkorDiagnostic>& {
      if (!lists.contains(path)) order.push_back(path);
      return lists[path];
    };
    for (const ParsedProjectModule& module : modules) {
      std::vector<VelkorDiagnostic>& list = listOf(module.RelativeSourcePath);
      for (const VelkorDiagnostic& d : module.Diagnostics) list.push_back(d);
    }
    for (const CompileWorkItem& item : items) listOf(item.RelativeSourcePath);
    for (const ProjectSourceDiagnostic& d : projectDiagnostics) listOf(d.RelativeSourcePath).push_back(d.Diagnostic);
    std::vector<VelkorDiagnostic> all;
    std::vector<std::string> allPaths;
    DiagnosticsByPath byPath;
    for (const auto& [path, list] : lists) {
      all.insert(all.end(), list.begin(), list.end());
      allPaths.insert(allPaths.end(), list.size(), FullPath(inputRoot, path));
      byPath.emplace(path, ImmutableList<VelkorDiagnostic>(list));
    }
    ClickHouseProjectCompilationResult early({}, std::move(all), settings.OutputRoot);
    early.DiagnosticSourcePaths = std::move(allPaths);
    return WithSourceDiagnostics(std::move(early), byPath, settings.InputRoot,
                                 options.BuildSourceModel
                                     ? ProjectExportInference::BuildRelationShapesByRelativeSourcePath(modules, exports)
                                     : ProjectRelationShapesByPath{});
  }

  // Dependency analysis over the raw texts, each module's inferred export
  // shapes folded into its contracts. Only an incremental build reads it
  // (to decide what to compile and to keep it in the cache); a full build
  // compiles everything and keeps no cache, so it does without.
  VelkorProjectDependencyAnalysis analysis;
  if (options.Incremental || memory != nullptr) {
    // Made side by side: the export shapes print every column's type.
    std::vector<VelkorProjectSourceSnapshot> snapshots(items.size());
    ParallelFor(items.size(), *options.MaxDegreeOfParallelism, [&](std::size_t i) {
      const CompileWorkItem& item = items[i];
      VelkorProjectSourceSnapshot& snapshot = snapshots[i];
      snapshot = VelkorProjectSourceSnapshot{ProjectNaming::ModuleName(item.RelativeSourcePath),
                                             item.RelativeSourcePath, item.SourceText, {}};
      if (const ProjectExportMapPtr* own = exports.Find(snapshot.ModuleName); own && *own) {
        for (const auto& [name, table] : **own) {
          if (!table) continue;
          std::string shape = table->SchemaName() + "." + table->Name() + "(";
          for (const ClickHouseColumn& column : table->Columns())
            shape += column.Name() + ":" + column.Type().ToString() + ",";
          snapshot.ExportShapes[text::ToLowerInvariant(name)] = shape + ")";
        }
      }
    });
    analysis = VelkorProjectDependencyGraph::Analyze(std::move(snapshots), *options.MaxDegreeOfParallelism,
                                                     memory != nullptr ? &memory->Scans : nullptr);
  }
  std::map<std::string, const VelkorProjectModuleDependencyInfo*> dependencyByPath;
  for (const VelkorProjectModuleDependencyInfo& info : analysis.Modules)
    dependencyByPath.emplace(info.RelativeSourcePath, &info);

  // With a memory of the last build, a module is compiled again when the
  // incremental decision says so, or when the memory has nothing for it.
  std::set<std::string> toCompile;
  if (memory != nullptr) {
    if (memory->Facts.CompilerFingerprint == fingerprint) {
      toCompile = ModulesToRecompile(items, memory->Facts, analysis, [&](const CompileWorkItem& item) {
        return memory->Compiles.contains(item.RelativeSourcePath);
      });
    } else {
      for (const CompileWorkItem& item : items) toCompile.insert(item.RelativeSourcePath);
    }
  } else {
    toCompile = DetermineModulesToCompile(items, cache, options, fingerprint, analysis);
  }

  std::map<std::string, const ParsedProjectModule*> moduleByPath;
  for (const ParsedProjectModule& module : modules) moduleByPath.emplace(module.RelativeSourcePath, &module);

  std::vector<CompileWorkResult> slots(items.size());
  // The extension semantics of the modules the loop compiled; the compile
  // of a module's own document derives them anyway.
  std::vector<std::optional<ExtensionSemantics>> semantics(items.size());
  // The relation shapes each compiled language module's own compile gave.
  std::vector<ProjectRelationShapesPtr> compiledShapes(items.size());
  // The modules whose compile came from the memory.
  std::vector<char> remembered(items.size(), 0);
  ParallelFor(items.size(), *options.MaxDegreeOfParallelism, [&](std::size_t i) {
    const CompileWorkItem& item = items[i];
    if (memory != nullptr && !toCompile.contains(item.RelativeSourcePath)) {
      const ProjectBuildMemory::Compile& kept = memory->Compiles.at(item.RelativeSourcePath);
      slots[i] = kept.Slot;
      remembered[i] = 1;
      if (kept.Methods && kept.Columns) semantics[i] = ExtensionSemantics{*kept.Methods, *kept.Columns};
      compiledShapes[i] = kept.Shapes;
      return;
    }
    if (std::optional<ClickHouseCompiledProjectModule> cached =
            TryReadCachedModule(item, settings.OutputRoot, cache, options, toCompile)) {
      slots[i] = CompileWorkResult::Cached(item, std::move(*cached));
      return;
    }
    const ParsedProjectModule& module = *moduleByPath.at(item.RelativeSourcePath);
    const ClickHouseCatalogPtr catalog = ProjectModuleCatalogs::BuildModuleCatalog(module, modules, catalogParts, exports);
    if (item.Kind == CompileWorkItemKind::Sql) {
      slots[i] = CompileSqlWorkItem(item, settings.Version, catalog);
      return;
    }
    const auto document = documents.find(item.RelativeSourcePath);
    const VelkorDocumentPtr declared =
        document != documents.end() && document->second ? document->second : module.Document;
    const VelkorDocumentPtr source =
        ProjectExportInference::ApplyPhysicalRelationNames(declared, module.ModuleName, exports);
    const std::vector<VelkorDiagnostic> parseDiagnostics = module.Diagnostics.ToVector();
    ClickHouseCompilationResult compiled =
        ClickHouseCompiler().Compile(source, catalog, settings.Version, true, &parseDiagnostics);
    if (options.BuildSourceModel && declared && source && compiled.RelationShapes)
      compiledShapes[i] = DeclaredRelationShapes(*declared, *source, *compiled.RelationShapes);
    semantics[i] = ExtensionSemantics{std::move(compiled.ExtensionMethodSemantics),
                                      std::move(compiled.ExtensionColumnSemantics)};
    std::optional<ClickHouseCompiledProjectModule> output;
    if (compiled.Sql) output = ClickHouseCompiledProjectModule{item.SourcePath, item.OutputPath, *compiled.Sql};
    slots[i] = CompileWorkResult::Compiled(item, std::move(output),
                                           ImmutableList<VelkorDiagnostic>(std::move(compiled.Diagnostics)));
  });

  if (memory != nullptr) {
    // Every module's compile under this build's facts, for the next build.
    ProjectCompilationCache facts;
    facts.CompilerFingerprint = fingerprint;
    std::map<std::string, ProjectBuildMemory::Compile> compiles;
    for (std::size_t i = 0; i < items.size(); ++i) {
      const CompileWorkItem& item = items[i];
      ProjectCompilationCacheEntry entry;
      entry.ModuleName = ProjectNaming::ModuleName(item.RelativeSourcePath);
      entry.CacheKey = item.CacheKey;
      entry.SourceHash = item.SourceHash;
      if (const auto info = dependencyByPath.find(item.RelativeSourcePath); info != dependencyByPath.end()) {
        entry.ModuleName = info->second->ModuleName;
        entry.Symbols = info->second->Symbols;
        entry.Dependencies = info->second->Dependencies;
      }
      facts.Entries.insert_or_assign(item.RelativeSourcePath, std::move(entry));
      ProjectBuildMemory::Compile kept{slots[i], std::nullopt, std::nullopt, compiledShapes[i]};
      if (semantics[i]) {
        kept.Methods = semantics[i]->Methods;
        kept.Columns = semantics[i]->Columns;
      }
      compiles.insert_or_assign(item.RelativeSourcePath, std::move(kept));
    }
    memory->Facts = std::move(facts);
    memory->Compiles = std::move(compiles);
  }

  // Extension semantic indexes: members a module declares itself, under
  // its full source path. A module reused from the cache is compiled again
  // for them only when it declares extensions at all. Without the source
  // model they are not made.
  ClickHouseProjectCompilationResult::MethodSemanticsByPath methodSemantics;
  ClickHouseProjectCompilationResult::ColumnSemanticsByPath columnSemantics;
  for (std::size_t i = 0; i < (options.BuildSourceModel ? items.size() : 0); ++i) {
    const CompileWorkItem& item = items[i];
    auto& methods = methodSemantics[item.RelativeSourcePath];
    auto& columns = columnSemantics[item.RelativeSourcePath];
    const ParsedProjectModule& module = *moduleByPath.at(item.RelativeSourcePath);
    if (!semantics[i] && item.Kind == CompileWorkItemKind::Velkor && module.Document &&
        std::any_of(module.Document->Statements().begin(), module.Document->Statements().end(),
                    [](const VelkorStatementPtr& s) { return s && s->Is<ExtensionDeclarationStatement>(); })) {
      const auto document = documents.find(item.RelativeSourcePath);
      const std::vector<VelkorDiagnostic> parseDiagnostics = module.Diagnostics.ToVector();
      ClickHouseCompilationResult compiled = ClickHouseCompiler().Compile(
          ProjectExportInference::ApplyPhysicalRelationNames(
              document != documents.end() && document->second ? document->second : module.Document, module.ModuleName,
              exports),
          ProjectModuleCatalogs::BuildModuleCatalog(module, modules, catalogParts, exports), settings.Version, false,
          &parseDiagnostics);
      semantics[i] = ExtensionSemantics{std::move(compiled.ExtensionMethodSemantics),
                                        std::move(compiled.ExtensionColumnSemantics)};
    }
    if (!semantics[i]) continue;
    const std::string fullPath = FullPath(inputRoot, item.RelativeSourcePath);
    for (ExtensionMethodRelationSemantics& method : semantics[i]->Methods) {
      if (method.ModuleOrigin) continue;
      method.Id.SourcePath = fullPath;
      methods.push_back(std::move(method));
    }
    for (ExtensionColumnRelationSemantics& column : semantics[i]->Columns) {
      if (column.ModuleOrigin) continue;
      column.Id.SourcePath = fullPath;
      columns.push_back(std::move(column));
    }
  }
  ResourceLimitOperation::Checkpoint();

  FinishBuild(settings, options, cache, cachePath, fingerprint, items, slots, sourcePaths,
              [&](const std::string& path) -> std::optional<ModuleFacts> {
                const auto info = dependencyByPath.find(path);
                if (info == dependencyByPath.end()) return std::nullopt;
                return ModuleFacts{&info->second->ModuleName, &info->second->Symbols, &info->second->Dependencies};
              });
  if (options.Incremental) writeStamps();
  DropReusedTexts(slots, options);

  std::vector<VelkorDiagnostic> diagnostics;
  std::vector<std::string> diagnosticPaths;
  for (const CompileWorkResult& slot : slots) {
    for (const VelkorDiagnostic& d : slot.Diagnostics) diagnostics.push_back(d);
    diagnosticPaths.insert(diagnosticPaths.end(), slot.Diagnostics.size(), FullPath(inputRoot, slot.RelativeSourcePath));
  }
  ClickHouseProjectCompilationResult compiled(TakeModules(slots), std::move(diagnostics), settings.OutputRoot);
  compiled.DiagnosticSourcePaths = std::move(diagnosticPaths);
  ClickHouseProjectCompilationResult result = WithSourceDiagnostics(
      std::move(compiled), DiagnosticsOf(slots), settings.InputRoot,
      options.BuildSourceModel ? ProjectExportInference::BuildRelationShapesByRelativeSourcePath(
                                     modules, exports, *options.MaxDegreeOfParallelism)
                               : ProjectRelationShapesByPath{});
  RecordWhatWasCompiled(result, slots);
  if (memory != nullptr) {
    result.CompiledRelativeSourcePaths.clear();
    result.ReusedRelativeSourcePaths.clear();
    for (std::size_t i = 0; i < slots.size(); ++i)
      (slots[i].FromCache || remembered[i] ? result.ReusedRelativeSourcePaths : result.CompiledRelativeSourcePaths)
          .push_back(slots[i].RelativeSourcePath);
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (compiledShapes[i])
      result.CompiledRelationShapesBySourcePath[FullPath(inputRoot, items[i].RelativeSourcePath)] =
          std::move(compiledShapes[i]);
  }
  for (const auto& [relative, list] : methodSemantics)
    result.ExtensionMethodSemanticsBySourcePath[FullPath(inputRoot, relative)] = list;
  for (const auto& [relative, list] : columnSemantics)
    result.ExtensionColumnSemanticsBySourcePath[FullPath(inputRoot, relative)] = list;
  result.ExtensionMethodSemanticsByRelativeSourcePath = std::move(methodSemantics);
  result.ExtensionColumnSemanticsByRelativeSourcePath = std::move(columnSemantics);

  // What the build leaves behind (every module's trees, text, scan and
  // exports, the project-wide tables) is freed side by side: freed on the
  // calling thread as the locals go, it was a serial tail of every build.
  // The build is done: a deadline or cancellation met here only leaves the
  // rest to the destructors.
  const std::size_t count = items.size();
  const std::vector<ProjectExports::Entry>& exportEntries = exports.Entries();
  // The scan's flat lists hold each module's symbols and edges one module
  // after another: each module's part is cleared with the module.
  std::vector<std::pair<std::size_t, std::size_t>> scanParts(analysis.Modules.size() + 1, {0, 0});
  for (std::size_t i = 0; i < analysis.Modules.size(); ++i)
    scanParts[i + 1] = {scanParts[i].first + analysis.Modules[i].Symbols.size(),
                        scanParts[i].second + analysis.Modules[i].Dependencies.size()};
  const bool scanPartsFit = scanParts.back().first == analysis.Symbols.size() &&
                            scanParts.back().second == analysis.Dependencies.size();
  try {
    // Each module's part at the module's own index, as the stages that
    // made it ran (so mostly on the thread that made it); the shared parts
    // after them.
    ParallelFor(count + 1 + exportEntries.size(), *options.MaxDegreeOfParallelism, [&](std::size_t k) {
      const auto drop = [](auto& value) { [[maybe_unused]] const auto dropped = std::move(value); };
      if (k < count) {
        const std::size_t i = k;
        // A module's tree and the one its compile-time imports were applied
        // to share nodes: both go in the same index.
        if (const auto document = documents.find(items[i].RelativeSourcePath); document != documents.end())
          drop(document->second);
        if (i < modules.size()) drop(modules[i].Document);
        if (i < analysis.Modules.size()) {
          drop(analysis.Modules[i]);
          if (scanPartsFit) {
            for (std::size_t s = scanParts[i].first; s < scanParts[i + 1].first; ++s) drop(analysis.Symbols[s]);
            for (std::size_t d = scanParts[i].second; d < scanParts[i + 1].second; ++d) drop(analysis.Dependencies[d]);
          }
        }
        drop(items[i]);
        drop(slots[i]);
        drop(semantics[i]);
      } else if (k == count) {
        drop(catalogParts);
        if (!scanPartsFit) {
          drop(analysis.Symbols);
          drop(analysis.Dependencies);
        }
      } else {
        drop(*exports.FindMutable(exportEntries[k - count - 1].first));
      }
    });
  } catch (...) {
  }
  return result;
}

namespace {

using KindByKey = std::vector<std::pair<std::string, VelkorProjectDependencyKind>>;

VelkorProjectDependencyKind KindOf(VelkorProjectSymbolInvalidationClass c) {
  return c == VelkorProjectSymbolInvalidationClass::CompileTimeExpansion ? VelkorProjectDependencyKind::CompileTimeExpansion
                                                                        : VelkorProjectDependencyKind::RuntimeContract;
}

// Insertion-ordered provider changes, keys ignoring case.
struct ProviderChanges {
  std::map<std::string, VelkorProjectDependencyKind> Kinds;
  KindByKey Order;
  bool Add(const std::string& key, VelkorProjectDependencyKind kind) {
    const std::string folded = text::ToLowerInvariant(key);
    const auto found = Kinds.find(folded);
    if (found == Kinds.end()) {
      Kinds.emplace(folded, kind);
      Order.emplace_back(key, kind);
      return true;
    }
    if (found->second == VelkorProjectDependencyKind::CompileTimeExpansion ||
        kind == VelkorProjectDependencyKind::RuntimeContract)
      return false;
    found->second = kind;
    return true;
  }
};

}  // namespace

std::string ClickHouseProjectCompiler::ProviderKey(std::string_view relativeSourcePath, std::string_view name) {
  return std::string(relativeSourcePath) + '\x1f' + text::ToLowerInvariant(name);
}

std::string ClickHouseProjectCompiler::SymbolIdentityKey(const VelkorProjectSymbolSummary& symbol) {
  return symbol.Name + '\x1f' + symbol.Kind;
}

std::vector<std::pair<std::string, VelkorProjectDependencyKind>> ClickHouseProjectCompiler::ChangedProviderKeys(
    const std::vector<VelkorProjectSymbolSummary>& oldSymbols, const std::vector<VelkorProjectSymbolSummary>& newSymbols) {
  const auto firsts = [](const std::vector<VelkorProjectSymbolSummary>& symbols) {
    std::vector<const VelkorProjectSymbolSummary*> kept;
    std::map<std::string, const VelkorProjectSymbolSummary*> byKey;
    for (const VelkorProjectSymbolSummary& symbol : symbols)
      if (byKey.emplace(text::ToLowerInvariant(SymbolIdentityKey(symbol)), &symbol).second) kept.push_back(&symbol);
    return std::pair{kept, byKey};
  };
  const auto [oldKept, oldByKey] = firsts(oldSymbols);
  const auto [newKept, newByKey] = firsts(newSymbols);
  std::vector<std::pair<std::string, VelkorProjectDependencyKind>> changes;
  for (const VelkorProjectSymbolSummary* o : oldKept) {
    const auto found = newByKey.find(text::ToLowerInvariant(SymbolIdentityKey(*o)));
    if (found == newByKey.end()) {
      changes.emplace_back(ProviderKey(o->RelativeSourcePath, o->Name), KindOf(o->InvalidationClass));
      continue;
    }
    const VelkorProjectSymbolSummary& n = *found->second;
    const std::string key = ProviderKey(n.RelativeSourcePath, n.Name);
    if (o->InvalidationClass != n.InvalidationClass) {
      changes.emplace_back(key, VelkorProjectDependencyKind::CompileTimeExpansion);
    } else if (n.InvalidationClass == VelkorProjectSymbolInvalidationClass::CompileTimeExpansion) {
      if (o->ExpansionHash != n.ExpansionHash) changes.emplace_back(key, VelkorProjectDependencyKind::CompileTimeExpansion);
    } else if (o->ContractHash != n.ContractHash) {
      changes.emplace_back(key, VelkorProjectDependencyKind::RuntimeContract);
    }
  }
  for (const VelkorProjectSymbolSummary* n : newKept)
    if (!oldByKey.contains(text::ToLowerInvariant(SymbolIdentityKey(*n))))
      changes.emplace_back(ProviderKey(n->RelativeSourcePath, n->Name), KindOf(n->InvalidationClass));
  return changes;
}

std::set<std::string> ClickHouseProjectCompiler::DetermineModulesToCompile(
    const std::vector<CompileWorkItem>& items, const ProjectCompilationCache& cache,
    const ClickHouseProjectCompilationOptions& options, std::string_view fingerprint,
    const VelkorProjectDependencyAnalysis& analysis) {
  if (!options.Incremental || options.Force || cache.CompilerFingerprint != fingerprint) {
    std::set<std::string> all;
    for (const CompileWorkItem& item : items) all.insert(item.RelativeSourcePath);
    return all;
  }
  return ModulesToRecompile(items, cache, analysis, [](const CompileWorkItem& item) {
    std::error_code error;
    return fs::exists(item.OutputPath, error);
  });
}

std::set<std::string> ClickHouseProjectCompiler::ModulesToRecompile(
    const std::vector<CompileWorkItem>& items, const ProjectCompilationCache& cache,
    const VelkorProjectDependencyAnalysis& analysis, const std::function<bool(const CompileWorkItem&)>& hasOutput) {
  std::set<std::string> all;
  for (const CompileWorkItem& item : items) all.insert(item.RelativeSourcePath);
  std::map<std::string, const std::vector<VelkorProjectSymbolSummary>*> newSymbols;
  for (const VelkorProjectModuleDependencyInfo& info : analysis.Modules)
    newSymbols.emplace(info.RelativeSourcePath, &info.Symbols);
  static const std::vector<VelkorProjectSymbolSummary> kNone;

  std::set<std::string> compile;
  ProviderChanges changes;
  for (const CompileWorkItem& item : items) {
    const auto entry = cache.Entries.find(item.RelativeSourcePath);
    const auto current = newSymbols.find(item.RelativeSourcePath);
    const bool unchanged = entry != cache.Entries.end() && entry->second.SourceHash == item.SourceHash &&
                           entry->second.CacheKey == item.CacheKey && hasOutput(item);
    if (!unchanged) compile.insert(item.RelativeSourcePath);
    // A module whose text is the same can still export another shape: a
    // view over another module's view takes that view's columns, and the
    // scan folds the inferred shapes into the contracts. Such a change
    // reaches this module's consumers like one of its own text.
    for (const auto& [key, kind] : ChangedProviderKeys(entry != cache.Entries.end() ? entry->second.Symbols : kNone,
                                                       current != newSymbols.end() ? *current->second : kNone))
      changes.Add(key, kind);
  }
  for (const auto& [path, entry] : cache.Entries)
    if (!all.contains(path))
      for (const VelkorProjectSymbolSummary& symbol : entry.Symbols)
        changes.Add(ProviderKey(symbol.RelativeSourcePath, symbol.Name), KindOf(symbol.InvalidationClass));

  // Provider key (case folded) → its consumers' edges, first of each kind.
  std::map<std::string, std::vector<const VelkorProjectDependencyEdge*>> consumers;
  std::set<std::string> seenEdges;
  const auto addEdge = [&](const VelkorProjectDependencyEdge& edge) {
    const std::string edgeKey = text::ToLowerInvariant(
        edge.ConsumerRelativeSourcePath + '\x1f' + edge.ProviderRelativeSourcePath + '\x1f' + edge.ProviderName +
        '\x1f' + std::to_string(static_cast<int>(edge.DependencyKind)));
    if (!seenEdges.insert(edgeKey).second) return;
    consumers[text::ToLowerInvariant(ProviderKey(edge.ProviderRelativeSourcePath, edge.ProviderName))].push_back(&edge);
  };
  for (const auto& [path, entry] : cache.Entries)
    for (const VelkorProjectDependencyEdge& edge : entry.Dependencies) addEdge(edge);
  for (const VelkorProjectDependencyEdge& edge : analysis.Dependencies) addEdge(edge);

  std::vector<std::pair<std::string, VelkorProjectDependencyKind>> queue = changes.Order;
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const auto [key, kind] = queue[head];
    const auto found = consumers.find(text::ToLowerInvariant(key));
    if (found == consumers.end()) continue;
    for (const VelkorProjectDependencyEdge* edge : found->second) {
      if (!all.contains(edge->ConsumerRelativeSourcePath)) continue;
      compile.insert(edge->ConsumerRelativeSourcePath);
      if (kind != VelkorProjectDependencyKind::CompileTimeExpansion) continue;
      const auto symbols = newSymbols.find(edge->ConsumerRelativeSourcePath);
      if (symbols == newSymbols.end()) continue;
      for (const VelkorProjectSymbolSummary& symbol : *symbols->second) {
        if (symbol.InvalidationClass != VelkorProjectSymbolInvalidationClass::CompileTimeExpansion) continue;
        const std::string next = ProviderKey(symbol.RelativeSourcePath, symbol.Name);
        if (changes.Add(next, VelkorProjectDependencyKind::CompileTimeExpansion))
          queue.emplace_back(next, VelkorProjectDependencyKind::CompileTimeExpansion);
      }
    }
  }
  return compile;
}

std::optional<ClickHouseCompiledProjectModule> ClickHouseProjectCompiler::TryReadCachedModule(
    const CompileWorkItem& item, std::string_view outputRoot, const ProjectCompilationCache& cache,
    const ClickHouseProjectCompilationOptions& options, const std::set<std::string>& toCompile) {
  if (!options.Incremental || options.Force || toCompile.contains(item.RelativeSourcePath)) return std::nullopt;
  const auto entry = cache.Entries.find(item.RelativeSourcePath);
  std::error_code error;
  if (entry == cache.Entries.end() || entry->second.CacheKey != item.CacheKey || !fs::exists(item.OutputPath, error))
    return std::nullopt;
  const std::string path =
      PathContainmentPolicy::Resolve(outputRoot, item.OutputPath, PathContainmentTarget::ExistingFile).LexicalPath();
  std::string sql = ProjectFiles::ReadUtf8Text(path);
  // An output edited by hand no longer hashes as recorded: compile it again.
  if (StableHash(sql) != entry->second.OutputHash) return std::nullopt;
  return ClickHouseCompiledProjectModule{item.SourcePath, item.OutputPath, std::move(sql)};
}

}  // namespace velkor
