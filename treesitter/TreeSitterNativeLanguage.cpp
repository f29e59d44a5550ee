/*
 * Reaches the tree-sitter C runtime and one compiled grammar through a table of function pointers.
 * TreeSitterNativeLanguage checks arguments, turns failures into exceptions and passes calls on to
 * its NativeTreeSitterApi, which holds the table. Load fills the table from two libraries and then
 * reads the field and symbol names; FromNodeQueries fills it from supplied functions and leaves
 * the later pointers null, so code using those needs a fallback. A parse runs through callbacks
 * that feed the text and poll the operation scope. ChildWalk steps over children with a cursor
 * borrowed from a per-thread pool.
 */
#include "treesitter/TreeSitterNativeLanguage.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <limits>

#include "support/ResourceLimitOperation.h"
#include "syntax/Exceptions.h"

namespace velkor {

using Node = TreeSitterNodeHandle;

// The bound functions. TreeSitterNodeHandle, TreeSitterPoint,
// TreeSitterInputEdit and TreeSitterRange share the runtime's layouts, so
// the runtime's own signatures apply unchanged.
struct TreeSitterNativeLanguage::NativeTreeSitterApi::Functions {
  // The one function Load takes from the grammar library; the others come from the runtime.
  const TSLanguage* (*language)() = nullptr;
  TSParser* (*parserNew)() = nullptr;
  void (*parserDelete)(TSParser*) = nullptr;
  bool (*parserSetLanguage)(TSParser*, const TSLanguage*) = nullptr;
  TSTree* (*parserParseString)(TSParser*, const TSTree*, const char*, std::uint32_t) = nullptr;
  Node (*treeRootNode)(const TSTree*) = nullptr;
  void (*treeEdit)(TSTree*, const TreeSitterInputEdit*) = nullptr;
  TreeSitterRange* (*treeGetChangedRanges)(const TSTree*, const TSTree*, std::uint32_t*) = nullptr;
  void (*treeDelete)(TSTree*) = nullptr;
  const char* (*nodeType)(Node) = nullptr;
  bool (*nodeIsNull)(Node) = nullptr;
  bool (*nodeIsNamed)(Node) = nullptr;
  bool (*nodeHasError)(Node) = nullptr;
  bool (*nodeIsError)(Node) = nullptr;
  bool (*nodeIsMissing)(Node) = nullptr;
  std::uint32_t (*nodeStartByte)(Node) = nullptr;
  std::uint32_t (*nodeEndByte)(Node) = nullptr;
  TreeSitterPoint (*nodeStartPoint)(Node) = nullptr;
  TreeSitterPoint (*nodeEndPoint)(Node) = nullptr;
  std::uint32_t (*nodeChildCount)(Node) = nullptr;
  std::uint32_t (*nodeNamedChildCount)(Node) = nullptr;
  Node (*nodeChild)(Node, std::uint32_t) = nullptr;
  Node (*nodeNamedChild)(Node, std::uint32_t) = nullptr;
  Node (*nodeChildByFieldName)(Node, const char*, std::uint32_t) = nullptr;
  const char* (*nodeFieldNameForChild)(Node, std::uint32_t) = nullptr;
  // Bound after the 24 above; absent on an in-memory tree.
  TSTree* (*parserParseWithOptions)(TSParser*, const TSTree*, TreeSitterInput, TreeSitterParseOptions) = nullptr;
  void (*parserReset)(TSParser*) = nullptr;
  std::uint32_t (*languageSymbolCount)(const TSLanguage*) = nullptr;
  const char* (*languageSymbolName)(const TSLanguage*, std::uint16_t) = nullptr;
  std::uint32_t (*languageFieldCount)(const TSLanguage*) = nullptr;
  const char* (*languageFieldNameForId)(const TSLanguage*, std::uint16_t) = nullptr;
  std::uint16_t (*nodeSymbol)(Node) = nullptr;
  std::uint16_t (*languageSymbolForName)(const TSLanguage*, const char*, std::uint32_t, bool) = nullptr;
  std::uint16_t (*languageFieldIdForName)(const TSLanguage*, const char*, std::uint32_t) = nullptr;
  Node (*nodeChildByFieldId)(Node, std::uint16_t) = nullptr;
  TreeSitterCursorHandle (*cursorNew)(Node) = nullptr;
  void (*cursorDelete)(TreeSitterCursorHandle*) = nullptr;
  void (*cursorReset)(TreeSitterCursorHandle*, Node) = nullptr;
  bool (*cursorGotoFirstChild)(TreeSitterCursorHandle*) = nullptr;
  bool (*cursorGotoNextSibling)(TreeSitterCursorHandle*) = nullptr;
  Node (*cursorCurrentNode)(const TreeSitterCursorHandle*) = nullptr;
  std::uint16_t (*cursorCurrentFieldId)(const TreeSitterCursorHandle*) = nullptr;
  // The result of language() at load time, kept for the symbol and field lookups. Null on an
  // in-memory tree, where those lookups answer 0.
  const TSLanguage* languageObject = nullptr;
};

namespace {

// What a parse hands its callbacks: the text, and the failure of the
// operation scope that stopped it.
struct ParseRun {
  // Not owned: the caller's bytes must stay in place until the parse call returns.
  std::string_view Text;
  std::exception_ptr Failure;
};

// Hands over the whole rest of the text as one chunk, without copying: for a 10-byte text, offset
// 4 gives a pointer to byte 4 and a count of 6. A count of 0 tells the runtime that the input has
// ended. The cast loses nothing, because the view was made from a 32-bit length.
const char* ReadText(void* payload, std::uint32_t byteIndex, TreeSitterPoint, std::uint32_t* bytesRead) {
  const std::string_view text = static_cast<const ParseRun*>(payload)->Text;
  if (byteIndex >= text.size()) {
    *bytesRead = 0;
    return "";
  }
  *bytesRead = static_cast<std::uint32_t>(text.size() - byteIndex);
  return text.data() + byteIndex;
}

// Called by the runtime every so many parse steps. An exception must not
// cross the runtime's C frames: it is kept, the parse stops, and ParseTree
// rethrows it.
bool StopOnScopeFailure(TreeSitterParseState* state) {
  auto* run = static_cast<ParseRun*>(state->Payload);
  try {
    ResourceLimitOperation::Checkpoint();
    return false;
  } catch (...) {
    run->Failure = std::current_exception();
    return true;
  }
}

// Get throws on a missing name, so a slot is never left null by a bind that returns. Nothing
// compares the symbol with the type of the slot: a pointer type in Functions that differs from the
// C signature would compile and then fail at the call.
template <typename Fn>
void Bind(Fn& slot, const NativeLibraryHandle& library, const char* name) {
  slot = reinterpret_cast<Fn>(TreeSitterNativeLanguage::NativeTreeSitterApi::Get(library, name));
}

// Copies the text, so the result does not depend on the runtime's memory. Null becomes an empty
// string, since constructing std::string from null is undefined.
std::string FromNativeText(const char* text) { return text == nullptr ? std::string() : std::string(text); }

}  // namespace

// A missing symbol is reported here, at load time and by name, instead of becoming a call through
// null in the middle of a parse.
void* TreeSitterNativeLanguage::NativeTreeSitterApi::Get(const NativeLibraryHandle& library,
                                                          const std::string& exportName) {
  void* address = library.Find(exportName);
  if (address == nullptr) throw MissingSymbolException("Native symbol not found: " + exportName);
  return address;
}

// The handles move into the returned object together with the table that points into the
// libraries. A missing symbol throws before the object exists, so an api returned from here has
// every function pointer set.
std::shared_ptr<const TreeSitterNativeLanguage::NativeTreeSitterApi> TreeSitterNativeLanguage::NativeTreeSitterApi::
    Load(const std::string& runtimeLibraryPath, const std::string& grammarLibraryPath,
         const std::string& languageSymbol) {
  // Order matters for which failure is reported first: the runtime before
  // the grammar, the language function before any runtime function.
  NativeLibraryHandle runtime = NativeLibraryHandle::Load(runtimeLibraryPath);
  NativeLibraryHandle grammar = NativeLibraryHandle::Load(grammarLibraryPath);
  auto fns = std::make_unique<Functions>();
  Bind(fns->language, grammar, languageSymbol.c_str());
  Bind(fns->parserNew, runtime, "ts_parser_new");
  Bind(fns->parserDelete, runtime, "ts_parser_delete");
  Bind(fns->parserSetLanguage, runtime, "ts_parser_set_language");
  Bind(fns->parserParseString, runtime, "ts_parser_parse_string");
  Bind(fns->treeRootNode, runtime, "ts_tree_root_node");
  Bind(fns->treeEdit, runtime, "ts_tree_edit");
  Bind(fns->treeGetChangedRanges, runtime, "ts_tree_get_changed_ranges");
  Bind(fns->treeDelete, runtime, "ts_tree_delete");
  Bind(fns->nodeType, runtime, "ts_node_type");
  Bind(fns->nodeIsNull, runtime, "ts_node_is_null");
  Bind(fns->nodeIsNamed, runtime, "ts_node_is_named");
  Bind(fns->nodeHasError, runtime, "ts_node_has_error");
  Bind(fns->nodeIsError, runtime, "ts_node_is_error");
  Bind(fns->nodeIsMissing, runtime, "ts_node_is_missing");
  Bind(fns->nodeStartByte, runtime, "ts_node_start_byte");
  Bind(fns->nodeEndByte, runtime, "ts_node_end_byte");
  Bind(fns->nodeStartPoint, runtime, "ts_node_start_point");
  Bind(fns->nodeEndPoint, runtime, "ts_node_end_point");
  Bind(fns->nodeChildCount, runtime, "ts_node_child_count");
  Bind(fns->nodeNamedChildCount, runtime, "ts_node_named_child_count");
  Bind(fns->nodeChild, runtime, "ts_node_child");
  Bind(fns->nodeNamedChild, runtime, "ts_node_named_child");
  Bind(fns->nodeChildByFieldName, runtime, "ts_node_child_by_field_name");
  Bind(fns->nodeFieldNameForChild, runtime, "ts_node_field_name_for_child");
  Bind(fns->nodeSymbol, runtime, "ts_node_symbol");
  Bind(fns->languageSymbolForName, runtime, "ts_language_symbol_for_name");
  Bind(fns->languageFieldIdForName, runtime, "ts_language_field_id_for_name");
  Bind(fns->nodeChildByFieldId, runtime, "ts_node_child_by_field_id");
  Bind(fns->cursorNew, runtime, "ts_tree_cursor_new");
  Bind(fns->cursorDelete, runtime, "ts_tree_cursor_delete");
  Bind(fns->cursorReset, runtime, "ts_tree_cursor_reset");
  Bind(fns->cursorGotoFirstChild, runtime, "ts_tree_cursor_goto_first_child");
  Bind(fns->cursorGotoNextSibling, runtime, "ts_tree_cursor_goto_next_sibling");
  Bind(fns->cursorCurrentNode, runtime, "ts_tree_cursor_current_node");
  Bind(fns->cursorCurrentFieldId, runtime, "ts_tree_cursor_current_field_id");
  Bind(fns->parserParseWithOptions, runtime, "ts_parser_parse_with_options");
  Bind(fns->parserReset, runtime, "ts_parser_reset");
  Bind(fns->languageSymbolCount, runtime, "ts_language_symbol_count");
  Bind(fns->languageSymbolName, runtime, "ts_language_symbol_name");
  Bind(fns->languageFieldCount, runtime, "ts_language_field_count");
  Bind(fns->languageFieldNameForId, runtime, "ts_language_field_name_for_id");
  // Must come before the two table readers below, which return without reading anything when it is
  // null.
  fns->languageObject = fns->language();
  // The optional by-pointer variants are not bound: the standard functions
  // give the same answers on every platform this builds for.
  std::shared_ptr<NativeTreeSitterApi> api(
      new NativeTreeSitterApi(std::move(runtime), std::move(grammar), std::move(fns)));
  // Both tables are filled while no one else holds the object. It is then returned as const, so
  // threads can read the tables without a lock.
  api->ReadFieldTable();
  api->ReadSymbolTable();
  return api;
}

// Makes a symbol's id its index in symbolNames_, which NodeTypeView relies on. A null name still
// gets an empty entry, because skipping it would shift the names after it by one.
void TreeSitterNativeLanguage::NativeTreeSitterApi::ReadSymbolTable() {
  if (!fns_->languageSymbolCount || !fns_->languageSymbolName || !fns_->languageObject) return;
  // Symbol ids are 16 bits wide. With this cap the highest id read is 65534, so the cast in the
  // loop is exact and 65535 stays out of the table.
  const std::uint32_t count = std::min<std::uint32_t>(fns_->languageSymbolCount(fns_->languageObject), 0xFFFF);
  symbolNames_.reserve(count);
  for (std::uint32_t symbol = 0; symbol < count; ++symbol) {
    const char* name = fns_->languageSymbolName(fns_->languageObject, static_cast<std::uint16_t>(symbol));
    symbolNames_.emplace_back(name == nullptr ? std::string_view() : std::string_view(name));
  }
}

// Sorts the field names into buckets so that FieldIdForName can answer without calling the
// runtime. A grammar without fields leaves fieldIds_ empty, and lookups then go to the runtime.
void TreeSitterNativeLanguage::NativeTreeSitterApi::ReadFieldTable() {
  if (!fns_->languageFieldCount || !fns_->languageFieldNameForId || !fns_->languageObject) return;
  const std::uint32_t count = fns_->languageFieldCount(fns_->languageObject);
  if (count == 0) return;
  fieldIds_.resize(kFieldBuckets);
  // Ids start at 1 because 0 means no field. The counter is 32 bits wide on purpose: with a count
  // of 65535 or more, a 16-bit one would wrap to 0 and the loop would never end.
  for (std::uint32_t id = 1; id <= count && id <= 0xFFFF; ++id) {
    const char* name = fns_->languageFieldNameForId(fns_->languageObject, static_cast<std::uint16_t>(id));
    if (name != nullptr && *name != '\0')
      fieldIds_[FieldBucket(name)].emplace_back(name, static_cast<std::uint16_t>(id));
  }
}

// Makes an api over supplied query functions, with no native library behind it. The queries are
// required, the basic parser and tree functions become stubs, and the pointers not set here stay
// null, which sends ParserParseString, ChildWalk and the id lookups down their fallback paths.
std::shared_ptr<const TreeSitterNativeLanguage::NativeTreeSitterApi> TreeSitterNativeLanguage::NativeTreeSitterApi::
    FromNodeQueries(const NodeQueries& queries) {
  auto fns = std::make_unique<Functions>();
  // Checks run in the order of the assignments below, so with nodeType and nodeChild both null the
  // exception names nodeType.
  const auto require = [](auto function, const char* name) {
    if (function == nullptr) throw ArgumentException(std::string("Value cannot be null. (Parameter '") + name + "')");
    return function;
  };
  fns->treeRootNode = require(queries.treeRootNode, "treeRootNode");
  fns->nodeType = require(queries.nodeType, "nodeType");
  fns->nodeIsNull = require(queries.nodeIsNull, "nodeIsNull");
  fns->nodeIsNamed = require(queries.nodeIsNamed, "nodeIsNamed");
  fns->nodeHasError = require(queries.nodeHasError, "nodeHasError");
  fns->nodeIsError = require(queries.nodeIsError, "nodeIsError");
  fns->nodeIsMissing = require(queries.nodeIsMissing, "nodeIsMissing");
  fns->nodeStartByte = require(queries.nodeStartByte, "nodeStartByte");
  fns->nodeEndByte = require(queries.nodeEndByte, "nodeEndByte");
  fns->nodeStartPoint = require(queries.nodeStartPoint, "nodeStartPoint");
  fns->nodeEndPoint = require(queries.nodeEndPoint, "nodeEndPoint");
  fns->nodeChildCount = require(queries.nodeChildCount, "nodeChildCount");
  fns->nodeNamedChildCount = require(queries.nodeNamedChildCount, "nodeNamedChildCount");
  fns->nodeChild = require(queries.nodeChild, "nodeChild");
  fns->nodeNamedChild = require(queries.nodeNamedChild, "nodeNamedChild");
  fns->nodeChildByFieldName = require(queries.nodeChildByFieldName, "nodeChildByFieldName");
  fns->nodeFieldNameForChild = require(queries.nodeFieldNameForChild, "nodeFieldNameForChild");
  // No parser or tree lifecycle: a parser cannot be made, and the rest is
  // never reached without one.
  fns->language = []() -> const TSLanguage* { return nullptr; };
  // CreateParser turns this null into its "could not allocate a parser" exception.
  fns->parserNew = []() -> TSParser* { return nullptr; };
  fns->parserDelete = [](TSParser*) {};
  fns->parserSetLanguage = [](TSParser*, const TSLanguage*) { return false; };
  fns->parserParseString = [](TSParser*, const TSTree*, const char*, std::uint32_t) -> TSTree* { return nullptr; };
  fns->treeEdit = [](TSTree*, const TreeSitterInputEdit*) {};
  fns->treeGetChangedRanges = [](const TSTree*, const TSTree*, std::uint32_t* count) -> TreeSitterRange* {
    *count = 0;
    return nullptr;
  };
  fns->treeDelete = [](TSTree*) {};
  // Neither table reader runs here, so symbolNames_ and fieldIds_ stay empty and types and fields
  // are asked of the supplied functions on each call.
  return std::shared_ptr<const NativeTreeSitterApi>(
      new NativeTreeSitterApi(NativeLibraryHandle(), NativeLibraryHandle(), std::move(fns)));
}

TreeSitterNativeLanguage::NativeTreeSitterApi::NativeTreeSitterApi(NativeLibraryHandle runtime,
                                                                    NativeLibraryHandle grammar,
                                                                    std::unique_ptr<Functions> fns)
    : runtime_(std::move(runtime)), grammar_(std::move(grammar)), fns_(std::move(fns)) {}

// Defined here because Functions is complete only in this file, and destroying the unique_ptr
// needs the complete type.
TreeSitterNativeLanguage::NativeTreeSitterApi::~NativeTreeSitterApi() = default;

using Api = TreeSitterNativeLanguage::NativeTreeSitterApi;

const TSLanguage* Api::LanguageFunction() const { return fns_->language(); }
// The runtime's delete function travels with the parser. A null parser is passed on unchanged for
// CreateParser to test.
TreeSitterParser Api::ParserNew() const { return TreeSitterParser(fns_->parserNew(), fns_->parserDelete); }
bool Api::ParserSetLanguage(TSParser* parser, const TSLanguage* language) const {
  return fns_->parserSetLanguage(parser, language);
}
TreeSitterTree Api::ParserParseString(TSParser* parser, const TSTree* oldTree, const char* bytes,
                                      std::uint32_t length) const {
  if (fns_->parserParseWithOptions == nullptr)
    return TreeSitterTree(fns_->parserParseString(parser, oldTree, bytes, length), fns_->treeDelete);
  // The runtime's own loop is where a hostile text spends its time (error
  // recovery on some inputs is superlinear), so the operation scope is
  // checked from inside it.
  ParseRun run{std::string_view(bytes, length), nullptr};
  // Both callbacks get the same local run as payload. That is enough lifetime, since the runtime
  // calls them only during the parse call below.
  const TreeSitterInput input{&run, &ReadText, 0, nullptr};
  const TreeSitterParseOptions options{&run, &StopOnScopeFailure};
  // Owned before the failure is tested, so a rethrow below still passes through the owner's
  // destructor.
  TreeSitterTree tree(fns_->parserParseWithOptions(parser, oldTree, input, options), fns_->treeDelete);
  if (run.Failure) {
    // A stopped parse would otherwise resume on the parser's next call.
    fns_->parserReset(parser);
    std::rethrow_exception(run.Failure);
  }
  // Can be null without a kept failure, for example when the parser has no language set.
  return tree;
}
Node Api::TreeRootNode(const TSTree* tree) const { return fns_->treeRootNode(tree); }
void Api::TreeEdit(TSTree* tree, const TreeSitterInputEdit& edit) const { fns_->treeEdit(tree, &edit); }
TreeSitterRange* Api::TreeGetChangedRanges(const TSTree* oldTree, const TSTree* newTree,
                                           std::uint32_t* count) const {
  return fns_->treeGetChangedRanges(oldTree, newTree, count);
}

std::string Api::NodeType(const Node& node) const { return FromNativeText(fns_->nodeType(node)); }
// Unlike NodeType this copies nothing, so the view must not be kept longer than the api and the
// grammar that hold the text.
std::string_view Api::NodeTypeView(const Node& node) const {
  // A node's public symbol names it as its own symbol does, without the
  // runtime's strlen on every call; the error symbols lie past the table.
  if (!symbolNames_.empty()) {
    const std::uint16_t symbol = fns_->nodeSymbol(node);
    // With 300 symbols, ids 0 to 299 are answered from the table, while 65535 falls through to
    // nodeType.
    if (symbol < symbolNames_.size()) return symbolNames_[symbol];
  }
  const char* type = fns_->nodeType(node);
  return type == nullptr ? std::string_view() : std::string_view(type);
}
bool Api::NodeIsNull(const Node& node) const { return fns_->nodeIsNull(node); }
bool Api::NodeIsNamed(const Node& node) const { return fns_->nodeIsNamed(node); }
bool Api::NodeHasError(const Node& node) const { return fns_->nodeHasError(node); }
bool Api::NodeIsError(const Node& node) const { return fns_->nodeIsError(node); }
bool Api::NodeIsMissing(const Node& node) const { return fns_->nodeIsMissing(node); }
std::uint32_t Api::NodeStartByte(const Node& node) const { return fns_->nodeStartByte(node); }
std::uint32_t Api::NodeEndByte(const Node& node) const { return fns_->nodeEndByte(node); }
TreeSitterPoint Api::NodeStartPoint(const Node& node) const { return fns_->nodeStartPoint(node); }
TreeSitterPoint Api::NodeEndPoint(const Node& node) const { return fns_->nodeEndPoint(node); }
std::uint32_t Api::NodeChildCount(const Node& node) const { return fns_->nodeChildCount(node); }
std::uint32_t Api::NodeNamedChildCount(const Node& node) const { return fns_->nodeNamedChildCount(node); }
Node Api::NodeChild(const Node& node, std::uint32_t index) const { return fns_->nodeChild(node, index); }
Node Api::NodeNamedChild(const Node& node, std::uint32_t index) const { return fns_->nodeNamedChild(node, index); }
Node Api::NodeChildByFieldName(const Node& node, std::string_view fieldName) const {
  // With a field table the name is resolved here and the runtime is asked by id. An unknown name
  // gives a default node without a native call.
  if (!fieldIds_.empty()) {
    const std::uint16_t id = FieldIdForName(fieldName);
    return id == 0 ? Node{} : fns_->nodeChildByFieldId(node, id);
  }
  // The runtime takes a 32-bit length; casting a longer one would cut the name short and could
  // match a different field.
  if (fieldName.size() > std::numeric_limits<std::uint32_t>::max()) return Node{};
  return fns_->nodeChildByFieldName(node, fieldName.data(), static_cast<std::uint32_t>(fieldName.size()));
}
std::string Api::NodeFieldNameForChild(const Node& node, std::uint32_t index) const {
  return FromNativeText(fns_->nodeFieldNameForChild(node, index));
}

bool Api::HasSymbols() const { return fns_->nodeSymbol != nullptr; }
// Without a symbol function the answer is 0 as well; HasSymbols tells the two cases apart.
std::uint16_t Api::NodeSymbol(const Node& node) const { return fns_->nodeSymbol ? fns_->nodeSymbol(node) : 0; }
// Asks the runtime once for each pair of name and flag, then answers from the memo. An unknown
// name is remembered too, as 0.
std::uint16_t Api::SymbolForName(std::string_view name, bool named) const {
  if (!fns_->languageSymbolForName || !fns_->languageObject || name.size() > 0xFFFF) return 0;
  std::string key(name);
  // The same text can be both a named and an anonymous symbol, so the flag is part of the key:
  // "if" gives "if1" or "if0". It is one character at the end, so different pairs cannot produce
  // the same key.
  key += named ? '1' : '0';
  // Threads may share this const object. The lock spans both the insert and the fill, so no thread
  // can read the placeholder 0 of an entry still being looked up.
  const std::lock_guard<std::mutex> lock(symbolMemoMutex_);
  const auto [entry, added] = symbolMemo_.try_emplace(std::move(key), 0);
  // The key has been moved from by now; name still refers to the caller's text.
  if (added)
    entry->second =
        fns_->languageSymbolForName(fns_->languageObject, name.data(), static_cast<std::uint32_t>(name.size()), named);
  return entry->second;
}
std::uint16_t Api::FieldIdForName(std::string_view name) const {
  if (!fieldIds_.empty()) {
    // ReadFieldTable stores no empty names, so there is nothing to find.
    if (name.empty()) return 0;
    // Different names can share a bucket, so the full name decides.
    for (const auto& [fieldName, id] : fieldIds_[FieldBucket(name)])
      if (fieldName == name) return id;
    return 0;
  }
  if (!fns_->languageFieldIdForName || !fns_->languageObject || name.size() > 0xFFFF) return 0;
  return fns_->languageFieldIdForName(fns_->languageObject, name.data(), static_cast<std::uint32_t>(name.size()));
}
Node Api::NodeChildByFieldId(const Node& node, std::uint16_t fieldId) const {
  // A result of FieldIdForName can be passed straight in: its 0 for an unknown name gives a
  // default node.
  if (!fns_->nodeChildByFieldId || fieldId == 0) return Node{};
  return fns_->nodeChildByFieldId(node, fieldId);
}

namespace {

// A new cursor allocates its stack, and the walks are many and short: each
// thread keeps the cursors of its finished walks and resets one for the next
// walk instead (a reset keeps the allocation). Cursors of another runtime
// library are never mixed in.
class CursorPool {
 public:
  using Reset = void (*)(TreeSitterCursorHandle*, Node);
  using Delete = void (*)(TreeSitterCursorHandle*);

