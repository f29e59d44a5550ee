#pragma once
// One tree-sitter grammar loaded at run time: the runtime library and the
// grammar library are opened by path (never linked), the grammar's language
// function and the runtime's functions are bound by name, and the parser and
// tree lifecycle is wrapped with messages that carry the grammar's display
// name. One instance per grammar and process, shared read-only by all
// threads; parsers and trees are handles owned by whoever created them.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <string_view>
#include <utility>
#include <vector>

#include "treesitter/NativeLibraryHandle.h"
#include "treesitter/TreeSitterNativeRecords.h"
#include "treesitter/TreeSitterParser.h"
#include "treesitter/TreeSitterTree.h"

namespace velkor {

class TreeSitterNativeLanguage {
 public:
  // Everything bound for one grammar; immutable after Load.
  class NativeTreeSitterApi {
   public:
    // Loads the runtime library, then the grammar library, binds the
    // language function `languageSymbol`, then the runtime functions in a
    // fixed order. The first failure ends the load:
    // LibraryNotFoundException "Could not load native library: <path>" or
    // MissingSymbolException "Native symbol not found: <name>".
    static std::shared_ptr<const NativeTreeSitterApi> Load(const std::string& runtimeLibraryPath,
                                                           const std::string& grammarLibraryPath,
                                                           const std::string& languageSymbol);
    // The address of a required export, or MissingSymbolException.
    static void* Get(const NativeLibraryHandle& library, const std::string& exportName);

    ~NativeTreeSitterApi();
    NativeTreeSitterApi(const NativeTreeSitterApi&) = delete;
    NativeTreeSitterApi& operator=(const NativeTreeSitterApi&) = delete;

    const NativeLibraryHandle& RuntimeLibrary() const { return runtime_; }
    const NativeLibraryHandle& GrammarLibrary() const { return grammar_; }

    const TSLanguage* LanguageFunction() const;
    // A new parser (an empty handle when the runtime makes none).
    TreeSitterParser ParserNew() const;
    bool ParserSetLanguage(TSParser* parser, const TSLanguage* language) const;
    // The new tree (an empty handle when the runtime gives none).
    TreeSitterTree ParserParseString(TSParser* parser, const TSTree* oldTree, const char* bytes,
                                     std::uint32_t length) const;
    TreeSitterNodeHandle TreeRootNode(const TSTree* tree) const;
    void TreeEdit(TSTree* tree, const TreeSitterInputEdit& edit) const;
    // The runtime's array (allocated with malloc; the caller frees it).
    TreeSitterRange* TreeGetChangedRanges(const TSTree* oldTree, const TSTree* newTree,
                                          std::uint32_t* count) const;

    std::string NodeType(const TreeSitterNodeHandle& node) const;
    // The same without a copy: the grammar's own static name.
    std::string_view NodeTypeView(const TreeSitterNodeHandle& node) const;
    bool NodeIsNull(const TreeSitterNodeHandle& node) const;
    bool NodeIsNamed(const TreeSitterNodeHandle& node) const;
    bool NodeHasError(const TreeSitterNodeHandle& node) const;
    bool NodeIsError(const TreeSitterNodeHandle& node) const;
    bool NodeIsMissing(const TreeSitterNodeHandle& node) const;
    std::uint32_t NodeStartByte(const TreeSitterNodeHandle& node) const;
    std::uint32_t NodeEndByte(const TreeSitterNodeHandle& node) const;
    TreeSitterPoint NodeStartPoint(const TreeSitterNodeHandle& node) const;
    TreeSitterPoint NodeEndPoint(const TreeSitterNodeHandle& node) const;
    std::uint32_t NodeChildCount(const TreeSitterNodeHandle& node) const;
    std::uint32_t NodeNamedChildCount(const TreeSitterNodeHandle& node) const;
    TreeSitterNodeHandle NodeChild(const TreeSitterNodeHandle& node, std::uint32_t index) const;
    TreeSitterNodeHandle NodeNamedChild(const TreeSitterNodeHandle& node, std::uint32_t index) const;
    // By the field's id from the table read once per grammar (the runtime's
    // own lookup compares the name with every field name on each call).
    TreeSitterNodeHandle NodeChildByFieldName(const TreeSitterNodeHandle& node, std::string_view fieldName) const;
    // The field name of a child, or "" when it has none.
    std::string NodeFieldNameForChild(const TreeSitterNodeHandle& node, std::uint32_t index) const;

