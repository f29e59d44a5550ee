/*
 * Turns a build cache record into JSON text and back. Writing is done by hand, member by member in
 * a fixed order, with the commas and closing brackets placed by the serializer itself. Reading is
 * a state machine fed by the nlohmann SAX parser: a stack of open containers, plus a slot set by
 * the last key, decide where the next value goes. A callback that returns false stops the scan,
 * which Parse reports as no result. A property added to a record needs a line in both the
 * serializer and key(), because an unknown name is skipped without notice.
 */
#include "project/ProjectCompilationCacheJson.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <vector>

#include <nlohmann/json.hpp>

namespace velkor {

namespace {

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
      // The lead byte alone gives the length. A stray continuation byte (0x80 to 0xBF) gets length
      // 1, as does a sequence cut off by the end of the text, so code stays 0xFFFD and the loop
      // moves on by one byte.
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

// Appends indented lines to Text and keeps no nesting state: the caller passes the level, says
// through last whether a comma follows, and closes what Open started. A wrong last flag gives
// invalid JSON.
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

std::string ProjectCompilationCacheJson::Serialize(const ProjectCompilationCache& cache) {
  CacheWriter w;
  w.Text = "{\n";
  w.Number(1, "Version", cache.Version, false);
  w.Member(1, "CompilerFingerprint", cache.CompilerFingerprint, false);
  w.Member(1, "GeneratedAtUtc", cache.GeneratedAtUtc, false);
  // An empty map stays on one line as {}, and empty lists below do the same as [], so these cases
  // can't go through Open, which always breaks the line.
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
    // The index is raised before the test, so with two entries the first compares 1 < 2 and gets a
    // comma, while the second compares 2 < 2 and gets none.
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
  // Both root flags are set while the scan still succeeds, so Parse has to test them after it: a
  // null root means a new cache, any other non-object root means no cache.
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
    // The parser hands non-negative integers over as unsigned. Clamping keeps a value above
    // INT64_MAX from wrapping to a negative one; it then still fails the range check for Version
    // and the 0 or 1 check for an enum.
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
      // Clearing here makes a repeated "Entries" property replace the earlier one instead of
      // merging with it. The two lists below are cleared for the same reason.
      case Slot::Entries: Cache.Entries.clear(); frames_.push_back(Frame::Entries); return true;
      case Slot::Entry: frames_.push_back(Frame::Entry); return true;
      case Slot::ListItem:
        // The record is appended before its frame is pushed, since AddDefaultItem picks the list
        // from the top frame and key() later fills the record through back().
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
  // Chooses the destination of the value that follows. The slot starts as Skip, so an unknown
  // name, compared with case, lets a value of any shape pass unread.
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
        // Assigning a fresh entry makes a repeated path start from defaults, so nothing of the
        // earlier one remains. The pointer holds while other entries are added, because std::map
        // doesn't move its nodes.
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

  // Says what the next value stands for. Lists and skipped containers have no keys of their own to
  // go by, so their frame decides and slot_ is ignored; in the other objects the slot left by
  // key() decides.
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
  // One of the two pointers is null, and Integer writes through the other. Both enums have just
  // the values 0 and 1, so one range check serves both; a new enumerator has to widen it.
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
      // A known property that expects something else lands here, for example true for "CacheKey"
      // or 1.0 for "Version", and the whole file is refused.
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
  // This pointer and the two enum pointers may aim into the last element of a vector that can
  // reallocate. They stay valid because key() sets them and the very next value uses them, before
  // another record is appended.
  std::string* text_ = nullptr;
  VelkorProjectSymbolInvalidationClass* symbolClass_ = nullptr;
  VelkorProjectDependencyKind* edgeKind_ = nullptr;
  ProjectCompilationCacheEntry* entry_ = nullptr;
};

}  // namespace

std::optional<ProjectCompilationCache> ProjectCompilationCacheJson::Parse(std::string_view text) {
  CacheReader reader;
  try {
    // The parser also demands the end of the text after the root value, so trailing content gives
    // no result.
    if (!nlohmann::json::sax_parse(text, &reader)) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (reader.RootIsNull) return ProjectCompilationCache{};
  if (reader.RootIsNotObject) return std::nullopt;
  // The move is needed: a member of a local isn't moved implicitly on return, and the whole map
  // would be copied.
  return std::move(reader.Cache);
}

}  // namespace velkor