  // Runs when the thread ends. Entries may come from different runtime libraries, so each is freed
  // with the delete function stored beside it.
  ~CursorPool() {
    for (Entry& entry : free_) entry.Free(&entry.Cursor);
  }
  // The address of the reset function identifies the runtime a cursor belongs to. Only the last
  // cursor given back is considered; if it belongs to another runtime the caller creates a new
  // one, even when a match lies deeper.
  bool Take(Reset reset, const Node& node, TreeSitterCursorHandle& cursor) {
    if (free_.empty() || free_.back().Reuse != reset) return false;
    // Copied out and removed before use, so the caller owns it and a nested walk cannot be handed
    // the same cursor.
    cursor = free_.back().Cursor;
    free_.pop_back();
    reset(&cursor, node);
    return true;
  }
  // Takes over the cursor in either case: it is kept for reuse, or freed at once when the pool is
  // full.
  void Give(Reset reset, Delete free, TreeSitterCursorHandle& cursor) {
    if (free_.size() >= kKept) {
      free(&cursor);
      return;
    }
    free_.push_back(Entry{cursor, reset, free});
  }

 private:
  // If 70 nested walks start on an empty pool, they create 70 cursors; as the walks end, 64 are
  // kept and the last 6 are freed.
  static constexpr std::size_t kKept = 64;
  struct Entry {
    TreeSitterCursorHandle Cursor;
    Reset Reuse;
    Delete Free;
  };
  std::vector<Entry> free_;
};

// One pool per thread, so taking and giving need no lock.
thread_local CursorPool cursorPool;

}  // namespace

// Holds a reference to the api and must not outlive it. Without cursor functions, or for a null
// node, there is no cursor: Next then goes by index, and for a null node it ends at once.
Api::ChildWalk::ChildWalk(const NativeTreeSitterApi& api, const Node& node) : api_(api), node_(node) {
  if (api_.fns_->cursorNew != nullptr && !api_.NodeIsNull(node)) {
    if (!cursorPool.Take(api_.fns_->cursorReset, node, cursor_)) cursor_ = api_.fns_->cursorNew(node);
    hasCursor_ = true;
  }
}

// The cursor may be left at any position, since Take resets it before the next walk.
Api::ChildWalk::~ChildWalk() {
  if (hasCursor_) cursorPool.Give(api_.fns_->cursorReset, api_.fns_->cursorDelete, cursor_);
}

// Gives the next child and its field id, 0 meaning no field. On false, both outputs are left
// untouched.
bool Api::ChildWalk::Next(Node& child, std::uint16_t& field) {
  if (hasCursor_) {
    // A fresh cursor stands on the parent, so the first step goes down and later ones go sideways.
    // The cursor cannot leave the node it started on, so the walk ends after the last child.
    const bool moved = started_ ? api_.fns_->cursorGotoNextSibling(&cursor_) : api_.fns_->cursorGotoFirstChild(&cursor_);
    started_ = true;
    if (!moved) return false;
    child = api_.fns_->cursorCurrentNode(&cursor_);
    field = api_.fns_->cursorCurrentFieldId(&cursor_);
    return true;
  }
  // An in-memory tree: children by index, and no field ids.
  if (api_.NodeIsNull(node_) || index_ >= api_.NodeChildCount(node_)) return false;
  child = api_.NodeChild(node_, index_++);
  field = 0;
  return true;
}

// Skips ahead to the next child in the given field: with children in fields 3, 0 and 3, asking for
// 3 gives the first and then the third. It shares its position with Next, so children passed over
// here are not seen by a later Next. Without a cursor there are no field ids to match, and it
// answers false.
bool Api::ChildWalk::NextInField(std::uint16_t fieldId, Node& child) {
  if (!hasCursor_) return false;
  for (;;) {
    const bool moved = started_ ? api_.fns_->cursorGotoNextSibling(&cursor_) : api_.fns_->cursorGotoFirstChild(&cursor_);
    started_ = true;
    if (!moved) return false;
    if (api_.fns_->cursorCurrentFieldId(&cursor_) != fieldId) continue;
    child = api_.fns_->cursorCurrentNode(&cursor_);
    return true;
  }
}

TreeSitterNativeLanguage::TreeSitterNativeLanguage(std::shared_ptr<const NativeTreeSitterApi> api,
                                                   std::string displayName)
    : api_(std::move(api)), displayName_(std::move(displayName)) {
  // Tests the member, because the parameter has already been moved from.
  if (!api_) throw ArgumentException("Value cannot be null. (Parameter 'api')");
}

TreeSitterParser TreeSitterNativeLanguage::CreateParser() const {
  TreeSitterParser parser = api_->ParserNew();
  if (!parser) throw InvalidOperationException("Tree-sitter could not allocate a parser for " + displayName_ + ".");
  // The runtime refuses a grammar generated for an ABI version it does not support. The parser is
  // already owned here, so the exception does not leave it behind.
  if (!api_->ParserSetLanguage(parser.Get(), api_->LanguageFunction()))
    throw InvalidOperationException("Tree-sitter rejected the " + displayName_ + " grammar language.");
  return parser;
}

// A null oldTree means a parse from scratch. Otherwise the text changes must already have been
// applied to it with EditTree, since the runtime reuses its nodes by position and stale positions
// would give a wrong tree. A parser carries state, so two threads must not use one at the same
// time.
TreeSitterTree TreeSitterNativeLanguage::ParseTree(TSParser* parser, const TSTree* oldTree, std::string_view text) const {
  if (parser == nullptr)
    throw InvalidOperationException("Tree-sitter " + displayName_ + " parser was not initialized.");
  // The largest size accepted is 4294967295 bytes. Without this test, one byte more would be cast
  // to a length of 0 and parsed as empty text.
  if (text.size() > std::numeric_limits<std::uint32_t>::max())
    throw ArgumentOutOfRangeException("The text is too large for Tree-sitter. (Parameter 'text')");
  return api_->ParserParseString(parser, oldTree, text.data(), static_cast<std::uint32_t>(text.size()));
}

// Moves the positions in the tree to fit the changed text but parses nothing; the structure is
// brought up to date by the next ParseTree given this tree. The handle is const, yet the native
// tree behind it is changed in place. An empty handle is ignored.
void TreeSitterNativeLanguage::EditTree(const TreeSitterTree& tree, const TreeSitterInputEdit& edit) const {
  if (tree) api_->TreeEdit(tree.Get(), edit);
}

// The returned node points into the tree and must not be used once the tree is deleted.
TreeSitterNodeHandle TreeSitterNativeLanguage::RootNode(const TSTree* tree) const {
  if (tree == nullptr)
    throw InvalidOperationException("Tree-sitter " + displayName_ + " parse tree is not initialized.");
  return api_->TreeRootNode(tree);
}

// Pass the edited old tree and the tree parsed from it, so that both use positions in the new
// text. A null tree gives an empty result, the same as no change, so a caller that must tell these
// apart has to test the trees first.
std::vector<TreeSitterRange> TreeSitterNativeLanguage::ChangedRanges(const TSTree* oldTree,
                                                                     const TSTree* newTree) const {
  if (oldTree == nullptr || newTree == nullptr) return {};
  std::uint32_t count = 0;
  TreeSitterRange* ranges = api_->TreeGetChangedRanges(oldTree, newTree, &count);
  if (ranges == nullptr) return {};
  // The array is the runtime's malloc'd memory: free it on every path.
  struct Free {
    TreeSitterRange* p;
    ~Free() { std::free(p); }
  } release{ranges};
  // The vector is built before release is destroyed, so the copy is complete when the native array
  // is freed.
  return std::vector<TreeSitterRange>(ranges, ranges + count);
}

}  // namespace velkor