    // Visits every child of the node in order with its field id (0 when it
    // has none) until the visitor returns false. Linear in the number of
    // children: a tree cursor on the runtime, an index walk on an in-memory
    // tree (see NodeQueries), whose children are few.
    template <class Visitor>
    void ForEachChild(const TreeSitterNodeHandle& node, Visitor&& visit) const {
      ChildWalk walk(*this, node);
      TreeSitterNodeHandle child;
      std::uint16_t field = 0;
      while (walk.Next(child, field)) {
        if (!visit(child, field)) break;
      }
    }
    // Visits, in order, the children that carry the field until the visitor
    // returns false; the others are passed over without being read. Needs
    // field ids: an in-memory tree has none and visits nothing.
    template <class Visitor>
    void ForEachChildInField(const TreeSitterNodeHandle& node, std::uint16_t fieldId, Visitor&& visit) const {
      if (fieldId == 0) return;
      ChildWalk walk(*this, node);
      TreeSitterNodeHandle child;
      while (walk.NextInField(fieldId, child)) {
        if (!visit(child)) break;
      }
    }
    // Grammar symbol of a node, ids of grammar names (0 when the grammar has
    // none); an in-memory tree has no symbols and answers 0 throughout.
    // HasSymbols tells the two apart.
    bool HasSymbols() const;
    std::uint16_t NodeSymbol(const TreeSitterNodeHandle& node) const;
    std::uint16_t SymbolForName(std::string_view name, bool named) const;
    std::uint16_t FieldIdForName(std::string_view name) const;
    TreeSitterNodeHandle NodeChildByFieldId(const TreeSitterNodeHandle& node, std::uint16_t fieldId) const;

    // One pass over a node's children; owns its cursor.
    class ChildWalk {
     public:
      ChildWalk(const NativeTreeSitterApi& api, const TreeSitterNodeHandle& node);
      ~ChildWalk();
      ChildWalk(const ChildWalk&) = delete;
      ChildWalk& operator=(const ChildWalk&) = delete;
      bool Next(TreeSitterNodeHandle& child, std::uint16_t& field);
      // The next child that carries the field (always false without a cursor).
      bool NextInField(std::uint16_t fieldId, TreeSitterNodeHandle& child);

     private:
      const NativeTreeSitterApi& api_;
      TreeSitterNodeHandle node_;
      TreeSitterCursorHandle cursor_;
      bool hasCursor_ = false;
      bool started_ = false;
      std::uint32_t index_ = 0;
    };

    // The node queries of a tree that lives in memory instead of in the
    // runtime: the seam through which tests feed node shapes the grammar
    // never produces. Handles are whatever the functions make of them. An
    // api built this way has no parser: CreateParser fails.
    struct NodeQueries {
      TreeSitterNodeHandle (*treeRootNode)(const TSTree*) = nullptr;
      const char* (*nodeType)(TreeSitterNodeHandle) = nullptr;
      bool (*nodeIsNull)(TreeSitterNodeHandle) = nullptr;
      bool (*nodeIsNamed)(TreeSitterNodeHandle) = nullptr;
      bool (*nodeHasError)(TreeSitterNodeHandle) = nullptr;
      bool (*nodeIsError)(TreeSitterNodeHandle) = nullptr;
      bool (*nodeIsMissing)(TreeSitterNodeHandle) = nullptr;
      std::uint32_t (*nodeStartByte)(TreeSitterNodeHandle) = nullptr;
      std::uint32_t (*nodeEndByte)(TreeSitterNodeHandle) = nullptr;
      TreeSitterPoint (*nodeStartPoint)(TreeSitterNodeHandle) = nullptr;
      TreeSitterPoint (*nodeEndPoint)(TreeSitterNodeHandle) = nullptr;
      std::uint32_t (*nodeChildCount)(TreeSitterNodeHandle) = nullptr;
      std::uint32_t (*nodeNamedChildCount)(TreeSitterNodeHandle) = nullptr;
      TreeSitterNodeHandle (*nodeChild)(TreeSitterNodeHandle, std::uint32_t) = nullptr;
      TreeSitterNodeHandle (*nodeNamedChild)(TreeSitterNodeHandle, std::uint32_t) = nullptr;
      TreeSitterNodeHandle (*nodeChildByFieldName)(TreeSitterNodeHandle, const char*, std::uint32_t) = nullptr;
      const char* (*nodeFieldNameForChild)(TreeSitterNodeHandle, std::uint32_t) = nullptr;
    };
    // Throws ArgumentException when a function is missing.
    static std::shared_ptr<const NativeTreeSitterApi> FromNodeQueries(const NodeQueries& queries);

    struct Functions;

   private:
    NativeTreeSitterApi(NativeLibraryHandle runtime, NativeLibraryHandle grammar, std::unique_ptr<Functions> fns);
    void ReadFieldTable();
    void ReadSymbolTable();

    NativeLibraryHandle runtime_;
    NativeLibraryHandle grammar_;
    std::unique_ptr<const Functions> fns_;
    // Field names of the grammar (static strings of the grammar library,
    // which is never unloaded) with their ids, hashed by length and first
    // and last character: a lookup is one bucket of mostly one name, where
    // the runtime's own compares the name with every field name. Empty on
    // an in-memory tree.
    static constexpr std::size_t kFieldBuckets = 256;
    static std::size_t FieldBucket(std::string_view name) {
      return (name.size() * 31 + static_cast<unsigned char>(name.front()) * 7 +
              static_cast<unsigned char>(name.back())) % kFieldBuckets;
    }
    std::vector<std::vector<std::pair<std::string_view, std::uint16_t>>> fieldIds_;
    // Names of the grammar's symbols by id (static strings of the grammar
    // library); empty on an in-memory tree.
    std::vector<std::string_view> symbolNames_;
    // Answers of SymbolForName, whose runtime function compares the name
    // with every symbol's: the mappers ask for the same few dozen names on
    // every parse. Keyed by the name and a trailing '1' or '0' for `named`.
    mutable std::mutex symbolMemoMutex_;
    mutable std::unordered_map<std::string, std::uint16_t> symbolMemo_;
  };

  TreeSitterNativeLanguage(std::shared_ptr<const NativeTreeSitterApi> api, std::string displayName);

  const NativeTreeSitterApi& Api() const { return *api_; }
  const std::string& DisplayName() const { return displayName_; }

  // A new parser set to this grammar. Throws InvalidOperationException when
  // none can be made or the runtime rejects the language.
  TreeSitterParser CreateParser() const;
  // Parses the UTF-8 text (bytes handed over as they are, so tree-sitter's
  // byte offsets index this very string); with an edited old tree the
  // unchanged parts are reused. Returns an empty handle when the runtime
  // gives no tree. Throws InvalidOperationException for a null parser.
  // The ambient operation scope is checked while the runtime parses: once
  // its deadline passed or it was cancelled, the parse stops and its
  // ResourceLimitException is thrown (the parser is reset first).
  TreeSitterTree ParseTree(TSParser* parser, const TSTree* oldTree, std::string_view text) const;
  // Tells the tree about an edit of its text before it is parsed again.
  void EditTree(const TreeSitterTree& tree, const TreeSitterInputEdit& edit) const;
  // Throws InvalidOperationException for a null tree.
  TreeSitterNodeHandle RootNode(const TSTree* tree) const;
  // Ranges in which the new tree differs from the edited old tree, in the
  // runtime's order; empty when either tree is null.
  std::vector<TreeSitterRange> ChangedRanges(const TSTree* oldTree, const TSTree* newTree) const;

  // Node queries (see NativeTreeSitterApi).
  std::string NodeType(const TreeSitterNodeHandle& node) const { return api_->NodeType(node); }
  std::string_view NodeTypeView(const TreeSitterNodeHandle& node) const { return api_->NodeTypeView(node); }
  std::uint16_t NodeSymbol(const TreeSitterNodeHandle& node) const { return api_->NodeSymbol(node); }
  bool NodeIsNull(const TreeSitterNodeHandle& node) const { return api_->NodeIsNull(node); }
  bool NodeIsNamed(const TreeSitterNodeHandle& node) const { return api_->NodeIsNamed(node); }
  bool NodeHasError(const TreeSitterNodeHandle& node) const { return api_->NodeHasError(node); }
  bool NodeIsError(const TreeSitterNodeHandle& node) const { return api_->NodeIsError(node); }
  bool NodeIsMissing(const TreeSitterNodeHandle& node) const { return api_->NodeIsMissing(node); }
  std::uint32_t NodeStartByte(const TreeSitterNodeHandle& node) const { return api_->NodeStartByte(node); }
  std::uint32_t NodeEndByte(const TreeSitterNodeHandle& node) const { return api_->NodeEndByte(node); }
  TreeSitterPoint NodeStartPoint(const TreeSitterNodeHandle& node) const { return api_->NodeStartPoint(node); }
  TreeSitterPoint NodeEndPoint(const TreeSitterNodeHandle& node) const { return api_->NodeEndPoint(node); }
  std::uint32_t NodeChildCount(const TreeSitterNodeHandle& node) const { return api_->NodeChildCount(node); }
  std::uint32_t NodeNamedChildCount(const TreeSitterNodeHandle& node) const {
    return api_->NodeNamedChildCount(node);
  }
  TreeSitterNodeHandle NodeChild(const TreeSitterNodeHandle& node, std::uint32_t index) const {
    return api_->NodeChild(node, index);
  }
  TreeSitterNodeHandle NodeNamedChild(const TreeSitterNodeHandle& node, std::uint32_t index) const {
    return api_->NodeNamedChild(node, index);
  }
  TreeSitterNodeHandle NodeChildByFieldName(const TreeSitterNodeHandle& node, std::string_view fieldName) const {
    return api_->NodeChildByFieldName(node, fieldName);
  }
  std::string NodeFieldNameForChild(const TreeSitterNodeHandle& node, std::uint32_t index) const {
    return api_->NodeFieldNameForChild(node, index);
  }
  template <class Visitor>
  void ForEachChild(const TreeSitterNodeHandle& node, Visitor&& visit) const {
    api_->ForEachChild(node, std::forward<Visitor>(visit));
  }

 private:
  std::shared_ptr<const NativeTreeSitterApi> api_;
  std::string displayName_;
};

}  // namespace velkor
